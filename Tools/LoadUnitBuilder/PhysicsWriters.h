// Writers of the physics layer's records: a triangle mesh with the quantised hierarchy that the installed
// Bullet builds and serialises over it (in this machine's byte order and layout), the polygon and
// convex-hull resources of a model, and the collision environment of a level (item type 36). Offsets
// count from the start of the item they are written into.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Tools/LoadUnitBuilder/GraphicsWriters.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace lub
{

struct ConcaveMeshDesc
{
    std::vector<float> mVertices;    // x, y, z per vertex (written with a fourth float 0)
    std::vector<uint32_t> mIndices;  // three per triangle
    uint32_t muiIndexSize = 2;       // 2 or 4 bytes (others are written as given, for refusals)
    bool mbWriteBvh = true;          // false: the hierarchy is the stored null
};

// The hierarchy Bullet serialises for the mesh in place, as the engine reads it.
std::vector<uint8_t> SerializeBvh(const ConcaveMeshDesc& mesh);

// The 28-byte mesh record at `at` of the item, its arrays appended (vertices and hierarchy 16-aligned).
void WriteConcaveMesh(Item& item, size_t at, const ConcaveMeshDesc& mesh);

// The primitive words of a resource in a model's table: tag, joint, translation and the eleven attribute
// words (word 0 the collision flags: 1 dynamic, 0x000 fixed...).
struct ObjectCollisionHead
{
    uint32_t muiTag = 0;
    uint32_t muiJoint = 0x7FFFFFFFu;
    float mTranslation[3] = {0, 0, 0};
    uint32_t maAttributes[11] = {};
};

// A polygon resource (run-time type 6, 148 bytes) with its mesh and edge-grab bytes; returns its offset.
uint32_t AppendPolygonResource(Item& item, const ConcaveMeshDesc& mesh,
                               const std::vector<uint8_t>& edgeGrabMasks,
                               const ObjectCollisionHead& head = ObjectCollisionHead());
// A convex-hull resource (run-time type 2, 104 bytes): points as x, y, z triples, the hull's radius.
uint32_t AppendConvexHullResource(Item& item, const std::vector<float>& points, float radius,
                                  const ObjectCollisionHead& head = ObjectCollisionHead());

// Entries of a model's primitive table (ModelDesc::mPrimitives) that are these resources: the entry's tag,
// joint, translation and attribute words go into the resource's head.
PrimitiveResourceDesc PolygonPrimitiveResource(const ConcaveMeshDesc& mesh,
                                               const std::vector<uint8_t>& edgeGrabMasks = {0});
PrimitiveResourceDesc ConvexHullPrimitiveResource(const std::vector<float>& points, float radius);
// An object-collision box of those half extents and collision flags (attribute word 0: 1 dynamic, 0 fixed).
PrimitiveResourceDesc BoxPrimitiveResource(uint32_t tag, float hx, float hy, float hz, uint32_t flags);
// An object-collision sphere (flags 0x002: a phantom, which logic may make a character proxy).
PrimitiveResourceDesc SpherePrimitiveResource(uint32_t tag, float radius, uint32_t flags);

struct CollisionEnvironmentDesc
{
    ConcaveMeshDesc mMesh;
    std::vector<uint32_t> mAttributeFilters;  // one 32-byte record per entry: its filter word (word 2)
    std::vector<uint32_t> mAttributeIndices;  // one per triangle
    uint32_t muiAttributeIndexSize = 1;
    std::vector<uint8_t> mEdgeGrabMasks;
    float mfMargin = 0.0f;
};

// A collision environment (item type 36, 100 bytes and its arrays).
Item& AddCollisionEnvironment(LoadUnitBuilder& lu, const std::string& name,
                              const CollisionEnvironmentDesc& desc);

}  // namespace lub
