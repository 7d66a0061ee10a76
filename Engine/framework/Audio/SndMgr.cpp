/*
 * Gives a game object a table of sounds that are found by uid and then played, stopped, paused,
 * pitched or parented. A record names its sound data and owns a fixed row of slots, where a null
 * slot is free and a filled one holds an instance taken from the audio manager. PlaySound fills or
 * steals slots, Update and KillSound empty them, and the other calls go through Find and act on
 * what the slots hold. A manager is built either on the heap from a definition or in place over
 * stored bytes, and the two are torn down differently. Both constructors must end by sorting the
 * tables, because Find does a binary search.
 */
#include "Engine/framework/Audio/SndMgr.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Engine/framework/Audio/AudioMgr.h"
#include "Engine/framework/Audio/InteractiveMusic.h"
#include "Engine/framework/Audio/SndEvent.h"
#include "Engine/framework/Audio/SoundEventData.h"
#include "Engine/framework/Database/GameObjectSoundServices.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

namespace database
{
// Expects heap slots or null. Code that destroys a record lying in a load unit must null mpSlots
// first, which makes this delete do nothing.
SndRes::~SndRes()
{
    delete[] mpSlots;
}

// Reads the uid from the head of the data itself, so SortTables and Find agree on the key. Both
// constructors drop records without data, which keeps this dereference valid.
uint32_t SndRes::EntryUid() const
{
    return static_cast<const lip::ItemHead*>(GetEntryData())->muiUid;  // entries always name their data
}

SndMgr::SndMgr(GameObjectInstance* owner, const SndMgrDefinition& definition)
    : mpOwner(owner),
      muiSoundEventCount(0),
      muiMusicCount(0),
      mpSoundEventBlock(nullptr),
      mpMusicBlock(nullptr),
      mpSoundEvents(nullptr),
      mpMusics(nullptr)
{
    // Entries without data are counted out first so the arrays fit exactly. Three entries with one
    // unnamed give two records.
    uint32_t musics = 0;
    for (uint32_t i = 0; i < definition.muiMusicCount; ++i)
    {
        musics += definition.mpMusics[i].mpData != nullptr ? 1 : 0;
    }
    // With no usable entry one element is still allocated, while the count stays 0 and keeps it
    // out of reach.
    mpMusicBlock = new IntMusicRes[musics != 0 ? musics : 1];
    mpMusics = new IntMusicRes*[musics != 0 ? musics : 1];
    for (uint32_t i = 0; i < definition.muiMusicCount; ++i)
    {
        if (definition.mpMusics[i].mpData == nullptr)
        {
            continue;
        }
        IntMusicRes& r = mpMusicBlock[muiMusicCount];
        // A music gets a single instance and steal mode 0, so PlaySound returns 0 while that music
        // is already playing.
        r.muiInstanceCount = 1;
        r.muiStealMode = 0;
        r.mpData = definition.mpMusics[i].mpData;
        // The trailing parentheses zero the slots; PlaySound and ForEach rely on null meaning
        // empty.
        r.mpSlots = new audio_::ISndEntity*[1]();
        mpMusics[muiMusicCount++] = &r;
    }
    uint32_t usable = 0;
    for (uint32_t i = 0; i < definition.muiSoundEventCount; ++i)
    {
        usable += definition.mpSoundEvents[i].mpData != nullptr ? 1 : 0;
    }
    mpSoundEventBlock = new SndEventRes[usable != 0 ? usable : 1];
    // The table holds pointers into the block. Sorting moves the pointers and leaves the records
    // in place, so an instance's mpResource stays valid.
    mpSoundEvents = new SndEventRes*[usable != 0 ? usable : 1];
    for (uint32_t i = 0; i < definition.muiSoundEventCount; ++i)
    {
        const SndMgrDefinition::SoundEventEntry& e = definition.mpSoundEvents[i];
        if (e.mpData == nullptr)
        {
            continue;  // an entry that names nothing cannot be found by any id
        }
        SndEventRes& r = mpSoundEventBlock[muiSoundEventCount];
        r.muiInstanceCount = e.muiInstanceCount;
        r.muiStealMode = e.muiStealMode;
        r.mpData = e.mpData;
        // An instance count of 0 gets no slots; PlaySound tests the count before it touches
        // mpSlots.
        r.mpSlots = e.muiInstanceCount != 0 ? new audio_::ISndEntity*[e.muiInstanceCount]() : nullptr;
        mpSoundEvents[muiSoundEventCount++] = &r;
    }
    SortTables();
}

namespace
{
// A stored resource record built in place: the vtable word replaced, the stored fields kept, the slots
// relocated and emptied, the entry data resolved (null when the hash names nothing of the type).
template <class Res>
Res* BuildStoredRes(const lip::RelocationContext& ctx, void* at, uint32_t type, bool music)
{
    // The words are copied out first because the placement new below runs a constructor over the
    // same memory.
    uint32_t w[StoredSndMgr::kRecordSize / 4];
    std::memcpy(w, at, sizeof(w));
    Res* r = new (at) Res();
    std::memcpy(&r->mfVolume, &w[1], 4);
    r->muiInstanceCount = music ? 1 : w[2];
    r->muiStealMode = music ? 0 : w[3];
    // The row of slots lies in the load unit as well, so it is relocated rather than allocated,
    // and whatever was stored in it is overwritten with null below.
    r->mpSlots = static_cast<audio_::ISndEntity**>(ctx.RelocateOffset(w[5]));
    for (uint32_t s = 0; s < r->muiInstanceCount; ++s)
    {
        r->mpSlots[s] = nullptr;
    }
    const uint32_t hash = w[6];
    // The top byte of the hash has to match the wanted type before the lookup is tried; a hash of
    // all ones means no data.
    void* data = hash == 0xFFFFFFFFu || lip::UidType(hash) != type ? nullptr : ctx.InternalQueryByHash(hash);
    if (data != nullptr && lip::UidType(lip::ItemHead::UidAt(data)) != type)  // may not be built yet
    {
        data = nullptr;
    }
    r->mpData = static_cast<decltype(r->mpData)>(data);
    return r;
}

// Builds a stored table's records and keeps those that name their data; returns how many.
template <class Res>
uint32_t BuildStoredTable(const lip::RelocationContext& ctx, Res** table, uint32_t count, uint32_t type)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Before relocation the table cell holds a 32-bit offset, not a usable pointer, so it is
        // turned back into a number first.
        const uint32_t stored = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(table[i]));
        Res* r = BuildStoredRes<Res>(ctx, ctx.RelocateOffset(stored), type, type == UIDTYPE_INTERACTIVE_MUSIC_DATA);
        if (r->mpData == nullptr)
        {
            DTPrintf("SndMgr: a stored sound record names no item of type %u; left out\n", unsigned(type));
            r->mpSlots = nullptr;  // its slots lie in the load unit
            r->~Res();
            continue;
        }
        table[kept++] = r;
    }
    return kept;
}
}  // namespace

