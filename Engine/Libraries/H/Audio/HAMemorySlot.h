// Audio-memory slots: the audio-RAM twin of every database memory slot, and the sound banks read into them.
// This is the part the load-unit database drives; sample playback from the banks lives with the audio
// library.
#pragma once

#include <cstdint>

namespace HALibrary
{
// Load status of a slot's sound bank.
enum SoundBankLoadStatus
{
    SNDBANK_NONE = 0,
    SNDBANK_DOES_NOT_FIT = 1,
    SNDBANK_NOT_FOUND = 2,
    SNDBANK_LOADING = 3,
    SNDBANK_APPENDING = 4,
    SNDBANK_DONE = 5,
};

class HAMemorySlot
{
public:
    // A slot of size bytes at base in audio RAM (base 0 for a slot of size 0), no children, nothing used.
    HAMemorySlot(HAMemorySlot* parent, unsigned long base, unsigned long size);
    virtual ~HAMemorySlot();

    // A child at the first unused byte; a child that does not fit gets size 0 and status "does not fit".
    // Null when this slot holds banks directly.
    HAMemorySlot* PushChildSlot(unsigned long size);
    // Removes and destroys the most recent child; false without a child.
    bool PopChildSlot();

    // Start reading a bank into the slot (from its start) or behind what it holds; Update advances it to
    // done (5), does not fit (1) or not found (2). False when nothing was started; a bank that
    // "lusizes.tbl" does not list reads as done (status 5) without being read.
    bool LoadFromDiscAsync(const char* path);
    bool AppendFromDiscAsync(const char* path);
    // Forgets the banks (used = 0); the status stays.
    bool Unload();
    // Without children: stops a load in progress (status 0) and forgets the banks.
    void Clear();
    // Advances the loads of this slot and its subtree.
    void Update();
    // The slot of the tree below root whose audio memory starts at base (null when none; size-0 slots
    // have no memory and are never found).
    static const HAMemorySlot* FindByBase(const HAMemorySlot* root, uintptr_t base);

    HAMemorySlot* mpParent;
    HAMemorySlot* mpFirstChild;
    HAMemorySlot* mpNextSibling;
    uint32_t muiBase;
    uint32_t muiSize;
    uint32_t muiUsed;
    uint32_t muiStatus;
    uint32_t muiSubState;
    uint32_t muiFileSize;

private:
    bool LoadOrAppendFromDiscAsync(const char* path, uint32_t mode);
};
}  // namespace HALibrary
