/*
 * Streams a cut-scene data file into a ring of buffers, paced by the play position of its sound
 * track. Play issues an asynchronous open and Update carries it on: StepIO reads the header block
 * with the size table, then one buffer per read. When the ring is full the observer gets
 * STATUS_PREBUFFERED and answers with ContinueCutscene, which offers the buffers and starts the
 * voice; GetDataBuffer fetches them one by one. Later reads and hand-outs follow the buffer index
 * derived from the voice. Ends and failures meet in one place, which reports STATUS_STOPPED once
 * per play.
 */
#include <cstring>
#include <string>

#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/Libraries/H/Audio/HAVoice.h"
#include "Engine/Libraries/H/CutScene/HSCutSceneStreamer.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Memory/MMMemory.h"
#include "Platform/OS/OS.h"

namespace
{
const uint32_t kSoundTrackRate = 32000;
// Because the open does not block, a newly acquired voice may not be playable yet, so
// ContinueCutscene and Update ask IsReadyToPlay first.
const uint32_t kSoundTrackMode = 0x120AA;  // loop, 2D, hardware, stream, open only, non-blocking

// Null gives an empty string, which the callers treat as no file. "CUTS\INTRO.CSD" becomes
// "CUTS/INTRO.CSD", and a backslash at the very end is converted as well.
std::string HostPath(const char* path)
{
    std::string s = path != nullptr ? path : "";
    for (size_t i = 0; i < s.size(); ++i)
    {
        if (s[i] == '\\' && (i + 1 >= s.size() || s[i + 1] != '\\'))
        {
            s[i] = '/';
        }
    }
    return s;
}

unsigned long FileSize(const std::string& path)
{
    HKFile_BC probe;
    return probe.GetFileSize(path.c_str());
}
}  // namespace

HSCutSceneStreamer_SP::HSCutSceneStreamer_SP()
    : mbPaused(false),
      mbStarted(false),
      mfSpeed(0.0f),
      muiIOState(IO_IDLE),
      mbPrebuffering(false),
      mbStopRequested(false),
      muiWrapCount(0),
      muiLastRingPosition(0),
      mfProgressTime(0.0f),
      mbAllDataRead(false),
      muiReadRequests(0),
      muiBuffersHandedOut(0),
      muiBuffersRead(0),
      muiHandOutCounter(0),
      mfVolume(1.0f),
      mfSavedSpeed(0.0f),
      mpVoice(nullptr),
      muiReadRequested(0),
      mbEndReported(false),
      mbContinuePending(false),
      mpAllocatedMemory(nullptr)
{
}

HSCutSceneStreamer_SP::~HSCutSceneStreamer_SP()
{
    // Reads are issued into this block, so the file is closed before the block is freed.
    moFile.Close();
    if (mpAllocatedMemory != nullptr)
    {
        MMFree(mpAllocatedMemory);
    }
}

void HSCutSceneStreamer_SP::SetUpVoice(const char* audioPath)
{
    mbPaused = false;
    mfSpeed = 0.0f;
    mbPrebuffering = false;
    mbStopRequested = false;
    muiWrapCount = 0;
    muiReadRequests = 0;
    muiBuffersHandedOut = 0;
    muiBuffersRead = 0;
    muiHandOutCounter = 0;
    mbStarted = false;
    mbAllDataRead = false;
    mfProgressTime = 0.0f;
    mbEndReported = false;
    mbContinuePending = false;
    muiIOState = IO_IDLE;

    const std::string path = HostPath(audioPath);
    const unsigned long size = path.empty() ? 0 : FileSize(path);
    if (size == 0)
    {
        return;  // a silent play: no voice
    }
    HALibrary::HAMgr* mgr = HALibrary::HAMgr::GetInstance();
    // These two calls describe the sound that the next AcquireVoice opens, so they have to come
    // before it.
    mgr->SetNextSoundMode(kSoundTrackMode);
    mgr->SetFMODSndInfo(size, kSoundTrackRate, 2, 0);
    if (mpVoice != nullptr)
    {
        mgr->ReleaseVoice(mpVoice);
    }
    mpVoice = mgr->AcquireVoice(nullptr, const_cast<char*>(path.c_str()), nullptr, nullptr, false);
    if (mpVoice == nullptr)
    {
        return;
    }
    mpVoice->mfBaseVolume = 1.0f;
    mpVoice->mfVolumeModulation = 1.0f;
    mpVoice->muiPan = 0;
    mpVoice->muiBaseFrequency = kSoundTrackRate;
    mpVoice->mfPitchModulation = 0.0f;
    mpVoice->mEnvelopeParameters = HALibrary::ADSRParameters{0, 500, 0, 0, 1.0f, 0, 500};
    mpVoice->muiDirty |= HALibrary::HAVoice::DIRTY_VOLUME | HALibrary::HAVoice::DIRTY_PAN |
                         HALibrary::HAVoice::DIRTY_PITCH | HALibrary::HAVoice::DIRTY_ENVELOPE;
    mpVoice->ApplyParameters();
}

