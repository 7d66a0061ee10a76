/*
 * Plays a sound event: picks entries from its list, prepares a voice for each, starts it when
 * ready and follows it to its end. Play checks the limits and just sets flags on entries; later
 * Update calls carry each flagged entry from CHOSEN through PREPARING and READY to STARTED. Once
 * no entry has a flag left, Update picks again, asks for a replay or ends the event. The methods
 * share the muiState bits, the entry flags and handles, and the current and prepared indexes.
 * Initialize must precede Play, and Release hands the instance back to the manager.
 */
#include "Engine/framework/Audio/SndEvent.h"

#include <cmath>
#include <new>
#include <vector>

#include "Engine/Libraries/H/Audio/HADSPMgr.h"
#include "Engine/Libraries/H/Audio/HASnd.h"
#include "Engine/framework/Audio/AudioMgr.h"
#include "Engine/framework/Audio/DSPZone.h"
#include "Engine/framework/Audio/SndMgr.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/EngineControllerInterface.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Notification/EFNotificationMgr.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Math/DTRandom.h"
#include "Libraries/Base/Memory/MMBlockOwners.h"

namespace audio_
{
namespace
{
// Compared with the top byte of a sound UID: 0x59000001 shifted right by 24 is 0x59, or 89.
constexpr uint32_t kTypeSample = 89;
constexpr uint32_t kTypeStream = 67;
constexpr uint32_t kNoSurface = 35;
// As a joint hash this selects the owner's own transform instead of one of its joints.
constexpr uint32_t kOwnJoint = 0x7FFFFFFF;

uint32_t FrameCounter()
{
    const database::EngineControllerInterface* c = database::DatabaseManager::GetEngineController();
    return c != nullptr ? c->GetFrameCounter() : 0;
}

// Matrices here keep their translation in the fourth row.
DTVector3d Translation(const DTMatrix& m)
{
    return DTVector3d(m.m[3][0], m.m[3][1], m.m[3][2]);
}
}  // namespace

SndEvent::SndEvent()
    : database::SpatialInstance(0, nullptr),
      ISndEntity(UIDDATA_SOUND_EVENT),
      mpData(nullptr),
      mpItems(nullptr),
      muiState(0),
      muiStateBeforePause(0),
      muiPlayFlags(0),
      miCurrentIndex(-1),
      miPreparedIndex(-1),
      mfComputedVolume(1.0f),
      mbHasLoopingEntry(false),
      mfPreviousDistance(0.0f),
      mfDopplerPitch(0.0f),
      mfBlendFactor(0.0f),
      mfRequestedPitch(0.0f)
{
}

// The caller must ensure that the list exists and that the index is in range. A null result means
// the entry has nothing to play, and callers then skip it or clear its flags.
HALibrary::ISamplePlayback* SndEvent::Played(unsigned long index) const
{
    const SndListItem& item = mpItems[index];
    return item.mpEntry != nullptr ? item.mpEntry->mpPlayed : nullptr;
}

// Binds the event to its data and builds the run-time list. A false result means there is nothing
// to play or no memory for the list.
bool SndEvent::Initialize(database::GameObjectInstance* owner, void* data)
{
    mpData = static_cast<database::SoundEventData*>(data);
    if (mpData != nullptr && (mpData->muiFlags & database::SoundEventData::FLAG_SILENT_MULTI_CAMERA))
    {
        std::vector<DTTransfo*> frames;
        AudioMgr::GetInstance()->GetListenerFrames(frames);
        if (frames.size() > 1)
        {
            return true;  // no sample list: the first play releases it
        }
    }
    muiStartFrame = FrameCounter();
    if (mpData == nullptr || mpData->muiEntryCount == 0)
    {
        return false;
    }
    mpItems = new (std::nothrow) SndListItem[mpData->muiEntryCount];
    if (mpItems == nullptr)
    {
        DTPrintf("SndEvent::Initialize -- Not enough memory to allocate %s sound list!\n", DTPrintable::Field(mpData->mszName, 32).c_str());
        return false;
    }
    mbHasLoopingEntry = false;
    for (uint32_t i = 0; i < mpData->muiEntryCount; ++i)
    {
        // The list points at the database entries instead of copying them, so a shuffle can
        // reorder this instance without touching the shared data.
        mpItems[i].mpEntry = &mpData->mpEntries[i];
        HALibrary::ISamplePlayback* p = mpItems[i].mpEntry->mpPlayed;
        if (p != nullptr)
        {
            // The type is checked before the cast, since IsLooping is reached through HASnd_BC and
            // is asked just of sample and stream sounds.
            const uint32_t type = p->GetSoundUID() >> 24;
            if ((type == kTypeSample || type == kTypeStream) && static_cast<HALibrary::HASnd_BC*>(p)->IsLooping())
            {
                mbHasLoopingEntry = true;
            }
        }
    }
    ISndEntity::mpOwner = owner;
    if (mpData->HasOwnTransform() && owner != nullptr && owner->GetTransfo() != nullptr)
    {
        // The event gets its own transform as a child of the owner's, shifted by 0.05 along y, so
        // it moves with the owner. Release takes it out of the parent again.
        DTTransfo* t = CreateTransfo(nullptr);
        t->SetIdentity();
        t->GetLMatrix().m[3][1] = 0.05f;
        t->SetDirty();
        owner->GetTransfo()->AddChild(t);
    }
    return true;
}

// Accepts or refuses a play request; voices are prepared and started later by Update. True can
// also mean that a running event was left as it is. After false on the paths that call Release,
// the instance is back with the manager and must not be used further.
bool SndEvent::Play(unsigned long flags, void*)
{
    muiPlayFlags = static_cast<uint32_t>(flags);
    // Bit 0x01 is dropped for looping events. Release compares the stored flags with 0x01 to
    // decide on StopSync, so a looping event does not trigger it.
    if ((flags & 0x01) && mpData != nullptr && (mpData->muiFlags & database::SoundEventData::FLAG_LOOP))
    {
        muiPlayFlags &= ~0x01u;
    }
    if (mpData == nullptr || mpItems == nullptr)
    {
        Release(nullptr);
        return false;
    }
    if (muiState & STATE_STOPPING)
    {
        return true;
    }
    // A repeated request on a playing event that does not loop is ignored, unless an entry was
    // prepared earlier. After Play(2) has set miPreparedIndex, a following Play(0) passes this
    // test and starts that entry.
    if ((muiState & STATE_PLAYING) && !(mpData->muiFlags & database::SoundEventData::FLAG_LOOP) && miPreparedIndex == -1)
    {
        return true;
    }
    Reset(nullptr);
    AudioMgr* mgr = AudioMgr::GetInstance();
    // Without group information neither limit is checked. The set limit also needs a set id and an
    // owner that has a sound manager.
    if (SndGroupInfo* group = mgr->GetGroupInformation(mpData->muiGroupMask))
    {
        if (group->mbDisabled ||
            (mpData->muiGroupLimitMode != 0 && !mgr->ConfirmPlayRequestForEntityWithGroup(this, mpData->muiGroupMask)))
        {
            Release(nullptr);
            return false;
        }
        database::GameObjectInstance* owner = Owner();
        if (mpData->muiSetId != 0 && owner != nullptr && owner->mpSndMgr != nullptr &&
            !owner->mpSndMgr->ConfirmPlayRequestForEntityWithSet(this, mpData->muiSetId,
                                                                 static_cast<uint8_t>(mpData->muiSetMaximum)))
        {
            Release(nullptr);
            return false;
        }
    }
    // Exactly 2 means prepare only: entries are marked without START_REQUESTED, so they stop at
    // READY until another Play asks for the start.
    if (flags == 2)
    {
        ChoosePlayingIndexes(SndListItem::CHOSEN, -1);
    }
    else
    {
        ChoosePlayingIndexes(SndListItem::CHOSEN | SndListItem::START_REQUESTED, miPreparedIndex);
    }
    muiState |= STATE_PLAYING;
    // Paired with the unregistering in KillEvent, which depends on the same mpResource test; the
    // two conditions must stay alike.
    if (mpResource != nullptr)
    {
        mgr->RegisterActiveSndEntity(mpData->muiUid, this);
    }
    muiStartFrame = FrameCounter();
    return true;
}

// Adds request bits to one entry. An entry with nothing to play has its flags cleared, so Update
// does not wait for it.
void SndEvent::Select(unsigned long index, unsigned long bits)
{
    SndListItem& item = mpItems[index];
    if (Played(index) == nullptr)
    {
        item.muiFlags = 0;
        return;
    }
    // An entry that is already preparing or ready must not be prepared twice, so CHOSEN is dropped
    // and just START_REQUESTED, if present, gets through.
    if ((bits & SndListItem::CHOSEN) && (item.muiFlags & (SndListItem::PREPARING | SndListItem::READY)))
    {
        bits &= ~static_cast<unsigned long>(SndListItem::CHOSEN);
    }
    if (bits != 0)
    {
        item.muiFlags |= static_cast<uint32_t>(bits);
    }
}

// Marks the next entry or entries according to the play order and leaves miCurrentIndex at the
// pick, or at -1 when the order has run out. Update relies on that -1 to know that the event is
// done.
void SndEvent::ChoosePlayingIndexes(unsigned long bits, long forcedIndex)
{
    const long count = static_cast<long>(mpData->muiEntryCount);
    const uint32_t order = mpData->muiPlayOrder;
    // The argument is just compared with -1; the entry itself comes from miPreparedIndex, which is
    // used up here so that a later Play picks afresh.
    if (forcedIndex != -1)
    {
        miCurrentIndex = miPreparedIndex;
        miPreparedIndex = -1;
        if (order == database::SoundEventData::ORDER_ALL || order == database::SoundEventData::ORDER_BLEND)
        {
            for (long i = 0; i < count; ++i)
            {
                Select(static_cast<unsigned long>(i), bits);
            }
            // No single entry is current when all are marked, but the index must differ from -1,
            // which would read as no pick.
            miCurrentIndex = 0;
        }
        else if (miCurrentIndex >= 0 && miCurrentIndex < count)
        {
            Select(static_cast<unsigned long>(miCurrentIndex), bits);
        }
    }
    else
    {
        auto sequential = [&] {
            // Steps forward and wraps at the end: with three entries the index runs 0, 1, 2, 0.
            const long next = (miCurrentIndex == -1 || miCurrentIndex == count - 1) ? 0 : miCurrentIndex + 1;
            if (next < count)
            {
                Select(static_cast<unsigned long>(next), bits);
                miCurrentIndex = next;
            }
            else
            {
                miCurrentIndex = -1;
            }
        };
        switch (order)
        {
            case database::SoundEventData::ORDER_RANDOM:
                miCurrentIndex = MarkIndexForPlaybackRandomAlgo(bits);
                break;
            case database::SoundEventData::ORDER_PERSISTENT_RANDOM:
                if (miCurrentIndex == -1)
                {
                    miCurrentIndex = MarkIndexForPlaybackRandomAlgo(bits);
                }
                else
                {
                    database::SndRes* res = mpResource;
                    if (res != nullptr)
                    {
                        miCurrentIndex = res->miRememberedIndex;
                    }
                    const long r = MarkIndexForPlaybackPersistentRandomAlgo(bits);
                    if (r != -1)
                    {
                        if (res != nullptr)
                        {
                            res->miRememberedIndex = r;
                        }
                        miCurrentIndex = r;
                    }
                }
                break;
            case database::SoundEventData::ORDER_SEQUENTIAL_ONCE:
                // After the last entry the index returns to -1 unless the event loops, which lets
                // Update finish the event and makes a later play start from the first entry.
                if (miCurrentIndex == count - 1 && !(mpData->muiFlags & database::SoundEventData::FLAG_LOOP))
                {
                    miCurrentIndex = -1;
                }
                else
                {
                    sequential();
                }
                break;
            case database::SoundEventData::ORDER_SEQUENTIAL:
                sequential();
                break;
            case database::SoundEventData::ORDER_SHUFFLE:
                // The list is mixed before the first pick and again after the last slot, so each
                // entry gets one turn per round.
                if (miCurrentIndex == -1 || miCurrentIndex == count - 1)
                {
                    ShuffleSoundList();
                }
                sequential();
                break;
            case database::SoundEventData::ORDER_ALL:
            case database::SoundEventData::ORDER_BLEND:
                for (long i = 0; i < count; ++i)
                {
                    Select(static_cast<unsigned long>(i), bits);
                }
                miCurrentIndex = 0;
                break;
            case database::SoundEventData::ORDER_SURFACE:
                miCurrentIndex = MarkIndexForPlaybackFloorAlgo(bits);
                break;
            default:
                DTPrintf("SndEvent::ChoosePlayingIndexes - %s order %u does not match any known types!\n",
                         DTPrintable::Field(mpData->mszName, 32).c_str(), static_cast<unsigned>(order));
                break;
        }
    }
    // CHOSEN alone is the prepare-only request. The pick is remembered so that the Play that
    // follows starts this entry and not a new one.
    if (bits == SndListItem::CHOSEN)
    {
        miPreparedIndex = miCurrentIndex;
    }
}

// Weights act as percentages, and a sum below 100 leaves a chance of silence. With weights 30 and
// 50, a roll of 45 fails the first entry, becomes 15 and picks the second; a roll of 85 is not
// below 80, so nothing is marked and -1 is returned.
long SndEvent::MarkIndexForPlaybackRandomAlgo(unsigned long bits)
{
    uint32_t total = 0;
    for (uint32_t i = 0; i < mpData->muiEntryCount; ++i)
    {
        total += mpData->mpEntries[i].muiWeight;
    }
    uint32_t r = static_cast<uint32_t>(DTRand() % 100);
    if (r < total)
    {
        for (uint32_t i = 0; i < mpData->muiEntryCount; ++i)
        {
            const uint32_t w = mpData->mpEntries[i].muiWeight;
            if (r < w)
            {
                Select(i, bits);
                return static_cast<long>(i);
            }
            r -= w;
        }
    }
    return -1;
}

// Like the plain random pick, but the last entry is left out and its weight is taken from the
// range. With weights 50, 30 and 20 and entry 0 last, the roll lies in 0 to 49; a roll of 35
// passes entry 1, becomes 5 and picks entry 2.
long SndEvent::MarkIndexForPlaybackPersistentRandomAlgo(unsigned long bits)
{
    const long last = miCurrentIndex;
    const uint32_t count = mpData->muiEntryCount;
    // An index outside the list, such as -1 for no previous pick, counts as weight 0, so all
    // entries take part.
    const uint32_t w = last >= 0 && static_cast<uint32_t>(last) < count ? mpData->mpEntries[last].muiWeight : 0;
    uint32_t total = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        total += mpData->mpEntries[i].muiWeight;
    }
    // A weight of 100 would make the modulus below zero, and a larger one would wrap around as
    // unsigned.
    if (w >= 100)
    {
        return -1;
    }
    uint32_t r = static_cast<uint32_t>(DTRand()) % (100u - w);
    if (r < total - w)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            if (static_cast<long>(i) == last)
            {
                continue;
            }
            const uint32_t wi = mpData->mpEntries[i].muiWeight;
            if (r < wi)
            {
                Select(i, bits);
                return static_cast<long>(i);
            }
            r -= wi;
        }
    }
    return -1;
}

