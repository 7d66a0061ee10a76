#include "Platform/DVD/DVD.h"

#include <gtest/gtest.h>
#include <sys/single_threaded.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "Platform/DVD/DVDTestDisc.h"
#include "Platform/DVD/DVDTransfer.h"

namespace
{
using platform::dvd::TestDisc;

struct Completion
{
    int32_t result;
    DVDFileInfo* file;
};
std::vector<Completion> gDone;

void Record(int32_t result, DVDFileInfo* file)
{
    gDone.push_back({result, file});
}

class DvdStandIn : public ::testing::Test
{
protected:
    void SetUp() override { gDone.clear(); }
    TestDisc disc;
};

alignas(32) uint8_t gBuffer[4][512];
}  // namespace

TEST_F(DvdStandIn, PathLookup)
{
    disc.Write("Game/Sub/File.Bin", "0123456789");
    const int32_t e = DVDConvertPathToEntrynum("game/sub/file.bin");
    EXPECT_GE(e, 1);
    EXPECT_EQ(DVDConvertPathToEntrynum("/GAME//SUB/./FILE.BIN"), e);
    EXPECT_EQ(DVDConvertPathToEntrynum("Game\\Sub\\File.Bin"), e);
    EXPECT_EQ(DVDConvertPathToEntrynum("Game/Sub"), -1);  // folders are not files
    EXPECT_EQ(DVDConvertPathToEntrynum("Game/../Game/Sub/File.Bin"), -1);
    EXPECT_EQ(DVDConvertPathToEntrynum(""), -1);
    EXPECT_EQ(DVDConvertPathToEntrynum(nullptr), -1);
    DVDFileInfo fi;
    std::memset(&fi, 0, sizeof(fi));
    EXPECT_FALSE(DVDFastOpen(999, &fi));
    ASSERT_TRUE(DVDFastOpen(e, &fi));
    EXPECT_EQ(DVDGetLength(&fi), 10u);
    EXPECT_TRUE(DVDClose(&fi));
    EXPECT_FALSE(DVDClose(&fi));
    EXPECT_FALSE(DVDOpen("nothing", &fi));
}

TEST_F(DvdStandIn, CompletionsArriveAtALaterPollInPriorityOrder)
{
    disc.Write("a.bin", TestDisc::Pattern(300));
    DVDFileInfo files[3];
    for (DVDFileInfo& f : files)
    {
        std::memset(&f, 0, sizeof(f));
        ASSERT_TRUE(DVDOpen("a.bin", &f));
    }
    ASSERT_TRUE(DVDReadAsyncPrio(&files[0], gBuffer[0], 64, 0, Record, 2));
    ASSERT_TRUE(DVDReadAsyncPrio(&files[1], gBuffer[1], 64, 4, Record, 1));
    ASSERT_TRUE(DVDReadAsyncPrio(&files[2], gBuffer[2], 288, 32, Record, 2));  // 20 bytes past the end
    EXPECT_FALSE(DVDReadAsyncPrio(&files[0], gBuffer[3], 32, 0, Record, 2));   // its block is busy
    EXPECT_TRUE(gDone.empty());
    EXPECT_EQ(DVDGetCommandBlockStatus(&files[0].cb), DVD_STATE_END);  // this poll completes them
    ASSERT_EQ(gDone.size(), 3u);
    EXPECT_EQ(gDone[0].file, &files[1]);
    EXPECT_EQ(gDone[1].file, &files[0]);
    EXPECT_EQ(gDone[2].file, &files[2]);
    EXPECT_EQ(gDone[2].result, 288);
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ(gBuffer[1][i], TestDisc::PatternByte(4 + i));
    }
    for (int i = 0; i < 288; ++i)
    {
        EXPECT_EQ(gBuffer[2][i], i + 32 < 300 ? TestDisc::PatternByte(32 + i) : 0) << i;
    }
    EXPECT_EQ(platform::dvd::TransferCount(), 3u);
    for (DVDFileInfo& f : files)
    {
        EXPECT_TRUE(DVDClose(&f));
    }
}

