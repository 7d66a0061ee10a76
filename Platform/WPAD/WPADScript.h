// The controllers' state behind the remote and controller-port stand-ins: set by tests, or read from a
// script file named by PLATFORM_INPUT_SCRIPT. The script's clock moves one frame each time channel 0 is
// probed (the input library probes it once per frame). A script line sets a channel's state from a frame
// on:
//   <frame> <channel 0-3: remote> [type=none|remote|nunchuk|classic|unknown] [buttons=HEX] [ext=HEX]
//           [stick=X,Y] [rstick=X,Y] [accel=X,Y,Z] [naccel=X,Y,Z] [pointer=X,Y] [valid=N] [dist=D]
//           [triggers=L,R] [battery=0-4] [low=0|1] [error=N]
//   <frame> <channel 4-7: port 0-3> [type=none|pad] [buttons=HEX] [stick=X,Y] [cstick=X,Y] [triggers=L,R]
//           [analog=A,B] [error=N]
// '#' starts a comment; fields not named keep their value.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/KPAD/KPAD.h"
#include "Platform/PAD/PAD.h"

namespace platform
{
namespace wpad
{
struct RemoteState
{
    KPADStatus mSample{};  // dev_type and wpad_err say whether a device answers
    uint8_t mBattery = 4;
    uint8_t mLowBattery = 0;
    RemoteState() { mSample.dev_type = 253; }
};

void SetRemote(uint32_t channel, const RemoteState& state);
const RemoteState& GetRemote(uint32_t channel);
// Replaces the script (and the clock): false with the line and the reason when a line is malformed
// (nothing of it is taken).
bool LoadScript(const std::string& text, std::string* error);
// One frame of the script: the lines of the next frame are applied.
void AdvanceFrame();
uint32_t GetScriptFrame();
// The scripted state of a controller port, when the script names it (else status stays as it is).
void ScriptedPad(uint32_t port, PADStatus* status);
// What the library was told, for tests.
uint32_t GetMotor(uint32_t channel);
bool IsDpdEnabled(uint32_t channel);
uint32_t GetDisconnects(uint32_t channel);
uint32_t GetReconnects();
// How a remote leaves: after WPADDisconnect it keeps answering for `polls` polls of it (WPADProbe,
// WPADGetInfo); kNever: it never goes. 0 (the default) goes at once.
const uint32_t kNever = 0xFFFFFFFFu;
void SetDisconnectPolls(uint32_t channel, uint32_t polls);
// How long WPADReconnect lasts: the status reads WPAD_STATE_RECONNECTING for that many status polls
// (kNever: for ever; 1 by default).
void SetReconnectPolls(uint32_t polls);
// The library's status from now on (WPAD_STATE_SETUP by default).
void SetStatus(int32_t status);
void Reset();
}  // namespace wpad
}  // namespace platform
