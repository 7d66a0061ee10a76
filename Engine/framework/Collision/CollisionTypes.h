// Codes shared by the collision classes, the type registry and the load-unit builder: the shape codes of
// primitives and the run-time type ids of the collision records of load units.
#pragma once

#include <cstdint>

// Shape code of a primitive (GetShape).
enum EFPrimitiveType_e
{
    EFPRIM_CONVEX_HULL = 2,
    EFPRIM_SPHERE = 3,
    EFPRIM_SWEPT_SPHERE = 4,
    EFPRIM_BBOX = 5,
    EFPRIM_POLYGON = 6,
};

// Joint index of a primitive carried by the object's own transform.
constexpr uint32_t kEFObjectTransfoJoint = 0x7FFFFFFFu;

// Run-time type ids of the collision records (the first word of a record in a load unit).
enum EFCollisionRuntimeTypeId_e : uint32_t
{
    EFRTT_CONVEX_HULL_RESOURCE = 2,   // the physics layer's point cloud of a model
    EFRTT_SPHERE_COLL_PRIM_RESOURCE = 3,  // a model's collision and trigger primitives
    EFRTT_SWEPT_SPHERE_COLL_PRIM_RESOURCE = 4,
    EFRTT_ORIENTED_BOX_COLL_PRIM_RESOURCE = 5,
    EFRTT_POLYGON_RESOURCE = 6,       // the physics layer's triangle mesh of a model
    EFRTT_SHAPE_BBOX = 37,
    EFRTT_SHAPE_POLYGON = 38,
    EFRTT_SHAPE_SPHERE = 39,
    EFRTT_SHAPE_SWEPT_SPHERE = 40,
    EFRTT_SHAPE_PHYSICS_POLYGON = 41,
    EFRTT_STATIC_PRIMITIVE_CONTAINER = 43,
    EFRTT_PRIMITIVE_BBOX = 44,
    EFRTT_PRIMITIVE_POLYGON = 45,
    EFRTT_PRIMITIVE_SPHERE = 46,
    EFRTT_PRIMITIVE_SWEPT_SPHERE = 47,
    EFRTT_OBJ_COLLISION_BBOX = 49,
    EFRTT_OBJ_COLLISION_POLYGON = 50,
    EFRTT_OBJ_COLLISION_SPHERE = 51,
    EFRTT_OBJ_COLLISION_SWEPT_SPHERE = 52,
    EFRTT_SPHERE_PRIM_RESOURCE = 53,
    EFRTT_SWEPT_SPHERE_PRIM_RESOURCE = 54,
    EFRTT_ORIENTED_BOX_PRIM_RESOURCE = 55,
    EFRTT_SHAPE_CONVEX_HULL = 57,
    EFRTT_OBJ_COLLISION_CONVEX_HULL = 58,
};

// Byte sizes of the collision records of a load unit.
constexpr uint32_t kEFShapeHeadSize = 52;  // the EFShape part; the sphere shape adds nothing
constexpr uint32_t kEFShapeBBoxSize = 76;
constexpr uint32_t kEFShapePolygonSize = 72;
constexpr uint32_t kEFShapeSphereSize = 52;
constexpr uint32_t kEFShapeSweptSphereSize = 80;
constexpr uint32_t kEFPrimitiveHeadSize = 24;       // the EFPrimitive part before the shape
constexpr uint32_t kEFObjCollisionHeadSize = 204;   // the object-collision record before the shape
constexpr uint32_t kEFStaticPrimitiveContainerSize = 8;
constexpr uint32_t kEFPrimitiveModelSize = 16;
constexpr uint32_t kEFAttributeWordCount = 11;
constexpr uint32_t kEFPolygonResourceSize = 148;     // run-time type 6: the primitive head and a mesh
constexpr uint32_t kEFConvexHullResourceSize = 104;  // run-time type 2: the primitive head and points
constexpr uint32_t kEFPrimitiveResourceHeadSize = 44;

// True for the run-time types of a model's primitive resources: the only classes a model's primitive
// table may build (the registry holds others, whose objects are no primitives).
constexpr bool EFIsPrimitiveResourceType(uint32_t runtimeType)
{
    return runtimeType == EFRTT_CONVEX_HULL_RESOURCE || runtimeType == EFRTT_POLYGON_RESOURCE ||
           (runtimeType >= EFRTT_SPHERE_COLL_PRIM_RESOURCE && runtimeType <= EFRTT_ORIENTED_BOX_COLL_PRIM_RESOURCE) ||
           (runtimeType >= EFRTT_SPHERE_PRIM_RESOURCE && runtimeType <= EFRTT_ORIENTED_BOX_PRIM_RESOURCE);
}

// Bytes a primitive record of a model's table takes, by the run-time type in its first word.
constexpr uint32_t EFPrimitiveResourceSize(uint32_t runtimeType)
{
    return runtimeType == EFRTT_POLYGON_RESOURCE      ? kEFPolygonResourceSize
           : runtimeType == EFRTT_CONVEX_HULL_RESOURCE ? kEFConvexHullResourceSize
                                                        : kEFPrimitiveResourceHeadSize;
}
