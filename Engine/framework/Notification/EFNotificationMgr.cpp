/*
 * Keeps, for each notification type, a map from owner to a linked list of registrations, and
 * delivers events through it at once, at the next flush or to every owner. Registration and
 * deferred records come from two fixed pools, while callback data is on the heap and belongs to
 * its registration. Callbacks and release functions are logic code that may call back into the
 * registry, so lists are unlinked, and keys copied, before such code runs. An owner stays in a map
 * only while its list has a registration, which the broadcast relies on.
 */
#include "Engine/framework/Notification/EFNotificationMgr.h"

#include <new>

#include "Libraries/Base/Debug/DTAssert.h"
#include "Libraries/Base/Debug/DTPrintf.h"

EFNotificationMgr* EFNotificationMgr::mspEngineRegistry = nullptr;

EFLogicCallbackData::EFLogicCallbackData()
    : mpGameObject(nullptr), muiUserValue(0), mpUserData(nullptr), mpfnRelease(nullptr)
{
}

// The release function runs even when the user data is null; only a null function skips it.
EFLogicCallbackData::~EFLogicCallbackData()
{
    if (mpfnRelease)
    {
        mpfnRelease(mpUserData);
    }
}

// One record more than the limit, because Reserve holds one back: 801 in the pool leave 800 for
// callers.
template <class T>
EFNotificationMgr::RecordPool<T>::RecordPool(const char* name)
    : mPool(kPoolRecords + 1, 0.0f), mpKept(nullptr), mszName(name)
{
}

template <class T>
void EFNotificationMgr::RecordPool<T>::Reserve()
{
    if (!mpKept)
    {
        mpKept = mPool.Allocate(sizeof(T));
    }
}

// Fills no fields, so the caller must set each one, the next pointer included.
template <class T>
T* EFNotificationMgr::RecordPool<T>::Take()
{
    Reserve();
    // With 800 records handed out and one kept, all 801 are taken, so the next request stops here.
    if (mPool.IsDepleted())
    {
        DTFATAL("EFNotificationMgr: pool of %s exhausted (%u records in use)", mszName, (unsigned)Used());
    }
    return static_cast<T*>(mPool.Allocate(sizeof(T)));
}

template <class T>
void EFNotificationMgr::RecordPool<T>::Give(T* record)
{
    mPool.Free(record);
}

// Frees only the kept record. The chunk can go back only if no other record is still out.
template <class T>
void EFNotificationMgr::RecordPool<T>::Release()
{
    if (mpKept)
    {
        mPool.Free(mpKept);
        mpKept = nullptr;
    }
}

EFNotificationMgr::EFNotificationMgr()
    : moRegistrations("registrations"),
      moDeferred("deferred notifications"),
      mpDeferredHead(nullptr),
      mpDeferredTail(nullptr)
{
    // First chunks now, as the pools' owners expect memory to be taken at start-up.
    moRegistrations.Give(moRegistrations.Take());
    moDeferred.Give(moDeferred.Take());
}

// Registrations go first, so their release functions run while both pools still have memory.
EFNotificationMgr::~EFNotificationMgr()
{
    ClearAllNotification();
    ClearPoolMemory();
}

void* EFNotificationMgr::AllocNotifyData(size_t size)
{
    return ::operator new(size);
}

void EFNotificationMgr::FreeNotifyData(void* data)
{
    ::operator delete(data);
}

EFNotificationData** EFNotificationMgr::FindOwner(uint32_t type, unsigned long owner) const
{
    return maoMaps[type].Find(owner);
}

// The caller must have unlinked the registration already, since its record returns to the pool
// here and may be handed out again by the release function's own calls.
void EFNotificationMgr::DropRegistration(EFNotificationData* registration)
{
    EFLogicCallbackData* data = registration->mpCallbackData;
    registration->mpCallbackData = nullptr;
    moRegistrations.Give(registration);
    delete data;  // may run logic code (its release function): the registry is consistent by now
}

void EFNotificationMgr::RegisterNotify(EFNotifyType_e_ type, unsigned long owner, unsigned long source,
                                       EFNotifyCallback callback, const EFLogicCallbackData* data)
{
    // Callbacks see the data as const, but the registry owns it and has to delete it.
    EFLogicCallbackData* ownedData = const_cast<EFLogicCallbackData*>(data);
    if (!IsValidType(type))
    {
        DTPrintf("EFNotificationMgr: notification type %u is out of range; registration dropped\n",
                 (unsigned)type);
        // Ownership passed with the call, so a rejected registration still destroys its data and
        // runs its release function.
        delete ownedData;
        return;
    }
    EFNotificationData** head = FindOwner(type, owner);
    if (head)
    {
        for (EFNotificationData* r = *head; r; r = r->mpNext)
        {
            if (r->muiSourceId == source)
            {
                EFLogicCallbackData* old = r->mpCallbackData;
                r->mpfnCallback = callback;
                r->mpCallbackData = ownedData;
                // Deleted last, when the new callback and data are in place, because the release
                // function may come back into the registry. Nothing here touches the registration
                // afterwards.
                delete old;
                return;
            }
        }
    }
    EFNotificationData* r = moRegistrations.Take();
    r->muiSourceId = source;
    r->mpfnCallback = callback;
    r->mpCallbackData = ownedData;
    if (head)
    {
        // The newest registration becomes the head, which is the one NotifyAll calls. The head
        // pointer refers to the value inside the map, so writing through it needs no new insert.
        r->mpNext = *head;
        *head = r;
        return;
    }
    r->mpNext = nullptr;
    maoMaps[type].Insert(owner, r);
}

