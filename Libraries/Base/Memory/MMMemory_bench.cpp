// The engine allocator against other allocators on identical request patterns: a batch of blocks of
// random sizes is allocated, then freed in reverse order (LIFO) or in random order. Column "op" is the
// time of one operation (an allocation or a free).
//
// Peers, all measured in this one run:
// - Libc: the C library's malloc/free as this process has them.
// - LibcTcache: the C library with its per-thread cache sized to the batch
//   (glibc.malloc.tcache_count=2000). Tunables are read at process start only, so this peer runs in a
//   child process of this benchmark, started once with that setting; the child times each batch itself
//   and hands the time back (manual time), so the pipe between the two is not counted.
// - Mimalloc, Jemalloc: the system's shared builds, opened with dlopen and called through their own
//   entry points (mi_malloc/mi_free; jemalloc's malloc/free looked up in its handle), so that neither
//   replaces this process's allocators. jemalloc keeps its thread state in static TLS, which a library
//   opened after start-up can only get from glibc's reserve: at start-up the benchmark runs itself again
//   (same process, execve) with that reserve raised (glibc.rtld.optional_static_tls), a loader setting
//   that changes nothing in malloc.
// - Engine: the engine allocator with the engine's default settings (a heap of its own with the
//   small-block manager as "ENGINE.INI" sets it up when it says nothing); EngineStatic adds a static
//   reservation of 1 MB ("MicroManagedSize").
//
// The C library is told to keep what it was given (both in this process and in the child): by default
// it hands the top of its heap back to the system whenever more than 128 KB are free there, so every
// round of the large-block pattern would pay for growing its heap (and faulting its pages in) again,
// which the engine's heaps never do.
//
// On a loaded machine, compare figures of one run with repetitions in random interleaving
// (--benchmark_repetitions=12 --benchmark_enable_random_interleaving=true), medians side by side.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Libraries/Base/Memory/MMMemory.h"
#include "Libraries/Base/Memory/MMSettings.h"

namespace
{
constexpr int kBatch = 1000;
constexpr int kLargeBatch = 200;  // large blocks: 200 of up to 64 KB stay well inside a heap

constexpr const char* kChildVariable = "MM_BENCH_ALLOCATOR_CHILD";
constexpr const char* kStaticTlsTunable = "glibc.rtld.optional_static_tls=16384";
constexpr const char* kTcacheTunable = "glibc.malloc.tcache_count=2000";

struct PatternSpec
{
    const char* name;
    uint32_t minSize;
    uint32_t maxSize;
    bool randomOrder;
};
constexpr PatternSpec kPatterns[] = {
    // The small-block manager's classes.
    {"Small8to256_LIFO", 8, 256, false},
    {"Small8to256_Random", 8, 256, true},
    // The whole small range: managed classes and the heap's small bins.
    {"Small8to2048_LIFO", 8, 2048, false},
    {"Small8to2048_Random", 8, 2048, true},
    // Large blocks, served by the heap's large bins and its top.
    {"Large4Kto64K_LIFO", 4096, 65536, false},
    {"Large4Kto64K_Random", 4096, 65536, true},
};
constexpr int kPatternCount = int(sizeof(kPatterns) / sizeof(kPatterns[0]));

struct Pattern
{
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> freeOrder;
};

const Pattern& PatternFor(int index)
{
    static std::vector<Pattern> patterns = []
    {
        std::vector<Pattern> all;
        for (const PatternSpec& spec : kPatterns)
        {
            const int batch = spec.minSize >= 4096 ? kLargeBatch : kBatch;
            std::mt19937 rng(1234);
            std::uniform_int_distribution<uint32_t> size(spec.minSize, spec.maxSize);
            Pattern p;
            for (int i = 0; i < batch; ++i)
            {
                p.sizes.push_back(size(rng));
                p.freeOrder.push_back(uint32_t(batch - 1 - i));
            }
            if (spec.randomOrder)
            {
                std::shuffle(p.freeOrder.begin(), p.freeOrder.end(), rng);
            }
            all.push_back(std::move(p));
        }
        return all;
    }();
    return patterns[size_t(index)];
}

// One batch of the pattern: every block allocated (and touched), then every block freed.
template <typename A>
inline void RunBatch(const Pattern& pattern, std::vector<void*>& blocks)
{
    const size_t n = pattern.sizes.size();
    for (size_t i = 0; i < n; ++i)
    {
        blocks[i] = A::Alloc(pattern.sizes[i]);
        *static_cast<volatile char*>(blocks[i]) = char(i);
    }
    for (uint32_t i : pattern.freeOrder)
    {
        A::Free(blocks[i]);
    }
    benchmark::ClobberMemory();
}

void SetOperationCounter(benchmark::State& state, size_t batch)
{
    state.counters["op"] =
        benchmark::Counter(double(batch) * 2, benchmark::Counter::kIsIterationInvariantRate |
                                                  benchmark::Counter::kInvert);
}

bool LibcKeepsItsMemory()
{
    const bool trim = mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024) == 1;
    const bool mmap = mallopt(M_MMAP_THRESHOLD, 512 * 1024) == 1;  // the largest it takes; above 64 KB
    if (!trim || !mmap)
    {
        std::fprintf(stderr, "mallopt refused a setting: C library figures are not comparable\n");
    }
    return trim && mmap;
}
const bool gLibcKeepsItsMemory = LibcKeepsItsMemory();

