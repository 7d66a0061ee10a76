#include "Engine/framework/World/WorldManager.h"

#include "Engine/framework/Database/DatabaseCommands.h"
#include "Engine/framework/GameLogic/EFGameLogicMgr.h"

kyv::SingletonPtr<world::WorldManager> gpoWorldMgr;
kyv::SingletonPtr<world::LightManager> gpoEFLightMgr;

namespace world
{
namespace
{
database::GameObjectInstance* FindForDatabase(unsigned long uid)
{
    return gpoWorldMgr ? gpoWorldMgr->GetGameObject(uid) : nullptr;
}
}  // namespace

WorldManager::WorldManager() : muiUpdates(0)
{
    database::DatabaseCommandBase::mspfnGetGameObject = FindForDatabase;
}

WorldManager::~WorldManager()
{
    database::DatabaseCommandBase::mspfnGetGameObject = nullptr;
}

void WorldManager::Update(const EFDeltaTime&)
{
    ++muiUpdates;
    // Deferred notifications of the previous frame reach logic once per frame.
    if (gpoGameLogicMgr)
    {
        gpoGameLogicMgr->GetNotificationMgr().FlushNotification();
    }
}

void WorldManager::PreRender(const EFDeltaTime&) {}
void WorldManager::PostRender() {}
void WorldManager::Terminate() {}
}  // namespace world
