// Work memory: a linear scratch buffer filled from the front and emptied all at once (the world manager
// resets the engine's instance after rendering each frame). Every reservation is rounded up to N bytes.
// The layout is the same for every N, so one buffer can be seen with either alignment.
#pragma once

#include <cstdint>

template <unsigned N>
class DTAlignedWorkMemory
{
    static_assert(N == 1 || N == 16, "work memory alignment is 1 or 16");

public:
    DTAlignedWorkMemory(void* buffer, unsigned long size)
        : mpBuffer(static_cast<uint8_t*>(buffer)), muiSize(uint32_t(size)), miUsed(0)
    {
    }

    // size bytes (rounded up to N) at the fill point, or null when they would pass the buffer's end.
    void* Get(unsigned long size)
    {
        const uint32_t r = Round(size);
        // The fill point never passes the end: what is left cannot wrap.
        if (r < size || r > muiSize - uint32_t(miUsed))
        {
            return nullptr;
        }
        void* p = mpBuffer + miUsed;
        miUsed += int32_t(r);
        return p;
    }

    // Moves the fill point back by size rounded up to N; false (and empty) when that passes the start.
    bool Release(unsigned long size)
    {
        miUsed -= int32_t(Round(size));
        if (miUsed < 0)
        {
            miUsed = 0;
            return false;
        }
        return true;
    }

    void Reset() { miUsed = 0; }
    uint8_t* GetBuffer() const { return mpBuffer; }
    uint32_t GetSize() const { return muiSize; }
    int32_t GetUsed() const { return miUsed; }

private:
    static uint32_t Round(unsigned long size) { return uint32_t((size + (N - 1)) & ~(unsigned long)(N - 1)); }

    uint8_t* mpBuffer;
    uint32_t muiSize;
    int32_t miUsed;
};
static_assert(sizeof(DTAlignedWorkMemory<1>) == 12 && sizeof(DTAlignedWorkMemory<16>) == 12, "work memory");

namespace memory
{
// The engine's work memory, made at start-up by the memory set-up; null before.
extern DTAlignedWorkMemory<1>* gpWorkMemory;
}  // namespace memory
