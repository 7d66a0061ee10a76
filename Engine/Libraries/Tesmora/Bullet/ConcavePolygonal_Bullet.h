// Triangle meshes for collision as load units store them (an indexed vertex array and, beside it, the
// quantised hierarchy the builder serialised with this Bullet), and the Bullet triangle-mesh shape built
// over them where they lie.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Libraries/Tesmora/Bullet/Shape_Bullet.h"
#include "Libraries/Base/LoadInPlace/LoadInPlaceBase.h"

class btOptimizedBvh;
class btTriangleIndexVertexArray;

namespace lip
{
class RelocationContext;
}

namespace Tesmora
{

// 28 bytes inside a collision environment (at 64) or a polygon resource (at 112). Offsets count from the
// containing item's start.
class ConcavePolygonalShapeData_Bullet
{
public:
    // In place: the offsets at 4, 16 and 24 become addresses. An array that reaches outside the load
    // unit's data is refused with a message (its address becomes null); sizes and counts stay as stored.
    explicit ConcavePolygonalShapeData_Bullet(const lip::RelocationContext& ctx);

    uint32_t GetTriangleCount() const { return muiIndexCount / 3; }
    // Vertex index k (0 to index count - 1), read with the index size (1, 2 or 4).
    uint32_t GetIndex(uint32_t k) const;
    const float* GetVertex(uint32_t i) const { return mpVertices + 4 * i; }

    uint32_t muiBvhSize;     // bytes of the serialised hierarchy
    void* mpBvh;             // Bullet's quantised hierarchy over exactly this mesh, host byte order
    uint32_t muiIndexSize;   // bytes per vertex index
    uint32_t muiIndexCount;  // three per triangle
    void* mpIndices;
    uint32_t muiVertexCount;
    float* mpVertices;  // x, y, z and an unread fourth float per vertex
};
static_assert(sizeof(ConcavePolygonalShapeData_Bullet) == 28, "the mesh record is 28 bytes");
static_assert(offsetof(ConcavePolygonalShapeData_Bullet, mpBvh) == 4, "hierarchy at 4");
static_assert(offsetof(ConcavePolygonalShapeData_Bullet, muiIndexSize) == 8, "index size at 8");
static_assert(offsetof(ConcavePolygonalShapeData_Bullet, muiIndexCount) == 12, "index count at 12");
static_assert(offsetof(ConcavePolygonalShapeData_Bullet, mpIndices) == 16, "indices at 16");
static_assert(offsetof(ConcavePolygonalShapeData_Bullet, muiVertexCount) == 20, "vertex count at 20");
static_assert(offsetof(ConcavePolygonalShapeData_Bullet, mpVertices) == 24, "vertices at 24");

// Why a stored hierarchy cannot be used as it lies; null when it can (it is then made usable in place).
// The triangles must have passed CheckConcaveMesh.
const char* CheckSerializedBvh(const ConcavePolygonalShapeData_Bullet& data);
// Why the triangles cannot make a shape (index size, counts, an index past the vertices, a vertex that
// is not finite); null when they can.
const char* CheckConcaveMesh(const ConcavePolygonalShapeData_Bullet& data);

class ConcavePolygonal_Bullet : public BaseShape_Bullet
{
public:
    // The shape over the record, or null (with a message) when its triangles cannot make one. A stored
    // hierarchy that is absent, damaged or of another layout is rebuilt from the triangles (with a
    // message unless it is absent).
    static ConcavePolygonal_Bullet* Build(ConcavePolygonalShapeData_Bullet& data, float margin);
    // Deletes the shape and the mesh interface; a stored hierarchy stays in its load unit untouched.
    ~ConcavePolygonal_Bullet() override;

    // Null when the hierarchy was rebuilt (the shape then owns it).
    const btOptimizedBvh* GetStoredBvh() const { return mpStoredBvh; }

private:
    ConcavePolygonal_Bullet() = default;

    btTriangleIndexVertexArray* mpMeshInterface = nullptr;
    btOptimizedBvh* mpStoredBvh = nullptr;
};

}  // namespace Tesmora