// Uses the owner's default surface type as the index into the list. Entry 0 is taken when there is
// no owner or no type, or when the entry found has nothing to play. An index past the end marks
// nothing.
long SndEvent::MarkIndexForPlaybackFloorAlgo(unsigned long bits)
{
    long index = -1;
    database::GameObjectInstance* owner = Owner();
    if (owner != nullptr)
    {
        // The physics layer reports no supporting surface on this host yet: the default surface decides.
        const uint32_t surface = kNoSurface;
        if (surface != kNoSurface)
        {
            index = static_cast<long>(surface);
        }
        if (owner->muiDefaultSurfaceType != 0 && (index == -1 || index == 0))
        {
            index = static_cast<long>(owner->muiDefaultSurfaceType);
        }
    }
    if (index == -1)
    {
        index = 0;
    }
    const long count = static_cast<long>(mpData->muiEntryCount);
    if (index < count && Played(static_cast<unsigned long>(index)) == nullptr)
    {
        index = 0;
    }
    if (index < count)
    {
        Select(static_cast<unsigned long>(index), bits);
    }
    return index;
}

// Reorders the entry pointers of this instance in place. Lists of one entry need no work.
void SndEvent::ShuffleSoundList()
{
    const uint32_t count = mpData->muiEntryCount;
    if (count <= 1)
    {
        return;
    }
    std::vector<database::SEDefSndListItem*> taken(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        taken[i] = mpItems[i].mpEntry;
        mpItems[i].mpEntry = nullptr;
    }
    for (database::SEDefSndListItem* entry : taken)
    {
        uint32_t at;
        // Tries random slots until an empty one turns up. There are as many slots as entries, so a
        // free slot is left for each of them.
        do
        {
            at = static_cast<uint32_t>(DTRand()) % count;
        } while (mpItems[at].mpEntry != nullptr);
        mpItems[at].mpEntry = entry;
    }
}

