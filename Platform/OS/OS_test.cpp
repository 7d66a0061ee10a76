/*
 * Checks the time base, calendar, mutex and interrupt functions of the OS layer. The time tests
 * swap the host clock for a manual one, which is process-wide state, so a guard object takes it
 * away again when the test ends.
 */
#include "Platform/OS/OS.h"

#include <gtest/gtest.h>

namespace
{
struct ClockGuard
{
    // As a destructor this also runs when a test is left early, so later tests do not inherit the
    // manual clock.
    ~ClockGuard() { platform::os::SetTestClock(nullptr); }
};
}  // namespace

TEST(OSTime, ManualClockDrivesTimeBaseAndTick)
{
    ClockGuard guard;
    platform::os::UseManualClock(OSSecondsToTicks(3LL));
    EXPECT_EQ(OSGetTime(), 3LL * OS_TIMER_CLOCK);
    platform::os::AdvanceManualTime(OSMillisecondsToTicks(250LL));
    // 3 s from the start value plus the 250 ms step gives 3250.
    EXPECT_EQ(OSTicksToMilliseconds(OSGetTime()), 3250);
    // The tick is the low 32 bits and wraps.
    platform::os::SetManualTime(0x100000005LL);
    // 0x100000005 is 2^32 + 5, so 5 remains.
    EXPECT_EQ(OSGetTick(), 5u);
}

// A sleep lasts at least its ticks on the host's clock; under a test clock it does not wait at all.
TEST(OSTime, SleepTicksWaitsOnTheHostClockOnly)
{
    ClockGuard guard;
    const OSTime before = OSGetTime();
    OSSleepTicks(OSMillisecondsToTicks(3LL));
    EXPECT_GE(OSGetTime() - before, OSMillisecondsToTicks(3LL));

    platform::os::UseManualClock(0);
    OSSleepTicks(OSSecondsToTicks(3600LL));  // would hang the test if it slept
    EXPECT_EQ(OSGetTime(), 0);
}

TEST(OSTime, CalendarRoundTripAcrossLeapDay)
{
    platform::os::SetCalendarBase(0);
    OSCalendarTime t{};
    t.year = 2024;
    // Months count from 0, so 1 is February.
    t.mon = 1;
    t.mday = 29;
    t.hour = 23;
    t.min = 59;
    t.sec = 58;
    t.msec = 123;
    OSTime ticks = OSCalendarTimeToTicks(&t);
    OSCalendarTime back{};
    OSTicksToCalendarTime(ticks, &back);
    EXPECT_EQ(back.year, 2024);
    EXPECT_EQ(back.mon, 1);
    EXPECT_EQ(back.mday, 29);
    EXPECT_EQ(back.hour, 23);
    EXPECT_EQ(back.min, 59);
    EXPECT_EQ(back.sec, 58);
    EXPECT_EQ(back.msec, 123);
    EXPECT_EQ(back.wday, 4);  // a Thursday
    OSTicksToCalendarTime(0, &back);
    EXPECT_EQ(back.year, 2000);
    // Weekdays count from Sunday as 0; tick 0 with base 0 is 1 January 2000, a Saturday.
    EXPECT_EQ(back.wday, 6);
}

TEST(OSMutex, IsRecursive)
{
    OSMutex m;
    OSInitMutex(&m);
    OSLockMutex(&m);
    EXPECT_TRUE(OSTryLockMutex(&m));
    EXPECT_EQ(m.count, 2);
    OSUnlockMutex(&m);
    OSUnlockMutex(&m);
    EXPECT_EQ(m.count, 0);
}

TEST(OSInterrupts, NestAndRestore)
{
    BOOL outer = OSDisableInterrupts();
    BOOL inner = OSDisableInterrupts();
    // Each call returns the state before it: enabled for the first, already disabled for the
    // second.
    EXPECT_TRUE(outer);
    EXPECT_FALSE(inner);
    // Restoring the inner state must leave interrupts off; only the outer one turns them on.
    OSRestoreInterrupts(inner);
    EXPECT_GT(platform::os::InterruptDisableDepth(), 0);
    OSRestoreInterrupts(outer);
    EXPECT_EQ(platform::os::InterruptDisableDepth(), 0);
}