// Returns kNoDataFile for a missing or empty data file, after the previous play's state has
// already been reset. Otherwise it only issues the open, and nothing moves on until Update is
// called.
long HSCutSceneStreamer_SP::Play(const char* dataPath, const char* audioPath, float volume,
                                 unsigned long trackIndex)
{
    SetUpVoice(audioPath);
    const std::string path = HostPath(dataPath);
    if (path.empty() || FileSize(path) == 0)
    {
        return kNoDataFile;
    }
    muiAudioTrackIndex = static_cast<uint32_t>(trackIndex);
    muiLastRingPosition = 0;
    mfProgressTime = 0.0f;
    if (mpVoice != nullptr)
    {
        mpVoice->mfBaseVolume = 1.0f;
        mpVoice->mfVolumeModulation = volume;
        mpVoice->muiDirty |= HALibrary::HAVoice::DIRTY_VOLUME;
        mpVoice->ApplyParameters();
    }
    if (moFile.OpenAsync(path.c_str(), HKFileOpenMode_Read) == HKFile_BC::kOk)
    {
        muiIOState = IO_OPENING;
        mbPrebuffering = true;
        mfVolume = volume;
    }
    return 0;
}

// One second of 16-bit stereo at 32000 Hz is 128000 PCM bytes, which comes out as 36571. Without a
// voice the position stays 0.
uint32_t HSCutSceneStreamer_SP::PlayPosition()
{
    if (mpVoice == nullptr)
    {
        return 0;
    }
    // The pacing counts the console's sound-track unit, ADPCM bytes (8 bytes per 14 frames per channel);
    // the mixer reports 16-bit PCM bytes (2 bytes per frame per channel).
    const double pcmBytes = mpVoice->GetCurrentPlayPosition();
    return static_cast<uint32_t>(pcmBytes * 8.0 / 28.0);
}

// Besides answering, this records the ring position, the wrap count and the progress time, and may
// end the play. A wrap is noticed only when the position is lower than last time, so calls must
// come more often than once per pass of the sound ring.
bool HSCutSceneStreamer_SP::PacingSaysBufferDue()
{
    const uint32_t p = PlayPosition();
    const uint32_t x = muiAudioBytesPerBuffer;
    // Half of p is one channel's share, and a pass holds 2 * x of it. With x = 4096 and p = 20000,
    // r is 10000 % 8192 = 1808.
    const uint32_t r = x == 0 ? 0 : (p / 2) % (2 * x);
    if (muiLastRingPosition > r)
    {
        ++muiWrapCount;
    }
    // A pass of 2 * x bytes spans four data buffers, so one lasts x / 2 bytes. The floor of 1
    // avoids a division by zero.
    const uint32_t half = x / 2 != 0 ? x / 2 : 1;
    const uint32_t a = muiLastRingPosition / half + 4 * muiWrapCount;
    muiLastRingPosition = r;
    // Turns the ADPCM bytes of both channels back into PCM (28 / 8 = 3.5) and divides by the
    // 128000 bytes of one second. With x = 4096, one wrap and r = 0 this is 3.5 * 16384 / 128000 =
    // 0.448 seconds.
    mfProgressTime = static_cast<float>(3.5 * (2.0 * r + 4.0 * x * muiWrapCount) / 128000.0);
    if (mbAllDataRead && a >= muiTableCount)
    {
        muiIOState = IO_FINISHED;
        return false;
    }
    // The signed cast keeps the test true when the sound has overtaken the reads: 4 read while 5
    // plays gives -1, not a huge unsigned number.
    return static_cast<int32_t>(muiBuffersRead - a) <= 2 && muiBuffersHandedOut < muiBuffersRead;
}

