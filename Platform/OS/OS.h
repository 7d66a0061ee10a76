// Stand-in for the console's operating-system library: the subset the engine calls.
// Deterministic and headless; tests inject the clock through OSSetTestClock.
#pragma once

#include <pthread.h>

#include <cstdarg>
#include <cstdint>

typedef int64_t OSTime;
typedef uint32_t OSTick;
typedef int BOOL;

// The console's bus runs at 243 MHz; its time base ticks at a quarter of that.
#define OS_BUS_CLOCK 243000000u
#define OS_TIMER_CLOCK (OS_BUS_CLOCK / 4)

#define OSTicksToSeconds(ticks) ((ticks) / OS_TIMER_CLOCK)
#define OSTicksToMilliseconds(ticks) ((ticks) / (OS_TIMER_CLOCK / 1000))
#define OSTicksToMicroseconds(ticks) (((ticks)*8) / (OS_TIMER_CLOCK / 125000))
#define OSSecondsToTicks(sec) ((sec)*OS_TIMER_CLOCK)
#define OSMillisecondsToTicks(msec) ((msec) * (OS_TIMER_CLOCK / 1000))
#define OSMicrosecondsToTicks(usec) (((usec) * (OS_TIMER_CLOCK / 125000)) / 8)

extern "C"
{
    void OSInit(void);

    // Time base: 64-bit ticks since start-up, and its low 32 bits.
    OSTime OSGetTime(void);
    OSTick OSGetTick(void);
    // Gives the processor away for at least ticks of the time base (nothing for 0 or less). With a test
    // clock it returns at once: the test's clock, not the host's, is what moves.
    void OSSleepTicks(OSTime ticks);

    // Calendar form of a time base value (the console's epoch is 2000-01-01 00:00:00).
    struct OSCalendarTime
    {
        int sec;   // 0-59
        int min;   // 0-59
        int hour;  // 0-23
        int mday;  // 1-31
        int mon;   // 0-11
        int year;  // e.g. 2026
        int wday;  // 0-6, 0 is Sunday
        int yday;  // 0-365
        int msec;  // 0-999
        int usec;  // 0-999
    };
    void OSTicksToCalendarTime(OSTime ticks, OSCalendarTime* td);
    OSTime OSCalendarTimeToTicks(const OSCalendarTime* td);

    // Interrupts: the engine is single-threaded; these only nest and report the previous state.
    BOOL OSDisableInterrupts(void);
    BOOL OSEnableInterrupts(void);
    BOOL OSRestoreInterrupts(BOOL level);

    // Caches: coherent on the host, so these do nothing.
    void DCFlushRange(void* addr, uint32_t nBytes);
    void DCFlushRangeNoSync(void* addr, uint32_t nBytes);
    void DCStoreRange(void* addr, uint32_t nBytes);
    void DCStoreRangeNoSync(void* addr, uint32_t nBytes);
    void DCInvalidateRange(void* addr, uint32_t nBytes);
    void ICInvalidateRange(void* addr, uint32_t nBytes);
    void PPCSync(void);

    // Recursive mutex, as the console's: the owning thread may lock it again. The console has no call
    // that destroys a mutex, so its state lives in the structure itself and holds nothing to release.
    struct OSMutex
    {
        pthread_mutex_t impl;
        int32_t count;
    };
    void OSInitMutex(OSMutex* mutex);
    void OSLockMutex(OSMutex* mutex);
    void OSUnlockMutex(OSMutex* mutex);
    BOOL OSTryLockMutex(OSMutex* mutex);

    // Debug output. OSReport writes to the debug sink (stderr unless a test captures it).
    void OSReport(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    void OSVReport(const char* fmt, va_list args);
    [[noreturn]] void OSPanic(const char* file, int line, const char* fmt, ...)
        __attribute__((format(printf, 3, 4)));
    void OSFatal(uint32_t fg, uint32_t bg, const char* msg);

    // The console leaves the program: turned off, or back to its system menu. On the host the process
    // ends (status 0) with a line that says which.
    [[noreturn]] void OSShutdownSystem(void);
    [[noreturn]] void OSReturnToMenu(void);
    // To the console's save-data manager: on the host the process ends (status 0) with a line.
    [[noreturn]] void OSReturnToDataManager(void);

}  // extern "C"

#define OSHalt(msg) OSPanic(__FILE__, __LINE__, msg)

// Test hooks (host only).
namespace platform
{
namespace os
{
// A clock returns the time base in ticks. nullptr restores the host's monotonic clock.
typedef OSTime (*ClockFn)();
void SetTestClock(ClockFn clock);

// Manual clock for tests: SetManualTime fixes the time base, AdvanceManualTime moves it on.
void UseManualClock(OSTime start = 0);
void SetManualTime(OSTime ticks);
void AdvanceManualTime(OSTime ticks);

// Seconds since 2000-01-01 of the calendar clock's start (defaults to the host's wall clock).
void SetCalendarBase(int64_t secondsSince2000);

// Debug output sink; nullptr restores stderr. OSPanic and OSFatal also go through it.
typedef void (*ReportSink)(const char* text);
void SetReportSink(ReportSink sink);

// Nesting depth of OSDisableInterrupts (0 = enabled).
int InterruptDisableDepth();
}  // namespace os
}  // namespace platform
