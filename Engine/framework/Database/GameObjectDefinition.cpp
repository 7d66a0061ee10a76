/*
 * Checks a stored game-object definition while it is still raw bytes, then turns it in place into
 * a live object and answers attribute lookups on it. CheckLipItem tests the counts and offsets in
 * the image, LipItemOwnedRanges reports the byte ranges that belong to the item, and the
 * constructor then overwrites stored offsets and hashes with pointers. Both static functions
 * therefore work only on an image that has not been built yet. A list or attribute block that
 * fails its bounds test ends as a null pointer with a count or size of 0, so later code sees it as
 * empty.
 */
#include "Engine/framework/Database/GameObjectDefinition.h"

#include <cstdlib>
#include <new>

#include "Engine/framework/Database/GameObjectAnimationServices.h"
#include "Engine/framework/Database/LogicCodeResource.h"
#include "Engine/framework/Database/SndMgrDefinition.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace database
{
namespace
{
const uint32_t kNoHash = 0xFFFFFFFFu;
const uint32_t kPairsPerBlockByte = 16;  // an index has one pair per 16 bytes of its attribute block

// A stored hash of all ones means no resource and gives null without a query.
void* ResolveHash(const lip::RelocationContext& ctx, uint32_t hash)
{
    return hash == kNoHash ? nullptr : ctx.InternalQueryByHash(hash);
}

// Until it is resolved, a pointer field holds a 32-bit hash, so it is read as a pointer and cut to
// a word. Read it before storing the resolved pointer, because both use the same storage.
uint32_t StoredWord(const void* field)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(*static_cast<void* const*>(field)));
}

// Relocates a block field; a block of size bytes that reaches outside the load unit's data, or lies off
// its word (lists, indexes and attributes are read as words), is dropped.
template <class T>
void RelocateBlock(const lip::RelocationContext& ctx, T*& field, uint32_t size, const char* what)
{
    // Relocation comes first because the tests below need a real address. A field that is null
    // afterwards stays null without a message.
    ctx.RelocateField(field);
    if (field != nullptr && (reinterpret_cast<uintptr_t>(field) % 4 != 0 || !ctx.IsInsideData(field, size)))
    {
        DTPrintf("GameObjectDefinition: %s reaches outside its load unit; left out\n", what);
        field = nullptr;
    }
}
}  // namespace

namespace
{
// {count, list} words of the four slot lists: models, joint, UV-matrix and texture animations.
const uint32_t kSlotLists[4][2] = {{68, 72}, {76, 80}, {84, 88}, {92, 96}};
// Byte offsets for reading the raw image, where no object exists yet; they must change together
// with the fields they name.
const uint32_t kAnimationMgrResourceAt = 124;
const uint32_t kSndMgrDefinitionAt = 156;
}  // namespace
LIP_STATIC_ASSERT_OFFSET(GameObjectDefinition, mpSndMgrDefinition, kSndMgrDefinitionAt)
LIP_STATIC_ASSERT_OFFSET(GameObjectDefinition, muiModelCount, 68)
LIP_STATIC_ASSERT_OFFSET(GameObjectDefinition, muiJointAnimCount, 76)
LIP_STATIC_ASSERT_OFFSET(GameObjectDefinition, muiUVMatrixAnimCount, 84)
LIP_STATIC_ASSERT_OFFSET(GameObjectDefinition, muiTextureAnimCount, 92)

const char* GameObjectDefinition::CheckLipItem(const uint8_t* item, unsigned long available)
{
    // The animation extensions' slot records: {slot, name hash, 8 bytes}.
    for (const uint32_t at : {100u, 108u, 116u})
    {
        const uint32_t count = lip::StoredWordAt(item, at);
        const uint32_t list = lip::StoredWordAt(item, at + 4);
        // The product is taken in 64 bits: a count of 0x10000001 times 16 is 0x100000010, which 32
        // bits would cut to 16 and let pass.
        if (count != 0 && !lip::IsNullOffset(list) &&
            !lip::IsStoredSpanInside(list, uint64_t(count) * kExtSlotRecordSize, available, 4))
        {
            return "a game-object definition's animation slot records lie outside its image";
        }
    }
    for (const auto& slots : kSlotLists)
    {
        const uint32_t count = lip::StoredWordAt(item, slots[0]);
        const uint32_t list = lip::StoredWordAt(item, slots[1]);
        // A count with a null list is accepted here; ResolveSlotList later sets such a count to 0.
        if (count != 0 && !lip::IsNullOffset(list) &&
            !lip::IsStoredSpanInside(list, uint64_t(count) * 4, available, 4))
        {
            return "a game-object definition's resource slot list lies outside its image";
        }
    }
    // Only the verdict is wanted here, so no range array is passed; a null result means the
    // records passed.
    if (const char* bad = AnimationManagerResource::CheckStored(item, available,
                                                                lip::StoredWordAt(item, kAnimationMgrResourceAt),
                                                                nullptr, 0, nullptr))
        return bad;
    const uint32_t sound = lip::StoredWordAt(item, kSndMgrDefinitionAt);
    return lip::IsNullOffset(sound) ? nullptr : SndMgrDefinition::CheckStored(item, sound, available);
}

