// The sound reference counter of a load unit (its item 0 of type 19, 56 bytes): counts the live playbacks
// of the load unit's sounds and can stop them all, so that an unload can wait for the last one to end.
#pragma once

#include <cstdint>

#include "Libraries/Base/LoadInPlace/LoadInPlaceBase.h"

namespace lip
{
class RelocationContext;
}

namespace HALibrary
{
class HARefCounter : public lip::LoadInPlaceBase
{
public:
    // In place over its record: the 48-byte head stays as stored; no playback is registered yet.
    explicit HARefCounter(const lip::RelocationContext& ctx);

    // Asks every live playback registered here to stop; the count drops as they end.
    void StopLUSounds();
    uint32_t GetCount() const { return muiCount; }

private:
    // The 48-byte item head (dispatch included) is not touched by the constructor.
    uint8_t maHead[44];
    uint32_t muiCount;
    void* mpFirstNode;
};
static_assert(sizeof(HARefCounter) == 56, "the counter record is 56 bytes");
}  // namespace HALibrary
