/*
 * Checks stored cut-scene items as raw bytes, turns them into live objects in place and answers
 * language and game-object queries on them. Check reads the untouched item and uses the measuring
 * functions on its last frame; the constructors then swap stored offsets for pointers without
 * bounds tests, so they depend on Check having accepted the bytes. StreamedCutscene replaces its
 * object table with pointers once, during construction. StreamedCutsceneHash leaves its table as
 * stored and searches the database and world on each request.
 */
#include "Engine/framework/CutScene/StreamedCutscene.h"

#include <cstring>

#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Engine/framework/World/WorldManager.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

namespace database
{
namespace
{
// A stored offset with its top and bottom bits both set stands for null.
bool IsNullOffset(uint32_t stored)
{
    // Both bits are needed: 0x80000001 and 0xFFFFFFFF are null, 0x80000000 is not.
    return (stored & 0x80000001u) == 0x80000001u;
}

uint32_t Word(const uint8_t* p)
{
    // Copied rather than dereferenced because payloads can leave the reader off a 4-byte boundary:
    // a camera payload without optional fields is 2 bytes long.
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

uint16_t Half(const uint8_t* p)
{
    uint16_t h;
    std::memcpy(&h, p, 2);
    return h;
}

bool UsableLanguage(const char* language)
{
    // A stored code has four bytes including its terminator, so three characters are the longest
    // that can match.
    return language != nullptr && std::strlen(language) <= 3;
}
}  // namespace

// The payload is two 16-bit counts, then joints of 4 bytes plus optional parts, then events. With
// no joints and no events the result is 4, so 0 can only mean failure.
uint32_t MeasureCutSceneJointPayload(const uint8_t* p, uint32_t available)
{
    if (available < 4)
    {
        return 0;
    }
    const uint32_t joints = Half(p), events = Half(p + 2);
    uint64_t at = 4;
    for (uint32_t j = 0; j < joints; ++j)
    {
        // Only the joint's 4-byte head has to be readable here. Optional parts that overrun are
        // caught by the next head test or by the final comparison.
        if (at + 4 > available)
        {
            return 0;
        }
        const uint16_t flags = Half(p + at + 2);
        // Flags 0x0803, for example, give 4 + 12 + 12 + 4 = 32 bytes.
        at += 4 + ((flags & 0x1) ? 12 : 0) + ((flags & 0x2) ? 12 : 0) + ((flags & 0x4) ? 12 : 0) +
              ((flags & 0x800) ? 4 : 0);
    }
    for (uint32_t e = 0; e < events; ++e)
    {
        if (at + 8 > available)
        {
            return 0;
        }
        // An event's first word decides its length, and the test above covers just the 8-byte
        // form. A last event of 16 bytes that overruns is refused by the return below.
        at += Word(p + at) == 10 ? 16 : 8;
    }
    return at <= available ? static_cast<uint32_t>(at) : 0;
}

uint32_t MeasureCutSceneCameraPayload(const uint8_t* p, uint32_t available)
{
    if (available < 2)
    {
        return 0;
    }
    const uint16_t flags = Half(p);
    // Bit 0x4 adds no bytes. Flags 0x3B give the largest payload, 2 + 12 + 12 + 4 + 4 + 24 = 58;
    // flags 0 give 2.
    const uint32_t size = 2 + ((flags & 0x1) ? 12 : 0) + ((flags & 0x2) ? 12 : 0) + ((flags & 0x8) ? 4 : 0) +
                          ((flags & 0x10) ? 4 : 0) + ((flags & 0x20) ? 24 : 0);
    return size <= available ? size : 0;
}

uint32_t MeasureCutSceneFrame(const uint8_t* record, uint32_t available)
{
    if (available < 8)
    {
        return 0;
    }
    // The object count is signed, so a negative one skips the loop and the record measures as its
    // 8-byte header.
    const int16_t objects = static_cast<int16_t>(Half(record + 4));
    // Kept in 64 bits so that adding 8 near the top of a 32-bit `available` cannot wrap past the
    // tests.
    uint64_t at = 8;
    for (int32_t o = 0; o < objects; ++o)
    {
        if (at + 8 > available)
        {
            return 0;
        }
        const uint32_t tracks = Word(record + at + 4);
        at += 8;
        for (uint32_t t = 0; t < tracks; ++t)
        {
            // Every track uses at least these 4 bytes, so a damaged count such as 0xFFFFFFFF stops
            // when the bytes run out.
            if (at + 4 > available)
            {
                return 0;
            }
            const uint32_t kind = Word(record + at);
            at += 4;
            uint32_t size = 0;
            if (kind == 0)
            {
                // The subtraction cannot go below zero: each step leaves `at` no greater than
                // `available`, which is also why the end needs no further test.
                size = MeasureCutSceneJointPayload(record + at, static_cast<uint32_t>(available - at));
            }
            else if (kind == 1)
            {
                size = MeasureCutSceneCameraPayload(record + at, static_cast<uint32_t>(available - at));
            }
            else if (kind == 2)
            {
                return 0;  // a morph payload's length is the graphics layer's
            }
            else
            {
                continue;  // no payload
            }
            if (size == 0)
            {
                return 0;
            }
            at += size;
        }
    }
    return static_cast<uint32_t>(at);
}

// The pointer fields have no initialisers, so the body finds the stored offsets still in them and
// replaces each with an address or null.
StreamedCutsceneBase::StreamedCutsceneBase(const lip::RelocationContext& ctx) : lip::ItemHead(ctx)
{
    const uint32_t languages = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpLanguages));
    mpLanguages = IsNullOffset(languages) ? nullptr
                                          : static_cast<StreamedCutsceneLanguage*>(ctx.RelocateOffset(languages));
    const uint32_t objects = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpObjects));
    mpObjects = IsNullOffset(objects) ? nullptr : ctx.RelocateOffset(objects);
}

