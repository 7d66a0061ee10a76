// Arenas of the console's two memory banks. On the host each bank is a block of real memory reserved
// on first use, sized as the console's bank unless a test chose smaller sizes first.
#pragma once

#include <cstdint>

extern "C"
{
    // First bank (MEM1): [lo, hi). The allocator takes its main heap from here and moves lo past it.
    void* OSGetArenaLo(void);
    void* OSGetArenaHi(void);
    void OSSetArenaLo(void* newLo);

    // Second bank (MEM2): [lo, hi).
    void* OSGetMEM2ArenaLo(void);
    void* OSGetMEM2ArenaHi(void);

}  // extern "C"

namespace platform
{
namespace os
{
// The console's bank sizes, the defaults of the host arenas.
constexpr uint32_t kMEM1ArenaSize = 24u * 1024u * 1024u;
constexpr uint32_t kMEM2ArenaSize = 64u * 1024u * 1024u;

// Test hook: sizes (bytes, multiples of 32) of the arenas. Reserves them anew and resets both low
// bounds; call it before anything has taken memory from an arena.
void SetArenaSizes(uint32_t mem1Size, uint32_t mem2Size);
// Which bank (1 or 2) holds p and at what offset from the bank's start; false outside both.
bool ArenaOffset(const void* p, uint32_t* bank, uint32_t* offset);
// Where bank 1 or 2 lies (page-aligned) and which of the process's bank mappings it is (a number that no
// other mapping had); false while it is not reserved.
bool ArenaBank(uint32_t bank, uint8_t** base, uint32_t* size, uint32_t* mapping);
// Counts the banks' reservations and releases: a change means a bank was mapped anew or let go.
uint32_t ArenaMappings();

// Writes that a device makes behind the processor's back (the disc's transfers, a socket's reads go
// through the kernel): whoever watches memory for writes learns of them before they start and after they
// end. One watcher; called on the thread that uses the device's library.
using DeviceWriteWatcher = void (*)(void* p, uint32_t size, bool begins);
void SetDeviceWriteWatcher(DeviceWriteWatcher watcher);
void DeviceWriteBegins(void* p, uint32_t size);
void DeviceWriteEnds(void* p, uint32_t size);
}  // namespace os
}  // namespace platform
