/*
 * Turns a sound event record stored in a load unit into something playable, and plays it through
 * entities borrowed from the audio manager. The constructor works in place on the stored bytes,
 * replacing offsets and ids with pointers. After that the record is shared by its plays:
 * PreparePlay returns a handle to one entity, and the other playback methods pass their call on to
 * the handle they are given. A table of plain functions lets the lower sound library read mute
 * state, 3D settings and name from a record without knowing its class.
 */
#include "Engine/framework/Audio/SoundEventData.h"

#include <cmath>

#include "Engine/Libraries/H/Audio/HASnd.h"
#include "Engine/framework/Audio/AudioMgr.h"
#include "Engine/framework/Audio/SndEvent.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace database
{
namespace
{
constexpr uint32_t kTypeSoundEvent = 23;
constexpr uint32_t kTypeStream = 67;
constexpr uint32_t kTypeSample = 89;

// Volumes at or below zero are taken as decibels, positive ones as linear already: -20 gives 0.1,
// 0 gives 1.0, and 0.5 stays 0.5. A stored 0 therefore means full volume, not silence.
float Linear(float v)
{
    return v <= 0.0f ? static_cast<float>(std::pow(10.0, v / 20.0)) : v;
}

audio_::ISndEntity* EntityOf(void* handle)
{
    // A handle is the ISamplePlayback address that PreparePlay returned, so the cast from void*
    // must go through that same type before the downcast; going straight to ISndEntity could give
    // a wrong address.
    return static_cast<audio_::ISndEntity*>(static_cast<HALibrary::ISamplePlayback*>(handle));
}

database::SoundEventData* RecordOfOwner(HALibrary::ISamplePlayback* owner)
{
    // The downcast is unchecked, so every owner passed in must be an ISndEntity. Only the sound
    // event type has a record here; others give null.
    audio_::ISndEntity* entity = static_cast<audio_::ISndEntity*>(owner);
    return entity->meType == audio_::UIDDATA_SOUND_EVENT ? static_cast<audio_::SndEvent*>(entity)->GetData()
                                                         : nullptr;
}

bool IsMutedRecord(const database::SoundEventData* record)
{
    return record->IsMuted();
}

void Settings3D(const database::SoundEventData* r, HALibrary::SoundEventRecordAccess::Settings3D* out)
{
    out->attenuationMode = r->muiAttenuationMode;
    out->minimumDistance = r->mfMinimumDistance;
    out->nearVolume = r->mfNearVolume;
    out->maximumDistance = r->mfMaximumDistance;
    out->farVolume = r->mfFarVolume;
    out->cutOffDistance = r->mfCutOffDistance;
    out->flags = r->muiFlags;
    out->dopplerFactor = r->mfDopplerFactor;
}

const char* NameOf(const database::SoundEventData* r)
{
    return r->mszName;
}

// Filled by position, so the order must match the members of SoundEventRecordAccess.
const HALibrary::SoundEventRecordAccess kAccess = {RecordOfOwner, IsMutedRecord, Settings3D, NameOf};
}  // namespace

void InstallSoundEventRecordAccess()
{
    HALibrary::SetSoundEventRecordAccess(&kAccess);
}

// Byte offsets of the entry count and the entry list within a stored item.
constexpr uint32_t kEntryCountAt = 124, kEntriesAt = 144;

uint32_t SoundEventData::LipItemOwnedRanges(const uint8_t* item, unsigned long, uint32_t (*ranges)[2],
                                            uint32_t room)
{
    // Works on the raw item bytes, so it needs no constructed record: the range is the entry count
    // times the size of one list item.
    return lip::StoredListRange(item, kEntriesAt, lip::StoredWordAt(item, kEntryCountAt), sizeof(SEDefSndListItem),
                                ranges, room);
}

SoundEventData::SoundEventData(const lip::RelocationContext& ctx) : lip::ItemHead(ctx)
{
    // Until relocated, the pointer field still holds the stored offset.
    const uint32_t entries = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpEntries));
    mpEntries = static_cast<SEDefSndListItem*>(ctx.RelocateOffset(entries));
    if (muiEntryCount != 0 && !ctx.IsInsideDataFor(mpEntries, muiEntryCount))
    {
        DTPrintf("SoundEventData::SoundEventData : the %u entries of SE %s lie outside its load unit: it plays nothing\n",
                 static_cast<unsigned>(muiEntryCount), DTPrintable::Field(mszName, 32).c_str());
        muiEntryCount = 0;
        mpEntries = nullptr;
    }
    muiMuteMode = 1;
    mfNearVolume = Linear(mfNearVolume);
    mfFarVolume = Linear(mfFarVolume);
    uint32_t blendSamples = 0;
    for (uint32_t i = 0; i < muiEntryCount; ++i)
    {
        // Before this loop replaces it, mpPlayed holds the id of the sound to play, with its type
        // in the top byte: 0x17000100 >> 24 is 23, a sound event.
        const uint32_t word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpEntries[i].mpPlayed));
        HALibrary::ISamplePlayback* played = nullptr;
        const uint32_t type = word >> 24;
        // An entry that names nothing becomes null without the message below, which its type of
        // 255 would otherwise cause.
        if (word == 0xFFFFFFFFu)
        {
        }
        else if (type == kTypeSoundEvent || type == kTypeStream || type == kTypeSample)
        {
            lip::ItemHead* item = static_cast<lip::ItemHead*>(ctx.InternalQueryByHash(word));
            // The item found must carry the type that the id asked for; if not, the entry stays
            // null.
            if (item != nullptr && (lip::ItemHead::UidAt(item) >> 24) == type)
            {
                if (type == kTypeSoundEvent)
                {
                    played = reinterpret_cast<SoundEventData*>(item);  // the head comes first; it may not be built yet
                }
                else
                {
                    // Found but not yet constructed (items are built in ascending type): only addresses.
                    HALibrary::HASnd* sound = reinterpret_cast<HALibrary::HASnd*>(item);
                    played = sound;
                    if (type == kTypeSample)
                    {
                        // Read by raw offset because the sample's constructor has not run. Both 0
                        // and 0xFFFFFFFF count as no blend.
                        const uint32_t blend = *reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(item) + 144);
                        blendSamples += blend != 0 && blend != 0xFFFFFFFFu ? 1 : 0;
                    }
                }
            }
        }
        else
        {
            DTPrintf("SoundEventData::SoundEventData : Unable to determine Sound Type of (0x%x) for SE %s!!\n", word,
                     DTPrintable::Field(mszName, 32).c_str());
        }
        mpEntries[i].mpPlayed = played;
    }
    // Blend order replaces the stored one only if each entry is a sample with a blend word: 2 of 3
    // leaves the order alone. An event without entries also matches, as 0 equals 0.
    if (blendSamples == muiEntryCount)
    {
        muiPlayOrder = ORDER_BLEND;
    }
}

