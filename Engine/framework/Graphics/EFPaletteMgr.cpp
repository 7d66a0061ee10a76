/*
 * Moves the colours of all loaded palettes from one set to another as time passes. StartTransition
 * only records the sets and the duration. Update does the work: it applies the current progress to
 * each palette through a database callback, and adds the frame time last, so the first update
 * shows progress 0.
 */
#include "Engine/framework/Graphics/EFPaletteMgr.h"

#include "Engine/Libraries/H/Graphics/HGPalette.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

EFPaletteMgr goPaletteMgr;

namespace
{
struct Step
{
    uint32_t muiFrom, muiTo;
    float mfProgress;
};

void AnimatePalette(void* item, void* user)
{
    const Step& s = *static_cast<const Step*>(user);
    static_cast<HGPalette*>(item)->Animate(s.muiFrom, s.muiTo, s.mfProgress);
}
}  // namespace

uint32_t EFPaletteMgr::StartTransition(const _sPaletteTransitionData* data)
{
    if (data == nullptr)
    {
        return 0;
    }
    muiFromSet = data->muiFromSet;
    muiToSet = data->muiToSet;
    mfDuration = data->mfDuration;
    mfElapsed = 0.0f;
    return 0;
}

float EFPaletteMgr::Progress() const
{
    // Zero, negative or not-a-number durations would never reach 1 (or hand not-a-number to the palettes).
    return mfDuration > 0.0f ? mfElapsed / mfDuration : 1.0f;
}

uint32_t EFPaletteMgr::Update(float scaledFrameTime)
{
    if (!IsRunning())
    {
        return 0;
    }
    const Step step = {muiFromSet, muiToSet, Progress()};
    // No database yet: no load unit, no palette.
    if (database::DatabaseManager* db = database::DatabaseManager::GetExistingInstance())
    {
        db->ForEachLoadedItem(UIDTYPE_PALETTE, &AnimatePalette, const_cast<Step*>(&step));
    }
    // The palettes have received this final step already, so closing here loses nothing. With
    // duration 2 and frames of 0.5, the fifth update sees 2.0 / 2 and ends the transition.
    if (step.mfProgress >= 1.0f)
    {
        muiFromSet = muiToSet;
        muiToSet = kNoTransition;
    }
    mfElapsed += scaledFrameTime;
    return 0;
}

uint32_t EFPaletteMgr::Terminate()
{
    muiFromSet = 0;
    muiToSet = kNoTransition;
    mfElapsed = 0.0f;
    mfDuration = 0.0f;
    return 0;
}
