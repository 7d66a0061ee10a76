/*
 * Plays one streamed cut-scene at a time: goHSStreamer loads data and sound, and the animation
 * records in its buffers are applied to game objects and the camera. SendPlayCommand finds the
 * item and starts the stream; Notify then receives the stream's status changes and queues its
 * buffers in the cursor. Update advances the clock and applies the records that have come due. A
 * skip only stops the stream, and the stopped status leads through Notify to StopCurrentCutScene,
 * which applies the last frame and releases the objects. mpItem is non-null while a scene is held,
 * and the playing and releasing steps read it.
 */
#include "Engine/framework/CutScene/EFCutSceneStreamer.h"

#include <cctype>
#include <cstring>
#include <string>

#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/Libraries/H/CutScene/HSCutSceneStreamer.h"
#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"
#include "Engine/Libraries/H/Kernel/HKFileMgr.h"
#include "Engine/framework/Audio/AudioMgr.h"
#include "Engine/framework/CutScene/StreamedCutscene.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Database/MemorySlot.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Engine/framework/Graphics/EFCamera.h"
#include "Engine/framework/Graphics/EFGraphicsMgr.h"
#include "Engine/framework/Notification/EFNotificationMgr.h"
#include "Engine/framework/World/CutScenePlayerSeam.h"
#include "Engine/framework/World/WorldManager.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Stream/DTMemoryCursor.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/LoadUnit.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

EFCutSceneStreamer EFCutSceneStreamer::mInstance;

