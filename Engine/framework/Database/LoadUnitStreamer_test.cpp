#include "Engine/framework/Database/LoadUnitStreamer.h"

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Audio/HAMemorySlot.h"
#include "Engine/framework/Audio/AudioMgr.h"
#include "Engine/framework/Database/DatabaseFixture_testutil.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/DatabaseServices.h"
#include "Engine/framework/Database/LoadUnitStreamerStates.h"
#include "Engine/framework/Database/MemorySlot.h"
#include "Libraries/Base/Memory/MMMemory.h"
#include "Platform/DVD/DVDTestDisc.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace database
{
namespace
{
const MemorySlotParams_ kAll = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};

double NowSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

class LoadUnitStreamerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dbtest::Log() = dbtest::ItemLog();
        dbtest::UseSteppingClock(0.0001);
        mRoot = DatabaseManager::GetInstance()->GetRootSlot();
        ASSERT_EQ(0, mRoot->PushChildSlot(&kAll, &mSlot));
    }
    void TearDown() override
    {
        mSlot->Clear();
        EXPECT_EQ(0, mRoot->PopChildSlot());
        dbtest::UseHostClock();
        dbtest::CaptureReports(false);
    }

    int CurrentState(const LoadUnitStreamer& s) const
    {
        return s.GetCurrentState() != nullptr ? static_cast<int>(s.GetCurrentState()->GetStateId()) : 0;
    }

    MemorySlot* mRoot = nullptr;
    MemorySlot* mSlot = nullptr;
};

TEST_F(LoadUnitStreamerTest, TheSynchronousBudgetEndsTheRunInOneUpdate)
{
    LoadUnitStreamer streamer;
    streamer.StartLoadingFromDisc(*mSlot, dbtest::Params("PARENT"), {1000.0f, 1});
    bool done = false;
    MemorySlot* slot = nullptr;
    float progress = 0.0f;
    ASSERT_EQ(0, streamer.Update(&done, &slot, &progress));
    EXPECT_TRUE(done);
    EXPECT_EQ(mSlot, slot);
    EXPECT_EQ(MemorySlot::MEMSLOT_LOAD_UNIT, mSlot->GetType());
    EXPECT_FLOAT_EQ(progress, mSlot->GetProgress());
    EXPECT_EQ(nullptr, streamer.GetCurrentState());
}

// A disc worker kept from a processor holds no load up: the caller reads what the worker took and had not
// started, and the load builds what a load with a free worker builds, in about the time of its own reads
// (a caller that waited for the held worker would wait until the watchdog lets it go).
TEST_F(LoadUnitStreamerTest, ALoadEndsWhileTheDiscWorkerIsHeld)
{
    const int kWatchdogSeconds = 3;
    std::vector<uint32_t> constructed[2];
    double seconds[2] = {0.0, 0.0};
    for (int held = 0; held < 2; ++held)
    {
        SCOPED_TRACE(held ? "worker held" : "worker free");
        dbtest::Log() = dbtest::ItemLog();
        {
            std::unique_ptr<platform::dvd::HeldWorker> hold;
            if (held)
            {
                hold.reset(new platform::dvd::HeldWorker(kWatchdogSeconds));
            }
            LoadUnitStreamer streamer;
            const double start = NowSeconds();
            streamer.StartLoadingFromDisc(*mSlot, dbtest::Params("LARGE"), {1000.0f, 1});
            ASSERT_EQ(0, streamer.Flush());
            seconds[held] = NowSeconds() - start;
        }
        ASSERT_EQ(MemorySlot::MEMSLOT_LOAD_UNIT, mSlot->GetType());
        constructed[held] = dbtest::Log().mConstructed;
        mSlot->Clear();
    }
    EXPECT_FALSE(constructed[0].empty());
    EXPECT_EQ(constructed[0], constructed[1]);
    EXPECT_LT(seconds[1], kWatchdogSeconds / 3.0) << "with a free worker the load took " << seconds[0] << " s";
}

