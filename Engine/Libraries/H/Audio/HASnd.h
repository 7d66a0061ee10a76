// The playable leaves: a sound sample (item type 89) or a streamed sound (67) holds the per-play random
// ranges of one sound and names a sound body (90), which says where its data lies (in the load unit's
// audio RAM, or a file on the disc). Each play takes a voice and a playback handle, which stays in the
// load unit's list of live playbacks until the play is released.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Audio/ISamplePlayback.h"
#include "Libraries/Base/LoadInPlace/ItemHead.h"

namespace lip
{
class RelocationContext;
}

namespace HALibrary
{
class HARefCounter;
class HAVoice;

// Item type 90, 128 bytes.
class HASndBody_BC : public lip::ItemHead
{
public:
    enum Sharing
    {
        SHARING_ALONE = 0,
        SHARING_PROVIDER = 1,
        SHARING_STUB = 2,
    };
    explicit HASndBody_BC(const lip::RelocationContext& ctx);
    ~HASndBody_BC() override;

    bool IsStreamed() const { return muiStreamFlag == 1; }

    uint32_t muiLoop;
    uint32_t muiUnread52;
    uint32_t muiFrequency;
    char mszSampleName[32];
    uint32_t muiDataOffset;  // an address in audio RAM for a bank body (0: none); the file offset of a stream
    uint32_t muiLength;
    uint32_t muiChannels;
    uint32_t muiStreamFlag;
    uint32_t muiSharing;
    uint32_t muiSpeakerOption;
    uint8_t maUnread[12];
};

class HASndBody_SP : public HASndBody_BC
{
public:
    explicit HASndBody_SP(const lip::RelocationContext& ctx) : HASndBody_BC(ctx) {}
};

class HASndBody : public HASndBody_SP
{
public:
    explicit HASndBody(const lip::RelocationContext& ctx) : HASndBody_SP(ctx) {}
};
static_assert(sizeof(HASndBody) == 128, "the body item is 128 bytes");
LIP_STATIC_ASSERT_OFFSET(HASndBody, muiLoop, 48)
LIP_STATIC_ASSERT_OFFSET(HASndBody, muiFrequency, 56)
LIP_STATIC_ASSERT_OFFSET(HASndBody, mszSampleName, 60)
LIP_STATIC_ASSERT_OFFSET(HASndBody, muiDataOffset, 92)
LIP_STATIC_ASSERT_OFFSET(HASndBody, muiSharing, 108)
LIP_STATIC_ASSERT_OFFSET(HASndBody, muiSpeakerOption, 112)

// The eight values of a sample's blend record.
struct HASndBlendRecord
{
    float mfRangeStart, mfRangeEnd, mfFadeIn, mfFadeOut, mfFadeCurve, mfFloor, mfPitchRange, mfPitchCurve;
};

class HASnd_BC : public lip::ItemHead, public ISamplePlayback
{
public:
    explicit HASnd_BC(const lip::RelocationContext& ctx);

    void* PreparePlay(ISamplePlayback* owner, unsigned long groupMask, DSPFX_BC* effect, HAMemorySlot* slot,
                      bool is3D) override;
    void SetVolumeModulation(float volume, void* handle) override;
    void SetPan(unsigned long degrees, void* handle) override;
    void Set3DSndConeSettings(const DTVector3d* orientation, float inside, float outside, float outsideVolume,
                              void* handle) override;
    bool IsValid() override { return mpBody != nullptr && mpBody->muiDataOffset != 0; }
    void SetSndPosition(const DTVector3d* position, void* handle) override;
    bool Play(unsigned long flags, void* handle) override;
    void Pause(void* handle) override;
    void Resume(void* handle) override;
    void SetPitchModulation(float semitones, void* handle) override;
    void Stop(void* handle) override;
    void StopNow(void* handle) override;
    bool IsReadyToPlay(void* handle) override;
    bool IsPlaying(void* handle) override;
    bool IsPlayCompleted(void* handle) override { return !IsPlaying(handle); }
    void Reset(void* handle) override;
    void Update(float dt, void* handle) override;
    void RemoveDeadOwner(database::GameObjectInstance*, void*) override {}
    bool IsReleaseAllowed(void* handle) override { return !IsPlaying(handle); }
    void Release(void* handle) override;
    float GetCurrentPlayTime(unsigned long index, void* handle) override;
    float GetTotalPlayTime(unsigned long index, void* handle) override;
    uint32_t GetSoundHashedName() const override { return muiNameHash; }
    uint32_t GetSoundUID() const override { return muiUid; }

