// The relocation context of a load unit being built in a memory slot: its own image is the one at the start
// of the slot; hashes are searched in the own image, then its parents, then every loaded load unit.
#pragma once

#include <cstdint>

namespace database
{
class MemorySlot;

class MemorySlotRelocationContext
{
public:
    explicit MemorySlotRelocationContext(MemorySlot* slot = nullptr);
    virtual ~MemorySlotRelocationContext() {}
    virtual void* InternalQueryByUid(unsigned long uid) const;
    virtual void* InternalQueryByHash(unsigned long hash) const;

    void SetSlot(MemorySlot* slot) { mpSlot = slot; }
    MemorySlot* GetSlot() const { return mpSlot; }

    uint8_t* mpBase;
    uint32_t muiSoundBankBase;
    void* (*mpfnResolver)(const char* name);

private:
    MemorySlot* mpSlot;
};
}  // namespace database
