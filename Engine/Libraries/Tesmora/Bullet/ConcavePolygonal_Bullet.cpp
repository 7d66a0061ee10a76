/*
 * Turns a triangle mesh stored in a load unit into a Bullet triangle mesh shape. The record's
 * constructor relocates its three pointers and nulls those that are misaligned or out of range.
 * Build then checks the mesh contents and the stored hierarchy before Bullet sees either. A bad
 * mesh gives no shape, while a bad hierarchy only costs a rebuild from the triangles. The shape
 * reads indices, vertices and an accepted hierarchy where they lie, so the loaded data must
 * outlive it.
 */
#include "Engine/Libraries/Tesmora/Bullet/ConcavePolygonal_Bullet.h"

#include <cmath>
#include <cstring>

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btOptimizedBvh.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>

#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace Tesmora
{

namespace
{
// Triangle indices of a hierarchy's leaves have 31 - MAX_NUM_PARTS_IN_BITS bits.
constexpr uint32_t kMaxTriangles = 1u << (31 - MAX_NUM_PARTS_IN_BITS);

// Where the serialised hierarchy keeps the fields that in-place use reads before it trusts the rest.
// They are the hierarchy's own protected members, so only a class derived from it can name them.
struct SerializedBvhLayout : btOptimizedBvh
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // The offsets are functions because offsetof needs a complete type, which the struct is inside
    // a member function's body but not in a static member's initialiser.
    static size_t kAabbMin()
    {
        return offsetof(SerializedBvhLayout, m_bvhAabbMin);
    }
    static size_t kAabbMax()
    {
        return offsetof(SerializedBvhLayout, m_bvhAabbMax);
    }
    static size_t kQuantization()
    {
        return offsetof(SerializedBvhLayout, m_bvhQuantization);
    }
    static size_t kVersion()
    {
        return offsetof(SerializedBvhLayout, m_bulletVersion);
    }
    static size_t kNodeCount()
    {
        return offsetof(SerializedBvhLayout, m_curNodeIndex);
    }
    static size_t kQuantized()
    {
        return offsetof(SerializedBvhLayout, m_useQuantization);
    }
    static size_t kTraversal()
    {
        return offsetof(SerializedBvhLayout, m_traversalMode);
    }
    static size_t kSubtreeCount()
    {
        return offsetof(SerializedBvhLayout, m_subtreeHeaderCount);
    }
#pragma GCC diagnostic pop
};

template <class T>
T ReadField(const uint8_t* bytes, size_t at)
{
    T value;
    // Copying the bytes lets a field be read before an object of the library's type exists there.
    std::memcpy(&value, bytes + at, sizeof(T));
    return value;
}

bool IsFiniteVector(const uint8_t* bytes, size_t at)
{
    // Only x, y and z are tested; the fourth float of a Bullet vector is padding here.
    for (size_t i = 0; i < 3; ++i)
    {
        if (!std::isfinite(ReadField<float>(bytes, at + 4 * i)))
            return false;
    }
    return true;
}

// Whether [p, p + size) lies in the context's data; size counted in 64 bits so it cannot wrap.
bool Inside(const lip::RelocationContext& ctx, const void* p, uint64_t size)
{
    return size <= 0xFFFFFFFFu && ctx.IsInsideData(p, static_cast<size_t>(size));
}
}  // namespace

ConcavePolygonalShapeData_Bullet::ConcavePolygonalShapeData_Bullet(const lip::RelocationContext& ctx)
{
    // Relocation comes first because the tests below work on real addresses. A refused field
    // becomes null and the rest of the record stays usable, so Build can tell what is left.
    ctx.RelocateField(mpBvh);
    ctx.RelocateField(mpIndices);
    ctx.RelocateField(mpVertices);
    if (mpBvh != nullptr && !Inside(ctx, mpBvh, muiBvhSize))
    {
        DTPrintf("concave mesh: its hierarchy reaches outside the load unit: refused\n");
        mpBvh = nullptr;
    }
    // An index size above 4 counts as 0 bytes here, and CheckConcaveMesh refuses it later by its
    // size.
    const uint64_t indexBytes = uint64_t(muiIndexCount) * (muiIndexSize <= 4 ? muiIndexSize : 0);
    // Indices and vertices are read as numbers of their size: each must lie on its size's boundary.
    const uintptr_t indexAlignment = muiIndexSize == 4 ? 4u : muiIndexSize == 2 ? 2u : 1u;
    if (mpIndices != nullptr && reinterpret_cast<uintptr_t>(mpIndices) % indexAlignment != 0)
    {
        DTPrintf("concave mesh: its indices are not on a %u-byte boundary: refused\n", muiIndexSize);
        mpIndices = nullptr;
    }
    if (mpVertices != nullptr && reinterpret_cast<uintptr_t>(mpVertices) % 4 != 0)
    {
        DTPrintf("concave mesh: its vertices are not on a 4-byte boundary: refused\n");
        mpVertices = nullptr;
    }
    if (mpIndices != nullptr && !Inside(ctx, mpIndices, indexBytes))
    {
        DTPrintf("concave mesh: its %u indices reach outside the load unit: refused\n", muiIndexCount);
        mpIndices = nullptr;
    }
    // A vertex takes 16 bytes, the stride Build gives Bullet. In 32 bits, 0x10000000 vertices
    // would wrap to a size of 0 and pass.
    if (mpVertices != nullptr && !Inside(ctx, mpVertices, uint64_t(muiVertexCount) * 16))
    {
        DTPrintf("concave mesh: its %u vertices reach outside the load unit: refused\n", muiVertexCount);
        mpVertices = nullptr;
    }
}