    virtual HAVoice* SpecificPrepareToPlay(database::SoundEventData* record, unsigned long groupMask,
                                           DSPFX_BC* effect, HAMemorySlot* slot, bool is3D) = 0;
    bool IsLooping() const { return mpBody != nullptr && mpBody->muiLoop == 1; }
    const HASndBlendRecord* GetBlendRecord() const { return mpBlend; }

    // The record behind the playback part's table word (offset 48).
    float mfVolumeMin, mfVolumeMax;
    float mfPitchMin, mfPitchMax;
    int32_t miPanMin, miPanMax;
    int32_t miDelayMin, miDelayMax;
    int32_t miAttackMin, miAttackMax;
    int32_t miHoldMin, miHoldMax;
    int32_t miDecayMin, miDecayMax;
    float mfSustainMin, mfSustainMax;
    int32_t miSustainFadeMin, miSustainFadeMax;
    int32_t miReleaseMin, miReleaseMax;
    uint32_t muiNameHash;
    HASndBody* mpBody;
    HARefCounter* mpRefCounter;
    HASndBlendRecord* mpBlend;
};

class HASnd_SP : public HASnd_BC
{
public:
    explicit HASnd_SP(const lip::RelocationContext& ctx) : HASnd_BC(ctx) {}
    HAVoice* SpecificPrepareToPlay(database::SoundEventData* record, unsigned long groupMask, DSPFX_BC* effect,
                                   HAMemorySlot* slot, bool is3D) override;
    bool Play(unsigned long flags, void* handle) override;
    bool IsValid() override { return (mpBody != nullptr && mpBody->IsStreamed()) || HASnd_BC::IsValid(); }
};

// Item type 89.
class HASnd : public HASnd_SP
{
public:
    explicit HASnd(const lip::RelocationContext& ctx) : HASnd_SP(ctx) {}
};
static_assert(sizeof(HASnd) == 148, "the sound item is 148 bytes");
LIP_STATIC_ASSERT_OFFSET(HASnd, mfVolumeMin, 52)
LIP_STATIC_ASSERT_OFFSET(HASnd, miPanMin, 68)
LIP_STATIC_ASSERT_OFFSET(HASnd, mfSustainMin, 108)
LIP_STATIC_ASSERT_OFFSET(HASnd, miReleaseMax, 128)
LIP_STATIC_ASSERT_OFFSET(HASnd, muiNameHash, 132)
LIP_STATIC_ASSERT_OFFSET(HASnd, mpBody, 136)
LIP_STATIC_ASSERT_OFFSET(HASnd, mpRefCounter, 140)
LIP_STATIC_ASSERT_OFFSET(HASnd, mpBlend, 144)

class Stream_BC : public HASnd
{
public:
    explicit Stream_BC(const lip::RelocationContext& ctx) : HASnd(ctx) {}
    bool IsPlayCompleted(void* handle) override { return !IsPlaying(handle); }
};
class Stream_SP : public Stream_BC
{
public:
    explicit Stream_SP(const lip::RelocationContext& ctx) : Stream_BC(ctx) {}
};
// Item type 67.
class Stream : public Stream_SP
{
public:
    explicit Stream(const lip::RelocationContext& ctx) : Stream_SP(ctx) {}
};

// Constructed bodies (those of every loaded load unit), in construction order.
HASndBody_BC* const* SoundBodies(uint32_t* count);
}  // namespace HALibrary
