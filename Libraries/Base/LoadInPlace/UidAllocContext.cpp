/*
 * Hands out and takes back small integer ids, tracked as one bit per id. UidAllocContext searches
 * from a moving cursor, so a freed id is not given again until the cursor comes round to it. The
 * functions on a void pointer forward to such an object, so that pointer must come from
 * CreateUniqueIdAllocator and end in DestroyUniqueIdAllocator. ReserveUniqueId and ReleaseUniqueId
 * keep their whole state in the caller's words and take the lowest free id.
 */
#include "Libraries/Base/LoadInPlace/UidAllocContext.h"

#include <cstring>

#include "Libraries/Base/Debug/DTAssert.h"

namespace lip
{

UidAllocContext::UidAllocContext(const char* name, unsigned short maximum)
    : mName(name), mMaximum(maximum), mCursor(0)
{
    std::memset(mBits, 0, sizeof(mBits));
}

bool UidAllocContext::IsReserved(unsigned short index) const
{
    if (index >= kCapacity)
    {
        DTFATAL("index out of range of bitset::test");
    }
    // Index 37, for example, is bit 5 of word 1.
    return (mBits[index >> 5] >> (index & 31)) & 1u;
}

unsigned short UidAllocContext::Reserve()
{
    const uint16_t start = mCursor;
    // mMaximum steps visit each index below the maximum once, so a full allocator ends the loop;
    // with maximum 0 it is never entered.
    for (unsigned tried = 0; tried < mMaximum; ++tried)
    {
        if (mCursor >= mMaximum)
        {
            mCursor = 0;
        }
        const unsigned short index = mCursor++;
        if (!IsReserved(index))
        {
            mBits[index >> 5] |= 1u << (index & 31);
            return index;
        }
    }
    mCursor = start;
    return kNoIndex;
}

void UidAllocContext::Release(unsigned short index)
{
    if (index >= kCapacity)
    {
        DTFATAL("index out of range of bitset::set");
    }
    mBits[index >> 5] &= ~(1u << (index & 31));
}

void* CreateUniqueIdAllocator(unsigned long maximum)
{
    return new UidAllocContext("UniqueIdAllocator", static_cast<unsigned short>(maximum));
}

unsigned long ReserveId(void* allocator)
{
    return static_cast<UidAllocContext*>(allocator)->Reserve();
}

bool ReleaseId(void* allocator, unsigned long id)
{
    static_cast<UidAllocContext*>(allocator)->Release(static_cast<unsigned short>(id));
    return true;
}

void DestroyUniqueIdAllocator(void* allocator)
{
    delete static_cast<UidAllocContext*>(allocator);
}

unsigned short ReserveUniqueId(unsigned long long* words, unsigned short maximum)
{
    const unsigned wordCount = maximum / 64u;
    for (unsigned w = 0; w < wordCount; ++w)
    {
        if (words[w] == ~0ull)
        {
            continue;
        }
        unsigned char* bytes = reinterpret_cast<unsigned char*>(&words[w]);
        for (unsigned b = 0; b < 8; ++b)
        {
            if (bytes[b] == 0xFF)
            {
                continue;
            }
            for (unsigned bit = 0; bit < 8; ++bit)
            {
                if ((bytes[b] & (1u << bit)) == 0)
                {
                    bytes[b] = static_cast<unsigned char>(bytes[b] | (1u << bit));
                    // Word 1, byte 2, bit 3 gives 64 + 16 + 3 = 83; ReleaseUniqueId splits 83 back
                    // into the same three parts.
                    return static_cast<unsigned short>(w * 64 + b * 8 + bit);
                }
            }
        }
    }
    return 65535;
}

void ReleaseUniqueId(unsigned long long* words, unsigned short id)
{
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&words[id / 64u]);
    bytes[(id % 64u) / 8u] = static_cast<unsigned char>(bytes[(id % 64u) / 8u] & ~(1u << (id % 8u)));
}

}  // namespace lip
