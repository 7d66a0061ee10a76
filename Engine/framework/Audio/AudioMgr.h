// The sound framework's manager: it owns every playing sound entity, hands out pooled sound-event
// instances, keeps the active, orphan, pending and play-request lists, the 32 sound groups and the global
// pause stack, enforces the group instance limit and drives everything once a frame, after the audio
// library. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/Libraries/H/Audio/HAPool.h"
#include "Engine/framework/Audio/ISndEntity.h"
#include "Libraries/Base/Collections/Singleton.h"

class DTTransfo;

namespace database
{
class SndMgr;
}

namespace audio_
{
class SndEvent;
class InteractiveMusic;
class AudioMgr;

struct SndGroupInfo
{
    float mfVolume = 1.0f;
    float mfPitch = 0.0f;  // semitones
    uint8_t mbDisabled = 0;
    uint32_t muiMaxInstances = 32;
    uint8_t mbMuted = 0;
};

// What the manager needs of the rest of the engine to find listeners: the transforms of the active
// cameras (null for an entry without a camera) and of an object by unique id. Installed by the engine's
// graphics side; without it there is no listener.
struct ListenerSource
{
    // Appends one entry per active camera: its transform, or null.
    void (*GetCameraFrames)(std::vector<DTTransfo*>& frames);
    // The transform of a game object, camera, projector or light; null when unknown.
    DTTransfo* (*GetObjectFrame)(unsigned long uid);
};
void SetListenerSource(const ListenerSource* source);

// The load-unit items of the sound framework (sound events 23, DSP zones 98) in the database's registry;
// done when the manager is created.
void RegisterAudioRuntimeTypes();

class AudioMgr_BC
{
public:
    AudioMgr_BC();
    virtual ~AudioMgr_BC();
    virtual bool Initialize() { return true; }
    virtual void Update(float dt);
    virtual void Terminate();
    virtual float GetProgressIndicator();
    virtual unsigned long GetMicrophoneNumberOfSamplesPerSecond() { return 0; }
    virtual unsigned long GetMicrophoneNumberOfBytesPerSample() { return 0; }
    virtual unsigned long GetSizeMicrophoneData(unsigned long) { return 0; }

    // A pooled entity of type 23 (sound event) or 88 (interactive music), initialised; null when none.
    ISndEntity* GetSoundInstance(UidDataTypeId_e_ type, database::GameObjectInstance* owner, void* data);
    void ReleaseSoundInstance(unsigned long dataUid, ISndEntity* entity);
    SndGroupInfo* GetGroupInformation(unsigned long mask);
    void GetListenerFrames(std::vector<DTTransfo*>& frames);

    void PauseSoundsFromGroup(unsigned long mask);
    void ResumeSoundsFromGroup(unsigned long mask);
    void StopSoundsByGroup(unsigned long mask);
    float GetVolumeByGroup(unsigned long mask);
    void SetVolumeByGroup(unsigned long mask, float volume);
    void SetPitchByGroup(unsigned long mask, float pitch);
    uint32_t EnableSoundsByGroup(unsigned long mask, bool enable);
    void SetMaxInstancesInGroup(unsigned long mask, unsigned long count);

    void PushPause();
    void PopPause();
    bool ConfirmPlayRequestForEntityWithGroup(ISndEntity* entity, unsigned long mask);
    void RegisterActiveSndEntity(unsigned long dataUid, ISndEntity* entity);
    void UnregisterActiveSndEntity(unsigned long dataUid, ISndEntity* entity);
    void RegisterOrphanSndEntity(ISndEntity* entity);
    void RequestPlayOfSndEntity(ISndEntity* entity);
    void RequestUpdateOfSndMgr(database::SndMgr* manager, void* data);

    void SetGlobalVolume(float v) { mfGlobalVolume = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
    float GetGlobalVolume() const { return mfGlobalVolume; }
    void SetVideoVolume(float v) { mfVideoVolume = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
    float GetVideoVolume() const { return mfVideoVolume; }
    void SetListener(unsigned long uid) { muiListenerId = static_cast<uint32_t>(uid); }
    uint32_t GetListener() const { return muiListenerId; }
    uint32_t GetPauseCounter() const { return muiPauseCounter; }
    const std::vector<ISndEntity*>& GetActiveList() const { return mActive; }
    const std::vector<ISndEntity*>& GetOrphanList() const { return mOrphans; }
    uint32_t GetSndEventPoolUsed() const;
    uint32_t GetMusicPoolUsed() const;

    // The seam through which the database pumps the sound framework while it waits.
    static void PumpFromDatabase(float dt);

protected:
    uint32_t muiPauseCounter;
    uint32_t muiListenerId;
    SndGroupInfo maGroups[32];
    float mfGlobalVolume;
    float mfVideoVolume;
    HALibrary::HAPool<SndEvent>* mpSndEventPool;
    HALibrary::HAPool<InteractiveMusic>* mpMusicPool;
    std::vector<ISndEntity*> mActive;
    uint32_t muiActivePeak;
    std::vector<ISndEntity*> mOrphans;
    std::vector<std::pair<ISndEntity*, unsigned long>> mPendingUnregister;
    std::vector<ISndEntity*> mPlayRequests;
    struct SndMgrUpdate
    {
        database::SndMgr* mpManager;
        void* mpData;
    };
    std::vector<SndMgrUpdate> mSndMgrUpdates;
};

class AudioMgr : public AudioMgr_BC, public DPStaticSingleton<AudioMgr>
{
public:
    ~AudioMgr() override;
    static bool Exists() { return HasInstance(); }
};
}  // namespace audio_
