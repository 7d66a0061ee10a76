/*
 * Runs the game logic of a frame and owns the timers. Update sends the begin notification,
 * advances the timers, calls the state function of the chosen objects and sends the end
 * notification. The constructor publishes the manager through a global and installs a release
 * hook, through which timers forget owners that go away. Initialize must run before other timers
 * are made, since it sets the first handle; Terminate empties the manager and makes the next pass
 * over the world a full one.
 */
#include "Engine/framework/GameLogic/EFGameLogicMgr.h"

#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/LogicStack/EFLogicStack.h"
#include "Engine/framework/World/WorldManager.h"

EFGameLogicMgr* gpoGameLogicMgr = nullptr;
unsigned long guiTimerCount = 0;

namespace
{
const uint32_t kTimerBuckets = 37;

EFLogicStack& Stack()
{
    // The logic stack is created on first use, so callers need no set-up order for it.
    EFLogicStack* stack = EFLogicStack::GetInstance();
    return stack != nullptr ? *stack : *EFLogicStack::Create();
}
}  // namespace

EFGameLogicMgr::EFGameLogicMgr(EFLogicApiInterface* api)
    : moTimers(kTimerBuckets), mfLogicFrameTime(0.0f), muiNextTimerId(0xFFFFFFFFu), muiRunAll(1), mpLogicApi(api)
{
    gpoGameLogicMgr = this;
    EFNotificationMgr::SetEngineRegistry(&moNotificationMgr);
    database::GameObjectInstance::SetFinalReleaseHook(ForgetTimerOwner);
    if (mpLogicApi != nullptr)
    {
        mpLogicApi->Init();
    }
}

EFGameLogicMgr::~EFGameLogicMgr()
{
    // Cleared first, so that a release hook firing during the teardown below returns at once
    // instead of walking timers being deleted.
    gpoGameLogicMgr = nullptr;
    DestroyAllTimers();
    if (mpLogicApi != nullptr)
    {
        mpLogicApi->Destroy();
    }
    database::GameObjectInstance::SetFinalReleaseHook(nullptr);
    // Withdrawn only if it is still this manager's registry; one set since then stays in place.
    if (EFNotificationMgr::GetEngineRegistry() == &moNotificationMgr)
    {
        EFNotificationMgr::SetEngineRegistry(nullptr);
    }
}

bool EFGameLogicMgr::Initialize()
{
    muiNextTimerId = kFirstTimerHandle;
    // This timer takes kFirstTimerHandle; the pointer is dropped here because GetTimer finds it by
    // that handle.
    CreateTimer();
    return true;
}

EFGameTimer* EFGameLogicMgr::CreateTimer()
{
    EFGameTimer* timer = new EFGameTimer(muiNextTimerId++);
    moTimers.Set(timer->GetHandle(), timer);
    return timer;
}

void EFGameLogicMgr::DestroyTimer(EFGameTimer* timer)
{
    if (timer == nullptr)
    {
        return;
    }
    // Removed before the delete, because the handle is read from the timer itself.
    moTimers.Remove(timer->GetHandle());
    delete timer;
}

EFGameTimer* EFGameLogicMgr::GetTimer(unsigned long handle) const
{
    EFGameTimer* const* found = moTimers.Find(handle);
    return found != nullptr ? *found : nullptr;
}

void EFGameLogicMgr::DestroyAllTimers()
{
    for (auto& node : moTimers)
    {
        delete node.mValue;
    }
    moTimers.Clear();
}

void EFGameLogicMgr::ForgetTimerOwner(database::GameObjectInstance* object)
{
    if (gpoGameLogicMgr == nullptr)
    {
        return;
    }
    for (auto& node : gpoGameLogicMgr->moTimers)
    {
        if (node.mValue->GetOwner() == object)
        {
            // Update reads the owner's flags, so a pointer left here would dangle; without an
            // owner the timer goes on in real time.
            node.mValue->SetOwner(nullptr);
        }
    }
}