namespace
{
const EFCutSceneModelAnimation* gpModelAnimation = nullptr;

uint16_t Half(const uint8_t* p)
{
    uint16_t h;
    std::memcpy(&h, p, 2);
    return h;
}

// The notification record of 30 and 48: {cut-scene id, starting (1) or ending (0), 1}.
struct CutSceneNotification
{
    uint32_t muiId;
    uint32_t muiStarting;
    uint32_t muiOne;
};

void NotifyEverybody(uint32_t id, uint32_t starting)
{
    CutSceneNotification record = {id, starting, 1};
    if (EFNotificationMgr* registry = EFNotificationMgr::GetEngineRegistry())
    {
        registry->NotifyAll(EF_NOTIFY_CUTSCENE, &record);
    }
}

void NotifyObject(database::GameObjectInstance& object, uint32_t id, uint32_t starting)
{
    CutSceneNotification record = {id, starting, 1};
    object.Notify(EF_NOTIFY_CUTSCENE_OBJECT_RESET, &record);
}

std::string Upper(std::string s)
{
    for (char& c : s)
    {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

// Undoes one PushPause. A failed start calls this directly; once a scene has started,
// mbAudioPaused records that the pop is still owed.
void PopAudioPause()
{
    if (audio_::AudioMgr* audio = audio_::AudioMgr::GetExistingInstance())
    {
        audio->PopPause();
    }
}
}  // namespace

namespace
{
class WorldLink final : public world::CutScenePlayerSeam
{
public:
    void Update(float realFrameTime) override { EFCutSceneStreamer::mInstance.Update(realFrameTime); }
    void ResetAllGameObjects() override { EFCutSceneStreamer::mInstance.ResetAllGameObjects(); }
};
WorldLink gWorldLink;
}  // namespace

void EFCutSceneStreamer::Install(bool on)
{
    if (on)
    {
        database::RegisterCutSceneTypes();
    }
    world::CutScenePlayerSeam::Install(on ? &gWorldLink : nullptr);
}

void EFCutSceneModelAnimation::Install(const EFCutSceneModelAnimation* animation)
{
    gpModelAnimation = animation;
}

const EFCutSceneModelAnimation* EFCutSceneModelAnimation::Get()
{
    return gpModelAnimation;
}

// ---------------------------------------------------------------------------------------------------------
// The cursor

long EFCutSceneCursor::Init(database::StreamedCutsceneBase* item)
{
    if (item == nullptr)
    {
        return static_cast<long>(0xC0000065u);
    }
    // Term puts the whole cursor back to its defaults, so buffers queued for an earlier scene
    // cannot be read into this one.
    Term();
    mpItem = item;
    mfDuration = item->mfDuration;
    return 0;
}

// Time is held at the duration, copied exactly, which lets GetNextFrameData test for the end with
// ==. When no record is current, the next queued buffer is tried.
long EFCutSceneCursor::Update(float time)
{
    mfTime = time < mfDuration ? time : mfDuration;
    if (mpCurrent == nullptr)
    {
        ChangeBuffer();
    }
    return 0;
}

void EFCutSceneCursor::Term()
{
    *this = EFCutSceneCursor();
}

// Makes the record current only if its 8-byte header fits before mpBufferEnd and its next offset
// is 0 or from 8 up to the room left. An offset of 0 marks the buffer's last record, which is then
// given all the room: 40 bytes before the end, 0 gives 40 bytes, 24 gives 24, and 48 is refused. A
// refusal leaves no current record, so the cursor's next Update goes on to another buffer.
bool EFCutSceneCursor::SetCurrent(const uint8_t* record)
{
    mpCurrent = nullptr;
    muiCurrentBytes = 0;
    if (record == nullptr || record + 8 > mpBufferEnd)
    {
        return false;
    }
    const uint16_t next = Half(record + 2);
    const uint32_t room = static_cast<uint32_t>(mpBufferEnd - record);
    if (next != 0 && (next < 8 || next > room))
    {
        DTPrintf("EFCutSceneCursor: a frame record's next offset (%u) leaves its buffer: the rest is dropped\n",
                 static_cast<unsigned>(next));
        return false;
    }
    mpCurrent = record;
    muiCurrentBytes = next != 0 ? next : room;
    return true;
}

// Buffers are read in order of arrival, the first free slot being the end of the queue. When the
// cursor has run dry, ChangeBuffer has emptied slot 0, so the new buffer lands there and its first
// record becomes current at once.
void EFCutSceneCursor::AddAnimationBuffer(char* buffer, uint32_t bytes)
{
    for (uint32_t i = 0; i < kQueueSize; ++i)
    {
        if (mapQueue[i] == nullptr)
        {
            mapQueue[i] = buffer;
            mauiQueueBytes[i] = bytes;
            if (mpCurrent == nullptr && i == 0)
            {
                mpBufferEnd = reinterpret_cast<const uint8_t*>(buffer) + bytes;
                SetCurrent(reinterpret_cast<const uint8_t*>(buffer));
            }
            return;
        }
    }
}

// Slot 0 is the buffer being read, so moving on shifts the queue down by one: A, B, C becomes B,
// C. With nothing behind slot 0 the cursor is left empty, which counts as waiting for data only
// while time is short of the duration.
long EFCutSceneCursor::ChangeBuffer()
{
    if (mapQueue[1] != nullptr)
    {
        for (uint32_t i = 0; i + 1 < kQueueSize; ++i)
        {
            mapQueue[i] = mapQueue[i + 1];
            mauiQueueBytes[i] = mauiQueueBytes[i + 1];
        }
        mapQueue[kQueueSize - 1] = nullptr;
        mauiQueueBytes[kQueueSize - 1] = 0;
        mpBufferEnd = reinterpret_cast<const uint8_t*>(mapQueue[0]) + mauiQueueBytes[0];
        SetCurrent(reinterpret_cast<const uint8_t*>(mapQueue[0]));
        return 0;
    }
    mapQueue[0] = nullptr;
    mauiQueueBytes[0] = 0;
    mpCurrent = nullptr;
    muiCurrentBytes = 0;
    return mfTime >= mfDuration ? 0 : kWaitingForData;
}

// Hands out the current record if its time has come and steps past it, so the caller can loop
// until null. Frame numbers count sixtieths of a second: frame 90 is due at 1.5. Null with status
// 0 means not due yet, with status 1 that there is no record. Beside a valid record the status
// tells what follows it, so kWaitingForData or kEndOfScene can come with a record that must still
// be played.
const uint8_t* EFCutSceneCursor::GetNextFrameData(long& status, uint32_t* bytes)
{
    if (mpCurrent == nullptr)
    {
        status = 1;
        return nullptr;
    }
    status = 0;
    const int16_t frame = static_cast<int16_t>(Half(mpCurrent));
    if (!(frame / 60.0 <= mfTime))
    {
        return nullptr;
    }
    const uint8_t* record = mpCurrent;
    *bytes = muiCurrentBytes;
    const uint16_t next = Half(record + 2);
    if (next != 0)
    {
        SetCurrent(record + next);
    }
    else if (mfTime == mfDuration)
    {
        mpCurrent = nullptr;
        status = kEndOfScene;
    }
    else if (ChangeBuffer() == kWaitingForData)
    {
        status = kWaitingForData;
    }
    return record;
}

// ---------------------------------------------------------------------------------------------------------
// The player

EFCutSceneStreamer::EFCutSceneStreamer()
    : muiState(STATE_IDLE),
      mfVolume(1.0f),
      muiAttached(0),
      mafFrameTimes{0.0f, 0.0f, 0.0f, 0.0f},
      mfElapsed(0.0f),
      muiCutSceneId(0),
      mpItem(nullptr),
      mbPaused(false),
      mpSlot(nullptr),
      mbAudioPaused(false)
{
}

EFCutSceneStreamer::~EFCutSceneStreamer() = default;

// The type is the id's top byte, so 0x11001234 gives 17. An id of another type, or one whose
// database, load unit or item is absent, gives null, which the callers test.
database::StreamedCutsceneBase* EFCutSceneStreamer::FindItem(unsigned long id)
{
    const uint32_t type = static_cast<uint32_t>(id >> 24);
    // Only items built as cut-scenes: without the registered types an item is raw bytes.
    if ((type != UIDTYPE_STREAMED_CUTSCENE && type != UIDTYPE_STREAMED_CUTSCENE_HASH) || !database::HasItemFactory(type))
    {
        return nullptr;
    }
    database::DatabaseManager* db = database::DatabaseManager::GetExistingInstance();
    lip::LoadUnit* lu = db != nullptr ? db->GetLoadUnit(id) : nullptr;
    return lu != nullptr ? static_cast<database::StreamedCutsceneBase*>(lu->InternalQueryByUid(id)) : nullptr;
}

// Returns 1 if a scene is already held or the id has no item, 0 once the stream has started, and
// an error code otherwise. The state stays idle here and becomes playing when the first buffer
// reaches Notify; until then mpItem is what refuses a second play.
long EFCutSceneStreamer::SendPlayCommand(unsigned long id, const char* language, database::MemorySlot* slot)
{
    if (muiState == STATE_PLAYING || mpItem != nullptr)
    {
        return 1;
    }
    database::StreamedCutsceneBase* item = FindItem(id);
    if (item == nullptr)
    {
        return 1;
    }
    audio_::AudioMgr::GetInstance()->PushPause();
    mpSlot = slot;
    muiCutSceneId = static_cast<uint32_t>(id);
    mpItem = item;
    if (muiAttached == 0)
    {
        goHSStreamer.Attach(this);
        muiAttached = 1;
    }
    const char* chosen = item->GetValidLanguage(language);
    const std::string lang = chosen != nullptr ? chosen : "";
    long track = item->GetAudioTrackIndex(lang.c_str());
    // A negative index means the language has files of its own; those are played from track 0, as
    // is an index at or past the language count.
    const bool ownFiles = track < 0;
    if (ownFiles || static_cast<unsigned long>(track) >= item->muiLanguageCount)
    {
        track = 0;
    }

    // Paths: the item's path uses backslashes and has at least one; the sound track sits beside it, in
    // the language's folder for every language but "EN".
    const std::string folder = HKGetWorkingFolder();
    const std::string path = item->mszPath;
    const size_t cut = path.rfind('\\');
    const std::string dir = cut != std::string::npos ? path.substr(0, cut) : std::string();
    std::string file = cut != std::string::npos ? path.substr(cut + 1) : path;
    const size_t dot = file.rfind('.');
    const std::string stem = dot != std::string::npos ? file.substr(0, dot) : file;
    std::string audioPath = folder + dir;
    if (lang != "EN")
    {
        audioPath += "\\" + (ownFiles ? Upper(lang) : lang);
    }
    audioPath += "\\" + stem + ".STR";
    std::string dataPath = Upper(folder + path);
    if (ownFiles)
    {
        // The language folder goes in after the last separator of the kind the working folder ends
        // with. "D:\" and "CS\Intro.dat" with "FR" give "D:\CS\FR\INTRO.DAT", but "disc/" gives
        // "DISC/FR/CS\INTRO.DAT", because the item's own backslashes then do not count.
        const std::string whole = folder + path;
        const char separator = folder.empty() ? '\\' : folder.back();
        const size_t at = whole.rfind(separator);
        dataPath = Upper(at != std::string::npos
                             ? whole.substr(0, at + 1) + lang + separator + whole.substr(at + 1)
                             : lang + separator + whole);
    }

    signed char* memory = nullptr;
    unsigned long memorySize = 0;
    HALibrary::HAMemorySlot* audioSlot = nullptr;
    if (slot != nullptr)
    {
        slot->SetType(database::MemorySlot::MEMSLOT_CUT_SCENE);
        slot->PrepareRelocation(slot->GetSize(), 0);
        memory = reinterpret_cast<signed char*>(slot->GetBase());
        memorySize = slot->GetSize();
        audioSlot = slot->GetAudioSlot();
    }
    goHSStreamer.Init(item->muiBufferSize, item->muiSoundMemorySize, item->muiSoundBytesPerBuffer,
                      item->GetRealNumberOfAudioTracksForLanguage(lang.c_str()), memory, memorySize, audioSlot);
    void* reserved = nullptr;
    HALibrary::HAMgr* audioLib = HALibrary::HAMgr::GetInstance();
    if (!audioLib->PrepareReservedMemoryForExternalUse(&reserved))
    {
        // The scene cannot be played, but its last frame is applied so the objects stand where it
        // would have left them. Both calls read mpItem, so it is cleared only afterwards.
        PlayOneAnimationFrame(item->GetLastFrame(), 0xFFFFFFFFu);
        ResetObjectTransfoState();
        goHSStreamer.CleanUp();
        mpItem = nullptr;
        PopAudioPause();
        return static_cast<long>(0xC0000001u);
    }
    goHSStreamer.mpReservedAudioMemory = reserved;
    const long result = goHSStreamer.Play(dataPath.c_str(), audioPath.c_str(), mfVolume,
                                          static_cast<unsigned long>(track));
    if (result < 0)
    {
        // The outcome is kept for the return, so the rest of the clean-up runs even if the memory
        // could not be given back; 0xC0000001 then replaces Play's own code.
        const bool freed = audioLib->FreeExternalUsedReservedMemory(reserved);
        goHSStreamer.mpReservedAudioMemory = nullptr;
        goHSStreamer.CleanUp();
        PlayOneAnimationFrame(item->GetLastFrame(), 0xFFFFFFFFu);
        ResetObjectTransfoState();
        if (slot != nullptr)
        {
            slot->FinalizeUnloading();
        }
        mpItem = nullptr;
        mpSlot = nullptr;
        PopAudioPause();
        DTPrintf("EFCutSceneStreamer: cut-scene 0x%08X not played: its data file \"%s\" is missing or empty\n",
                 static_cast<unsigned>(id), dataPath.c_str());
        return freed ? result : static_cast<long>(0xC0000001u);
    }
    mbAudioPaused = true;
    moCursor.Init(item);
    for (unsigned long i = 0; i < item->muiObjectCount; ++i)
    {
        if (database::GameObjectInstance* object = item->GetGameObject(i))
        {
            object->EnterCutScene();
            NotifyObject(*object, muiCutSceneId, 1);
        }
    }
    if (item->muiFrameRate == 30 && gpoGraphicsMgr != nullptr)
    {
        gpoGraphicsMgr->Set30HzLock(1);
    }
    return 0;
}

void EFCutSceneStreamer::Notify(DPSubject* subject)
{
    if (subject != &goHSStreamer)
    {
        return;
    }
    switch (goHSStreamer.GetStatus())
    {
        case HSCutSceneStreamerInterface::STATUS_PREBUFFERED:
            // The scene clock starts here and not in SendPlayCommand, so time spent loading does
            // not count. Emptying the frame times also keeps slow loading frames out of the rate
            // that Update measures.
            for (float& t : mafFrameTimes)
            {
                t = 0.0f;
            }
            mfElapsed = 0.0f;
            goHSStreamer.ContinueCutscene();
            goHSStreamer.SetSpeed(1.0f, false);
            break;
        case HSCutSceneStreamerInterface::STATUS_BUFFER_READY:
        {
            if (mpItem == nullptr)
            {
                break;
            }
            if (muiState != STATE_PLAYING)
            {
                // Only a scene's first buffer gets here, so the starting notice is sent once and
                // not for every buffer.
                muiState = STATE_PLAYING;
                HGDynamicSurface::BeginStream();
                NotifyEverybody(muiCutSceneId, 1);
            }
            const uint32_t bytes = goHSStreamer.GetHandedOutBufferBytes();
            if (char* buffer = goHSStreamer.GetDataBuffer())
            {
                moCursor.AddAnimationBuffer(buffer, bytes);
            }
            break;
        }
        case HSCutSceneStreamerInterface::STATUS_STOPPED:
            if (mpSlot != nullptr)
            {
                // Has to come before StopCurrentCutScene, which clears mpSlot.
                mpSlot->FinalizeUnloading();
            }
            StopCurrentCutScene();
            break;
        default:
            break;
    }
}

// Only asks the stream to stop; the objects, the audio pause and the item are let go when
// STATUS_STOPPED comes back to Notify.
long EFCutSceneStreamer::SendSkipCommand()
{
    if (mpItem == nullptr)
    {
        return 1;
    }
    const long result = goHSStreamer.Stop();
    return result < 0 ? result : 0;
}

long EFCutSceneStreamer::SetPause(bool pause)
{
    mbPaused = pause;
    return pause ? goHSStreamer.Pause() : goHSStreamer.Resume();
}

void EFCutSceneStreamer::SetSpeed(float speed)
{
    goHSStreamer.SetSpeed(speed, false);
}

void EFCutSceneStreamer::UpdateAudioVolume(float volume)
{
    goHSStreamer.UpdateAudio(volume);
}

long EFCutSceneStreamer::GetTime(float* time) const
{
    if (mpItem == nullptr)
    {
        return 1;
    }
    if (time != nullptr)
    {
        *time = moCursor.GetTime();
    }
    return 0;
}

long EFCutSceneStreamer::GetDuration(float* duration) const
{
    if (mpItem == nullptr)
    {
        return 1;
    }
    if (duration != nullptr)
    {
        *duration = moCursor.GetDuration();
    }
    return 0;
}

// The return value says only whether a scene is held (0) or not (1). The answer is in inScene,
// which is left untouched when the result is 1.
long EFCutSceneStreamer::IsGameObjectInCutScene(unsigned long id, unsigned long& inScene)
{
    if (mpItem == nullptr)
    {
        return 1;
    }
    inScene = 0;
    for (unsigned long i = 0; i < mpItem->muiObjectCount; ++i)
    {
        database::GameObjectInstance* object = mpItem->GetGameObject(i);
        if (object != nullptr && object->GetUid() == id)
        {
            inScene = 1;
            break;
        }
    }
    return 0;
}

unsigned long EFCutSceneStreamer::GetSlotSize(unsigned long id) const
{
    const database::StreamedCutsceneBase* item = FindItem(id);
    if (item == nullptr)
    {
        return 0;
    }
    // Room for four buffers, rounded up to 4096: a buffer size of 10000 needs 40000 and gets
    // 40960. The sum is done in 64 bits because 0x40000000 times 4 would wrap to 0 in 32, and the
    // cap is the largest multiple of 4096 that 32 bits hold.
    const uint64_t bytes = (uint64_t(item->muiBufferSize) * 4 + 4095) & ~uint64_t(4095);
    return bytes > 0xFFFFF000u ? 0xFFFFF000u : static_cast<unsigned long>(bytes);
}

unsigned long EFCutSceneStreamer::GetAudioSize(unsigned long id) const
{
    const database::StreamedCutsceneBase* item = FindItem(id);
    return item != nullptr ? goHSStreamer.GetAudioSlotSize(item->muiSoundMemorySize) : 0;
}

void EFCutSceneStreamer::Update(float realFrameTime)
{
    for (int i = 0; i < 3; ++i)
    {
        mafFrameTimes[i] = mafFrameTimes[i + 1];
    }
    mafFrameTimes[3] = realFrameTime;
    // Averaging four frames keeps one slow frame from changing the sound speed: 0.05 after three
    // of 0.016 gives a mean of 0.0245, about 41 fps, while four of 0.05 give 20 fps and speed 0.1.
    // A zero mean counts as very fast instead of being divided by.
    const float mean = (mafFrameTimes[0] + mafFrameTimes[1] + mafFrameTimes[2] + mafFrameTimes[3]) / 4.0f;
    const float fps = mean > 0.0f ? 1.0f / mean : 1.0e9f;
    if (muiState == STATE_PLAYING)
    {
        // A slow frame rate slows the sound track down (one tenth, not zero) so the animation keeps up.
        goHSStreamer.SetSpeed(fps >= 23.0f ? 1.0f : 0.1f, false);
        if (!mbPaused)
        {
            mfElapsed += realFrameTime;
            moCursor.Update(mfElapsed < moCursor.GetDuration() ? mfElapsed : moCursor.GetDuration());
            long status = 0;
            uint32_t bytes = 0;
            while (const uint8_t* record = moCursor.GetNextFrameData(status, &bytes))
            {
                PlayOneAnimationFrame(record, bytes);
            }
        }
    }
    if (!mbPaused)
    {
        goHSStreamer.Update(realFrameTime);
    }
}

// Walks one record: an 8-byte header with the frame number first and the object count at offset 4,
// then for each object a reference, a track count and its tracks, each a kind word and a payload.
// A size that does not fit in what is left ends the walk, and tracks already applied stay applied.
// A byte count of 0xFFFFFFFF marks the item's own last frame, whose length is measured.
void EFCutSceneStreamer::PlayOneAnimationFrame(const uint8_t* record, uint32_t bytes)
{
    if (mpItem == nullptr || record == nullptr)
    {
        return;
    }
    // The records of a loaded item passed their check; those of the data file are bounded by their buffer.
    const uint32_t limit = bytes == 0xFFFFFFFFu ? database::MeasureCutSceneFrame(record, 0x7FFFFFFFu) : bytes;
    if (limit < 8)
    {
        return;
    }
    DTMemoryCursor cursor(record, limit);
    const int16_t frame = cursor.ReadS16();
    cursor.Skip(2);
    const int16_t objects = cursor.ReadS16();
    cursor.Skip(2);
    const bool byHash = mpItem->GetDataTypeId() == 17;
    database::DatabaseManager* db = database::DatabaseManager::GetExistingInstance();
    world::WorldManager* world = gpoWorldMgr.Get();
    const EFCutSceneModelAnimation* models = EFCutSceneModelAnimation::Get();
    for (int32_t o = 0; o < objects; ++o)
    {
        if (cursor.GetRemaining() < 8)
        {
            return;
        }
        const uint32_t reference = cursor.ReadU32();
        const uint32_t tracks = cursor.ReadU32();
        // Data type 17 names its objects by hash, which has to be looked up; otherwise the
        // reference is the uid itself.
        const unsigned long id =
            byHash ? (db != nullptr ? db->QueryGOIUidByHash(static_cast<long>(reference)) : 0) : reference;
        // A missing object does not end the record: its joint tracks are still measured and
        // stepped over, so the objects behind it are found.
        database::GameObjectInstance* object = world != nullptr ? world->GetGameObject(id) : nullptr;
        for (uint32_t t = 0; t < tracks; ++t)
        {
            if (cursor.GetRemaining() < 4)
            {
                return;
            }
            const uint32_t kind = cursor.ReadU32();
            const uint8_t* payload = static_cast<const uint8_t*>(cursor.GetCurrent());
            if (kind == 0)
            {
                const uint32_t size = database::MeasureCutSceneJointPayload(payload, cursor.GetRemaining());
                if (size == 0)
                {
                    return;
                }
                if (object != nullptr && models != nullptr)
                {
                    // ApplyJoint gets a cursor of its own, cut to the payload, so however much it
                    // reads, the walk goes on at the measured size.
                    DTMemoryCursor joint(payload, size);
                    models->ApplyJoint(*object, joint, frame == 0);
                }
                cursor.Skip(size);
            }
            else if (kind == 1)
            {
                const uint32_t size = database::MeasureCutSceneCameraPayload(payload, cursor.GetRemaining());
                if (size == 0)
                {
                    return;
                }
                EFCamera* camera = gpoGraphicsMgr != nullptr ? gpoGraphicsMgr->GetFirstActiveCamera() : nullptr;
                if (camera != nullptr)
                {
                    DTMemoryCursor block(payload, size);
                    camera->ApplyCutSceneCameraAnimation(block);
                }
                cursor.Skip(size);
            }
            else if (kind == 2)
            {
                // Only the model knows a morph block's length: without one that reads it, the record ends.
                DTMemoryCursor morph(payload, cursor.GetRemaining());
                if (object == nullptr || models == nullptr || !models->ApplyMorph(*object, morph))
                {
                    return;
                }
                // The length is taken from how far ApplyMorph read, so it must leave its cursor
                // exactly at the end of the block.
                cursor.Skip(morph.GetPosition());
            }
        }
    }
}

void EFCutSceneStreamer::ResetObjectTransfoState()
{
    if (mpItem == nullptr)
    {
        return;
    }
    const EFCutSceneModelAnimation* models = EFCutSceneModelAnimation::Get();
    for (unsigned long i = 0; i < mpItem->muiObjectCount; ++i)
    {
        database::GameObjectInstance* object = mpItem->GetGameObject(i);
        if (object != nullptr && models != nullptr)
        {
            models->ResetJoints(*object);
        }
        DTTransfo* transfo = object != nullptr ? object->GetTransfo() : nullptr;
        if (transfo == nullptr)
        {
            continue;
        }
        // Orthonormal again, keeping the direction of the at row.
        DTMatrix& m = transfo->GetLMatrix();
        // The at row is only normalized, up is built from at and right, and right is rebuilt from
        // those two, which removes any scale or skew. With at (0,0,1) and right (1,0,0.2), up
        // becomes (0,1,0) and right (1,0,0). The last product needs no normalizing, since up and
        // at are already unit length and perpendicular.
        DTVector3d at = m.GetAt(), right = m.GetRight();
        at.SafeNormalize();
        right.SafeNormalize();
        DTVector3d up = at.CrossProduct(right);
        up.SafeNormalize();
        right = up.CrossProduct(at);
        m.GetAt() = at;
        m.GetRight() = right;
        m.GetUp() = up;
        transfo->SetDirty();
    }
}

// Reads mpItem and muiCutSceneId, so it must run before they are cleared; without a scene the loop
// does not start.
void EFCutSceneStreamer::ReleaseObjects()
{
    for (unsigned long i = 0; mpItem != nullptr && i < mpItem->muiObjectCount; ++i)
    {
        if (database::GameObjectInstance* object = mpItem->GetGameObject(i))
        {
            object->SetVisibility(true);
            NotifyObject(*object, muiCutSceneId, 0);
            object->ExitCutScene();
        }
    }
}

void EFCutSceneStreamer::StopCurrentCutScene()
{
    if (mpItem == nullptr)
    {
        return;
    }
    // Applied first, while mpItem is still set, so a skipped scene leaves the objects where a
    // finished one does.
    PlayOneAnimationFrame(mpItem->GetLastFrame(), 0xFFFFFFFFu);
    ResetObjectTransfoState();
    moCursor.Term();
    HALibrary::HAMgr* audioLib = HALibrary::HAMgr::GetInstance();
    if (!audioLib->FreeExternalUsedReservedMemory(goHSStreamer.mpReservedAudioMemory))
    {
        return;
    }
    goHSStreamer.mpReservedAudioMemory = nullptr;
    goHSStreamer.CleanUp();
    HGDynamicSurface::EndStream();  // the vertex offsets the scene's morph blocks made
    ReleaseObjects();
    NotifyEverybody(muiCutSceneId, 0);
    muiState = STATE_IDLE;
    mpItem = nullptr;
    muiCutSceneId = 0;
    mpSlot = nullptr;
    if (gpoGraphicsMgr != nullptr)
    {
        gpoGraphicsMgr->Set30HzLock(0);
    }
    // A scene stopped while paused must not leave the next one paused, so both the flag and the
    // stream's own pause are lifted.
    mbPaused = false;
    goHSStreamer.Resume();
    if (mbAudioPaused)
    {
        mbAudioPaused = false;
        PopAudioPause();
    }
}

void EFCutSceneStreamer::ResetAllGameObjects()
{
    ReleaseObjects();
}

void EFCutSceneStreamer::DeleteCutScenesSetupData()
{
    if (mpItem != nullptr && goHSStreamer.IsInitialised())
    {
        goHSStreamer.Stop();
        goHSStreamer.CleanUp();
    }
    // Stop may already have led through Notify to StopCurrentCutScene, which pops the pause
    // itself; the flag keeps it to one pop.
    if (mbAudioPaused)
    {
        mbAudioPaused = false;
        PopAudioPause();
    }
    muiState = STATE_IDLE;
    mpItem = nullptr;
    mpSlot = nullptr;
    moCursor.Term();
}