void EFNotificationMgr::UnregisterNotify(EFNotifyType_e_ type, unsigned long owner, unsigned long source)
{
    if (!IsValidType(type))
    {
        return;
    }
    EFNotificationData** head = FindOwner(type, owner);
    if (!head)
    {
        return;
    }
    // Walks the address of each link rather than the record, so removing the head and removing a
    // later record are the same assignment.
    for (EFNotificationData** link = head; *link; link = &(*link)->mpNext)
    {
        EFNotificationData* r = *link;
        if (r->muiSourceId == source)
        {
            *link = r->mpNext;
            // An owner whose last registration went must leave the map, since NotifyAll reads the
            // head without a null test. The head pointer is not used after the removal.
            if (!*head)
            {
                maoMaps[type].Remove(owner);
            }
            DropRegistration(r);
            return;
        }
    }
}

void EFNotificationMgr::UnregisterAllOwnerNotify(unsigned long owner)
{
    for (uint32_t type = 0; type < EF_NOTIFY_TYPE_COUNT; ++type)
    {
        EFNotificationData** head = maoMaps[type].GetCount() != 0 ? FindOwner(type, owner) : nullptr;
        if (!head)
        {
            continue;
        }
        EFNotificationData* r = *head;
        // The whole list is detached from the map before any data is destroyed, so a release
        // function that looks this owner up finds nothing half removed.
        maoMaps[type].Remove(owner);
        while (r)
        {
            EFNotificationData* next = r->mpNext;
            DropRegistration(r);
            r = next;
        }
    }
}

void EFNotificationMgr::UnregisterAllObjectNotify(const database::GameObjectInstance* object)
{
    if (object == nullptr)
    {
        return;
    }
    // Unlinked first, dropped after: dropping runs logic code (a release function) that may register.
    EFNotificationData* dropped = nullptr;
    for (uint32_t type = 0; type < EF_NOTIFY_TYPE_COUNT; ++type)
    {
        if (maoMaps[type].GetCount() == 0)
        {
            continue;  // most types have no owner at all: walking their buckets for each object is wasted
        }
        // Owners left empty are noted here and removed after the walk, so the map does not change
        // under its iterator. Each owner has at least one registration and the pool holds 800, so
        // the array can take them all.
        unsigned long emptied[kPoolRecords];
        uint32_t emptiedCount = 0;
        for (OwnerMap::Node& node : maoMaps[type])
        {
            for (EFNotificationData** link = &node.mValue; *link != nullptr;)
            {
                EFNotificationData* r = *link;
                if (r->mpCallbackData != nullptr && r->mpCallbackData->mpGameObject == object)
                {
                    *link = r->mpNext;
                    // The next pointer is reused to chain the unlinked registrations of all types
                    // into one list. The link is not advanced, because it already refers to the
                    // following record.
                    r->mpNext = dropped;
                    dropped = r;
                    continue;
                }
                link = &r->mpNext;
            }
            if (node.mValue == nullptr && emptiedCount < kPoolRecords)
            {
                emptied[emptiedCount++] = node.mKey;
            }
        }
        for (uint32_t i = 0; i < emptiedCount; ++i)
        {
            maoMaps[type].Remove(emptied[i]);
        }
    }
    while (dropped != nullptr)
    {
        EFNotificationData* next = dropped->mpNext;
        DropRegistration(dropped);
        dropped = next;
    }
}