TEST_F(DvdStandIn, ReadsQueuedByCallbacksWaitForTheNextPoll)
{
    disc.Write("b.bin", TestDisc::Pattern(1000));
    static DVDFileInfo sFile;
    std::memset(&sFile, 0, sizeof(sFile));
    ASSERT_TRUE(DVDOpen("b.bin", &sFile));
    struct Chain
    {
        static void Next(int32_t result, DVDFileInfo* file)
        {
            Record(result, file);
            if (gDone.size() < 3)
            {
                DVDReadAsyncPrio(file, gBuffer[gDone.size()], 32, static_cast<int32_t>(gDone.size() * 32),
                                 Next, 2);
            }
        }
    };
    ASSERT_TRUE(DVDReadAsyncPrio(&sFile, gBuffer[0], 32, 0, Chain::Next, 2));
    EXPECT_EQ(platform::dvd::Pump(), 1);
    EXPECT_EQ(platform::dvd::Pump(), 1);
    EXPECT_EQ(platform::dvd::Pump(), 1);
    EXPECT_EQ(platform::dvd::Pump(), 0);
    EXPECT_EQ(gDone.size(), 3u);
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
    EXPECT_TRUE(DVDClose(&sFile));
}

TEST_F(DvdStandIn, ScriptedDriveStatesAndSeeks)
{
    disc.Write("c.bin", TestDisc::Pattern(64));
    DVDFileInfo f;
    std::memset(&f, 0, sizeof(f));
    ASSERT_TRUE(DVDOpen("c.bin", &f));
    const platform::dvd::DriveStep steps[] = {
        {DVD_STATE_COVER_OPEN, 2}, {DVD_STATE_NO_DISK, 1}, {DVD_STATE_BUSY, 1}};
    platform::dvd::ScriptDriveStates(steps, 3);
    ASSERT_TRUE(DVDSeekAsyncPrio(&f, 0, Record, 2));
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_COVER_OPEN);
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_COVER_OPEN);
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_NO_DISK);
    EXPECT_TRUE(gDone.empty());  // nothing completes while the cover is open or the disc is out
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_BUSY);
    ASSERT_EQ(gDone.size(), 1u);
    EXPECT_EQ(gDone[0].result, DVD_RESULT_GOOD);
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
    EXPECT_TRUE(DVDIsDiskIdentified());
    EXPECT_FALSE(DVDSetAutoFatalMessaging(1));
    EXPECT_TRUE(platform::dvd::AutoFatalMessaging());
    DVDSetAutoFatalMessaging(0);
    EXPECT_TRUE(DVDClose(&f));
}

TEST_F(DvdStandIn, CancelAndFatalFaults)
{
    disc.Write("d.bin", TestDisc::Pattern(64));
    DVDFileInfo f;
    std::memset(&f, 0, sizeof(f));
    ASSERT_TRUE(DVDOpen("d.bin", &f));
    ASSERT_TRUE(DVDReadAsyncPrio(&f, gBuffer[0], 64, 0, Record, 2));
    EXPECT_FALSE(DVDClose(&f));  // a command is in flight
    EXPECT_EQ(DVDCancel(&f.cb), 0);
    EXPECT_TRUE(gDone.empty());
    platform::dvd::Pump();
    ASSERT_EQ(gDone.size(), 1u);
    EXPECT_EQ(gDone[0].result, DVD_RESULT_CANCELED);
    EXPECT_EQ(DVDCancel(&f.cb), -1);

    platform::dvd::InjectFatalError();
    ASSERT_TRUE(DVDReadAsyncPrio(&f, gBuffer[0], 64, 0, Record, 2));
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_FATAL_ERROR);
    ASSERT_EQ(gDone.size(), 2u);
    EXPECT_EQ(gDone[1].result, DVD_RESULT_FATAL_ERROR);
    EXPECT_EQ(DVDReadPrio(&f, gBuffer[0], 32, 0, 2), DVD_RESULT_FATAL_ERROR);
    platform::dvd::Reset();
    EXPECT_EQ(DVDReadPrio(&f, gBuffer[0], 32, 0, 2), 32);
    EXPECT_TRUE(DVDClose(&f));
}