void HSCutSceneStreamer_SP::Update(float dt)
{
    if (muiIOState == IO_IDLE || mbEndReported)
    {
        return;
    }
    if (mbContinuePending && (mpVoice == nullptr || mpVoice->IsReadyToPlay()))
    {
        ContinueCutscene();
    }
    // PacingSaysBufferDue must stay ahead of the last two tests: it also keeps the progress time
    // and wrap count current, which would freeze if prebuffering or a waiting request skipped it.
    if (mbInitialised && PacingSaysBufferDue() && muiReadRequests == 0 && !mbPrebuffering)
    {
        ++muiBuffersHandedOut;
        SetStatusAndNotify(STATUS_BUFFER_READY);
    }
    if (muiIOState == IO_WAITING)
    {
        RequestReadAhead();
    }
    if (mpVoice != nullptr)
    {
        mpVoice->Update(dt);
    }
    // A stop ends the play once the voice is silent; a silent play (no voice) ends at once.
    if (mbStopRequested && (mpVoice == nullptr || !mpVoice->IsPlaying()))
    {
        muiIOState = IO_FINISHED;
    }
    // Runs last so that an end set above, by the pacing or by a stop, is reported in this same
    // update.
    StepIO();
}

void HSCutSceneStreamer_SP::RequestReadAhead()
{
    // The buffer whose sound plays now, from the ring position as it stands: read at most two beyond it.
    const uint32_t half = muiAudioBytesPerBuffer / 2 != 0 ? muiAudioBytesPerBuffer / 2 : 1;
    const uint32_t playing = muiLastRingPosition / half + 4 * muiWrapCount;
    // Buffer n goes to slot n % 4, so reading further ahead could overwrite one still in use.
    // After prebuffering the next index is 4: while buffer 0 plays the distance is 4 and nothing
    // is requested; while buffer 2 plays it is 2, and buffer 4 may replace buffer 0.
    if (static_cast<int32_t>(muiNextTableIndex - playing) <= 2)
    {
        ++muiReadRequests;
    }
}

// True also when the file ended early, so the caller must compare bytes with what it asked for.
// False means the read is still running or the play has just failed.
bool HSCutSceneStreamer_SP::ReadSettled(unsigned long* bytes)
{
    const unsigned long progress = moFile.GetProgress(bytes);
    if (progress == HKFileHandleState_Free)
    {
        Fail("its data file was lost");
        return false;
    }
    return progress == HKFileHandleState_ReadComplete || progress == HKFileHandleState_EndOfFile;
}

void HSCutSceneStreamer_SP::Fail(const char* why)
{
    DTPrintf("HSCutSceneStreamer: the cut-scene stops: %s\n", why);
    muiIOState = IO_FAILED;
}

// muiNextTableIndex moves on as soon as a read is accepted, muiBuffersRead only when it has
// completed. On false, muiIOState tells the end of the table from a failure.
bool HSCutSceneStreamer_SP::StartBufferRead()
{
    const unsigned long size = GetCDSizeOfBufferFromTOC(muiNextTableIndex);
    if (size == 0)
    {
        muiIOState = IO_ALL_READ;
        mbAllDataRead = true;
        return false;
    }
    const uint32_t slot = muiBuffersRead % kRingSlots;
    // Computed in 64 bits so that a large slot size cannot wrap around and pass the check. With a
    // muiMemorySize of 0 only the slot size limits the read.
    const uint64_t end = uint64_t(slot) * muiBufferSize + size;
    if (size > muiBufferSize || (muiMemorySize != 0 && end > muiMemorySize))
    {
        Fail("a buffer of its data file is larger than a ring slot");
        return false;
    }
    uint8_t* destination = mpBufferMemory + size_t(slot) * muiBufferSize;
    muiReadRequested = static_cast<uint32_t>(size);
    if (moFile.ReadAsync(destination, size, nullptr) != HKFile_BC::kOk)
    {
        Fail("its data file cannot be read");
        return false;
    }
    muiIOState = IO_READING_BUFFER;
    ++muiNextTableIndex;
    return true;
}

