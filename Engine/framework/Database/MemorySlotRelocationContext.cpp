#include "Engine/framework/Database/MemorySlotRelocationContext.h"

#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/LoadUnitImage.h"
#include "Engine/framework/Database/LoadUnitItems.h"
#include "Engine/framework/Database/MemorySlot.h"

namespace database
{
void* MemorySlotRelocationContext::InternalQueryByUid(unsigned long uid) const
{
    const uint8_t* own = mpSlot->GetBase();
    if (image::UidLoadUnitIndex(static_cast<uint32_t>(uid)) == image::GetIndex(own))
    {
        return items::QueryByUid(own, static_cast<uint32_t>(uid));
    }
    return uid != 0 ? DatabaseManager::GetInstance()->QueryItemByUid(uid) : nullptr;
}

void* MemorySlotRelocationContext::InternalQueryByHash(unsigned long hash) const
{
    const uint8_t* own = mpSlot->GetBase();
    if (void* item = items::QueryByHash(own, static_cast<uint32_t>(hash)))
    {
        return item;
    }
    // Parents, while this load unit is still being built: each ancestor's children are searched for the
    // load unit with the parent index, then for that one's parent, and so on up to the root.
    if (mpSlot->GetType() != MemorySlot::MEMSLOT_LOAD_UNIT)
    {
        uint16_t parent = image::GetParentIndex(own);
        for (MemorySlot* ancestor = mpSlot->GetParent(); ancestor != nullptr && parent != image::kNoParent;
             ancestor = ancestor->GetParent())
        {
            for (MemorySlot* child = ancestor->GetFirstChild(); child != nullptr;
                 child = child->GetNextSibling())
            {
                if (child->GetType() != MemorySlot::MEMSLOT_LOAD_UNIT ||
                    image::GetIndex(child->GetBase()) != parent)
                {
                    continue;
                }
                if (void* item = items::QueryByHash(child->GetBase(), static_cast<uint32_t>(hash)))
                {
                    return item;
                }
                parent = image::GetParentIndex(child->GetBase());
            }
        }
    }
    return DatabaseManager::GetInstance()->QueryItemByHash(hash);
}
}  // namespace database
