/*
 * Ties the collision and the plain variant of sphere, swept sphere and oriented box each to its
 * own runtime type id. The classes add nothing to their base, so a swapped pair here would still
 * compile.
 */
#include "Engine/framework/Database/PrimitiveResource.h"

#include "Engine/framework/Database/TypeRegistry.h"

namespace database
{
void RegisterPrimitiveResourceTypes()
{
    RegisterLipRuntimeType<SphereCollPrimResource>(EFRTT_SPHERE_COLL_PRIM_RESOURCE);
    RegisterLipRuntimeType<SweptSphereCollPrimResource>(EFRTT_SWEPT_SPHERE_COLL_PRIM_RESOURCE);
    RegisterLipRuntimeType<OrientedBoxCollPrimResource>(EFRTT_ORIENTED_BOX_COLL_PRIM_RESOURCE);
    RegisterLipRuntimeType<SpherePrimResource>(EFRTT_SPHERE_PRIM_RESOURCE);
    RegisterLipRuntimeType<SweptSpherePrimResource>(EFRTT_SWEPT_SPHERE_PRIM_RESOURCE);
    RegisterLipRuntimeType<OrientedBoxPrimResource>(EFRTT_ORIENTED_BOX_PRIM_RESOURCE);
}
}  // namespace database
