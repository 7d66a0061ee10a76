/*
 * Handles sound-manager data stored in a load unit, in two layouts. For a definition, CheckStored
 * tests the raw bytes, and the constructor then runs over those same bytes, turning table offsets
 * and item hashes into pointers. For a placed object's manager, one walker follows the manager,
 * its tables, records and slots, and Check and Parts differ only in the visitor they give it.
 * StoredParts and Parts make no bounds tests of their own, so they need an item that has passed
 * the matching check.
 */
#include "Engine/framework/Database/SndMgrDefinition.h"

#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

namespace database
{
namespace
{
// Positions inside the definition, matching the header's offset asserts. The table offsets stored
// there count from the start of the item, not from the definition.
const uint32_t kEventTableAt = 8;
const uint32_t kMusicTableAt = 12;

// The item a stored hash names when it is of `type`; null for the null hash, another type or no match.
template <class T>
T* Resolve(const lip::RelocationContext& ctx, const T* stored, uint32_t type)
{
    // Until it is resolved, the pointer field holds a 32-bit hash, so its bits are read as a
    // number and never followed.
    const uint32_t hash = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stored));
    if (hash == 0xFFFFFFFFu || lip::UidType(hash) != type)
    {
        return nullptr;
    }
    // The item may come later in its load unit, not constructed yet: its id is read as stored.
    auto* item = static_cast<T*>(ctx.InternalQueryByHash(hash));
    // The query's result was cast without knowing its type, so the item's own uid has to confirm
    // the type before the pointer is handed out.
    return item != nullptr && lip::UidType(lip::ItemHead::UidAt(item)) == type ? item : nullptr;
}

// Leaves a table and count that agree: either the whole table lies inside the load unit, or the
// pointer is null and the count 0. A table that reaches outside is dropped whole, not shortened.
template <class T>
void RelocateTable(const lip::RelocationContext& ctx, T*& table, uint32_t& count, const char* what)
{
    ctx.RelocateField(table);
    if (table != nullptr && !ctx.IsInsideDataFor(table, count))
    {
        DTPrintf("SndMgrDefinition: the %s table reaches outside its load unit; left out\n", what);
        table = nullptr;
    }
    // Covers a stored null offset as well as a table dropped above: a count of 5 with no table
    // becomes 0, so the constructor's loops need no null test.
    if (table == nullptr)
    {
        count = 0;
    }
}
}  // namespace

// No member is initialised, because the object is built over its stored bytes and the fields
// already hold the counts, offsets and hashes.
SndMgrDefinition::SndMgrDefinition(const lip::RelocationContext& ctx)
{
    RelocateTable(ctx, mpSoundEvents, muiSoundEventCount, "sound-event");
    for (uint32_t i = 0; i < muiSoundEventCount; ++i)
    {
        // Replaces the hash with a pointer in the same field, so this pass can run only once over
        // an image.
        mpSoundEvents[i].mpData = Resolve(ctx, mpSoundEvents[i].mpData, UIDTYPE_SOUND_EVENT_DATA);
    }
    RelocateTable(ctx, mpMusics, muiMusicCount, "interactive-music");
    for (uint32_t i = 0; i < muiMusicCount; ++i)
    {
        mpMusics[i].mpData = Resolve(ctx, mpMusics[i].mpData, UIDTYPE_INTERACTIVE_MUSIC_DATA);
    }
}

const char* SndMgrDefinition::CheckStored(const uint8_t* item, uint32_t at, unsigned long available)
{
    // Comes first because the four words read below lie in these 16 bytes.
    if (!lip::IsStoredSpanInside(at, sizeof(SndMgrDefinition), available, 4))
    {
        return "a sound-manager definition lies outside its item";
    }
    const uint32_t events = lip::StoredWordAt(item, at);
    const uint32_t musics = lip::StoredWordAt(item, uint64_t(at) + 4);
    const uint32_t eventTable = lip::StoredWordAt(item, uint64_t(at) + kEventTableAt);
    const uint32_t musicTable = lip::StoredWordAt(item, uint64_t(at) + kMusicTableAt);
    // An empty table's offset is not looked at. The size is computed in 64 bits: 0x15555556
    // entries of 12 bytes would wrap to 8 in 32 bits and seem to fit.
    if (events != 0 &&
        !lip::IsStoredSpanInside(eventTable, uint64_t(events) * sizeof(SoundEventEntry), available, 4))
    {
        return "a sound-manager definition's sound-event entries lie outside its item";
    }
    if (musics != 0 && !lip::IsStoredSpanInside(musicTable, uint64_t(musics) * sizeof(MusicEntry), available, 4))
    {
        return "a sound-manager definition's music entries lie outside its item";
    }
    return nullptr;
}

