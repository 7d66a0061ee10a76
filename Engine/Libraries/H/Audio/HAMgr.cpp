/*
 * Divides one block of audio RAM into a tree of memory slots and lends voices and playback handles
 * from fixed pools. The block is sized from static values that the constructor reads, so they must
 * be set before the manager is created. Reserved bytes come first, the root slot follows them, and
 * later slots are children within the root's tree. Voices and handles come back by address, which
 * is checked against their pool before anything is released. With audio disabled there is no block
 * and slot requests return null.
 */
#include "Engine/Libraries/H/Audio/HAMgr.h"

#include <new>

#include "Engine/Libraries/H/Audio/HAMemorySlot.h"
#include "Libraries/Base/Stream/DTIniFile.h"

namespace audio_
{
bool gbDisableAudio = false;
}  // namespace audio_

namespace HALibrary
{
// While this is 0 the constructor allocates no block, and a root slot of any size above 0 is then
// refused.
unsigned long HAMgr_BC::msuiAudioRamSize = 0;
unsigned long HAMgr_BC::msuiReservedAudioRamSize = 0;

HAMgr_BC::HAMgr_BC()
    : mpAudioRam(nullptr),
      muiAudioRamStart(0),
      muiAudioRamSize(0),
      muiAudioRamUsed(0),
      mVoicePool(40),
      mbSyncActive(false),
      muiSyncWord(0),
      mpRootSlot(nullptr),
      meEngineMode(HAMODE_DEFAULT),
      mHandlePool(400)
{
    if (audio_::gbDisableAudio)
    {
        return;
    }
    const IniListNode* voices = DTIniFile::GetInstance().FindEntry("MaxHAVoices");
    // Only 1 to 4096 replaces the default of 40 voices; 0, a negative number or 5000 leaves it as
    // it is.
    if (voices != nullptr && voices->GetIntValue() > 0 && voices->GetIntValue() != 40 &&
        voices->GetIntValue() <= 4096)
    {
        mVoicePool.Resize(static_cast<uint32_t>(voices->GetIntValue()));
    }
    if (msuiAudioRamSize != 0)
    {
        mpAudioRam = new uint8_t[msuiAudioRamSize]();
        muiAudioRamStart = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpAudioRam));
        muiAudioRamSize = static_cast<uint32_t>(msuiAudioRamSize);
        // The reserved part (the video library's sound) lies at the start of audio RAM.
        muiAudioRamUsed = static_cast<uint32_t>(
            msuiReservedAudioRamSize < msuiAudioRamSize ? msuiReservedAudioRamSize : msuiAudioRamSize);
    }
}

HAMgr_BC::~HAMgr_BC()
{
    // The root slot's base lies inside the block, so the tree goes before the memory under it.
    delete mpRootSlot;
    delete[] mpAudioRam;
}

void HAMgr_BC::SetAudioRamSize(unsigned long size)
{
    msuiAudioRamSize = size;
}

void HAMgr_BC::SetReservedAudioRamSize(unsigned long size)
{
    msuiReservedAudioRamSize = size;
}

HAMemorySlot* HAMgr_BC::PushMemorySlot(HAMemorySlot* parent, unsigned long size)
{
    if (audio_::gbDisableAudio)
    {
        return nullptr;
    }
    // The first slot becomes the root whatever parent was passed, since there is no tree yet to
    // hang it in.
    if (mpRootSlot == nullptr)
    {
        // The constructor caps the used count at the block size, so this unsigned subtraction
        // starts from a valid range. With 1000 bytes and 200 reserved, a request for 900 fails
        // because 800 are free.
        if (muiAudioRamSize - muiAudioRamUsed < size)
        {
            return nullptr;
        }
        mpRootSlot = new HAMemorySlot(nullptr, muiAudioRamStart + muiAudioRamUsed, size);
        muiAudioRamUsed += size;
        return mpRootSlot;
    }
    return (parent != nullptr ? parent : mpRootSlot)->PushChildSlot(size);
}

