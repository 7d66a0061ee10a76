/*
 * Adds up the ticks between Start and Stop and converts the sum to seconds.
 */
#include "Engine/Libraries/H/Graphics/WII/HGChrono_SP.h"

#include "Platform/OS/OS.h"

void HGChrono_SP::Start()
{
    muStart = (uint64_t)OSGetTime();
}

void HGChrono_SP::Stop()
{
    // Low words suffice even across a wrap: start 0xFFFFFFF0 and stop 0x10 give 32 ticks.
    const int32_t interval = (int32_t)((uint32_t)(uint64_t)OSGetTime() - (uint32_t)muStart);
    muTotal += (uint64_t)(int64_t)interval;
}

float HGChrono_SP::GetTotalInSeconds() const
{
    // The time base ticks at a quarter of the bus clock.
    return (float)(uint32_t)muTotal / (float)(OS_BUS_CLOCK / 4);
}
