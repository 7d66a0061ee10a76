// The cut-scene data streamer (the global goHSStreamer): reads a cut-scene's animation data file into a
// ring of four buffers, paced by the play position of its sound track, and hands each buffer to its
// observer (the cut-scene player) as the sound track approaches it.
//
// Data file (host byte order): a 98,304-byte header block (u32 byte size N of the size table, N / 4 u32
// buffer sizes, padding), then the buffers back to back in table order. An entry of 0 ends the data.
// The observer reads GetStatus() when notified: 2 answer with ContinueCutscene, 0 fetch GetDataBuffer,
// 3 stopped (end the play and call CleanUp), 4 idle.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Kernel/HKFileMgr.h"
#include "Libraries/Base/Collections/DPObserver.h"

namespace HALibrary
{
class HAMemorySlot;
class HAVoice;
}  // namespace HALibrary

class HSCutSceneStreamerInterface : public DPSubject
{
public:
    enum Status : uint32_t
    {
        STATUS_BUFFER_READY = 0,
        STATUS_PREBUFFERED = 2,
        STATUS_STOPPED = 3,
        STATUS_IDLE = 4,
    };
    static constexpr long kNotProvided = static_cast<long>(0xC0130007u);
    static constexpr long kNoDataFile = static_cast<long>(0xC0138002u);
    static constexpr long kNotStarted = static_cast<long>(0xC0138003u);
    static constexpr long kNoTableMemory = static_cast<long>(0xC01300C8u);
    static constexpr uint32_t kHeaderBytes = 98304;
    static constexpr uint32_t kRingSlots = 4;

    HSCutSceneStreamerInterface();
    virtual ~HSCutSceneStreamerInterface();
    // Buffer size, audio bytes per buffer and track count of the next play; sets initialised. The
    // caller's memory (memorySize bytes: at least 4 + 4 x buffer size and the 98,304-byte header block)
    // is taken when the streamer holds none. The audio size and slot are not used on this platform.
    virtual void Init(unsigned long bufferSize, unsigned long audioSizeParameter, unsigned long audioBytesPerBuffer,
                      unsigned long trackCount, signed char* memory, unsigned long memorySize,
                      HALibrary::HAMemorySlot* audioSlot);
    virtual long Play(const char*, const char*, float, unsigned long) { return kNotProvided; }
    virtual void Update(float) {}
    virtual long Stop() { return kNotProvided; }
    virtual long ContinueCutscene() { return kNotProvided; }
    virtual long Pause() { return kNotProvided; }
    virtual long Resume() { return kNotProvided; }
    virtual void SetSpeed(float) {}
    virtual float GetSpeed() { return 0.0f; }
    virtual long GetProgressTime(float& time)
    {
        time = 0.0f;
        return kNotProvided;
    }
    virtual char* GetDataBuffer() const { return nullptr; }
    virtual void CleanUp();
    // This platform needs no audio memory of its own for a cut-scene.
    virtual unsigned long GetAudioSlotSize(unsigned int) { return 0; }
    virtual bool SpecificAllocateMemory() = 0;
    virtual void SpecificFreeMemory() = 0;

    // Size table: a zeroed table of bytes / 4 entries (0, or kNoTableMemory), a copy of its entries from
    // source, an entry (0 without a table or past its end).
    long AllocateTOCMemory(unsigned long bytes);
    void CopyTOCDataFromMemory(const void* source);
    unsigned long GetCDSizeOfBufferFromTOC(unsigned long index) const;
    // True at once with the caller's memory, else SpecificAllocateMemory().
    bool AllocateMemory();

    uint32_t GetStatus() const { return muiStatus; }
    bool IsInitialised() const { return mbInitialised; }
    uint32_t GetBufferSize() const { return muiBufferSize; }
    uint32_t GetTableEntryCount() const { return muiTableCount; }

    void* mpReservedAudioMemory;  // the player's; the streamer never uses it

protected:
    void SetStatusAndNotify(uint32_t status)
    {
        muiStatus = status;
        Notify();
    }

