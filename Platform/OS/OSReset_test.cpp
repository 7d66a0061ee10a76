/*
 * Presses the buttons through the public calls and counts deliveries in two file-wide counters,
 * because the callbacks are plain function pointers and their lambdas can capture nothing. A press
 * only sets a flag, so each test then reaches a retrace or a frame end before it expects a count.
 * The button state is global too, so a guard clears it around the tests that run in this process.
 */
#include "Platform/OS/OSReset.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>

#include "Platform/OS/OS.h"
#include "Platform/VI/VI.h"

namespace
{
int gPower = 0;
int gReset = 0;

struct ButtonsGuard
{
    ButtonsGuard()
    {
        // Also marks the host settings as read, so installing a POWER callback neither takes a
        // frame limit from the environment nor routes signals.
        platform::os::ResetButtons();
        gPower = gReset = 0;
    }
    ~ButtonsGuard() { platform::os::ResetButtons(); }
};
}  // namespace

TEST(OSReset, PressesReachTheCallbackAtTheNextRetrace)
{
    ButtonsGuard guard;
    OSSetPowerCallback([] { ++gPower; });
    OSSetResetCallback([] { ++gReset; });
    platform::os::PressPowerButton();
    platform::os::PressResetButton();
    EXPECT_EQ(gPower, 0);  // never inside the press itself
    VIWaitForRetrace();
    EXPECT_EQ(gPower, 1);
    EXPECT_EQ(gReset, 1);
    VIWaitForRetrace();
    EXPECT_EQ(gPower, 1);
}

TEST(OSReset, APressWithoutCallbackWaitsForOne)
{
    ButtonsGuard guard;
    platform::os::PressPowerButton();
    VIWaitForRetrace();
    EXPECT_TRUE(platform::os::IsPowerPressPending());
    OSPowerCallback old = OSSetPowerCallback([] { ++gPower; });
    EXPECT_EQ(old, nullptr);
    VIWaitForRetrace();
    EXPECT_EQ(gPower, 1);
    EXPECT_FALSE(platform::os::IsPowerPressPending());
}

// The frame loop's end of a frame counts it, shown or not, and delivers the press there: a run that never
// waits for the video still ends.
TEST(OSReset, FrameLimitPressesPowerAtTheEndOfTheNthFrameOnce)
{
    ButtonsGuard guard;
    OSSetPowerCallback([] { ++gPower; });
    platform::os::SetPowerAfterFrames(3);
    platform::os::OnFrameEnd();
    platform::os::OnFrameEnd();
    EXPECT_EQ(gPower, 0);
    platform::os::OnFrameEnd();
    EXPECT_EQ(gPower, 1);
    // The count must equal the limit to press, so frames 4 to 8 add nothing.
    for (int i = 0; i < 5; ++i)
    {
        platform::os::OnFrameEnd();
        VIWaitForRetrace();
    }
    EXPECT_EQ(gPower, 1);
}

TEST(OSReset, TheEndOfAFrameDeliversAPendingPress)
{
    ButtonsGuard guard;
    OSSetPowerCallback([] { ++gPower; });
    OSSetResetCallback([] { ++gReset; });
    platform::os::PressPowerButton();
    platform::os::PressResetButton();
    platform::os::OnFrameEnd();
    EXPECT_EQ(gPower, 1);
    EXPECT_EQ(gReset, 1);
}

TEST(OSReset, FrameLimitAcceptsOnlyPositiveNumbers)
{
    const struct
    {
        const char* text;
        bool ok;
        uint32_t frames;
    } cases[] = {{"600", true, 600},     {"1", true, 1},  {"4294967295", true, 4294967295u},
                 {"0", false, 0},        {"", false, 0},  {"-5", false, 0},
                 {"12abc", false, 0},    {" 7", false, 0}, {"4294967296", false, 0},
                 {"forever", false, 0}};
    for (const auto& c : cases)
    {
        // A sentinel: a refused text must leave the output untouched.
        uint32_t frames = 12345;
        EXPECT_EQ(platform::os::ParsePowerAfterFrames(c.text, &frames), c.ok) << c.text;
        EXPECT_EQ(frames, c.ok ? c.frames : 12345u) << c.text;
    }
}

// `timeout` sends SIGTERM to the engine and then to its process group: both are one press of POWER.
TEST(OSReset, SignalsThatComeTogetherAreOnePress)
{
    ButtonsGuard guard;
    OSSetPowerCallback([] { ++gPower; });
    // The guard's reset keeps the callback from routing signals; without this call the first
    // SIGTERM would kill the test program.
    platform::os::RouteTerminationSignals();
    std::raise(SIGTERM);
    std::raise(SIGTERM);
    std::raise(SIGINT);
    EXPECT_TRUE(platform::os::IsPowerPressPending());
    VIWaitForRetrace();
    EXPECT_EQ(gPower, 1);
}

TEST(OSResetDeathTest, ALaterSignalEndsARunThePressDidNotEnd)
{
    // Runs in a child process, so the 100 ms window does not leak into other tests. The 200 ms
    // sleep puts the third SIGTERM outside it, and the default action kills the child. Exit code 2
    // means no press was pending, 3 that the child survived.
    EXPECT_EXIT(
        {
            platform::os::ResetButtons();
            platform::os::SetSamePressTime(100);
            platform::os::RouteTerminationSignals();
            std::raise(SIGTERM);
            std::raise(SIGTERM);  // still the same press
            if (!platform::os::IsPowerPressPending())
            {
                _exit(2);
            }
            usleep(200 * 1000);
            std::raise(SIGTERM);
            _exit(3);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}
