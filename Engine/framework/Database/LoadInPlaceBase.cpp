#include "Engine/framework/Database/LoadInPlaceBase.h"

#include <cstring>

#include "Engine/framework/Database/DatabaseManager.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"

namespace database
{
LoadInPlaceBase::LoadInPlaceBase(unsigned long uid, const char* name)
    : maReserved{0, 0}, muiUid(static_cast<uint32_t>(uid) | lip::kUidRuntimeFlag)
{
    std::memset(mszName, 0, sizeof(mszName));
    if (name != nullptr)
    {
        // Up to 32 characters; a name of 32 has no terminator.
        std::memcpy(mszName, name, strnlen(name, sizeof(mszName)));
    }
}

// Members are left out of the initialiser list on purpose: id and name keep the image's bytes.
LoadInPlaceBase::LoadInPlaceBase(const lip::RelocationContext& ctx)
{
    (void)ctx;
}

LoadInPlaceBase::~LoadInPlaceBase()
{
    // Without a database there is no load unit whose entry could still name the item.
    DatabaseManager* db = DatabaseManager::GetExistingInstance();
    if ((muiUid & lip::kUidRuntimeFlag) == 0 && db != nullptr)
    {
        db->ClearDataEntry(muiUid);
    }
}
}  // namespace database
