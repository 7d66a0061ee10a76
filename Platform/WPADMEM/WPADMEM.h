// Stand-in for the remotes' own memory (the game-data area of each Wii Remote): one file per remote,
// "wpad/remote<channel>.bin" in the save folder of the NAND stand-in.
//
// A remote's file holds its game title (16 UCS-2 units), the time of the last write and a 4,096-byte
// game-data area. A file of any other size reads as a remote whose memory is damaged (WPAD_ERR_CORRUPTED)
// and is never changed by a read. A write stores the file the power-loss-safe way of the NAND stand-in.
// Calls do their work at once; their completion comes at the next platform::wpadmem::Poll. Main thread only.
#pragma once

#include <cstdint>
#include <initializer_list>

// The remote library's result codes (the controller stand-in may define the same ones).
#ifndef WPAD_ERR_NONE
#define WPAD_ERR_NONE 0
#endif
#ifndef WPAD_ERR_NO_CONTROLLER
#define WPAD_ERR_NO_CONTROLLER -1
#endif
#ifndef WPAD_ERR_BUSY
#define WPAD_ERR_BUSY -2
#endif
#ifndef WPAD_ERR_TRANSFER
#define WPAD_ERR_TRANSFER -3
#endif
#ifndef WPAD_ERR_INVALID
#define WPAD_ERR_INVALID -4
#endif
#ifndef WPAD_ERR_NOPERM
#define WPAD_ERR_NOPERM -5
#endif
#ifndef WPAD_ERR_CORRUPTED
#define WPAD_ERR_CORRUPTED -6
#endif

#define WPAD_GAME_DATA_SIZE 4096
#define WPAD_GAME_TITLE_UNITS 16

extern "C"
{
    typedef void (*WPADCallback)(int32_t channel, int32_t result);

    // Start results: 0, or a negative code (then nothing is called back).
    int32_t WPADReadGameData(int32_t channel, void* destination, uint16_t length, uint32_t offset,
                             WPADCallback callback);
    int32_t WPADWriteGameData(int32_t channel, const void* source, uint16_t length, uint32_t offset,
                              WPADCallback callback);
    // The title the next write stores (up to 16 units, 0-terminated when shorter).
    int32_t WPADSetGameTitleUtf16(const uint16_t* title);
    // The remote's stored title (16 units and a terminator), or null when it has none or cannot be read.
    const uint16_t* WPADGetGameTitleUtf16(int32_t channel);
    int32_t WPADGetGameDataTimeStamp(int32_t channel, int64_t* time);
}

namespace platform
{
namespace wpadmem
{
const uint32_t kChannels = 4;
// Size of a remote's file: 32 bytes of title, 8 of time, 24 reserved, then the game data.
const uint32_t kFileSize = 64 + WPAD_GAME_DATA_SIZE;

void Poll();
// Test hooks: whether a remote answers at all (default: all four), the results of its next calls and
// completions in order, and the clock that stamps writes.
void SetPresent(int32_t channel, bool present);
void QueueResults(int32_t channel, std::initializer_list<int32_t> results);
void SetTime(int64_t time);
// Calls started since the last Reset.
uint32_t GetCallCount();
// Forgets faults, pending completions and the title; files stay.
void Reset();
}  // namespace wpadmem
}  // namespace platform
