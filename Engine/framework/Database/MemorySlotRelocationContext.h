// The relocation context of a load unit being built in a memory slot: its own image is the one at the start
// of the slot; hashes are searched in the own image, then its parents, then every loaded load unit.
#pragma once

#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace database
{
class MemorySlot;

class MemorySlotRelocationContext : public lip::RelocationContext
{
public:
    explicit MemorySlotRelocationContext(MemorySlot* slot = nullptr) : mpSlot(slot) {}
    void* InternalQueryByUid(unsigned long uid) const override;
    void* InternalQueryByHash(unsigned long hash) const override;

    void SetSlot(MemorySlot* slot) { mpSlot = slot; }
    MemorySlot* GetSlot() const { return mpSlot; }

private:
    MemorySlot* mpSlot;
};
}  // namespace database
