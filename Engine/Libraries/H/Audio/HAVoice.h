// A voice: one sound (a bank sample or a disc stream) played on one channel of the sound library, with
// the parameters the framework changes while it plays and a software envelope that scales its volume.
// Setters only store a value and raise a dirty bit; Update (or ApplyParameters) sends the dirty values in
// a fixed order. Voices live in the audio library manager's pool.
#pragma once

#include <cstdint>

#include "Libraries/Base/Math/DTVector3d.h"

namespace FMOD
{
class Sound;
class Channel;
}  // namespace FMOD

namespace database
{
class SoundEventData;
}

namespace HALibrary
{
class DSPFX_BC;
class HAMemorySlot;

// Envelope parameters: times in milliseconds, sustain level 0-1.
struct ADSRParameters
{
    uint32_t muiDelay;
    uint32_t muiAttack;
    uint32_t muiHold;
    uint32_t muiDecay;
    float mfSustainLevel;
    uint32_t muiSustainFade;
    uint32_t muiRelease;
};
static_assert(sizeof(ADSRParameters) == 28, "seven words");

// The software envelope: Update(dt) with the frame time in seconds moves the level 0-1.
class ADSREnvelope
{
public:
    enum State
    {
        IDLE = 0,
        DELAY = 1,
        ATTACK = 2,
        HOLD = 3,
        DECAY = 4,
        SUSTAIN = 5,
        RELEASE = 6,
        DONE = 7,
    };
    ADSREnvelope() { Init(); }
    void Init();
    void Start() { muiState = DELAY; }
    void Stop()
    {
        muiState = RELEASE;
        mfReleaseStartLevel = mfLevel;
    }
    void Update(float dt);

    float mfElapsed;
    uint32_t muiState;
    float mfLevel;
    float mfReleaseStartLevel;
    float mfAttackEnd;
    float mfDecayStart;
    uint32_t muiDelay, muiAttack, muiHold, muiDecay;
    float mfSustainLevel;
    uint32_t muiSustainFade;
    uint8_t mbRising;
    uint32_t muiRelease;
};

class HAVoice_BC
{
public:
    // Voice states.
    enum
    {
        STATE_FREE = 0,
        STATE_ACQUIRED = 1,
        STATE_DELAYED = 2,
        STATE_PLAYING = 3,
        STATE_STOPPING = 4,
        STATE_FINISHED = 5,
    };
    // Dirty bits.
    enum : uint32_t
    {
        DIRTY_VOLUME = 1,
        DIRTY_PAN = 2,
        DIRTY_PITCH = 4,
        DIRTY_ENVELOPE = 8,
        DIRTY_POSITION = 16,
        DIRTY_REVERB = 32,
        DIRTY_CONE = 64,
    };

    HAVoice_BC();
    virtual bool Acquire(database::SoundEventData* record, void* data, DSPFX_BC* effect, HAMemorySlot* slot,
                         bool is3D);
    virtual void Release();
    virtual bool EnableReverb(bool enable);
    virtual bool SpecificIsActive() = 0;
    virtual bool SpecificAcquire(void* data, DSPFX_BC* effect, HAMemorySlot* slot) = 0;
    virtual void SpecificRelease() = 0;
    virtual void SpecificReset() = 0;
    virtual bool SpecificIsReadyToPlay() = 0;
    virtual bool SpecificStart(bool startFlag) = 0;
    virtual void SpecificPause() = 0;
    virtual void SpecificResume() = 0;
    virtual void SpecificStop() = 0;
    virtual void SpecificStopNow() { SpecificStop(); }
    virtual void ApplyPitchModulationToLowLevelVoice(unsigned long hz) = 0;
    virtual void ApplyVolumeToLowLevelVoice(float volume) = 0;
    virtual void ApplyPanningToLowLevelVoice(unsigned long degrees) = 0;
    virtual void ApplyADSRToLowLevelVoice(ADSRParameters parameters) = 0;
    virtual void ApplyPositionToLowLevelVoice() = 0;
    virtual void ApplyReverbToLowLevelVoice() = 0;
    virtual void Apply3DConeSettings(const DTVector3d* orientation, float inside, float outside,
                                     float outsideVolume) = 0;
    virtual float SpecificGetDuration() = 0;
    virtual float SpecificGetCurrentPlayPosition() = 0;
    virtual ~HAVoice_BC() = default;

