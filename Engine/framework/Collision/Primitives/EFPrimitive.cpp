/*
 * Implements the parts of a primitive that deal with its stored record: fix-up in place from a
 * load unit, run-time defaults, and read-out of the logic attributes.
 */
#include "Engine/framework/Collision/Primitives/EFPrimitive.h"

#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace database
{

EFPrimitive::EFPrimitive(const lip::RelocationContext& ctx)
{
    // No initialiser list precedes this: the field must still hold its stored offset here, and
    // initialising it would wipe the record.
    ctx.RelocateField(mpLogicAttribs);
}

EFPrimitive::EFPrimitive(uint32_t collisionFlag)
    : muiLogicAttribSize(0),
      mpLogicAttribs(nullptr),
      muiCollisionFlag(collisionFlag),
      muiStateFlags(0),
      muiJointIndex(kEFObjectTransfoJoint)
{
}

void EFPrimitive::GetLogicAttributes(void** data, unsigned long* size) const
{
    *data = mpLogicAttribs;
    if (size != nullptr)
    {
        *size = muiLogicAttribSize;
    }
}

EFStaticPrimitiveContainer::EFStaticPrimitiveContainer(const lip::RelocationContext& ctx)
{
    ctx.RelocateField(mpPrimitive);
}

EFStaticPrimitiveContainer::~EFStaticPrimitiveContainer()
{
    if (mpPrimitive != nullptr)
    {
        mpPrimitive->~EFPrimitive();
    }
}

}  // namespace database
