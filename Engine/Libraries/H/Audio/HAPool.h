// A fixed pool of elements with one in-use byte each, searched next-fit from a rotating cursor. The pool
// hands out raw storage: the caller constructs in place and destroys before giving it back.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

namespace HALibrary
{
template <class T>
class HAPool
{
public:
    explicit HAPool(uint32_t capacity) { Allocate(capacity); }
    virtual ~HAPool() { Free(); }
    HAPool(const HAPool&) = delete;
    HAPool& operator=(const HAPool&) = delete;

    // Empties the pool and gives it a new capacity (nothing may be in use).
    void Resize(uint32_t capacity)
    {
        Free();
        Allocate(capacity);
    }

    // Storage of a free element, flagged in use; null when every element is taken.
    T* GetFree()
    {
        for (uint32_t tried = 0; tried < muiCapacity; ++tried)
        {
            const uint32_t i = muiCursor;
            muiCursor = muiCursor + 1 >= muiCapacity ? 0 : muiCursor + 1;
            if (mpInUse[i] == 0)
            {
                mpInUse[i] = 1;
                ++muiUsed;
                muiPeak = muiUsed > muiPeak ? muiUsed : muiPeak;
                return &mpElements[i];
            }
        }
        return nullptr;
    }
    // Gives an element back; false (and nothing changes) for one that is not a taken element of this pool.
    bool Release(const T* element)
    {
        const uintptr_t at = reinterpret_cast<uintptr_t>(element);
        const uintptr_t base = reinterpret_cast<uintptr_t>(mpElements);
        if (at < base || (at - base) % sizeof(T) != 0)
        {
            return false;
        }
        const uintptr_t index = (at - base) / sizeof(T);
        if (index >= muiCapacity || mpInUse[index] == 0)
        {
            return false;
        }
        mpInUse[index] = 0;
        --muiUsed;
        return true;
    }
    bool IsInUse(uint32_t index) const { return index < muiCapacity && mpInUse[index] != 0; }
    T* At(uint32_t index) { return &mpElements[index]; }
    uint32_t GetCapacity() const { return muiCapacity; }
    uint32_t GetUsed() const { return muiUsed; }
    uint32_t GetPeak() const { return muiPeak; }
    uint32_t GetCursor() const { return muiCursor; }
    void SetCursor(uint32_t cursor) { muiCursor = cursor < muiCapacity ? cursor : 0; }

private:
    void Allocate(uint32_t capacity)
    {
        muiCapacity = capacity;
        mpInUse = new uint8_t[capacity != 0 ? capacity : 1]();
        mpElements = static_cast<T*>(::operator new(sizeof(T) * (capacity != 0 ? capacity : 1)));
        muiCursor = muiUsed = muiPeak = 0;
    }
    void Free()
    {
        delete[] mpInUse;
        ::operator delete(mpElements);
        mpInUse = nullptr;
        mpElements = nullptr;
    }

    uint8_t* mpInUse;
    T* mpElements;
    uint32_t muiCursor;
    uint32_t muiUsed;
    uint32_t muiPeak;
    uint32_t muiCapacity;
};
}  // namespace HALibrary
