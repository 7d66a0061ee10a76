// Loading a load unit of about 32 MiB in 50,000 small items from a warm file cache, against reading the
// same files with read(2) (and through the engine's file API) in the same run; and its compressed form
// against zlib's own inflate of the same blocks read with read(2). The "AgainstPeer" benchmarks run the
// engine's load and its peer in turns within each iteration, so that both meet the same machine, and
// give each one's median, the median of their ratios and the load average (BENCH_BUSY_PROCESSES=N makes
// the machine busy, Testing/BusyMachine.h).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Kernel/HKFileMgr.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/EnglishController_testutil.h"
#include "Engine/framework/Database/LoadUnitStreamer.h"
#include "Engine/framework/Database/MemorySlot.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Libraries/Base/LoadInPlace/LoadInPlaceBase.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/Memory/MMAlign.h"
#include "Platform/DVD/DVD.h"
#include "Testing/BusyMachine.h"
#include "Testing/TempFolder.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace
{
// A small item: its head, an index at 48 and an item-relative offset at 52 relocated at construction.
class BenchItem : public lip::LoadInPlaceBase
{
public:
    explicit BenchItem(const lip::RelocationContext& ctx)
    {
        uint32_t stored;
        std::memcpy(&stored, reinterpret_cast<uint8_t*>(this) + 52, 4);
        void* p = ctx.RelocateOffset(stored);
        std::memcpy(reinterpret_cast<uint8_t*>(this) + 52, &p, 4);
    }
};

struct Fixture
{
    testutil::BusyMachine mBusy;  // first: its processes fork before anything else is set up
    dbtest::EnglishController mController;
    testutil::TempFolder mFolder{"dbbench"};
    std::string mRoot = mFolder.Path();
    uint32_t mImageSize = 0;
    std::vector<uint8_t> mLoadMemory;
    std::vector<uint8_t> mLogicMemory;
    std::vector<uint8_t> mCompressed;
    uint8_t* mAligned = nullptr;  // the compressed general image, for zlib's own inflate

    Fixture()
    {
        lub::BenchmarkGame plain;
        lub::BenchmarkGame compressed;
        compressed.mGame = "BENCHZ";
        compressed.mCompressed = true;
        std::string error;
        if (!lub::WriteBenchmarkGame(mRoot, plain, &mImageSize, &error) ||
            !lub::WriteBenchmarkGame(mRoot, compressed, nullptr, &error) ||
            !lub::ReadFileBytes(mRoot + "/BENCHZ/BIG/BIG.Wcp", &mCompressed))
        {
            std::fprintf(stderr, "benchmark fixture: %s\n", error.c_str());
            std::abort();
        }
        platform::dvd::SetRootFolder(mRoot.c_str());
        // Load memory is carved on 32-byte boundaries, as the engine does.
        mLoadMemory.assign((48u << 20) + 32, 0);
        uint8_t* load = memory::RoundUp32(mLoadMemory.data());
        mLogicMemory.assign(64u << 10, 0);
        database::DatabaseManager::SetLoadMemoryInfo(reinterpret_cast<signed char*>(load), 48u << 20, nullptr,
                                                     0);
        mAligned = load;
        database::DatabaseManager::SetLogicMemoryInfo(mLogicMemory.data(), mLogicMemory.size());
        database::DatabaseManager::SetEngineController(&mController);
        static const uint32_t kTypes[] = {20, 21, 22, 25, 26, 27, 28, 29, 30, 31, 33, 35, 37};
        for (uint32_t type : kTypes)
        {
            database::RegisterLipItemType<BenchItem>(type);
        }
        database::DatabaseManager::GetInstance();
    }
    ~Fixture()
    {
        database::DatabaseManager::DestroyInstance();
        database::DatabaseManager::SetEngineController(nullptr);
        platform::dvd::SetRootFolder(nullptr);
    }
};

Fixture& GetFixture()
{
    static Fixture fixture;
    return fixture;
}

// One load into a fresh child of the root; budget 1000 s is the synchronous form, anything else is
// driven slice by slice as the frame loop does. *seconds: the load's own time; the slot is emptied after.
bool TimeLoad(const char* game, float budget, double* seconds)
{
    database::DatabaseManager* db = database::DatabaseManager::GetInstance();
    database::MemorySlot* root = db->GetRootSlot();
    const MemorySlotParams_ all = {0xFFFFFFFFu, 0, 0xFFFFFFFFu};
    database::MemorySlot* slot = nullptr;
    if (root->PushChildSlot(&all, &slot) < 0)
    {
        return false;
    }
    LoadUnitParams_ params;
    std::memset(&params, 0, sizeof(params));
    std::strncpy(params.mszGameName, game, 8);
    std::strncpy(params.mszLoadUnitName, "BIG", 8);
    const DatabaseSchedulingParams_ sched = {budget, 1};
    int32_t result = 0;
    const auto start = std::chrono::steady_clock::now();
    {
        database::LoadUnitStreamer streamer;
        streamer.StartLoadingFromDisc(*slot, params, sched);
        if (budget >= 1000.0f)
        {
            result = streamer.Flush();
        }
        else
        {
            bool done = false;
            while (!done && result >= 0)
            {
                result = streamer.Update(&done, nullptr, nullptr);
                goHKFileMgr.Update();
            }
        }
    }
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool loaded = result >= 0 && slot->GetType() == database::MemorySlot::MEMSLOT_LOAD_UNIT;
    slot->Clear();
    root->PopChildSlot();
    return loaded;
}

void LoadOnce(benchmark::State& state, const char* game, float budget = 1000.0f)
{
    double seconds = 0.0;
    if (!TimeLoad(game, budget, &seconds))
    {
        state.SkipWithError("load failed");
    }
    state.SetIterationTime(seconds);
}

void BM_LoadUnitFromDisc(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
    {
        LoadOnce(state, "BENCH");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.mImageSize);
}
BENCHMARK(BM_LoadUnitFromDisc)->Unit(benchmark::kMillisecond)->UseManualTime();

// The same load in slices of a 60 Hz frame's budget (every run of five items tests the clock).
void BM_LoadUnitFromDiscInFrames(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
    {
        LoadOnce(state, "BENCH", 1.0f / 60.0f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.mImageSize);
}
BENCHMARK(BM_LoadUnitFromDiscInFrames)->Unit(benchmark::kMillisecond)->UseManualTime();

// The same files (general and logic-code image) read whole through the synchronous file API.
void BM_ReadSameFiles(benchmark::State& state)
{
    Fixture& f = GetFixture();
    uint8_t* buffer = f.mAligned;
    for (auto _ : state)
    {
        const char* paths[] = {"BENCH\\BIG\\BIG.WII", "BENCH\\BIG\\BIG.WIL"};
        for (const char* path : paths)
        {
            const unsigned long h = HKFopen(path, "r");
            const unsigned long size = HKFsize(h);
            benchmark::DoNotOptimize(HKFread(buffer, 1, size, h));
            HKFclose(h);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.mImageSize);
}
BENCHMARK(BM_ReadSameFiles)->Unit(benchmark::kMillisecond);

// The same files read whole with read(2) into the same memory: the floor of the load.
bool ReadWhole(const std::string& path, uint8_t* buffer, size_t room)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
    {
        return false;
    }
    size_t got = 0;
    ssize_t n;
    while (got < room && (n = read(fd, buffer + got, room - got)) > 0)
    {
        got += size_t(n);
    }
    close(fd);
    return true;
}

void BM_ReadSameFilesPosix(benchmark::State& state)
{
    Fixture& f = GetFixture();
    const std::string paths[] = {f.mRoot + "/BENCH/BIG/BIG.WII", f.mRoot + "/BENCH/BIG/BIG.WIL"};
    for (auto _ : state)
    {
        for (const std::string& path : paths)
        {
            if (!ReadWhole(path, f.mAligned, 48u << 20))
            {
                state.SkipWithError("read failed");
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.mImageSize);
}
BENCHMARK(BM_ReadSameFilesPosix)->Unit(benchmark::kMillisecond);

// Reading the plain files with read(2), timed.
double TimeReadPosix(const Fixture& f)
{
    const auto start = std::chrono::steady_clock::now();
    for (const char* name : {"/BENCH/BIG/BIG.WII", "/BENCH/BIG/BIG.WIL"})
    {
        if (!ReadWhole(f.mRoot + name, f.mAligned, 48u << 20))
        {
            return -1.0;
        }
    }
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v)
{
    if (v.empty())
    {
        return 0.0;
    }
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The engine and its peer in turns (each goes first every other iteration); both medians in ms, the
// median of the iterations' ratios, and the load average before and after.
template <class EngineFn, class PeerFn>
void RunAgainstPeer(benchmark::State& state, EngineFn engine, PeerFn peer)
{
    const double loadBefore = testutil::LoadAverage();
    std::vector<double> engineTimes, peerTimes, ratios;
    for (auto _ : state)
    {
        double e = 0.0, p = 0.0;
        if (engineTimes.size() % 2 == 0)
        {
            e = engine();
            p = peer();
        }
        else
        {
            p = peer();
            e = engine();
        }
        if (e < 0.0 || p <= 0.0)
        {
            state.SkipWithError("engine or peer failed");
            break;
        }
        engineTimes.push_back(e);
        peerTimes.push_back(p);
        ratios.push_back(e / p);
    }
    state.counters["engine_ms"] = Median(engineTimes) * 1e3;
    state.counters["peer_ms"] = Median(peerTimes) * 1e3;
    state.counters["ratio"] = Median(ratios);
    state.counters["load_before"] = loadBefore;
    state.counters["load_after"] = testutil::LoadAverage();
}

// The plain load against read(2) of the same files.
void BM_PlainLoadAgainstPeer(benchmark::State& state)
{
    Fixture& f = GetFixture();
    RunAgainstPeer(
        state,
        [] {
            double seconds = 0.0;
            return TimeLoad("BENCH", 1000.0f, &seconds) ? seconds : -1.0;
        },
        [&f] { return TimeReadPosix(f); });
}
BENCHMARK(BM_PlainLoadAgainstPeer)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LoadUnitFromDiscCompressed(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
    {
        LoadOnce(state, "BENCHZ");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.mImageSize);
}
BENCHMARK(BM_LoadUnitFromDiscCompressed)->Unit(benchmark::kMillisecond)->UseManualTime();

// Every block of a compressed image inflated by zlib, one stream per block, into out.
size_t InflateBlocks(const uint8_t* data, size_t size, uint8_t* out, size_t room)
{
    size_t at = 0;
    size_t produced = 0;
    while (at + 4 <= size)
    {
        uint32_t length;
        std::memcpy(&length, data + at, 4);
        z_stream zs;
        std::memset(&zs, 0, sizeof(zs));
        zs.next_in = const_cast<Bytef*>(data + at + 4);
        zs.avail_in = length;
        zs.next_out = out + produced;
        zs.avail_out = static_cast<uInt>(room - produced);
        inflateInit(&zs);
        inflate(&zs, Z_FINISH);
        produced += zs.total_out;
        inflateEnd(&zs);
        at += 4 + length;
    }
    return produced;
}

// zlib alone: the compressed image's blocks inflated from memory.
void BM_ZlibInflateSameBlocks(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(InflateBlocks(f.mCompressed.data(), f.mCompressed.size(), f.mAligned, 48u << 20));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.mImageSize);
}
BENCHMARK(BM_ZlibInflateSameBlocks)->Unit(benchmark::kMillisecond);

// The compressed files read with read(2) (the logic-code image too, as the load reads it), then the
// blocks inflated by zlib: the floor of the compressed load.
void BM_ReadPosixAndInflateSameBlocks(benchmark::State& state)
{
    Fixture& f = GetFixture();
    std::vector<uint8_t> file(f.mCompressed.size());
    const std::string compressed = f.mRoot + "/BENCHZ/BIG/BIG.Wcp";
    const std::string logic = f.mRoot + "/BENCHZ/BIG/BIG.WIL";
    for (auto _ : state)
    {
        if (!ReadWhole(compressed, file.data(), file.size()) || !ReadWhole(logic, f.mAligned, 48u << 20))
        {
            state.SkipWithError("read failed");
        }
        benchmark::DoNotOptimize(InflateBlocks(file.data(), file.size(), f.mAligned, 48u << 20));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.mImageSize);
}
BENCHMARK(BM_ReadPosixAndInflateSameBlocks)->Unit(benchmark::kMillisecond);

// The compressed load against read(2) of the same files plus zlib's inflate of their blocks.
void BM_CompressedLoadAgainstPeer(benchmark::State& state)
{
    Fixture& f = GetFixture();
    std::vector<uint8_t> file(f.mCompressed.size());
    const std::string compressed = f.mRoot + "/BENCHZ/BIG/BIG.Wcp";
    const std::string logic = f.mRoot + "/BENCHZ/BIG/BIG.WIL";
    RunAgainstPeer(
        state,
        [] {
            double seconds = 0.0;
            return TimeLoad("BENCHZ", 1000.0f, &seconds) ? seconds : -1.0;
        },
        [&] {
            const auto start = std::chrono::steady_clock::now();
            if (!ReadWhole(compressed, file.data(), file.size()) || !ReadWhole(logic, f.mAligned, 48u << 20))
            {
                return -1.0;
            }
            benchmark::DoNotOptimize(InflateBlocks(file.data(), file.size(), f.mAligned, 48u << 20));
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
}
BENCHMARK(BM_CompressedLoadAgainstPeer)->Unit(benchmark::kMillisecond)->MinTime(5.0);
}  // namespace
