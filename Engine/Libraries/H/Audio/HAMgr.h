// The audio library manager: audio RAM and its slot tree, the pools of voices and playback handles, the
// listeners and the sound-library system. One instance, created on first use.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Audio/HAPool.h"
#include "Engine/Libraries/H/Audio/HAVoice.h"
#include "Libraries/Base/Collections/Singleton.h"
#include "Libraries/Base/Math/DTVector3d.h"

namespace audio_
{
// True switches the whole audio system off: the library gives slots no audio memory, and the sound
// framework stays silent. Set at start-up from "DisableSoundEngine".
extern bool gbDisableAudio;
}  // namespace audio_

namespace FMOD
{
class System;
}

namespace HALibrary
{
class HAMemorySlot;
class ISamplePlayback;

// A playback handle: what plays (a voice), who stops it, and its links in a load unit's list.
struct HARefCountNode
{
    void* mpObject;
    ISamplePlayback* mpOwner;
    HARefCountNode* mpPrev;
    HARefCountNode* mpNext;
};
static_assert(sizeof(HARefCountNode) == 16, "four words");

enum HAModes
{
    HAMODE_DEFAULT = 0,
};

class HAMgr_BC
{
public:
    HAMgr_BC();
    virtual void Update(float seconds);
    virtual bool PrepareReservedMemoryForExternalUse(void** memory) = 0;
    virtual bool FreeExternalUsedReservedMemory(void* memory) = 0;
    virtual unsigned long GetStreamOwner(unsigned long) = 0;
    virtual unsigned long GetStreamState(unsigned long) = 0;
    virtual unsigned long GetStreamVoice(unsigned long) = 0;
    virtual unsigned long LoadSoundBankFile(const char*, unsigned long, unsigned long, unsigned long*) = 0;
    virtual unsigned long GetMaxNumberOfStreams() { return 0; }
    virtual unsigned long GetNumberOfUsedStreams() { return 0; }
    virtual unsigned long GetPeakUseOfStreams() { return 0; }
    virtual unsigned long Set3DNumListeners(unsigned long count) = 0;
    virtual unsigned long Get3DNumListeners() = 0;
    virtual unsigned long Set3DListenerAttributes(unsigned long index, DTVector3d* position, DTVector3d* velocity,
                                                  DTVector3d* forward, DTVector3d* up) = 0;
    virtual unsigned long GetConsoleSoundMode() { return 1; }
    virtual void SetEngineMode(HAModes mode) { meEngineMode = mode; }
    virtual unsigned long IsSystemBackgroundMusicActive() { return 0; }
    virtual void OverrideSystemBackgroundMusic() {}
    virtual void RestoreSystemBackgroundMusic() {}
    virtual ~HAMgr_BC();
    virtual void FreeAudioRAM() = 0;
    virtual bool AllocateAudioRAM(unsigned long size) = 0;
    virtual unsigned long GetDefaultNumStreamChannels() const = 0;
    virtual unsigned long GetStreamBuffersBaseAddress() const = 0;
    virtual float GetSyncStreamProgress() = 0;

    // Record the audio RAM sizes before the library starts (bytes); the manager sizes its block from them
    // when it is created.
    static void SetAudioRamSize(unsigned long size);
    static void SetReservedAudioRamSize(unsigned long size);

    // Null when audio is off. Without an audio root: the root of that size at the first unused byte (null
    // when the free audio RAM is smaller). Otherwise a child of parent (of the root when parent is null); a
    // child of the root that does not fit gets size 0 (and refuses every bank).
    HAMemorySlot* PushMemorySlot(HAMemorySlot* parent, unsigned long size);
    // Gives a child back to its parent and deletes it; for the root, deletes the root.
    void PopMemorySlot(HAMemorySlot* slot);

    // A free voice opened with the source (record may be null); null when none is free or the open fails.
    HAVoice* AcquireVoice(database::SoundEventData* record, void* source, DSPFX_BC* effect, HAMemorySlot* slot,
                          bool is3D);
    void ReleaseVoice(HAVoice* voice);
    // A zeroed playback handle; null when all 400 are taken.
    HARefCountNode* AcquireRefCountNode();
    void ReleaseRefCountNode(HARefCountNode* node);
    void StopSync()
    {
        if (mbSyncActive)
        {
            mbSyncActive = false;
            muiSyncWord = 0;
        }
    }
    bool IsSyncActive() const { return mbSyncActive; }