// Neither k nor the size is checked: a size other than 1 or 2 is read as 4 bytes, so
// CheckConcaveMesh tests the size before its first call.
uint32_t ConcavePolygonalShapeData_Bullet::GetIndex(uint32_t k) const
{
    switch (muiIndexSize)
    {
        case 1:
            return static_cast<const uint8_t*>(mpIndices)[k];
        case 2:
            return static_cast<const uint16_t*>(mpIndices)[k];
        default:
            return static_cast<const uint32_t*>(mpIndices)[k];
    }
}

// Returns null for a usable mesh, otherwise the reason as a phrase for Build's message. The order
// matters: size, counts and pointers are settled before the loops read through them.
const char* CheckConcaveMesh(const ConcavePolygonalShapeData_Bullet& data)
{
    if (data.muiIndexSize != 2 && data.muiIndexSize != 4)
        return "its index size is neither 2 nor 4 bytes";
    const uint32_t triangles = data.GetTriangleCount();
    if (triangles == 0 || data.mpIndices == nullptr)
        return "it has no triangles";
    // With Bullet's 10 part bits the limit is 2^21, so 2097151 triangles is the largest count
    // taken. It also keeps 3 * triangles below from overflowing.
    if (triangles >= kMaxTriangles)
        return "it has more triangles than a hierarchy can index";
    if (data.muiVertexCount == 0 || data.mpVertices == nullptr)
        return "it has no vertices";
    for (uint32_t k = 0; k < 3 * triangles; ++k)
    {
        if (data.GetIndex(k) >= data.muiVertexCount)
            return "an index reaches past its vertices";
    }
    for (uint32_t i = 0; i < data.muiVertexCount; ++i)
    {
        const float* v = data.GetVertex(i);
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]))
            return "a vertex is not finite";
    }
    return nullptr;
}

// Returns null when the stored hierarchy can be used in place, otherwise the reason. Bullet
// follows the node links without checking them, so each link is checked here against the counts.
const char* CheckSerializedBvh(const ConcavePolygonalShapeData_Bullet& data)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data.mpBvh);
    if ((reinterpret_cast<uintptr_t>(bytes) & 15u) != 0)
        return "it is not 16-byte aligned";
    // This must precede the field reads, which all lie within the header.
    if (data.muiBvhSize < sizeof(btQuantizedBvh))
        return "it is shorter than its header";
    // The stored bytes are an image of the library's own class, whose layout may change between
    // versions.
    if (ReadField<int>(bytes, SerializedBvhLayout::kVersion()) != BT_BULLET_VERSION)
        return "it was written by another version of the physics library";
    const bool quantized = ReadField<uint8_t>(bytes, SerializedBvhLayout::kQuantized()) != 0;  // any stored byte
    const int nodeCount = ReadField<int>(bytes, SerializedBvhLayout::kNodeCount());
    const int subtrees = ReadField<int>(bytes, SerializedBvhLayout::kSubtreeCount());
    const int traversal = ReadField<int>(bytes, SerializedBvhLayout::kTraversal());
    if (!quantized || traversal != btQuantizedBvh::TRAVERSAL_STACKLESS)
        return "it is not a quantised hierarchy for stackless traversal";
    if (nodeCount <= 0 || subtrees < 0)
        return "its node or subtree count is not positive";
    if (!IsFiniteVector(bytes, SerializedBvhLayout::kAabbMin()) ||
        !IsFiniteVector(bytes, SerializedBvhLayout::kAabbMax()) ||
        !IsFiniteVector(bytes, SerializedBvhLayout::kQuantization()))
        return "its bounds are not finite";
    // Both counts are known not to be negative here, so widening them keeps their value. For
    // example, 100 nodes of 16 bytes and 2 subtrees of 32 need 1664 bytes after the header.
    const uint64_t needed = uint64_t(sizeof(btQuantizedBvh)) +
                            uint64_t(nodeCount) * sizeof(btQuantizedBvhNode) +
                            uint64_t(subtrees) * sizeof(btBvhSubtreeInfo);
    if (needed > data.muiBvhSize)
        return "its nodes reach past its size";
    // Stackless traversal moves forward only: a leaf names a triangle of the mesh's one sub-part, an internal
    // node skips at least one node, and every subtree lies among the nodes.
    const btQuantizedBvhNode* nodes =
        reinterpret_cast<const btQuantizedBvhNode*>(bytes + sizeof(btQuantizedBvh));
    const uint32_t triangles = data.GetTriangleCount();
    for (int i = 0; i < nodeCount; ++i)
    {
        btQuantizedBvhNode node;
        std::memcpy(&node, &nodes[i], sizeof(node));
        if (node.isLeafNode())
        {
            // Build adds a single indexed mesh, so part 0 is the only one that exists.
            if (node.getPartId() != 0 || static_cast<uint32_t>(node.getTriangleIndex()) >= triangles)
                return "a leaf names a triangle the mesh does not have";
        }
        else
        {
            // Read the stored word: the library's own accessor negates it, which overflows on the
            // most negative int.
            const int64_t escape = -int64_t(node.m_escapeIndexOrTriangleIndex);
            // With 10 nodes, node 7 may skip at most 3, which lands just past the last node and
            // ends the walk. A skip of 0 would never advance.
            if (escape < 1 || escape > nodeCount - i)
                return "an internal node skips outside the nodes";
        }
    }
    // The subtree headers follow the last node directly, as the size computed above assumes.
    const btBvhSubtreeInfo* headers = reinterpret_cast<const btBvhSubtreeInfo*>(nodes + nodeCount);
    for (int i = 0; i < subtrees; ++i)
    {
        btBvhSubtreeInfo header;
        std::memcpy(&header, &headers[i], sizeof(header));
        // Subtracting the root instead of adding the size avoids overflow, given that the root is
        // tested for being negative first. With 10 nodes, a subtree rooted at 6 may hold 4 nodes
        // but not 5.
        if (header.m_rootNodeIndex < 0 || header.m_subtreeSize < 1 ||
            header.m_subtreeSize > nodeCount - header.m_rootNodeIndex)
            return "a subtree lies outside the nodes";
    }
    return nullptr;
}