// Advances a playing event by one step. Pitch, volume and blend values are computed first because
// UpdateSample applies them to the voices in the same call.
void SndEvent::Update(float dt, void*)
{
    if (!(muiState & STATE_PLAYING))
    {
        return;
    }
    ComputeDopplerEffect(dt);
    ComputeDistanceAttenuation();
    if (!(muiState & STATE_OUT_OF_RANGE) && mpData->muiPlayOrder == database::SoundEventData::ORDER_BLEND)
    {
        AdjustSamplesToBlend();
    }
    bool anyActive = false;
    for (uint32_t i = 0; i < mpData->muiEntryCount; ++i)
    {
        // Any flag keeps the event alive, including those of an entry that waits out of range. The
        // event can end only after every entry has dropped to zero.
        if (mpItems[i].muiFlags != 0)
        {
            UpdateSample(i, dt);
            anyActive = true;
        }
    }
    if (anyActive)
    {
        return;
    }
    const uint32_t order = mpData->muiPlayOrder;
    // These two orders go on to the next entry by themselves. A shuffled list wraps around and
    // keeps going until it is stopped, while the sequential one reports -1 at its end if it does
    // not loop.
    if (!(muiState & STATE_STOPPING) &&
        (order == database::SoundEventData::ORDER_SEQUENTIAL_ONCE || order == database::SoundEventData::ORDER_SHUFFLE))
    {
        ChoosePlayingIndexes(SndListItem::CHOSEN | SndListItem::START_REQUESTED, -1);
        if (miCurrentIndex != -1)
        {
            return;
        }
    }
    if ((mpData->muiFlags & database::SoundEventData::FLAG_LOOP) && !(muiState & STATE_STOPPING))
    {
        // The replay goes through the manager as a request instead of a direct call to Play.
        AudioMgr::GetInstance()->RequestPlayOfSndEntity(this);
    }
    else
    {
        KillEvent();
    }
}