// A disc worker kept from a processor inside its read of a piece holds no frame up: every slice of a load
// comes back in about the time of the caller's own work, the load waits for that piece (its read completes
// at a later poll), and once the worker goes on the load builds what a load with a free worker builds.
TEST_F(LoadUnitStreamerTest, SlicesGoOnWhileTheDiscWorkerIsHeldInsideItsRead)
{
    const int kWatchdogSeconds = 3;
    std::vector<uint32_t> reference;
    {
        LoadUnitStreamer streamer;
        streamer.StartLoadingFromDisc(*mSlot, dbtest::Params("LARGE"), {1000.0f, 1});
        ASSERT_EQ(0, streamer.Flush());
        reference = dbtest::Log().mConstructed;
        mSlot->Clear();
    }
    dbtest::Log() = dbtest::ItemLog();
    const int kSlicesHeld = 20;
    int slicesHeld = 0;
    double longestHeldSlice = 0.0;
    bool done = false;
    {
        platform::dvd::HeldWorker hold(kWatchdogSeconds, platform::dvd::kHoldReadBegun);
        LoadUnitStreamer streamer;
        streamer.StartLoadingFromDisc(*mSlot, dbtest::Params("LARGE"), {0.0f, 0});
        const double until = NowSeconds() + 10.0;
        while (!done && NowSeconds() < until)
        {
            const bool held = platform::dvd::WorkerHeld();
            const double start = NowSeconds();
            ASSERT_EQ(0, streamer.Update(&done, nullptr, nullptr));
            services::PumpAudioAndFiles();  // as the frame loop does between slices
            if (held)
            {
                longestHeldSlice = std::max(longestHeldSlice, NowSeconds() - start);
                if (++slicesHeld == kSlicesHeld)
                {
                    EXPECT_FALSE(done) << "the load ended without the piece the worker holds";
                    platform::dvd::HoldWorker(false);
                }
            }
            else if (slicesHeld == 0)
            {
                // Time for the worker to take a piece of the read in flight.
                const double settle = NowSeconds() + 0.05;  // a busy machine may be slow to run it
                while (!platform::dvd::WorkerHeld() && NowSeconds() < settle)
                {
                }
            }
        }
    }
    ASSERT_GE(slicesHeld, kSlicesHeld) << "the worker was never held inside a read";
    EXPECT_LT(longestHeldSlice, kWatchdogSeconds / 3.0) << "a slice waited for the held worker";
    ASSERT_TRUE(done);
    EXPECT_EQ(MemorySlot::MEMSLOT_LOAD_UNIT, mSlot->GetType());
    EXPECT_EQ(reference, dbtest::Log().mConstructed);
}

// With no budget every slice does one unit of work: one state, or one run of five items.
TEST_F(LoadUnitStreamerTest, ItemsAreConstructedInRunsPerSlice)
{
    LoadUnitStreamer streamer;
    streamer.StartLoadingFromDisc(*mSlot, dbtest::Params("RUNS"), {0.0f, 0});
    bool done = false;
    std::vector<size_t> perSlice;
    int slices = 0;
    while (!done && slices < 10000)
    {
        const size_t before = dbtest::Log().mConstructed.size();
        const bool inItems = CurrentState(streamer) == DBSTATE_RELOCATING_DATA_ITEMS;
        ASSERT_EQ(0, streamer.Update(&done, nullptr, nullptr));
        services::PumpAudioAndFiles();  // as the frame loop does between slices
        if (inItems)
        {
            perSlice.push_back(dbtest::Log().mConstructed.size() - before);
        }
        ++slices;
    }
    ASSERT_TRUE(done);
    // Type 19 (the sound counter, not logged); the 40 items of type 20 in a full run and the rest; then
    // the state moves on.
    EXPECT_EQ((std::vector<size_t>{0, kItemsPerRun, 40 - kItemsPerRun, 0}), perSlice);
}