// Reads by byte offset because the item is not constructed yet. The result is null for a good
// item, otherwise the message for the first failed test.
const char* StreamedCutsceneBase::Check(const uint8_t* item, unsigned long available, uint32_t objectEntryBytes)
{
    // The extra 8 bytes are the header of the last frame, making 220 the smallest size that goes
    // on to the other tests.
    if (available < kLastFrameOffset + 8)
    {
        return "a streamed cut-scene is shorter than its record";
    }
    if (std::memchr(item + 48, 0, kPathSize) == nullptr)
    {
        return "a streamed cut-scene's path has no end";
    }
    const uint32_t bufferSize = Word(item + 184), bytesPerBuffer = Word(item + 196);
    if (bufferSize == 0 || bufferSize > 0x01000000u || bytesPerBuffer < 2)
    {
        return "a streamed cut-scene's buffer or pacing size is out of range";
    }
    const struct
    {
        uint32_t count, offset, entry;
    } tables[2] = {{Word(item + 188), Word(item + 200), 8}, {Word(item + 204), Word(item + 208), objectEntryBytes}};
    for (const auto& t : tables)
    {
        // A null table is accepted whatever its count says, since the constructors and queries
        // test the pointer before using the count.
        if (IsNullOffset(t.offset))
        {
            continue;
        }
        // Tables may not overlap the fixed fields. The size is computed in 64 bits: 0x20000000
        // entries of 8 bytes would wrap to 0 in 32 bits and pass.
        if (t.offset % 4 != 0 || t.offset < kLastFrameOffset || uint64_t(t.offset) + uint64_t(t.count) * t.entry > available)
        {
            return "a streamed cut-scene's language or object table lies outside its image";
        }
    }
    if (!IsNullOffset(Word(item + 200)) && Word(item + 188) != 0)
    {
        const uint8_t* languages = item + Word(item + 200);
        for (uint32_t i = 0; i < Word(item + 188); ++i)
        {
            // GetValidLanguage hands these codes out as C strings, so each needs a zero within its
            // own four bytes.
            if (std::memchr(languages + 8 * i, 0, 4) == nullptr)
            {
                return "a streamed cut-scene's language code has no end";
            }
        }
    }
    const uint64_t room = available - kLastFrameOffset;
    // The room is clamped, not truncated, to 32 bits. A morph track measures as 0, so an item
    // whose last frame holds one is refused too.
    if (MeasureCutSceneFrame(item + kLastFrameOffset, room > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(room)) == 0)
    {
        return "a streamed cut-scene's last frame does not read inside its image";
    }
    return nullptr;
}

// Writes start and exclusive end offsets and returns how many pairs were written. Tables with
// 8-byte entries are only read later, so they give no range.
uint32_t StreamedCutsceneBase::OwnedRanges(const uint8_t* item, uint32_t (*ranges)[2], uint32_t room,
                                           uint32_t objectEntryBytes)
{
    // The object table of type 16 is rewritten by construction.
    uint32_t n = 0;
    const uint32_t count = Word(item + 204), offset = Word(item + 208);
    if (objectEntryBytes == 4 && !IsNullOffset(offset) && count != 0 && room > n)
    {
        ranges[n][0] = offset;
        ranges[n][1] = offset + count * objectEntryBytes;
        ++n;
    }
    return n;
}

// Comparing four characters includes the terminator, so "de" does not match "deu". The first of
// duplicate codes wins, and an unusable argument ends the loop before any comparison.
const StreamedCutsceneLanguage* StreamedCutsceneBase::FindLanguage(const char* language) const
{
    for (uint32_t i = 0; UsableLanguage(language) && mpLanguages != nullptr && i < muiLanguageCount; ++i)
    {
        if (std::strncmp(mpLanguages[i].mszCode, language, 4) == 0)
        {
            return &mpLanguages[i];
        }
    }
    return nullptr;
}

