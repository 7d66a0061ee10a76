// Stand-in for the console's RESET and POWER buttons.
//
// A press is recorded at once (also from a signal handler) and delivered to the installed callback at the
// next video retrace (VIWaitForRetrace), the stand-in's interrupt point; a press made while no callback is
// installed stays pending. On the host, an unattended run is ended from outside by a POWER press:
//   - SIGINT and SIGTERM press POWER. Signals within half a second of the first are the same press
//     (`timeout` sends one to the process and one to its group); a later one ends the process at once;
//   - the environment variable PLATFORM_POWER_AFTER_FRAMES=N presses POWER at the N-th retrace (unset or 0:
//     never). The engine waits for one retrace at video start-up and one per presented frame, so N-1
//     frames run.
// Both are armed when the first POWER callback is installed.
#pragma once

#include <cstdint>

extern "C"
{
    typedef void (*OSResetCallback)(void);
    typedef void (*OSPowerCallback)(void);

    // Both return the callback they replace.
    OSResetCallback OSSetResetCallback(OSResetCallback callback);
    OSPowerCallback OSSetPowerCallback(OSPowerCallback callback);
}

namespace platform
{
namespace os
{
// Async-signal-safe.
void PressPowerButton();
void PressResetButton();

// Routes SIGINT and SIGTERM to the POWER button as above (the first POWER callback does it; tests call
// it themselves). ResetButtons gives both signals their default action again.
void RouteTerminationSignals();

// Overrides PLATFORM_POWER_AFTER_FRAMES for this run (0: never), counted from the next retrace.
void SetPowerAfterFrames(uint32_t frames);

// Called by the VI stand-in at every retrace: counts frames and delivers pending presses.
void OnRetrace();

// Tests: forget callbacks, pending presses and the frame limit (the environment is not read again).
void ResetButtons();
bool IsPowerPressPending();
bool IsResetPressPending();
}  // namespace os
}  // namespace platform
