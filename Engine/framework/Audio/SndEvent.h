// One playing instance of a sound event's data: it chooses entries by the play order, prepares and
// starts one playback per chosen entry, keeps them positioned, attenuated and pitched, and ends by going
// back to the audio manager's pool. 400 are pooled; they never touch the heap but for their item list.
#pragma once

#include <cstdint>

#include "Engine/framework/Audio/ISndEntity.h"
#include "Engine/framework/Audio/SoundEventData.h"
#include "Engine/framework/Database/SpatialInstance.h"

namespace audio_
{
// Pairs an entry of the sound event's data with this instance's own playback state, so two
// instances of one event can sit at different stages of the same entry. The flags are separate
// bits and can be combined: CHOSEN with READY and STARTED is 0x15.
struct SndListItem
{
    enum : uint32_t
    {
        CHOSEN = 0x01,
        PREPARING = 0x02,
        READY = 0x04,
        START_REQUESTED = 0x08,
        STARTED = 0x10,
    };
    uint32_t muiFlags = 0;
    database::SEDefSndListItem* mpEntry = nullptr;
    void* mpHandle = nullptr;
    float mfBlendVolume = 0.0f;
    float mfBlendPitch = 0.0f;
};

class SndEvent : public database::SpatialInstance, public ISndEntity
{
public:
    // These bits combine too, and the inline queries mask a single bit: a state of 0x09 answers
    // true to both IsPlaying and IsPaused. Compare by mask, not by equality.
    enum State : uint32_t
    {
        STATE_PLAYING = 0x01,
        STATE_ENDED = 0x02,
        STATE_PARENTED = 0x04,
        STATE_PAUSED = 0x08,
        STATE_STOPPING = 0x10,
        STATE_OUT_OF_RANGE = 0x20,
    };

    SndEvent();
    ~SndEvent() override = default;

    // ISamplePlayback
    void* PreparePlay(HALibrary::ISamplePlayback*, unsigned long, HALibrary::DSPFX_BC*, HALibrary::HAMemorySlot*,
                      bool) override
    {
        // No handle comes from here. SndMgr passes null for the handle argument throughout, and
        // the inline queries below ignore theirs and answer for the whole event.
        return nullptr;
    }
    void SetVolumeModulation(float, void*) override {}
    void SetPan(unsigned long, void*) override {}
    void Set3DSndConeSettings(const DTVector3d*, float, float, float, void*) override {}
    bool IsValid() override { return true; }
    void SetSndPosition(const DTVector3d* position, void* handle) override;
    // On false the instance has already gone back to the pool, so SndMgr::PlaySound just empties
    // the slot and must not call Release.
    bool Play(unsigned long flags, void* handle) override;
    void Pause(void* handle) override;
    void Resume(void* handle) override;
    void SetPitchModulation(float pitch, void* handle) override;
    void Stop(void* handle) override;
    bool IsReadyToPlay(void*) override { return true; }
    bool IsPlaying(void*) override { return (muiState & STATE_PLAYING) != 0; }
    bool IsPlayCompleted(void*) override { return (muiState & STATE_ENDED) != 0; }
    bool IsStopping(void*) override { return (muiState & STATE_STOPPING) != 0; }
    // Clears 0x12 and leaves the other bits alone: an ended, parented event at 0x06 becomes 0x04,
    // so its parenting outlives the reset.
    void Reset(void*) override { muiState &= ~(STATE_ENDED | STATE_STOPPING); }
    void Update(float dt, void* handle) override;
    void RemoveDeadOwner(database::GameObjectInstance* object, void* handle) override;
    // SndMgr::Update asks this once playback has completed; on false it calls Reset and keeps the
    // instance in its slot.
    bool IsReleaseAllowed(void* handle) override;
    // SndMgr empties the slot that points here before calling this, so no slot still names an
    // instance that is going back to the pool.
    void Release(void* handle) override;
    float GetCurrentPlayTime(unsigned long index, void* handle) override;
    float GetTotalPlayTime(unsigned long index, void* handle) override;
    uint32_t GetSoundHashedName() const override { return mpData != nullptr ? mpData->muiNameHash : 0; }
    uint32_t GetSoundUID() const override { return muiUid; }

    // ISndEntity
    bool Initialize(database::GameObjectInstance* owner, void* data) override;
    void SetBlendFactor(float factor) override { mfBlendFactor = factor; }
    uint32_t GetAssociatedGroup() override { return mpData != nullptr ? mpData->muiGroupMask : 0; }
    uint32_t GetCheckGroupMaxInstance() override { return mpData != nullptr ? mpData->muiGroupLimitMode : 0; }
    // SndMgr::PlaySound compares this value between instances when its steal mode is neither 0 nor
    // 1, and takes the one with the lowest.
    float GetComputedDistanceAttenuation() override { return mfComputedVolume; }
    bool IsPaused() override { return (muiState & STATE_PAUSED) != 0; }
    bool PushPause() override;
    bool PopPause() override;
    // Tells the SndMgr destructor whether to stop a playing instance or let it play out. An event
    // without data answers false.
    bool CanBeKilled() override { return mpData != nullptr && (mpData->muiFlags & database::SoundEventData::FLAG_CAN_BE_KILLED); }
    void ParentToJoint(unsigned long jointHash, unsigned long flags) override;
    // Called by the SndMgr destructor on an instance that is still playing, after mpResource has
    // been nulled; from then on no manager slot refers to the instance.
    void SetToOrphanState() override;

    // The world position the sound takes (null when its transform cannot be found).
    const DTVector3d* GetPosition();
    void ChoosePlayingIndexes(unsigned long bits, long forcedIndex);
    long MarkIndexForPlaybackRandomAlgo(unsigned long bits);
    long MarkIndexForPlaybackPersistentRandomAlgo(unsigned long bits);
    long MarkIndexForPlaybackFloorAlgo(unsigned long bits);
    void ShuffleSoundList();
    void KillEvent();
    void RequestPrebufferingOnIndex(unsigned long index);
    void UpdateSample(unsigned long index, float dt);
    void ComputeDistanceAttenuation();
    void ComputeDopplerEffect(float dt);
    void AdjustSamplesToBlend();

    database::SoundEventData* GetData() const { return mpData; }
    uint32_t GetState() const { return muiState; }
    SndListItem* GetItems() const { return mpItems; }
    float GetDopplerPitch() const { return mfDopplerPitch; }
    long GetCurrentIndex() const { return miCurrentIndex; }
    database::GameObjectInstance* Owner() const { return ISndEntity::mpOwner; }

private:
    void Select(unsigned long index, unsigned long bits);
    void SelectSequential();
    // The transform the sound follows: the owner's (or its sound joint's) when following, else its own.
    DTTransfo* SoundTransfo();
    HALibrary::ISamplePlayback* Played(unsigned long index) const;
    void PlaceAndOrient(unsigned long index);
    void NotifyOwner(uint32_t type, void* data, uint32_t bytes);

    // May be null, which is why the inline accessors test it first and fall back to 0 or false.
    database::SoundEventData* mpData;
    SndListItem* mpItems;
    uint32_t muiState;
    uint32_t muiStateBeforePause;
    uint32_t muiPlayFlags;
    long miCurrentIndex;
    long miPreparedIndex;
    float mfComputedVolume;
    bool mbHasLoopingEntry;
    float mfPreviousDistance;
    float mfDopplerPitch;
    float mfBlendFactor;
    float mfRequestedPitch;
};
}  // namespace audio_
