/*
 * Turns clock ticks into seconds; Reset and GetElapsed both go through Update, so the last tick
 * moves along and no span is counted twice.
 */
#include "Engine/framework/Timing/EFTimer.h"

#include "Engine/Libraries/H/Kernel/HKClock.h"

EFTimer::EFTimer() : mfElapsed(0.0f), mLastTime(HKGetTime())
{
    Reset();
}

EFTimer::~EFTimer() {}

void EFTimer::Reset()
{
    Update();
    mfElapsed = 0.0f;
}

float EFTimer::Update()
{
    const int64_t now = HKGetTime();
    float seconds = (float)(now - mLastTime) / (float)HKGetTicksPerSecond();
    mfElapsed += seconds;
    mLastTime = now;
    return seconds;
}

float EFTimer::GetElapsed()
{
    Update();
    return mfElapsed;
}