// Returns the number of ranges the item has, even when that is more than room; only the first room
// slot lists are written, so a caller can compare the result with room.
uint32_t GameObjectDefinition::LipItemOwnedRanges(const uint8_t* item, unsigned long available,
                                                  uint32_t (*ranges)[2], uint32_t room)
{
    (void)available;  // CheckLipItem has put the lists inside it
    uint32_t n = 0;
    for (const auto& slots : kSlotLists)
    {
        const uint32_t count = lip::StoredWordAt(item, slots[0]);
        const uint32_t list = lip::StoredWordAt(item, slots[1]);
        if (count != 0 && !lip::IsNullOffset(list))
        {
            if (n < room)
            {
                ranges[n][0] = list;
                // The end is exclusive: 3 entries at offset 200 give the range 200 to 212.
                ranges[n][1] = list + count * 4;
            }
            ++n;
        }
    }
    const uint32_t sound = lip::StoredWordAt(item, kSndMgrDefinitionAt);
    if (!lip::IsNullOffset(sound))
    {
        // When the array is already full a room of 0 is passed, and the result is still added so
        // that the total stays complete.
        n += SndMgrDefinition::StoredParts(item, sound, n < room ? ranges + n : ranges, n < room ? room - n : 0);
    }
    // The animation-manager resource's records: the fix-up writes over them.
    uint32_t records = 0;
    // CheckLipItem has already acted on this call's message, so only the count left in records is
    // used.
    AnimationManagerResource::CheckStored(item, available, lip::StoredWordAt(item, kAnimationMgrResourceAt),
                                          n < room ? ranges + n : nullptr, n < room ? room - n : 0, &records);
    return n + records;
}

// Compares instead of subtracting, because an unsigned difference does not fit an int: 0xFFFFFFFF
// minus 1 would turn negative and order the larger hash first.
int LogicAttributeHashCompareKeys(const void* key, const void* entry)
{
    const uint32_t hash = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
    const uint32_t other = static_cast<const LogicAttributeIndexEntry*>(entry)->muiHash;
    return hash > other ? 1 : (hash < other ? -1 : 0);
}

// Replaces each stored hash with its resource pointer in the same word, so it must run just once
// per list. A missing list forces the count to 0, which lets other code index the list on the
// count alone.
void GameObjectDefinition::ResolveSlotList(const lip::RelocationContext& ctx, uint32_t& count, void**& list)
{
    RelocateBlock(ctx, list, count * 4u, "a resource slot list");
    if (list == nullptr)
    {
        count = 0;
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        list[i] = ResolveHash(ctx, StoredWord(&list[i]));
    }
}

