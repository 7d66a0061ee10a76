#include "Engine/framework/World/WorldManager.h"

#include "Engine/framework/GameLogic/EFGameLogicMgr.h"

kyv::SingletonPtr<world::WorldManager> gpoWorldMgr;
kyv::SingletonPtr<world::LightManager> gpoEFLightMgr;

namespace world
{
WorldManager::WorldManager() : muiUpdates(0) {}

WorldManager::~WorldManager() {}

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
