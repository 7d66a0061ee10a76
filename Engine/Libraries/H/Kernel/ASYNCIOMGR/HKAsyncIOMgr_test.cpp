#include "Engine/Libraries/H/Kernel/ASYNCIOMGR/HKAsyncIOMgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Libraries/H/Kernel/HKFileMgr.h"
#include "Platform/DVD/DVDTestDisc.h"
#include "Platform/OS/OS.h"
#include "Platform/PAD/PAD.h"
#include "Platform/VI/VI.h"
#include "Platform/WPAD/WPAD.h"
#include "Platform/WPAD/WPADScript.h"

namespace
{
using platform::dvd::TestDisc;

long gReported;
int gCalls;
void Done(long bytes, unsigned long)
{
    gReported = bytes;
    ++gCalls;
}

class LoopRead : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gReported = -1;
        gCalls = 0;
    }
    void TearDown() override { goAsyncIOMgr.Terminate(); }

    // Runs a loop read and returns the destination (0xCD where nothing was written); nothing past the
    // request may be written.
    std::vector<uint8_t> Run(unsigned long slot, uint32_t position, uint32_t size, size_t misalign)
    {
        std::vector<uint8_t> buf(size + 64 + 128, 0xCD);
        uint8_t* dst = buf.data() + ((32 - (reinterpret_cast<uintptr_t>(buf.data()) & 31)) & 31) + misalign;
        struct Guard
        {
            const uint8_t* end;
            ~Guard()
            {
                for (int i = 0; i < 128; ++i)
                {
                    EXPECT_EQ(end[i], 0xCD) << "written " << i << " bytes past the request";
                }
            }
        } guard{dst + size};
        HKFseek(slot, static_cast<long>(position), 0);
        EXPECT_TRUE(goAsyncIOMgr.ReadAsyncFileLoop(slot, dst, size, &Done));
        int polls = 0;
        while (!goAsyncIOMgr.IsCompleted(slot) && polls < 1000)
        {
            goAsyncIOMgr.Update();
            ++polls;
        }
        EXPECT_TRUE(goAsyncIOMgr.IsCompleted(slot));
        return std::vector<uint8_t>(dst, dst + size);
    }

    TestDisc disc;
};

TEST_F(LoopRead, WrapsToTheStartWithPaddingToEightBytes)
{
    disc.Write("loop.bin", TestDisc::Pattern(100));
    const unsigned long slot = HKFopen("loop.bin", "r");
    ASSERT_LT(slot, 4u);
    const std::vector<uint8_t> out = Run(slot, 60, 150, 0);
    // 60..99, 4 bytes skipped (100 rounded up to 104), 0..99, 4 skipped, 0..1.
    for (uint32_t i = 0; i < 150; ++i)
    {
        int expected = 0xCD;
        if (i < 40)
        {
            expected = TestDisc::PatternByte(60 + i);
        }
        else if (i >= 44 && i < 144)
        {
            expected = TestDisc::PatternByte(i - 44);
        }
        else if (i >= 148)
        {
            expected = TestDisc::PatternByte(i - 148);
        }
        EXPECT_EQ(out[i], expected) << i;
    }
    EXPECT_EQ(gCalls, 1);
    EXPECT_EQ(gReported, 150);
    EXPECT_EQ(goAsyncIOMgr.GetSlot(slot).position, 2u);

    // A request inside the file is an ordinary read.
    const std::vector<uint8_t> plain = Run(slot, 10, 50, 3);
    for (uint32_t i = 0; i < 50; ++i)
    {
        EXPECT_EQ(plain[i], TestDisc::PatternByte(10 + i));
    }
    EXPECT_EQ(goAsyncIOMgr.GetSlot(slot).position, 60u);

    // The padding covers the rest of the request: nothing is read from the start.
    const std::vector<uint8_t> padded = Run(slot, 60, 42, 0);
    for (uint32_t i = 0; i < 42; ++i)
    {
        EXPECT_EQ(padded[i], i < 40 ? TestDisc::PatternByte(60 + i) : 0xCD) << i;
    }
    EXPECT_EQ(gReported, 42);

    // Starting at the end: the padding comes first, as after any wrap.
    const std::vector<uint8_t> atEnd = Run(slot, 100, 10, 0);
    for (uint32_t i = 0; i < 10; ++i)
    {
        EXPECT_EQ(atEnd[i], i < 4 ? 0xCD : TestDisc::PatternByte(i - 4)) << i;
    }
    EXPECT_EQ(goAsyncIOMgr.GetSlot(slot).position, 6u);
    EXPECT_EQ(gCalls, 4);
}

