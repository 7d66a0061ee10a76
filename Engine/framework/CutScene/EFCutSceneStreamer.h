// The streamed cut-scene player (the global object EFCutSceneStreamer::mInstance). Logic starts a
// cut-scene item (types 16 and 17) in a memory slot; the player starts the data streamer (goHSStreamer),
// observes its status, and once per frame from the world's update advances the cut-scene clock and applies
// every due frame record: joint and morph animation to the scene's models (through the model seam below),
// camera animation to the first active camera.
#pragma once

#include <cstdint>

#include "Libraries/Base/Collections/DPObserver.h"

class DTMemoryCursor;

namespace database
{
class GameObjectInstance;
class MemorySlot;
class StreamedCutsceneBase;
}  // namespace database

// What a model does with its blocks of a frame record: the joint block (on the scene's first frame the
// model's other animations stop and its clipping sphere is re-based first; afterwards its hierarchy
// follows the written joints) and the morph block. The cursor stands on the block and is bounded by the
// record; each returns false when it could not read its block (the rest of the record is then dropped).
// Without one installed, joint blocks are skipped and a morph block ends its record. At the end of the scene
// ResetJoints gives the model's joints back to its own animation (the root's motion and the inverse scales
// the scene set are dropped).
class EFCutSceneModelAnimation
{
public:
    virtual bool ApplyJoint(database::GameObjectInstance& object, DTMemoryCursor& cursor, bool firstFrame) const = 0;
    virtual bool ApplyMorph(database::GameObjectInstance& object, DTMemoryCursor& cursor) const = 0;
    virtual void ResetJoints(database::GameObjectInstance& object) const = 0;
    static void Install(const EFCutSceneModelAnimation* animation);
    static const EFCutSceneModelAnimation* Get();

protected:
    ~EFCutSceneModelAnimation() = default;
};

// The cut-scene clock and the queue of buffers handed out by the streamer.
class EFCutSceneCursor
{
public:
    static const uint32_t kQueueSize = 5;
    static const long kEndOfScene = 0x40130001;
    static const long kWaitingForData = 0x40130002;

    long Init(database::StreamedCutsceneBase* item);
    long Update(float time);
    void Term();
    void AddAnimationBuffer(char* buffer, uint32_t bytes);
    long ChangeBuffer();
    // The next due record (its bytes in *bytes) or null; status 1 without a current record, else 0, the end
    // of the scene or waiting for data.
    const uint8_t* GetNextFrameData(long& status, uint32_t* bytes);

    float GetTime() const { return mfTime; }
    float GetDuration() const { return mfDuration; }
    const uint8_t* GetCurrentRecord() const { return mpCurrent; }

private:
    bool SetCurrent(const uint8_t* record);

    float mfTime = 0.0f;
    float mfDuration = 0.0f;
    char* mapQueue[kQueueSize] = {};
    uint32_t mauiQueueBytes[kQueueSize] = {};
    database::StreamedCutsceneBase* mpItem = nullptr;
    const uint8_t* mpCurrent = nullptr;
    uint32_t muiCurrentBytes = 0;  // bytes of the current record (bounded by its buffer)
    const uint8_t* mpBufferEnd = nullptr;
};

class EFCutSceneStreamer : public DPObserver
{
public:
    enum State : uint32_t
    {
        STATE_IDLE = 0,
        STATE_PLAYING = 1,
    };

    EFCutSceneStreamer();
    void Notify(DPSubject* subject) override;
    virtual bool IsLoader() const { return false; }
    virtual ~EFCutSceneStreamer();

    // 0 started, 1 a scene plays or the id names no streamed cut-scene, 0xC0000001 audio memory refused,
    // or the streamer's code (0xC0138002: no data file).
    long SendPlayCommand(unsigned long id, const char* language, database::MemorySlot* slot);
    // 1 when no scene plays; else the streamer's Stop result when negative, 0 otherwise.
    long SendSkipCommand();
    long SetPause(bool pause);
    void SetSpeed(float speed);
    void UpdateAudioVolume(float volume);
    long GetTime(float* time) const;
    long GetDuration(float* duration) const;
    long IsGameObjectInCutScene(unsigned long id, unsigned long& inScene);
    unsigned long GetSlotSize(unsigned long id) const;
    unsigned long GetAudioSize(unsigned long id) const;
    // Once per frame with the unscaled frame time (s).
    void Update(float realFrameTime);
    void ResetAllGameObjects();
    // Releases the set-up data of every cut scene (end of a game, reset), without notifications.
    void DeleteCutScenesSetupData();

    float GetVolume() const { return mfVolume; }
    void SetVolume(float volume) { mfVolume = volume; }
    bool IsPlaying() const { return mpItem != nullptr; }
    uint32_t GetState() const { return muiState; }
    const EFCutSceneCursor& GetCursor() const { return moCursor; }

    static EFCutSceneStreamer mInstance;
    // Gives the world the player's frame and object reset (off: the world runs without it), and
    // registers the cut-scene item types.
    static void Install(bool on);

private:
    static database::StreamedCutsceneBase* FindItem(unsigned long id);
    void StopCurrentCutScene();
    void PlayOneAnimationFrame(const uint8_t* record, uint32_t bytes);
    void ResetObjectTransfoState();
    void ReleaseObjects();

    uint32_t muiState;
    EFCutSceneCursor moCursor;
    float mfVolume;
    uint32_t muiAttached;
    float mafFrameTimes[4];
    float mfElapsed;
    uint32_t muiCutSceneId;
    database::StreamedCutsceneBase* mpItem;
    bool mbPaused;
    database::MemorySlot* mpSlot;
    bool mbAudioPaused;  // the engine's sounds are paused for the scene
};
