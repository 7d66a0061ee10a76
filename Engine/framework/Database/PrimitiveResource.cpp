#include "Engine/framework/Database/PrimitiveResource.h"

#include "Engine/framework/Database/TypeRegistry.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace database
{
// Members are left out of the initialiser list on purpose: the record keeps the image's bytes.
PrimitiveResourceBase::PrimitiveResourceBase(const lip::RelocationContext& ctx)
{
    ctx.RelocateField(mpLogicAttribs);
    ctx.RelocateField(mpExtra);
}

void PrimitiveResourceBase::GetLogicAttributes(void** data, unsigned long* size) const
{
    *data = mpLogicAttribs;
    if (size != nullptr)
    {
        *size = muiLogicAttribSize;
    }
}

void RegisterPrimitiveResourceTypes()
{
    RegisterLipRuntimeType<SphereCollPrimResource>(RTTID_SPHERE_COLL_PRIM_RESOURCE);
    RegisterLipRuntimeType<SweptSphereCollPrimResource>(RTTID_SWEPT_SPHERE_COLL_PRIM_RESOURCE);
    RegisterLipRuntimeType<OrientedBoxCollPrimResource>(RTTID_ORIENTED_BOX_COLL_PRIM_RESOURCE);
    RegisterLipRuntimeType<SpherePrimResource>(RTTID_SPHERE_PRIM_RESOURCE);
    RegisterLipRuntimeType<SweptSpherePrimResource>(RTTID_SWEPT_SPHERE_PRIM_RESOURCE);
    RegisterLipRuntimeType<OrientedBoxPrimResource>(RTTID_ORIENTED_BOX_PRIM_RESOURCE);
}
}  // namespace database
