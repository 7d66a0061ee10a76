// A game object's sound manager: the sound events it may play, each with a number of instance slots, a
// volume and a rule for taking a slot when all are busy. Logic and animation play and control sounds by
// the unique id of their sound event.
#pragma once

#include <cstdint>

#include "Engine/framework/Database/SndMgrDefinition.h"
#include "Libraries/Base/Math/DTVector3d.h"

namespace audio_
{
class ISndEntity;
}

namespace lip
{
class RelocationContext;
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

class SndMgr
{
public:
    // A run-time object's manager from its definition's sound-manager definition.
    SndMgr(GameObjectInstance* owner, const SndMgrDefinition& definition);
    // A placed object's stored manager, built in place over the records that StoredSndMgr::Check passed
    // (offsets from the object's item, the context's base). Records that name no sound event or music
    // are left out of the tables.
    explicit SndMgr(const lip::RelocationContext& ctx);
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
    GameObjectInstance* GetOwner() const { return mpOwner; }
    // Built in place in a load unit (its blocks are null); a run-time manager owns its blocks.
    bool IsStored() const { return mpSoundEventBlock == nullptr; }

private:
    void SortTables();

    // The stored layout: a placed object's manager lies in its load unit with null blocks.
    GameObjectInstance* mpOwner;
    uint32_t muiSoundEventCount;
    uint32_t muiMusicCount;
    SndEventRes* mpSoundEventBlock;  // run-time managers only
    IntMusicRes* mpMusicBlock;       // run-time managers only
    SndEventRes** mpSoundEvents;
    IntMusicRes** mpMusics;
};
static_assert(sizeof(SndMgr) == 28, "a stored sound manager is 28 bytes");
static_assert(sizeof(SndEventRes) == 28 && sizeof(IntMusicRes) == 28, "a stored resource record is 28 bytes");
}  // namespace database

namespace audio_
{
// Game objects get their sound managers through the sound framework while this is on.
void InstallSoundManagerServices(bool on);
}  // namespace audio_
