/*
 * Keeps callbacks registered by notification type, owner id and source id, and calls them at once
 * or from a queue. Each type has its own hash map of owners, and each owner heads a list of
 * registrations; these records and the queued notifications come from three fixed-size pools.
 * Callbacks and release functions may re-enter the registry, so records are unlinked before
 * outside code runs and looked up again afterwards. Deferred notifications wait until
 * FlushNotification delivers them in the order they were queued.
 */
#include "Engine/framework/GameLogic/EFNotificationMgr.h"

#include <new>

#include "Libraries/Base/Debug/DTAssert.h"
#include "Platform/OS/OS.h"

EFLogicCallbackData::EFLogicCallbackData()
    : mpGameObject(nullptr), muiUserValue(0), mpUserData(nullptr), mpfnRelease(nullptr)
{
}

EFLogicCallbackData::~EFLogicCallbackData()
{
    // Deleting callback data can therefore run outside code, which is why the registry's methods
    // leave that delete until their lists are in order.
    if (mpfnRelease)
    {
        mpfnRelease(mpUserData);
    }
}

template <class T>
void EFNotificationMgr::Pool<T>::Build()
{
    mpChunk = static_cast<Slot*>(::operator new(sizeof(Slot) * kPoolRecords));
    mpFree = nullptr;
    // Counting down leaves slot 0 at the head of the free list, so a new chunk is handed out in
    // ascending order.
    for (uint32_t i = kPoolRecords; i-- > 0;)
    {
        mpChunk[i].mpNextFree = mpFree;
        mpFree = &mpChunk[i];
    }
    muiUsed = 0;
}

template <class T>
T* EFNotificationMgr::Pool<T>::Take()
{
    // The chunk is built on demand, so a pool works again after Release.
    if (!mpChunk)
    {
        Build();
    }
    // The pool does not grow: running out of its kPoolRecords slots is a fatal error.
    if (!mpFree)
    {
        DTFATAL("EFNotificationMgr: pool of %s exhausted (%u records in use)", mszName, (unsigned)muiUsed);
    }
    Slot* slot = mpFree;
    mpFree = slot->mpNextFree;
    ++muiUsed;
    return &slot->mRecord;
}

template <class T>
void EFNotificationMgr::Pool<T>::Give(T* record)
{
    // The cast relies on the record lying at the very start of its slot. Only a record obtained
    // from Take of the same pool may be given back.
    Slot* slot = reinterpret_cast<Slot*>(record);
    slot->mpNextFree = mpFree;
    mpFree = slot;
    --muiUsed;
}

template <class T>
void EFNotificationMgr::Pool<T>::Release()
{
    ::operator delete(mpChunk);
    mpChunk = nullptr;
    mpFree = nullptr;
    muiUsed = 0;
}

EFNotificationMgr::EFNotificationMgr()
    : moRegistrations("registrations"),
      moDeferred("deferred notifications"),
      moOwners("owners"),
      mpDeferredHead(nullptr),
      mpDeferredTail(nullptr)
{
    for (uint32_t t = 0; t < EF_NOTIFY_TYPE_COUNT; ++t)
    {
        for (uint32_t b = 0; b < kMapBuckets; ++b)
        {
            mapMaps[t][b] = nullptr;
        }
    }
    // First chunks now, as the pools' owners expect memory to be taken at start-up.
    moRegistrations.Give(moRegistrations.Take());
    moDeferred.Give(moDeferred.Take());
    moOwners.Give(moOwners.Take());
}

EFNotificationMgr::~EFNotificationMgr()
{
    // Registrations go first, while the pools still exist, because dropping them gives records
    // back and may run release functions.
    ClearAllNotification();
    ClearPoolMemory();
}

void* EFNotificationMgr::AllocNotifyData(size_t size)
{
    // Data of a deferred notification with a type above 2 must come from here, since the manager
    // itself releases it with the matching FreeNotifyData.
    return ::operator new(size);
}

void EFNotificationMgr::FreeNotifyData(void* data)
{
    ::operator delete(data);
}

