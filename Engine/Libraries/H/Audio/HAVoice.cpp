/*
 * Runs the common part of a voice: its state machine, its pending parameter changes and the
 * envelope that moves a level through its stages. A voice is acquired, started (by way of a
 * delayed state if it has a start delay), found finished by Update, and released to be free again.
 * Changes collect as dirty bits, and ApplyParameters pushes them through the ApplyTo and Specific
 * hooks of the derived class. Update must be called regularly, as it counts down the delay,
 * notices the end of a play and applies changes made while it sounds.
 */
#include "Engine/Libraries/H/Audio/HAVoice.h"

#include <cmath>

#include "Engine/Libraries/H/Audio/HADSPMgr.h"
#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/Libraries/H/Audio/ISamplePlayback.h"

namespace HALibrary
{
namespace
{
const SoundEventRecordAccess* gRecordAccess = nullptr;
}

// Only the pointer is kept, so the table must live as long as it is registered. Null is allowed:
// PreparePlay and IsMuted check the table and the entry they call.
void SetSoundEventRecordAccess(const SoundEventRecordAccess* access)
{
    gRecordAccess = access;
}

const SoundEventRecordAccess* GetSoundEventRecordAccess()
{
    return gRecordAccess;
}

// In the idle state Update only adds to the elapsed time, so nothing moves until the state is set
// to one of the stages.
void ADSREnvelope::Init()
{
    mfElapsed = 0.0f;
    muiState = IDLE;
    mfLevel = 0.0f;
    mfReleaseStartLevel = 0.0f;
    mfAttackEnd = 0.0f;
    mfDecayStart = 0.0f;
    muiDelay = muiAttack = muiHold = muiDecay = 0;
    mfSustainLevel = 1.0f;
    muiSustainFade = 0;
    mbRising = 0;
    muiRelease = 0;
}

// Each pass handles one stage. A stage of no time moves on and loops, so an envelope with every
// time at 0 goes from DELAY to SUSTAIN in a single update. The loop ends because each such step
// goes forward and SUSTAIN returns.
void ADSREnvelope::Update(float dt)
{
    mfElapsed += dt;
    for (;;)
    {
        switch (muiState)
        {
            case DELAY:
                if (muiDelay == 0)
                {
                    // A stage of no time passes on within the same update (a sound without a delay starts
                    // at its attack, not one frame later).
                    muiState = ATTACK;
                    continue;
                }
                if (mfElapsed > muiDelay / 1000.0f)
                {
                    muiState = ATTACK;
                }
                return;  // the attack starts at the next update
            case ATTACK:
                // Rewritten on each attack update, so it ends as the time of the last one, from
                // which the hold is measured.
                mfAttackEnd = mfElapsed;
                if (muiAttack == 0)
                {
                    // No attack: the level is at full at once (kept at its start of 0, a decay that only
                    // lowers it would never make the sound heard).
                    mfLevel = 1.0f;
                    muiState = HOLD;
                    continue;
                }
                if (mfLevel < 1.0f)
                {
                    // With an attack of 200 ms and updates of 0.05 s the level rises by about 0.25
                    // each time. The cap keeps it from passing full level.
                    mfLevel = std::fmin(1.0f, mfLevel + dt / (muiAttack / 1000.0f));
                }
                if (mfLevel >= 1.0f)
                {
                    muiState = HOLD;
                }
                return;
            case HOLD:
                // A hold of no time goes on to the decay in this update; a real one leaves the
                // decay to the next.
                if (muiHold == 0 || (mfElapsed - mfAttackEnd) > muiHold / 1000.0f)
                {
                    muiState = DECAY;
                    if (muiHold == 0)
                    {
                        continue;
                    }
                }
                return;
            case DECAY:
                mfDecayStart = mfElapsed;
                if (muiDecay == 0)
                {
                    mfLevel = mfSustainLevel;
                    muiState = SUSTAIN;
                    continue;
                }
                if (mfLevel > mfSustainLevel)
                {
                    // Falls from full to the sustain level over the decay time: sustain 0.4, decay
                    // 300 ms and updates of 0.1 s lower it by about 0.2 each. The clamp lands
                    // exactly on the sustain level, which the equality test below relies on.
                    mfLevel = std::fmax(mfSustainLevel, mfLevel - (1.0f - mfSustainLevel) * dt / (muiDecay / 1000.0f));
                }
                if (mfLevel == mfSustainLevel)
                {
                    muiState = SUSTAIN;
                }
                return;
            case SUSTAIN:
                // An optional slow drift up to 1 or down to 0: sustain 0.5 with a fade of 1000 ms
                // moves 0.05 per 0.1 s. The state stays SUSTAIN even at 0, as nothing in this
                // method enters RELEASE.
                if (muiSustainFade != 0)
                {
                    const float t = muiSustainFade / 1000.0f;
                    if (mbRising)
                    {
                        mfLevel = std::fmin(1.0f, mfLevel + (1.0f - mfSustainLevel) * dt / t);
                    }
                    else
                    {
                        mfLevel = std::fmax(0.0f, mfLevel - mfSustainLevel * dt / t);
                    }
                }
                return;
            case RELEASE:
                if (muiRelease == 0)
                {
                    muiState = DONE;
                    return;
                }
                if (mfLevel > 0.0f)
                {
                    // The slope comes from the level at which the release began, so
                    // mfReleaseStartLevel must be set on entering this stage. From 0.8 over 400
                    // ms, updates of 0.1 s take off about 0.2 each.
                    mfLevel = std::fmax(0.0f, mfLevel - mfReleaseStartLevel * dt / (muiRelease / 1000.0f));
                }
                if (mfLevel <= 0.0f)
                {
                    muiState = DONE;
                }
                return;
            default:
                return;
        }
    }
}

HAVoice_BC::HAVoice_BC()
    : miState(STATE_FREE),
      mbPaused(0),
      mb3D(0),
      mbReverbEnabled(0),
      mpRecord(nullptr),
      mfConeInside(360.0f),
      mfConeOutside(360.0f),
      mfConeOutsideVolume(1.0f),
      mConeOrientation(0.0f, 0.0f, 0.0f),
      mEnvelopeParameters{0, 0, 0, 0, 1.0f, 0, 0},
      mpPosition(nullptr)
{
    ResetFields();
}

// Leaves miState to its callers, and does not touch the record, the cone, the reverb switch or the
// envelope parameters.
void HAVoice_BC::ResetFields()
{
    mbPaused = 0;
    muiDirty = 0;
    mfBaseVolume = 0.0f;
    // The modulation is a factor, so its neutral value is 1; the base volume of 0 keeps the voice
    // silent until a sound sets one.
    mfVolumeModulation = 1.0f;
    muiPan = 0;
    muiBaseFrequency = 0;
    mfPitchModulation = 0.0f;
    mfStartDelay = 0.0f;
    mbStartFlag = 0;
    mpName = nullptr;
}

// The voice becomes acquired only if the derived class gets its low-level voice; on failure the
// state is unchanged and no effect is applied.
bool HAVoice_BC::Acquire(database::SoundEventData* record, void* data, DSPFX_BC* effect, HAMemorySlot* slot,
                         bool is3D)
{
    mpRecord = record;
    ApplyADSRToLowLevelVoice(mEnvelopeParameters);
    if (!SpecificAcquire(data, effect, slot))
    {
        return false;
    }
    miState = STATE_ACQUIRED;
    if (effect != nullptr)
    {
        HADSPMgr::GetInstance()->ApplyFX(static_cast<HAVoice*>(this), effect);
    }
    mb3D = is3D ? 1 : 0;
    return true;
}

// Effects are detached while the low-level voice is still held. The step is skipped when no effect
// manager exists.
void HAVoice_BC::Release()
{
    if (HADSPMgr* dsp = HADSPMgr::GetExistingInstance())
    {
        dsp->ReleaseFX(static_cast<HAVoice*>(this));
    }
    SpecificRelease();
    SpecificReset();
    ResetFields();
    miState = STATE_FREE;
}

// Does not call SpecificRelease: the voice stays taken, goes back to the acquired state and can be
// started again.
void HAVoice_BC::Reset()
{
    SpecificReset();
    miState = STATE_ACQUIRED;
    ResetFields();
}

bool HAVoice_BC::EnableReverb(bool enable)
{
    if ((mbReverbEnabled != 0) != enable)
    {
        muiDirty |= DIRTY_REVERB;
    }
    mbReverbEnabled = enable ? 1 : 0;
    return true;
}

// Runs twice for a delayed voice: the first call only enters STATE_DELAYED, then Update sets the
// delay to 0 and calls again to reach SpecificStart.
bool HAVoice_BC::StartNow()
{
    ApplyPanningToLowLevelVoice(muiPan);
    float v = mfBaseVolume * mfVolumeModulation;
    // Clamped to 0..1: a base of 0.8 with a modulation of 1.5 gives 1.2 and plays at 1.
    ApplyVolumeToLowLevelVoice(v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v));
    if (mfStartDelay >= 0.0001f)
    {
        miState = STATE_DELAYED;
        return true;
    }
    mfStartDelay = 0.0f;
    if (SpecificStart(mbStartFlag != 0))
    {
        miState = STATE_PLAYING;
        return true;
    }
    return false;
}

