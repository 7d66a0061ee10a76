// Loading a load unit of about 32 MiB in 50,000 small items from a warm file cache, against reading the
// same files through the file API in the same run; and its compressed form against zlib's own inflate
// of the same blocks.
#include <benchmark/benchmark.h>
#include <zlib.h>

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
// driven slice by slice as the frame loop does.
void LoadOnce(benchmark::State& state, const char* game, float budget = 1000.0f)
{
    database::DatabaseManager* db = database::DatabaseManager::GetInstance();
    database::MemorySlot* root = db->GetRootSlot();
    const MemorySlotParams_ all = {0xFFFFFFFFu, 0, 0xFFFFFFFFu};
    database::MemorySlot* slot = nullptr;
    if (root->PushChildSlot(&all, &slot) < 0)
    {
        state.SkipWithError("no slot");
        return;
    }
    LoadUnitParams_ params;
    std::memset(&params, 0, sizeof(params));
    std::strncpy(params.mszGameName, game, 8);
    std::strncpy(params.mszLoadUnitName, "BIG", 8);
    const DatabaseSchedulingParams_ sched = {budget, 1};
    {
        database::LoadUnitStreamer streamer;
        streamer.StartLoadingFromDisc(*slot, params, sched);
        int32_t result = 0;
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
        if (result < 0 || slot->GetType() != database::MemorySlot::MEMSLOT_LOAD_UNIT)
        {
            state.SkipWithError("load failed");
        }
    }
    state.PauseTiming();
    slot->Clear();
    root->PopChildSlot();
    state.ResumeTiming();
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
BENCHMARK(BM_LoadUnitFromDisc)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_LoadUnitFromDiscInFrames)->Unit(benchmark::kMillisecond);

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

void BM_LoadUnitFromDiscCompressed(benchmark::State& state)
{
    Fixture& f = GetFixture();
    for (auto _ : state)
    {
        LoadOnce(state, "BENCHZ");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.mImageSize);
}
BENCHMARK(BM_LoadUnitFromDiscCompressed)->Unit(benchmark::kMillisecond);

// zlib alone: every block of the compressed image inflated from memory, one stream per block.
void BM_ZlibInflateSameBlocks(benchmark::State& state)
{
    Fixture& f = GetFixture();
    uint8_t* out = f.mAligned;
    const size_t room = 48u << 20;
    for (auto _ : state)
    {
        size_t at = 0;
        size_t produced = 0;
        while (at + 4 <= f.mCompressed.size())
        {
            uint32_t length;
            std::memcpy(&length, f.mCompressed.data() + at, 4);
            z_stream zs;
            std::memset(&zs, 0, sizeof(zs));
            zs.next_in = f.mCompressed.data() + at + 4;
            zs.avail_in = length;
            zs.next_out = out + produced;
            zs.avail_out = static_cast<uInt>(room - produced);
            inflateInit(&zs);
            inflate(&zs, Z_FINISH);
            produced += zs.total_out;
            inflateEnd(&zs);
            at += 4 + length;
        }
        benchmark::DoNotOptimize(produced);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.mImageSize);
}
BENCHMARK(BM_ZlibInflateSameBlocks)->Unit(benchmark::kMillisecond);
}  // namespace
