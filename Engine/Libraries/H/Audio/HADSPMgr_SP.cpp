// The effects over the sound library's one global reverb.
#include "Engine/Libraries/H/Audio/HADSPMgr.h"
#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/Libraries/H/Audio/HAVoice.h"
#include "Engine/Libraries/H/Audio/HWFMOD_SP.h"

namespace HALibrary
{
namespace
{
// Does nothing while there is no manager or it has no sound system, as when audio is disabled. The
// callers' reference counts still change then.
void SetReverb(const FMOD_REVERB_PROPERTIES& p)
{
    HAMgr* mgr = HAMgr::GetExistingInstance();
    if (mgr != nullptr && mgr->GetSystem() != nullptr)
    {
        mgr->GetSystem()->setReverbProperties(&p);
    }
}
}  // namespace

bool HADSPMgr_SP::SpecificApplyFX(HAVoice* voice, DSPFX_BC* effect)
{
    if (effect == nullptr)
    {
        return false;
    }
    // The voice is tracked before the effect is applied, and the entry stays even if ApplyFX
    // returns false.
    TrackVoiceFX(voice, effect);
    return effect->ApplyFX(voice);
}

bool HADSPMgr_SP::SpecificReleaseFX(HAVoice* voice)
{
    const auto at = mVoices.find(voice);
    if (at == mVoices.end() || at->second == nullptr)
    {
        return false;
    }
    // The pointer is copied out first because untracking erases the map entry and leaves the
    // iterator invalid.
    DSPFX_BC* effect = at->second;
    UnTrackVoiceFX(voice, effect);
    effect->UnApplyFX(voice);
    return true;
}

bool DSPFXReverb_SP::SpecificApplyFX(void* voice)
{
    // Counting and setting the reverb come before the null check, so a null voice still counts as
    // a use although the result is false.
    ++miReferenceCount;
    // Starting from the off settings gives a defined value to the properties this item does not
    // store.
    FMOD_REVERB_PROPERTIES p = HWFMOD_OFF();
    p.Instance = static_cast<int32_t>(muiInstance);
    p.EnvDiffusion = mfEnvironmentDiffusion;
    p.Room = miRoom;
    p.DecayTime = mfDecayTime;
    p.Reflections = miReflections;
    p.ReverbDelay = mfReverbDelay;
    p.ModulationDepth = mfModulationDepth;
    p.Flags = muiFlags;
    SetReverb(p);
    if (voice == nullptr)
    {
        return false;
    }
    static_cast<HAVoice*>(voice)->EnableReverb(true);
    return true;
}

bool DSPFXReverb_SP::SpecificUnApplyFX(void* voice)
{
    --miReferenceCount;
    if (miReferenceCount <= 0)
    {
        // The count never goes below zero: an effect released more often than applied is simply off.
        SetReverb(HWFMOD_OFF());
        miReferenceCount = 0;
    }
    if (voice == nullptr)
    {
        return false;
    }
    static_cast<HAVoice*>(voice)->EnableReverb(false);
    return true;
}
}  // namespace HALibrary
