// The audio library manager, as far as the load-unit database needs it: audio RAM and its slot tree.
#pragma once

#include <cstdint>

#include "Libraries/Base/Collections/Singleton.h"

namespace audio_
{
// True switches the whole audio system off: the library gives slots no audio memory, and the sound
// framework stays silent. Set at start-up from "DisableSoundEngine".
extern bool gbDisableAudio;
}  // namespace audio_

namespace HALibrary
{
class HAMemorySlot;

class HAMgr_BC
{
public:
    HAMgr_BC();
    virtual ~HAMgr_BC();

    // Record the audio RAM sizes before the library starts (bytes).
    static void SetAudioRamSize(unsigned long size);
    static void SetReservedAudioRamSize(unsigned long size);

    // Null when audio is off. Without an audio root: the root of that size at the first unused byte (null
    // when the free audio RAM is smaller). Otherwise a child of parent (of the root when parent is null).
    HAMemorySlot* PushMemorySlot(HAMemorySlot* parent, unsigned long size);
    // Gives a child back to its parent and deletes it; for the root, deletes the root.
    void PopMemorySlot(HAMemorySlot* slot);

    // Advances the bank loads of the slot tree.
    virtual void Update(float seconds);

    uint32_t GetAudioRamStart() const { return muiAudioRamStart; }
    uint32_t GetAudioRamSize() const { return muiAudioRamSize; }
    uint32_t GetAudioRamUsed() const { return muiAudioRamUsed; }
    HAMemorySlot* GetRootSlot() const { return mpRootSlot; }

protected:
    static unsigned long msuiAudioRamSize;
    static unsigned long msuiReservedAudioRamSize;

    uint8_t* mpAudioRam;
    uint32_t muiAudioRamStart;
    uint32_t muiAudioRamSize;
    uint32_t muiAudioRamUsed;
    HAMemorySlot* mpRootSlot;
};

class HAMgr_SP : public HAMgr_BC
{
};

// The single instance: created on first use (GetInstance), destroyed by the engine controller's
// destructor and by tests (DestroyInstance).
class HAMgr : public HAMgr_SP, public DPStaticSingleton<HAMgr>
{
};
}  // namespace HALibrary
