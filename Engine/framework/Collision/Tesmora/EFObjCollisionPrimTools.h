// The reading of an object-collision primitive's collision flag word (its effective attribute word 0)
// into an actor kind and a motion type.
#pragma once

#include "Engine/Libraries/Tesmora/TesmoraTypes.h"
#include "Engine/framework/Collision/ObjCollision/EFObjCollisionPrim.h"

class EFObjCollisionPrimTools
{
public:
    // Flag bits 0x203 clear.
    static bool IsFixed(const database::EFObjCollisionPrim& prim);
    // Bits 0x203 are exactly 0x200.
    static bool IsKeyframed(const database::EFObjCollisionPrim& prim);
    // Bits 0x3 are exactly 1.
    static bool IsDynamicRB(const database::EFObjCollisionPrim& prim);
    // Fixed, key-framed, dynamic, or bit 0x400.
    static bool IsRigidBody(const database::EFObjCollisionPrim& prim);
    // Bit 0x10: left out of extraction.
    static bool IsDisabled(const database::EFObjCollisionPrim& prim);
    // True for every flag word.
    static bool IsActor(const database::EFObjCollisionPrim& prim);
    // A rigid body; else a phantom when bit 0x2 is set; else none.
    static Tesmora::ActorType GetActorType(const database::EFObjCollisionPrim& prim);
};

namespace Tesmora
{
// 0 for a primitive that is no rigid body; else 7 fixed, 6 key-framed, 1 dynamic, or 0.
TesmoraMotionType_e ExtractMotionType(const database::EFObjCollisionPrim& prim);
}  // namespace Tesmora
