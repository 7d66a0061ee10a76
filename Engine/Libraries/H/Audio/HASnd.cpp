/*
 * Builds sound bodies and sounds in place over their loaded records, then passes each play's
 * controls to the voice behind its handle. A body turns its data offset into an address in its
 * load unit's banks, and bodies with the same sample name share data through one list of
 * constructed bodies. PreparePlay pairs a voice with a playback node, and that node is the handle
 * the other calls take. The value setters store into the voice and set dirty bits, which the
 * voice's ApplyParameters later pushes out. Release comes last for a handle, since it gives back
 * both voice and node.
 */
#include "Engine/Libraries/H/Audio/HASnd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/Libraries/H/Audio/HAMemorySlot.h"
#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/Libraries/H/Audio/HARefCounter.h"
#include "Engine/Libraries/H/Audio/HAVoice.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/Debug/DTPrintf.h"

namespace HALibrary
{
namespace
{
constexpr uint32_t kTypeRefCounter = 19;
constexpr uint32_t kTypeBody = 90;

// Holds plain pointers and owns none of them: a body adds itself at the end of its constructor and
// takes itself out in its destructor.
std::vector<HASndBody_BC*>& Bodies()
{
    static std::vector<HASndBody_BC*> bodies;
    return bodies;
}

// The item of that type a stored name hash names; null for 0xFFFFFFFF, no match or another type.
template <class T>
T* ResolveByHash(const lip::RelocationContext& ctx, uint32_t hash, uint32_t type)
{
    if (hash == 0xFFFFFFFFu)
    {
        return nullptr;
    }
    lip::ItemHead* item = static_cast<lip::ItemHead*>(ctx.InternalQueryByHash(hash));
    // Taken by address: the item may not be built yet, and its head comes first.
    return item != nullptr && (lip::ItemHead::UidAt(item) >> 24) == type ? reinterpret_cast<T*>(item) : nullptr;
}

float Linear(float v)
{
    return v <= 0.0f ? static_cast<float>(std::pow(10.0, v / 20.0)) : v;
}

// The data fields a stub borrows from a provider: not the head, which names the item in its own load unit.
void CopyData(HASndBody_BC& to, const HASndBody_BC& from)
{
    to.muiLoop = from.muiLoop;
    to.muiFrequency = from.muiFrequency;
    to.muiDataOffset = from.muiDataOffset;
    to.muiLength = from.muiLength;
    to.muiChannels = from.muiChannels;
    to.muiStreamFlag = from.muiStreamFlag;
    to.muiSpeakerOption = from.muiSpeakerOption;
}

bool SameName(const HASndBody_BC& a, const HASndBody_BC& b)
{
    return std::strncmp(a.mszSampleName, b.mszSampleName, sizeof(a.mszSampleName)) == 0;
}
}  // namespace

// The result points into the list's own storage, so constructing or destroying a body can
// invalidate it.
HASndBody_BC* const* SoundBodies(uint32_t* count)
{
    *count = static_cast<uint32_t>(Bodies().size());
    return Bodies().data();
}

// The fields read here are not initialised first: they hold the record the object is built over.
HASndBody_BC::HASndBody_BC(const lip::RelocationContext& ctx) : lip::ItemHead(ctx)
{
    mszSampleName[sizeof(mszSampleName) - 1] = '\0';
    if (!IsStreamed())
    {
        const uintptr_t bank = ctx.GetSoundBankBase();
        uint32_t address = 0;
        if (muiDataOffset != 0xFFFFFFFFu && bank != 0)
        {
            // The data must lie inside what the load unit's banks filled.
            const HAMgr* mgr = HAMgr::GetExistingInstance();
            const HAMemorySlot* slot = mgr != nullptr ? HAMemorySlot::FindByBase(mgr->GetRootSlot(), bank) : nullptr;
            // The sum is taken in 64 bits so that it cannot wrap: offset 0xFFFFFFF0 plus length
            // 0x20 would be 0x10 in 32 bits and pass. Data that ends exactly at muiUsed is
            // accepted, empty data is not.
            if (slot != nullptr && uint64_t(muiDataOffset) + muiLength <= slot->muiUsed && muiLength != 0)
            {
                address = static_cast<uint32_t>(bank + muiDataOffset);
            }
            else
            {
                DTPrintf("HASndBody: %s refused: its data (%u bytes at %u) lies outside the load unit's sound banks\n",
                         DTPrintable::Field(mszName, 32).c_str(), static_cast<unsigned>(muiLength), static_cast<unsigned>(muiDataOffset));
            }
        }
        // From here on the field of a bank body is an address, and 0 means no data; IsValid and
        // SpecificPrepareToPlay test for that.
        muiDataOffset = address;
        if (muiDataOffset == 0)
        {
            // Whatever its record said, a body without data becomes a stub, so a provider of the
            // same name can fill it and it never lends its own 0.
            muiSharing = SHARING_STUB;
        }
    }
    if (muiSharing != SHARING_ALONE)
    {
        // Load units may come in either order, so both directions are handled: a new provider
        // fills the stubs already listed, and a new stub borrows from a listed provider. The loop
        // does not stop at a match, so a stub ends up with the last matching provider's data.
        for (HASndBody_BC* other : Bodies())
        {
            if (muiSharing == SHARING_PROVIDER && other->muiSharing == SHARING_STUB && SameName(*this, *other))
            {
                CopyData(*other, *this);
            }
            else if (muiSharing == SHARING_STUB && other->muiSharing == SHARING_PROVIDER && SameName(*this, *other))
            {
                CopyData(*this, *other);
            }
        }
    }
    Bodies().push_back(this);
}

HASndBody_BC::~HASndBody_BC()
{
    std::vector<HASndBody_BC*>& all = Bodies();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    // Erasing keeps the vector's capacity; the swap with an empty one is what frees it.
    if (all.empty())
    {
        std::vector<HASndBody_BC*>().swap(all);  // its storage lies in the engine's heaps
        return;
    }
    if (muiSharing == SHARING_PROVIDER)
    {
        for (HASndBody_BC* other : all)
        {
            // The stub may hold an address in the bank that leaves with this provider. Setting it
            // to 0 makes IsValid fail and new plays be refused. A streamed stub keeps its value,
            // which is a file offset and not an address.
            if (other->muiSharing == SHARING_STUB && SameName(*this, *other) && !other->IsStreamed())
            {
                other->muiDataOffset = 0;
            }
        }
    }
}

// On entry mpBody and mpRefCounter hold name hashes and mpBlend holds an offset. Each is read as
// an integer and replaced by a pointer, or by null when it does not resolve to an item of the
// expected type or to a record inside the load unit.
HASnd_BC::HASnd_BC(const lip::RelocationContext& ctx) : lip::ItemHead(ctx)
{
    mfVolumeMin = Linear(mfVolumeMin);
    mfVolumeMax = Linear(mfVolumeMax);
    mpBody = ResolveByHash<HASndBody>(ctx, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpBody)), kTypeBody);
    mpRefCounter = ResolveByHash<HARefCounter>(ctx, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpRefCounter)),
                                               kTypeRefCounter);
    const uint32_t blend = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpBlend));
    mpBlend = nullptr;
    if (blend != 0 && blend != 0xFFFFFFFFu)
    {
        HASndBlendRecord* record = static_cast<HASndBlendRecord*>(ctx.RelocateOffset(blend));
        if (record != nullptr && ctx.IsInsideDataFor(record))
        {
            mpBlend = record;
        }
        else if (record != nullptr)
        {
            DTPrintf("HASnd: %s: its blend record lies outside its load unit; it plays unblended\n", DTPrintable::Field(mszName, 32).c_str());
        }
    }
}

