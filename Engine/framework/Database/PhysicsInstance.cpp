#include "Engine/framework/Database/PhysicsInstance.h"

#include "Engine/framework/Collision/Physic/EFPhysic.h"
#include "Engine/framework/Collision/Tesmora/GameObjectLink.h"
#include "Engine/framework/Database/GameObjectInstance.h"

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

// What the physics bridge reads of game objects: the physics object an instance holds, and the engine's
// notification registry for what an actor reports to its owner.
class PhysicsLink : public Tesmora::GameObjectLink
{
public:
    EFPhysic* GetPhysic(GameObjectInstance& object) const override { return object.GetPhysic(); }
    void Notify(PhysicsInstance& owner, uint32_t type, void* data) const override
    {
        owner.Notify(static_cast<EFNotifyType_e_>(type), data);
    }
};
const PhysicsLink kPhysicsLink;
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
        Tesmora::SetGameObjectLink(&kPhysicsLink);
        mpPhysic = gpoPhysicMgr->CreatePhysic(this, kind);
    }
    return mpPhysic;
}
}  // namespace database