bool SoundEventData::IsMuted() const
{
    // Bit 0 makes the event follow its group and wins over bit 1, the event's own mute. Without an
    // audio manager or a known group it counts as not muted.
    if (muiMuteMode & 1)
    {
        audio_::AudioMgr* mgr = audio_::AudioMgr::GetExistingInstance();
        const audio_::SndGroupInfo* group = mgr != nullptr ? mgr->GetGroupInformation(muiGroupMask) : nullptr;
        return group != nullptr && group->mbMuted != 0;
    }
    return (muiMuteMode & 2) != 0;
}

// Takes an entity for one play but does not start it; Play does that with the returned handle.
// Owner, master volume and position come from the parent, if there is one. Null means the manager
// had no instance to give.
void* SoundEventData::PreparePlay(HALibrary::ISamplePlayback* parent, unsigned long, HALibrary::DSPFX_BC*,
                                  HALibrary::HAMemorySlot*, bool)
{
    audio_::ISndEntity* parentEntity = static_cast<audio_::ISndEntity*>(parent);
    audio_::ISndEntity* entity = audio_::AudioMgr::GetInstance()->GetSoundInstance(
        audio_::UIDDATA_SOUND_EVENT, parentEntity != nullptr ? parentEntity->mpOwner : nullptr, this);
    if (entity == nullptr)
    {
        return nullptr;
    }
    const float master = parentEntity != nullptr ? parentEntity->mfMasterVolume : 1.0f;
    // Keeps the inherited volume within 0 to 1, so a parent at 1.5 gives 1.
    entity->mfMasterVolume = master < 0.0f ? 0.0f : (master > 1.0f ? 1.0f : master);
    if (parentEntity != nullptr && parentEntity->meType == audio_::UIDDATA_SOUND_EVENT)
    {
        const DTVector3d* at = static_cast<audio_::SndEvent*>(parentEntity)->GetPosition();
        if (at != nullptr)
        {
            const DTVector3d copy = *at;
            entity->SetSndPosition(&copy, nullptr);
        }
    }
    // Converted before it becomes void*, to match the cast in EntityOf.
    return static_cast<HALibrary::ISamplePlayback*>(entity);
}

bool SoundEventData::Play(unsigned long flags, void* handle)
{
    // A null handle, as from a failed PreparePlay, is accepted by all these forwarding methods:
    // commands do nothing and queries answer false, even IsPlayCompleted and IsReleaseAllowed.
    return handle != nullptr && EntityOf(handle)->Play(flags, nullptr);
}
void SoundEventData::Pause(void* handle)
{
    if (handle != nullptr) EntityOf(handle)->Pause(nullptr);
}
void SoundEventData::Resume(void* handle)
{
    if (handle != nullptr) EntityOf(handle)->Resume(nullptr);
}
void SoundEventData::SetPitchModulation(float pitch, void* handle)
{
    if (handle != nullptr) EntityOf(handle)->SetPitchModulation(pitch, nullptr);
}
void SoundEventData::Stop(void* handle)
{
    if (handle != nullptr) EntityOf(handle)->Stop(nullptr);
}
bool SoundEventData::IsReadyToPlay(void* handle)
{
    return handle != nullptr && EntityOf(handle)->IsReadyToPlay(nullptr);
}
bool SoundEventData::IsPlaying(void* handle)
{
    return handle != nullptr && EntityOf(handle)->IsPlaying(nullptr);
}
bool SoundEventData::IsPlayCompleted(void* handle)
{
    return handle != nullptr && EntityOf(handle)->IsPlayCompleted(nullptr);
}
void SoundEventData::Reset(void* handle)
{
    if (handle != nullptr) EntityOf(handle)->Reset(nullptr);
}
void SoundEventData::Update(float dt, void* handle)
{
    if (handle != nullptr) EntityOf(handle)->Update(dt, nullptr);
}
void SoundEventData::RemoveDeadOwner(database::GameObjectInstance* owner, void* handle)
{
    if (handle != nullptr) EntityOf(handle)->RemoveDeadOwner(owner, nullptr);
}
bool SoundEventData::IsReleaseAllowed(void* handle)
{
    return handle != nullptr && EntityOf(handle)->IsReleaseAllowed(nullptr);
}
void SoundEventData::Release(void* handle)
{
    if (handle != nullptr) EntityOf(handle)->Release(nullptr);
}
}  // namespace database
