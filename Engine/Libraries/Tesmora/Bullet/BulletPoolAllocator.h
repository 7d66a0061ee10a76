// A pool of the manifolds or collision algorithms that Bullet's dispatcher takes, over one engine object
// pool (chunks from the engine heap, a further chunk whenever the pool is full).
#pragma once

#include "Libraries/Base/Memory/ObjectPool.h"

namespace Tesmora
{

class BulletPoolAllocator
{
public:
    // elementCount elements per chunk; growth as the engine pool's.
    BulletPoolAllocator(unsigned long elementSize, unsigned long elementCount, float growthFactor)
        : moPool(elementSize, elementCount, growthFactor)
    {
    }
    virtual ~BulletPoolAllocator() = default;

    // Free elements of the chunks made so far.
    virtual int getFreeCount() const
    {
        return static_cast<int>(moPool.GetCapacity() - moPool.GetNbOfAllocatedElements());
    }
    // One element; a size above the element size is a fatal stop (the engine pool's check).
    virtual void* allocate(int size) { return moPool.Allocate(static_cast<unsigned long>(size)); }
    virtual bool validPtr(void* p) { return moPool.IsFrom(p); }
    virtual void freeMemory(void* p) { moPool.Free(p); }
    // The element size rounded up to 32 bytes.
    virtual int getElementSize() const { return static_cast<int>(moPool.GetSlotSize()); }

    // The element size as asked for.
    unsigned long GetElementBytes() const { return moPool.GetElementSize(); }
    int getUsedCount() const { return static_cast<int>(moPool.GetNbOfAllocatedElements()); }

private:
    memory::ObjectPoolGeneric moPool;
};

}  // namespace Tesmora
