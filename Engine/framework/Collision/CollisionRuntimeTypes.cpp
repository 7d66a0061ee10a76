#include "Engine/framework/Collision/CollisionRuntimeTypes.h"

#include "Engine/framework/Collision/ObjCollision/EFObjCollisionKinds.h"
#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"

namespace database
{

namespace
{
template <class T>
void Register(lip::RuntimeTypeId id)
{
    static lip::LipObjectRuntimeCreator<T> sCreator;
    lip::LipObjectFactory::GetInstance().RegisterLipObjectRuntimeType(id, sCreator);
}
}  // namespace

void RegisterCollisionRuntimeTypes()
{
    Register<EFShapeBBox>(EFRTT_SHAPE_BBOX);
    Register<EFShapePolygon>(EFRTT_SHAPE_POLYGON);
    Register<EFShapeSphere>(EFRTT_SHAPE_SPHERE);
    Register<EFShapeSweptSphere>(EFRTT_SHAPE_SWEPT_SPHERE);
    Register<EFStaticPrimitiveContainer>(EFRTT_STATIC_PRIMITIVE_CONTAINER);
    Register<EFPrimitiveBBox>(EFRTT_PRIMITIVE_BBOX);
    Register<EFPrimitivePolygon>(EFRTT_PRIMITIVE_POLYGON);
    Register<EFPrimitiveSphere>(EFRTT_PRIMITIVE_SPHERE);
    Register<EFPrimitiveSweptSphere>(EFRTT_PRIMITIVE_SWEPT_SPHERE);
    // The object-collision kinds' in-place constructors relocate the logic attributes, clear the actor
    // link, install the class and build the shape at byte 204.
    Register<EFObjCollisionBBox>(EFRTT_OBJ_COLLISION_BBOX);
    Register<EFObjCollisionSphere>(EFRTT_OBJ_COLLISION_SPHERE);
    Register<EFObjCollisionSweptSphere>(EFRTT_OBJ_COLLISION_SWEPT_SPHERE);
}

}  // namespace database