// Falls back from an exact match to an entry on track 0, then to the first entry. With en on 0, fr
// on 1 and de on 0, null gives en and "es" gives de. The result points into the item.
const char* StreamedCutsceneBase::GetValidLanguage(const char* language) const
{
    if (mpLanguages == nullptr || muiLanguageCount == 0)
    {
        return nullptr;
    }
    if (const StreamedCutsceneLanguage* entry = FindLanguage(language))
    {
        return entry->mszCode;
    }
    const StreamedCutsceneLanguage* chosen = nullptr;
    for (uint32_t i = 0; i < muiLanguageCount; ++i)
    {
        if (mpLanguages[i].miTrack == 0)
        {
            chosen = &mpLanguages[i];
            if (!UsableLanguage(language))
            {
                break;  // without a usable argument the first default, else the last
            }
        }
    }
    return (chosen != nullptr ? chosen : &mpLanguages[0])->mszCode;
}

// An unlisted language gives 0, the same as one stored on track 0; a negative track is returned
// unchanged.
long StreamedCutsceneBase::GetAudioTrackIndex(const char* language) const
{
    const StreamedCutsceneLanguage* entry = FindLanguage(language);
    return entry != nullptr ? entry->miTrack : 0;
}

// With stored tracks 0, 1 and -1, the third language gives 1, while the others and an unlisted one
// give 2.
unsigned long StreamedCutsceneBase::GetRealNumberOfAudioTracksForLanguage(const char* language) const
{
    if (mpLanguages == nullptr)
    {
        return 0;
    }
    const StreamedCutsceneLanguage* entry = FindLanguage(language);
    if (entry != nullptr && entry->miTrack < 0)
    {
        return 1;
    }
    unsigned long count = 0;
    for (uint32_t i = 0; i < muiLanguageCount; ++i)
    {
        count += mpLanguages[i].miTrack >= 0 ? 1 : 0;
    }
    return count;
}

StreamedCutscene::StreamedCutscene(const lip::RelocationContext& ctx) : StreamedCutsceneBase(ctx)
{
    void** objects = static_cast<void**>(mpObjects);
    for (uint32_t i = 0; objects != nullptr && i < muiObjectCount; ++i)
    {
        // Each slot starts out holding a name hash, with 0xFFFFFFFF for an empty one, and is
        // overwritten with the pointer found.
        const uint32_t hash = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(objects[i]));
        void* found = hash != 0xFFFFFFFFu ? ctx.InternalQueryByHash(hash) : nullptr;
        // Only a game-object instance takes part.
        objects[i] = found != nullptr && (lip::ItemHead::UidAt(found) >> 24) == UIDTYPE_GAME_OBJECT_INSTANCE ? found
                                                                                                          : nullptr;
    }
}

GameObjectInstance* StreamedCutscene::GetGameObject(unsigned long index)
{
    if (mpObjects == nullptr || index >= muiObjectCount)
    {
        return nullptr;
    }
    return static_cast<GameObjectInstance*>(static_cast<void**>(mpObjects)[index]);
}

StreamedCutsceneHash::StreamedCutsceneHash(const lip::RelocationContext& ctx) : StreamedCutsceneBase(ctx) {}

// Nothing is cached: each call looks the hash up again, and the first call for an object may
// create it.
GameObjectInstance* StreamedCutsceneHash::GetGameObject(unsigned long index)
{
    if (mpObjects == nullptr || index >= muiObjectCount)
    {
        return nullptr;
    }
    const Entry& e = static_cast<const Entry*>(mpObjects)[index];
    DatabaseManager* db = DatabaseManager::GetExistingInstance();
    if (db == nullptr)
    {
        return nullptr;
    }
    unsigned long uid = db->QueryGOIUidByHash(static_cast<long>(e.muiHash));
    // Both 0 and 0xFFFFFFFF count as no uid, before the creation attempt and after it.
    if (uid == 0 || uid == 0xFFFFFFFFul)
    {
        uid = db->CreateGameObjectFromLogic(static_cast<long>(e.muiHash), static_cast<long>(e.muiCreation));
    }
    world::WorldManager* world = gpoWorldMgr.Get();
    return world != nullptr && uid != 0 && uid != 0xFFFFFFFFul ? world->GetGameObject(uid) : nullptr;
}

void RegisterCutSceneTypes()
{
    RegisterLipItemType<StreamedCutscene>(UIDTYPE_STREAMED_CUTSCENE);
    RegisterLipItemType<StreamedCutsceneHash>(UIDTYPE_STREAMED_CUTSCENE_HASH);
}
}  // namespace database
