/*
 * Checks that new and delete, used directly or through the standard library, draw on the engine's
 * heaps or its micro memory manager, and that the allocated count returns to its old value after
 * the delete. A second test switches heaps for a scope and frees the block once the scope has
 * ended.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Libraries/Base/Memory/MMMemory.h"
#include "Libraries/Base/Memory/MicroMemoryManager.h"

namespace
{
bool FromEngineAllocator(const void* p)
{
    memory::MicroMemoryManager* m = memory::gMemoryHeap.GetMicroMemoryManager();
    return memory::gMemoryHeap.Contains(p) || memory::gExpendedHeap.Contains(p) ||
           (m != nullptr && m->IsFrom(const_cast<void*>(p)));
}
}  // namespace

TEST(GlobalOperators, NewAndDeleteGoThroughTheEngineAllocator)
{
    // In this runner even the test framework allocates through the engine allocator, so the heap is set up.
    ASSERT_TRUE(gbIsMemInitialized);
    const uint32_t before = memory::gMemoryHeap.GetAllocated();
    int* big = new int[1000];
    EXPECT_TRUE(memory::gMemoryHeap.Contains(big));
    // The heap counts whole chunks, header included, so the expected growth is the chunk size for
    // 4000 bytes and not 4000 itself.
    EXPECT_EQ(memory::gMemoryHeap.GetAllocated(), before + memory::Heap::RequestToChunkSize(4000));
    delete[] big;
    EXPECT_EQ(memory::gMemoryHeap.GetAllocated(), before);

    auto obj = std::make_unique<std::string>(200, 'x');
    EXPECT_TRUE(FromEngineAllocator(obj.get()));
    EXPECT_TRUE(FromEngineAllocator(obj->data()));
    std::vector<double> v(5000, 1.0);
    EXPECT_TRUE(FromEngineAllocator(v.data()));
    EXPECT_TRUE(memory::gMemoryHeap.CheckIntegrity());
}

TEST(GlobalOperators, SecondBankScopeServesNew)
{
    int* p;
    {
        memory::HeapChange scope(memory::GetExpendedHeap());
        p = new int[4000];
    }
    EXPECT_TRUE(memory::gExpendedHeap.Contains(p));
    // Taken while the block is live, so the delete must bring it down.
    const uint32_t held = memory::gExpendedHeap.GetAllocated();
    delete[] p;  // after the scope: the block's header names its heap
    EXPECT_LT(memory::gExpendedHeap.GetAllocated(), held);
    EXPECT_TRUE(memory::gExpendedHeap.CheckIntegrity());
}
