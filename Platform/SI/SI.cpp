/*
 * Keeps one sampling rate for the setter, getter and reset; the setter caps it at 11 before
 * storing.
 */
#include "Platform/SI/SI.h"

namespace
{
uint32_t gSamplingRate = 0;
}

extern "C"
{
    void SISetSamplingRate(uint32_t msec)
    {
        gSamplingRate = msec > 11u ? 11u : msec;
    }
    uint32_t SIGetSamplingRate(void)
    {
        return gSamplingRate;
    }
}

namespace platform
{
namespace si
{
void Reset()
{
    gSamplingRate = 0;
}
}  // namespace si
}  // namespace platform