TEST_F(LoadUnitStreamerTest, CancelIsAcceptedWhileReadingAndRefusedOnceBuilding)
{
    {
        LoadUnitStreamer streamer;
        streamer.StartLoadingFromDisc(*mSlot, dbtest::Params("PARENT"), {0.0f, 0});
        bool done = false;
        while (!done && CurrentState(streamer) != DBSTATE_READING_GEN_LU)
        {
            ASSERT_EQ(0, streamer.Update(&done, nullptr, nullptr));
            services::PumpAudioAndFiles();
        }
        EXPECT_EQ(MemorySlot::MEMSLOT_LOADING, mSlot->GetType());
        EXPECT_TRUE(streamer.Cancel(false));
        EXPECT_EQ(nullptr, streamer.GetCurrentState());
        EXPECT_EQ(MemorySlot::MEMSLOT_EMPTY, mSlot->GetType());
        EXPECT_EQ(0u, mSlot->GetUsed());
    }
    LoadUnitStreamer streamer;
    streamer.StartLoadingFromDisc(*mSlot, dbtest::Params("PARENT"), {0.0f, 0});
    bool done = false;
    while (!done && CurrentState(streamer) != DBSTATE_RELOCATING_DATA_ITEMS)
    {
        ASSERT_EQ(0, streamer.Update(&done, nullptr, nullptr));
        services::PumpAudioAndFiles();
    }
    EXPECT_FALSE(streamer.Cancel(false));
    EXPECT_EQ(0, streamer.Flush());
    EXPECT_EQ(MemorySlot::MEMSLOT_LOAD_UNIT, mSlot->GetType());
}

TEST_F(LoadUnitStreamerTest, ASoundBankThatDoesNotFitIsSkipped)
{
    // 32 bytes of audio memory for a general bank of 96.
    const MemorySlotParams_ sizes = {0xFFFFFFFFu, 32, 0xFFFFFFFFu};
    MemorySlot* slot = nullptr;
    ASSERT_EQ(0, mSlot->PushChildSlot(&sizes, &slot));
    ASSERT_NE(nullptr, slot->GetAudioSlot());
    LoadUnitStreamer streamer;
    streamer.StartLoadingFromDisc(*slot, dbtest::Params("PARENT"), {1000.0f, 1});
    ASSERT_EQ(0, streamer.Flush());
    EXPECT_EQ(MemorySlot::MEMSLOT_LOAD_UNIT, slot->GetType());
    EXPECT_EQ(HALibrary::SNDBANK_DOES_NOT_FIT, slot->GetAudioSlot()->muiStatus);
    EXPECT_EQ(0u, slot->GetAudioSlot()->muiUsed);
    EXPECT_EQ(0u, streamer.GetContext()->mRelocCtx.GetSoundBankBase());
}

// With the audio system off, the bank states move on at once even for a slot with audio memory, the
// banks are not read, and the progress ends without their weights.
TEST_F(LoadUnitStreamerTest, WithAudioOffTheBankStatesPassAtOnce)
{
    ASSERT_NE(nullptr, mSlot->GetAudioSlot());
    audio_::gbDisableAudio = true;
    LoadUnitStreamer streamer;
    streamer.StartLoadingFromDisc(*mSlot, dbtest::Params("PARENT"), {0.0f, 1});
    std::vector<int> states;
    bool done = false;
    float progress = 0.0f;
    while (!done)
    {
        states.push_back(CurrentState(streamer));
        ASSERT_EQ(0, streamer.Update(&done, nullptr, &progress));
        services::PumpAudioAndFiles();
    }
    audio_::gbDisableAudio = false;
    EXPECT_EQ(MemorySlot::MEMSLOT_LOAD_UNIT, mSlot->GetType());
    EXPECT_EQ(HALibrary::SNDBANK_NONE, mSlot->GetAudioSlot()->muiStatus);
    EXPECT_EQ(0u, mSlot->GetAudioSlot()->muiUsed);
    EXPECT_EQ(states.end(), std::find(states.begin(), states.end(), 11));
    EXPECT_EQ(states.end(), std::find(states.begin(), states.end(), 13));
    EXPECT_EQ(1, std::count(states.begin(), states.end(), 10)) << "no slice waits in state 10";
    EXPECT_EQ(1, std::count(states.begin(), states.end(), 12)) << "no slice waits in state 12";
    EXPECT_NEAR(0.75 + 0.05 + 5 * 0.02, progress, 1e-5);
}

TEST_F(LoadUnitStreamerTest, UnloadingASlotWithoutALoadUnitChangesNothing)
{
    LoadUnitStreamer streamer;
    streamer.StartUnloading(*mSlot, {1000.0f, 1});
    bool done = false;
    EXPECT_EQ(kResultFailure, streamer.Update(&done, nullptr, nullptr));
    EXPECT_TRUE(done);
    EXPECT_EQ(MemorySlot::MEMSLOT_EMPTY, mSlot->GetType());
}