void HSCutSceneStreamer_SP::StepIO()
{
    unsigned long bytes = 0;
    switch (muiIOState)
    {
        case IO_OPENING:
        {
            // Update ends a stopped play once the voice is silent; this covers a voice that still
            // sounds, so no memory is allocated for a stopped play.
            if (mbStopRequested)
            {
                muiIOState = IO_FINISHED;
                break;
            }
            const unsigned long progress = moFile.GetProgress(nullptr);
            if (progress == HKFileHandleState_NotFound || progress == HKFileHandleState_Free)
            {
                Fail("its data file cannot be opened");
            }
            else if (progress == HKFileHandleState_Open)
            {
                if (!AllocateMemory() || (muiMemorySize != 0 && muiMemorySize < kHeaderBytes))
                {
                    Fail("no memory for its buffers");
                    break;
                }
                muiIOState = IO_READING_HEADER;
                muiReadRequested = kHeaderBytes;
                if (moFile.ReadAsync(mpBufferMemory, kHeaderBytes, nullptr) != HKFile_BC::kOk)
                {
                    Fail("its data file cannot be read");
                }
            }
            break;
        }
        case IO_READING_HEADER:
        {
            if (!ReadSettled(&bytes))
            {
                break;
            }
            if (bytes < kHeaderBytes)
            {
                muiIOState = IO_ALL_READ;  // shorter than its header block: nothing to play
                break;
            }
            uint32_t tableBytes;
            std::memcpy(&tableBytes, mpBufferMemory, 4);
            // The first word is the table's size in bytes and the table follows it in the same
            // block, hence the limit of kHeaderBytes - 4.
            if (tableBytes % 4 != 0 || tableBytes > kHeaderBytes - 4)
            {
                Fail("its size table does not fit its header block");
                break;
            }
            AllocateTOCMemory(tableBytes);
            // From here on the ring starts 4 bytes into the memory, and the extent shrinks to
            // match. The table must be copied out before StartBufferRead, because buffer 0 lands
            // on top of it.
            mpBufferMemory += 4;
            if (muiMemorySize != 0)
            {
                muiMemorySize -= 4;
            }
            CopyTOCDataFromMemory(mpBufferMemory);
            muiIOState = IO_READING_BUFFER;
            muiBuffersRead = 0;
            StartBufferRead();
            break;
        }
        case IO_READING_BUFFER:
        {
            if (!ReadSettled(&bytes))
            {
                break;
            }
            if (bytes < muiReadRequested)
            {
                muiIOState = IO_ALL_READ;  // the file ends inside this buffer: it is not handed out
                break;
            }
            muiIOState = IO_WAITING;
            ++muiBuffersRead;
            // The whole ring counts as handed out before the observer is told, because
            // ContinueCutscene offers these buffers itself and the pacing must not offer them
            // again.
            if (mbPrebuffering && muiBuffersRead % kRingSlots == 0)
            {
                mbPrebuffering = false;
                muiBuffersHandedOut = kRingSlots;
                SetStatusAndNotify(STATUS_PREBUFFERED);
            }
            if (!mbPrebuffering)
            {
                RequestReadAhead();
            }
            if (muiIOState != IO_WAITING)
            {
                break;  // the observer stopped the play
            }
            // the waiting step runs at once
            [[fallthrough]];
        }
        case IO_WAITING:
            // While prebuffering, reads follow one another without a request; afterwards each read
            // uses one up.
            if (muiReadRequests == 0 && !mbPrebuffering)
            {
                break;
            }
            if (!mbPrebuffering)
            {
                --muiReadRequests;
            }
            StartBufferRead();
            break;
        case IO_ALL_READ:
            mbAllDataRead = true;
            break;
        case IO_FAILED:
        case IO_FINISHED:
            if (!mbEndReported)
            {
                // Set before the notification, since the observer may call back into the streamer
                // from inside it.
                mbEndReported = true;
                if (mpVoice != nullptr)
                {
                    mpVoice->Stop();
                }
                SetStatusAndNotify(STATUS_STOPPED);
            }
            break;
        default:
            break;
    }
}

// Only asks for the end: STATUS_STOPPED comes from a later Update, once the voice no longer plays.
long HSCutSceneStreamer_SP::Stop()
{
    mbStopRequested = true;
    if (mpVoice != nullptr)
    {
        mpVoice->Stop();
    }
    return 0;
}

long HSCutSceneStreamer_SP::ContinueCutscene()
{
    if (mpVoice != nullptr && !mpVoice->IsReadyToPlay())
    {
        mbContinuePending = true;  // the sound track is still opening: the next updates try again
        return 0;
    }
    mbContinuePending = false;
    // Each notification lets the observer fetch one slot, so the whole ring is offered before the
    // voice starts. The state is checked every round because the observer may end the play from
    // inside the call.
    for (uint32_t i = 0; i < kRingSlots && muiIOState != IO_IDLE && !mbEndReported; ++i)
    {
        SetStatusAndNotify(STATUS_BUFFER_READY);
    }
    if (mpVoice != nullptr)
    {
        mpVoice->Start(false, false);
    }
    mbStarted = true;
    return 0;
}

