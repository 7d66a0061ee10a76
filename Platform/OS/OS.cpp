/*
 * Backs the console's OS calls with host facilities: time, calendar, interrupt state, mutexes,
 * reports and program exit. Time readings go through OSGetTime, which asks an installed test clock
 * or else the host's monotonic clock, counted from its first reading; OSInit takes that reading,
 * so it belongs at start-up. Calendar conversions add or subtract a base in seconds since 2000.
 * Interrupts are only a counter, but enabling them also runs the pending deliveries. Reports and
 * the closing messages of the exit calls all pass through Emit, which hands them to the test sink
 * or stderr.
 */
#include "Platform/OS/OS.h"

#include "Platform/OS/OSThread.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace
{
// Null means the host clock. A set clock also turns OSSleepTicks into an immediate return.
std::atomic<platform::os::ClockFn> gClock{nullptr};
std::atomic<int64_t> gManualTime{0};
std::atomic<platform::os::ReportSink> gSink{nullptr};
int64_t gCalendarBase = -1;  // -1: take the host's wall clock at first use
int gInterruptDepth = 0;

// Seconds from 1970-01-01 to 2000-01-01.
constexpr int64_t kEpochOffset = 946684800;

// The static start is fixed by the first call, which therefore returns close to zero.
OSTime HostTicks()
{
    using namespace std::chrono;
    static const steady_clock::time_point start = steady_clock::now();
    int64_t ns = duration_cast<nanoseconds>(steady_clock::now() - start).count();
    // ticks = ns * 60.75 MHz / 1e9 without overflow for centuries.
    return (OSTime)((ns / 1000000000) * OS_TIMER_CLOCK +
                    (ns % 1000000000) * (int64_t)OS_TIMER_CLOCK / 1000000000);
}

OSTime ManualTicks()
{
    return gManualTime.load();
}

// The wall clock is read once and kept, so later conversions in both directions use the same base.
// A negative value passed to SetCalendarBase makes the next use read the wall clock again.
int64_t CalendarBase()
{
    if (gCalendarBase < 0)
    {
        gCalendarBase = (int64_t)std::time(nullptr) - kEpochOffset;
    }
    return gCalendarBase;
}

bool IsLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

void Emit(const char* text)
{
    platform::os::ReportSink sink = gSink.load();
    if (sink)
    {
        sink(text);
    }
    else
    {
        std::fputs(text, stderr);
        // Flushed at once so that the text is out even when the caller aborts next.
        std::fflush(stderr);
    }
}
}  // namespace