using DvdStandInDeathTest = DvdStandIn;

TEST_F(DvdStandInDeathTest, TransfersBreakingTheDriveRulesStop)
{
    disc.Write("e.bin", TestDisc::Pattern(256));
    DVDFileInfo f;
    std::memset(&f, 0, sizeof(f));
    ASSERT_TRUE(DVDOpen("e.bin", &f));
    EXPECT_DEATH(DVDReadAsyncPrio(&f, gBuffer[0] + 4, 32, 0, Record, 2), "not 32-byte aligned");
    EXPECT_DEATH(DVDReadAsyncPrio(&f, gBuffer[0], 40, 0, Record, 2), "multiple of 32");
    EXPECT_DEATH(DVDReadAsyncPrio(&f, gBuffer[0], 0, 0, Record, 2), "multiple of 32");
    EXPECT_DEATH(DVDReadAsyncPrio(&f, gBuffer[0], 32, 2, Record, 2), "multiple of 4");
    DVDClose(&f);
    EXPECT_DEATH(DVDReadAsyncPrio(&f, gBuffer[0], 32, 0, Record, 2), "not open");
}

namespace
{
constexpr uint32_t kBig = 128 * 1024;
constexpr uint8_t kMarker = 0xA5;
alignas(32) uint8_t gBig[kBig];
// Reads this long wake a sleeping worker; shorter ones are left to the caller unless the worker polls.
constexpr uint32_t kLarge = 2 * 1024 * 1024;
alignas(32) uint8_t gLarge[kLarge];

bool Untouched(const uint8_t* p, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
    {
        if (p[i] != kMarker)
        {
            return false;
        }
    }
    return true;
}

// A case's fresh start: a healthy drive, no completions, path open in f, the marker over both buffers.
void StartCase(const char* path, DVDFileInfo& f)
{
    platform::dvd::Reset();
    gDone.clear();
    std::memset(&f, 0, sizeof(f));
    ASSERT_TRUE(DVDOpen(path, &f));
    std::memset(gBig, kMarker, kBig);
    std::memset(gLarge, kMarker, kLarge);
}

// Polls a few times with pauses, so a transfer that went on in the background would have landed.
void PollAndLinger()
{
    for (int i = 0; i < 4; ++i)
    {
        platform::dvd::Pump();
        struct timespec ts = {0, 2 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
}
}  // namespace

// The drive moves bytes in the background, but never into a destination whose command is cancelled, ends in a
// fault or still waits; a cancel or reset returns only once nothing more can land.
TEST_F(DvdStandIn, NoBytesLandForAReadThatDoesNotComplete)
{
    disc.Write("big.bin", TestDisc::Pattern(kLarge));
    enum Action
    {
        kCancel,
        kCancelAll,
        kReset,
        kLose,
        kFatal,
        kDelayThenCancel,
        kCoverOpenThenCancel,
    };
    struct Case
    {
        const char* name;
        Action action;
        bool mayLandBefore;  // bytes may land before the action: the marker is laid again after it
        int32_t result;
    };
    const Case cases[] = {
        {"cancel at once", kCancel, true, DVD_RESULT_CANCELED},
        {"cancel all at once", kCancelAll, true, DVD_RESULT_CANCELED},
        {"reset at once", kReset, true, DVD_RESULT_CANCELED},
        {"file lost", kLose, false, DVD_RESULT_FATAL_ERROR},
        {"fatal error", kFatal, false, DVD_RESULT_FATAL_ERROR},
        {"cancel while delayed", kDelayThenCancel, false, DVD_RESULT_CANCELED},
        {"cancel while the cover is open", kCoverOpenThenCancel, false, DVD_RESULT_CANCELED},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DVDFileInfo f;
        ASSERT_NO_FATAL_FAILURE(StartCase("big.bin", f));
        const platform::dvd::DriveStep coverOpen[] = {{DVD_STATE_COVER_OPEN, 100}};
        switch (c.action)
        {
            case kLose:
                platform::dvd::LoseFile("big.bin");
                break;
            case kFatal:
                platform::dvd::InjectFatalError();
                break;
            case kDelayThenCancel:
                platform::dvd::SetTransferDelay(10);
                break;
            case kCoverOpenThenCancel:
                platform::dvd::ScriptDriveStates(coverOpen, 1);
                platform::dvd::Pump();
                break;
            default:
                break;
        }
        ASSERT_TRUE(DVDReadAsyncPrio(&f, gLarge, kLarge, 0, Record, 2));
        if (c.action == kDelayThenCancel || c.action == kCoverOpenThenCancel)
        {
            PollAndLinger();
            EXPECT_TRUE(gDone.empty());
            EXPECT_TRUE(Untouched(gLarge, kLarge));
        }
        if (c.action == kCancel || c.action == kDelayThenCancel || c.action == kCoverOpenThenCancel)
        {
            EXPECT_EQ(DVDCancel(&f.cb), 0);
        }
        else if (c.action == kCancelAll)
        {
            DVDCancelAll();
        }
        else if (c.action == kReset)
        {
            platform::dvd::Reset();
        }
        if (c.mayLandBefore)
        {
            std::memset(gLarge, kMarker, kLarge);
        }
        PollAndLinger();
        ASSERT_EQ(gDone.size(), 1u);
        EXPECT_EQ(gDone[0].result, c.result);
        EXPECT_TRUE(Untouched(gLarge, kLarge));
        platform::dvd::Reset();
        EXPECT_TRUE(DVDClose(&f));
    }
}

namespace
{
double NowSeconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

}  // namespace

// Reads chained from their callbacks, as a streaming file read does: each completes at the poll after it was
// issued (or later, while the worker still moves a piece of it), with the right bytes, also past the file's
// end. The transfers' worker leaves the process single-
// threaded for the C library (the engine allocator's lock-free paths rely on that).
TEST_F(DvdStandIn, ChainedReadsCompleteOnePerPollWithTheRightBytes)
{
    const uint32_t size = 16 * kBig - 100;
    const std::string bytes = TestDisc::Pattern(size, 7);
    disc.Write("chain.bin", bytes);
    static std::vector<uint8_t> sOut;
    static DVDFileInfo sFile;
    static uint32_t sNext;
    sOut.assign(16 * kBig + 32, kMarker);
    std::memset(&sFile, 0, sizeof(sFile));
    ASSERT_TRUE(DVDOpen("chain.bin", &sFile));
    uint8_t* base =
        reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(sOut.data()) + 31) & ~uintptr_t(31));
    static uint8_t* sBase;
    sBase = base;
    sNext = 0;
    struct Chain
    {
        static void Done(int32_t result, DVDFileInfo*)
        {
            ASSERT_EQ(result, static_cast<int32_t>(kBig));
            sNext += kBig;
            if (sNext < 16 * kBig)
            {
                ASSERT_TRUE(
                    DVDReadAsyncPrio(&sFile, sBase + sNext, kBig, static_cast<int32_t>(sNext), Done, 2));
            }
        }
    };
    ASSERT_TRUE(DVDReadAsyncPrio(&sFile, base, kBig, 0, Chain::Done, 2));
    // One read a poll at most; a read whose piece the worker is still moving completes at a later poll.
    int polls = 0;
    const double until = NowSeconds() + 10.0;
    while (sNext < 16 * kBig && NowSeconds() < until)
    {
        EXPECT_LE(platform::dvd::Pump(), 1);
        ++polls;
    }
    EXPECT_GE(polls, 16);
    EXPECT_EQ(sNext, 16 * kBig);
    EXPECT_EQ(std::memcmp(base, bytes.data(), size), 0);
    for (uint32_t i = size; i < 16 * kBig; ++i)
    {
        ASSERT_EQ(base[i], 0) << "byte " << i << " past the end";
    }
    EXPECT_EQ(platform::dvd::TransferredBytes(), 16ull * kBig);
    EXPECT_NE(__libc_single_threaded, 0) << "this test program starts no thread of its own";
    EXPECT_TRUE(DVDClose(&sFile));
    sOut.clear();
}



