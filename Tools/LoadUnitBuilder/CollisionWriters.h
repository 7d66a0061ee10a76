// Writers of the collision records that game-object items carry: shapes, plain and object-collision
// primitives, their static containers, a primitive model with its sorted hash table, and environment
// collision polygons. Every offset they store counts from the start of the item they are written into.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace lub
{

// One primitive record. mRuntimeType picks the class: 44-47 plain (box, polygon, sphere, swept sphere),
// 49, 51, 52 object collision (box, sphere, swept sphere), 50, 58 the physics layer's polygon and convex
// hull (their resource comes later, through Init); any other value is written as given.
struct PrimitiveDesc
{
    uint32_t mRuntimeType = 0;
    uint32_t mShape = 0;  // the shape code whose kind fields are written (3, 4, 5 or 6)
    uint32_t mTag = 0;
    uint32_t mJoint = 0x7FFFFFFF;
    float mMaxRadius = 0.0f;
    float mOffset[3] = {0, 0, 0};
    float mRadius = 0.0f;          // swept sphere
    float mVector[3] = {0, 0.1f, 0};  // swept sphere half-segment vector
    float mHalfExtents[3] = {0, 0, 0};  // box
    std::vector<uint32_t> mPolygons;  // polygon: item-relative offsets of CollisionPolygon records
    uint32_t mLogicAttribSize = 0;
    uint32_t mLogicAttribs = 0xFFFFFFFFu;  // item-relative offset, or the stored null
    uint32_t mAttributes[11] = {};         // object collision: effective and authored words
    uint32_t mActorWord = 0;               // object collision: stored at byte 200 (cleared when built)
};

// Appends the record (aligned to 4) and returns its item-relative offset.
uint32_t AppendPrimitive(Item& item, const PrimitiveDesc& desc);

// Appends a static container (run-time type 43) of the primitive at `primitive` (or the stored null).
uint32_t AppendStaticContainer(Item& item, uint32_t primitive);

// Writes the 16-byte primitive model at `at`: its containers (item-relative offsets, the stored null for
// an absent one) and the hash table of {name hash, index}, sorted here by hash.
void WritePrimitiveModel(Item& item, size_t at, const std::vector<uint32_t>& containers,
                         std::vector<std::pair<uint32_t, uint32_t>> hashes);

// Appends an environment collision polygon (40 bytes) with its attribute record, vertices and outward edge
// planes; the face normal follows the vertex order by the right-hand rule. Returns its offset.
uint32_t AppendCollisionPolygon(Item& item, const std::vector<std::vector<float>>& vertices, uint32_t attributes);

}  // namespace lub