struct LibcAllocator
{
    static void* Alloc(uint32_t n) { return std::malloc(n); }
    static void Free(void* p) { std::free(p); }
};

// ---------------------------------------------------------------------------------------------------
// Allocators opened from the system's shared libraries.

struct LoadedAllocator
{
    void* (*alloc)(size_t) = nullptr;
    void (*free)(void*) = nullptr;
};

LoadedAllocator Open(const char* library, const char* allocName, const char* freeName)
{
    LoadedAllocator a;
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        std::fprintf(stderr, "%s\n", dlerror());
        return a;
    }
    a.alloc = reinterpret_cast<void* (*)(size_t)>(dlsym(handle, allocName));
    a.free = reinterpret_cast<void (*)(void*)>(dlsym(handle, freeName));
    return a;
}

const LoadedAllocator gMimalloc = Open("libmimalloc.so.2", "mi_malloc", "mi_free");
const LoadedAllocator gJemalloc = Open("libjemalloc.so.2", "malloc", "free");

struct MimallocAllocator
{
    static void* Alloc(uint32_t n) { return gMimalloc.alloc(n); }
    static void Free(void* p) { gMimalloc.free(p); }
};
struct JemallocAllocator
{
    static void* Alloc(uint32_t n) { return gJemalloc.alloc(n); }
    static void Free(void* p) { gJemalloc.free(p); }
};

// ---------------------------------------------------------------------------------------------------
// The engine allocator, as the engine sets it up.

struct EngineAllocator
{
    static void* Alloc(uint32_t n) { return MMMalloc(n); }
    static void Free(void* p) { MMFree(p); }
};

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
void Run(benchmark::State& state, int pattern)
{
    const Pattern& p = PatternFor(pattern);
    std::vector<void*> blocks(p.sizes.size());
    for (auto _ : state)
    {
        RunBatch<A>(p, blocks);
    }
    SetOperationCounter(state, p.sizes.size());
}

void RunEngine(benchmark::State& state, int pattern, Config config)
{
    memory::Heap* heap = HeapFor(config);
    memory::Heap::mspCurrent = heap;
    memory::Heap::mpMicroManagedHeap = heap;
    Run<EngineAllocator>(state, pattern);
}

template <typename A>
void RunLoaded(benchmark::State& state, int pattern, const LoadedAllocator& a)
{
    if (a.alloc == nullptr || a.free == nullptr)
    {
        state.SkipWithError("the library could not be opened (scripts/install-deps.sh installs it)");
        return;
    }
    Run<A>(state, pattern);
}

// ---------------------------------------------------------------------------------------------------
// The child that runs the C library with its cache sized to the batch. It reads a pattern index, runs one
// batch and writes back the batch's time in seconds; it ends when its input closes.

