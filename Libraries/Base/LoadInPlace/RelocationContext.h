// What an in-place constructor receives: the base that its stored offsets count from and the queries
// that turn stored unique ids and name hashes into addresses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"

namespace lip
{

// Resolves a zero-terminated symbol name of a linked logic module to an address (null when unknown).
typedef void* (*SymbolResolver)(const char* name);

class RelocationContext
{
public:
    RelocationContext() = default;
    virtual ~RelocationContext() = default;

    // Item address of a unique id / name hash, null when not found. The base context knows no load unit.
    virtual void* InternalQueryByUid(unsigned long uid) const;
    virtual void* InternalQueryByHash(unsigned long hash) const;

    // Resolves one function reference of a logic code resource: 0xFFFFFFFF becomes null; with a resolver
    // the word becomes resolver(prefix + name) (the joined name at most 255 characters); without one,
    // 0xFFFFFFFD becomes null and any other value gets the base address added.
    void RelocateAssembly(unsigned long* word, const char* prefix, const char* name) const;

    // Address of an offset stored in the object being constructed: null by the load-in-place null rule,
    // otherwise base + offset.
    void* RelocateOffset(uint32_t stored) const
    {
        return IsNullOffset(stored) ? nullptr : reinterpret_cast<void*>(mBaseAddress + stored);
    }
    // Relocates a pointer-sized field in place (pointers are 32 bits wide on this target).
    template <class T>
    void RelocateField(T*& field) const
    {
        static_assert(sizeof(T*) == sizeof(uint32_t), "in-place pointers are 32-bit");
        field = static_cast<T*>(RelocateOffset(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(field))));
    }

    // The bytes that stored offsets may lead to (the load unit's images). Constructors that follow offsets
    // to records of their own refuse one that reaches outside. Unset, every address is allowed.
    void SetDataExtent(const void* begin, const void* end)
    {
        mDataBegin = reinterpret_cast<uintptr_t>(begin);
        mDataEnd = reinterpret_cast<uintptr_t>(end);
    }
    // Bytes inside the extent that no record may reach (a partner image's header and tables); none when
    // begin == end.
    void SetDataHole(const void* begin, const void* end)
    {
        mHoleBegin = reinterpret_cast<uintptr_t>(begin);
        mHoleEnd = reinterpret_cast<uintptr_t>(end);
    }
    // True when [p, p + size) lies inside the data extent and off its hole (a null p only with size 0).
    bool IsInsideData(const void* p, size_t size) const
    {
        const uintptr_t at = reinterpret_cast<uintptr_t>(p);
        return (p != nullptr || size == 0) && at >= mDataBegin && at <= mDataEnd && size <= mDataEnd - at &&
               (mHoleBegin == mHoleEnd || at >= mHoleEnd || at + size <= mHoleBegin);
    }
    // True when count records of size bytes at p (aligned to `alignment`) lie inside the data extent; with
    // count 0 there is nothing to hold and any p passes. The product cannot overflow.
    bool IsArrayInsideData(const void* p, uint64_t count, uint64_t size, uintptr_t alignment = 1) const
    {
        const uint64_t bytes = count * size;
        return count == 0 || (p != nullptr && (reinterpret_cast<uintptr_t>(p) & (alignment - 1)) == 0 &&
                              (size == 0 || bytes / size == count) && bytes <= SIZE_MAX &&
                              IsInsideData(p, (size_t)bytes));
    }
    // The same for `count` records of T at p, which must also lie on T's alignment (a stored offset can
    // name any byte, and a count any number); unlike the above, p must lie inside even when count is 0.
    template <class T>
    bool IsInsideDataFor(const T* p, uint64_t count = 1) const
    {
        return count == 0 ? reinterpret_cast<uintptr_t>(p) % alignof(T) == 0 && IsInsideData(p, 0)
                          : IsArrayInsideData(p, count, sizeof(T), alignof(T));
    }

    uintptr_t GetBaseAddress() const { return mBaseAddress; }
    void SetBaseAddress(const void* base) { mBaseAddress = reinterpret_cast<uintptr_t>(base); }
    uintptr_t GetSoundBankBase() const { return mSoundBankBase; }
    void SetSoundBankBase(uintptr_t base) { mSoundBankBase = base; }
    SymbolResolver GetSymbolResolver() const { return mSymbolResolver; }
    void SetSymbolResolver(SymbolResolver resolver) { mSymbolResolver = resolver; }

protected:
    uintptr_t mBaseAddress = 0;    // the image while its tables are relocated, each item while it is built
    uintptr_t mSoundBankBase = 0;  // audio memory of the unit's sound banks, 0 when they failed to load
    SymbolResolver mSymbolResolver = nullptr;  // set only while the unit's logic module is linked
    uintptr_t mDataBegin = 0;
    uintptr_t mDataEnd = UINTPTR_MAX;
    uintptr_t mHoleBegin = 0;
    uintptr_t mHoleEnd = 0;
};

}  // namespace lip
