// Kernel clock: the console's time base as the engine's timers read it.
#pragma once

#include <cstdint>

// Ticks of the time base since start-up.
int64_t HKGetTime();
// Ticks of the time base per second.
uint32_t HKGetTicksPerSecond();
// Gives the processor away for at least ticks of the time base.
void HKSleepTicks(int64_t ticks);
