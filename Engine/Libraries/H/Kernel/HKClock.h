// Kernel clock: the console's time base as the engine's timers read it.
#pragma once

#include <cstdint>

// Ticks of the time base since start-up.
int64_t HKGetTime();
// Ticks of the time base per second.
uint32_t HKGetTicksPerSecond();
// Gives the processor away for at least ticks of the time base.
void HKSleepTicks(int64_t ticks);
// The end of a frame of the main loop. A frame that waited for no video retrace (it showed nothing)
// waits for one here, so that it is paced like a shown frame; the end of a frame is also where the
// host's frame limit counts and the console's buttons are delivered.
void HKEndFrame();
