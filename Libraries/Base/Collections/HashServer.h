// Name hash of the engine: a one-at-a-time hash over bytes. Load-unit paths, item names and buffers are
// keyed by it, so its values are part of the data format and must never change.
#pragma once

#include <cstdint>

class HashServer
{
public:
    // Hash of the bytes of a zero-terminated text, the terminator excluded. "" hashes to 0.
    static uint32_t HashSz(const char* text);
    // Hash of size bytes at data (each byte taken as unsigned 8-bit).
    static uint32_t HashRaw(const void* data, unsigned long size);
};
