#include "Platform/OS/OSReset.h"

#include <time.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>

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
// process and then to its group, so the engine gets two at once.
const int64_t kSamePressMs = 500;
// Touched by the handler only; both signals are blocked while it runs, so it never runs twice at once.
bool gSignalled = false;
int64_t gFirstSignalMs = 0;

extern "C" void OnTerminationSignal(int signal)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t ms = int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    if (!gSignalled)
    {
        gSignalled = true;
        gFirstSignalMs = ms;
        gPowerPending = 1;
        return;
    }
    if (ms - gFirstSignalMs < kSamePressMs)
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
        char* end = nullptr;
        unsigned long frames = std::strtoul(text, &end, 10);
        if (end != text && *end == '\0')
        {
            gPowerAfterFrames = (uint32_t)frames;
            gFramesSeen = 0;
        }
    }
    platform::os::RouteTerminationSignals();
}
}  // namespace

extern "C"
{
    OSResetCallback OSSetResetCallback(OSResetCallback callback)
    {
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
    gSignalled = false;
    gSignalsRouted = true;
}

void SetPowerAfterFrames(uint32_t frames)
{
    gHostSettingsRead = true;
    gPowerAfterFrames = frames;
    gFramesSeen = 0;
}

void OnRetrace()
{
    ++gFramesSeen;
    if (gPowerAfterFrames != 0 && gFramesSeen == gPowerAfterFrames)
    {
        gPowerPending = 1;
    }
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
