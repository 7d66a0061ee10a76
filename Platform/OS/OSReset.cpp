#include "Platform/OS/OSReset.h"

#include <csignal>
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

extern "C" void OnTerminationSignal(int)
{
    gPowerPending = 1;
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
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;  // a second signal is not caught: it ends a stuck run
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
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