namespace
{
// The handle is the node PreparePlay returned. A null handle gives a null voice, which turns the
// calls below into no-ops or false and 0 results.
HAVoice* VoiceOf(void* handle)
{
    return handle != nullptr ? static_cast<HAVoice*>(static_cast<HARefCountNode*>(handle)->mpObject) : nullptr;
}
}  // namespace

// The node is taken before the voice, so a voice is never acquired without a handle to release it
// by. If the voice fails, the node goes straight back and the caller gets null.
void* HASnd_BC::PreparePlay(ISamplePlayback* owner, unsigned long groupMask, DSPFX_BC* effect, HAMemorySlot* slot,
                            bool is3D)
{
    HAMgr* mgr = HAMgr::GetInstance();
    HARefCountNode* node = mgr->AcquireRefCountNode();
    if (node == nullptr)
    {
        return nullptr;
    }
    node->mpOwner = this;
    const SoundEventRecordAccess* access = GetSoundEventRecordAccess();
    // Any missing link leaves the record null; HAVoice_BC::IsMuted treats such a voice as not
    // muted.
    database::SoundEventData* record =
        owner != nullptr && access != nullptr && access->RecordOfOwner != nullptr ? access->RecordOfOwner(owner) : nullptr;
    HAVoice* voice = SpecificPrepareToPlay(record, groupMask, effect, slot, is3D);
    if (voice == nullptr)
    {
        mgr->ReleaseRefCountNode(node);
        return nullptr;
    }
    node->mpObject = voice;
    // Linked only once the voice exists, so the load unit's list gets no node from a failed play.
    if (mpRefCounter != nullptr)
    {
        mpRefCounter->AddRefCountNode(node);
    }
    return node;
}

void HASnd_BC::SetVolumeModulation(float volume, void* handle)
{
    if (HAVoice* v = VoiceOf(handle))
    {
        if (v->mfVolumeModulation != volume)
        {
            v->mfVolumeModulation = volume;
            // Both bits go together because ApplyParameters pushes pan and volume as one step.
            v->muiDirty |= HAVoice::DIRTY_VOLUME | HAVoice::DIRTY_PAN;
        }
    }
}