// Runs over the stored bytes of the manager itself. They must be copied before a member is
// assigned, and a member initializer added here would overwrite words that are still needed.
SndMgr::SndMgr(const lip::RelocationContext& ctx)
{
    uint32_t w[StoredSndMgr::kManagerSize / 4];
    std::memcpy(w, this, sizeof(w));
    void* owner = w[0] == 0xFFFFFFFFu || lip::UidType(w[0]) != UIDTYPE_GAME_OBJECT_INSTANCE
                      ? nullptr
                      : ctx.InternalQueryByHash(w[0]);
    mpOwner = static_cast<GameObjectInstance*>(owner);
    // The records lie in the load unit, so there are no heap blocks to own.
    mpSoundEventBlock = nullptr;
    mpMusicBlock = nullptr;
    mpSoundEvents = static_cast<SndEventRes**>(ctx.RelocateOffset(w[5]));
    mpMusics = static_cast<IntMusicRes**>(ctx.RelocateOffset(w[6]));
    // The count becomes the number of records kept, which can be lower than the stored w[1]; the
    // loops and searches then see only records with data.
    muiSoundEventCount = mpSoundEvents != nullptr
                             ? BuildStoredTable(ctx, mpSoundEvents, w[1], UIDTYPE_SOUND_EVENT_DATA)
                             : 0;
    muiMusicCount = mpMusics != nullptr ? BuildStoredTable(ctx, mpMusics, w[2], UIDTYPE_INTERACTIVE_MUSIC_DATA) : 0;
    SortTables();
}

