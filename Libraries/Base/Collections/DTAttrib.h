// DTAttrib: an output buffer of elements of T handed between the animation nodes.
//
// Layout (12 bytes): flags, count, data. The flag bits belong to the users (the animation code);
// the buffer itself only knows kOwned: the data was taken with MMMalloc and is freed on release.
#pragma once

#include <cstdint>

#include "Libraries/Base/Debug/DTAssert.h"
#include "Libraries/Base/Memory/MMMemory.h"

template <class T>
struct DTAttrib
{
    enum
    {
        kOwned = 0x1,  // mpData came from MMMalloc and belongs to this buffer
    };

    DTAttrib() : muFlags(0), muCount(0), mpData(nullptr) {}

    // Frees owned data and sets all three words to 0. The elements are not destroyed: the buffers
    // hold plain records.
    void Release()
    {
        if ((muFlags & kOwned) != 0)
            MMFree(mpData);
        muFlags = 0;
        muCount = 0;
        mpData = nullptr;
    }

    // Releases the buffer, then gives it count elements of owned storage (none for a count of 0).
    // The elements are not initialised.
    void Allocate(uint32_t count)
    {
        Release();
        if (count == 0)
            return;
        DTASSERT_MSG(count <= 0xFFFFFFFFu / sizeof(T), "DTAttrib of %u elements is too large", count);
        mpData = static_cast<T*>(MMMalloc(sizeof(T) * count));
        muCount = count;
        muFlags = kOwned;
    }

    uint32_t muFlags;
    uint32_t muCount;
    T* mpData;
};

static_assert(sizeof(DTAttrib<float>) == 12, "DTAttrib is flags, count, data");