    void Reset();
    // Start flag, deferred (true: stay prepared, a later Start(x, false) starts).
    bool Start(bool startFlag, bool deferred);
    void Update(float dt);
    void ApplyParameters();
    void Pause();
    void Resume();
    void Stop();
    // Stop without the release envelope.
    void StopNow();
    bool IsPlaying() const { return miState >= STATE_DELAYED && miState <= STATE_STOPPING; }
    bool IsReadyToPlay();
    bool IsMuted() const;
    // frequency × 2^(semitones / 12), truncated.
    static unsigned long ComputePitch(unsigned long frequency, float semitones);
    float GetDuration() { return SpecificGetDuration(); }
    // PCM bytes of the channel's position (not seconds).
    float GetCurrentPlayPosition() { return SpecificGetCurrentPlayPosition(); }

    int32_t miState;
    uint8_t mbPaused;
    uint8_t mb3D;
    uint8_t mbReverbEnabled;
    database::SoundEventData* mpRecord;
    uint32_t muiDirty;
    float mfBaseVolume;
    float mfVolumeModulation;
    uint32_t muiPan;
    float mfConeInside, mfConeOutside, mfConeOutsideVolume;
    DTVector3d mConeOrientation;
    uint32_t muiBaseFrequency;
    float mfPitchModulation;
    ADSRParameters mEnvelopeParameters;
    const DTVector3d* mpPosition;
    float mfStartDelay;
    uint8_t mbStartFlag;
    const char* mpName;

private:
    void ResetFields();
    bool StartNow();
};

class HAVoice_SP : public HAVoice_BC
{
public:
    HAVoice_SP();
    bool SpecificIsActive() override;
    bool SpecificAcquire(void* data, DSPFX_BC* effect, HAMemorySlot* slot) override;
    void SpecificRelease() override;
    void SpecificReset() override {}
    bool SpecificIsReadyToPlay() override;
    bool SpecificStart(bool startFlag) override;
    void SpecificPause() override;
    void SpecificResume() override;
    void SpecificStop() override;
    void SpecificStopNow() override;
    void ApplyPitchModulationToLowLevelVoice(unsigned long hz) override;
    void ApplyVolumeToLowLevelVoice(float volume) override;
    void ApplyPanningToLowLevelVoice(unsigned long degrees) override;
    void ApplyADSRToLowLevelVoice(ADSRParameters parameters) override;
    void ApplyPositionToLowLevelVoice() override;
    void ApplyReverbToLowLevelVoice() override;
    void Apply3DConeSettings(const DTVector3d* orientation, float inside, float outside,
                             float outsideVolume) override;
    float SpecificGetDuration() override;
    float SpecificGetCurrentPlayPosition() override;
    // The voice's frame: the envelope, the end of the channel, then the base update.
    void Update(float dt);

    FMOD::Sound* mpSound;
    FMOD::Sound* mpParentSound;
    FMOD::Channel* mpChannel;
    uint8_t mbFailed;
    ADSREnvelope mEnvelope;
    float mfEnvelopeLevel;
    float maRolloff[4][3];
    uint8_t mbMusic;
    char mszStreamName[35];
    struct ReopenData
    {
        DSPFX_BC* mpEffect;
        HAMemorySlot* mpSlot;
        uint32_t muiLength, muiFrequency, muiChannels, muiOffset, muiMode;
    } mReopen;
    uint32_t muiEffectTail;
    uint32_t muiStopTime;
    uint32_t muiSpeakerOption;
    uint32_t muiSpeakerMask;

private:
    void Setup3D();
};

class HAVoice : public HAVoice_SP
{
public:
    ~HAVoice() override = default;
};
}  // namespace HALibrary