// Orders both tables by ascending uid, as Find needs. Records that share a uid end up in no fixed
// order, and Find may return either of them.
void SndMgr::SortTables()
{
    std::sort(mpMusics, mpMusics + muiMusicCount,
              [](const IntMusicRes* a, const IntMusicRes* b) { return a->EntryUid() < b->EntryUid(); });
    std::sort(mpSoundEvents, mpSoundEvents + muiSoundEventCount,
              [](const SndEventRes* a, const SndEventRes* b) { return a->EntryUid() < b->EntryUid(); });
}

// Detaches the instances first, while the records and slots still exist, and only then gives up
// the storage.
SndMgr::~SndMgr()
{
    for (uint32_t i = 0; i < muiSoundEventCount + muiMusicCount; ++i)
    {
        // One index runs over both tables: with 3 events and 2 musics, i = 3 reaches mpMusics[0].
        SndRes* r = i < muiSoundEventCount ? static_cast<SndRes*>(mpSoundEvents[i])
                                           : static_cast<SndRes*>(mpMusics[i - muiSoundEventCount]);
        for (uint32_t s = 0; s < r->muiInstanceCount; ++s)
        {
            audio_::ISndEntity* e = r->mpSlots[s];
            if (e == nullptr)
            {
                continue;
            }
            // Both links are cut before the instance is called, since the record is about to go
            // and the instance may outlive it.
            r->mpSlots[s] = nullptr;
            e->mpResource = nullptr;
            if (e->IsPlaying(nullptr))
            {
                if (e->CanBeKilled())
                {
                    e->Stop(nullptr);
                }
                e->SetToOrphanState();  // it finishes on its own
            }
            else
            {
                e->Release(nullptr);
            }
        }
    }
    if (IsStored())
    {
        // A stored manager: its records, tables and slots stay in the load unit.
        for (uint32_t i = 0; i < muiSoundEventCount + muiMusicCount; ++i)
        {
            SndRes* r = i < muiSoundEventCount ? static_cast<SndRes*>(mpSoundEvents[i])
                                               : static_cast<SndRes*>(mpMusics[i - muiSoundEventCount]);
            // The slots are not heap memory here, so they must be hidden from the delete in
            // ~SndRes.
            r->mpSlots = nullptr;
            r->~SndRes();
        }
        return;
    }
    // Deleting a block runs ~SndRes on its records, which frees their slot rows.
    delete[] mpSoundEventBlock;
    delete[] mpSoundEvents;
    delete[] mpMusicBlock;
    delete[] mpMusics;
}

// The top byte of the uid picks the table: 0x17000005 shifted right by 24 is 23, a sound event,
// and 88 is a music. Other types, like uids that are not in the table, give null.
SndRes* SndMgr::Find(unsigned long uid) const
{
    const uint32_t type = static_cast<uint32_t>(uid >> 24);
    SndRes* const* table = type == 23 ? reinterpret_cast<SndRes* const*>(mpSoundEvents)
                                      : (type == 88 ? reinterpret_cast<SndRes* const*>(mpMusics) : nullptr);
    const uint32_t count = type == 23 ? muiSoundEventCount : (type == 88 ? muiMusicCount : 0);
    if (table == nullptr || count == 0)
    {
        return nullptr;
    }
    // Signed bounds matter: when the uid is below the first record, hi becomes -1 and ends the
    // loop, where an unsigned value would wrap.
    long lo = 0, hi = static_cast<long>(count) - 1;
    while (lo <= hi)
    {
        const long mid = lo + (hi - lo) / 2;
        // Cast per element from the typed table so the compiler converts the derived pointer
        // properly; the reinterpreted table above serves just the null test.
        SndRes* r = type == 23 ? static_cast<SndRes*>(mpSoundEvents[mid]) : static_cast<SndRes*>(mpMusics[mid]);
        const uint32_t at = r->EntryUid();
        if (at == uid)
        {
            return r;
        }
        if (at < uid)
        {
            lo = mid + 1;
        }
        else
        {
            hi = mid - 1;
        }
    }
    return nullptr;
}

