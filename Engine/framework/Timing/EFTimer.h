// Elapsed-time counter on the console's time base.
#pragma once

#include <cstdint>

class EFTimer
{
public:
    EFTimer();
    virtual ~EFTimer();
    // Restarts the count at 0.
    virtual void Reset();
    // Adds the time since the last update; returns the seconds added.
    virtual float Update();
    // Seconds since the last Reset (updates first).
    virtual float GetElapsed();

private:
    float mfElapsed;
    int64_t mLastTime;  // console ticks
};
