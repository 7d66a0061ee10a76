/*
 * Puts animation resources into game-object definitions by matching slot name hashes, and takes
 * them out again on release. The raw stored bytes are checked and measured first by the two static
 * functions, then the constructor turns the same lists into usable pointers in place. Attaching
 * and detaching share one walk over the records, so both find their slots by the same rule and
 * nothing has to remember what was attached. Each matched slot is written in the definition before
 * its live objects are touched.
 */
#include "Engine/framework/Animation/AnimationExtension.h"

#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/GameObjectAnimationServices.h"
#include "Engine/framework/Database/GameObjectDefinition.h"
#include "Engine/framework/Database/GameObjectDefinitionProxy.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

namespace database
{
namespace
{
constexpr uint32_t kListAt = 48;  // {count, offset} of the four lists from here
constexpr uint32_t kNoHash = 0xFFFFFFFFu;

// Every live game object of the definition (through its proxies).
template <class Fn>
void ForEachLiveObject(GameObjectDefinition& definition, Fn fn)
{
    for (DTIntrusiveLink<GameObjectDefinitionProxy>* p = definition.ProxyListHead(); p != nullptr; p = p->mpNext)
    {
        for (GameObjectInstance::Link* o = p->mpOwner->InstanceListHead(); o != nullptr;)
        {
            // Read before the callback, so the walk goes on even if fn unlinks this object from
            // the list.
            GameObjectInstance::Link* next = o->mpNext;
            if (!o->mpOwner->IsKilled())
                fn(*o->mpOwner);
            o = next;
        }
    }
}

// Every definition of every loaded load unit, in the database's order.
template <class Fn>
void ForEachLoadedDefinition(Fn fn)
{
    DatabaseManager* db = DatabaseManager::GetExistingInstance();
    if (db == nullptr)
        return;
    // The lambda captures nothing so that it can pass as a plain function pointer; fn travels
    // through the user argument. It is a local, so the pointer must not be kept after this call.
    db->ForEachLoadedItem(UIDTYPE_GAME_OBJECT_DEFINITION,
                          [](void* item, void* user) { (*static_cast<Fn*>(user))(static_cast<GameObjectDefinition*>(item)); },
                          &fn);
}
}  // namespace

AnimationExtension::AnimationExtension(const lip::RelocationContext& ctx) : LoadInPlaceBase(ctx)
{
    for (RecordList& list : maLists)
    {
        ctx.RelocateField(list.mpRecords);
        for (uint32_t i = 0; list.mpRecords != nullptr && i < list.muiCount; ++i)
        {
            // Until this step the pointer field holds a 32-bit name hash. The lookup overwrites it
            // in the same place, so this may run only once per record.
            const uint32_t hash = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(list.mpRecords[i].mpResource));
            list.mpRecords[i].mpResource = hash == kNoHash ? nullptr : ctx.InternalQueryByHash(hash);
        }
        // Later loops test only the count before indexing mpRecords, so a null list must count as
        // empty.
        if (list.mpRecords == nullptr)
            list.muiCount = 0;
    }
}

// Returns null when the item is acceptable, otherwise the reason. The size test comes first
// because the words read below reach up to byte 80.
const char* AnimationExtension::CheckLipItem(const uint8_t* item, unsigned long available)
{
    if (available < sizeof(AnimationExtension))
        return "an animation extension is shorter than its record";
    for (uint32_t l = 0; l < kListCount; ++l)
    {
        const uint32_t count = lip::StoredWordAt(item, kListAt + 8 * l);
        const uint32_t list = lip::StoredWordAt(item, kListAt + 8 * l + 4);
        // The product is taken in 64 bits: 0x10000000 records of 16 bytes would wrap to 0 in 32
        // bits and pass as an empty span.
        if (count != 0 && (lip::IsNullOffset(list) || !lip::IsStoredSpanInside(list, uint64_t(count) * sizeof(Record), available, 4)))
            return "an animation extension's records lie outside its image";
    }
    return nullptr;
}

// Writes a {begin, end} pair for each non-empty list: two records at offset 80 give {80, 112}. The
// result counts all such lists, even those beyond room, so it can exceed the number of pairs
// written.
uint32_t AnimationExtension::LipItemOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                                                uint32_t room)
{
    (void)available;  // CheckLipItem has put the lists inside it
    uint32_t n = 0;
    for (uint32_t l = 0; l < kListCount; ++l)
    {
        const uint32_t count = lip::StoredWordAt(item, kListAt + 8 * l);
        if (count == 0)
            continue;
        if (n < room)
        {
            ranges[n][0] = lip::StoredWordAt(item, kListAt + 8 * l + 4);
            ranges[n][1] = ranges[n][0] + count * uint32_t(sizeof(Record));
        }
        ++n;
    }
    return n;
}

