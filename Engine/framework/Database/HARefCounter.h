// The sound reference counter of a load unit (its item 0 of type 19, 56 bytes): counts the live playbacks
// of the load unit's sounds and can stop them all, so that an unload can wait for the last one to end.
#pragma once

#include <cstdint>

#include "Engine/framework/Database/LoadInPlaceBase.h"

namespace lip
{
class RelocationContext;
}

namespace HALibrary
{
class HARefCounter : public database::LoadInPlaceBase
{
public:
    // In place over its record: the item head stays as stored; no playback is registered yet.
    explicit HARefCounter(const lip::RelocationContext& ctx);

    // Asks every live playback registered here to stop; the count drops as they end.
    void StopLUSounds();
    uint32_t GetCount() const { return muiCount; }

    // The record behind the head (public so its layout can be pinned below).
    uint32_t muiCount;  // live playbacks of the load unit's sounds
    void* mpFirstNode;  // first registered playback
};
static_assert(sizeof(HARefCounter) == 56, "the counter record is 56 bytes");
LIP_STATIC_ASSERT_OFFSET(HARefCounter, muiCount, 48)
}  // namespace HALibrary
