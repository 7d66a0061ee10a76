#include "Engine/framework/World/WorldManager.h"

#include "Engine/Libraries/Tesmora/PhysicsSystem.h"
#include "Engine/Libraries/Tesmora/Tesmora.h"
#include "Engine/framework/Collision/Physic/EFPhysic.h"
#include "Engine/framework/Notification/EFNotificationMgr.h"
#include "Engine/framework/Timing/EFDeltaTime.h"

kyv::SingletonPtr<world::WorldManager> gpoWorldMgr;
kyv::SingletonPtr<world::LightManager> gpoEFLightMgr;

namespace world
{
WorldManager::WorldManager() : muiUpdates(0), muiGlobalPauseFlags(0), mfPhysicSpeedFactor(1.0f) {}

WorldManager::~WorldManager() {}

void WorldManager::Update(const EFDeltaTime& times)
{
    ++muiUpdates;
    // Deferred notifications of the previous frame reach logic once per frame.
    if (EFNotificationMgr* registry = EFNotificationMgr::GetEngineRegistry())
    {
        registry->FlushNotification();
    }
    StepPhysics(times);
    // The frame's kill point: objects whose kill was requested are destroyed here; the pipelines of this
    // frame's culling are spent.
    CollectGarbage();
    ResetPipelines();
}

void WorldManager::StepPhysics(const EFDeltaTime& times)
{
    if ((muiGlobalPauseFlags & kPausePhysics) != 0)
    {
        return;
    }
    if (Tesmora::PhysicsSystem* physics = Tesmora::GetDefaultPhysicsSystem())
    {
        physics->Step(times.mfDeltaTime * mfPhysicSpeedFactor);
    }
    if (EFNotificationMgr* registry = EFNotificationMgr::GetEngineRegistry())
    {
        registry->NotifyAll(EF_NOTIFY_AFTER_PHYSICS, nullptr);
    }
}

void WorldManager::PreRender(const EFDeltaTime&) {}
void WorldManager::PostRender() {}

void WorldManager::Terminate()
{
    TerminateContainer();
    // The game objects' bodies leave the physics worlds before the physics layer goes.
    gpoPhysicMgr->Terminate();
    muiGlobalPauseFlags = 0;
}
}  // namespace world
