// The root of everything placed in the world: the item head, the game object the instance belongs to and
// its state flags, and the notifications it sends on its owner's behalf.
//
// Each class of the instance chain (InstanceBase, SpatialInstance, PhysicsInstance, GameLogicInstance,
// GameObjectInstance) is built either in place over a relocated load-unit item (its stored words are its
// format) or at run time from a unique id and an owner.
#pragma once

#include <cstdint>

#include "Engine/framework/Database/LoadInPlaceBase.h"
#include "Engine/framework/Notification/EFNotificationMgr.h"

namespace database
{
class GameObjectInstance;

class InstanceBase : public LoadInPlaceBase
{
public:
    // Stored owner hash that names no owner.
    static constexpr uint32_t kNoOwnerHash = 0xFFFFFFFFu;

    // Run-time form: the id (the head sets the run-time flag) and the owner; no name, state flags 0.
    InstanceBase(unsigned long uid, GameObjectInstance* owner);
    // In place: the stored owner name hash is resolved through the context (0xFFFFFFFF, or a hash that
    // names no loaded item: no owner).
    explicit InstanceBase(const lip::RelocationContext& ctx);

    // Sends type through the engine's registry at once: to the owner's id (this instance's own without an
    // owner), from this instance's id, with data. Nothing without a registry.
    void Notify(EFNotifyType_e_ type, void* data) const;

    GameObjectInstance* GetOwner() const { return mpOwner; }
    void SetOwner(GameObjectInstance* owner) { mpOwner = owner; }
    uint32_t GetStateFlags() const { return muiStateFlags; }
    void SetStateFlags(uint32_t flags) { muiStateFlags = flags; }

    // Stored fields (public so the layout can be pinned below).
    GameObjectInstance* mpOwner;
    uint32_t muiStateFlags;
};
static_assert(sizeof(InstanceBase) == 56, "the instance base ends at byte 56");
LIP_STATIC_ASSERT_OFFSET(InstanceBase, mpOwner, 48)
LIP_STATIC_ASSERT_OFFSET(InstanceBase, muiStateFlags, 52)
}  // namespace database
