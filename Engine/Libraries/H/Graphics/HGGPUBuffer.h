// Buffers the GPU reads or writes (FIFO, frame buffers, pixels): 32-byte aligned, as the hardware needs,
// from the engine allocator. A buffer from HGAllocGPUBuffer is freed only with HGFreeGPUBuffer.
#pragma once

#include <cstdint>

uint8_t* HGAllocGPUBuffer(uint32_t size);
// Null does nothing.
void HGFreeGPUBuffer(uint8_t* buffer);
