// Stand-in for the console's serial interface: only the controller sampling rate the engine sets.
#pragma once

#include <cstdint>

extern "C"
{
    // msec: the sampling interval index of the console (0 to 11); larger values are clamped to 11.
    void SISetSamplingRate(uint32_t msec);
    uint32_t SIGetSamplingRate(void);
}

namespace platform
{
namespace si
{
// Back to the power-on value (0: sample once per frame).
void Reset();
}  // namespace si
}  // namespace platform