// Order matters: slot lists are resolved before the first model is inspected and before extensions
// write into the slots, and the attribute sizes are needed by the index blocks before they may be
// cleared.
GameObjectDefinition::GameObjectDefinition(const lip::RelocationContext& ctx) : LoadInPlaceBase(ctx)
{
    ResolveSlotList(ctx, muiModelCount, mppModels);
    ResolveSlotList(ctx, muiJointAnimCount, mppJointAnims);
    ResolveSlotList(ctx, muiUVMatrixAnimCount, mppUVMatrixAnims);
    ResolveSlotList(ctx, muiTextureAnimCount, mppTextureAnims);
    // The extension tables and the sound-manager definition are read by subsystems still to come:
    // relocated, not built. The animation-manager resource is built here, in place.
    ctx.RelocateField(mpExtJointAnims);
    ctx.RelocateField(mpExtUVMatrixAnims);
    ctx.RelocateField(mpExtTextureAnims);
    ctx.RelocateField(mpAnimationMgrResource);
    if (mpAnimationMgrResource != nullptr)
    {
        new (mpAnimationMgrResource) AnimationManagerResource(ctx);
    }
    // The field still holds a hash here, not an offset, so it is looked up rather than relocated.
    mpCodeResource = LogicCodeResource::FromStoredHash(ctx, StoredWord(&mpCodeResource));
    for (void*& ref : mapFurtherRefs)
    {
        ref = ResolveHash(ctx, StoredWord(&ref));
    }
    ctx.RelocateField(mpSndMgrDefinition);
    if (mpSndMgrDefinition != nullptr)
    {
        // The whole definition must lie inside the data before it is constructed, since the
        // constructor works directly on that memory.
        if (ctx.IsInsideDataFor(mpSndMgrDefinition))
        {
            new (mpSndMgrDefinition) SndMgrDefinition(ctx);
        }
        else
        {
            DTPrintf("GameObjectDefinition: the sound-manager definition reaches outside its load unit; left out\n");
            mpSndMgrDefinition = nullptr;
        }
    }
    // Starts the list empty whatever the image held; proxies add themselves later in their
    // FinalConstruct.
    mpProxies = nullptr;
    RelocateBlock(ctx, mpLogicAttributes, muiLogicAttributeSize, "the logic attribute block");
    RelocateBlock(ctx, mpDefaultAttributes, muiDefaultAttributeSize, "the default logic attribute block");
    // An index entry takes 8 bytes, so a 64-byte attribute block has 4 pairs and a 32-byte index.
    RelocateBlock(ctx, mpDefaultAttributeIndex, muiDefaultAttributeSize / kPairsPerBlockByte * 8u,
                  "the default attribute index");
    RelocateBlock(ctx, mpAttributeIndex, muiLogicAttributeSize / kPairsPerBlockByte * 8u, "the attribute index");
    // Cleared only after both indexes were measured with these sizes. A size of 0 also makes
    // FindOffset search no pairs, so a surviving index cannot return offsets into a dropped block.
    if (mpLogicAttributes == nullptr)
    {
        muiLogicAttributeSize = 0;
    }
    if (mpDefaultAttributes == nullptr)
    {
        muiDefaultAttributeSize = 0;
    }
    // Distance clipping by level of detail, for models that have several levels.
    muiClippingEnableFlags = 0;
    const void* firstModel = muiModelCount != 0 ? mppModels[0] : nullptr;
    // Either flag bit keeps clipping off. The record must hold at least 55 bytes inside this data
    // before its byte 54 is read; otherwise the flags stay 0.
    if ((muiGameObjFlags & (0x1000 | 0x40000)) == 0 && firstModel != nullptr &&
        ctx.IsInsideData(firstModel, kModelLodCountOffset + 1) &&
        static_cast<const uint8_t*>(firstModel)[kModelLodCountOffset] > 1)
    {
        muiClippingEnableFlags = kLodClipping;
    }
    // The animation extensions of other load units already loaded fill this definition's slots.
    if (const GameObjectAnimationServices* animation = GameObjectAnimationServices::Get())
    {
        // Comes last, because the slot setters rely on the final counts and lists.
        animation->AttachLoadedExtensions(*this);
    }
}

void GameObjectDefinition::GetLogicAttributes(void** data, unsigned long* size) const
{
    *data = mpLogicAttributes;
    // The size is optional; the data pointer is written in every case and may be null.
    if (size != nullptr)
    {
        *size = muiLogicAttributeSize;
    }
}

void GameObjectDefinition::GetDefaultLogicAttributes(void** data, unsigned long* size) const
{
    *data = mpDefaultAttributes;
    if (size != nullptr)
    {
        *size = muiDefaultAttributeSize;
    }
}

// Binary search over blockSize / 16 pairs, so the index must be sorted by unsigned hash. Test the
// result against kNoAttribute before using it as an offset.
uint32_t GameObjectDefinition::FindOffset(const LogicAttributeIndexEntry* index, uint32_t blockSize,
                                          unsigned long hash)
{
    if (index == nullptr)
    {
        return kNoAttribute;
    }
    // The hash travels in the key pointer itself and is never dereferenced; the comparison
    // function casts it back.
    const void* found = std::bsearch(reinterpret_cast<const void*>(static_cast<uintptr_t>(hash)), index,
                                     blockSize / kPairsPerBlockByte, sizeof(LogicAttributeIndexEntry),
                                     LogicAttributeHashCompareKeys);
    return found != nullptr ? static_cast<const LogicAttributeIndexEntry*>(found)->muiOffset : kNoAttribute;
}

uint32_t GameObjectDefinition::GetDefaultLogicAttributeOffsetFromHash(unsigned long hash) const
{
    return FindOffset(mpDefaultAttributeIndex, muiDefaultAttributeSize, hash);
}

uint32_t GameObjectDefinition::GetStaticLogicAttributeOffsetFromHash(unsigned long hash) const
{
    return FindOffset(mpAttributeIndex, muiLogicAttributeSize, hash);
}
}  // namespace database
