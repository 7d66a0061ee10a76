/*
 * Advances a logic timer by the frame's dt and sends at most one timer notification per update
 * through the engine registry.
 */
#include "Engine/framework/GameLogic/EFGameTimer.h"

#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Notification/EFNotificationMgr.h"

EFGameTimer::EFGameTimer(uint32_t handle)
    : database::InstanceBase(handle, nullptr), muiPaused(0), mfInterval(-1.0f), mfTime(0.0f), muiHandle(handle)
{
}

void EFGameTimer::Update(float dt)
{
    const database::GameObjectInstance* owner = mpOwner;
    if (owner != nullptr && ((owner->GetCurrentClipping() & kClipTimersHeld) != 0 ||
                             (owner->GetGameObjFlags() & database::GameObjectInstance::kFlagTimersHeld) != 0))
    {
        return;
    }
    if (muiPaused != 0)
    {
        return;
    }
    mfTime += dt;
    // With interval 0.5 and dt 0.3, the second update reaches 0.6 and leaves 0.1, the fourth
    // reaches 0.7 and leaves 0.2. Interval 0 notifies on every update.
    if (mfInterval >= 0.0f && mfTime >= mfInterval)
    {
        mfTime -= mfInterval;
        if (EFNotificationMgr* registry = EFNotificationMgr::GetEngineRegistry())
        {
            // Without an owner, the timer's own handle serves as the registry's owner id.
            const unsigned long target = owner != nullptr ? owner->GetUid() : muiHandle;
            registry->Notify(EF_NOTIFY_TIMER, target, muiHandle, reinterpret_cast<void*>(uintptr_t(muiHandle)), false);
        }
    }
}
