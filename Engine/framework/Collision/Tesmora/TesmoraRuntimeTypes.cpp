/*
 * Gives the load-in-place object factory one creator for each polygon and convex-hull collision
 * class, keyed by run-time type id.
 */
#include "Engine/framework/Collision/Tesmora/TesmoraRuntimeTypes.h"

#include "Engine/framework/Collision/Tesmora/ObjCollisionPolygon.h"
#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"

namespace Tesmora
{

namespace
{
template <class T>
void Register(lip::LipObjectFactory& factory, lip::RuntimeTypeId id)
{
    // One static creator exists per T and lives until the program ends, so the reference handed to
    // the factory stays valid and a repeated call passes the same object.
    static lip::LipObjectRuntimeCreator<T> sCreator;
    factory.RegisterLipObjectRuntimeType(id, sCreator);
}
}  // namespace

void RegisterRuntimeTypes(lip::LipObjectFactory& factory)
{
    Register<PolygonalCollPrimResource_Bullet>(factory, EFRTT_POLYGON_RESOURCE);
    Register<ConvexPolygonalCollPrimResource_Bullet>(factory, EFRTT_CONVEX_HULL_RESOURCE);
    Register<ShapePolygon>(factory, EFRTT_SHAPE_PHYSICS_POLYGON);
    Register<ShapeConvexHull>(factory, EFRTT_SHAPE_CONVEX_HULL);
    Register<ObjCollisionPolygon>(factory, EFRTT_OBJ_COLLISION_POLYGON);
    Register<ObjCollisionConvexHull>(factory, EFRTT_OBJ_COLLISION_CONVEX_HULL);
}

}  // namespace Tesmora
