#include "Engine/framework/Database/PhysicsInstance.h"

#include "Engine/framework/Collision/Physic/EFPhysic.h"

namespace database
{
namespace
{
void ReleaseOwner(PhysicsInstance* owner)
{
    if (owner != nullptr)
    {
        owner->mpPhysic = nullptr;
    }
}
}  // namespace

PhysicsInstance::PhysicsInstance(unsigned long uid, GameObjectInstance* owner)
    : SpatialInstance(uid, owner), mpPhysic(nullptr), maUnread100{}
{
}

PhysicsInstance::PhysicsInstance(const lip::RelocationContext& ctx) : SpatialInstance(ctx), mpPhysic(nullptr) {}

PhysicsInstance::~PhysicsInstance()
{
    if (mpPhysic != nullptr)
    {
        mpPhysic->Destroy();
        mpPhysic = nullptr;
    }
}

EFPhysic* PhysicsInstance::CreatePhysic(unsigned long kind)
{
    if (mpPhysic == nullptr && gpoPhysicMgr != nullptr)
    {
        gpoPhysicMgr->SetOwnerRelease(ReleaseOwner);
        mpPhysic = gpoPhysicMgr->CreatePhysic(this, kind);
    }
    return mpPhysic;
}
}  // namespace database