// Takes the first slot that is empty or not playing, steals one if the steal mode permits, then
// sets the instance up and starts it. Returns 1 on success and 0 when nothing was started.
unsigned long SndMgr::PlaySound(unsigned long uid, unsigned long flags, const DTVector3d* position)
{
    if (audio_::gbDisableAudio)
    {
        // With audio disabled the caller is told the sound started, so game logic that checks the
        // result carries on as usual.
        return 1;
    }
    SndRes* r = Find(uid);
    if (r == nullptr || r->muiInstanceCount == 0)
    {
        return 0;
    }
    // The count itself, one past the last slot, stands for no free slot found.
    uint32_t slot = r->muiInstanceCount;
    for (uint32_t s = 0; s < r->muiInstanceCount; ++s)
    {
        if (r->mpSlots[s] == nullptr || !r->mpSlots[s]->IsPlaying(nullptr))
        {
            slot = s;
            break;
        }
    }
    if (slot == r->muiInstanceCount)
    {
        if (r->muiStealMode == 0)
        {
            return 0;
        }
        // All slots are known to be filled and playing here, so they can be read without null
        // tests. Mode 1 takes the earliest start frame, other modes the lowest computed volume.
        // Start frames 40, 12, 30 give slot 1; on a tie the lower slot stays the victim.
        uint32_t victim = 0;
        for (uint32_t s = 1; s < r->muiInstanceCount; ++s)
        {
            audio_::ISndEntity* a = r->mpSlots[s];
            audio_::ISndEntity* best = r->mpSlots[victim];
            if (r->muiStealMode == 1 ? a->muiStartFrame < best->muiStartFrame
                                     : a->GetComputedDistanceAttenuation() < best->GetComputedDistanceAttenuation())
            {
                victim = s;
            }
        }
        audio_::ISndEntity* v = r->mpSlots[victim];
        r->mpSlots[victim] = nullptr;
        v->Release(nullptr);
        slot = victim;
    }
    audio_::ISndEntity* e = r->mpSlots[slot];
    // An instance that finished but still sits in its slot is reused as it is; only an empty slot
    // asks the audio manager for one, and that can fail.
    if (e == nullptr)
    {
        e = audio_::AudioMgr::GetInstance()->GetSoundInstance(
            static_cast<audio_::UidDataTypeId_e_>(r->GetEntryType()), mpOwner, const_cast<void*>(r->GetEntryData()));
        if (e == nullptr)
        {
            return 0;
        }
        r->mpSlots[slot] = e;
    }
    // Clamped again at this point because a stored record's volume is copied in as it stands: 1.5
    // plays at 1.0.
    e->mfMasterVolume = r->mfVolume < 0.0f ? 0.0f : (r->mfVolume > 1.0f ? 1.0f : r->mfVolume);
    // Set on each play, since a reused instance may still hold false from an earlier play at a
    // fixed position.
    e->mbFollowsOwner = true;
    if (position != nullptr)
    {
        e->SetSndPosition(position, nullptr);
        e->mbFollowsOwner = false;
    }
    e->mpResource = r;
    if (e->Play(flags, nullptr))
    {
        return 1;
    }
    r->mpSlots[slot] = nullptr;  // it has given itself back
    return 0;
}

namespace
{
// Accepts null so callers can pass the result of Find directly. The callback also gets the slot
// index, which lets it empty the slot it was called for.
template <class F>
void ForEach(SndRes* r, F f)
{
    if (r == nullptr)
    {
        return;
    }
    for (uint32_t s = 0; s < r->muiInstanceCount; ++s)
    {
        if (r->mpSlots[s] != nullptr)
        {
            f(r->mpSlots[s], s);
        }
    }
}
}  // namespace

// The instance stays in its slot after the stop, for Update to collect or PlaySound to reuse.
void SndMgr::StopSound(unsigned long uid)
{
    ForEach(Find(uid), [](audio_::ISndEntity* e, uint32_t) {
        if (e->IsPlaying(nullptr))
        {
            e->Stop(nullptr);
        }
    });
}

// Unlike StopSound, this also empties the slots and releases the instances at once, whether or not
// they were playing.
void SndMgr::KillSound(unsigned long uid)
{
    SndRes* r = Find(uid);
    ForEach(r, [r](audio_::ISndEntity* e, uint32_t s) {
        if (e->IsPlaying(nullptr))
        {
            e->Stop(nullptr);
        }
        r->mpSlots[s] = nullptr;
        e->Release(nullptr);
    });
}

bool SndMgr::IsSoundPlaying(unsigned long uid)
{
    bool playing = false;
    ForEach(Find(uid), [&](audio_::ISndEntity* e, uint32_t) { playing = playing || e->IsPlaying(nullptr); });
    return playing;
}

void SndMgr::SetBlendFactor(unsigned long uid, float factor)
{
    ForEach(Find(uid), [&](audio_::ISndEntity* e, uint32_t) { e->SetBlendFactor(factor); });
}

