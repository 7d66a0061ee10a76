/*
 * Passes time and sleep requests to the console's OS and paces frames by the display's retrace.
 */
#include "Engine/Libraries/H/Kernel/HKClock.h"

#include "Platform/OS/OS.h"
#include "Platform/OS/OSReset.h"
#include "Platform/VI/VI.h"

namespace
{
uint32_t gRetraceAtFrameEnd = 0;
bool gFrameEnded = false;
}  // namespace

int64_t HKGetTime()
{
    return OSGetTime();
}

uint32_t HKGetTicksPerSecond()
{
    return OS_TIMER_CLOCK;
}

void HKSleepTicks(int64_t ticks)
{
    OSSleepTicks(ticks);
}

void HKEndFrame()
{
    // Waits only if no retrace has passed since the last frame end, so a late frame is not delayed
    // further.
    if (gFrameEnded && VIGetRetraceCount() == gRetraceAtFrameEnd)
    {
        VIWaitForRetrace();
    }
    gFrameEnded = true;
    gRetraceAtFrameEnd = VIGetRetraceCount();
    platform::os::OnFrameEnd();
}
