// The definition of a run-time game object's sound manager: the sound events (with their instance slots
// and steal rule) and the interactive musics that each object made from the definition may play. Held by
// the game-object definition and built in place with it; the sound framework builds the managers.
#pragma once

#include <cstdint>

#include "Libraries/Base/LoadInPlace/ItemHead.h"

namespace lip
{
class RelocationContext;
}

namespace database
{
class SoundEventData;
class InteractiveMusicData;

struct SndMgrDefinition
{
    struct SoundEventEntry
    {
        uint32_t muiInstanceCount;
        uint32_t muiStealMode;  // 0 never, 1 oldest, 2 quietest
        SoundEventData* mpData;  // null when the stored hash names no sound event
    };
    struct MusicEntry
    {
        uint32_t muiUnread;
        InteractiveMusicData* mpData;  // null when the stored hash names no music
    };

    // Entries whose hash names no item of the right type are kept with a null pointer (the manager skips
    // them); tables that lie outside the load unit's data are dropped with a message.
    explicit SndMgrDefinition(const lip::RelocationContext& ctx);
    SndMgrDefinition(uint32_t soundEvents, uint32_t musics, SoundEventEntry* events, MusicEntry* musicEntries)
        : muiSoundEventCount(soundEvents), muiMusicCount(musics), mpSoundEvents(events), mpMusics(musicEntries)
    {
    }

    // Checks a stored definition at `at` of an item of `available` bytes before it is built: null when sound.
    static const char* CheckStored(const uint8_t* item, uint32_t at, unsigned long available);
    // Its tables' byte ranges in the item; returns how many (written while room lasts).
    static uint32_t StoredParts(const uint8_t* item, uint32_t at, uint32_t (*ranges)[2], uint32_t room);

    uint32_t muiSoundEventCount;
    uint32_t muiMusicCount;
    SoundEventEntry* mpSoundEvents;
    MusicEntry* mpMusics;
};
static_assert(sizeof(SndMgrDefinition) == 16, "a sound-manager definition is 16 bytes");
static_assert(sizeof(SndMgrDefinition::SoundEventEntry) == 12, "a sound-event entry is 12 bytes");
static_assert(sizeof(SndMgrDefinition::MusicEntry) == 8, "a music entry is 8 bytes");
LIP_STATIC_ASSERT_OFFSET(SndMgrDefinition, mpSoundEvents, 8)
LIP_STATIC_ASSERT_OFFSET(SndMgrDefinition, mpMusics, 12)
}  // namespace database

namespace database
{
// The stored sound manager of a placed game object (at byte 356 of its item, offsets from the item's
// start): owner hash, counts, two zero words, the offsets of the two tables of record offsets. A record:
// a word the constructor replaces, volume, instance count, steal mode, a word not read, the offset of its
// instance slots, the name hash of its sound event or music. The sound framework builds it in place.
struct StoredSndMgr
{
    static const uint32_t kManagerSize = 28;
    static const uint32_t kRecordSize = 28;
    // Null when the manager, its tables, records and slots lie inside the `available` bytes of the item.
    static const char* Check(const uint8_t* item, uint32_t at, unsigned long available);
    // Their byte ranges in the item; returns how many (written while room lasts).
    static uint32_t Parts(const uint8_t* item, uint32_t at, uint32_t (*ranges)[2], uint32_t room);
};
}  // namespace database