bool HAVoice_BC::Start(bool startFlag, bool deferred)
{
    if (audio_::gbDisableAudio)
    {
        return false;
    }
    // Reports success but changes no state and does not store the flag, so another Start is needed
    // to hear the sound.
    if (deferred)
    {
        return true;
    }
    mbStartFlag = startFlag ? 1 : 0;
    return StartNow();
}

void HAVoice_BC::Update(float dt)
{
    if (miState == STATE_PLAYING || miState == STATE_STOPPING)
    {
        // Checked ahead of the dirty bits, so a play that has ended gets no more parameters.
        if (!SpecificIsActive())
        {
            miState = STATE_FINISHED;
        }
        else if (muiDirty != 0)
        {
            ApplyParameters();
        }
    }
    else if (miState == STATE_DELAYED && !mbPaused)
    {
        // A delay of 0.25 s with updates of 0.1 s counts 0.15, 0.05 and starts on the third. A
        // paused voice does not count down.
        if (dt <= mfStartDelay)
        {
            mfStartDelay -= dt;
        }
        else
        {
            mfStartDelay = 0.0f;
            if (!audio_::gbDisableAudio)
            {
                StartNow();
            }
            // A start that failed is found inactive by the next update.
            miState = STATE_PLAYING;
        }
    }
}

