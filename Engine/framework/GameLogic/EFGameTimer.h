// A logic timer: counts the frame time of its owner game object (real or scaled, as the owner's flags
// say) and notifies it (notification 10) each time an interval has passed. Made and kept by the
// game-logic manager under its handle (0x90000000 and up).
#pragma once

#include <cstdint>

#include "Engine/framework/Database/InstanceBase.h"

class EFGameTimer : public database::InstanceBase
{
public:
    // Not paused, interval -1 (never notifies), time 0, no owner.
    explicit EFGameTimer(uint32_t handle);

    // Adds dt unless paused or its owner holds its timers (GameObjFlags 0x20, clip flag 0x200); once the
    // time has reached a non-negative interval, the interval is taken off and notification 10 goes out
    // (one per update: a timer that falls behind catches up an interval per frame).
    void Update(float dt);

    // The handle logic knows the timer by (the item head's id carries the run-time flag as well).
    uint32_t GetHandle() const { return muiHandle; }

    uint32_t muiPaused;
    float mfInterval;  // seconds; negative: never notifies
    float mfTime;      // seconds since creation or the last reset, less the intervals notified

private:
    uint32_t muiHandle;
};
