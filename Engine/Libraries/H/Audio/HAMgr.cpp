#include "Engine/Libraries/H/Audio/HAMgr.h"

#include "Engine/Libraries/H/Audio/HAMemorySlot.h"

namespace audio_
{
bool gbDisableAudio = false;
}  // namespace audio_

namespace HALibrary
{
unsigned long HAMgr_BC::msuiAudioRamSize = 0;
unsigned long HAMgr_BC::msuiReservedAudioRamSize = 0;

HAMgr_BC::HAMgr_BC()
    : mpAudioRam(nullptr), muiAudioRamStart(0), muiAudioRamSize(0), muiAudioRamUsed(0), mpRootSlot(nullptr)
{
    if (!audio_::gbDisableAudio && msuiAudioRamSize != 0)
    {
        mpAudioRam = new uint8_t[msuiAudioRamSize];
        muiAudioRamStart = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpAudioRam));
        muiAudioRamSize = static_cast<uint32_t>(msuiAudioRamSize);
        // The reserved part (the video library's sound) lies at the start of audio RAM.
        muiAudioRamUsed = static_cast<uint32_t>(
            msuiReservedAudioRamSize < msuiAudioRamSize ? msuiReservedAudioRamSize : msuiAudioRamSize);
    }
}

HAMgr_BC::~HAMgr_BC()
{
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
    if (mpRootSlot == nullptr)
    {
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
}  // namespace HALibrary