extern "C"
{
    void OSInit(void)
    {
        (void)HostTicks();
    }

    OSTime OSGetTime(void)
    {
        platform::os::ClockFn clock = gClock.load();
        return clock ? clock() : HostTicks();
    }

    // Keeps the low 32 bits, which wrap after about 70.7 seconds (4294967296 / 60750000). Unsigned
    // subtraction of two ticks still gives the right interval across one wrap.
    OSTick OSGetTick(void)
    {
        return (OSTick)(uint64_t)OSGetTime();
    }

    void OSSleepTicks(OSTime ticks)
    {
        // With a test clock, sleeping on the host would not move the time the caller reads, so
        // there is nothing to wait for.
        if (ticks <= 0 || gClock.load() != nullptr)
        {
            return;
        }
        const int64_t ns = (ticks / OS_TIMER_CLOCK) * 1000000000 +
                           (ticks % OS_TIMER_CLOCK) * 1000000000 / (int64_t)OS_TIMER_CLOCK;
        timespec rest = {(time_t)(ns / 1000000000), (long)(ns % 1000000000)};
        // A signal (the POWER button's) cuts the sleep short; the caller reads the clock again anyway.
        clock_nanosleep(CLOCK_MONOTONIC, 0, &rest, nullptr);
    }

    // Takes whole years and then whole months off the day count; what remains after the years is
    // yday, and after the months mday less one. Day 59 stays in 2000 (366 days), so yday is 59;
    // January takes 31 and leaves 28, which is below February's 29, giving mon 1 and mday 29. The
    // weekday is (59 + 6) % 7 = 2, a Tuesday.
    void OSTicksToCalendarTime(OSTime ticks, OSCalendarTime* td)
    {
        int64_t totalUsec = ticks / (OS_TIMER_CLOCK / 1000000) + (int64_t)CalendarBase() * 1000000;
        int64_t secs = totalUsec / 1000000;
        int64_t rem = totalUsec % 1000000;
        td->msec = (int)(rem / 1000);
        td->usec = (int)(rem % 1000);
        int64_t days = secs / 86400;
        int64_t daySec = secs % 86400;
        td->hour = (int)(daySec / 3600);
        td->min = (int)(daySec % 3600 / 60);
        td->sec = (int)(daySec % 60);
        td->wday = (int)((days + 6) % 7);  // 2000-01-01 was a Saturday
        int year = 2000;
        while (true)
        {
            int len = IsLeap(year) ? 366 : 365;
            if (days < len)
            {
                break;
            }
            days -= len;
            ++year;
        }
        td->year = year;
        td->yday = (int)days;
        static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        int mon = 0;
        while (true)
        {
            int len = kMonthDays[mon] + (mon == 1 && IsLeap(year) ? 1 : 0);
            if (days < len)
            {
                break;
            }
            days -= len;
            ++mon;
        }
        td->mon = mon;
        td->mday = (int)days + 1;
    }

    // Goes the other way by adding up the days of the years since 2000, the months before td->mon
    // and the days before td->mday. wday and yday are not read, so a caller need not fill them.
    // Taking off the base turns the calendar seconds back into time since start-up.
    OSTime OSCalendarTimeToTicks(const OSCalendarTime* td)
    {
        static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        int64_t days = 0;
        for (int y = 2000; y < td->year; ++y)
        {
            days += IsLeap(y) ? 366 : 365;
        }
        for (int m = 0; m < td->mon; ++m)
        {
            days += kMonthDays[m] + (m == 1 && IsLeap(td->year) ? 1 : 0);
        }
        days += td->mday - 1;
        int64_t secs = days * 86400 + td->hour * 3600 + td->min * 60 + td->sec - CalendarBase();
        int64_t usec = secs * 1000000 + td->msec * 1000 + td->usec;
        return usec * (OS_TIMER_CLOCK / 1000000);
    }

    // The answer is the level to hand to OSRestoreInterrupts: 1 for the outermost call, 0 for one
    // made while already disabled.
    BOOL OSDisableInterrupts(void)
    {
        BOOL wasEnabled = gInterruptDepth == 0;
        ++gInterruptDepth;
        return wasEnabled;
    }

    // Enabling interrupts is an interrupt point: the stand-ins' devices deliver what became due.
    BOOL OSEnableInterrupts(void)
    {
        BOOL wasEnabled = gInterruptDepth == 0;
        // Cleared before the delivery, so whatever runs there sees interrupts enabled.
        gInterruptDepth = 0;
        platform::os::DeliverInterrupts();
        return wasEnabled;
    }

    // A level of 0 leaves the depth as it is, without counting down. Two nested disables return 1
    // and 0 and bring the depth to 2; the inner restore keeps it at 2, and the outer one drops it
    // to 0 and delivers.
    BOOL OSRestoreInterrupts(BOOL level)
    {
        BOOL wasEnabled = gInterruptDepth == 0;
        if (level)
        {
            gInterruptDepth = 0;
            platform::os::DeliverInterrupts();
        }
        return wasEnabled;
    }

    void DCFlushRange(void*, uint32_t) {}
    void DCFlushRangeNoSync(void*, uint32_t) {}
    void DCStoreRange(void*, uint32_t) {}
    void DCStoreRangeNoSync(void*, uint32_t) {}
    void DCInvalidateRange(void*, uint32_t) {}
    void ICInvalidateRange(void*, uint32_t) {}
    void PPCSync(void) {}

    void OSInitMutex(OSMutex* mutex)
    {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        // A default pthread mutex may deadlock when its owner locks it again; the recursive type
        // counts the locks instead.
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&mutex->impl, &attributes);
        pthread_mutexattr_destroy(&attributes);
        mutex->count = 0;
    }

    void OSLockMutex(OSMutex* mutex)
    {
        pthread_mutex_lock(&mutex->impl);
        // The count changes only while the lock is held: raised after locking here, lowered before
        // unlocking in OSUnlockMutex. Swapping either pair would let two threads change it at
        // once.
        ++mutex->count;
    }

    void OSUnlockMutex(OSMutex* mutex)
    {
        --mutex->count;
        pthread_mutex_unlock(&mutex->impl);
    }

    BOOL OSTryLockMutex(OSMutex* mutex)
    {
        if (pthread_mutex_trylock(&mutex->impl) == 0)
        {
            ++mutex->count;
            return 1;
        }
        return 0;
    }

    void OSVReport(const char* fmt, va_list args)
    {
        char buf[4096];
        va_list again;
        // The first formatting uses up args, so a second pass needs its own copy, taken
        // beforehand.
        va_copy(again, args);
        const int n = std::vsnprintf(buf, sizeof(buf), fmt, args);
        // vsnprintf returns the full length without the terminator: 4095 characters still fit the
        // buffer, while 4096 need the second pass with 4097 bytes.
        if (n >= (int)sizeof(buf))
        {
            // A long report (a frame's command log) is written whole, not cut mid-line.
            std::string whole((size_t)n + 1, '\0');
            std::vsnprintf(&whole[0], whole.size(), fmt, again);
            Emit(whole.c_str());
        }
        else
        {
            Emit(buf);
        }
        va_end(again);
    }

    void OSReport(const char* fmt, ...)
    {
        va_list args;
        va_start(args, fmt);
        OSVReport(fmt, args);
        va_end(args);
    }

    void OSPanic(const char* file, int line, const char* fmt, ...)
    {
        char buf[4096];
        int n = std::snprintf(buf, sizeof(buf), "PANIC %s:%d: ", file, line);
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(buf + n, sizeof(buf) - (size_t)n, fmt, args);
        va_end(args);
        Emit(buf);
        Emit("\n");
        std::abort();
    }

    void OSShutdownSystem(void)
    {
        Emit("OS: the console turns off\n");
        // _Exit runs no exit handlers or static destructors and need not write out buffered
        // streams, so all of them are flushed first.
        std::fflush(nullptr);
        std::_Exit(0);
    }

    void OSReturnToMenu(void)
    {
        Emit("OS: back to the system menu\n");
        std::fflush(nullptr);
        std::_Exit(0);
    }

    void OSReturnToDataManager(void)
    {
        Emit("OS: to the data manager\n");
        std::fflush(nullptr);
        std::_Exit(0);
    }

    // The two colours are ignored; only the message is reported before the program aborts.
    void OSFatal(uint32_t, uint32_t, const char* msg)
    {
        Emit("FATAL: ");
        Emit(msg);
        Emit("\n");
        std::abort();
    }

}  // extern "C"

namespace platform
{
namespace os
{
void SetTestClock(ClockFn clock)
{
    gClock.store(clock);
}
void UseManualClock(OSTime start)
{
    // The time is stored before the clock is switched, so the first reading through the manual
    // clock already gives start.
    gManualTime.store(start);
    gClock.store(&ManualTicks);
}
void SetManualTime(OSTime ticks)
{
    // Seen by OSGetTime only while the manual clock is installed.
    gManualTime.store(ticks);
}
void AdvanceManualTime(OSTime ticks)
{
    gManualTime.fetch_add(ticks);
}
void SetCalendarBase(int64_t secondsSince2000)
{
    gCalendarBase = secondsSince2000;
}
void SetReportSink(ReportSink sink)
{
    gSink.store(sink);
}
int InterruptDisableDepth()
{
    return gInterruptDepth;
}
}  // namespace os
}  // namespace platform
