/*
 * Groups a model's enabled primitives into actor definitions, one per pair of joint and actor
 * kind. Primitives sharing a pair become shapes of one compound primitive. The map is not cleared
 * first, so entries already in it gain shapes.
 */
#include "Engine/framework/Collision/Tesmora/Extract.h"

#include "Engine/framework/Collision/CollisionModel/EFCollisionModel.h"
#include "Engine/framework/Collision/Tesmora/EFObjCollisionPrimTools.h"

namespace Tesmora
{

bool CollisionPrimitiveActorDef::Key::operator<(const Key& other) const
{
    if (muiJointIndex == other.muiJointIndex)
        return miActorType < other.miActorType;
    // The object-transform joint sorts before the other joints. Equal joints were handled above,
    // so the two sides cannot both be that joint here, which keeps the ordering strict.
    if (muiJointIndex == kEFObjectTransfoJoint)
        return true;
    if (other.muiJointIndex == kEFObjectTransfoJoint)
        return false;
    return muiJointIndex < other.muiJointIndex;
}

void Extract(EFCollisionModel& model, CollisionPrimitiveActorDefMap& out)
{
    const unsigned long count = model.GetPrimitiveCount();
    for (unsigned long i = 0; i < count; ++i)
    {
        database::EFObjCollisionPrim* prim = model.GetPrimitive(i);
        if (prim == nullptr || prim->GetCollisionFlag() == 0 || EFObjCollisionPrimTools::IsDisabled(*prim))
            continue;
        const CollisionPrimitiveActorDef::Key key = {static_cast<uint32_t>(prim->GetJointIndex()),
                                                     EFObjCollisionPrimTools::GetActorType(*prim)};
        auto it = out.find(key);
        if (it == out.end())
        {
            CollisionPrimitiveActorDef def;
            def.muiJointIndex = key.muiJointIndex;
            def.meActorType = static_cast<ActorType>(key.miActorType);
            def.mpPrimitive.reset(new ModelCollisionPrimitive());
            def.mpPrimitive->SetOwner(model.GetOwner());
            it = out.emplace(key, def).first;
        }
        // Runs for new and found entries alike: two primitives on joint 3 of the same kind give
        // one definition with two shapes.
        it->second.mpPrimitive->AddShape(*prim);
    }
}

}  // namespace Tesmora