EFNotificationMgr::Owner* EFNotificationMgr::FindOwner(uint32_t type, uint32_t owner) const
{
    // The type indexes the array directly, so callers check it first. Owner ids with the same
    // remainder share a bucket and are told apart by the full id.
    for (Owner* entry = mapMaps[type][owner % kMapBuckets]; entry; entry = entry->mpNext)
    {
        if (entry->muiOwner == owner)
        {
            return entry;
        }
    }
    return nullptr;
}

void EFNotificationMgr::RemoveOwner(uint32_t type, Owner* entry)
{
    // The entry must be in this bucket, as the walk has no end check, and its registrations must
    // already be unlinked, as only the owner record is given back.
    Owner** link = &mapMaps[type][entry->muiOwner % kMapBuckets];
    while (*link != entry)
    {
        link = &(*link)->mpNext;
    }
    *link = entry->mpNext;
    moOwners.Give(entry);
}

void EFNotificationMgr::DropRegistration(EFNotificationData* registration)
{
    // The caller has already unlinked the registration. Its data pointer is saved first because
    // the record may be reused as soon as it is back in the pool.
    EFLogicCallbackData* data = registration->mpCallbackData;
    registration->mpCallbackData = nullptr;
    moRegistrations.Give(registration);
    delete data;  // may run logic code (its release function): the registry is consistent by now
}

void EFNotificationMgr::RegisterNotify(EFNotifyType_e_ type, unsigned long owner, unsigned long source,
                                       EFNotifyCallback callback, const EFLogicCallbackData* data)
{
    // The registry takes ownership of the data on every path, including a rejected type, so the
    // caller must not delete it.
    EFLogicCallbackData* ownedData = const_cast<EFLogicCallbackData*>(data);
    if (!IsValidType(type))
    {
        OSReport("EFNotificationMgr: notification type %u is out of range; registration dropped\n",
                 (unsigned)type);
        delete ownedData;
        return;
    }
    Owner* entry = FindOwner(type, owner);
    if (entry)
    {
        for (EFNotificationData* r = entry->mpHead; r; r = r->mpNext)
        {
            if (r->muiSourceId == source)
            {
                // A type, owner and source have at most one registration, so registering again
                // replaces callback and data. The old data is deleted last, when its release
                // function already finds the new registration in place.
                EFLogicCallbackData* old = r->mpCallbackData;
                r->mpfnCallback = callback;
                r->mpCallbackData = ownedData;
                delete old;
                return;
            }
        }
    }
    EFNotificationData* r = moRegistrations.Take();
    r->muiSourceId = source;
    r->mpfnCallback = callback;
    r->mpCallbackData = ownedData;
    if (entry)
    {
        // New registrations go to the front, and NotifyAll calls only the front one, so the
        // owner's newest source is the one it reaches.
        r->mpNext = entry->mpHead;
        entry->mpHead = r;
        return;
    }
    r->mpNext = nullptr;
    entry = moOwners.Take();
    entry->muiOwner = owner;
    entry->mpHead = r;
    entry->mpNext = nullptr;
    Owner** link = &mapMaps[type][owner % kMapBuckets];
    while (*link)
    {
        link = &(*link)->mpNext;
    }
    *link = entry;
}