// Returns a new shape that the caller owns, or null after a message. It may write to the data,
// since a stored hierarchy is brought to life in its own bytes.
ConcavePolygonal_Bullet* ConcavePolygonal_Bullet::Build(ConcavePolygonalShapeData_Bullet& data, float margin)
{
    if (const char* why = CheckConcaveMesh(data))
    {
        DTPrintf("concave mesh: %s: no shape built\n", why);
        return nullptr;
    }
    if (!std::isfinite(margin) || margin < 0.0f)
    {
        DTPrintf("concave mesh: its margin is negative or not a number: no shape built\n");
        return nullptr;
    }
    btOptimizedBvh* bvh = nullptr;
    if (data.mpBvh != nullptr)
    {
        if (const char* why = CheckSerializedBvh(data))
            DTPrintf("concave mesh: its stored hierarchy is refused (%s): built from the triangles\n", why);
        else
        {
            // The library reads the flag as a bool: any non-zero byte the check took is stored as 1 first.
            static_cast<uint8_t*>(data.mpBvh)[SerializedBvhLayout::kQuantized()] = 1;
            // The result points into the loaded bytes, so it is not a heap object to delete. The
            // false means the byte order is not swapped. Were the result null, the shape would
            // build its own hierarchy below.
            bvh = static_cast<btOptimizedBvh*>(
                btOptimizedBvh::deSerializeInPlace(data.mpBvh, data.muiBvhSize, false));
        }
    }

    btIndexedMesh mesh;
    mesh.m_numTriangles = static_cast<int>(data.GetTriangleCount());
    mesh.m_triangleIndexBase = static_cast<const unsigned char*>(data.mpIndices);
    // The stride covers one whole triangle: 6 bytes for 2-byte indices, 12 for 4-byte ones.
    mesh.m_triangleIndexStride = static_cast<int>(3 * data.muiIndexSize);
    mesh.m_numVertices = static_cast<int>(data.muiVertexCount);
    mesh.m_vertexBase = reinterpret_cast<const unsigned char*>(data.mpVertices);
    mesh.m_vertexStride = 16;
    mesh.m_indexType = data.muiIndexSize == 2 ? PHY_SHORT : PHY_INTEGER;
    mesh.m_vertexType = PHY_FLOAT;

    ConcavePolygonal_Bullet* shape = new ConcavePolygonal_Bullet();
    shape->mpMeshInterface = new btTriangleIndexVertexArray();
    shape->mpMeshInterface->addIndexedMesh(mesh, mesh.m_indexType);
    // The last argument builds a hierarchy only when no stored one was accepted. Bullet expects a
    // shape without one when setOptimizedBvh is called, so the two ways must stay exclusive.
    btBvhTriangleMeshShape* meshShape =
        new btBvhTriangleMeshShape(shape->mpMeshInterface, true, bvh == nullptr);
    if (bvh != nullptr)
        meshShape->setOptimizedBvh(bvh, btVector3(1.0f, 1.0f, 1.0f));
    meshShape->setMargin(margin);
    shape->mpShape = meshShape;
    shape->mpStoredBvh = bvh;
    return shape;
}

ConcavePolygonal_Bullet::~ConcavePolygonal_Bullet()
{
    // The shape goes before the mesh interface it refers to. The stored hierarchy is not deleted,
    // as its memory belongs to the loaded data; one that the shape built itself goes with the
    // shape.
    delete mpShape;
    mpShape = nullptr;
    delete mpMeshInterface;
}

}  // namespace Tesmora