void HAMgr_BC::PopMemorySlot(HAMemorySlot* slot)
{
    if (audio_::gbDisableAudio || slot == nullptr)
    {
        return;
    }
    if (slot == mpRootSlot)
    {
        // The size must be read before the slot is deleted. Afterwards only the reserved part
        // counts as used, and the next push creates a new root.
        muiAudioRamUsed -= slot->muiSize;
        delete mpRootSlot;
        mpRootSlot = nullptr;
        return;
    }
    HAMemorySlot* parent = slot->mpParent;
    if (parent == nullptr)
    {
        return;
    }
    // The first child in the list is the most recent one, which is the child PopChildSlot removes.
    if (parent->mpFirstChild == slot)
    {
        parent->PopChildSlot();
        return;
    }
    // Not the most recent child: unlink it where it stands.
    for (HAMemorySlot* prev = parent->mpFirstChild; prev != nullptr; prev = prev->mpNextSibling)
    {
        if (prev->mpNextSibling == slot)
        {
            prev->mpNextSibling = slot->mpNextSibling;
            parent->muiUsed -= slot->muiSize;
            delete slot;
            return;
        }
    }
}

void HAMgr_BC::Update(float seconds)
{
    (void)seconds;
    if (mpRootSlot != nullptr)
    {
        mpRootSlot->Update();
    }
}

HAVoice* HAMgr_BC::AcquireVoice(database::SoundEventData* record, void* source, DSPFX_BC* effect,
                                HAMemorySlot* slot, bool is3D)
{
    HAVoice* storage = mVoicePool.GetFree();
    if (storage == nullptr)
    {
        return nullptr;
    }
    // The voice is built inside the pool's own storage, so it is ended by an explicit destructor
    // call and a return to the pool, never by delete.
    HAVoice* voice = new (storage) HAVoice();
    voice->Reset();
    if (!voice->Acquire(record, source, effect, slot, is3D))
    {
        // A failed open is undone in the same order as in ReleaseVoice: let go of the sound,
        // destroy the object, then give the storage back.
        voice->Release();
        voice->~HAVoice();
        mVoicePool.Release(voice);
        return nullptr;
    }
    return voice;
}

void HAMgr_BC::ReleaseVoice(HAVoice* voice)
{
    if (voice == nullptr)
    {
        return;
    }
    const uintptr_t base = reinterpret_cast<uintptr_t>(mVoicePool.At(0));
    const uintptr_t at = reinterpret_cast<uintptr_t>(voice);
    const uintptr_t index = (at - base) / sizeof(HAVoice);
    // An address below the pool makes the unsigned difference wrap, so the index counts only once
    // the first test has passed. The remainder test rejects pointers into the middle of a voice.
    if (at < base || (at - base) % sizeof(HAVoice) != 0 || !mVoicePool.IsInUse(static_cast<uint32_t>(index)))
    {
        return;  // not a taken voice: given back twice, or not one of ours
    }
    voice->Release();
    voice->~HAVoice();
    mVoicePool.Release(voice);
}

HARefCountNode* HAMgr_BC::AcquireRefCountNode()
{
    HARefCountNode* node = mHandlePool.GetFree();
    if (node != nullptr)
    {
        *node = HARefCountNode{nullptr, nullptr, nullptr, nullptr};
    }
    return node;
}

void HAMgr_BC::ReleaseRefCountNode(HARefCountNode* node)
{
    if (node == nullptr)
    {
        return;
    }
    const uintptr_t base = reinterpret_cast<uintptr_t>(mHandlePool.At(0));
    const uintptr_t at = reinterpret_cast<uintptr_t>(node);
    // Handles are 16 bytes: base + 32 is handle 2, while base + 40 leaves a remainder of 8 and is
    // ignored. A handle given back twice is no longer in use and is ignored too.
    if (at >= base && (at - base) % sizeof(HARefCountNode) == 0 &&
        mHandlePool.IsInUse(static_cast<uint32_t>((at - base) / sizeof(HARefCountNode))))
    {
        *node = HARefCountNode{nullptr, nullptr, nullptr, nullptr};
        mHandlePool.Release(node);
    }
}
}  // namespace HALibrary
