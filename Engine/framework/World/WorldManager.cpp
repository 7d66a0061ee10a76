#include "Engine/framework/World/WorldManager.h"

#include "Engine/framework/Notification/EFNotificationMgr.h"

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
    if (EFNotificationMgr* registry = EFNotificationMgr::GetEngineRegistry())
    {
        registry->FlushNotification();
    }
    // The frame's kill point: objects whose kill was requested are destroyed here; the pipelines of this
    // frame's culling are spent.
    CollectGarbage();
    ResetPipelines();
}

void WorldManager::PreRender(const EFDeltaTime&) {}
void WorldManager::PostRender() {}
void WorldManager::Terminate()
{
    TerminateContainer();
}
}  // namespace world