// The owner's UID is passed for both UID arguments of Notify. Without an owner or a registry the
// message is dropped. The size argument is accepted but not used.
void SndEvent::NotifyOwner(uint32_t type, void* data, uint32_t)
{
    database::GameObjectInstance* owner = Owner();
    EFNotificationMgr* registry = EFNotificationMgr::GetEngineRegistry();
    if (owner != nullptr && registry != nullptr)
    {
        registry->Notify(static_cast<EFNotifyType_e_>(type), owner->GetUid(), owner->GetUid(), data, false);
    }
}

// Marks the event as ended and tells the manager and the owner, but keeps the list and handles;
// freeing them is left to Release. STATE_PARENTED is not cleared, so a parented event still
// refuses release afterwards.
void SndEvent::KillEvent()
{
    AudioMgr* mgr = AudioMgr::GetInstance();
    database::GameObjectInstance* owner = Owner();
    if (owner != nullptr && mpResource != nullptr)
    {
        mgr->RequestUpdateOfSndMgr(owner->mpSndMgr, mpResource);
    }
    muiState = (muiState & ~(STATE_PLAYING | STATE_PAUSED | STATE_STOPPING)) | STATE_ENDED;
    if (mpResource != nullptr)
    {
        mgr->UnregisterActiveSndEntity(mpData->muiUid, this);
        uint32_t record[2] = {owner != nullptr ? owner->GetUid() : 0, mpData->muiUid};
        NotifyOwner(17, record, sizeof(record));
    }
}

// Asks the voices to stop and returns without waiting. STATE_STOPPING keeps Update from picking or
// replaying, so the event ends once the last voice has completed. A second call does nothing.
void SndEvent::Stop(void*)
{
    if (mpData == nullptr || (muiState & STATE_STOPPING))
    {
        return;
    }
    muiState |= STATE_STOPPING;
    if (!(muiState & STATE_PLAYING))
    {
        return;
    }
    for (uint32_t i = 0; i < mpData->muiEntryCount; ++i)
    {
        SndListItem& item = mpItems[i];
        // Entries without a voice, or merely chosen, can be dropped on the spot. The others keep
        // their flags, since UpdateSample needs them to notice the end and release the voice.
        if (item.mpHandle == nullptr)
        {
            item.muiFlags = 0;
        }
        else if (item.muiFlags == SndListItem::CHOSEN)
        {
            item.muiFlags = 0;
        }
        else if (item.muiFlags != 0)
        {
            Played(i)->Stop(item.mpHandle);
        }
    }
}

void SndEvent::Pause(void*)
{
    if (muiState & STATE_ENDED)
    {
        return;
    }
    muiState |= STATE_PAUSED;
    // The list can be missing here, because Initialize may succeed without building one.
    for (uint32_t i = 0; mpItems != nullptr && i < mpData->muiEntryCount; ++i)
    {
        if (mpItems[i].mpHandle != nullptr)
        {
            Played(i)->Pause(mpItems[i].mpHandle);
        }
    }
}

void SndEvent::Resume(void*)
{
    if (!(muiState & STATE_PAUSED))
    {
        return;
    }
    muiState &= ~STATE_PAUSED;
    for (uint32_t i = 0; mpItems != nullptr && i < mpData->muiEntryCount; ++i)
    {
        if (mpItems[i].muiFlags != 0 && mpItems[i].mpHandle != nullptr)
        {
            Played(i)->Resume(mpItems[i].mpHandle);
        }
    }
}

// Saves the state before pausing, so that PopPause can tell a pause set by someone else from its
// own. Only one level is kept: a second push overwrites the first.
bool SndEvent::PushPause()
{
    muiStateBeforePause = muiState;
    Pause(nullptr);
    return (muiStateBeforePause & STATE_PAUSED) != 0;
}

bool SndEvent::PopPause()
{
    const bool was = (muiStateBeforePause & STATE_PAUSED) != 0;
    // An event that was already paused before the push stays paused.
    if (!was)
    {
        Resume(nullptr);
    }
    return was;
}

// Playing or parented events must be kept. Sequential and persistent random events are kept even
// when idle, because Release resets miCurrentIndex and the next play would lose its place in the
// order.
bool SndEvent::IsReleaseAllowed(void*)
{
    if ((muiState & (STATE_PLAYING | STATE_PARENTED)) || mpData == nullptr)
    {
        return !(muiState & (STATE_PLAYING | STATE_PARENTED));
    }
    const uint32_t order = mpData->muiPlayOrder;
    return order != database::SoundEventData::ORDER_SEQUENTIAL &&
           order != database::SoundEventData::ORDER_PERSISTENT_RANDOM;
}

void SndEvent::SetPitchModulation(float pitch, void*)
{
    if (!(muiState & STATE_PLAYING))
    {
        return;
    }
    for (uint32_t i = 0; i < mpData->muiEntryCount; ++i)
    {
        SndListItem& item = mpItems[i];
        if (item.muiFlags == 0)
        {
            continue;
        }
        // A marked entry that has no voice yet cannot take the pitch, so it is stored and
        // UpdateSample adds it once the voice has started.
        if (item.mpHandle != nullptr)
        {
            Played(i)->SetPitchModulation(pitch + mfDopplerPitch, item.mpHandle);
        }
        else
        {
            mfRequestedPitch = pitch;
        }
    }
}

