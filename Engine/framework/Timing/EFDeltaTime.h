// The times of one frame, handed by reference to every consumer of the frame.
#pragma once

#include <cstddef>

struct EFDeltaTime
{
    float mfRealDeltaTime;       // s, mean of the last 10 clamped frame samples
    float mfDeltaTime;           // s, real time x speed factor: what game time advances by
    float mfUnalteredDeltaTime;  // s, the latest sample before clamping
    float mfGlobalSpeedFactor;   // the speed factor used for this frame
};
static_assert(sizeof(EFDeltaTime) == 16, "EFDeltaTime is four floats");
static_assert(offsetof(EFDeltaTime, mfDeltaTime) == 4, "EFDeltaTime layout");
static_assert(offsetof(EFDeltaTime, mfUnalteredDeltaTime) == 8, "EFDeltaTime layout");
static_assert(offsetof(EFDeltaTime, mfGlobalSpeedFactor) == 12, "EFDeltaTime layout");
