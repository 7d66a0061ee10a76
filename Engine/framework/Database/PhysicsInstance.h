// An instance that can carry a physics object (its physical parameters, collision model and the user data
// through which the physics layer attaches a body). The physics object is made on request through the
// physics manager and destroyed with the instance; when the manager destroys it first, it clears the
// instance's pointer through the owner-release hook that this class installs.
#pragma once

#include <cstdint>

#include "Engine/framework/Database/SpatialInstance.h"

class EFPhysic;

namespace database
{
class PhysicsInstance : public SpatialInstance
{
public:
    // Both forms start without a physics object.
    PhysicsInstance(unsigned long uid, GameObjectInstance* owner);
    explicit PhysicsInstance(const lip::RelocationContext& ctx);
    // Destroys the physics object, if any.
    ~PhysicsInstance() override;

    // The existing physics object, or a new one of kind (0 or 1) from the physics manager; null when the
    // manager refuses the kind or there is no manager.
    EFPhysic* CreatePhysic(unsigned long kind);
    EFPhysic* GetPhysic() const { return mpPhysic; }

    EFPhysic* mpPhysic;
    uint32_t maUnread100[3];
};
static_assert(sizeof(PhysicsInstance) == 112, "the physics part ends at byte 112");
LIP_STATIC_ASSERT_OFFSET(PhysicsInstance, mpPhysic, 96)
}  // namespace database