[[noreturn]] void ChildLoop()
{
    LibcKeepsItsMemory();
    std::vector<void*> blocks(kBatch);
    int pattern;
    while (read(0, &pattern, sizeof(pattern)) == ssize_t(sizeof(pattern)))
    {
        double seconds = -1;
        if (pattern >= 0 && pattern < kPatternCount)
        {
            const Pattern& p = PatternFor(pattern);
            const auto start = std::chrono::steady_clock::now();
            RunBatch<LibcAllocator>(p, blocks);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        if (write(1, &seconds, sizeof(seconds)) != ssize_t(sizeof(seconds)))
        {
            break;
        }
    }
    _exit(0);
}

std::string TunablesWith(const char* tunable)
{
    const char* old = std::getenv("GLIBC_TUNABLES");
    std::string value = old != nullptr && *old != '\0' ? std::string(old) + ":" : std::string();
    return value + tunable;
}

class TcacheChild
{
public:
    ~TcacheChild()
    {
        if (mPid > 0)
        {
            close(mToChild);
            close(mFromChild);
            waitpid(mPid, nullptr, 0);
        }
    }

    bool Start()
    {
        if (mPid != 0)
        {
            return mPid > 0;
        }
        mPid = -1;
        int down[2];
        int up[2];
        if (pipe(down) != 0 || pipe(up) != 0)
        {
            return false;
        }
        const std::string tunables = TunablesWith(kTcacheTunable);
        const pid_t pid = fork();
        if (pid == 0)
        {
            dup2(down[0], 0);
            dup2(up[1], 1);
            close(down[0]);
            close(down[1]);
            close(up[0]);
            close(up[1]);
            setenv("GLIBC_TUNABLES", tunables.c_str(), 1);
            setenv(kChildVariable, "1", 1);
            execl("/proc/self/exe", "allocator-child", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(down[0]);
        close(up[1]);
        if (pid < 0)
        {
            close(down[1]);
            close(up[0]);
            return false;
        }
        signal(SIGPIPE, SIG_IGN);
        mPid = pid;
        mToChild = down[1];
        mFromChild = up[0];
        return true;
    }

    // Seconds of one batch in the child, negative on failure.
    double RunBatch(int pattern)
    {
        double seconds = -1;
        if (write(mToChild, &pattern, sizeof(pattern)) != ssize_t(sizeof(pattern)) ||
            read(mFromChild, &seconds, sizeof(seconds)) != ssize_t(sizeof(seconds)))
        {
            return -1;
        }
        return seconds;
    }

private:
    pid_t mPid = 0;
    int mToChild = -1;
    int mFromChild = -1;
};

TcacheChild gTcacheChild;

void RunLibcTcache(benchmark::State& state, int pattern)
{
    if (!gTcacheChild.Start())
    {
        state.SkipWithError("the child with the C library's cache setting did not start");
        return;
    }
    for (auto _ : state)
    {
        const double seconds = gTcacheChild.RunBatch(pattern);
        if (seconds < 0)
        {
            state.SkipWithError("the child with the C library's cache setting failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    SetOperationCounter(state, PatternFor(pattern).sizes.size());
}

// Before anything else: the child runs its loop; the benchmark itself makes sure that jemalloc can be
// opened (see the top of the file). Runs ahead of the file's other initialisers (priority 101, the first
// one free for programs); glibc hands ELF constructors the program's arguments.
__attribute__((constructor(101))) void PrepareProcess(int argc, char** argv, char** envp)
{
    (void)argc;
    (void)envp;
    if (std::getenv(kChildVariable) != nullptr)
    {
        ChildLoop();
    }
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables == nullptr || std::strstr(tunables, "glibc.rtld.optional_static_tls") == nullptr)
    {
        setenv("GLIBC_TUNABLES", TunablesWith(kStaticTlsTunable).c_str(), 1);
        execv("/proc/self/exe", argv);
        std::fprintf(stderr, "could not restart with the loader's TLS reserve: jemalloc may not open\n");
    }
}

const bool gRegistered = []
{
    for (int i = 0; i < kPatternCount; ++i)
    {
        const std::string name = kPatterns[i].name;
        benchmark::RegisterBenchmark(("BM_Engine_" + name).c_str(),
                                     [i](benchmark::State& s) { RunEngine(s, i, kDefault); });
        benchmark::RegisterBenchmark(("BM_EngineStatic_" + name).c_str(),
                                     [i](benchmark::State& s) { RunEngine(s, i, kStatic); });
        benchmark::RegisterBenchmark(("BM_Libc_" + name).c_str(),
                                     [i](benchmark::State& s) { Run<LibcAllocator>(s, i); });
        benchmark::RegisterBenchmark(("BM_LibcTcache_" + name).c_str(),
                                     [i](benchmark::State& s) { RunLibcTcache(s, i); })
            ->UseManualTime();
        benchmark::RegisterBenchmark(("BM_Mimalloc_" + name).c_str(),
                                     [i](benchmark::State& s) { RunLoaded<MimallocAllocator>(s, i, gMimalloc); });
        benchmark::RegisterBenchmark(("BM_Jemalloc_" + name).c_str(),
                                     [i](benchmark::State& s) { RunLoaded<JemallocAllocator>(s, i, gJemalloc); });
    }
    return true;
}();
}  // namespace
