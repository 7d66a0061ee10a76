// The registry through which the engine reports numbered events to logic callbacks.
//
// A registration is (type, owner, source) -> callback with its callback data. The engine notifies one
// (owner, source) directly, queues it for the next FlushNotification (deferred), or broadcasts a type to
// every owner. A callback result of 1 or more removes the registration that was called. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Libraries/Base/Collections/DTMap.h"
#include "Libraries/Base/Memory/ObjectPool.h"

namespace database
{
class GameObjectInstance;
}

// Notification types; below 64.
enum EFNotifyType_e_
{
    EF_NOTIFY_ANIM_PLAY = 0,            // deferred, plain value
    EF_NOTIFY_ANIM_STATE_UPDATE_A = 1,  // deferred, plain value
    EF_NOTIFY_ANIM_STATE_UPDATE_B = 2,  // deferred, plain value
    EF_NOTIFY_ANIMMGR_STATE_PLAY = 3,
    EF_NOTIFY_ANIMMGR_STATE_UPDATE = 4,
    EF_NOTIFY_ANIM_SEQUENCE = 5,
    EF_NOTIFY_TIMER = 10,
    EF_NOTIFY_VISIBILITY = 12,
    EF_NOTIFY_ANIM_EVENT = 13,
    EF_NOTIFY_SOUND_A = 16,
    EF_NOTIFY_SOUND_B = 17,
    EF_NOTIFY_SOUND_C = 18,
    EF_NOTIFY_TEXTURE_FADE_END = 19,
    EF_NOTIFY_WORLD_AFTER_CUTSCENE = 20,
    EF_NOTIFY_LOGIC_BEGIN = 23,
    EF_NOTIFY_LOGIC_END = 24,
    EF_NOTIFY_AFTER_WORLD_UPDATE = 25,
    EF_NOTIFY_AFTER_RENDER = 26,
    EF_NOTIFY_BEFORE_REPLICATION = 27,
    EF_NOTIFY_REPLICATION_HOST = 28,
    EF_NOTIFY_AFTER_REPLICATION = 29,
    EF_NOTIFY_CUTSCENE = 30,
    EF_NOTIFY_GLOBAL_ANIM = 46,
    EF_NOTIFY_AFTER_PHYSICS = 47,
    EF_NOTIFY_CUTSCENE_OBJECT_RESET = 48,
    EF_NOTIFY_FINAL_RELEASE = 49,
    EF_NOTIFY_END_OF_GAME = 51,  // data: 1 reset, 0 end of the game
    EF_NOTIFY_DIP_SWITCHES = 54,
    EF_NOTIFY_RIGID_BODY_CONTACT = 55,
    EF_NOTIFY_PHANTOM_ADDED = 57,
    EF_NOTIFY_PHANTOM_REMOVED = 58,
    EF_NOTIFY_PROXY_CONTACT = 59,
    EF_NOTIFY_TYPE_COUNT = 64
};

// What logic registered with a callback; owned by its registration, destroyed when it goes.
struct EFLogicCallbackData
{
    typedef void (*ReleaseFn)(void* userData);

    EFLogicCallbackData();
    // Calls the release function with the user data when there is one.
    ~EFLogicCallbackData();

    database::GameObjectInstance* mpGameObject;
    uint32_t muiUserValue;
    void* mpUserData;
    ReleaseFn mpfnRelease;  // logic code, or null
};
static_assert(sizeof(EFLogicCallbackData) == 16, "EFLogicCallbackData is four words");
static_assert(offsetof(EFLogicCallbackData, muiUserValue) == 4, "EFLogicCallbackData layout");
static_assert(offsetof(EFLogicCallbackData, mpUserData) == 8, "EFLogicCallbackData layout");
static_assert(offsetof(EFLogicCallbackData, mpfnRelease) == 12, "EFLogicCallbackData layout");

typedef long (*EFNotifyCallback)(const EFLogicCallbackData* data, void* notification);

// One registration.
struct EFNotificationData
{
    uint32_t muiSourceId;
    EFNotifyCallback mpfnCallback;
    EFLogicCallbackData* mpCallbackData;
    EFNotificationData* mpNext;  // next registration of the same owner and type
};
static_assert(sizeof(EFNotificationData) == 16, "EFNotificationData is four words");
static_assert(offsetof(EFNotificationData, mpfnCallback) == 4, "EFNotificationData layout");
static_assert(offsetof(EFNotificationData, mpCallbackData) == 8, "EFNotificationData layout");
static_assert(offsetof(EFNotificationData, mpNext) == 12, "EFNotificationData layout");

