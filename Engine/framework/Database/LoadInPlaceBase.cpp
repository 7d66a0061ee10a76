#include "Engine/framework/Database/LoadInPlaceBase.h"

#include "Engine/framework/Database/DatabaseManager.h"

namespace database
{
namespace
{
// Without a database there is no load unit whose entry could still name the item.
void ClearDataEntryOfItem(uint32_t uid, const void* item)
{
    if (DatabaseManager* db = DatabaseManager::GetExistingInstance())
    {
        db->ClearDataEntry(uid, item);
    }
}

const bool gReleaseHookInstalled = (lip::ItemHead::SetReleaseHook(&ClearDataEntryOfItem), true);
}  // namespace

LoadInPlaceBase::LoadInPlaceBase(unsigned long uid, const char* name) : lip::ItemHead(uid, name)
{
    (void)gReleaseHookInstalled;
}

LoadInPlaceBase::LoadInPlaceBase(const lip::RelocationContext& ctx) : lip::ItemHead(ctx) {}
}  // namespace database