void HSCutSceneStreamer_SP::SetSpeed(float speed, bool)
{
    if (mbPaused)
    {
        // Resume applies this value; until then the current speed and the voice stay as they are.
        mfSavedSpeed = speed;
        return;
    }
    if (mpVoice != nullptr)
    {
        if (speed == 0.0f)
        {
            mpVoice->Pause();
        }
        else
        {
            mpVoice->Resume();
            mpVoice->muiBaseFrequency = static_cast<uint32_t>(kSoundTrackRate * speed);
            mpVoice->muiDirty |= HALibrary::HAVoice::DIRTY_PITCH;
            mpVoice->ApplyParameters();
        }
    }
    mfSpeed = speed;
}

long HSCutSceneStreamer_SP::Pause()
{
    // A second pause must not go on, or it would overwrite a speed that SetSpeed stored during the
    // first.
    if (mbPaused)
    {
        return 0;
    }
    const BOOL level = OSDisableInterrupts();
    if (mpVoice != nullptr)
    {
        mpVoice->Pause();
    }
    mbPaused = true;
    mfSavedSpeed = mfSpeed;
    OSRestoreInterrupts(level);
    return 0;
}

long HSCutSceneStreamer_SP::Resume()
{
    if (!mbPaused)
    {
        return 0;
    }
    const BOOL level = OSDisableInterrupts();
    if (mpVoice != nullptr)
    {
        mpVoice->Resume();
        mpVoice->muiBaseFrequency = static_cast<uint32_t>(kSoundTrackRate * mfSpeed);
        mpVoice->muiDirty |= HALibrary::HAVoice::DIRTY_PITCH;
        mpVoice->ApplyParameters();
    }
    mbPaused = false;
    OSRestoreInterrupts(level);
    // mbPaused has to be false by now, otherwise SetSpeed would only store the value again. A
    // saved speed of 0 pauses the voice once more.
    SetSpeed(mfSavedSpeed, false);
    return 0;
}

long HSCutSceneStreamer_SP::GetProgressTime(float& time)
{
    if (!mbStarted)
    {
        time = 0.0f;
        return kNotStarted;
    }
    time = mfProgressTime;
    return 0;
}

// Each successful call moves on to the next slot, so call it exactly once per STATUS_BUFFER_READY.
// The fifth call returns slot 0 again, whose old contents a later read has replaced.
char* HSCutSceneStreamer_SP::GetDataBuffer()
{
    if (muiStatus == STATUS_STOPPED || muiStatus == STATUS_IDLE || mpBufferMemory == nullptr)
    {
        return nullptr;
    }
    const uint32_t slot = muiHandOutCounter % kRingSlots;
    ++muiHandOutCounter;
    return reinterpret_cast<char*>(mpBufferMemory + size_t(slot) * muiBufferSize);
}

void HSCutSceneStreamer_SP::UpdateAudio(float volume)
{
    if (mpVoice == nullptr)
    {
        return;
    }
    mpVoice->mfVolumeModulation = volume;
    mpVoice->muiDirty |= HALibrary::HAVoice::DIRTY_VOLUME;
    mpVoice->ApplyParameters();
}

bool HSCutSceneStreamer_SP::SpecificAllocateMemory()
{
    if (mpBufferMemory == nullptr)
    {
        // The header block is read into the same memory before the ring uses it.
        const uint64_t ring = uint64_t(kRingSlots) * muiBufferSize + 4;
        const uint32_t size = static_cast<uint32_t>(ring > kHeaderBytes ? ring : kHeaderBytes);
        if (ring > 0x7FFFFFFFu)
        {
            return false;
        }
        mpAllocatedMemory = static_cast<uint8_t*>(MMMalloc(size));
        if (mpAllocatedMemory == nullptr)
        {
            return false;
        }
        // mpBufferMemory later moves on by 4 bytes, so mpAllocatedMemory keeps the address that
        // MMFree needs. It stays null when the caller supplied the memory, which is then never
        // freed here.
        mpBufferMemory = mpAllocatedMemory;
        muiMemorySize = size;
    }
    return true;
}

void HSCutSceneStreamer_SP::SpecificFreeMemory()
{
    if (mpAllocatedMemory != nullptr)
    {
        MMFree(mpAllocatedMemory);
        mpAllocatedMemory = nullptr;
    }
    mpBufferMemory = nullptr;
}

void HSCutSceneStreamer_SP::CleanUp()
{
    HSCutSceneStreamerInterface::CleanUp();
    moFile.Close();
    if (mpVoice != nullptr)
    {
        HALibrary::HAMgr::GetInstance()->ReleaseVoice(mpVoice);
        mpVoice = nullptr;
    }
}