    uint32_t muiAudioTrackIndex;
    uint32_t muiNextTableIndex;
    uint32_t muiAudioTrackCount;
    uint8_t* mpBufferMemory;
    bool mbMemoryGivenByCaller;
    uint32_t muiMemorySize;  // bytes usable from mpBufferMemory (0: unknown, the streamer's own)
    uint32_t muiStatus;
    uint32_t muiBufferSize;
    uint32_t muiAudioBytesPerBuffer;
    uint32_t muiTableCount;
    uint32_t* mpTable;
    bool mbInitialised;
};

class HSCutSceneStreamer_SP : public HSCutSceneStreamerInterface
{
public:
    enum IOState : uint32_t
    {
        IO_IDLE = 0,
        IO_OPENING = 1,
        IO_FAILED = 2,
        IO_READING_HEADER = 3,
        IO_READING_BUFFER = 4,
        IO_WAITING = 5,
        IO_FINISHED = 6,
        IO_ALL_READ = 7,
    };

    HSCutSceneStreamer_SP();
    ~HSCutSceneStreamer_SP() override;
    // Sets up the sound-track voice from audioPath, then starts opening dataPath: 0, or kNoDataFile when
    // the data file is absent or empty.
    long Play(const char* dataPath, const char* audioPath, float volume, unsigned long trackIndex) override;
    void Update(float dt) override;
    long Stop() override;
    long ContinueCutscene() override;
    long Pause() override;
    long Resume() override;
    float GetSpeed() override { return mfSpeed; }
    long GetProgressTime(float& time) override;
    void CleanUp() override;
    bool SpecificAllocateMemory() override;
    void SpecificFreeMemory() override;
    // The next ring slot in hand-out order; null once stopped or idle.
    virtual char* GetDataBuffer();
    virtual unsigned long GetBufferSize() const { return 0; }
    // 0.0 pauses the voice; another speed resumes it at 32000 x speed Hz. While paused only the speed that
    // Resume applies changes. The flag has no effect on this platform.
    virtual void SetSpeed(float speed, bool flag);
    using HSCutSceneStreamerInterface::GetDataBuffer;
    using HSCutSceneStreamerInterface::SetSpeed;

    // Bytes of the buffer that the next GetDataBuffer hands out (its table entry).
    uint32_t GetHandedOutBufferBytes() const
    {
        return static_cast<uint32_t>(GetCDSizeOfBufferFromTOC(muiHandOutCounter));
    }
    // The voice's second volume factor, at once.
    void UpdateAudio(float volume);
    uint32_t GetIOState() const { return muiIOState; }
    bool IsPaused() const { return mbPaused; }
    bool IsStarted() const { return mbStarted; }
    HALibrary::HAVoice* GetVoice() const { return mpVoice; }
    uint32_t GetBuffersRead() const { return muiBuffersRead; }
    uint32_t GetBuffersHandedOut() const { return muiBuffersHandedOut; }

private:
    void SetUpVoice(const char* audioPath);
    // Pacing: whether a buffer is due; also the progress time and the end of the play.
    bool PacingSaysBufferDue();
    uint32_t PlayPosition();
    void StepIO();
    bool StartBufferRead();
    void Fail(const char* why);
    // A read request when the data is no more than two buffers ahead of the sound.
    void RequestReadAhead();
    // True once the read in flight is in (its bytes in *bytes); a lost file fails the play.
    bool ReadSettled(unsigned long* bytes);

    bool mbPaused;
    bool mbStarted;
    float mfSpeed;
    HKFile_BC moFile;
    uint32_t muiIOState;
    bool mbPrebuffering;
    bool mbStopRequested;
    uint32_t muiWrapCount;
    uint32_t muiLastRingPosition;
    float mfProgressTime;
    bool mbAllDataRead;
    uint32_t muiReadRequests;
    uint32_t muiBuffersHandedOut;
    uint32_t muiBuffersRead;
    uint32_t muiHandOutCounter;
    float mfVolume;
    float mfSavedSpeed;
    HALibrary::HAVoice* mpVoice;
    uint32_t muiReadRequested;  // bytes of the read in flight
    bool mbEndReported;         // status 3 sent for this play
    bool mbContinuePending;     // ContinueCutscene found the voice not ready: retried by Update
    uint8_t* mpAllocatedMemory; // the block SpecificAllocateMemory took
};

class HSCutSceneStreamer : public HSCutSceneStreamer_SP
{
public:
    ~HSCutSceneStreamer() override;
};

extern HSCutSceneStreamer goHSStreamer;
