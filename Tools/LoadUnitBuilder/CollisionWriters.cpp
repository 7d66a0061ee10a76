/*
 * Builds collision records inside an item by appending zeroed blocks and then setting fields at
 * fixed byte offsets within them. Work runs from the leaves up: AppendCollisionPolygon returns
 * offsets for PrimitiveDesc::mPolygons, AppendPrimitive returns one for AppendStaticContainer, and
 * the containers' offsets go to WritePrimitiveModel. Because a parent stores its child's offset,
 * the child must be appended first. WritePrimitiveModel differs from the rest: it fills 16 bytes
 * that the caller has already reserved and appends just its two tables.
 */
#include "Tools/LoadUnitBuilder/CollisionWriters.h"

#include <algorithm>
#include <cmath>

#include "Engine/framework/Collision/CollisionTypes.h"

namespace lub
{

namespace
{
void SetVector(Item& item, size_t at, const float* v)
{
    item.SetF32(at, v[0]).SetF32(at + 4, v[1]).SetF32(at + 8, v[2]);
}

// The physics layer's polygon and convex hull: the record, an EFShape and the resource pointer (null).
bool IsPhysicsKind(uint32_t type)
{
    return type == EFRTT_OBJ_COLLISION_POLYGON || type == EFRTT_OBJ_COLLISION_CONVEX_HULL;
}

// Picks the longer record head with attribute words; the physics kinds count as object collision
// too.
bool IsObjectCollision(uint32_t type)
{
    return type == EFRTT_OBJ_COLLISION_BBOX || type == EFRTT_OBJ_COLLISION_SPHERE ||
           type == EFRTT_OBJ_COLLISION_SWEPT_SPHERE || IsPhysicsKind(type);
}

// An unknown shape code gets the sphere's size, matching the switch in AppendPrimitive, which
// writes no kind fields for it.
uint32_t ShapeSize(uint32_t shape)
{
    switch (shape)
    {
    case EFPRIM_BBOX:
        return kEFShapeBBoxSize;
    case EFPRIM_POLYGON:
        return kEFShapePolygonSize;
    case EFPRIM_SWEPT_SPHERE:
        return kEFShapeSweptSphereSize;
    default:
        return kEFShapeSphereSize;
    }
}
}  // namespace

uint32_t AppendPrimitive(Item& item, const PrimitiveDesc& desc)
{
    const bool obj = IsObjectCollision(desc.mRuntimeType);
    const uint32_t head = obj ? kEFObjCollisionHeadSize : kEFPrimitiveHeadSize;
    const bool physics = IsPhysicsKind(desc.mRuntimeType);
    // The whole block is zeroed first, so a field that is not set below reads as zero. A physics
    // kind gets the shape head plus 4 bytes for its resource pointer, whatever mShape says.
    const std::vector<uint8_t> zeros(head + (physics ? kEFShapeHeadSize + 4 : ShapeSize(desc.mShape)), 0);
    const uint32_t at = item.Append(zeros.data(), zeros.size(), 4);
    item.SetU32(at, desc.mRuntimeType).SetU32(at + 4, desc.mLogicAttribSize);
    if (desc.mLogicAttribs == lip::kStoredNull)
        item.SetNull(at + 8);
    else
        item.SetOffset(at + 8, desc.mLogicAttribs);
    item.SetU32(at + 12, obj ? 1u : 0u).SetU32(at + 16, 0).SetU32(at + 20, desc.mJoint);
    if (obj)
    {
        // Both copies start out equal. With the 11 words of mAttributes the first fills bytes 24
        // to 67 and the second 68 to 111.
        for (uint32_t i = 0; i < kEFAttributeWordCount; ++i)
            item.SetU32(at + 24 + 4 * i, desc.mAttributes[i]).SetU32(at + 68 + 4 * i, desc.mAttributes[i]);
        item.SetU32(at + 200, desc.mActorWord);
    }
    // The shape follows the head directly, so the offsets below hold for both head lengths.
    const uint32_t shape = at + head;
    item.SetU32(shape + 12, desc.mTag).SetF32(shape + 16, desc.mMaxRadius);
    SetVector(item, shape + 32, desc.mOffset);
    // A physics kind is sent to the default case because its block has no room for kind fields. A
    // sphere ends there as well: its size is mMaxRadius, and mRadius is not written.
    switch (physics ? 0u : desc.mShape)
    {
    case EFPRIM_BBOX:
        SetVector(item, shape + 52, desc.mHalfExtents);
        break;
    case EFPRIM_SWEPT_SPHERE:
        item.SetF32(shape + 64, desc.mRadius);
        SetVector(item, shape + 68, desc.mVector);
        break;
    case EFPRIM_POLYGON:
    {
        item.SetU32(shape + 64, static_cast<uint32_t>(desc.mPolygons.size()));
        const std::vector<uint8_t> table(4 * desc.mPolygons.size(), 0);
        // The table lands behind the finished record. Appending may grow the item, but at and
        // shape are offsets, not pointers, so they stay valid.
        const uint32_t array = item.Append(table.data(), table.size(), 4);
        for (size_t i = 0; i < desc.mPolygons.size(); ++i)
            item.SetOffset(array + 4 * i, desc.mPolygons[i]);
        item.SetOffset(shape + 68, array);
        break;
    }
    default:
        break;
    }
    return at;
}

uint32_t AppendStaticContainer(Item& item, uint32_t primitive)
{
    const uint8_t zeros[kEFStaticPrimitiveContainerSize] = {};
    const uint32_t at = item.Append(zeros, sizeof(zeros), 4);
    item.SetU32(at, EFRTT_STATIC_PRIMITIVE_CONTAINER);
    if (primitive == lip::kStoredNull)
        item.SetNull(at + 4);
    else
        item.SetOffset(at + 4, primitive);
    return at;
}

void WritePrimitiveModel(Item& item, size_t at, const std::vector<uint32_t>& containers,
                         std::vector<std::pair<uint32_t, uint32_t>> hashes)
{
    const std::vector<uint8_t> table(4 * containers.size(), 0);
    const uint32_t array = item.Append(table.data(), table.size(), 4);
    for (size_t i = 0; i < containers.size(); ++i)
    {
        // An absent container keeps its slot, so the ones after it keep their index.
        if (containers[i] == lip::kStoredNull)
            item.SetNull(array + 4 * i);
        else
            item.SetOffset(array + 4 * i, containers[i]);
    }
    // Pairs sort by hash and then by index: {9, 0}, {4, 1} becomes {4, 1}, {9, 0}. The list was
    // passed by value, so the caller's order is untouched.
    std::sort(hashes.begin(), hashes.end());
    std::vector<uint8_t> entries(8 * hashes.size(), 0);
    const uint32_t hashAt = item.Append(entries.data(), entries.size(), 4);
    for (size_t i = 0; i < hashes.size(); ++i)
        item.SetU32(hashAt + 8 * i, hashes[i].first).SetU32(hashAt + 8 * i + 4, hashes[i].second);
    item.SetU32(at, static_cast<uint32_t>(containers.size())).SetOffset(at + 4, array).SetU32(at + 8, 0);
    item.SetOffset(at + 12, hashAt);
}

// Each vertex needs three floats, and neighbouring vertices must differ, since unit divides by the
// length. The vertices must go round the outline in order, as each edge runs from one to the next
// and the last closes to the first.
uint32_t AppendCollisionPolygon(Item& item, const std::vector<std::vector<float>>& vertices, uint32_t attributes)
{
    const size_t n = vertices.size();
    auto sub = [](const std::vector<float>& a, const std::vector<float>& b) {
        return std::vector<float>{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    };
    auto cross = [](const std::vector<float>& a, const std::vector<float>& b) {
        return std::vector<float>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    auto unit = [](std::vector<float> v) {
        const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        return std::vector<float>{v[0] / l, v[1] / l, v[2] / l};
    };
    auto dot = [](const std::vector<float>& a, const std::vector<float>& b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    const std::vector<uint8_t> attrib(32, 0);
    const uint32_t attribAt = item.Append(attrib.data(), attrib.size(), 4);
    item.SetU32(attribAt, attributes);
    const std::vector<uint8_t> vertexBytes(12 * n, 0), edgeBytes(16 * n, 0);
    const uint32_t vertexAt = item.Append(vertexBytes.data(), vertexBytes.size(), 4);
    const uint32_t edgeAt = item.Append(edgeBytes.data(), edgeBytes.size(), 4);
    // The first three vertices alone set the normal, so they must not lie on one line. With fewer
    // than three it is fixed to +Y.
    const std::vector<float> normal = n >= 3 ? unit(cross(sub(vertices[1], vertices[0]), sub(vertices[2], vertices[0])))
                                             : std::vector<float>{0, 1, 0};
    for (size_t i = 0; i < n; ++i)
    {
        SetVector(item, vertexAt + 12 * i, vertices[i].data());
        // Edge cross normal points out of the polygon. For the square (0,0,0), (1,0,0), (1,1,0),
        // (0,1,0) the normal is (0,0,1), and the edge from (1,0,0) to (1,1,0) gives m = (1,0,0)
        // with distance -1, so inside points have x - 1 below zero.
        const std::vector<float> m = unit(cross(sub(vertices[(i + 1) % n], vertices[i]), normal));
        SetVector(item, edgeAt + 16 * i, m.data());
        item.SetF32(edgeAt + 16 * i + 12, -dot(m, vertices[i]));
    }
    const std::vector<uint8_t> record(40, 0);
    const uint32_t at = item.Append(record.data(), record.size(), 4);
    item.SetOffset(at, attribAt).SetU16(at + 10, static_cast<uint16_t>(n));
    SetVector(item, at + 16, normal.data());
    // Plane distance in the same form as the edges: dot(normal, p) plus this value is zero on the
    // face.
    item.SetF32(at + 28, n != 0 ? -dot(normal, vertices[0]) : 0.0f);
    item.SetOffset(at + 32, vertexAt).SetOffset(at + 36, edgeAt);
    return at;
}

}  // namespace lub