uint32_t SndMgrDefinition::StoredParts(const uint8_t* item, uint32_t at, uint32_t (*ranges)[2], uint32_t room)
{
    uint32_t n = 0;
    auto add = [&](uint32_t begin, uint64_t bytes) {
        // Ranges beyond `room` are counted but not written: with room 1 and two filled tables, one
        // range is written and 3 is returned. The end is exclusive, so 16 bytes at 40 give {40,
        // 56}.
        if (n < room)
        {
            ranges[n][0] = begin;
            ranges[n][1] = static_cast<uint32_t>(begin + bytes);
        }
        ++n;
    };
    add(at, sizeof(SndMgrDefinition));
    const uint32_t events = lip::StoredWordAt(item, at);
    const uint32_t musics = lip::StoredWordAt(item, uint64_t(at) + 4);
    if (events != 0)
    {
        add(lip::StoredWordAt(item, uint64_t(at) + kEventTableAt), uint64_t(events) * sizeof(SoundEventEntry));
    }
    if (musics != 0)
    {
        add(lip::StoredWordAt(item, uint64_t(at) + kMusicTableAt), uint64_t(musics) * sizeof(MusicEntry));
    }
    return n;
}
}  // namespace database

namespace database
{
namespace
{
// Walks the stored manager's parts, each as {offset, bytes}, until visit returns a message.
template <class Visit>
const char* WalkStoredSndMgr(const uint8_t* item, uint32_t at, unsigned long available, Visit visit)
{
    // Each part is visited before anything is read from it, so a visitor that tests bounds stops
    // the walk before a read outside the item.
    if (const char* m = visit(at, StoredSndMgr::kManagerSize, "a stored sound manager lies outside its item"))
    {
        return m;
    }
    // Table 0 has its count at byte 4 and its offset at byte 20; table 1 has them at bytes 8 and
    // 24.
    for (uint32_t table = 0; table < 2; ++table)
    {
        const uint32_t count = lip::StoredWordAt(item, uint64_t(at) + 4 + table * 4);
        const uint32_t offsets = lip::StoredWordAt(item, uint64_t(at) + 20 + table * 4);
        if (count == 0 || lip::IsNullOffset(offsets))
        {
            continue;
        }
        if (const char* m = visit(offsets, uint64_t(count) * 4, "a stored sound manager's table lies outside its item"))
        {
            return m;
        }
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t record = lip::StoredWordAt(item, uint64_t(offsets) + i * 4);
            if (const char* m = visit(record, StoredSndMgr::kRecordSize,
                                      "a stored sound manager's record lies outside its item"))
            {
                return m;
            }
            // Records of table 1 have exactly one instance slot; those of table 0 give their
            // number in the word at byte 8.
            const uint32_t slots = table == 1 ? 1 : lip::StoredWordAt(item, uint64_t(record) + 8);
            if (slots == 0)
            {
                continue;
            }
            if (const char* m = visit(lip::StoredWordAt(item, uint64_t(record) + 20), uint64_t(slots) * 4,
                                      "a stored sound record's instance slots lie outside its item"))
            {
                return m;
            }
        }
    }
    (void)available;
    return nullptr;
}
}  // namespace

const char* StoredSndMgr::Check(const uint8_t* item, uint32_t at, unsigned long available)
{
    // Parts that share bytes are refused with every item's owned ranges (Parts).
    return WalkStoredSndMgr(item, at, available, [&](uint32_t offset, uint64_t bytes, const char* message) {
        return lip::IsStoredSpanInside(offset, bytes, available, 4) ? nullptr : message;
    });
}

uint32_t StoredSndMgr::Parts(const uint8_t* item, uint32_t at, uint32_t (*ranges)[2], uint32_t room)
{
    uint32_t n = 0;
    // The walker does not use the length, so 0 will do. This visitor always returns null, so the
    // walk reaches every part.
    WalkStoredSndMgr(item, at, 0, [&](uint32_t offset, uint64_t bytes, const char*) -> const char* {
        if (n < room)
        {
            ranges[n][0] = offset;
            ranges[n][1] = static_cast<uint32_t>(offset + bytes);
        }
        ++n;
        return nullptr;
    });
    return n;
}
}  // namespace database
