/*
 * Binds an instance to its owning game object, given directly or resolved from a stored hash, and
 * later uses that owner as the target of its notifications.
 */
#include "Engine/framework/Database/InstanceBase.h"

#include "Engine/framework/Database/GameObjectInstance.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

namespace database
{
InstanceBase::InstanceBase(unsigned long uid, GameObjectInstance* owner)
    : LoadInPlaceBase(uid, nullptr), mpOwner(owner), muiStateFlags(0)
{
}

InstanceBase::InstanceBase(const lip::RelocationContext& ctx) : LoadInPlaceBase(ctx)
{
    // The initialiser list leaves mpOwner alone, so it still holds the stored 32-bit hash; it must
    // be read before the pointer overwrites that same word.
    const uint32_t hash = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpOwner));
    // Owners are game objects: a hash of another item type names none.
    mpOwner = hash == kNoOwnerHash || lip::UidType(hash) != UIDTYPE_GAME_OBJECT_INSTANCE
                  ? nullptr
                  : static_cast<GameObjectInstance*>(ctx.InternalQueryByHash(hash));
}

void InstanceBase::Notify(EFNotifyType_e_ type, void* data) const
{
    EFNotificationMgr* registry = EFNotificationMgr::GetEngineRegistry();
    if (registry == nullptr)
    {
        return;
    }
    // The sender stays this instance either way, so without an owner target and sender are the
    // same id.
    const unsigned long target = mpOwner != nullptr ? mpOwner->GetUid() : GetUid();
    registry->Notify(type, target, GetUid(), data, false);
}
}  // namespace database
