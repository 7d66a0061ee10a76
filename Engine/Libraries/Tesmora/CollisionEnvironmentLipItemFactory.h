// The item factory of load-unit item type 36: each collision environment is built in place and becomes
// a static collision of the physics system, in its default world.
#pragma once

#include <new>

#include <boost/shared_ptr.hpp>

#include "Engine/Libraries/Tesmora/Actor.h"
#include "Engine/Libraries/Tesmora/PhysicsSystem.h"
#include "Engine/Libraries/Tesmora/StaticCollision.h"
#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"

namespace Tesmora
{

template <class Environment>
class CollisionEnvironmentLipItemFactory : public lip::LipItemFactory<>
{
public:
    explicit CollisionEnvironmentLipItemFactory(PhysicsSystem& system) : mrSystem(system) {}

    // Entries without an item are skipped. An environment the backend makes no static collision of stays
    // built, without one.
    void CreateLipItemBatch(const lip::LoadUnitDataEntry* first, const lip::LoadUnitDataEntry* end,
                            lip::RelocationContext& ctx) const override
    {
        for (const lip::LoadUnitDataEntry* e = first; e != end; ++e)
        {
            if (!lip::IsConstructibleEntry(*e))
                continue;
            ctx.SetBaseAddress(e->GetItem());
            Environment* environment = new (e->GetItem()) Environment(ctx);
            StaticCollision* collision = mrSystem.GetActorFactory().CreateStaticCollision(*environment);
            if (collision == nullptr)
                continue;
            boost::shared_ptr<StaticCollision> held(collision);
            mrSystem.AddStaticCollision(held);
            if (World* world = mrSystem.GetDefaultWorld())
                collision->AddToWorld(*world);
        }
    }
    // The environment's static collisions go first; its bytes belong to the load unit.
    void DestroyLipItemBatch(const lip::LoadUnitDataEntry* first,
                             const lip::LoadUnitDataEntry* end) const override
    {
        for (const lip::LoadUnitDataEntry* e = first; e != end; ++e)
        {
            if (!lip::IsConstructibleEntry(*e))
                continue;
            Environment* environment = static_cast<Environment*>(e->GetItem());
            mrSystem.RemoveStaticCollisions(environment);
            environment->~Environment();
        }
    }
    unsigned long GetItemSize() const override { return sizeof(Environment); }

    PhysicsSystem& GetSystem() const { return mrSystem; }

private:
    PhysicsSystem& mrSystem;
};

}  // namespace Tesmora
