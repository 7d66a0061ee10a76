#include "Platform/OS/OSArena.h"

#include <sys/mman.h>

#include "Platform/OS/OS.h"

namespace
{
struct Arena
{
    uint8_t* base;
    uint32_t size;
    uint8_t* lo;
    uint32_t mapping;  // gMappings when it was reserved
};

Arena gMEM1{nullptr, platform::os::kMEM1ArenaSize, nullptr, 0};
Arena gMEM2{nullptr, platform::os::kMEM2ArenaSize, nullptr, 0};
uint32_t gMappings = 0;
platform::os::DeviceWriteWatcher gDeviceWriteWatcher = nullptr;

// A bank starts on this boundary, as the console's banks do, so that nothing laid out in it (the
// allocator's page frames among it) depends on where the host's address randomisation put it.
constexpr uintptr_t kBankAlignment = uintptr_t(1) << 20;

// Pages are committed by the host only when touched, so reserving a whole bank costs address space only.
Arena& Reserve(Arena& arena)
{
    if (arena.base == nullptr)
    {
        const size_t reserved = size_t(arena.size) + kBankAlignment;
        void* p = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                       -1, 0);
        if (p == MAP_FAILED)
        {
            OSPanic(__FILE__, __LINE__, "OSArena: cannot reserve %u bytes for a memory bank\n", arena.size);
        }
        // The bank keeps the aligned part of the reservation; the rest goes back.
        uint8_t* start = static_cast<uint8_t*>(p);
        const uintptr_t at = (reinterpret_cast<uintptr_t>(start) + kBankAlignment - 1) & ~(kBankAlignment - 1);
        uint8_t* base = reinterpret_cast<uint8_t*>(at);
        if (base != start)
        {
            munmap(start, size_t(base - start));
        }
        const size_t after = reserved - size_t(base - start) - arena.size;
        if (after != 0)
        {
            munmap(base + arena.size, after);
        }
        arena.base = base;
        arena.lo = arena.base;
        arena.mapping = ++gMappings;
    }
    return arena;
}

void Resize(Arena& arena, uint32_t size)
{
    if (arena.base != nullptr)
    {
        munmap(arena.base, arena.size);
        ++gMappings;
    }
    arena.base = nullptr;
    arena.lo = nullptr;
    arena.size = size;
}
}  // namespace

extern "C"
{
    void* OSGetArenaLo(void)
    {
        return Reserve(gMEM1).lo;
    }
    void* OSGetArenaHi(void)
    {
        Arena& a = Reserve(gMEM1);
        return a.base + a.size;
    }
    void OSSetArenaLo(void* newLo)
    {
        Arena& a = Reserve(gMEM1);
        uint8_t* p = static_cast<uint8_t*>(newLo);
        if (p < a.base || p > a.base + a.size)
        {
            OSPanic(__FILE__, __LINE__, "OSSetArenaLo: %p lies outside the first bank's arena\n", newLo);
        }
        a.lo = p;
    }

    void* OSGetMEM2ArenaLo(void)
    {
        return Reserve(gMEM2).lo;
    }
    void* OSGetMEM2ArenaHi(void)
    {
        Arena& a = Reserve(gMEM2);
        return a.base + a.size;
    }

}  // extern "C"

namespace platform
{
namespace os
{
void SetArenaSizes(uint32_t mem1Size, uint32_t mem2Size)
{
    Resize(gMEM1, mem1Size);
    Resize(gMEM2, mem2Size);
}
}  // namespace os
}  // namespace platform

namespace platform
{
namespace os
{
bool ArenaOffset(const void* p, uint32_t* bank, uint32_t* offset)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    const Arena* arenas[2] = {&gMEM1, &gMEM2};
    for (uint32_t i = 0; i < 2; ++i)
    {
        const Arena& a = *arenas[i];
        if (a.base != nullptr && b >= a.base && b < a.base + a.size)
        {
            *bank = i + 1;
            *offset = (uint32_t)(b - a.base);
            return true;
        }
    }
    return false;
}

bool ArenaBank(uint32_t bank, uint8_t** base, uint32_t* size, uint32_t* mapping)
{
    const Arena& a = bank == 1 ? gMEM1 : gMEM2;
    if ((bank != 1 && bank != 2) || a.base == nullptr)
    {
        return false;
    }
    *base = a.base;
    *size = a.size;
    *mapping = a.mapping;
    return true;
}

uint32_t ArenaMappings()
{
    return gMappings;
}

void SetDeviceWriteWatcher(DeviceWriteWatcher watcher)
{
    gDeviceWriteWatcher = watcher;
}

void DeviceWriteBegins(void* p, uint32_t size)
{
    if (gDeviceWriteWatcher != nullptr && size != 0)
    {
        gDeviceWriteWatcher(p, size, true);
    }
}

void DeviceWriteEnds(void* p, uint32_t size)
{
    if (gDeviceWriteWatcher != nullptr && size != 0)
    {
        gDeviceWriteWatcher(p, size, false);
    }
}
}  // namespace os
}  // namespace platform
