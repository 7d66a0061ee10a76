#include "Engine/framework/Database/MemorySlotRelocationContext.h"

#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/MemorySlot.h"
#include "Libraries/Base/LoadInPlace/LoadUnit.h"

namespace database
{
void* MemorySlotRelocationContext::InternalQueryByUid(unsigned long uid) const
{
    const lip::LoadUnit* own = mpSlot->GetLoadUnit();
    if (lip::UidLoadUnitIndex(static_cast<uint32_t>(uid)) == own->GetIndex())
    {
        return own->InternalQueryByUid(uid);
    }
    return uid != 0 ? DatabaseManager::GetInstance()->QueryItemByUid(uid) : nullptr;
}

void* MemorySlotRelocationContext::InternalQueryByHash(unsigned long hash) const
{
    const lip::LoadUnit* own = mpSlot->GetLoadUnit();
    if (void* item = own->InternalQueryByHash(hash))
    {
        return item;
    }
    // Parents, while this load unit is still being built: each ancestor's children are searched for the
    // load unit with the parent index, then for that one's parent, and so on up to the root.
    if (mpSlot->GetType() != MemorySlot::MEMSLOT_LOAD_UNIT)
    {
        uint16_t parent = own->GetParentIndex();
        for (MemorySlot* ancestor = mpSlot->GetParent(); ancestor != nullptr && parent != lip::kNoParentIndex;
             ancestor = ancestor->GetParent())
        {
            for (MemorySlot* child = ancestor->GetFirstChild(); child != nullptr;
                 child = child->GetNextSibling())
            {
                const lip::LoadUnit* lu = child->GetLoadUnit();
                if (child->GetType() != MemorySlot::MEMSLOT_LOAD_UNIT || lu->GetIndex() != parent)
                {
                    continue;
                }
                if (void* item = lu->InternalQueryByHash(hash))
                {
                    return item;
                }
                parent = lu->GetParentIndex();
            }
        }
    }
    return DatabaseManager::GetInstance()->QueryItemByHash(hash);
}
}  // namespace database