// Reaches only instances that are playing; the pitch is not kept in the record, so a later play
// does not inherit it from there.
void SndMgr::SetSoundPitch(unsigned long uid, float semitones)
{
    ForEach(Find(uid), [&](audio_::ISndEntity* e, uint32_t) {
        if (e->IsPlaying(nullptr))
        {
            e->SetPitchModulation(semitones, nullptr);
        }
    });
}

// Fills empty slots up front so that instances not yet played are parented too, and PlaySound then
// picks them up from the slots. Where no instance can be had, the slot stays null and is skipped.
void SndMgr::ParentSoundToJoint(unsigned long uid, unsigned long joint, unsigned long flags)
{
    SndRes* r = Find(uid);
    if (r == nullptr)
    {
        return;
    }
    for (uint32_t s = 0; s < r->muiInstanceCount; ++s)
    {
        if (r->mpSlots[s] == nullptr)
        {
            r->mpSlots[s] = audio_::AudioMgr::GetInstance()->GetSoundInstance(audio_::UIDDATA_SOUND_EVENT, mpOwner,
                                                                             const_cast<void*>(r->GetEntryData()));
        }
        if (r->mpSlots[s] != nullptr)
        {
            r->mpSlots[s]->mpResource = r;
            r->mpSlots[s]->ParentToJoint(joint, flags);
        }
    }
}

void SndMgr::StopAllSound()
{
    for (uint32_t i = 0; i < muiSoundEventCount; ++i)
    {
        StopSound(mpSoundEvents[i]->EntryUid());
    }
    for (uint32_t i = 0; i < muiMusicCount; ++i)
    {
        StopSound(mpMusics[i]->EntryUid());
    }
}

// Killing empties slots but leaves the tables and counts unchanged, so walking them by index stays
// valid.
void SndMgr::KillAllSound()
{
    for (uint32_t i = 0; i < muiSoundEventCount; ++i)
    {
        KillSound(mpSoundEvents[i]->EntryUid());
    }
    for (uint32_t i = 0; i < muiMusicCount; ++i)
    {
        KillSound(mpMusics[i]->EntryUid());
    }
}

void SndMgr::PauseSound(unsigned long uid)
{
    ForEach(Find(uid), [](audio_::ISndEntity* e, uint32_t) {
        if (e->IsPlaying(nullptr))
        {
            e->Pause(nullptr);
        }
    });
}

void SndMgr::ResumeSound(unsigned long uid)
{
    ForEach(Find(uid), [](audio_::ISndEntity* e, uint32_t) {
        if (e->IsPlaying(nullptr))
        {
            e->Resume(nullptr);
        }
    });
}

// The clamped volume is kept in the record for later plays and also pushed to the instances
// already held; -0.2 is stored as 0.
void SndMgr::SetSoundMasterVolume(unsigned long uid, float volume)
{
    SndRes* r = Find(uid);
    if (r == nullptr)
    {
        return;
    }
    r->mfVolume = volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume);
    ForEach(r, [r](audio_::ISndEntity* e, uint32_t) { e->mfMasterVolume = r->mfVolume; });
}

// An unknown uid gives 0, which cannot be told apart from a volume set to 0.
float SndMgr::GetSoundMasterVolume(unsigned long uid)
{
    SndRes* r = Find(uid);
    return r != nullptr ? r->mfVolume : 0.0f;
}

// Reports on the first filled slot, even if another instance started later; with no instance the
// result is 0.
float SndMgr::GetCurrentPlaybackTime(unsigned long uid, unsigned long index)
{
    float t = 0.0f;
    bool found = false;
    ForEach(Find(uid), [&](audio_::ISndEntity* e, uint32_t) {
        if (!found)
        {
            t = e->GetCurrentPlayTime(index, nullptr);
            found = true;
        }
    });
    return t;
}

float SndMgr::GetTotalPlaybackTime(unsigned long uid, unsigned long index)
{
    float t = 0.0f;
    bool found = false;
    ForEach(Find(uid), [&](audio_::ISndEntity* e, uint32_t) {
        if (!found)
        {
            t = e->GetTotalPlayTime(index, nullptr);
            found = true;
        }
    });
    return t;
}

