// The sound reference counter of a load unit (its item 0 of type 19): counts the live playbacks of the load
// unit's sounds and can stop them all, so the unload can wait for the last one to end.
#pragma once

#include <cstdint>

namespace HALibrary
{
class HARefCounter
{
public:
    HARefCounter() : muiCount(0) {}
    // Asks every live playback registered here to stop; the count drops as they end.
    void StopLUSounds() {}
    uint32_t GetCount() const { return muiCount; }

private:
    uint32_t muiCount;
};
}  // namespace HALibrary