void EFNotificationMgr::UnregisterNotify(EFNotifyType_e_ type, unsigned long owner, unsigned long source)
{
    if (!IsValidType(type))
    {
        return;
    }
    Owner* entry = FindOwner(type, owner);
    if (!entry)
    {
        return;
    }
    for (EFNotificationData** link = &entry->mpHead; *link; link = &(*link)->mpNext)
    {
        EFNotificationData* r = *link;
        if (r->muiSourceId == source)
        {
            *link = r->mpNext;
            // An owner without registrations leaves the map at once. NotifyAll depends on this
            // when it reads the head of the list without a null check.
            if (!entry->mpHead)
            {
                RemoveOwner(type, entry);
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
        // The owner is looked up afresh on each pass, because dropping a registration may run code
        // that changes or removes its entry.
        while (Owner* entry = FindOwner(type, owner))
        {
            EFNotificationData* r = entry->mpHead;
            entry->mpHead = r->mpNext;
            if (!entry->mpHead)
            {
                RemoveOwner(type, entry);
            }
            DropRegistration(r);
        }
    }
}

void EFNotificationMgr::Notify(EFNotifyType_e_ type, unsigned long owner, unsigned long source, void* data,
                               bool deferred)
{
    if (!IsValidType(type))
    {
        return;
    }
    Owner* entry = FindOwner(type, owner);
    if (!entry)
    {
        // Nobody listens: a deferred notification is not queued, and its owned data goes at once.
        if (deferred && type > 2)
        {
            FreeNotifyData(data);
        }
        return;
    }
    // Only the owner has been checked here, so a notification whose source matches nothing is
    // still queued; at the flush no callback runs for it, but its data is released.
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
    // At most one registration matches the source, so the search ends after its callback. A result
    // of 1 or more ends the registration.
    for (EFNotificationData* r = entry->mpHead; r; r = r->mpNext)
    {
        if (r->muiSourceId == source)
        {
            // The callback may change the registry; the registration is looked up again afterwards.
            if (r->mpfnCallback(r->mpCallbackData, data) >= 1)
            {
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
    uint32_t owners[kPoolRecords];
    uint32_t count = 0;
    for (uint32_t b = 0; b < kMapBuckets; ++b)
    {
        // The owner pool also holds kPoolRecords records, so the array has room for every owner of
        // the type.
        for (Owner* entry = mapMaps[type][b]; entry && count < kPoolRecords; entry = entry->mpNext)
        {
            owners[count++] = entry->muiOwner;
        }
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        Owner* entry = FindOwner(type, owners[i]);
        if (!entry)
        {
            continue;
        }
        EFNotificationData* r = entry->mpHead;
        // Saved before the call, since the callback may release this registration and its record.
        uint32_t source = r->muiSourceId;
        if (r->mpfnCallback(r->mpCallbackData, data) >= 1)
        {
            UnregisterNotify(type, owners[i], source);
        }
    }
}

void EFNotificationMgr::FlushNotification()
{
    Deferred* d = mpDeferredHead;
    // The queue is detached before delivery, so notifications deferred by the callbacks form a new
    // queue and wait for the next flush instead of prolonging this one.
    mpDeferredHead = nullptr;
    mpDeferredTail = nullptr;
    while (d)
    {
        Deferred* next = d->mpNext;
        Notify((EFNotifyType_e_)d->muiType, d->muiOwner, d->muiSource, d->mpData, false);
        // Data of types above 2 lives only until its callback has returned; for types 0 to 2 it
        // stays with the sender.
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
        for (uint32_t b = 0; b < kMapBuckets; ++b)
        {
            while (Owner* entry = mapMaps[type][b])
            {
                // The entry leaves the map, and its list head is read, before the record returns
                // to the pool. Release functions run below then no longer find this owner. Queued
                // notifications stay, and a later flush finds no listener for them unless one
                // registers again.
                mapMaps[type][b] = entry->mpNext;
                EFNotificationData* r = entry->mpHead;
                moOwners.Give(entry);
                while (r)
                {
                    EFNotificationData* next = r->mpNext;
                    DropRegistration(r);
                    r = next;
                }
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
    // Notifications still queued are discarded without being delivered. Only their data needs
    // freeing one by one, as the records go with the pool's chunk.
    for (Deferred* d = mpDeferredHead; d; d = d->mpNext)
    {
        if (d->muiType > 2)
        {
            FreeNotifyData(d->mpData);
        }
    }
    mpDeferredHead = nullptr;
    mpDeferredTail = nullptr;
    moRegistrations.Release();
    moDeferred.Release();
    moOwners.Release();
}

bool EFNotificationMgr::HasRegistration(EFNotifyType_e_ type, unsigned long owner, unsigned long source) const
{
    if (!IsValidType(type))
    {
        return false;
    }
    const Owner* entry = FindOwner(type, owner);
    // An unknown owner starts the loop at null and so gives false.
    for (const EFNotificationData* r = entry ? entry->mpHead : nullptr; r; r = r->mpNext)
    {
        if (r->muiSourceId == source)
        {
            return true;
        }
    }
    return false;
}
