// Palette transitions: all palettes of all loaded load units move together from one colour set to another
// over a given time (a day set to a night set, say). The one transition is goPaletteMgr's; logic starts it,
// the engine controller updates it every frame with the scaled frame time.
#pragma once

#include <cstdint>

#include "Engine/framework/Database/LogicTypes.h"  // _sPaletteTransitionData

class EFPaletteMgr
{
public:
    static constexpr uint32_t kNoTransition = 0xFFFFFFFFu;

    // Replaces a running transition. Returns 0.
    uint32_t StartTransition(const _sPaletteTransitionData* data);
    // scaledFrameTime in seconds. Returns 0.
    uint32_t Update(float scaledFrameTime);
    uint32_t Terminate();
    bool IsRunning() const { return muiToSet != kNoTransition; }
    // progress = elapsed / duration; a duration that is not positive switches at the first update.
    float Progress() const;

    uint32_t muiFromSet = 0;
    uint32_t muiToSet = kNoTransition;
    float mfElapsed = 0.0f;
    float mfDuration = 0.0f;
};

extern EFPaletteMgr goPaletteMgr;
