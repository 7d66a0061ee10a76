// DSP effects and the manager that tracks which voice uses which. The one kind of effect is a reverb,
// which sets the sound library's single global reverb while at least one voice uses it.
#pragma once

#include <cstdint>
#include <map>

#include "Libraries/Base/Collections/Singleton.h"
#include "Libraries/Base/LoadInPlace/ItemHead.h"

namespace lip
{
class RelocationContext;
}

namespace HALibrary
{
class HAVoice;

// Base of every effect item.
class DSPFX_BC : public lip::ItemHead
{
public:
    explicit DSPFX_BC(const lip::RelocationContext& ctx) : lip::ItemHead(ctx) {}
    // The voice travels as void*, and the reverb casts it back to HAVoice, so pass an HAVoice or
    // null and nothing else.
    virtual bool ApplyFX(void* voice) { return SpecificApplyFX(voice); }
    virtual bool UnApplyFX(void* voice) { return SpecificUnApplyFX(voice); }
    virtual void PrintData(char* text) = 0;
    virtual float GetFXDuration() { return 0.0f; }
    virtual bool GetEnabled() = 0;
    virtual uint32_t GetReferenceCount() = 0;
    virtual bool SpecificApplyFX(void* voice) = 0;
    virtual bool SpecificUnApplyFX(void* voice) = 0;
};

class DSPFXReverb_BC : public DSPFX_BC
{
public:
    explicit DSPFXReverb_BC(const lip::RelocationContext& ctx) : DSPFX_BC(ctx) {}
};

// The fields from maUnread on mirror the item's stored bytes, so their order and sizes are fixed
// by the asserts below.
class DSPFXReverb_SP : public DSPFXReverb_BC
{
public:
    explicit DSPFXReverb_SP(const lip::RelocationContext& ctx);
    void PrintData(char* text) override;
    float GetFXDuration() override { return mfDecayTime; }
    // True while at least one use is counted. It does not say that these settings are the ones in
    // force, since a reverb applied later replaces them.
    bool GetEnabled() override { return miReferenceCount != 0; }
    uint32_t GetReferenceCount() override { return static_cast<uint32_t>(miReferenceCount); }
    bool SpecificApplyFX(void* voice) override;
    bool SpecificUnApplyFX(void* voice) override;

    uint8_t maUnread[8];
    float mfEnvironmentDiffusion;
    int32_t miRoom;  // millibels
    float mfDecayTime;  // seconds
    int32_t miReflections;  // millibels
    float mfReverbDelay;  // seconds
    float mfModulationDepth;
    uint32_t muiFlags;
    uint32_t muiInstance;
    // Raised by each SpecificApplyFX and lowered by each SpecificUnApplyFX, also for a null voice,
    // with a floor of zero.
    int32_t miReferenceCount;
};

// Item type 108.
class DSPFXReverb : public DSPFXReverb_SP
{
public:
    explicit DSPFXReverb(const lip::RelocationContext& ctx) : DSPFXReverb_SP(ctx) {}
};
// The head takes 48 bytes and maUnread 8, so the first float sits at 56; nine 4-byte fields then
// end at 92.
static_assert(sizeof(DSPFXReverb) == 92, "the reverb item is 92 bytes");
LIP_STATIC_ASSERT_OFFSET(DSPFXReverb, mfEnvironmentDiffusion, 56)
LIP_STATIC_ASSERT_OFFSET(DSPFXReverb, miRoom, 60)
LIP_STATIC_ASSERT_OFFSET(DSPFXReverb, mfDecayTime, 64)
LIP_STATIC_ASSERT_OFFSET(DSPFXReverb, miReflections, 68)
LIP_STATIC_ASSERT_OFFSET(DSPFXReverb, mfReverbDelay, 72)
LIP_STATIC_ASSERT_OFFSET(DSPFXReverb, mfModulationDepth, 76)
LIP_STATIC_ASSERT_OFFSET(DSPFXReverb, muiFlags, 80)
LIP_STATIC_ASSERT_OFFSET(DSPFXReverb, muiInstance, 84)
LIP_STATIC_ASSERT_OFFSET(DSPFXReverb, miReferenceCount, 88)

// Item type 109: names an effect item by name hash; resolved to it at load (null when none).
class DSPProxy : public lip::ItemHead
{
public:
    explicit DSPProxy(const lip::RelocationContext& ctx);
    DSPFX_BC* GetEffect() const { return mpEffect; }

    DSPFX_BC* mpEffect;
};
// 48 bytes of head plus one pointer make 52, which holds only where pointers are 4 bytes.
static_assert(sizeof(DSPProxy) == 52, "the proxy item is 52 bytes");
LIP_STATIC_ASSERT_OFFSET(DSPProxy, mpEffect, 48)

class HADSPMgr_BC
{
public:
    virtual ~HADSPMgr_BC() = default;
    virtual bool ApplyFX(HAVoice* voice, DSPFX_BC* effect) { return SpecificApplyFX(voice, effect); }
    // Returns true even for a voice that was not tracked. Call SpecificReleaseFX to learn whether
    // an effect was really released.
    virtual bool ReleaseFX(HAVoice* voice)
    {
        SpecificReleaseFX(voice);
        return true;
    }
    virtual bool GetDebugInfo(char* text);
    virtual bool SpecificApplyFX(HAVoice* voice, DSPFX_BC* effect) = 0;
    virtual bool SpecificReleaseFX(HAVoice* voice) = 0;
    // There is one entry per voice and a new effect replaces the old entry, so release a voice
    // before giving it another effect. Otherwise the earlier effect keeps that use in its count.
    virtual void TrackVoiceFX(HAVoice* voice, DSPFX_BC* effect) { mVoices[voice] = effect; }
    virtual void UnTrackVoiceFX(HAVoice* voice, DSPFX_BC*) { mVoices.erase(voice); }

    const std::map<HAVoice*, DSPFX_BC*>& GetTracked() const { return mVoices; }

protected:
    // Holds plain pointers and owns neither side. An effect must outlive its entries, because
    // releasing the voice calls through the stored pointer.
    std::map<HAVoice*, DSPFX_BC*> mVoices;
};

class HADSPMgr_SP : public HADSPMgr_BC
{
public:
    bool SpecificApplyFX(HAVoice* voice, DSPFX_BC* effect) override;
    bool SpecificReleaseFX(HAVoice* voice) override;
};

class HADSPMgr : public HADSPMgr_SP, public DPStaticSingleton<HADSPMgr>
{
};
}  // namespace HALibrary