TEST_F(LoopRead, LargeFileAcrossChunks)
{
    const uint32_t length = 200003;  // rounds up to 200008: 5 bytes skipped per wrap
    disc.Write("big.bin", TestDisc::Pattern(length, 5));
    const unsigned long slot = HKFopen("big.bin", "r");
    ASSERT_LT(slot, 4u);
    const uint32_t start = 150001;
    const uint32_t size = 300000;
    const std::vector<uint8_t> out = Run(slot, start, size, 7);
    const uint32_t first = length - start;       // 50002
    const uint32_t second = first + 5;           // the start of the file lands here
    const uint32_t third = second + length + 5;  // and again after the second wrap
    for (uint32_t i = 0; i < size; ++i)
    {
        int expected = 0xCD;
        if (i < first)
        {
            expected = TestDisc::PatternByte(start + i, 5);
        }
        else if (i >= second && i < second + length)
        {
            expected = TestDisc::PatternByte(i - second, 5);
        }
        else if (i >= third)
        {
            expected = TestDisc::PatternByte(i - third, 5);
        }
        ASSERT_EQ(out[i], expected) << i;
    }
    EXPECT_EQ(gReported, long(size));
}

TEST(DiscTouch, WaitsForTheTouchReadAndEndsWithoutTheFile)
{
    TestDisc disc;
    goAsyncIOMgr.mbDelayErrors = false;
    goAsyncIOMgr.WaitForDisc(nullptr);  // no "lusizes.tbl": nothing to wait for
    EXPECT_EQ(platform::dvd::PendingCommandCount(), 0);
    disc.Write("lusizes.tbl", "\"A.WII\" = 1\n");  // shorter than the touch read: the rest reads as zero
    const uint32_t before = platform::dvd::TransferCount();
    goAsyncIOMgr.TouchDisc(true, nullptr);
    EXPECT_EQ(platform::dvd::TransferCount(), before + 1);
    EXPECT_EQ(platform::dvd::PendingCommandCount(), 0);
    goAsyncIOMgr.TouchDisc(false, "/lusizes.tbl");
    EXPECT_EQ(platform::dvd::PendingCommandCount(), 1);
    goAsyncIOMgr.Update();
    EXPECT_EQ(platform::dvd::PendingCommandCount(), 0);
    EXPECT_EQ(platform::dvd::TransferCount(), before + 2);
}

// The clean-up before the console leaves lets the controllers go: on power-off the remotes are disconnected
// and the console waits until none answers, on the other ways out the ports are recalibrated and the
// remotes reconnected. Every wait ends within 2 s of the time base, and a clock that stands still cannot
// hold it either.
OSTime gNow = 0;
OSTime gStep = 0;
OSTime SteppingClock()
{
    return gNow += gStep;
}
std::string gReport;
void Capture(const char* text)
{
    gReport += text;
}

class ShutdownCleanUp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::wpad::Reset();
        platform::pad::Reset();
        gReport.clear();
        platform::os::SetReportSink(Capture);
    }
    void TearDown() override
    {
        platform::os::SetReportSink(nullptr);
        platform::os::SetTestClock(nullptr);
        platform::wpad::Reset();
        platform::pad::Reset();
        VISetBlack(0);
        VIFlush();
    }
    static void Connect(uint32_t channel)
    {
        platform::wpad::RemoteState r;
        r.mSample.dev_type = WPAD_DEV_CORE;
        platform::wpad::SetRemote(channel, r);
    }
    static bool Answers(uint32_t channel)
    {
        WPADInfo info;
        return WPADGetInfo(int32_t(channel), &info) == WPAD_ERR_NONE;
    }
    // The clean-up under a clock that moves `stepMs` at each read; the time base it took, in ms.
    static int64_t CleanUpTimed(bool powerOff, int64_t stepMs)
    {
        gNow = 0;
        gStep = OSMillisecondsToTicks(OSTime(stepMs));
        platform::os::SetTestClock(SteppingClock);
        const OSTime start = OSGetTime();
        goAsyncIOMgr.KYVShutdownCleanup(powerOff);
        return OSTicksToMilliseconds(OSGetTime() - start);
    }
};

