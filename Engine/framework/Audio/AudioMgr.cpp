/*
 * Sound entities live here from request to release: a pool slot is taken and the entity built in
 * it, registration puts it on the active list, and release destroys it and frees the slot.
 * Unregistering is only noted and takes effect in the next Update. That call runs the audio
 * library first, then applies removals, starts queued plays, releases finished orphans, and
 * updates active entities and queued sound managers. Settings for 32 groups are addressed by bit
 * masks. The database reaches the same Update through a hook that the constructor installs and the
 * destructor takes out.
 */
#include "Engine/framework/Audio/AudioMgr.h"

#include <algorithm>
#include <new>

#include "Engine/Libraries/H/Audio/HARefCounter.h"
#include "Engine/framework/Audio/InteractiveMusic.h"
#include "Engine/framework/Audio/SndEvent.h"
#include "Engine/framework/Audio/SndMgr.h"
#include "Engine/framework/Audio/SoundEventData.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/DatabaseServices.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Engine/framework/Audio/DSPZone.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Memory/MMBlockOwners.h"

namespace audio_
{
// A const object at namespace scope has internal linkage unless declared extern, so this
// declaration is what links to the definition beside the camera and object lookups.
extern const ListenerSource kEngineListeners;
namespace
{
// The pointer is kept, not the struct behind it, so an installed source must live as long as it
// may be asked.
const ListenerSource* gListenerSource = &kEngineListeners;
constexpr uint32_t kSndEventPoolSize = 400;

// Index of the lowest set bit among the first 32, or -1 for an empty mask: 0x6 gives 1. The bound
// of 32 matches maGroups even where unsigned long is wider.
int LowestBit(unsigned long mask)
{
    for (int i = 0; i < 32; ++i)
    {
        if (mask & (1ul << i))
        {
            return i;
        }
    }
    return -1;
}

// The reference counter of the load unit that holds the data of that id: item 0 of type 19.
HALibrary::HARefCounter* CounterFor(unsigned long dataUid)
{
    // Id 0 stands for no data, and HasInstance is asked first so that GetInstance is not called
    // when there is no database.
    if (dataUid == 0 || !database::DatabaseManager::HasInstance())
    {
        return nullptr;
    }
    // Bits 12 to 22 select the load unit and are kept; the type byte becomes 0x13 and the low 12
    // bits, the item index, become 0. Data id 0x17005001 thus leads to counter id 0x13005000.
    const uint32_t uid = 0x13000000u | (static_cast<uint32_t>(dataUid) & 0x007FF000u);
    lip::ItemHead* item = static_cast<lip::ItemHead*>(database::DatabaseManager::GetInstance()->QueryItemByUid(uid));
    // The cast holds only for the item asked for, so an item carrying another id counts as not
    // found.
    return item != nullptr && item->muiUid == uid ? static_cast<HALibrary::HARefCounter*>(item) : nullptr;
}

template <class T>
bool Contains(const std::vector<T>& v, const T& x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}
}  // namespace

// Null is accepted: GetListenerFrames then returns an empty list.
void SetListenerSource(const ListenerSource* source)
{
    gListenerSource = source;
}

AudioMgr_BC::AudioMgr_BC()
    : muiPauseCounter(0),
      muiListenerId(0),
      mfGlobalVolume(1.0f),
      mfVideoVolume(1.0f),
      mpSndEventPool(new HALibrary::HAPool<SndEvent>(kSndEventPoolSize)),
      mpMusicPool(new HALibrary::HAPool<InteractiveMusic>(5)),
      muiActivePeak(0)
{
    // The pools were built in the initialiser list, so they exist before these hooks and services
    // can lead to a request for a sound.
    database::InstallSoundEventRecordAccess();
    database::services::SetSoundFrameworkUpdate(&AudioMgr_BC::PumpFromDatabase);
    RegisterAudioRuntimeTypes();
    InstallSoundManagerServices(true);
}

void RegisterAudioRuntimeTypes()
{
    database::RegisterLipItemType<database::SoundEventData>(UIDTYPE_SOUND_EVENT_DATA);
    database::RegisterLipItemType<database::DSPZone>(UIDTYPE_DSP_ZONE);
    database::RegisterLipItemType<database::InteractiveMusicData>(UIDTYPE_INTERACTIVE_MUSIC_DATA);
}

AudioMgr_BC::~AudioMgr_BC()
{
    // Inside a destructor the virtual call resolves to this class's own Terminate. It runs before
    // the pools go, while the entities named in the lists still have their storage.
    Terminate();
    InstallSoundManagerServices(false);
    database::services::SetSoundFrameworkUpdate(nullptr);
    delete mpSndEventPool;
    delete mpMusicPool;
}

AudioMgr::~AudioMgr() = default;

// Static, so that it fits a plain function pointer. It runs a full frame update, so queued plays
// and finished orphans are served while the database waits.
void AudioMgr_BC::PumpFromDatabase(float dt)
{
    AudioMgr::GetInstance()->Update(dt);
}

float AudioMgr_BC::GetProgressIndicator()
{
    // Asking for progress must not create the library; without one the progress is 0.
    HALibrary::HAMgr* lib = HALibrary::HAMgr::GetExistingInstance();
    return lib != nullptr ? lib->GetSyncStreamProgress() : 0.0f;
}

uint32_t AudioMgr_BC::GetSndEventPoolUsed() const
{
    return mpSndEventPool->GetUsed();
}

uint32_t AudioMgr_BC::GetMusicPoolUsed() const
{
    return mpMusicPool->GetUsed();
}

// Takes a free slot and constructs the entity there with placement new. A full pool and a type
// other than these two both end in the first message and null; a failed Initialize ends in the
// second.
ISndEntity* AudioMgr_BC::GetSoundInstance(UidDataTypeId_e_ type, database::GameObjectInstance* owner, void* data)
{
    ISndEntity* entity = nullptr;
    if (type == UIDDATA_SOUND_EVENT)
    {
        if (SndEvent* storage = mpSndEventPool->GetFree())
        {
            entity = new (storage) SndEvent();
        }
    }
    else if (type == UIDDATA_INTERACTIVE_MUSIC)
    {
        if (InteractiveMusic* storage = mpMusicPool->GetFree())
        {
            entity = new (storage) InteractiveMusic();
        }
    }
    if (entity == nullptr)
    {
        DTPrintf("AudioMgr_BC::GetSoundInstance : No more resources of type %d , called for object %d (%s)\n",
                 static_cast<int>(type), owner != nullptr ? static_cast<int>(owner->GetUid()) : 0,
                 DTPrintable::Field(owner != nullptr ? owner->GetName() : "", 32).c_str());
        return nullptr;
    }
    if (!entity->Initialize(owner, data))
    {
        DTPrintf("AudioMgr_BC::GetSoundInstance : Unable to initialise resource of type %d, called for object %d (%s)\n",
                 static_cast<int>(type), owner != nullptr ? static_cast<int>(owner->GetUid()) : 0,
                 DTPrintable::Field(owner != nullptr ? owner->GetName() : "", 32).c_str());
        // The storage belongs to a pool, so the entity is given up through Release and not with
        // delete.
        entity->Release(nullptr);
        return nullptr;
    }
    return entity;
}

// Takes the entity out of the lists and its load unit's counter, then destroys it and frees its
// slot. The pointer is dead afterwards.
void AudioMgr_BC::ReleaseSoundInstance(unsigned long dataUid, ISndEntity* entity)
{
    bool removed = false;
    auto at = std::find(mActive.begin(), mActive.end(), entity);
    if (at != mActive.end())
    {
        mActive.erase(at);
        removed = true;
    }
    for (auto p = mPendingUnregister.begin(); p != mPendingUnregister.end(); ++p)
    {
        if (p->first == entity)
        {
            mPendingUnregister.erase(p);
            removed = true;
            break;
        }
    }
    // A released entity leaves every list: none may name it once its slot is reused.
    mOrphans.erase(std::remove(mOrphans.begin(), mOrphans.end(), entity), mOrphans.end());
    mPlayRequests.erase(std::remove(mPlayRequests.begin(), mPlayRequests.end(), entity), mPlayRequests.end());
    // Registration attached the node, and Update detaches it when it applies a removal. An entity
    // on neither the active nor the pending list therefore has no node left to find.
    if (removed && dataUid != 0)
    {
        if (HALibrary::HARefCounter* counter = CounterFor(dataUid))
        {
            if (HALibrary::HARefCountNode* node = counter->FindAndRemoveRefCountNode(static_cast<HALibrary::ISamplePlayback*>(entity)))
            {
                HALibrary::HAMgr::GetInstance()->ReleaseRefCountNode(node);
            }
        }
    }
    if (entity->meType == UIDDATA_SOUND_EVENT)
    {
        SndEvent* e = static_cast<SndEvent*>(entity);
        const uintptr_t base = reinterpret_cast<uintptr_t>(mpSndEventPool->At(0));
        const uintptr_t p = reinterpret_cast<uintptr_t>(e);
        // If p lies below base the subtraction wraps, but the test below checks p >= base before
        // the index is used.
        const uintptr_t index = (p - base) / sizeof(SndEvent);
        // The pointer must lie on a slot boundary and the slot must be in use, so a second release
        // of the same entity does not run the destructor twice.
        if (p >= base && (p - base) % sizeof(SndEvent) == 0 && mpSndEventPool->IsInUse(static_cast<uint32_t>(index)))
        {
            // Placement new needs an explicit destructor call, and it must come before the slot is
            // free for reuse.
            e->~SndEvent();
            mpSndEventPool->Release(e);
        }
    }
    else if (entity->meType == UIDDATA_INTERACTIVE_MUSIC)
    {
        InteractiveMusic* m = static_cast<InteractiveMusic*>(entity);
        const uintptr_t base = reinterpret_cast<uintptr_t>(mpMusicPool->At(0));
        const uintptr_t p = reinterpret_cast<uintptr_t>(m);
        const uintptr_t index = (p - base) / sizeof(InteractiveMusic);
        if (p >= base && (p - base) % sizeof(InteractiveMusic) == 0 && mpMusicPool->IsInUse(static_cast<uint32_t>(index)))
        {
            m->~InteractiveMusic();
            mpMusicPool->Release(m);
        }
    }
}

// A mask of several groups answers for its lowest one: 0x6 gives maGroups[1]. Mask 0 gives null,
// which callers must check.
SndGroupInfo* AudioMgr_BC::GetGroupInformation(unsigned long mask)
{
    const int bit = LowestBit(mask);
    return bit < 0 ? nullptr : &maGroups[bit];
}

void AudioMgr_BC::GetListenerFrames(std::vector<DTTransfo*>& frames)
{
    frames.clear();
    if (gListenerSource == nullptr || gListenerSource->GetCameraFrames == nullptr)
    {
        return;
    }
    gListenerSource->GetCameraFrames(frames);
    // Camera transforms stay as they are; the named listener stands in only for null entries. With
    // no active camera the list stays empty even if a listener is set, and an entry can still be
    // null at the end.
    for (DTTransfo*& frame : frames)
    {
        if (frame == nullptr)
        {
            DTTransfo* listener = muiListenerId != 0 && gListenerSource->GetObjectFrame != nullptr
                                      ? gListenerSource->GetObjectFrame(muiListenerId)
                                      : nullptr;
            if (listener == nullptr)
            {
                // A listener that cannot be found is forgotten, so later null entries and later
                // calls skip the lookup until SetListener names another.
                muiListenerId = 0;
            }
            frame = listener;
        }
    }
}

void AudioMgr_BC::PauseSoundsFromGroup(unsigned long mask)
{
    for (size_t i = 0; i < mActive.size(); ++i)
    {
        // One shared bit is enough: an entity in groups 0x5 is reached by mask 0x4.
        if (mActive[i]->GetAssociatedGroup() & mask)
        {
            mActive[i]->Pause(nullptr);
        }
    }
}

void AudioMgr_BC::ResumeSoundsFromGroup(unsigned long mask)
{
    for (size_t i = 0; i < mActive.size(); ++i)
    {
        if (mActive[i]->GetAssociatedGroup() & mask)
        {
            mActive[i]->Resume(nullptr);
        }
    }
}

void AudioMgr_BC::StopSoundsByGroup(unsigned long mask)
{
    for (size_t i = 0; i < mActive.size(); ++i)
    {
        if (mActive[i]->GetAssociatedGroup() & mask)
        {
            mActive[i]->Stop(nullptr);
        }
    }
}

float AudioMgr_BC::GetVolumeByGroup(unsigned long mask)
{
    const SndGroupInfo* g = GetGroupInformation(mask);
    return g != nullptr ? g->mfVolume : 1.0f;
}

// Writes all groups in the mask, while GetVolumeByGroup reads the lowest one. Active entities are
// not told here, unlike with the pitch.
void AudioMgr_BC::SetVolumeByGroup(unsigned long mask, float volume)
{
    for (int i = 0; i < 32; ++i)
    {
        if (mask & (1ul << i))
        {
            maGroups[i].mfVolume = volume;
        }
    }
}

void AudioMgr_BC::SetPitchByGroup(unsigned long mask, float pitch)
{
    for (int i = 0; i < 32; ++i)
    {
        if (mask & (1ul << i))
        {
            maGroups[i].mfPitch = pitch;
        }
    }
    // The stored pitch alone would not reach sounds already registered, so it is also handed to
    // those that share a group with the mask.
    for (size_t i = 0; i < mActive.size(); ++i)
    {
        if (mActive[i]->GetAssociatedGroup() & mask)
        {
            mActive[i]->SetPitchModulation(pitch, nullptr);
        }
    }
}

// Returns the disabled bits of all 32 groups as they were before the call, whatever the mask:
// after disabling 0x5, the next call returns 0x5.
uint32_t AudioMgr_BC::EnableSoundsByGroup(unsigned long mask, bool enable)
{
    uint32_t before = 0;
    for (int i = 0; i < 32; ++i)
    {
        before |= maGroups[i].mbDisabled ? (1u << i) : 0u;
        if (mask & (1ul << i))
        {
            maGroups[i].mbDisabled = enable ? 0 : 1;
        }
    }
    return before;
}

void AudioMgr_BC::SetMaxInstancesInGroup(unsigned long mask, unsigned long count)
{
    for (int i = 0; i < 32; ++i)
    {
        if (mask & (1ul << i))
        {
            maGroups[i].muiMaxInstances = static_cast<uint32_t>(count);
        }
    }
}

// The counter holds one set bit per level: 0, 1, 3, 7. Entities are told only on leaving 0, so
// nested pauses reach them once.
void AudioMgr_BC::PushPause()
{
    if (muiPauseCounter == 0)
    {
        for (size_t i = 0; i < mActive.size(); ++i)
        {
            mActive[i]->PushPause();
        }
        for (size_t i = 0; i < mPlayRequests.size(); ++i)
        {
            mPlayRequests[i]->PushPause();
        }
    }
    // At 32 levels the value is 0xFFFFFFFF and further pushes leave it there, so 33 pushes are
    // undone by 32 pops.
    muiPauseCounter = muiPauseCounter * 2 + 1;
}

void AudioMgr_BC::PopPause()
{
    muiPauseCounter >>= 1;
    if (muiPauseCounter == 0)
    {
        for (size_t i = 0; i < mActive.size(); ++i)
        {
            mActive[i]->PopPause();
        }
        for (size_t i = 0; i < mPlayRequests.size(); ++i)
        {
            mPlayRequests[i]->PopPause();
        }
    }
}

// Decides whether a new entity may start when its group is full, if need be by stopping a member.
// Mode 2 picks the member with the lowest distance attenuation, other nonzero modes the one with
// the earliest start frame, and mode 0 picks none.
bool AudioMgr_BC::ConfirmPlayRequestForEntityWithGroup(ISndEntity* entity, unsigned long mask)
{
    const SndGroupInfo* group = GetGroupInformation(mask);
    if (mActive.empty() || group == nullptr)
    {
        return true;
    }
    ISndEntity* candidate = entity;
    uint32_t count = 0;
    const uint32_t mode = entity->GetCheckGroupMaxInstance();
    for (ISndEntity* e : mActive)
    {
        if (!(e->GetAssociatedGroup() & mask))
        {
            continue;
        }
        // Counted before the test below: a member that is stopping still fills a place, though it
        // cannot be picked again.
        ++count;
        if (e->IsStopping(nullptr) || !e->IsPlaying(nullptr))
        {
            continue;
        }
        if (mode == 2)
        {
            // The comparison is strict and begins with the newcomer, so on a tie the newcomer
            // stays the candidate and is refused.
            if (e->GetComputedDistanceAttenuation() < candidate->GetComputedDistanceAttenuation())
            {
                candidate = e;
            }
        }
        else if (mode != 0 && candidate->muiStartFrame > e->muiStartFrame)
        {
            candidate = e;
        }
    }
    if (count < group->muiMaxInstances)
    {
        return true;
    }
    if (candidate == entity)
    {
        return false;
    }
    // With limit 2, members started at frames 5 and 3 and a newcomer at 9, the member from frame 3
    // is stopped. It stays on the active list for now, so the count may exceed the limit for a
    // while.
    candidate->Stop(nullptr);
    return true;
}

// A new entity joins the active list and gets a node in its load unit's counter. One already
// listed keeps its node and merely loses a pending removal.
void AudioMgr_BC::RegisterActiveSndEntity(unsigned long dataUid, ISndEntity* entity)
{
    if (!Contains(mActive, entity))
    {
        mActive.push_back(entity);
        muiActivePeak = std::max(muiActivePeak, static_cast<uint32_t>(mActive.size()));
        HALibrary::HAMgr* lib = HALibrary::HAMgr::GetInstance();
        if (HALibrary::HARefCountNode* node = lib->AcquireRefCountNode())
        {
            node->mpOwner = entity;
            node->mpObject = nullptr;
            if (HALibrary::HARefCounter* counter = CounterFor(dataUid))
            {
                counter->AddRefCountNode(node);
            }
            else
            {
                // Without a counter, as with data id 0, the node would belong to nobody, so it
                // goes straight back to the library.
                lib->ReleaseRefCountNode(node);
            }
        }
        return;
    }
    for (auto p = mPendingUnregister.begin(); p != mPendingUnregister.end(); ++p)
    {
        if (p->first == entity)
        {
            mPendingUnregister.erase(p);  // a re-registration cancels the scheduled removal
            return;
        }
    }
}

void AudioMgr_BC::UnregisterActiveSndEntity(unsigned long dataUid, ISndEntity* entity)
{
    for (const auto& p : mPendingUnregister)
    {
        if (p.first == entity)
        {
            return;
        }
    }
    // Removal waits for Update, so an entity may unregister while mActive is being walked. The
    // data id is stored to find the counter then.
    mPendingUnregister.push_back({entity, dataUid});
}

void AudioMgr_BC::RegisterOrphanSndEntity(ISndEntity* entity)
{
    if (!Contains(mOrphans, entity))
    {
        // The list is the manager's; it outlives the load unit whose object left the sound behind.
        const memory::BlockOwnerScope managersOwn(0);
        mOrphans.push_back(entity);
    }
}

void AudioMgr_BC::RequestPlayOfSndEntity(ISndEntity* entity)
{
    if (!Contains(mPlayRequests, entity))
    {
        // Held until an Update with no pause in force; a repeated request before then adds
        // nothing.
        mPlayRequests.push_back(entity);
    }
}

void AudioMgr_BC::RequestUpdateOfSndMgr(database::SndMgr* manager, void* data)
{
    if (manager == nullptr)
    {
        return;
    }
    for (const SndMgrUpdate& u : mSndMgrUpdates)
    {
        if (u.mpManager == manager)
        {
            // One update per manager and frame: the first request's data is kept, that of later
            // ones is ignored.
            return;
        }
    }
    mSndMgrUpdates.push_back({manager, data});
}

void AudioMgr_BC::Update(float dt)
{
    if (HALibrary::HAMgr* lib = HALibrary::HAMgr::GetExistingInstance())
    {
        lib->Update(dt);
    }
    else
    {
        HALibrary::HAMgr::GetInstance()->Update(dt);
    }
    // Pending unregisters: out of the active list and out of their load unit's playback list.
    std::vector<std::pair<ISndEntity*, unsigned long>> pending;
    // Working on a swapped-out copy keeps the loop valid if an entity unregisters meanwhile; that
    // request waits for the next frame.
    pending.swap(mPendingUnregister);
    for (const auto& p : pending)
    {
        mActive.erase(std::remove(mActive.begin(), mActive.end(), p.first), mActive.end());
        if (HALibrary::HARefCounter* counter = CounterFor(p.second))
        {
            if (HALibrary::HARefCountNode* node = counter->FindAndRemoveRefCountNode(static_cast<HALibrary::ISamplePlayback*>(p.first)))
            {
                HALibrary::HAMgr::GetInstance()->ReleaseRefCountNode(node);
            }
        }
    }
    // Under a pause the requests stay queued. Size is read again at each step, so a request added
    // by a Play call is still served before the clear.
    if (muiPauseCounter == 0)
    {
        for (size_t i = 0; i < mPlayRequests.size(); ++i)
        {
            mPlayRequests[i]->Play(0, nullptr);
        }
        mPlayRequests.clear();
    }
    for (size_t i = 0; i < mOrphans.size();)
    {
        ISndEntity* e = mOrphans[i];
        if (e->IsPlayCompleted(nullptr))
        {
            // Erased before Release, because the entity must not be touched once its slot is given
            // back.
            mOrphans.erase(mOrphans.begin() + static_cast<long>(i));
            e->Release(nullptr);
            i = 0;  // a release may change the list: start again from the head
            continue;
        }
        ++i;
    }
    for (size_t i = 0; i < mActive.size(); ++i)
    {
        mActive[i]->Update(dt, nullptr);
    }
    for (size_t i = 0; i < mSndMgrUpdates.size(); ++i)
    {
        mSndMgrUpdates[i].mpManager->Update(mSndMgrUpdates[i].mpData);
    }
    mSndMgrUpdates.clear();
}

// Forgets the entities without releasing them; in the destructor their storage then goes with the
// pools.
void AudioMgr_BC::Terminate()
{
    muiListenerId = 0xFFFFFFFFu;
    muiActivePeak = 0;
    mActive.clear();
    mPendingUnregister.clear();
    mSndMgrUpdates.clear();
    mPlayRequests.clear();
    mOrphans.clear();
    if (HALibrary::HAMgr* lib = HALibrary::HAMgr::GetExistingInstance())
    {
        if (lib->IsSyncActive())
        {
            lib->StopSync();
        }
    }
}
}  // namespace audio_