// Returns 0 with audio disabled or no instance held, and 0xFFFFFFFF when the uid is not a music of
// this manager. The type byte check is what makes the cast to InteractiveMusic valid.
unsigned long SndMgr::GetMusicState(unsigned long uid)
{
    if (audio_::gbDisableAudio)
    {
        return 0;
    }
    SndRes* r = (uid >> 24) == 88 ? Find(uid) : nullptr;
    if (r == nullptr)
    {
        return 0xFFFFFFFFu;
    }
    unsigned long state = 0;
    ForEach(r, [&](audio_::ISndEntity* e, uint32_t) { state = static_cast<audio_::InteractiveMusic*>(e)->GetMusicState(); });
    return state;
}

// Acts on the held instance alone: before the first play there is none, and the requested state is
// not remembered.
void SndMgr::SetMusicState(unsigned long uid, unsigned long state)
{
    SndRes* r = (uid >> 24) == 88 ? Find(uid) : nullptr;
    ForEach(r, [&](audio_::ISndEntity* e, uint32_t) { static_cast<audio_::InteractiveMusic*>(e)->SetMusicState(state); });
}

// The index follows uid order after sorting, not the order of the definition. Past the end the
// result is 0.
unsigned long SndMgr::GetIntMusicUidByIndex(unsigned long index) const
{
    return index < muiMusicCount ? mpMusics[index]->EntryUid() : 0;
}

// Looks for other playing instances whose data has the same set id. If value is above the data's
// maximum, such an instance refuses the request; otherwise it is stopped to make way. With a
// maximum of 2, value 3 is refused and value 2 stops the other. The asking entity is skipped so it
// cannot block or stop itself.
bool SndMgr::ConfirmPlayRequestForEntityWithSet(void* entity, unsigned long setId, unsigned char value)
{
    for (uint32_t i = 0; i < muiSoundEventCount; ++i)
    {
        SndEventRes* r = mpSoundEvents[i];
        if (r->mpData == nullptr || r->mpData->muiSetId != setId)
        {
            continue;
        }
        const bool refuse = value > r->mpData->muiSetMaximum;
        for (uint32_t s = 0; s < r->muiInstanceCount; ++s)
        {
            audio_::ISndEntity* e = r->mpSlots[s];
            if (e == nullptr || static_cast<void*>(e) == entity || !e->IsPlaying(nullptr))
            {
                continue;
            }
            if (refuse)
            {
                return false;
            }
            e->Stop(nullptr);
        }
    }
    return true;
}

unsigned long SndMgr::GetSndEventUidByIndex(unsigned long index) const
{
    return index < muiSoundEventCount ? mpSoundEvents[index]->EntryUid() : 0;
}

// The argument must be a SndRes pointer passed as void, because the cast is unchecked; null is
// ignored. Completed instances leave their slot here, or are reset and kept when release is not
// allowed.
void SndMgr::Update(void* resource)
{
    SndRes* r = static_cast<SndRes*>(resource);
    ForEach(r, [r](audio_::ISndEntity* e, uint32_t s) {
        if (e->IsPlayCompleted(nullptr))
        {
            if (e->IsReleaseAllowed(nullptr))
            {
                r->mpSlots[s] = nullptr;
                e->Release(nullptr);
            }
            else
            {
                e->Reset(nullptr);
            }
        }
    });
}
}  // namespace database

namespace audio_
{
namespace
{
class SoundServices final : public database::GameObjectSoundServices
{
public:
    database::SndMgr* CreateSndMgr(database::GameObjectInstance& owner,
                                   const database::SndMgrDefinition& definition) const override
    {
        return new database::SndMgr(&owner, definition);
    }
    database::SndMgr* BuildStoredSndMgr(const lip::RelocationContext& ctx, void* stored) const override
    {
        // Constructs over the stored bytes without clearing them, as the constructor reads its
        // fields from that same memory.
        return new (stored) database::SndMgr(ctx);
    }
    void DestroySndMgr(database::SndMgr* manager) const override
    {
        // A stored manager's bytes belong to its load unit: the destructor alone.
        if (manager->IsStored())
        {
            manager->~SndMgr();
        }
        else
        {
            delete manager;
        }
    }
};
// Has static storage, so the pointer handed to Install stays valid while the game runs.
const SoundServices gSoundServices;
}  // namespace

// Passing false installs null, which withdraws these services.
void InstallSoundManagerServices(bool on)
{
    database::GameObjectSoundServices::Install(on ? &gSoundServices : nullptr);
}
}  // namespace audio_