// Frees all that the event holds and gives the instance back. The voices go first, because the
// entry count and Played need mpData and the list, and the manager is told last, when the fields
// have been reset.
void SndEvent::Release(void*)
{
    if (GetTransfo() != nullptr)
    {
        if (Owner() != nullptr)
        {
            GetTransfo()->LeaveParent();
        }
        DestroyTransfo();
    }
    if (mpItems != nullptr)
    {
        for (uint32_t i = 0; i < mpData->muiEntryCount; ++i)
        {
            if (mpItems[i].mpHandle != nullptr)
            {
                Played(i)->Release(mpItems[i].mpHandle);
            }
        }
        delete[] mpItems;
        mpItems = nullptr;
    }
    if (muiPlayFlags == 0x01)
    {
        if (HALibrary::HAMgr* lib = HALibrary::HAMgr::GetExistingInstance())
        {
            lib->StopSync();
        }
    }
    // Read before mpData is cleared, as the manager is given this UID at the end.
    const unsigned long dataUid = mpData != nullptr ? mpData->muiUid : 0;
    ISndEntity::mpOwner = nullptr;
    mpData = nullptr;
    mpResource = nullptr;
    muiState = 0;
    muiPlayFlags = 0;
    miCurrentIndex = miPreparedIndex = -1;
    mfComputedVolume = 1.0f;
    mfDopplerPitch = 0.0f;
    Reset(nullptr);
    AudioMgr::GetInstance()->ReleaseSoundInstance(dataUid, this);
}

// Passes the news to every voice, since a voice may refer to the object even when it is not this
// event's owner.
void SndEvent::RemoveDeadOwner(database::GameObjectInstance* object, void*)
{
    for (uint32_t i = 0; mpItems != nullptr && i < mpData->muiEntryCount; ++i)
    {
        if (mpItems[i].mpHandle != nullptr)
        {
            Played(i)->RemoveDeadOwner(object, mpItems[i].mpHandle);
        }
    }
    if (Owner() == object)
    {
        // Cleared before the loop so that SoundTransfo, called through GetPosition, no longer
        // returns a transform of the dying owner.
        ISndEntity::mpOwner = nullptr;
        // The voices were placed on the owner's matrix, which goes with it: they take the event's own
        // place now, or none.
        for (uint32_t i = 0; mpItems != nullptr && i < mpData->muiEntryCount; ++i)
        {
            if (mpItems[i].mpHandle != nullptr)
            {
                Played(i)->SetSndPosition(GetPosition(), mpItems[i].mpHandle);
            }
        }
    }
}

// Cuts the event loose from its owner and lets it play on at the place where it is now.
void SndEvent::SetToOrphanState()
{
    const memory::BlockOwnerScope systemsOwn(0);  // an orphan finishes as the sound system's
    if (mpData != nullptr && mpData->HasOwnTransform() && GetTransfo() != nullptr)
    {
        // The world matrix is copied before the old transform is destroyed. As the local matrix of
        // a new transform without a parent, it keeps the sound where it was.
        const DTMatrix world = GetTransfo()->GetWMatrix();
        DestroyTransfo();
        DTTransfo* t = CreateTransfo(nullptr);
        t->GetLMatrix() = world;
        t->SetDirty();
    }
    // Comes after the new transform is in place, because it moves the voices to the event's own
    // position.
    RemoveDeadOwner(Owner(), nullptr);
    AudioMgr::GetInstance()->RegisterOrphanSndEntity(this);
}

// Needs a transform of the event itself and an owner; otherwise the call changes nothing.
void SndEvent::ParentToJoint(unsigned long jointHash, unsigned long flags)
{
    if (GetTransfo() == nullptr)
    {
        DTPrintf("SndEvent::ParentToJoint : Cannot parent SE %s to a joint since it as no frame!",
                 DTPrintable::Field(mpData != nullptr ? mpData->mszName : "", 32).c_str());
        return;
    }
    database::GameObjectInstance* owner = Owner();
    if (owner == nullptr)
    {
        return;
    }
    DTTransfo* target = jointHash == kOwnJoint ? owner->GetTransfo() : owner->InternalGetObjectTransfo(jointHash);
    if (target == nullptr)
    {
        DTPrintf("SndEvent::ParentToJoint : Cannot find frame for joint %lu when parenting %s!", jointHash,
                 DTPrintable::Field(mpData != nullptr ? mpData->mszName : "", 32).c_str());
        return;
    }
    owner->AddChild(this, flags, target);
    // From here on IsReleaseAllowed refuses, until Release resets the state.
    muiState |= STATE_PARENTED;
}

void SndEvent::SetSndPosition(const DTVector3d* position, void*)
{
    if (position == nullptr)
    {
        return;
    }
    DTTransfo* t = CreateTransfo(nullptr);
    // Leaving the parent first makes the position a world position and not one relative to the
    // owner.
    t->LeaveParent();
    t->SetIdentity();
    t->SetDirty();
    const float eps = 1e-6f;
    // For a point at the origin the identity set above is already right, so the translation is
    // skipped.
    if (std::fabs(position->x) > eps || std::fabs(position->y) > eps || std::fabs(position->z) > eps)
    {
        t->Translate(*position);
        t->SetDirty();
    }
}

// Decides which transform places the sound. While the event follows its owner, a default joint of
// 0 or kOwnJoint means the owner itself. If the joint is not found, or there is no owner to
// follow, the event's own transform is used, which may be null.
DTTransfo* SndEvent::SoundTransfo()
{
    database::GameObjectInstance* owner = Owner();
    if (owner != nullptr && mbFollowsOwner)
    {
        DTTransfo* t = owner->muiDefaultSoundJoint == kOwnJoint || owner->muiDefaultSoundJoint == 0
                           ? owner->GetTransfo()
                           : owner->InternalGetObjectTransfo(owner->muiDefaultSoundJoint);
        if (t != nullptr)
        {
            return t;
        }
    }
    return GetTransfo();
}

// Returns a pointer into the transform's world matrix, whose fourth row is read as three
// consecutive floats. It lives no longer than that transform, so copy the value if it has to be
// kept.
const DTVector3d* SndEvent::GetPosition()
{
    DTTransfo* t = SoundTransfo();
    if (t == nullptr)
    {
        return nullptr;
    }
    const DTMatrix& m = t->GetWMatrix();
    return reinterpret_cast<const DTVector3d*>(&m.m[3][0]);
}

float SndEvent::GetCurrentPlayTime(unsigned long index, void*)
{
    if (mpData == nullptr || mpItems == nullptr || index >= mpData->muiEntryCount || Played(index) == nullptr)
    {
        return 0.0f;
    }
    // The index selects the entry; the voice itself is asked for its own index 0.
    return Played(index)->GetCurrentPlayTime(0, mpItems[index].mpHandle);
}

