// Allocators of the 12-bit item indexes of run-time objects (bits 0-11 of their unique ids).
#pragma once

#include <cstdint>

namespace lip
{

class UidAllocContext
{
public:
    // maximum: number of indexes handed out, at most 4096. All indexes start free, cursor 0.
    UidAllocContext(const char* name, unsigned short maximum);

    // First free index from the cursor on, wrapping to 0 at the maximum; the cursor is left behind it.
    // kNoIndex when every index below the maximum is in use (the cursor then stays where it was).
    unsigned short Reserve();
    // Frees an index; 4096 or more stops the program.
    void Release(unsigned short index);

    bool IsReserved(unsigned short index) const;
    const char* GetName() const { return mName; }
    unsigned short GetMaximum() const { return mMaximum; }

    static constexpr unsigned kCapacity = 4096;
    static constexpr unsigned short kNoIndex = 0xFFFF;

private:
    const char* mName;
    uint16_t mMaximum;
    uint16_t mCursor;
    uint32_t mBits[kCapacity / 32];
};

// The same allocator behind an opaque pointer (named "UniqueIdAllocator"); ReserveId gives
// UidAllocContext::kNoIndex when every id is held.
void* CreateUniqueIdAllocator(unsigned long maximum);
unsigned long ReserveId(void* allocator);
bool ReleaseId(void* allocator, unsigned long id);
void DestroyUniqueIdAllocator(void* allocator);

// A second allocator over a caller's array of 64-bit words: index = word * 64 + byte * 8 + bit (byte in
// memory order, bit from the byte's lowest). Only words wholly below maximum are searched; 65535 when
// every searched word is full.
unsigned short ReserveUniqueId(unsigned long long* words, unsigned short maximum);
void ReleaseUniqueId(unsigned long long* words, unsigned short id);

}  // namespace lip
