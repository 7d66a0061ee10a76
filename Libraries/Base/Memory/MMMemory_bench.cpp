// The engine allocator against the C library's malloc/free on identical request patterns: a batch of
// blocks of random sizes is allocated, then freed in reverse order (LIFO) or in random order.
//
// The C library is told to keep what it was given: by default it hands the top of its heap back to the
// system whenever more than 128 KB are free there, so every round of the large-block pattern would pay
// for growing its heap (and faulting its pages in) again, which the engine's heaps never do.
//
// On a loaded machine, compare figures of one run with repetitions in random interleaving
// (--benchmark_repetitions=12 --benchmark_enable_random_interleaving=true), medians side by side.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "Libraries/Base/Memory/MMMemory.h"
#include "Libraries/Base/Memory/MMSettings.h"

namespace
{
constexpr int kBatch = 1000;
constexpr int kLargeBatch = 200;  // large blocks: 200 of up to 64 KB stay well inside a heap

struct Pattern
{
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> freeOrder;
};

Pattern MakePattern(uint32_t minSize, uint32_t maxSize, bool randomOrder, int batch)
{
    std::mt19937 rng(1234);
    Pattern p;
    std::uniform_int_distribution<uint32_t> size(minSize, maxSize);
    for (int i = 0; i < batch; ++i)
    {
        p.sizes.push_back(size(rng));
        p.freeOrder.push_back(uint32_t(batch - 1 - i));
    }
    if (randomOrder)
    {
        std::shuffle(p.freeOrder.begin(), p.freeOrder.end(), rng);
    }
    return p;
}

struct EngineAllocator
{
    static void* Alloc(uint32_t n) { return MMMalloc(n); }
    static void Free(void* p) { MMFree(p); }
};

const bool gLibcKeepsItsMemory = []
{
    const bool trim = mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024) == 1;
    const bool mmap = mallopt(M_MMAP_THRESHOLD, 512 * 1024) == 1;  // the largest it takes; above 64 KB
    if (!trim || !mmap)
    {
        std::fprintf(stderr, "mallopt refused a setting: C library figures are not comparable\n");
    }
    return trim && mmap;
}();

struct LibcAllocator
{
    static void* Alloc(uint32_t n) { return std::malloc(n); }
    static void Free(void* p) { std::free(p); }
};

// Two set-ups of the engine allocator, each a heap of its own with a small-block manager: the default
// settings (pages in dynamic blocks that go back to the heap when they fall empty) and a static
// reservation of 1 MB ("MicroManagedSize"), whose pages stay.
enum Config
{
    kDefault,
    kStatic,
};

memory::Heap* HeapFor(Config config)
{
    static memory::Heap* heaps[2] = {nullptr, nullptr};
    if (heaps[config] == nullptr)
    {
        MMInitialize();
        const uint32_t size = 48u * 1024 * 1024;
        void* memory = std::aligned_alloc(32, size);
        heaps[config] = new memory::Heap();
        heaps[config]->Initialize(memory, size);
        memory::SetIntSettingOverride("MicroManagedSize", config == kStatic ? 1024 * 1024 : 0);
        memory::Heap::mspCurrent = heaps[config];
        MMSetupMicroMemoryManager();
    }
    return heaps[config];
}

template <typename A>
void Run(benchmark::State& state, uint32_t minSize, uint32_t maxSize, bool randomOrder,
         Config config = kDefault)
{
    memory::Heap* heap = HeapFor(config);
    memory::Heap::mspCurrent = heap;
    memory::Heap::mpMicroManagedHeap = heap;
    const int batch = minSize >= 4096 ? kLargeBatch : kBatch;
    const Pattern pattern = MakePattern(minSize, maxSize, randomOrder, batch);
    std::vector<void*> blocks(static_cast<size_t>(batch));
    for (auto _ : state)
    {
        for (int i = 0; i < batch; ++i)
        {
            blocks[size_t(i)] = A::Alloc(pattern.sizes[size_t(i)]);
            *static_cast<volatile char*>(blocks[size_t(i)]) = char(i);
        }
        for (uint32_t i : pattern.freeOrder)
        {
            A::Free(blocks[i]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * batch * 2);
}

#define MEMORY_BENCH(name, lo, hi, order)                \
    void BM_Engine_##name(benchmark::State& s)           \
    {                                                    \
        Run<EngineAllocator>(s, lo, hi, order);          \
    }                                                    \
    void BM_EngineStatic_##name(benchmark::State& s)     \
    {                                                    \
        Run<EngineAllocator>(s, lo, hi, order, kStatic); \
    }                                                    \
    void BM_Libc_##name(benchmark::State& s)             \
    {                                                    \
        Run<LibcAllocator>(s, lo, hi, order);            \
    }                                                    \
    BENCHMARK(BM_Engine_##name);                         \
    BENCHMARK(BM_EngineStatic_##name);                   \
    BENCHMARK(BM_Libc_##name);

// The small-block manager's classes.
MEMORY_BENCH(Small8to256_LIFO, 8, 256, false)
MEMORY_BENCH(Small8to256_Random, 8, 256, true)
// The whole small range: managed classes and the heap's small bins.
MEMORY_BENCH(Small8to2048_LIFO, 8, 2048, false)
MEMORY_BENCH(Small8to2048_Random, 8, 2048, true)
// Large blocks, served by the heap's large bins and its top.
MEMORY_BENCH(Large4Kto64K_LIFO, 4096, 65536, false)
MEMORY_BENCH(Large4Kto64K_Random, 4096, 65536, true)

}  // namespace
