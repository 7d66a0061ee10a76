// DTVector: the engine's growable array.
//
// Layout (20 bytes): class word, capacity, size, growth step, storage. When an append finds the
// storage full, the capacity grows by the growth step (by one when the step is 0). The storage comes
// from the engine heap; the destructor frees it, but never what pointer elements point to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "Libraries/Base/Debug/DTAssert.h"

template <class T>
class DTVector
{
public:
    typedef T* iterator;
    typedef const T* const_iterator;

    // Empty, no storage, growth step 0: every field zero.
    DTVector() : muCapacity(0), muSize(0), muGrowthStep(0), mpStorage(nullptr) {}
    // Empty, with the given growth step and room for initialCapacity elements.
    explicit DTVector(uint32_t growthStep, uint32_t initialCapacity = 0)
        : muCapacity(0), muSize(0), muGrowthStep(growthStep), mpStorage(nullptr)
    {
        Reserve(initialCapacity);
    }
    DTVector(const DTVector& other)
        : muCapacity(0), muSize(0), muGrowthStep(other.muGrowthStep), mpStorage(nullptr)
    {
        *this = other;
    }
    virtual ~DTVector() { Free(); }

    DTVector& operator=(const DTVector& other)
    {
        if (&other == this)
            return *this;
        Clear();
        Reserve(other.muSize);
        for (uint32_t i = 0; i < other.muSize; ++i)
            new (&mpStorage[i]) T(other.mpStorage[i]);
        muSize = other.muSize;
        return *this;
    }

    uint32_t GetSize() const { return muSize; }
    uint32_t GetCapacity() const { return muCapacity; }
    uint32_t GetGrowthStep() const { return muGrowthStep; }
    void SetGrowthStep(uint32_t step) { muGrowthStep = step; }
    bool IsEmpty() const { return muSize == 0; }

    T& operator[](uint32_t i)
    {
        DTASSERT_MSG(i < muSize, "DTVector index %u out of range (size %u)", i, muSize);
        return mpStorage[i];
    }
    const T& operator[](uint32_t i) const
    {
        DTASSERT_MSG(i < muSize, "DTVector index %u out of range (size %u)", i, muSize);
        return mpStorage[i];
    }
    T& Back() { return (*this)[muSize - 1]; }
    const T& Back() const { return (*this)[muSize - 1]; }

    T* GetData() { return mpStorage; }
    const T* GetData() const { return mpStorage; }
    iterator begin() { return mpStorage; }
    iterator end() { return mpStorage + muSize; }
    const_iterator begin() const { return mpStorage; }
    const_iterator end() const { return mpStorage + muSize; }

    // Makes room for at least capacity elements (exactly capacity when it grows); never shrinks.
    void Reserve(uint32_t capacity)
    {
        if (capacity > muCapacity)
            Reallocate(capacity);
    }

    // Appends a copy of value, growing by the growth step when full. Returns the new element.
    T& PushBack(const T& value)
    {
        if (muSize == muCapacity)
        {
            // value may live in our own storage: copy it before the storage moves.
            T copy(value);
            Grow();
            return *new (&mpStorage[muSize++]) T(std::move(copy));
        }
        return *new (&mpStorage[muSize++]) T(value);
    }

    // Inserts a copy of value before index (index == size appends); later elements move up.
    void Insert(uint32_t index, const T& value)
    {
        DTASSERT_MSG(index <= muSize, "DTVector insert at %u beyond size %u", index, muSize);
        T copy(value);
        if (muSize == muCapacity)
            Grow();
        if (index == muSize)
        {
            new (&mpStorage[muSize++]) T(std::move(copy));
            return;
        }
        new (&mpStorage[muSize]) T(std::move(mpStorage[muSize - 1]));
        for (uint32_t i = muSize - 1; i > index; --i)
            mpStorage[i] = std::move(mpStorage[i - 1]);
        mpStorage[index] = std::move(copy);
        ++muSize;
    }

    void PopBack()
    {
        DTASSERT_MSG(muSize > 0, "DTVector pop from an empty vector");
        mpStorage[--muSize].~T();
    }

    // Removes the element at index; later elements move down, keeping their order.
    void RemoveAt(uint32_t index)
    {
        DTASSERT_MSG(index < muSize, "DTVector remove at %u out of range (size %u)", index, muSize);
        for (uint32_t i = index; i + 1 < muSize; ++i)
            mpStorage[i] = std::move(mpStorage[i + 1]);
        mpStorage[--muSize].~T();
    }

    // Index of the first element equal to value, or -1.
    int32_t Find(const T& value) const
    {
        for (uint32_t i = 0; i < muSize; ++i)
        {
            if (mpStorage[i] == value)
                return static_cast<int32_t>(i);
        }
        return -1;
    }

    // Removes the first element equal to value; false when there is none.
    bool Remove(const T& value)
    {
        const int32_t i = Find(value);
        if (i < 0)
            return false;
        RemoveAt(static_cast<uint32_t>(i));
        return true;
    }

    // Sets the size: new elements are value-initialised, surplus ones destroyed.
    void Resize(uint32_t size)
    {
        Reserve(size);
        while (muSize < size)
            new (&mpStorage[muSize++]) T();
        while (muSize > size)
            mpStorage[--muSize].~T();
    }

    // Destroys the elements and keeps the storage.
    void Clear()
    {
        while (muSize > 0)
            mpStorage[--muSize].~T();
    }

    // Destroys the elements and frees the storage.
    void Free()
    {
        Clear();
        ::operator delete(mpStorage);
        mpStorage = nullptr;
        muCapacity = 0;
    }

private:
    void Grow() { Reallocate(muCapacity + (muGrowthStep != 0 ? muGrowthStep : 1)); }

    void Reallocate(uint32_t capacity)
    {
        DTASSERT_MSG(capacity <= SIZE_MAX / sizeof(T), "DTVector capacity %u too large", capacity);
        T* storage = static_cast<T*>(::operator new(sizeof(T) * static_cast<size_t>(capacity)));
        for (uint32_t i = 0; i < muSize; ++i)
        {
            new (&storage[i]) T(std::move(mpStorage[i]));
            mpStorage[i].~T();
        }
        ::operator delete(mpStorage);
        mpStorage = storage;
        muCapacity = capacity;
    }

    uint32_t muCapacity;
    uint32_t muSize;
    uint32_t muGrowthStep;
    T* mpStorage;
};

static_assert(sizeof(DTVector<void*>) == 20, "DTVector is class word, capacity, size, growth step, storage");
