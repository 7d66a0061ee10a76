// gApiExtra's logic timers (slots 13 to 21): adaptors over the game-logic manager's timers.
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/GameLogic/EFGameLogicMgr.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/LogicStack/EFLogicStack.h"
#include "Engine/framework/World/WorldManager.h"

namespace
{
// Resolves a handle for the entries below. Handle 0 means no timer, which is also what TimerCreate
// returns without a manager, so that result can be passed to the other entries and does nothing. A
// non-null result also proves that the manager exists.
EFGameTimer* Timer(unsigned long handle)
{
    return gpoGameLogicMgr != nullptr && handle != 0 ? gpoGameLogicMgr->GetTimer(handle) : nullptr;
}

void TimerReset(unsigned long timer)
{
    if (EFGameTimer* t = Timer(timer))
    {
        // Just the elapsed time restarts; the interval and the pause flag keep their values.
        t->mfTime = 0.0f;
    }
}
float TimerGetTime(unsigned long timer)
{
    EFGameTimer* t = Timer(timer);
    // An unknown timer reads as 0, the same as one that was just reset.
    return t != nullptr ? t->mfTime : 0.0f;
}
unsigned long TimerCreate()
{
    if (gpoGameLogicMgr == nullptr)
    {
        return 0;
    }
    EFGameTimer* t = gpoGameLogicMgr->CreateTimer();
    const EFLogicStack* stack = EFLogicStack::GetInstance();
    // The owner is the object whose logic is running at this moment, or null without a logic
    // stack. TimerKey later builds the notification key from it.
    t->SetOwner(stack != nullptr ? stack->GetCurrentGameObject() : nullptr);
    ++guiTimerCount;
    return t->GetHandle();
}
void TimerDestroy(unsigned long timer)
{
    if (EFGameTimer* t = Timer(timer))
    {
        gpoGameLogicMgr->DestroyTimer(t);
    }
}
// A timer notifies under its owner's id (its own handle without one).
unsigned long TimerKey(const EFGameTimer& t)
{
    return t.GetOwner() != nullptr ? t.GetOwner()->GetUid() : t.GetHandle();
}
void TimerRegisterNotify(unsigned long object, unsigned long timer, unsigned long callback)
{
    world::WorldManager* world = gpoWorldMgr.Get();
    database::GameObjectInstance* listener = world != nullptr ? world->GetGameObject(object) : nullptr;
    EFGameTimer* t = Timer(timer);
    if (listener == nullptr || t == nullptr)
    {
        return;
    }
    // Allocated after both checks, so a bad object or timer leaves nothing behind.
    EFLogicCallbackData* data = new EFLogicCallbackData();
    data->mpGameObject = listener;
    data->muiUserValue = static_cast<uint32_t>(callback);
    // The listener is not part of the key. If object 40 owns timer 7 and object 50 listens, the
    // entry is filed under 40 and 7, and 50 appears in the callback data alone.
    gpoGameLogicMgr->GetNotificationMgr().RegisterNotify(EF_NOTIFY_TIMER, TimerKey(*t), t->GetHandle(),
                                                         EFGameLogicMgr::ExecLogicCallback, data);
}
// Under the key the listener was registered with; only when that listener is the object.
void TimerUnregisterNotify(unsigned long object, unsigned long timer)
{
    world::WorldManager* world = gpoWorldMgr.Get();
    database::GameObjectInstance* o = world != nullptr ? world->GetGameObject(object) : nullptr;
    EFGameTimer* t = Timer(timer);
    if (o == nullptr || t == nullptr)
    {
        return;
    }
    EFNotificationMgr& registry = gpoGameLogicMgr->GetNotificationMgr();
    const EFLogicCallbackData* data = registry.GetCallbackData(EF_NOTIFY_TIMER, TimerKey(*t), t->GetHandle());
    // Since the key does not name the listener, the stored object is compared here; otherwise one
    // object could remove another's registration.
    if (data != nullptr && data->mpGameObject == o)
    {
        registry.UnregisterNotify(EF_NOTIFY_TIMER, TimerKey(*t), t->GetHandle());
    }
}
void TimerPause(unsigned long timer, unsigned long pause)
{
    if (EFGameTimer* t = Timer(timer))
    {
        t->muiPaused = pause != 0 ? 1 : 0;
    }
}
void TimerSetFrequency(unsigned long timer, float period)
{
    if (EFGameTimer* t = Timer(timer))
    {
        // The value is stored as a period, without inversion, despite the entry's name: 0.5 gives
        // an interval of 0.5, not 2.
        t->mfInterval = period;
    }
}
float TimerGetFrequency(unsigned long timer)
{
    EFGameTimer* t = Timer(timer);
    return t != nullptr ? t->mfInterval : 0.0f;
}
}  // namespace

void InitExtraTimerEntries()
{
    ApiExtraTimers_& t = *reinterpret_cast<ApiExtraTimers_*>(&gApiExtra[kApiExtraTimerSlot]);
    // Members are assigned by name because several entries share a signature, such as TimerReset
    // and TimerDestroy, and a mix-up would compile.
    t.TimerReset = TimerReset;
    t.TimerGetTime = TimerGetTime;
    t.TimerCreate = TimerCreate;
    t.TimerDestroy = TimerDestroy;
    t.TimerRegisterNotify = TimerRegisterNotify;
    t.TimerUnregisterNotify = TimerUnregisterNotify;
    t.TimerPause = TimerPause;
    t.TimerSetFrequency = TimerSetFrequency;
    t.TimerGetFrequency = TimerGetFrequency;
}
