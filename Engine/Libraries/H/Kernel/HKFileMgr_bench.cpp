// A 64 MiB file read through the polled file API (disc layer, DVD stand-in) against plain read(2) of
// the same file in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Kernel/HKFileMgr.h"
#include "Platform/DVD/DVD.h"
#include "Testing/TempFolder.h"

namespace
{
const size_t kFileSize = 64u << 20;

// Shared input of both benchmarks: one file on disk, a reusable 32-byte aligned destination, and
// the simulated disc's root set to the file's folder.
struct Fixture
{
    testutil::TempFolder folder{"disc_bench_"};
    std::string path;
    uint8_t* buffer = nullptr;
    std::vector<uint8_t> storage;

    Fixture()
    {
        path = folder.File("BIG.BIN");
        std::vector<uint8_t> data(kFileSize);
        for (size_t i = 0; i < kFileSize; ++i)
        {
            // The product is formed before the shift, and the cast keeps the low eight bits: i = 1
            // gives 0x9E, i = 2 gives 0x3C.
            data[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
        }
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
        storage.resize(kFileSize + 32);
        // Skips to the next 32-byte boundary: an address ending in 5 modulo 32 moves on by 27. The
        // outer mask turns 32 into 0 for an address already aligned, and the 32 spare bytes cover
        // the shift.
        buffer = storage.data() + ((32 - (reinterpret_cast<uintptr_t>(storage.data()) & 31)) & 31);
        platform::dvd::SetRootFolder(folder.Path().c_str());
    }
    // The body runs before the members are destroyed, so the root is dropped while the folder
    // still exists.
    ~Fixture() { platform::dvd::SetRootFolder(nullptr); }
};

Fixture& Get()
{
    // Built on the first call, which comes before the timed loop.
    static Fixture f;
    return f;
}

void BM_AsyncFileRead64MiB(benchmark::State& state)
{
    Fixture& fx = Get();
    for (auto _ : state)
    {
        HKFile_BC file;
        if (file.OpenAsync("BIG.BIN", HKFileOpenMode_Read) != HKFile_BC::kOk)
        {
            state.SkipWithError("open failed");
            break;
        }
        while (file.GetProgress(nullptr) == HKFileHandleState_Opening)
        {
            goHKFileMgr.Update();
        }
        // A refused read leaves the byte count at 0 and ends in the short read error below.
        file.ReadAsync(fx.buffer, kFileSize, nullptr);
        while (file.GetProgress(nullptr) == HKFileHandleState_Reading)
        {
            goHKFileMgr.Update();
        }
        unsigned long bytes = 0;
        file.GetProgress(&bytes);
        if (bytes != kFileSize)
        {
            state.SkipWithError("short read");
            break;
        }
        benchmark::DoNotOptimize(fx.buffer[kFileSize - 1]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileSize));
}

void BM_PlainRead64MiB(benchmark::State& state)
{
    Fixture& fx = Get();
    for (auto _ : state)
    {
        const int fd = ::open(fx.path.c_str(), O_RDONLY);
        size_t got = 0;
        while (got < kFileSize)
        {
            // read may deliver less than asked, hence the loop; a failed open also ends here, with
            // n = -1.
            const ssize_t n = ::read(fd, fx.buffer + got, kFileSize - got);
            if (n <= 0)
            {
                break;
            }
            got += static_cast<size_t>(n);
        }
        ::close(fd);
        if (got != kFileSize)
        {
            state.SkipWithError("short read");
            break;
        }
        benchmark::DoNotOptimize(fx.buffer[kFileSize - 1]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileSize));
}
}  // namespace

// The plain read runs on both sides of the polled one, so drift during the run shows as a
// difference between its two results.
BENCHMARK(BM_PlainRead64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AsyncFileRead64MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead64MiB)->Unit(benchmark::kMillisecond);
