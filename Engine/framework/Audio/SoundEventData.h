// A sound event's data (load-unit item type 23): how its entries are chosen, attenuated and positioned,
// its group mask and limits, its flags and its entries (samples, streams or other sound events). As an
// entry of another event it plays through an instance of its own, named by the playback handle.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Audio/ISamplePlayback.h"
#include "Libraries/Base/LoadInPlace/ItemHead.h"

namespace lip
{
class RelocationContext;
}

namespace database
{
struct SEDefSndListItem
{
    HALibrary::ISamplePlayback* mpPlayed;  // null: no entry
    uint32_t muiWeight;                    // percent under the random orders
};
static_assert(sizeof(SEDefSndListItem) == 8, "an entry is 8 bytes");

class SoundEventData : public lip::ItemHead, public HALibrary::ISamplePlayback
{
public:
    enum Flags : uint32_t
    {
        FLAG_REVERSED_FALLOFF = 0x01,
        FLAG_VIRTUALISE = 0x04,
        FLAG_SILENT_MULTI_CAMERA = 0x08,
        FLAG_LOOP = 0x10,
        FLAG_CAN_BE_KILLED = 0x20,
    };
    enum PlayOrder : uint32_t
    {
        ORDER_RANDOM = 1,
        ORDER_SEQUENTIAL_ONCE = 2,
        ORDER_SHUFFLE = 4,
        ORDER_SEQUENTIAL = 8,
        ORDER_PERSISTENT_RANDOM = 16,
        ORDER_ALL = 32,
        ORDER_SURFACE = 64,
        ORDER_BLEND = 128,
    };

    explicit SoundEventData(const lip::RelocationContext& ctx);
    // The entry list, whose played words construction rewrites.
    static uint32_t LipItemOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                                       uint32_t room);

    bool IsMuted() const;
    bool Is3D() const { return muiAttenuationMode == 2 && muiPositionalMode == 2; }
    bool HasOwnTransform() const { return muiAttenuationMode == 2 || muiPositionalMode == 2; }

    void* PreparePlay(HALibrary::ISamplePlayback* parent, unsigned long groupMask, HALibrary::DSPFX_BC* effect,
                      HALibrary::HAMemorySlot* slot, bool is3D) override;
    void SetVolumeModulation(float, void*) override {}
    void SetPan(unsigned long, void*) override {}
    void Set3DSndConeSettings(const DTVector3d*, float, float, float, void*) override {}
    bool IsValid() override { return true; }
    void SetSndPosition(const DTVector3d*, void*) override {}
    bool Play(unsigned long flags, void* handle) override;
    void Pause(void* handle) override;
    void Resume(void* handle) override;
    void SetPitchModulation(float pitch, void* handle) override;
    void Stop(void* handle) override;
    bool IsReadyToPlay(void* handle) override;
    bool IsPlaying(void* handle) override;
    bool IsPlayCompleted(void* handle) override;
    void Reset(void* handle) override;
    void Update(float dt, void* handle) override;
    void RemoveDeadOwner(database::GameObjectInstance* owner, void* handle) override;
    bool IsReleaseAllowed(void* handle) override;
    void Release(void* handle) override;
    float GetCurrentPlayTime(unsigned long, void*) override { return 0.0f; }
    float GetTotalPlayTime(unsigned long, void*) override { return 0.0f; }
    uint32_t GetSoundHashedName() const override { return muiNameHash; }
    uint32_t GetSoundUID() const override { return muiUid; }

    // The record behind the playback part's table word (offset 48).
    uint32_t muiPlayOrder;
    uint32_t muiAttenuationMode;
    uint32_t muiPositionalMode;
    uint32_t muiUnread64;
    float mfMinimumDistance;
    float mfNearVolume;
    float mfMaximumDistance;
    float mfFarVolume;
    float mfCutOffDistance;
    float mfConeInside;
    float mfConeOutside;
    float mfConeOutsideVolume;
    uint32_t muiGroupMask;
    uint32_t muiSetId;
    uint32_t muiSetMaximum;
    uint32_t muiMuteMode;
    uint32_t muiDspZoneFlag;
    uint32_t muiGroupLimitMode;
    uint32_t muiEntryCount;
    float mfDopplerFactor;
    float mfDopplerMinimumSpeed;
    uint32_t muiFlags;
    uint32_t muiNameHash;
    SEDefSndListItem* mpEntries;
};
static_assert(sizeof(SoundEventData) == 148, "the fixed part is 148 bytes");
LIP_STATIC_ASSERT_OFFSET(SoundEventData, muiPlayOrder, 52)
LIP_STATIC_ASSERT_OFFSET(SoundEventData, mfMinimumDistance, 68)
LIP_STATIC_ASSERT_OFFSET(SoundEventData, muiGroupMask, 100)
LIP_STATIC_ASSERT_OFFSET(SoundEventData, muiEntryCount, 124)
LIP_STATIC_ASSERT_OFFSET(SoundEventData, muiFlags, 136)
LIP_STATIC_ASSERT_OFFSET(SoundEventData, mpEntries, 144)
LIP_STATIC_ASSERT_OFFSET(SoundEventData, mpEntries, 144)

// Installs the audio library's view of sound-event records (done by the audio manager).
void InstallSoundEventRecordAccess();
}  // namespace database