TEST_F(LoadUnitStreamerTest, ImagesFromMemoryThatDoNotFitAreRefused)
{
    MemorySlot* small = nullptr;
    const MemorySlotParams_ size = {2048, 0, 0};
    ASSERT_EQ(0, mSlot->PushChildSlot(&size, &small));
    std::vector<uint8_t> image(4096, 0x11);
    uint8_t* behind = small->GetBase() + 2048;
    std::memset(behind, 0xEE, 64);
    LoadUnitStreamer streamer;
    streamer.StartLoadingFromMemory(*small, image.data(), image.size(), nullptr, 0);
    EXPECT_EQ(kResultFailure, streamer.Flush());
    for (int i = 0; i < 64; ++i)
    {
        ASSERT_EQ(0xEE, behind[i]);
    }
    EXPECT_EQ(MemorySlot::MEMSLOT_EMPTY, small->GetType());
    // An image too short for its own header is refused by the checks before relocation.
    LoadUnitStreamer tiny;
    dbtest::CaptureReports(true);
    tiny.StartLoadingFromMemory(*small, image.data(), 512, nullptr, 0);
    EXPECT_EQ(kResultFailure, tiny.Flush());
    EXPECT_EQ(MemorySlot::MEMSLOT_EMPTY, small->GetType());
    EXPECT_EQ(0, mSlot->PopChildSlot());
}

// States whose item classes are not built yet pass over their tables, each table reported once.
TEST_F(LoadUnitStreamerTest, StatesWithoutTheirItemClassesReportWhatTheyPassOver)
{
    lub::LoadUnitBuilder lu("raw", 30);
    lu.AddSoundRefCounter("raw");
    lu.AddItem(UIDTYPE_ENVIRONMENT, "env0", 64);
    lu.AddItem(UIDTYPE_ENVIRONMENT, "env1", 64);
    for (int i = 0; i < 3; ++i)
    {
        lu.AddItem(UIDTYPE_DYNAMIC_GEOMETRY_MODEL, "dyn" + std::to_string(i), 64);
    }
    const std::vector<uint8_t> image = lu.BuildImage(lub::kGeneralImage);
    dbtest::CaptureReports(true);
    LoadUnitStreamer streamer;
    streamer.StartLoadingFromMemory(*mSlot, image.data(), image.size(), nullptr, 0);
    ASSERT_EQ(0, streamer.Flush());
    EXPECT_EQ(MemorySlot::MEMSLOT_LOAD_UNIT, mSlot->GetType());
    const std::string reports = dbtest::TakeReports();
    const auto count = [&reports](const std::string& text)
    {
        size_t n = 0;
        for (size_t at = reports.find(text); at != std::string::npos; at = reports.find(text, at + 1))
        {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(1u, count("2 environments of \"raw\" left unconstructed (type 24 has no factory)")) << reports;
    EXPECT_EQ(1u, count("3 dynamic geometry models of \"raw\"")) << reports;
    EXPECT_EQ(2u, count("left unconstructed")) << reports;
}

// Every state knows its own id and name, the names tell the states apart, and the weights of each run
// add up to the whole run: the slot's progress ends at 1.
TEST(LoadUnitStreamerStatesTest, IdsNamesAndWeights)
{
    std::vector<std::string> names;
    double load = 0.0;
    double unload = 0.0;
    int states = 0;
    for (int id = 0; id < 256; ++id)
    {
        LoadUnitStreamingStateBase* s = CreateLuStmState(static_cast<DatabaseSchedulingStateId_e_>(id));
        if (s == nullptr)
        {
            continue;
        }
        ++states;
        EXPECT_NE(id, DBSTATE_COMPLETED);
        EXPECT_EQ(static_cast<float>(id), s->GetStateId());
        EXPECT_EQ(0.0f, s->mfFraction) << id;
        EXPECT_GE(s->GetProgressRatio(), 0.0f) << id;
        ASSERT_NE(nullptr, s->GetDebugName()) << id;
        names.push_back(s->GetDebugName());
        (id < DBSTATE_PREPARING_UNLOAD ? load : unload) += s->GetProgressRatio();
        delete s;
    }
    EXPECT_GT(states, 2);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names.end(), std::adjacent_find(names.begin(), names.end()));
    EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), std::string()));
    EXPECT_NEAR(1.0, load, 1e-6);
    EXPECT_NEAR(1.0, unload, 1e-6);
}
}  // namespace
}  // namespace database