// Each group is pushed and its bits cleared, so a call with nothing dirty does nothing.
void HAVoice_BC::ApplyParameters()
{
    if (muiDirty & (DIRTY_VOLUME | DIRTY_PAN))
    {
        ApplyPanningToLowLevelVoice(muiPan);
        float v = mfBaseVolume * mfVolumeModulation;
        ApplyVolumeToLowLevelVoice(v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v));
        muiDirty &= ~(DIRTY_VOLUME | DIRTY_PAN);
    }
    if (muiDirty & DIRTY_PITCH)
    {
        ApplyPitchModulationToLowLevelVoice(ComputePitch(muiBaseFrequency, mfPitchModulation));
        muiDirty &= ~DIRTY_PITCH;
    }
    if (muiDirty & DIRTY_ENVELOPE)
    {
        // Stored in milliseconds, used in seconds; this is the delay StartNow tests.
        mfStartDelay = mEnvelopeParameters.muiDelay / 1000.0f;
        ApplyADSRToLowLevelVoice(mEnvelopeParameters);
        muiDirty &= ~DIRTY_ENVELOPE;
    }
    if (muiDirty & DIRTY_POSITION)
    {
        ApplyPositionToLowLevelVoice();
        muiDirty &= ~DIRTY_POSITION;
    }
    if (muiDirty & DIRTY_CONE)
    {
        Apply3DConeSettings(&mConeOrientation, mfConeInside, mfConeOutside, mfConeOutsideVolume);
        muiDirty &= ~DIRTY_CONE;
    }
    if (muiDirty & DIRTY_REVERB)
    {
        ApplyReverbToLowLevelVoice();  // clears the bit once the channel plays
    }
}

void HAVoice_BC::Pause()
{
    if (miState == STATE_FINISHED)
    {
        return;
    }
    // Set in the other states too, which is what holds a delayed voice's countdown.
    mbPaused = 1;
    SpecificPause();
}

void HAVoice_BC::Resume()
{
    if (!mbPaused || miState == STATE_FINISHED)
    {
        return;
    }
    mbPaused = 0;
    SpecificResume();
}

// A playing voice is stopped through SpecificStop. One that is acquired or delayed has nothing to
// fade and is finished at once, so a pending delayed start no longer happens.
void HAVoice_BC::Stop()
{
    if (miState == STATE_STOPPING)
    {
        return;
    }
    if (miState == STATE_PLAYING)
    {
        SpecificStop();
        return;
    }
    miState = STATE_FINISHED;
}

// Unlike Stop, this also acts on a voice that is already stopping and cuts that short.
void HAVoice_BC::StopNow()
{
    if (miState == STATE_PLAYING || miState == STATE_STOPPING)
    {
        SpecificStopNow();
        return;
    }
    Stop();
}

// A finished voice counts as ready too, so it can be played again without a new Acquire.
bool HAVoice_BC::IsReadyToPlay()
{
    return (miState == STATE_ACQUIRED || miState == STATE_FINISHED) && SpecificIsReadyToPlay();
}

bool HAVoice_BC::IsMuted() const
{
    const SoundEventRecordAccess* access = GetSoundEventRecordAccess();
    return mpRecord != nullptr && access != nullptr && access->IsMuted != nullptr && access->IsMuted(mpRecord);
}

// Twelve semitones double the frequency; 44100 raised by 7 gives 66075, with the fraction cut off.
// The bounds come first because converting a double outside the integer's range is undefined.
unsigned long HAVoice_BC::ComputePitch(unsigned long frequency, float semitones)
{
    const double hz = static_cast<double>(frequency) * std::pow(2.0, semitones / 12.0);
    return hz <= 0.0 ? 0 : (hz >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<unsigned long>(hz));
}
}  // namespace HALibrary