float SndEvent::GetTotalPlayTime(unsigned long index, void*)
{
    if (mpData == nullptr || mpItems == nullptr || index >= mpData->muiEntryCount || Played(index) == nullptr)
    {
        return 0.0f;
    }
    return Played(index)->GetTotalPlayTime(0, mpItems[index].mpHandle);
}

// ---------------------------------------------------------------------------------------------------------
// Distance, Doppler and blending

void SndEvent::ComputeDistanceAttenuation()
{
    AudioMgr* mgr = AudioMgr::GetInstance();
    // Rebuilt from the global, master and group volumes at each update, so the distance factor
    // below does not build up over time.
    mfComputedVolume = mgr->GetGlobalVolume() * mfMasterVolume;
    if (SndGroupInfo* group = mgr->GetGroupInformation(mpData->muiGroupMask))
    {
        mfComputedVolume *= group->mfVolume;
    }
    if (mpData->muiAttenuationMode != 2)
    {
        return;
    }
    std::vector<DTTransfo*> frames;
    mgr->GetListenerFrames(frames);
    float nearest = 3.4028235e38f;
    bool inRange = false;
    // Distances are compared as squares, which leaves a single square root for the falloff itself.
    const float cut2 = mpData->mfCutOffDistance * mpData->mfCutOffDistance;
    for (DTTransfo* frame : frames)
    {
        // With no listener frame or no transform a distance cannot be measured, so the volume
        // stays as computed so far.
        if (frame == nullptr || GetTransfo() == nullptr)
        {
            return;
        }
        const DTVector3d l = Translation(frame->GetWMatrix());
        DTTransfo* st = SoundTransfo();
        const DTVector3d s = Translation(st->GetWMatrix());
        const DTVector3d d = l - s;
        const float d2 = d * d;
        nearest = d2 < nearest ? d2 : nearest;
        // One listener within the cut-off is enough, and the nearest one sets the volume.
        if (d2 <= cut2)
        {
            inRange = true;
        }
    }
    const bool is3D = mpData->Is3D();
    if (!inRange)
    {
        if ((mpData->muiFlags & database::SoundEventData::FLAG_VIRTUALISE) &&
            !(muiState & (STATE_STOPPING | STATE_OUT_OF_RANGE)))
        {
            // Runs once on leaving the range, as the bit is then set. Looping voices are marked to
            // be prepared and started again on return, while the others are released for good.
            muiState |= STATE_OUT_OF_RANGE;
            const bool loops = (mpData->muiFlags & database::SoundEventData::FLAG_LOOP) || mbHasLoopingEntry;
            for (uint32_t i = 0; i < mpData->muiEntryCount; ++i)
            {
                SndListItem& item = mpItems[i];
                if (item.mpHandle == nullptr)
                {
                    continue;
                }
                if (loops)
                {
                    item.muiFlags |= SndListItem::CHOSEN | SndListItem::START_REQUESTED;
                }
                else
                {
                    Played(i)->Release(item.mpHandle);
                    item.mpHandle = nullptr;
                    item.muiFlags = 0;
                }
            }
        }
        // For 3D sounds the distance is left to the playback object, which is given the position;
        // here they keep the plain volume both in and out of range.
        if (!is3D)
        {
            mfComputedVolume = 0.0f;
        }
        return;
    }
    muiState &= ~STATE_OUT_OF_RANGE;
    if (is3D)
    {
        return;
    }
    const float minD = mpData->mfMinimumDistance, maxD = mpData->mfMaximumDistance;
    const float nearV = mpData->mfNearVolume, farV = mpData->mfFarVolume;
    float a;
    if (nearest < minD * minD)
    {
        a = nearV;
    }
    else if (nearest > maxD * maxD)
    {
        a = farV;
    }
    else
    {
        // Falls in a straight line between the two distances. With distances 10 and 30, volumes
        // 1.0 and 0.2 and a listener at 20, t is 0.5, diff is 0.8 and the factor is 0.6.
        float t = (std::sqrt(nearest) - minD) / (maxD - minD);
        t = t < 1.0f ? t : 1.0f;
        float diff = nearV - farV;
        // The flag decides which way the volume may move: with it the volume can only rise with
        // distance, without it only fall. A difference of the wrong sign becomes 0 and leaves the
        // near volume.
        if (mpData->muiFlags & database::SoundEventData::FLAG_REVERSED_FALLOFF)
        {
            diff = diff > 0.0f ? 0.0f : diff;
        }
        else
        {
            diff = diff < 0.0f ? 0.0f : diff;
        }
        a = nearV - t * diff;
    }
    mfComputedVolume *= a;
}

// Derives a pitch offset in semitones from the change in distance since the last update. 3D sounds
// are left out, as are events without a factor or a transform.
void SndEvent::ComputeDopplerEffect(float dt)
{
    if (mpData->mfDopplerFactor == 0.0f || mpData->Is3D() || GetTransfo() == nullptr)
    {
        return;
    }
    const DTVector3d s = Translation(GetTransfo()->GetWMatrix());
    std::vector<DTTransfo*> frames;
    AudioMgr::GetInstance()->GetListenerFrames(frames);
    // The shift is defined for a single listener, so with none or several the pitch offset is
    // zero.
    if (frames.size() != 1 || frames[0] == nullptr)
    {
        mfDopplerPitch = 0.0f;
        return;
    }
    const DTVector3d d = Translation(frames[0]->GetWMatrix()) - s;
    const float dist = std::sqrt(d * d);
    // Speeds here are distances covered within this step, so the limit of 340 units a second is
    // scaled by dt, as is the threshold below.
    const float cmax = 340.0f * dt;
    // Positive while the sound and the listener come closer, which raises the pitch.
    float v = std::fabs(mfPreviousDistance) - dist;
    v = v < -cmax ? -cmax : (v > cmax ? cmax : v);
    const float thr = mpData->mfDopplerMinimumSpeed * dt;
    if (std::fabs(v) <= thr)
    {
        mfDopplerPitch = 0.0f;
    }
    else
    {
        // Subtracting the threshold lets the shift grow from zero once the minimum speed is
        // passed, instead of jumping.
        const float v2 = v >= 0.0f ? v - thr : v + thr;
        // With dt 0.1 cmax is 34; closing in by 3.4 with no threshold gives 34 / 30.6, about 1.11.
        // At factor 1 that is about 1.8 semitones. The clamp to 0.25 and 4 limits the result to 24
        // semitones either way.
        const float ratio = cmax / (cmax - v2);
        float r = mpData->mfDopplerFactor * (ratio - 1.0f) + 1.0f;
        r = r < 0.25f ? 0.25f : (r > 4.0f ? 4.0f : r);
        mfDopplerPitch = static_cast<float>(12.0 * std::log(r) / std::log(2.0));
    }
    mfPreviousDistance = dist;
}