// A worker kept from a processor (the seam holds it) never makes the caller wait for it. Held after it has
// taken a piece, the poll that completes the read, or its cancel, reads or drops that piece on the caller's
// thread, in about the time of the caller's own reads. Held inside its read of a piece, or under the lock it
// shares with the caller, the poll comes back as soon, with the read not yet complete, and the poll after
// the worker has gone on completes it. Either way the worker, let go, writes nothing more once the read has
// completed.
TEST_F(DvdStandIn, AWorkerHeldFromItsPieceLeavesItToTheCaller)
{
    const std::string bytes = TestDisc::Pattern(kLarge, 11);
    disc.Write("held.bin", bytes);
    const int kWatchdogSeconds = 3;
    struct Case
    {
        const char* name;
        platform::dvd::HoldPoint point;
        bool cancel;
        int32_t result;
    };
    const Case cases[] = {
        {"taken: the read completes", platform::dvd::kHoldPieceTaken, false, static_cast<int32_t>(kLarge)},
        {"taken: the read is cancelled", platform::dvd::kHoldPieceTaken, true, DVD_RESULT_CANCELED},
        {"reading: the read completes later", platform::dvd::kHoldReadBegun, false, static_cast<int32_t>(kLarge)},
        {"under the lock: the read completes later", platform::dvd::kHoldUnderLock, false,
         static_cast<int32_t>(kLarge)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const bool later = c.point != platform::dvd::kHoldPieceTaken;
        DVDFileInfo f;
        ASSERT_NO_FATAL_FAILURE(StartCase("held.bin", f));
        // The caller's own reads of the same bytes, for scale.
        const double ownStart = NowSeconds();
        ASSERT_EQ(DVDReadPrio(&f, gLarge, kLarge, 0, 2), static_cast<int32_t>(kLarge));
        const double ownSeconds = NowSeconds() - ownStart;
        std::memset(gLarge, kMarker, kLarge);
        {
            const platform::dvd::HeldWorker held(kWatchdogSeconds, c.point);
            ASSERT_TRUE(DVDReadAsyncPrio(&f, gLarge, kLarge, 0, Record, 2));
            const double heldBy = NowSeconds() + 2.0;
            while (!platform::dvd::WorkerHeld() && NowSeconds() < heldBy)
            {
            }
            ASSERT_TRUE(platform::dvd::WorkerHeld()) << "the worker never took a piece";
            const double start = NowSeconds();
            if (c.cancel)
            {
                EXPECT_EQ(DVDCancel(&f.cb), 0);
            }
            EXPECT_EQ(platform::dvd::Pump(), later ? 0 : 1);
            const double seconds = NowSeconds() - start;
            EXPECT_LT(seconds, kWatchdogSeconds / 3.0)
                << "the caller waited for the held worker; its own read took " << ownSeconds << " s";
            if (later)
            {
                EXPECT_TRUE(gDone.empty()) << "a read completed while the worker still moved its bytes";
                platform::dvd::HoldWorker(false);
                while (platform::dvd::WorkerHeld())
                {
                }
                // The worker still ends its piece after the hold; a busy machine may keep it off its
                // processor past one poll's bound, so poll until the read completes.
                int32_t completed = 0;
                const double completesBy = NowSeconds() + 2.0;
                while (completed == 0 && NowSeconds() < completesBy)
                {
                    completed = platform::dvd::Pump();
                }
                EXPECT_EQ(completed, 1);
            }
            ASSERT_EQ(gDone.size(), 1u);
            EXPECT_EQ(gDone[0].result, c.result);
            if (!c.cancel)
            {
                EXPECT_EQ(std::memcmp(gLarge, bytes.data(), kLarge), 0);
            }
            // Exactly one side reads a piece: the worker, let go, leaves it alone.
            std::memset(gLarge, kMarker, kLarge);
            platform::dvd::HoldWorker(false);
            while (platform::dvd::WorkerHeld())
            {
            }
            EXPECT_TRUE(Untouched(gLarge, kLarge));
        }
        EXPECT_TRUE(DVDClose(&f));
    }
}

// A worker asleep is not woken for a read under 1 MiB that comes a while after the last one (the wake-up
// would cost the caller more than the read): the poll that completes it reads it on the caller's thread.
TEST_F(DvdStandIn, AShortReadLeavesASleepingWorkerAsleep)
{
    const std::string bytes = TestDisc::Pattern(kBig, 13);
    disc.Write("short.bin", bytes);
    DVDFileInfo f;
    ASSERT_NO_FATAL_FAILURE(StartCase("short.bin", f));
    // A large read first, so that the worker runs; it then polls for a while and goes to sleep.
    ASSERT_EQ(DVDReadPrio(&f, gLarge, kLarge, 0, 2), static_cast<int32_t>(kLarge));
    const double asleepBy = NowSeconds() + 2.0;
    while (!platform::dvd::WorkerAsleep() && NowSeconds() < asleepBy)
    {
    }
    ASSERT_TRUE(platform::dvd::WorkerAsleep());
    // It says so just before its futex wait: a busy machine may keep it off its processor in between.
    struct timespec settle = {0, 50 * 1000 * 1000};
    nanosleep(&settle, nullptr);
    {
        // A worker woken for the read would take its first piece and stop there.
        const platform::dvd::HeldWorker held(3);
        ASSERT_TRUE(DVDReadAsyncPrio(&f, gBig, kBig, 0, Record, 2));
        struct timespec linger = {0, 20 * 1000 * 1000};
        nanosleep(&linger, nullptr);
        EXPECT_FALSE(platform::dvd::WorkerHeld()) << "the worker was woken for a short read";
        EXPECT_TRUE(Untouched(gBig, kBig)) << "bytes moved before the poll";
        EXPECT_EQ(platform::dvd::Pump(), 1);
    }
    ASSERT_EQ(gDone.size(), 1u);
    EXPECT_EQ(gDone[0].result, static_cast<int32_t>(kBig));
    EXPECT_EQ(std::memcmp(gBig, bytes.data(), kBig), 0);
    EXPECT_TRUE(DVDClose(&f));
}

// A forked child (a death test's) reads without its parent's transfer worker.
TEST_F(DvdStandInDeathTest, AForkedChildReadsAfterItsParent)
{
    disc.Write("f.bin", TestDisc::Pattern(kBig, 3));
    DVDFileInfo f;
    std::memset(&f, 0, sizeof(f));
    ASSERT_TRUE(DVDOpen("f.bin", &f));
    ASSERT_EQ(DVDReadPrio(&f, gBig, kBig, 0, 2), static_cast<int32_t>(kBig));
    const std::string expected = TestDisc::Pattern(kBig, 3);
    EXPECT_EXIT(
        {
            std::memset(gBig, 0, kBig);
            const bool ok = DVDReadPrio(&f, gBig, kBig, 0, 2) == static_cast<int32_t>(kBig) &&
                            std::memcmp(gBig, expected.data(), kBig) == 0;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(DVDClose(&f));
}