void EFGameLogicMgr::CallObject(database::GameObjectInstance& object, float dt)
{
    Stack().SetPreparedGameObject(&object);
    object.CallLogicStateFunc(dt);
}

void EFGameLogicMgr::Update(const EFDeltaTime& times)
{
    mfLogicFrameTime = times.mfDeltaTime;
    moNotificationMgr.NotifyAll(EF_NOTIFY_LOGIC_BEGIN, nullptr);

    // Timers by handle, in map order; a notification may create or destroy timers.
    mauiFrameIds.clear();
    for (auto& node : moTimers)
    {
        mauiFrameIds.push_back(node.mKey);
    }
    for (unsigned long handle : mauiFrameIds)
    {
        // Looking each handle up again skips timers destroyed during the loop; those created in it
        // wait for the next update.
        if (EFGameTimer* timer = GetTimer(handle))
        {
            const database::GameObjectInstance* owner = timer->GetOwner();
            const bool scaled =
                owner != nullptr && (owner->GetGameObjFlags() & database::GameObjectInstance::kFlagScaledTime) != 0;
            // With mfDeltaTime at 0.008 and mfRealDeltaTime at 0.016, a timer whose owner has the
            // flag gets 0.008 and the others 0.016.
            timer->Update(scaled ? times.mfDeltaTime : times.mfRealDeltaTime);
        }
    }

    world::GameObjectManager* world = gpoWorldMgr.Get();
    database::GameObjectInstance* inView = world != nullptr ? world->GetPipelineHead(PIPELINE_IN_VIEW) : nullptr;
    // Only objects in view run, unless a full pass is due or nothing is in view; then the whole id
    // table is tried.
    if (muiRunAll == 0 && inView != nullptr)
    {
        // Objects are destroyed only at the world's kill point, after logic: the pipeline stays intact.
        for (database::GameObjectInstance* object = inView; object != nullptr;)
        {
            // Read before the call, so the walk does not depend on the object's link afterwards.
            database::GameObjectInstance* next = object->mapPipelineNext[PIPELINE_IN_VIEW];
            if (!object->IsKilled())
            {
                CallObject(*object, mfLogicFrameTime);
            }
            object = next;
        }
    }
    else if (world != nullptr)
    {
        // The id table in bucket order, each bucket's chain from its first entry. The ids are taken first:
        // state functions create and kill objects, which moves entries within the table.
        world->CollectIds(mauiFrameIds);
        for (unsigned long id : mauiFrameIds)
        {
            // An object gone since the ids were taken is not found and is skipped; one created
            // during the pass has no id in the list.
            database::GameObjectInstance* object = world->FindInTable(id);
            if (object != nullptr && !object->IsKilled() && (object->IsEnabled() || object->IsInCutScene()))
            {
                CallObject(*object, mfLogicFrameTime);
            }
        }
        // Reset only after a pass with a world, so a full pass stays due while there is none.
        muiRunAll = 0;
    }
    moNotificationMgr.NotifyAll(EF_NOTIFY_LOGIC_END, nullptr);
}

void EFGameLogicMgr::Terminate()
{
    DestroyAllTimers();
    guiTimerCount = 0;
    moGameMemory.Terminate();
    moNotificationMgr.ClearPoolMemory();
    muiRunAll = 1;
    if (mpLogicApi != nullptr)
    {
        mpLogicApi->Stop();
    }
}

long EFGameLogicMgr::ExecLogicCallback(const EFLogicCallbackData* data, void* notification)
{
    database::GameObjectInstance* object = data != nullptr ? data->mpGameObject : nullptr;
    // A null object also covers null data, so data can be read below; 1 is the answer when no
    // callback runs.
    if (object == nullptr || object->IsKilled())
    {
        return 1;
    }
    Stack().SetPreparedGameObject(object);
    return object->CallLogicCallbackFunc(data->muiUserValue, notification, data->mpUserData);
}