class EFNotificationMgr
{
public:
    static const uint32_t kPoolRecords = 800;  // per pool, never more at once
    static const uint32_t kMapBuckets = 37;

    EFNotificationMgr();
    ~EFNotificationMgr();

    // The registry through which the engine's own objects report events (the game-logic manager's, which
    // publishes it while it lives); null without one.
    static EFNotificationMgr* GetEngineRegistry() { return mspEngineRegistry; }
    static void SetEngineRegistry(EFNotificationMgr* registry) { mspEngineRegistry = registry; }

    // Takes ownership of data (null allowed). Same (type, owner, source) again: the old callback data is
    // destroyed and the registration keeps its place with the new callback.
    void RegisterNotify(EFNotifyType_e_ type, unsigned long owner, unsigned long source,
                        EFNotifyCallback callback, const EFLogicCallbackData* data);
    void UnregisterNotify(EFNotifyType_e_ type, unsigned long owner, unsigned long source);
    void UnregisterAllOwnerNotify(unsigned long owner);
    // Every registration whose callback data names the object, under whatever owner it was made (a
    // timer's listener is registered under the timer's owner): a released object is called no more.
    void UnregisterAllObjectNotify(const database::GameObjectInstance* object);

    // Deferred: queued for the next flush, only when the owner has a registration of the type. The registry
    // owns the data of a deferred notification of type above 2 (allocated with AllocNotifyData).
    void Notify(EFNotifyType_e_ type, unsigned long owner, unsigned long source, void* data, bool deferred);
    // Each owner of the type through the registration it made last.
    void NotifyAll(EFNotifyType_e_ type, void* data);
    // Delivers what was queued before the call; what the deliveries queue waits for the next flush.
    void FlushNotification();

    // Removes every registration; the deferred queue stays.
    void ClearAllNotification();
    // Frees the pools and forgets the deferred queue; the pools come back on next use.
    void ClearPoolMemory();

    // Data of deferred notifications of type above 2.
    static void* AllocNotifyData(size_t size);
    static void FreeNotifyData(void* data);

    // Queries for tests and diagnostics.
    bool HasRegistration(EFNotifyType_e_ type, unsigned long owner, unsigned long source) const;
    // The callback data of that registration; null when there is none (or it has none).
    const EFLogicCallbackData* GetCallbackData(EFNotifyType_e_ type, unsigned long owner, unsigned long source) const;
    uint32_t GetRegistrationCount() const { return moRegistrations.Used(); }
    uint32_t GetDeferredCount() const { return moDeferred.Used(); }

private:
    struct Deferred
    {
        uint32_t muiType;
        uint32_t muiOwner;
        uint32_t muiSource;
        void* mpData;
        Deferred* mpNext;
    };

    // kPoolRecords records of T from an object pool that never grows; taking one more is a fatal stop.
    // While it has memory the pool holds one record of its own: an object pool gives an empty chunk
    // back, and these take their chunk once and keep it (the deferred queue empties at every flush).
    template <class T>
    class RecordPool
    {
    public:
        explicit RecordPool(const char* name);
        ~RecordPool() { Release(); }
        T* Take();
        void Give(T* record);
        // Gives the chunk back; every record taken must have been given back. The next Take takes it again.
        void Release();
        uint32_t Used() const
        {
            const uint32_t allocated = static_cast<uint32_t>(mPool.GetNbOfAllocatedElements());
            return mpKept ? allocated - 1 : allocated;
        }

    private:
        void Reserve();

        memory::ObjectPool<T> mPool;
        void* mpKept;
        const char* mszName;
    };

    // Owner id -> head of the owner's registrations of one type.
    typedef DTMap<unsigned long, EFNotificationData*> OwnerMap;

    // The head of the owner's list for the type, or null when the owner has none.
    EFNotificationData** FindOwner(uint32_t type, unsigned long owner) const;
    const EFNotificationData* FindRegistration(uint32_t type, unsigned long owner, unsigned long source) const;
    void DropRegistration(EFNotificationData* registration);
    static bool IsValidType(uint32_t type) { return type < EF_NOTIFY_TYPE_COUNT; }

    OwnerMap maoMaps[EF_NOTIFY_TYPE_COUNT];  // one per type, kMapBuckets buckets each
    RecordPool<EFNotificationData> moRegistrations;
    RecordPool<Deferred> moDeferred;
    Deferred* mpDeferredHead;
    Deferred* mpDeferredTail;

    static EFNotificationMgr* mspEngineRegistry;
};