// The angle is stored as given; the wrap to 0..359 in SpecificPrepareToPlay applies only to the
// drawn pan.
void HASnd_BC::SetPan(unsigned long degrees, void* handle)
{
    if (HAVoice* v = VoiceOf(handle))
    {
        if (v->muiPan != degrees)
        {
            v->muiPan = static_cast<uint32_t>(degrees);
            v->muiDirty |= HAVoice::DIRTY_VOLUME | HAVoice::DIRTY_PAN;
        }
    }
}

void HASnd_BC::Set3DSndConeSettings(const DTVector3d* o, float inside, float outside, float outsideVolume,
                                    void* handle)
{
    HAVoice* v = VoiceOf(handle);
    if (v == nullptr || o == nullptr)
    {
        return;
    }
    const DTVector3d& c = v->mConeOrientation;
    // A difference of up to 1.5e-6 on each axis counts as no change, so rounding noise does not
    // mark the cone dirty.
    if (std::fabs(o->x - c.x) > 1.5e-6f || std::fabs(o->y - c.y) > 1.5e-6f || std::fabs(o->z - c.z) > 1.5e-6f)
    {
        v->mConeOrientation = *o;
        v->mfConeInside = inside;
        v->mfConeOutside = outside;
        v->mfConeOutsideVolume = outsideVolume;
        v->muiDirty |= HAVoice::DIRTY_CONE;
    }
}

void HASnd_BC::SetSndPosition(const DTVector3d* position, void* handle)
{
    if (HAVoice* v = VoiceOf(handle))
    {
        // The pointer is kept, not the vector, so the position must stay alive while the voice
        // holds it. The bit is set even for the same pointer, as the values behind it may have
        // moved.
        v->mpPosition = position;
        v->muiDirty |= HAVoice::DIRTY_POSITION;
    }
}

bool HASnd_BC::Play(unsigned long flags, void* handle)
{
    HAVoice* v = VoiceOf(handle);
    // Flags of exactly 2 defer the start: the voice reports success without playing.
    return v != nullptr && v->Start(IsLooping(), flags == 2);
}

void HASnd_BC::Pause(void* handle)
{
    if (HAVoice* v = VoiceOf(handle))
    {
        v->Pause();
    }
}

void HASnd_BC::Resume(void* handle)
{
    if (HAVoice* v = VoiceOf(handle))
    {
        v->Resume();
    }
}

void HASnd_BC::SetPitchModulation(float semitones, void* handle)
{
    if (HAVoice* v = VoiceOf(handle))
    {
        if (v->mfPitchModulation != semitones)
        {
            v->mfPitchModulation = semitones;
            v->muiDirty |= HAVoice::DIRTY_PITCH;
        }
    }
}

void HASnd_BC::Stop(void* handle)
{
    if (HAVoice* v = VoiceOf(handle))
    {
        v->Stop();
    }
}

void HASnd_BC::StopNow(void* handle)
{
    if (HAVoice* v = VoiceOf(handle))
    {
        v->StopNow();
    }
}

bool HASnd_BC::IsReadyToPlay(void* handle)
{
    HAVoice* v = VoiceOf(handle);
    return v != nullptr && v->IsReadyToPlay();
}

// A null handle is not playing, so IsPlayCompleted and IsReleaseAllowed, which negate this, return
// true for it.
bool HASnd_BC::IsPlaying(void* handle)
{
    HAVoice* v = VoiceOf(handle);
    return v != nullptr && v->IsPlaying();
}

void HASnd_BC::Reset(void* handle)
{
    if (HAVoice* v = VoiceOf(handle))
    {
        v->Reset();
    }
}

void HASnd_BC::Update(float dt, void* handle)
{
    if (HAVoice* v = VoiceOf(handle))
    {
        // The qualified name calls the HAVoice_SP version directly, without virtual dispatch.
        v->HAVoice_SP::Update(dt);
    }
}

// The order matters: the voice is read from the node, and unlinking uses the node's own links, so
// the node is given back last. The handle must not be used afterwards.
void HASnd_BC::Release(void* handle)
{
    if (handle == nullptr)
    {
        return;
    }
    HARefCountNode* node = static_cast<HARefCountNode*>(handle);
    HAMgr* mgr = HAMgr::GetInstance();
    mgr->ReleaseVoice(VoiceOf(handle));
    if (mpRefCounter != nullptr)
    {
        mpRefCounter->RemoveRefCountNode(node);
    }
    mgr->ReleaseRefCountNode(node);
}

float HASnd_BC::GetCurrentPlayTime(unsigned long, void* handle)
{
    HAVoice* v = VoiceOf(handle);
    return v != nullptr ? v->GetCurrentPlayPosition() : 0.0f;
}

float HASnd_BC::GetTotalPlayTime(unsigned long, void* handle)
{
    HAVoice* v = VoiceOf(handle);
    return v != nullptr ? v->GetDuration() : 0.0f;
}
}  // namespace HALibrary