// A live object's table holds joints, then UV matrices, then textures, so place is the slot plus
// the sizes of the tables before it. With 3 joint and 1 UV-matrix animations, UV-matrix slot 0 is
// place 3 and texture slot 0 is place 4. The walk doesn't stop at the first match, since several
// slots may carry the same hash.
template <class Fn>
void AnimationExtension::ForEachMatch(const GameObjectDefinition& d, List l, const Record& record, Fn fn) const
{
    const uint32_t joints = d.muiJointAnimCount, uvs = d.muiUVMatrixAnimCount;
    const GameObjectDefinition::ExtSlotRecord* slots = nullptr;
    uint32_t count = 0, table = 0, base = 0;
    switch (l)
    {
    case kJoint:
    case kSecondJoint:
        slots = d.GetExtJointSlots(), count = d.muiExtJointAnimCount, table = 0, base = 0;
        break;
    case kUVMatrix:
        slots = d.GetExtUVMatrixSlots(), count = d.muiExtUVMatrixAnimCount, table = 1, base = joints;
        break;
    default:
        slots = d.GetExtTextureSlots(), count = d.muiExtTextureAnimCount, table = 2, base = joints + uvs;
        break;
    }
    for (uint32_t i = 0; slots != nullptr && i < count; ++i)
    {
        if (slots[i].muiNameHash == record.muiAnimNameHash)
            fn(table, slots[i].muiSlot, base + slots[i].muiSlot);
    }
}

template <class Fn>
void AnimationExtension::ForEachMatchingSlot(GameObjectDefinition& definition, Fn fn) const
{
    // List order decides who wins a slot: the second joint list comes last, so its record replaces
    // one from the first joint list.
    for (uint32_t l = 0; l < kListCount; ++l)
    {
        for (uint32_t r = 0; r < maLists[l].muiCount; ++r)
        {
            const Record& record = maLists[l].mpRecords[r];
            ForEachMatch(definition, List(l), record,
                         [&](uint32_t table, uint32_t slot, uint32_t place) { fn(record.mpResource, table, slot, place); });
        }
    }
}

namespace
{
// A null resource clears the slot. The result tells the caller whether the slot exists, and so
// whether live objects may be touched.
bool SetSlot(GameObjectDefinition& d, uint32_t table, uint32_t slot, void* resource)
{
    return table == 0 ? d.SetJointAnim(slot, resource) : table == 1 ? d.SetUVMatrixAnim(slot, resource)
                                                                    : d.SetTextureAnim(slot, resource);
}
}  // namespace

void AnimationExtension::AttachGod(GameObjectDefinition* definition)
{
    // May be null; the definition's slots are still written then, and only the live objects are
    // left alone.
    const GameObjectAnimationServices* animation = GameObjectAnimationServices::Get();
    if (definition == nullptr)
        return;
    ForEachMatchingSlot(*definition, [&](void* resource, uint32_t table, uint32_t slot, uint32_t place) {
        // A slot past its table's end names nothing: no object gets an animation for it.
        if (SetSlot(*definition, table, slot, resource) && animation != nullptr)
        {
            ForEachLiveObject(*definition,
                              [&](GameObjectInstance& o) { animation->AddExtendedAnimations(o, resource, place); });
        }
    });
}

void AnimationExtension::DetachGod(GameObjectDefinition* definition)
{
    const GameObjectAnimationServices* animation = GameObjectAnimationServices::Get();
    if (definition == nullptr)
        return;
    ForEachMatchingSlot(*definition, [&](void*, uint32_t table, uint32_t slot, uint32_t place) {
        // When two records name the same slot, this runs twice for one place, so the removal has
        // to accept a place that is already empty.
        if (SetSlot(*definition, table, slot, nullptr) && animation != nullptr)
        {
            ForEachLiveObject(*definition, [&](GameObjectInstance& o) { animation->RemoveExtendedAnimations(o, place); });
        }
    });
}

void AnimationExtension::FinalConstruct()
{
    ForEachLoadedDefinition([this](GameObjectDefinition* d) { AttachGod(d); });
}

// Walks the definitions loaded at this moment, which can include some that arrived after
// FinalConstruct; matching by name clears their slots too.
void AnimationExtension::FinalRelease()
{
    ForEachLoadedDefinition([this](GameObjectDefinition* d) { DetachGod(d); });
}
}  // namespace database
