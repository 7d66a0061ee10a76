#include "Engine/Libraries/H/Graphics/HGGPUBuffer.h"

#include <cstring>

#include "Libraries/Base/Memory/MMAlign.h"

// The block's own address is kept in the word in front of the aligned buffer. The buffer starts zeroed:
// a render target can be sampled before anything is copied into it, and must not show what the memory
// held before (which differs from run to run).
uint8_t* HGAllocGPUBuffer(uint32_t size)
{
    uint8_t* block = new uint8_t[size + 32 + sizeof(uint8_t*)];
    uint8_t* aligned = memory::RoundUp32(block + sizeof(uint8_t*));
    std::memcpy(aligned - sizeof(uint8_t*), &block, sizeof(uint8_t*));
    std::memset(aligned, 0, size);
    return aligned;
}

void HGFreeGPUBuffer(uint8_t* buffer)
{
    if (buffer == nullptr)
    {
        return;
    }
    uint8_t* block;
    std::memcpy(&block, buffer - sizeof(uint8_t*), sizeof(uint8_t*));
    delete[] block;
}
