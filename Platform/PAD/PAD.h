// Stand-in for the console's controller-port library: four ports whose state comes from the controller
// script (Platform/WPAD/WPADScript.h) or a test.
#pragma once

#include <cstdint>

#define PAD_MAX_CONTROLLERS 4
#define PAD_ERR_NONE 0
#define PAD_ERR_NO_CONTROLLER -1
#define PAD_ERR_NOT_READY -2
#define PAD_ERR_TRANSFER -3
#define PAD_CHAN0_BIT 0x80000000u

struct PADStatus
{
    uint16_t button;
    int8_t stickX, stickY;
    int8_t substickX, substickY;
    uint8_t triggerLeft, triggerRight;
    uint8_t analogA, analogB;
    int8_t err;
};

extern "C"
{
    bool PADInit(void);
    // Fills four records; a port without a controller reports PAD_ERR_NO_CONTROLLER.
    uint32_t PADRead(PADStatus* status);
    // Keeps both sticks inside their circles (main 56, C-stick 44) and the triggers' ranges.
    void PADClampCircle(PADStatus* status);
    bool PADReset(uint32_t mask);
    // Takes the sticks' and triggers' rest positions again on the ports of the mask.
    bool PADRecalibrate(uint32_t mask);
    void PADControlMotor(int32_t port, uint32_t command);
}

namespace platform
{
namespace pad
{
// The test hook: what a port reports from the next read on (err PAD_ERR_NO_CONTROLLER: unplugged).
void SetPort(uint32_t port, const PADStatus& status);
// The last motor command of a port and how many resets it had.
uint32_t GetMotor(uint32_t port);
uint32_t GetResetCount(uint32_t port);
uint32_t GetRecalibrateCount(uint32_t port);
void Reset();
}  // namespace pad
}  // namespace platform
