// A game object's sound manager: the sound events it may play, each with a number of instance slots, a
// volume and a rule for taking a slot when all are busy. Logic and animation play and control sounds by
// the unique id of their sound event.
#pragma once

#include <cstdint>

#include "Libraries/Base/Math/DTVector3d.h"

namespace audio_
{
class ISndEntity;
}

namespace database
{
class GameObjectInstance;
class SoundEventData;

class SndRes
{
public:
    virtual ~SndRes();
    virtual const void* GetEntryData() const = 0;
    virtual uint32_t GetEntryType() = 0;
    uint32_t EntryUid() const;

    float mfVolume = 1.0f;
    uint32_t muiInstanceCount = 0;
    uint32_t muiStealMode = 0;  // 0 never, 1 oldest, 2 quietest
    long miRememberedIndex = -1;  // the last choice of a persistent random order
    audio_::ISndEntity** mpSlots = nullptr;
};

class SndEventRes : public SndRes
{
public:
    const void* GetEntryData() const override { return mpData; }
    uint32_t GetEntryType() override { return 23; }
    SoundEventData* mpData = nullptr;
};

class InteractiveMusicData;

class IntMusicRes : public SndRes
{
public:
    const void* GetEntryData() const override { return mpData; }
    uint32_t GetEntryType() override { return 88; }
    InteractiveMusicData* mpData = nullptr;
};

// The definition of a run-time object's sound manager: its sound events and musics, resolved.
struct SndMgrDefinition
{
    struct SoundEventEntry
    {
        uint32_t muiInstanceCount;
        uint32_t muiStealMode;
        SoundEventData* mpData;
    };
    uint32_t muiSoundEventCount;
    uint32_t muiMusicCount;
    SoundEventEntry* mpSoundEvents;
    InteractiveMusicData** mpMusics;
};

class SndMgr
{
public:
    SndMgr(GameObjectInstance* owner, const SndMgrDefinition& definition);
    ~SndMgr();

    // 1 when started (also while audio is off), 0 when unknown or refused.
    unsigned long PlaySound(unsigned long uid, unsigned long flags, const DTVector3d* position);
    void StopSound(unsigned long uid);
    void KillSound(unsigned long uid);
    bool IsSoundPlaying(unsigned long uid);
    void SetBlendFactor(unsigned long uid, float factor);
    void SetSoundPitch(unsigned long uid, float semitones);
    void ParentSoundToJoint(unsigned long uid, unsigned long joint, unsigned long flags);
    void StopAllSound();
    void KillAllSound();
    void PauseSound(unsigned long uid);
    void ResumeSound(unsigned long uid);
    unsigned long PreBuffer(unsigned long) { return 0; }
    void PreBufferMusicTheme(unsigned long, unsigned long) {}
    void SetSoundMasterVolume(unsigned long uid, float volume);
    float GetSoundMasterVolume(unsigned long uid);
    float GetCurrentPlaybackTime(unsigned long uid, unsigned long index);
    float GetTotalPlaybackTime(unsigned long uid, unsigned long index);
    unsigned long GetMusicState(unsigned long uid);
    void SetMusicState(unsigned long uid, unsigned long state);
    bool ConfirmPlayRequestForEntityWithSet(void* entity, unsigned long setId, unsigned char value);
    unsigned long GetSndEventUidByIndex(unsigned long index) const;
    unsigned long GetIntMusicUidByIndex(unsigned long index) const;
    void Update(void* resource);

    uint32_t GetSoundEventCount() const { return muiSoundEventCount; }
    uint32_t GetMusicCount() const { return muiMusicCount; }
    SndRes* Find(unsigned long uid) const;

private:
    GameObjectInstance* mpOwner;
    uint32_t muiSoundEventCount;
    uint32_t muiMusicCount;
    SndEventRes* mpSoundEventBlock;
    SndEventRes** mpSoundEvents;
    IntMusicRes* mpMusicBlock;
    IntMusicRes** mpMusics;
};
}  // namespace database