void EFNotificationMgr::Notify(EFNotifyType_e_ type, unsigned long owner, unsigned long source, void* data,
                               bool deferred)
{
    if (!IsValidType(type))
    {
        return;
    }
    EFNotificationData** head = FindOwner(type, owner);
    if (!head)
    {
        // Nobody listens: a deferred notification is not queued, and its owned data goes at once.
        if (deferred && type > 2)
        {
            FreeNotifyData(data);
        }
        return;
    }
    // Only the owner has been checked so far. A source without a registration is still queued and
    // is found missing when the flush delivers it.
    if (deferred)
    {
        Deferred* d = moDeferred.Take();
        d->muiType = type;
        d->muiOwner = owner;
        d->muiSource = source;
        d->mpData = data;
        d->mpNext = nullptr;
        if (mpDeferredTail)
        {
            mpDeferredTail->mpNext = d;
        }
        else
        {
            mpDeferredHead = d;
        }
        mpDeferredTail = d;
        return;
    }
    for (EFNotificationData* r = *head; r; r = r->mpNext)
    {
        if (r->muiSourceId == source)
        {
            // The callback may change the registry; the registration is looked up again afterwards.
            if (r->mpfnCallback(r->mpCallbackData, data) >= 1)
            {
                // Works from the three ids and not from the record, which the callback may have
                // freed. If the callback already unregistered itself, this finds nothing; if it
                // registered the same ids again, the new registration goes.
                UnregisterNotify(type, owner, source);
            }
            return;
        }
    }
}

void EFNotificationMgr::NotifyAll(EFNotifyType_e_ type, void* data)
{
    if (!IsValidType(type))
    {
        return;
    }
    // Owners are taken in map order before any callback runs, so callbacks may register and unregister
    // freely: an owner that has left by its turn is skipped, one that arrives is reached next time.
    unsigned long owners[kPoolRecords];  // an owner has at least one registration
    uint32_t count = 0;
    for (const OwnerMap::Node& node : maoMaps[type])
    {
        if (count < kPoolRecords)
        {
            owners[count++] = node.mKey;
        }
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        EFNotificationData** head = FindOwner(type, owners[i]);
        if (!head)
        {
            continue;
        }
        EFNotificationData* r = *head;
        // Read before the call, since the callback may unregister itself and give the record back.
        uint32_t source = r->muiSourceId;
        if (r->mpfnCallback(r->mpCallbackData, data) >= 1)
        {
            UnregisterNotify(type, owners[i], source);
        }
    }
}

void EFNotificationMgr::FlushNotification()
{
    // The queue is detached before delivery, so a callback that defers another notification starts
    // a new list and cannot keep this loop running.
    Deferred* d = mpDeferredHead;
    mpDeferredHead = nullptr;
    mpDeferredTail = nullptr;
    while (d)
    {
        Deferred* next = d->mpNext;
        Notify((EFNotifyType_e_)d->muiType, d->muiOwner, d->muiSource, d->mpData, false);
        // Freed here whether or not a registration was still there to receive it, as direct
        // delivery never frees data.
        if (d->muiType > 2)
        {
            FreeNotifyData(d->mpData);
        }
        moDeferred.Give(d);
        d = next;
    }
}

void EFNotificationMgr::ClearAllNotification()
{
    for (uint32_t type = 0; type < EF_NOTIFY_TYPE_COUNT; ++type)
    {
        OwnerMap& map = maoMaps[type];
        while (!map.IsEmpty())
        {
            // Starts again from the first node each time, because the removal ends the node's life
            // and a release function may change the map. Key and list head are copied out before
            // the removal for the same reason.
            const OwnerMap::Node& node = *map.begin();
            unsigned long owner = node.mKey;
            EFNotificationData* r = node.mValue;
            map.Remove(owner);
            while (r)
            {
                EFNotificationData* next = r->mpNext;
                DropRegistration(r);
                r = next;
            }
        }
    }
}

void EFNotificationMgr::ClearPoolMemory()
{
    // Registrations left at this point would point into the freed chunk: they are removed first.
    if (moRegistrations.Used() != 0)
    {
        ClearAllNotification();
    }
    // Queued notifications are discarded without delivery, but the data of types above 2 is still
    // freed. Each record has to go back before the pool is released below.
    for (Deferred* d = mpDeferredHead; d;)
    {
        Deferred* next = d->mpNext;
        if (d->muiType > 2)
        {
            FreeNotifyData(d->mpData);
        }
        moDeferred.Give(d);
        d = next;
    }
    mpDeferredHead = nullptr;
    mpDeferredTail = nullptr;
    moRegistrations.Release();
    moDeferred.Release();
}

const EFNotificationData* EFNotificationMgr::FindRegistration(uint32_t type, unsigned long owner,
                                                              unsigned long source) const
{
    if (!IsValidType(type))
    {
        return nullptr;
    }
    EFNotificationData* const* head = FindOwner(type, owner);
    for (const EFNotificationData* r = head ? *head : nullptr; r; r = r->mpNext)
    {
        if (r->muiSourceId == source)
        {
            return r;
        }
    }
    return nullptr;
}

bool EFNotificationMgr::HasRegistration(EFNotifyType_e_ type, unsigned long owner, unsigned long source) const
{
    return FindRegistration(type, owner, source) != nullptr;
}

const EFLogicCallbackData* EFNotificationMgr::GetCallbackData(EFNotifyType_e_ type, unsigned long owner,
                                                              unsigned long source) const
{
    const EFNotificationData* r = FindRegistration(type, owner, source);
    return r != nullptr ? r->mpCallbackData : nullptr;
}