// Sets volume and pitch of each sample entry from the blend factor. Entries of another type or
// without a blend record keep their values.
void SndEvent::AdjustSamplesToBlend()
{
    const float x = mfBlendFactor;
    for (uint32_t i = 0; i < mpData->muiEntryCount; ++i)
    {
        HALibrary::ISamplePlayback* p = Played(i);
        if (p == nullptr || (p->GetSoundUID() >> 24) != kTypeSample)
        {
            continue;
        }
        const HALibrary::HASndBlendRecord* b = static_cast<HALibrary::HASnd_BC*>(p)->GetBlendRecord();
        if (b == nullptr)
        {
            continue;
        }
        SndListItem& item = mpItems[i];
        // For a curve value below 1 the offset runs from the full pitch range at factor 0 down to
        // nothing at factor 1.
        item.mfBlendPitch = static_cast<float>(b->mfPitchRange * (1.0 - std::pow(x, 1.0 - b->mfPitchCurve)));
        const double e = 1.0 - b->mfFadeCurve;
        double volume;
        // Outside its range an entry has the floor volume, in the middle full volume, and in
        // between it fades along a power curve. With range 0.2 to 0.8, fade-in 0.2, floor 0 and
        // curve 0, a factor of 0.3 gives 0.1 / 0.2 = 0.5.
        if (x < b->mfRangeStart || x > b->mfRangeEnd)
        {
            volume = b->mfFloor;
        }
        else if (b->mfRangeStart + b->mfFadeIn <= x && x <= b->mfRangeEnd - b->mfFadeOut)
        {
            volume = 1.0;
        }
        else if (x >= b->mfRangeEnd - b->mfFadeOut)
        {
            volume = b->mfFloor + (1.0 - b->mfFloor) * std::pow((b->mfRangeEnd - x) / b->mfFadeOut, e);
        }
        else
        {
            volume = b->mfFadeIn == 0.0f ? 0.0
                                         : b->mfFloor + (1.0 - b->mfFloor) * std::pow((x - b->mfRangeStart) / b->mfFadeIn, e);
        }
        item.mfBlendVolume = static_cast<float>(volume);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Per-sample preparation and update

void SndEvent::PlaceAndOrient(unsigned long index)
{
    // Expects an entry with something to play and a valid handle; both are used without a check.
    HALibrary::ISamplePlayback* p = Played(index);
    SndListItem& item = mpItems[index];
    p->SetSndPosition(GetPosition(), item.mpHandle);
    DTTransfo* t = SoundTransfo();
    if (t != nullptr)
    {
        const DTMatrix& m = t->GetWMatrix();
        // The sound cone points along the third row of the world matrix, the transform's z axis.
        const DTVector3d direction(m.m[2][0], m.m[2][1], m.m[2][2]);
        p->Set3DSndConeSettings(&direction, mpData->mfConeInside, mpData->mfConeOutside, mpData->mfConeOutsideVolume,
                                item.mpHandle);
    }
}

void SndEvent::RequestPrebufferingOnIndex(unsigned long index)
{
    SndListItem& item = mpItems[index];
    HALibrary::ISamplePlayback* p = Played(index);
    // Cleared before anything can fail, so one request leads to one attempt.
    item.muiFlags &= ~static_cast<uint32_t>(SndListItem::CHOSEN);
    if (p == nullptr)
    {
        item.muiFlags = 0;
        return;
    }
    // A voice that was reset instead of released still has its handle and is used again.
    if (item.mpHandle == nullptr)
    {
        HALibrary::DSPFX_BC* effect = nullptr;
        if (mpData->muiDspZoneFlag != 0)
        {
            DTVector3d at;
            const DTVector3d* position = GetPosition();
            if (position != nullptr)
            {
                at = *position;
            }
            HALibrary::DSPProxy* proxy = DSPZoneMgr::GetInstance()->GetDspRefForPosition(position != nullptr ? &at : nullptr);
            effect = proxy != nullptr ? proxy->GetEffect() : nullptr;
        }
        const bool is3D = mpData->Is3D();
        // The event passes itself along with its group, so the voice knows whom it plays for.
        item.mpHandle = p->PreparePlay(static_cast<ISndEntity*>(this), mpData->muiGroupMask, effect, nullptr, is3D);
        if (item.mpHandle != nullptr && is3D)
        {
            PlaceAndOrient(index);
        }
    }
    if (item.mpHandle != nullptr)
    {
        // Flag 2 asks the voice to prebuffer only, the same meaning it has in Play of the event.
        if (p->Play(2, item.mpHandle))
        {
            item.muiFlags |= SndListItem::PREPARING;
        }
        else
        {
            item.mpHandle = nullptr;
            item.muiFlags = 0;
        }
    }
    else
    {
        item.muiFlags = 0;
    }
}

// Moves one entry a single step along, since one branch is taken per call. After a normal Play the
// first update prebuffers, a later one sees the voice ready, and the one after that starts it.
void SndEvent::UpdateSample(unsigned long index, float dt)
{
    SndListItem& item = mpItems[index];
    HALibrary::ISamplePlayback* p = Played(index);
    if (p == nullptr)
    {
        item.muiFlags = 0;
        return;
    }
    AudioMgr* mgr = AudioMgr::GetInstance();
    const SndGroupInfo* group = mgr->GetGroupInformation(mpData->muiGroupMask);
    const float groupPitch = group != nullptr ? group->mfPitch : 0.0f;
    const bool outOfRange = (muiState & STATE_OUT_OF_RANGE) != 0;
    const bool stopping = (muiState & STATE_STOPPING) != 0;
    const bool loops = (mpData->muiFlags & database::SoundEventData::FLAG_LOOP) || mbHasLoopingEntry;
    const bool blend = mpData->muiPlayOrder == database::SoundEventData::ORDER_BLEND;
    if (item.mpHandle != nullptr)
    {
        p->Update(dt, item.mpHandle);
    }
    // A voice that is ready but was not started is included while stopping, since it would
    // otherwise keep its flags and the event would not end.
    if ((item.muiFlags & SndListItem::STARTED) || ((item.muiFlags & SndListItem::READY) && stopping))
    {
        if (p->IsPlayCompleted(item.mpHandle))
        {
            // A voice that refuses release is reset and keeps its handle for the next round.
            if (p->IsReleaseAllowed(item.mpHandle))
            {
                p->Release(item.mpHandle);
                item.mpHandle = nullptr;
            }
            else
            {
                p->Reset(item.mpHandle);
            }
            // A looping event that is out of range does not finish here. STARTED turns back into
            // START_REQUESTED and READY into CHOSEN, so the entry waits to be prepared and started
            // again on return.
            if (outOfRange && !stopping && loops)
            {
                if (item.muiFlags & SndListItem::STARTED)
                {
                    item.muiFlags = (item.muiFlags & ~static_cast<uint32_t>(SndListItem::STARTED)) | SndListItem::START_REQUESTED;
                }
                if (item.muiFlags & (SndListItem::READY | SndListItem::PREPARING))
                {
                    item.muiFlags = (item.muiFlags & ~static_cast<uint32_t>(SndListItem::READY | SndListItem::PREPARING)) |
                                    SndListItem::CHOSEN;
                }
            }
            else
            {
                item.muiFlags = 0;
            }
        }
        else
        {
            const float bv = blend ? item.mfBlendVolume : 1.0f;
            const float bp = blend ? item.mfBlendPitch : 0.0f;
            if (mpData->Is3D())
            {
                PlaceAndOrient(index);
            }
            // The blend volume is added as an offset from 1 and not multiplied: 0.8 with a blend
            // volume of 0.5 gives 0.3, and a blend volume of 1 changes nothing.
            p->SetVolumeModulation(mfComputedVolume + bv - 1.0f, item.mpHandle);
            p->SetPitchModulation(mfRequestedPitch + mfDopplerPitch + groupPitch + bp, item.mpHandle);
        }
    }
    else if ((item.muiFlags & SndListItem::PREPARING) && !outOfRange)
    {
        if (p->IsReadyToPlay(item.mpHandle))
        {
            item.muiFlags = (item.muiFlags & ~static_cast<uint32_t>(SndListItem::PREPARING)) | SndListItem::READY;
            // The owner hears about readiness only after a prepare-only request; otherwise the
            // start follows by itself and is reported then.
            if (!(item.muiFlags & SndListItem::START_REQUESTED))
            {
                uint32_t record[2] = {Owner() != nullptr ? Owner()->GetUid() : 0, mpData->muiUid};
                NotifyOwner(18, record, sizeof(record));
            }
        }
    }
    else if ((item.muiFlags & SndListItem::CHOSEN) && !outOfRange)
    {
        // Already prepared, so the request is dropped without touching the voice.
        if (item.muiFlags & SndListItem::READY)
        {
            item.muiFlags &= ~static_cast<uint32_t>(SndListItem::CHOSEN);
        }
        else
        {
            RequestPrebufferingOnIndex(index);
        }
    }
    else if ((item.muiFlags & SndListItem::START_REQUESTED) && (item.muiFlags & SndListItem::READY))
    {
        // While paused or out of range the flags stay as they are, and the start is tried again at
        // the next update.
        if (!(muiState & STATE_PAUSED) && !outOfRange)
        {
            item.muiFlags &= ~static_cast<uint32_t>(SndListItem::START_REQUESTED);
            const float bv = blend ? item.mfBlendVolume : 1.0f;
            const float bp = blend ? item.mfBlendPitch : 0.0f;
            if (group != nullptr)
            {
                p->SetPitchModulation(groupPitch + bp, item.mpHandle);
            }
            // Volume and place are set before Play, so the first audible moment is already right.
            p->SetVolumeModulation(mfComputedVolume + bv - 1.0f, item.mpHandle);
            if (mpData->Is3D())
            {
                PlaceAndOrient(index);
            }
            // Exactly 0x100 is required, with no other bit set. The owner's flags are then merged
            // into the stored play flags and also apply to entries started later.
            if (Owner() != nullptr && muiPlayFlags == 0x100)
            {
                muiPlayFlags |= Owner()->GetWiimoteSoundFlags();
            }
            if (p->Play(muiPlayFlags, item.mpHandle))
            {
                item.muiFlags |= SndListItem::STARTED;
                struct
                {
                    uint32_t owner, data, nameHash, group, playedUid, playedHash, index;
                    float total;
                } record = {Owner() != nullptr ? Owner()->GetUid() : 0,
                            mpData->muiUid,
                            mpData->muiNameHash,
                            mpData->muiGroupMask,
                            p->GetSoundUID(),
                            p->GetSoundHashedName(),
                            static_cast<uint32_t>(index),
                            GetTotalPlayTime(index, nullptr)};
                // The start message carries more than the two-word records of 17 and 18: seven
                // 32-bit values and the total time as a float.
                NotifyOwner(16, &record, sizeof(record));
            }
            else
            {
                item.mpHandle = nullptr;
            }
        }
    }
    else if ((item.muiFlags & SndListItem::START_REQUESTED) && !(item.muiFlags & SndListItem::CHOSEN) &&
             !(item.muiFlags & SndListItem::READY))
    {
        // The entry wants to start but is neither chosen nor ready, so no other branch could take
        // it further; it is given up here.
        if (item.mpHandle != nullptr)
        {
            p->Release(item.mpHandle);
        }
        item.mpHandle = nullptr;
        item.muiFlags = 0;
    }
    if (muiState & STATE_OUT_OF_RANGE)
    {
        // Out of range, an event that does not loop is stopped as a whole.
        if (!loops)
        {
            Stop(nullptr);
        }
        else if ((item.muiFlags & SndListItem::START_REQUESTED) &&
                 (item.muiFlags & (SndListItem::READY | SndListItem::CHOSEN)) && item.mpHandle != nullptr &&
                 p->IsPlaying(item.mpHandle))
        {
            // Stops just this voice and not the event: STATE_STOPPING stays clear, and once the
            // voice has completed the entry waits for the return into range.
            p->Stop(item.mpHandle);
        }
    }
}
}  // namespace audio_
