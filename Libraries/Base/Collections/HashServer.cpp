/*
 * Computes 32-bit name hashes by mixing in one byte at a time and then finishing once. Both entry
 * points share Mix and Finish, so equal bytes give equal hashes.
 */
#include "Libraries/Base/Collections/HashServer.h"

namespace
{
inline uint32_t Mix(uint32_t h, uint8_t b)
{
    h += b;
    h += h << 10;
    h ^= h >> 6;
    return h;
}

inline uint32_t Finish(uint32_t h)
{
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}
}  // namespace

uint32_t HashServer::HashSz(const char* text)
{
    uint32_t h = 0;
    // Null matches the empty text, because Finish(0) is also 0.
    if (text == nullptr)
    {
        return 0;
    }
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p)
    {
        h = Mix(h, *p);
    }
    return Finish(h);
}

uint32_t HashServer::HashRaw(const void* data, unsigned long size)
{
    uint32_t h = 0;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (unsigned long i = 0; i < size; ++i)
    {
        h = Mix(h, p[i]);
    }
    return Finish(h);
}
