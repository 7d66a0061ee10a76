// The playback interface of everything a sound event can play: samples, streams, nested events. The
// void* handle is what PreparePlay returned (a HARefCountNode* for samples and streams); every call on a
// null handle does nothing or answers false / 0.0.
#pragma once

#include <cstdint>

struct DTVector3d;

namespace database
{
class GameObjectInstance;
class SoundEventData;
}  // namespace database

namespace HALibrary
{
class DSPFX_BC;
class HAMemorySlot;

class ISamplePlayback
{
public:
    virtual void* PreparePlay(ISamplePlayback* owner, unsigned long groupMask, DSPFX_BC* effect,
                              HAMemorySlot* slot, bool is3D) = 0;
    virtual void SetVolumeModulation(float volume, void* handle) = 0;
    virtual void SetPan(unsigned long degrees, void* handle) = 0;
    virtual void Set3DSndConeSettings(const DTVector3d* orientation, float inside, float outside,
                                      float outsideVolume, void* handle) = 0;
    virtual bool IsValid() = 0;
    // The pointer is kept and read whenever the position is applied.
    virtual void SetSndPosition(const DTVector3d* position, void* handle) = 0;
    virtual bool Play(unsigned long flags, void* handle) = 0;
    virtual void Pause(void* handle) = 0;
    virtual void Resume(void* handle) = 0;
    virtual void SetPitchModulation(float semitones, void* handle) = 0;
    virtual void Stop(void* handle) = 0;
    // Ends the play without its release: the program is ending or resetting, and a stored release of
    // hours must not hold it.
    virtual void StopNow(void* handle) { Stop(handle); }
    virtual bool IsReadyToPlay(void* handle) = 0;
    virtual bool IsPlaying(void* handle) = 0;
    virtual bool IsPlayCompleted(void* handle) = 0;
    virtual bool IsStopping(void*) { return false; }
    virtual void Reset(void* handle) = 0;
    virtual void Update(float dt, void* handle) = 0;
    virtual void RemoveDeadOwner(database::GameObjectInstance* owner, void* handle) = 0;
    virtual bool IsReleaseAllowed(void* handle) = 0;
    virtual void Release(void* handle) = 0;
    virtual float GetCurrentPlayTime(unsigned long index, void* handle) = 0;
    virtual float GetTotalPlayTime(unsigned long index, void* handle) = 0;
    virtual uint32_t GetSoundHashedName() const = 0;
    virtual uint32_t GetSoundUID() const = 0;

protected:
    ~ISamplePlayback() = default;
};

// What the audio library reads of a sound event's record, supplied by the sound framework (the record's
// class lives there). Without it a voice plays as if it had no record.
struct SoundEventRecordAccess
{
    // The record of the sound event whose entity part is `owner` (null: none).
    database::SoundEventData* (*RecordOfOwner)(ISamplePlayback* owner);
    bool (*IsMuted)(const database::SoundEventData* record);
    // The 3D settings the voice turns into its roll-off and Doppler level.
    struct Settings3D
    {
        uint32_t attenuationMode;
        float minimumDistance, nearVolume, maximumDistance, farVolume, cutOffDistance;
        uint32_t flags;
        float dopplerFactor;
    };
    void (*Get3DSettings)(const database::SoundEventData* record, Settings3D* out);
    const char* (*NameOf)(const database::SoundEventData* record);
};
void SetSoundEventRecordAccess(const SoundEventRecordAccess* access);
const SoundEventRecordAccess* GetSoundEventRecordAccess();
}  // namespace HALibrary