    uint32_t GetAudioRamStart() const { return muiAudioRamStart; }
    uint32_t GetAudioRamSize() const { return muiAudioRamSize; }
    uint32_t GetAudioRamUsed() const { return muiAudioRamUsed; }
    HAMemorySlot* GetRootSlot() const { return mpRootSlot; }
    HAPool<HAVoice>& GetVoicePool() { return mVoicePool; }
    HAPool<HARefCountNode>& GetHandlePool() { return mHandlePool; }

protected:
    static unsigned long msuiAudioRamSize;
    static unsigned long msuiReservedAudioRamSize;

    uint8_t* mpAudioRam;
    uint32_t muiAudioRamStart;
    uint32_t muiAudioRamSize;
    uint32_t muiAudioRamUsed;  // the reserved part and the root slot
    HAPool<HAVoice> mVoicePool;
    bool mbSyncActive;
    uint32_t muiSyncWord;
    HAMemorySlot* mpRootSlot;
    HAModes meEngineMode;
    HAPool<HARefCountNode> mHandlePool;
};

class HAMgr_SP : public HAMgr_BC
{
public:
    HAMgr_SP();
    ~HAMgr_SP() override;
    void Update(float seconds) override;
    bool PrepareReservedMemoryForExternalUse(void** memory) override;
    bool FreeExternalUsedReservedMemory(void*) override { return true; }
    unsigned long GetStreamOwner(unsigned long) override { return 0; }
    unsigned long GetStreamState(unsigned long) override { return 0; }
    unsigned long GetStreamVoice(unsigned long) override { return 0; }
    unsigned long LoadSoundBankFile(const char*, unsigned long, unsigned long, unsigned long*) override { return 1; }
    unsigned long GetMaxNumberOfStreams() override { return muiStreamLimit; }
    unsigned long GetNumberOfUsedStreams() override { return muiStreamsInUse; }
    unsigned long GetPeakUseOfStreams() override { return muiPeakStreams; }
    unsigned long Set3DNumListeners(unsigned long count) override;
    unsigned long Get3DNumListeners() override;
    unsigned long Set3DListenerAttributes(unsigned long index, DTVector3d* position, DTVector3d* velocity,
                                          DTVector3d* forward, DTVector3d* up) override;
    unsigned long GetConsoleSoundMode() override;
    void SetEngineMode(HAModes) override {}
    void FreeAudioRAM() override {}
    bool AllocateAudioRAM(unsigned long) override { return true; }
    unsigned long GetDefaultNumStreamChannels() const override { return 0; }
    unsigned long GetStreamBuffersBaseAddress() const override { return 0; }
    float GetSyncStreamProgress() override { return 0.0f; }

    // Fills the creation record for the next AcquireVoice: length in bytes, frequency in Hz, channel count,
    // file offset; format ADPCM and the manager's decode-buffer size.
    void SetFMODSndInfo(unsigned long length, unsigned long frequency, unsigned long channels,
                        unsigned long offset);
    void ReleaseBinkBuffer();
    void InitializeFMOD();
    // The sound library's spectrum of its output (its result code; 0 success).
    long GetSpectrum(float* values, int count, int channelOffset, int window);

    FMOD::System* GetSystem() const { return mpSystem; }
    void* GetCreationRecord() const { return mpCreationRecord; }
    uint32_t GetNextSoundMode() const { return muiNextSoundMode; }
    void SetNextSoundMode(uint32_t mode) { muiNextSoundMode = mode; }
    void* GetBinkBuffer() const { return mpBinkBuffer; }
    bool AreSamplesCompressed() const { return mbSamplesCompressed; }

protected:
    uint32_t muiAudioRamAllocation;
    void* mpBinkBuffer;
    bool mbLocalStream;
    FMOD::System* mpSystem;
    void* mpCreationRecord;
    uint32_t muiNextSoundMode;
    bool mbSamplesCompressed;
    uint32_t muiPoolSize;
    uint32_t muiDecodeBufferSize;
    uint32_t muiStreamsInUse;
    uint32_t muiStreamLimit;
    uint32_t muiPeakStreams;
    uint32_t maDriverRecord[3];
    void* mpPool;
};

// The single instance: created on first use (GetInstance), destroyed by the engine controller's
// destructor and by tests (DestroyInstance).
class HAMgr : public HAMgr_SP, public DPStaticSingleton<HAMgr>
{
};
}  // namespace HALibrary
