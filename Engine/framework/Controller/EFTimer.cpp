/*
 * Measures elapsed time in seconds; Reset and GetElapsed both run Update, so calling them restarts
 * the interval that the next Update returns.
 */
#include "Engine/framework/Controller/EFTimer.h"

#include "Platform/OS/OS.h"

EFTimer::EFTimer() : mfElapsed(0.0f), mLastTime(OSGetTime())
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
    OSTime now = OSGetTime();
    float seconds = (float)(now - mLastTime) / (float)(OS_BUS_CLOCK / 4);
    mfElapsed += seconds;
    mLastTime = now;
    return seconds;
}

float EFTimer::GetElapsed()
{
    Update();
    return mfElapsed;
}