TEST_F(ShutdownCleanUp, PowerOffDisconnectsTheRemotesAndWaitsForThemTwoSecondsAtMost)
{
    const struct Case
    {
        const char* what;
        uint32_t polls[4];  // polls each remote keeps answering after its disconnect
        bool runsOut;
    } cases[] = {
        {"all go at once", {0, 0, 0, 0}, false},
        {"one goes late", {0, 5, 0, 0}, false},
        {"one never goes", {0, 0, platform::wpad::kNever, 0}, true},
    };
    for (const Case& c : cases)
    {
        SetUp();
        for (uint32_t ch = 0; ch < 4; ++ch)
        {
            Connect(ch);
            platform::wpad::SetDisconnectPolls(ch, c.polls[ch]);
        }
        const int64_t ms = CleanUpTimed(true, 25);
        for (uint32_t ch = 0; ch < 4; ++ch)
        {
            EXPECT_EQ(platform::wpad::GetDisconnects(ch), 1u) << c.what << ", remote " << ch;
            EXPECT_EQ(Answers(ch), c.polls[ch] == platform::wpad::kNever) << c.what << ", remote " << ch;
            EXPECT_EQ(platform::pad::GetRecalibrateCount(ch), 0u) << c.what;
        }
        EXPECT_EQ(platform::wpad::GetReconnects(), 0u) << c.what;
        if (c.runsOut)
        {
            EXPECT_GE(ms, 2000) << c.what;
            EXPECT_LT(ms, 2500) << c.what;
            EXPECT_NE(gReport.find("still answers"), std::string::npos) << c.what;
        }
        else
        {
            EXPECT_LT(ms, 1000) << c.what << ": the wait ends when the remotes have gone";
            EXPECT_EQ(gReport.find("still answers"), std::string::npos) << c.what;
        }
        EXPECT_FALSE(goAsyncIOMgr.mbInShutdownCleanup);
        EXPECT_TRUE(platform::vi::IsBlack());
        TearDown();
    }

    // A library that is not set up is left alone.
    Connect(0);
    platform::wpad::SetStatus(0);
    CleanUpTimed(true, 25);
    EXPECT_EQ(platform::wpad::GetDisconnects(0), 0u);
    EXPECT_TRUE(Answers(0));
}

TEST_F(ShutdownCleanUp, TheOtherWaysOutRecalibrateThePortsAndReconnectTheRemotes)
{
    Connect(0);
    platform::wpad::SetReconnectPolls(3);
    EXPECT_LT(CleanUpTimed(false, 25), 1000);
    for (uint32_t port = 0; port < 4; ++port)
    {
        EXPECT_EQ(platform::pad::GetRecalibrateCount(port), 1u) << port;
        EXPECT_EQ(platform::wpad::GetDisconnects(port), 0u) << port;
    }
    EXPECT_EQ(platform::wpad::GetReconnects(), 1u);
    EXPECT_EQ(WPADGetStatus(), WPAD_STATE_SETUP) << "the clean-up waited for the reconnection";
    EXPECT_TRUE(gReport.empty()) << gReport;

    // A reconnection that never ends holds the console 2 s and no longer.
    platform::wpad::SetReconnectPolls(platform::wpad::kNever);
    const int64_t ms = CleanUpTimed(false, 25);
    EXPECT_GE(ms, 2000);
    EXPECT_LT(ms, 2500);
    EXPECT_NE(gReport.find("still reconnecting"), std::string::npos);
}

TEST_F(ShutdownCleanUp, AClockThatStandsStillCannotHoldTheConsole)
{
    for (const bool powerOff : {true, false})
    {
        Connect(1);
        platform::wpad::SetDisconnectPolls(1, platform::wpad::kNever);
        platform::wpad::SetReconnectPolls(platform::wpad::kNever);
        platform::os::UseManualClock(0);
        goAsyncIOMgr.KYVShutdownCleanup(powerOff);  // returns: the rounds are counted too
        EXPECT_NE(gReport.find(powerOff ? "still answers" : "still reconnecting"), std::string::npos) << powerOff;
    }
}
}  // namespace
