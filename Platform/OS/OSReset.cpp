#include "Platform/OS/OSReset.h"

#include <time.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>

#include "Platform/OS/OS.h"
#include "Platform/OS/OSThread.h"

namespace
{
volatile std::sig_atomic_t gPowerPending = 0;
volatile std::sig_atomic_t gResetPending = 0;
OSPowerCallback gPowerCallback = nullptr;
OSResetCallback gResetCallback = nullptr;
uint32_t gFramesSeen = 0;
uint32_t gPowerAfterFrames = 0;  // 0: no limit
bool gHostSettingsRead = false;

bool gSignalsRouted = false;

// Signals that come within this time of the first are the same press: `timeout` sends SIGTERM to the
// process and then to its group, so the engine gets two at once (on a busy machine the second can come
// a good while later).
std::atomic<int32_t> gSamePressMs{2000};
// The first signal's time. The two signals may reach two threads at once: the state is claimed before
// the time is written, and a signal that finds the first one still being recorded is the same press.
enum : int32_t
{
    kNoSignal,
    kRecording,
    kRecorded,
};
std::atomic<int32_t> gSignalState{kNoSignal};
std::atomic<int32_t> gFirstSignalMs{0};
static_assert(std::atomic<int32_t>::is_always_lock_free, "the signal handler's state must be lock-free");

extern "C" void OnTerminationSignal(int signal)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Milliseconds on 31 bits: differences wrap correctly for far longer than any run.
    const int32_t ms = static_cast<int32_t>((int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000) & 0x7FFFFFFF);
    int32_t expected = kNoSignal;
    if (gSignalState.compare_exchange_strong(expected, kRecording))
    {
        gFirstSignalMs.store(ms);
        gSignalState.store(kRecorded);
        gPowerPending = 1;
        return;
    }
    if (expected != kRecorded || ((ms - gFirstSignalMs.load()) & 0x7FFFFFFF) < gSamePressMs.load())
    {
        return;
    }
    // A later signal ends a run that the press did not end. The signal stays blocked until the handler
    // returns, then takes its default action.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Reads the frame limit and routes SIGINT/SIGTERM to the POWER button; once per run.
void ArmHostSettings()
{
    if (gHostSettingsRead)
    {
        return;
    }
    gHostSettingsRead = true;
    if (const char* text = std::getenv("PLATFORM_POWER_AFTER_FRAMES"))
    {
        uint32_t frames = 0;
        if (!platform::os::ParsePowerAfterFrames(text, &frames))
        {
            OSReport("PLATFORM_POWER_AFTER_FRAMES=\"%s\" is refused: give a positive number of frames, or "
                     "leave it unset to run until the POWER button\n",
                     text);
            std::exit(1);
        }
        gPowerAfterFrames = frames;
        gFramesSeen = 0;
    }
    platform::os::RouteTerminationSignals();
}

void DeliverPresses()
{
    if (gPowerPending && gPowerCallback)
    {
        gPowerPending = 0;
        gPowerCallback();
    }
    if (gResetPending && gResetCallback)
    {
        gResetPending = 0;
        gResetCallback();
    }
}

bool DeliverDue()
{
    const bool due = (gPowerPending && gPowerCallback) || (gResetPending && gResetCallback);
    DeliverPresses();
    return due;
}

bool NothingComing()
{
    return false;
}

// The buttons interrupt at any interrupt point; they never bring an event a waiter could wait for.
const platform::os::Device kButtons = {&DeliverDue, &NothingComing};
}  // namespace

extern "C"
{
    OSResetCallback OSSetResetCallback(OSResetCallback callback)
    {
        platform::os::AddDevice(&kButtons);
        OSResetCallback old = gResetCallback;
        gResetCallback = callback;
        return old;
    }

    OSPowerCallback OSSetPowerCallback(OSPowerCallback callback)
    {
        if (callback)
        {
            ArmHostSettings();
        }
        platform::os::AddDevice(&kButtons);
        OSPowerCallback old = gPowerCallback;
        gPowerCallback = callback;
        return old;
    }
}

namespace platform
{
namespace os
{
void PressPowerButton()
{
    gPowerPending = 1;
}
void PressResetButton()
{
    gResetPending = 1;
}

void RouteTerminationSignals()
{
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    gSignalState.store(kNoSignal);
    gSignalsRouted = true;
}

void SetSamePressTime(int32_t milliseconds)
{
    gSamePressMs.store(milliseconds);
}

void SetPowerAfterFrames(uint32_t frames)
{
    gHostSettingsRead = true;
    gPowerAfterFrames = frames;
    gFramesSeen = 0;
}

bool ParsePowerAfterFrames(const char* text, uint32_t* frames)
{
    uint64_t value = 0;
    if (text == nullptr || *text == '\0')
    {
        return false;
    }
    for (const char* p = text; *p; ++p)
    {
        if (*p < '0' || *p > '9')
        {
            return false;
        }
        value = value * 10 + (uint64_t)(*p - '0');
        if (value > 0xFFFFFFFFull)
        {
            return false;
        }
    }
    if (value == 0)
    {
        return false;
    }
    *frames = (uint32_t)value;
    return true;
}

void OnRetrace()
{
    DeliverPresses();
}

void ArmHostButtons()
{
    ArmHostSettings();
}

void OnFrameEnd()
{
    ++gFramesSeen;
    if (gPowerAfterFrames != 0 && gFramesSeen == gPowerAfterFrames)
    {
        gPowerPending = 1;
    }
    DeliverPresses();
}

void ResetButtons()
{
    gPowerPending = 0;
    gResetPending = 0;
    gPowerCallback = nullptr;
    gResetCallback = nullptr;
    gFramesSeen = 0;
    gPowerAfterFrames = 0;
    gHostSettingsRead = true;
    if (gSignalsRouted)
    {
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        gSignalsRouted = false;
    }
}

bool IsPowerPressPending()
{
    return gPowerPending != 0;
}
bool IsResetPressPending()
{
    return gResetPending != 0;
}
}  // namespace os
}  // namespace platform
