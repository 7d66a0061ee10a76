#include "Engine/Libraries/H/Kernel/HKClock.h"

#include "Platform/OS/OS.h"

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
