/*
 * Keeps one status record per controller port, together with the last motor command and counts of
 * resets and recalibrations. SetPort fills the records; PADRead copies each one, lets the
 * controller script work on the copy and returns a mask of the connected ports. The first PADInit
 * after start or Reset unplugs every port, so SetPort has to come after it.
 */
#include "Platform/PAD/PAD.h"

#include <cmath>

#include "Platform/WPAD/WPADScript.h"

namespace
{
PADStatus gPorts[PAD_MAX_CONTROLLERS];
uint32_t gMotor[PAD_MAX_CONTROLLERS];
uint32_t gResets[PAD_MAX_CONTROLLERS];
uint32_t gRecalibrations[PAD_MAX_CONTROLLERS];
bool gInitialised = false;

void Unplugged(PADStatus& s)
{
    s = PADStatus();
    // A zeroed record has err 0, which is PAD_ERR_NONE and would read as connected.
    s.err = PAD_ERR_NO_CONTROLLER;
}

void ClampStick(int8_t& x, int8_t& y, float radius)
{
    const float length = std::sqrt(float(x) * x + float(y) * y);
    if (length > radius)
    {
        // Both axes shrink by the same factor, which keeps the direction: (30, 40) has length 50,
        // and with radius 44 it becomes (26, 35). A centred stick never gets here, so the division
        // cannot be by zero.
        x = static_cast<int8_t>(std::lround(x * radius / length));
        y = static_cast<int8_t>(std::lround(y * radius / length));
    }
}
}  // namespace

extern "C" bool PADInit(void)
{
    if (!gInitialised)
    {
        for (PADStatus& s : gPorts)
        {
            Unplugged(s);
        }
        gInitialised = true;
    }
    return true;
}

extern "C" uint32_t PADRead(PADStatus* status)
{
    uint32_t connected = 0;
    for (uint32_t p = 0; p < PAD_MAX_CONTROLLERS; ++p)
    {
        PADStatus s = gPorts[p];
        // The script gets a copy, so what it writes lasts for this read only.
        platform::wpad::ScriptedPad(p, &s);
        status[p] = s;
        // Port 0 is the top bit and later ports follow downwards: port 2 gives 0x20000000.
        connected |= s.err == PAD_ERR_NONE ? (PAD_CHAN0_BIT >> p) : 0;
    }
    return connected;
}

extern "C" void PADClampCircle(PADStatus* status)
{
    for (uint32_t p = 0; p < PAD_MAX_CONTROLLERS; ++p)
    {
        ClampStick(status[p].stickX, status[p].stickY, 56.0f);
        ClampStick(status[p].substickX, status[p].substickY, 44.0f);
    }
}

extern "C" bool PADReset(uint32_t mask)
{
    for (uint32_t p = 0; p < PAD_MAX_CONTROLLERS; ++p)
    {
        gResets[p] += (mask & (PAD_CHAN0_BIT >> p)) != 0 ? 1 : 0;
    }
    return true;
}

extern "C" bool PADRecalibrate(uint32_t mask)
{
    for (uint32_t p = 0; p < PAD_MAX_CONTROLLERS; ++p)
    {
        gRecalibrations[p] += (mask & (PAD_CHAN0_BIT >> p)) != 0 ? 1 : 0;
    }
    return true;
}

extern "C" void PADControlMotor(int32_t port, uint32_t command)
{
    if (port >= 0 && port < PAD_MAX_CONTROLLERS)
    {
        gMotor[port] = command;
    }
}

namespace platform
{
namespace pad
{
void SetPort(uint32_t port, const PADStatus& status)
{
    if (port < PAD_MAX_CONTROLLERS)
    {
        gPorts[port] = status;
    }
}
uint32_t GetMotor(uint32_t port) { return port < PAD_MAX_CONTROLLERS ? gMotor[port] : 0; }
uint32_t GetResetCount(uint32_t port) { return port < PAD_MAX_CONTROLLERS ? gResets[port] : 0; }
uint32_t GetRecalibrateCount(uint32_t port) { return port < PAD_MAX_CONTROLLERS ? gRecalibrations[port] : 0; }
void Reset()
{
    for (uint32_t p = 0; p < PAD_MAX_CONTROLLERS; ++p)
    {
        Unplugged(gPorts[p]);
        gMotor[p] = 0;
        gResets[p] = 0;
        gRecalibrations[p] = 0;
    }
    gInitialised = false;
}
}  // namespace pad
}  // namespace platform
