// Stand-in for the console's RESET and POWER buttons.
//
// A press is recorded at once (also from a signal handler) and delivered to the installed callback at the
// next interrupt point (see OSThread.h: a video retrace, interrupts enabled again, a wait); a press made
// while no callback is installed stays pending. On the host, an unattended run is ended from outside by a
// POWER press:
//   - SIGINT and SIGTERM press POWER. Signals within two seconds of the first are the same press
//     (`timeout` sends one to the process and one to its group); a later one ends the process at once;
//   - the environment variable PLATFORM_POWER_AFTER_FRAMES=N (a positive number; unset: never) presses
//     POWER when the N-th frame ends (the engine's frame loop reports each frame, whether it showed a
//     picture or not), so a run of N frames runs N frames. Any other value is refused: the program stops
//     with a message.
// Both are armed by ArmHostButtons, which a program's start-up calls first thing (a signal that comes
// before the POWER callback is installed stays pending), or else when the first POWER callback is
// installed.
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
// Tests: how long after the first signal another is the same press (2000 ms).
void SetSamePressTime(int32_t milliseconds);

// Overrides PLATFORM_POWER_AFTER_FRAMES for this run (0: never), counted from the next presented frame.
void SetPowerAfterFrames(uint32_t frames);
// The value of PLATFORM_POWER_AFTER_FRAMES: a positive decimal number of frames; false for anything else.
bool ParsePowerAfterFrames(const char* text, uint32_t* frames);

// Reads PLATFORM_POWER_AFTER_FRAMES and routes the signals, once per run (see above).
void ArmHostButtons();

// Called by the VI stand-in at every retrace: delivers pending presses.
void OnRetrace();
// Called by the engine's frame loop at the end of every frame: counts it against the limit and delivers
// pending presses (the end of a frame is an interrupt point).
void OnFrameEnd();

// Tests: forget callbacks, pending presses and the frame limit (the environment is not read again).
void ResetButtons();
bool IsPowerPressPending();
bool IsResetPressPending();
}  // namespace os
}  // namespace platform
