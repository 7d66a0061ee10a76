/*
 * Writes collision data in the layouts the engine and Bullet read: triangle meshes with an
 * optional prebuilt bounding volume tree, primitive resources for physics layers, and whole
 * collision environments. Meshes in polygon resources and in environments pass through the same
 * mesh writer, which fills a block of words at a given offset and appends the arrays behind it.
 * Places are kept as offsets from the item's start, not as pointers, so they hold while the item
 * grows. Polygon and hull descriptions carry a function that appends their record later, when the
 * item exists; boxes and spheres carry only values.
 */
#include "Tools/LoadUnitBuilder/PhysicsWriters.h"

#include <memory>

#include <BulletCollision/CollisionShapes/btOptimizedBvh.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>

#include "Engine/Libraries/Tesmora/Bullet/ConcavePolygonal_Bullet.h"
#include "Engine/Libraries/Tesmora/EnvPrimAttribs.h"
#include "Engine/framework/Collision/CollisionTypes.h"
#include "Engine/framework/Collision/Tesmora/CollPrimResources.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

namespace lub
{

namespace
{
// Vertices as the engine stores them: four floats each.
std::vector<float> PaddedVertices(const ConcaveMeshDesc& mesh)
{
    // Three floats go in and four come out, the last one 0. Floats left over at the end are
    // dropped: 7 floats give 2 vertices and 8 floats.
    std::vector<float> out;
    for (size_t i = 0; i + 2 < mesh.mVertices.size(); i += 3)
        out.insert(out.end(), {mesh.mVertices[i], mesh.mVertices[i + 1], mesh.mVertices[i + 2], 0.0f});
    return out;
}

// Stores each index in muiIndexSize bytes, lowest byte first, with 4 as the upper limit. At size
// 2, index 0x0102 becomes 02 01. Higher bytes are cut off, so the size must be wide enough for the
// largest index.
std::vector<uint8_t> IndexBytes(const ConcaveMeshDesc& mesh)
{
    std::vector<uint8_t> out;
    for (uint32_t index : mesh.mIndices)
    {
        for (uint32_t b = 0; b < mesh.muiIndexSize && b < 4; ++b)
            out.push_back(static_cast<uint8_t>(index >> (8 * b)));
    }
    return out;
}

// Reserves a zeroed block in the item and returns its offset, so fields that are not set later
// read as 0.
uint32_t AppendZeros(Item& item, size_t size, uint32_t alignment)
{
    const std::vector<uint8_t> zeros(size, 0);
    return item.Append(zeros.data(), zeros.size(), alignment);
}
}  // namespace

std::vector<uint8_t> SerializeBvh(const ConcaveMeshDesc& mesh)
{
    // Bullet's mesh interface keeps pointers to these arrays and does not copy them, so both must
    // live until the tree is built. The indices stay 32-bit here, whatever index size the mesh is
    // stored with.
    std::vector<float> vertices = PaddedVertices(mesh);
    std::vector<uint32_t> indices = mesh.mIndices;
    btIndexedMesh part;
    part.m_numTriangles = static_cast<int>(indices.size() / 3);
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(indices.data());
    // One triangle is three 32-bit indices, 12 bytes. The vertex stride below is 16, for the
    // padded four floats.
    part.m_triangleIndexStride = 12;
    part.m_numVertices = static_cast<int>(vertices.size() / 4);
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(vertices.data());
    part.m_vertexStride = 16;
    part.m_indexType = PHY_INTEGER;
    part.m_vertexType = PHY_FLOAT;
    btTriangleIndexVertexArray array;
    array.addIndexedMesh(part, PHY_INTEGER);
    btVector3 low, high;
    // The bounds must be known before the build, since the tree's quantized boxes are measured
    // against them.
    array.calculateAabbBruteForce(low, high);
    std::unique_ptr<btOptimizedBvh> bvh(new btOptimizedBvh());
    bvh->build(&array, true, low, high);
    const unsigned size = bvh->calculateSerializeBufferSize();
    // Serialised into 16-byte aligned memory, as Bullet asks.
    std::vector<uint8_t> aligned(size + 16, 0);
    uint8_t* at = aligned.data() + ((16 - (reinterpret_cast<uintptr_t>(aligned.data()) & 15u)) & 15u);
    bvh->serializeInPlace(at, size, false);
    // Copies out just the serialised bytes, without the shift. The copy has no promised alignment
    // of its own, so WriteConcaveMesh asks for 16 again when it appends it.
    return std::vector<uint8_t>(at, at + size);
}

// Fills the 28 bytes at the given offset, which the caller must already have reserved: tree size
// and offset, index size, count and offset, then vertex count and offset. The index count is in
// indices, not triangles, so two triangles store 6.
void WriteConcaveMesh(Item& item, size_t at, const ConcaveMeshDesc& mesh)
{
    const std::vector<float> vertices = PaddedVertices(mesh);
    const uint32_t vertexAt = item.Append(vertices.data(), vertices.size() * sizeof(float), 16);
    const std::vector<uint8_t> indices = IndexBytes(mesh);
    const uint32_t indexAt = item.Append(indices.data(), indices.size(), 4);
    item.SetU32(at + 8, mesh.muiIndexSize).SetU32(at + 12, static_cast<uint32_t>(mesh.mIndices.size()));
    item.SetOffset(at + 16, indexAt);
    item.SetU32(at + 20, static_cast<uint32_t>(vertices.size() / 4)).SetOffset(at + 24, vertexAt);
    // Fewer than three indices make no triangle to build a tree from. Such a mesh, or one that
    // asks for no tree, gets size 0 and a null offset.
    if (mesh.mbWriteBvh && mesh.mIndices.size() >= 3)
    {
        const std::vector<uint8_t> bvh = SerializeBvh(mesh);
        const uint32_t bvhAt = item.Append(bvh.data(), bvh.size(), 16);
        item.SetU32(at, static_cast<uint32_t>(bvh.size())).SetOffset(at + 4, bvhAt);
    }
    else
    {
        item.SetU32(at, 0).SetNull(at + 4);
    }
}

// The shared primitive words of a physics-layer resource: an object-collision primitive of that shape on
// the object's transform, its eleven attribute words zero.
namespace
{
// Writes the words that polygon and hull records have in common. The attributes are appended as a
// separate block and reached through the offset at 40, while the translation sits in the record
// itself.
void WriteObjectCollisionHead(Item& item, uint32_t at, uint32_t shape, const ObjectCollisionHead& head)
{
    const uint32_t attributes = item.Append(head.maAttributes, sizeof(head.maAttributes), 4);
    item.SetU32(at + 4, shape).SetU32(at + 8, 1).SetU32(at + 12, head.muiTag).SetU32(at + 16, head.muiJoint);
    item.SetBytes(at + 20, head.mTranslation, sizeof(head.mTranslation)).SetOffset(at + 40, attributes);
}

ObjectCollisionHead HeadOf(const PrimitiveResourceDesc& p)
{
    ObjectCollisionHead head;
    head.muiTag = p.mTag;
    head.muiJoint = p.mJoint;
    for (int k = 0; k < 3; ++k)
        head.mTranslation[k] = p.mTranslation[k];
    // At most eleven attributes are copied, the size of the head's array, and further ones are
    // ignored. With fewer, the remaining words keep the head's initial values.
    for (size_t k = 0; k < p.mAttributes.size() && k < 11; ++k)
        head.maAttributes[k] = p.mAttributes[k];
    return head;
}
}  // namespace

uint32_t AppendPolygonResource(Item& item, const ConcaveMeshDesc& mesh,
                               const std::vector<uint8_t>& edgeGrabMasks, const ObjectCollisionHead& head)
{
    // The record is reserved before its arrays, so it comes first and its offset can be returned.
    // The nulls are written explicitly over the zeros.
    const uint32_t at = AppendZeros(item, sizeof(Tesmora::PolygonalCollPrimResource_Bullet), 16);
    item.SetU32(at, EFRTT_POLYGON_RESOURCE)
        .SetNull(at + 36)
        .SetNull(at + 96)
        .SetNull(at + 144);
    WriteObjectCollisionHead(item, at, EFPRIM_POLYGON, head);
    const uint32_t masksAt = item.Append(edgeGrabMasks.data(), edgeGrabMasks.size(), 4);
    item.SetOffset(at + 100, masksAt);
    // The mesh block covers bytes 112 to 139 of the record, which leaves the null at 144
    // untouched.
    WriteConcaveMesh(item, at + 112, mesh);
    return at;
}

uint32_t AppendConvexHullResource(Item& item, const std::vector<float>& points, float radius,
                                  const ObjectCollisionHead& head)
{
    const uint32_t at = AppendZeros(item, sizeof(Tesmora::ConvexPolygonalCollPrimResource_Bullet), 16);
    item.SetU32(at, EFRTT_CONVEX_HULL_RESOURCE).SetNull(at + 36);
    WriteObjectCollisionHead(item, at, EFPRIM_CONVEX_HULL, head);
    // A temporary mesh with vertices only, made so that the points get the same four-float
    // padding. The count stored below is of points: 6 floats are padded to 8, giving 2.
    ConcaveMeshDesc asMesh;
    asMesh.mVertices = points;
    const std::vector<float> padded = PaddedVertices(asMesh);
    const uint32_t pointsAt = item.Append(padded.data(), padded.size() * sizeof(float), 16);
    item.SetF32(at + 92, radius)
        .SetU32(at + 96, static_cast<uint32_t>(padded.size() / 4))
        .SetOffset(at + 100, pointsAt);
    return at;
}

PrimitiveResourceDesc PolygonPrimitiveResource(const ConcaveMeshDesc& mesh,
                                               const std::vector<uint8_t>& edgeGrabMasks)
{
    PrimitiveResourceDesc desc;
    desc.mRuntimeType = EFRTT_POLYGON_RESOURCE;
    // The mesh and masks are captured by value, because the function may run after the caller's
    // own are gone. The head is read from the description passed at that time, so a tag, joint or
    // translation set after this returns still counts.
    desc.mAppendRecord = [mesh, edgeGrabMasks](Item& item, const PrimitiveResourceDesc& p) {
        return AppendPolygonResource(item, mesh, edgeGrabMasks, HeadOf(p));
    };
    return desc;
}

PrimitiveResourceDesc ConvexHullPrimitiveResource(const std::vector<float>& points, float radius)
{
    PrimitiveResourceDesc desc;
    desc.mRuntimeType = EFRTT_CONVEX_HULL_RESOURCE;
    // Works as for the polygon: points and radius are copied into the function, and the head is
    // taken when it runs.
    desc.mAppendRecord = [points, radius](Item& item, const PrimitiveResourceDesc& p) {
        return AppendConvexHullResource(item, points, radius, HeadOf(p));
    };
    return desc;
}

PrimitiveResourceDesc BoxPrimitiveResource(uint32_t tag, float hx, float hy, float hz, uint32_t flags)
{
    PrimitiveResourceDesc desc;
    desc.mRuntimeType = EFRTT_ORIENTED_BOX_COLL_PRIM_RESOURCE;
    desc.mTag = tag;
    desc.mValues = {hx, hy, hz};
    // The flags become the first attribute word, and no append function is set.
    desc.mAttributes = {flags};
    return desc;
}

PrimitiveResourceDesc SpherePrimitiveResource(uint32_t tag, float radius, uint32_t flags)
{
    PrimitiveResourceDesc desc;
    desc.mRuntimeType = EFRTT_SPHERE_COLL_PRIM_RESOURCE;
    desc.mTag = tag;
    desc.mValues = {radius};
    desc.mAttributes = {flags};
    return desc;
}

// The fixed part is 100 bytes, and every array is appended behind it. The mesh block takes bytes
// 64 to 91, so the attribute index fields start at 92.
Item& AddCollisionEnvironment(LoadUnitBuilder& lu, const std::string& name,
                              const CollisionEnvironmentDesc& desc)
{
    Item& item = lu.AddItem(UIDTYPE_COLLISION_ENVIRONMENT, name, 100);
    const uint32_t attributesAt =
        AppendZeros(item, sizeof(EnvPrimAttribs_) * desc.mAttributeFilters.size(), 4);
    // Only the filter word of each entry is written, and the rest stays 0. Entries lie
    // sizeof(EnvPrimAttribs_) apart, in the order of the filters.
    for (size_t i = 0; i < desc.mAttributeFilters.size(); ++i)
        item.SetU32(attributesAt + sizeof(EnvPrimAttribs_) * i + offsetof(EnvPrimAttribs_, muiFilter),
                    desc.mAttributeFilters[i]);
    const uint32_t masksAt = item.Append(desc.mEdgeGrabMasks.data(), desc.mEdgeGrabMasks.size(), 4);
    item.SetU32(48, static_cast<uint32_t>(desc.mAttributeFilters.size())).SetOffset(52, attributesAt);
    item.SetOffset(56, masksAt).SetF32(60, desc.mfMargin);
    WriteConcaveMesh(item, 64, desc.mMesh);
    std::vector<uint8_t> indices;
    for (uint32_t index : desc.mAttributeIndices)
    {
        // Same encoding as IndexBytes, but with the attribute index size, which may differ from
        // the mesh's. At size 1, index 5 takes the single byte 05.
        for (uint32_t b = 0; b < desc.muiAttributeIndexSize && b < 4; ++b)
            indices.push_back(static_cast<uint8_t>(index >> (8 * b)));
    }
    const uint32_t indicesAt = item.Append(indices.data(), indices.size(), 4);
    item.SetU32(92, desc.muiAttributeIndexSize).SetOffset(96, indicesAt);
    return item;
}

}  // namespace lub
