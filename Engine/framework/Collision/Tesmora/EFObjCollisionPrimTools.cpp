/*
 * Decodes a primitive's flag word into an actor kind and a motion type. The small predicates each
 * test a few bits, and GetActorType and ExtractMotionType combine them, so a change to one
 * predicate shifts both results.
 */
#include "Engine/framework/Collision/Tesmora/EFObjCollisionPrimTools.h"

namespace
{
uint32_t Flags(const database::EFObjCollisionPrim& prim)
{
    return prim.GetIntAttrib(0);
}
}  // namespace

bool EFObjCollisionPrimTools::IsFixed(const database::EFObjCollisionPrim& prim)
{
    return (Flags(prim) & (kEFCollKeyframed | kEFCollMotionMask)) == 0;
}

bool EFObjCollisionPrimTools::IsKeyframed(const database::EFObjCollisionPrim& prim)
{
    return (Flags(prim) & (kEFCollKeyframed | kEFCollMotionMask)) == kEFCollKeyframed;
}

bool EFObjCollisionPrimTools::IsDynamicRB(const database::EFObjCollisionPrim& prim)
{
    // The key-framed bit is not looked at: 0x201 is dynamic, and IsKeyframed refuses it because
    // its motion bits are not 0.
    return (Flags(prim) & kEFCollMotionMask) == 1;
}

bool EFObjCollisionPrimTools::IsRigidBody(const database::EFObjCollisionPrim& prim)
{
    // Motion values 0 and 1 already pass through the first three tests, so the rigid-body flag
    // decides only for 2 and 3.
    return IsFixed(prim) || IsKeyframed(prim) || IsDynamicRB(prim) || (Flags(prim) & kEFCollRigidBody) != 0;
}

bool EFObjCollisionPrimTools::IsDisabled(const database::EFObjCollisionPrim& prim)
{
    return (Flags(prim) & kEFCollDisabled) != 0;
}

bool EFObjCollisionPrimTools::IsActor(const database::EFObjCollisionPrim& prim)
{
    return (Flags(prim) & (kEFCollKeyframed | kEFCollMotionMask)) == 0 ||
           (Flags(prim) & (kEFCollRigidBody | kEFCollKeyframed | kEFCollMotionMask)) != 0;
}

Tesmora::ActorType EFObjCollisionPrimTools::GetActorType(const database::EFObjCollisionPrim& prim)
{
    if (IsRigidBody(prim))
        return Tesmora::ACTORTYPE_RIGID_BODY;
    // Motion values 2 and 3 without the rigid-body flag arrive here, and both have bit 0x2 set.
    return (Flags(prim) & 0x2u) != 0 ? Tesmora::ACTORTYPE_PHANTOM : Tesmora::ACTORTYPE_NONE;
}

namespace Tesmora
{
TesmoraMotionType_e ExtractMotionType(const database::EFObjCollisionPrim& prim)
{
    if (!EFObjCollisionPrimTools::IsRigidBody(prim))
        return TESMORA_MOTION_NONE;
    if (EFObjCollisionPrimTools::IsFixed(prim))
        return TESMORA_MOTION_FIXED;
    if (EFObjCollisionPrimTools::IsKeyframed(prim))
        return TESMORA_MOTION_KEYFRAMED;
    if (EFObjCollisionPrimTools::IsDynamicRB(prim))
        return TESMORA_MOTION_DYNAMIC;
    // Reached by a rigid body with motion value 2 or 3: 0x402 is a rigid body but gets no motion
    // type.
    return TESMORA_MOTION_NONE;
}
}  // namespace Tesmora
