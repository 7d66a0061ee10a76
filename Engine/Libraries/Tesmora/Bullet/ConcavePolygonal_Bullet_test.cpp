// Triangle meshes used where they lie in a load unit: the record's relocation, the shape over it with
// the hierarchy the builder serialised, and meshes or hierarchies that are damaged or of another layout.
#include "Engine/Libraries/Tesmora/Bullet/ConcavePolygonal_Bullet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btOptimizedBvh.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>

#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Memory/MMAlign.h"
#include "Platform/OS/OS.h"
#include "Tools/LoadUnitBuilder/PhysicsWriters.h"

namespace
{

// The report sink is a lambda that captures nothing, so the text it appends must go to a
// namespace-scope string. Tests that run several cases clear it before each one, otherwise a
// message from an earlier case would satisfy a later search.
std::string gLog;

// The hierarchy's own fields, as Bullet declares them.
struct BvhFields : btOptimizedBvh
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // The struct is never instantiated. It derives from btOptimizedBvh because the fields are
    // protected, and offsetof needs access to them. The offsets count from the start of the
    // object, which is also where the serialised bytes start, so they can be applied to a stored
    // hierarchy directly.
    static size_t Version()
    {
        return offsetof(BvhFields, m_bulletVersion);
    }
    static size_t NodeCount()
    {
        return offsetof(BvhFields, m_curNodeIndex);
    }
    static size_t Traversal()
    {
        return offsetof(BvhFields, m_traversalMode);
    }
    static size_t Subtrees()
    {
        return offsetof(BvhFields, m_subtreeHeaderCount);
    }
    static size_t Quantized()
    {
        // This flag is a single byte, so a test writes it through a byte index. SetField would
        // write four bytes and overwrite its neighbours as well.
        return offsetof(BvhFields, m_useQuantization);
    }
#pragma GCC diagnostic pop
};

// Records one entry per reported triangle, so a triangle reported twice would raise the count and
// one lost from the hierarchy would lower it. The part number is dropped.
struct CountTriangles : btTriangleCallback
{
    void processTriangle(btVector3*, int, int triangle) override { seen.push_back(triangle); }
    std::vector<int> seen;
};

// A grid of n x n quads (2n^2 triangles) in the plane y = 0.
lub::ConcaveMeshDesc Grid(int n, uint32_t indexSize = 4)
{
    lub::ConcaveMeshDesc mesh;
    mesh.muiIndexSize = indexSize;
    // Vertices run along x first, so the one at (x, z) has index z * (n + 1) + x. They are pushed
    // as three floats each, although the record holds four per vertex.
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x)
            mesh.mVertices.insert(mesh.mVertices.end(), {float(x), 0.0f, float(z)});
    for (int z = 0; z < n; ++z)
    {
        for (int x = 0; x < n; ++x)
        {
            // The corners of one quad: a and b on its near row, c and d one row further. With n =
            // 4, x = 1 and z = 2 this gives a = 11, b = 12, c = 16 and d = 17, hence triangles
            // (11, 16, 12) and (12, 16, 17). Both wind so that their normals point up along y.
            const uint32_t a = uint32_t(z * (n + 1) + x), b = a + 1, c = a + uint32_t(n + 1), d = c + 1;
            mesh.mIndices.insert(mesh.mIndices.end(), {a, c, b, b, c, d});
        }
    }
    return mesh;
}

// Holds one record at a time: each Build refills mMemory, so the record returned before it, and a
// shape still lying over that record, must not be used afterwards. The loops below keep to this by
// letting each shape die at the end of its pass.
class ConcaveMesh : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gLog.clear();
        platform::os::SetReportSink([](const char* text) { gLog += text; });
    }
    void TearDown() override { platform::os::SetReportSink(nullptr); }

    // The record at byte 48 of an item that the builder wrote, built in place; damage may change the
    // item's bytes (and the record's, through the item) before construction.
    Tesmora::ConcavePolygonalShapeData_Bullet& Build(
        const lub::ConcaveMeshDesc& mesh, const std::function<void(uint8_t* item)>& damage = nullptr)
    {
        lub::LoadUnitBuilder unit("mesh", 6);
        // The item starts with 48 bytes ahead of the record and the record's own 28, 76 in all.
        // The counter gives repeated builds within a test different item names.
        lub::Item& item = unit.AddItem(UIDTYPE_MODEL_RESOURCE, "mesh" + std::to_string(++miItems), 48 + 28);
        lub::WriteConcaveMesh(item, 48, mesh);
        // The extra bytes leave room for rounding the base up on the next line. The alignment
        // matters because the hierarchy is used where it lies, and one that is off its boundary is
        // refused.
        mMemory.assign(item.GetSize() + 64, 0);
        uint8_t* base = memory::RoundUp32(mMemory.data());
        std::memcpy(base, item.Bytes().data(), item.GetSize());
        // Damage comes after the copy and before construction, while the record still holds
        // offsets. The extent set below comes from the builder's item, so a count enlarged here
        // does not enlarge the range that arrays may occupy.
        if (damage)
            damage(base);
        lip::RelocationContext ctx;
        ctx.SetBaseAddress(base);
        ctx.SetDataExtent(base, base + item.GetSize());
        mpBase = base;
        // Constructs over the bytes already copied, so the stored sizes and counts are what the
        // record ends up with. mMemory owns the storage, and the caller must not delete the
        // result.
        return *new (base + 48) Tesmora::ConcavePolygonalShapeData_Bullet(ctx);
    }
    // The serialised hierarchy of the item being built (valid inside a damage function).
    static uint8_t* BvhOf(uint8_t* item)
    {
        // Byte 4 of the record is byte 52 of the item. It holds an offset from the item's start
        // only until the constructor has run; after that the same four bytes are an address.
        uint32_t offset;
        std::memcpy(&offset, item + 48 + 4, 4);
        return item + offset;
    }
    static int Field(uint8_t* bvh, size_t at)
    {
        int v;
        std::memcpy(&v, bvh + at, 4);
        return v;
    }
    static void SetField(uint8_t* bvh, size_t at, int v) { std::memcpy(bvh + at, &v, 4); }
    // Every triangle whose box meets the whole mesh's box, through the shape's hierarchy.
    static std::vector<int> Triangles(Tesmora::ConcavePolygonal_Bullet& shape)
    {
        CountTriangles count;
        // The box reaches from -1 to 100 in x and z and across y = 0, so it encloses the grids
        // used here, the largest of which ends at 4. A correct hierarchy must therefore report
        // each triangle.
        static_cast<btBvhTriangleMeshShape*>(shape.GetSpecificShape())
            ->processAllTriangles(&count, btVector3(-1, -1, -1), btVector3(100, 1, 100));
        return count.seen;
    }

    std::vector<uint8_t> mMemory;
    uint8_t* mpBase = nullptr;
    int miItems = 0;
};

TEST_F(ConcaveMesh, TheRecordsOffsetsBecomeAddressesAndItsCountsStay)
{
    Tesmora::ConcavePolygonalShapeData_Bullet& data = Build(Grid(1),
                                                            [](uint8_t* item)
                                                            {
                                                                // All bits set stands for an absent array and has to
                                                                // become null. Zero is a real offset, the item's own
                                                                // start, so the vertices must end up at the base
                                                                // address. Their 4 * 16 = 64 bytes still fit in the
                                                                // item.
                                                                const uint32_t none = 0xFFFFFFFFu, zero = 0;
                                                                std::memcpy(item + 48 + 4, &none, 4);
                                                                std::memcpy(item + 48 + 24, &zero, 4);
                                                            });
    EXPECT_EQ(nullptr, data.mpBvh);
    EXPECT_EQ(mpBase, reinterpret_cast<uint8_t*>(data.mpVertices));
    EXPECT_EQ(6u, data.muiIndexCount);
    EXPECT_EQ(4u, data.muiIndexSize);
    EXPECT_EQ(4u, data.muiVertexCount);
}

TEST_F(ConcaveMesh, TheStoredHierarchyIsUsedWhereItLiesBySeveralShapes)
{
    Tesmora::ConcavePolygonalShapeData_Bullet& data = Build(Grid(4));
    std::unique_ptr<Tesmora::ConcavePolygonal_Bullet> first(
        Tesmora::ConcavePolygonal_Bullet::Build(data, 0.1f));
    ASSERT_NE(nullptr, first);
    // Equal addresses show that the hierarchy was taken over in place, neither copied nor rebuilt.
    EXPECT_EQ(static_cast<void*>(const_cast<btOptimizedBvh*>(first->GetStoredBvh())), data.mpBvh);
    EXPECT_FLOAT_EQ(0.1f, first->GetSpecificShape()->getMargin());
    EXPECT_EQ(32u, Triangles(*first).size());
    // The second build meets a hierarchy that the first has already made usable in place, so the
    // check has to accept it in that state too.
    std::unique_ptr<Tesmora::ConcavePolygonal_Bullet> second(
        Tesmora::ConcavePolygonal_Bullet::Build(data, 0.2f));
    ASSERT_NE(nullptr, second);
    // The first shape goes while the second still uses the same hierarchy. If the destructor freed
    // or altered it, the count that follows would fail.
    first.reset();
    EXPECT_EQ(32u, Triangles(*second).size());
    EXPECT_EQ("", gLog);
}

TEST_F(ConcaveMesh, ShortIndicesAndAnIndexCountThatIsNoMultipleOfThree)
{
    lub::ConcaveMeshDesc mesh = Grid(1, 2);
    // Seven indices divided by three give two triangles, and the remainder is dropped.
    mesh.mIndices.push_back(0);  // a seventh index, never read
    mesh.mbWriteBvh = false;
    Tesmora::ConcavePolygonalShapeData_Bullet& data = Build(mesh);
    EXPECT_EQ(2u, data.GetTriangleCount());
    std::unique_ptr<Tesmora::ConcavePolygonal_Bullet> shape(
        Tesmora::ConcavePolygonal_Bullet::Build(data, 0.1f));
    ASSERT_NE(nullptr, shape);
    EXPECT_EQ(nullptr, shape->GetStoredBvh());
    const unsigned char* vertices;
    int vertexCount, vertexStride, indexStride, triangles;
    PHY_ScalarType vertexType, indexType;
    const unsigned char* indices;
    btStridingMeshInterface* meshes =
        static_cast<btBvhTriangleMeshShape*>(shape->GetSpecificShape())->getMeshInterface();
    // Asks Bullet's mesh interface what it was told about the arrays: three 2-byte indices make a
    // triangle stride of 6, and four floats make a vertex stride of 16. The unlock further down
    // pairs with this call.
    meshes->getLockedReadOnlyVertexIndexBase(&vertices, vertexCount, vertexType, vertexStride, &indices,
                                             indexStride, triangles, indexType);
    EXPECT_EQ(PHY_SHORT, indexType);
    EXPECT_EQ(6, indexStride);
    EXPECT_EQ(2, triangles);
    EXPECT_EQ(16, vertexStride);
    meshes->unLockReadOnlyVertexBase(0);
    EXPECT_EQ(2u, Triangles(*shape).size());
    EXPECT_EQ("", gLog);  // an absent hierarchy is built quietly
}

TEST_F(ConcaveMesh, MeshesThatCannotMakeAShapeAreRefusedWithAMessage)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* mName;
        std::function<void(lub::ConcaveMeshDesc&)> mChange;
    };
    // Each change breaks one condition on a mesh of four vertices and two triangles. Index 99 is
    // past the last valid one, 3; two remaining indices make 2 / 3 = 0 triangles; float 4 is the y
    // of the second vertex, since the description has three floats per vertex.
    const Case cases[] = {
        {"index past the vertices", [](lub::ConcaveMeshDesc& m) { m.mIndices[4] = 99; }},
        {"index size 3", [](lub::ConcaveMeshDesc& m) { m.muiIndexSize = 3; }},
        {"no triangles", [](lub::ConcaveMeshDesc& m) { m.mIndices.resize(2); }},
        {"vertex not finite", [nan](lub::ConcaveMeshDesc& m) { m.mVertices[4] = nan; }},
        {"no vertices", [](lub::ConcaveMeshDesc& m) { m.mVertices.clear(); }},
    };
    for (const Case& c : cases)
    {
        gLog.clear();
        lub::ConcaveMeshDesc mesh = Grid(1);
        // With no stored hierarchy, the refusal can only come from the triangles. The flag is set
        // before the change runs, so a case could still override it.
        mesh.mbWriteBvh = false;
        c.mChange(mesh);
        Tesmora::ConcavePolygonalShapeData_Bullet& data = Build(mesh);
        EXPECT_EQ(nullptr, Tesmora::ConcavePolygonal_Bullet::Build(data, 0.1f)) << c.mName;
        EXPECT_NE(std::string::npos, gLog.find("no shape built")) << c.mName << ": " << gLog;
    }
    // Arrays reaching past the load unit are refused already when the record is built.
    gLog.clear();
    Tesmora::ConcavePolygonalShapeData_Bullet& data = Build(Grid(1),
                                                            [](uint8_t* item)
                                                            {
                                                                // 0x10000000 vertices of 16 bytes are 2^32 bytes,
                                                                // which wraps to 0 in 32-bit arithmetic and would
                                                                // then seem to fit. The array must be refused all
                                                                // the same.
                                                                const uint32_t many = 0x10000000u;
                                                                std::memcpy(item + 48 + 20, &many, 4);
                                                            });
    EXPECT_EQ(nullptr, data.mpVertices);
    EXPECT_NE(std::string::npos, gLog.find("outside the load unit"));
    EXPECT_EQ(nullptr, Tesmora::ConcavePolygonal_Bullet::Build(data, 0.1f));
    // Arrays off their numbers' boundary are refused as well (they are read as floats and indices).
    for (const uint32_t field : {16u, 24u})
    {
        gLog.clear();
        Tesmora::ConcavePolygonalShapeData_Bullet& shifted = Build(Grid(1),
                                                                   [field](uint8_t* item)
                                                                   {
                                                                       uint32_t offset;
                                                                       std::memcpy(&offset, item + 48 + field, 4);
                                                                       // One byte further is off the boundary for 4-byte
                                                                       // indices and for floats alike. Only one of the two
                                                                       // arrays is moved in each pass, so the message
                                                                       // belongs to that array.
                                                                       offset += 1;
                                                                       std::memcpy(item + 48 + field, &offset, 4);
                                                                   });
        EXPECT_EQ(nullptr, field == 16 ? shifted.mpIndices : static_cast<void*>(shifted.mpVertices)) << field;
        EXPECT_NE(std::string::npos, gLog.find("boundary: refused")) << field << ": " << gLog;
        EXPECT_EQ(nullptr, Tesmora::ConcavePolygonal_Bullet::Build(shifted, 0.1f));
    }
}

TEST_F(ConcaveMesh, AnyNonZeroQuantisationByteIsTakenAsQuantised)
{
    // The stored flag is one byte; the physics library reads it as a bool, which holds only 0 or 1.
    Tesmora::ConcavePolygonalShapeData_Bullet& data =
        Build(Grid(4), [](uint8_t* item) { BvhOf(item)[BvhFields::Quantized()] = 0xFF; });
    std::unique_ptr<Tesmora::ConcavePolygonal_Bullet> shape(Tesmora::ConcavePolygonal_Bullet::Build(data, 0.1f));
    ASSERT_NE(nullptr, shape);
    EXPECT_EQ(static_cast<void*>(const_cast<btOptimizedBvh*>(shape->GetStoredBvh())), data.mpBvh);
    // The byte was 0xFF before the build. Finding 1 in the load unit's own memory shows that the
    // flag was normalised where it lies, before Bullet reads it as a bool.
    EXPECT_EQ(1u, static_cast<const uint8_t*>(data.mpBvh)[BvhFields::Quantized()]);
    EXPECT_EQ(32u, Triangles(*shape).size());
    EXPECT_EQ("", gLog);
}

TEST_F(ConcaveMesh, ADamagedHierarchyIsRefusedAndRebuiltFromTheTriangles)
{
    struct Case
    {
        const char* mName;
        std::function<void(uint8_t* bvh, uint8_t* item)> mDamage;
    };
    // Finds the first leaf in the node array, which follows directly after the header. An inner
    // node stores its escape distance negated, so the first word that is not negative belongs to a
    // leaf. The search ends because a tree over triangles has leaves.
    auto firstLeaf = [](uint8_t* bvh)
    {
        btQuantizedBvhNode* nodes = reinterpret_cast<btQuantizedBvhNode*>(bvh + sizeof(btQuantizedBvh));
        int i = 0;
        while (nodes[i].m_escapeIndexOrTriangleIndex < 0)
            ++i;
        return &nodes[i];
    };
    // A damage function gets the hierarchy for changes to its contents and the item for changes to
    // the record's size and offset. Grid(4) has 32 triangles and so 2 * 32 - 1 = 63 nodes. A leaf
    // word keeps the triangle in its low 21 bits and the part above them, so 1 << 21 means
    // triangle 0 of part 1.
    const Case cases[] = {
        {"cut to its header",
         [](uint8_t*, uint8_t* item)
         {
             const uint32_t s = 16;
             std::memcpy(item + 48, &s, 4);
         }},
        {"too short for its nodes",
         [](uint8_t*, uint8_t* item)
         {
             // Leaves space for a single 16-byte node behind the header, while the stored count
             // still asks for 63.
             const uint32_t s = sizeof(btQuantizedBvh) + 16;
             std::memcpy(item + 48, &s, 4);
         }},
        {"another version", [](uint8_t* bvh, uint8_t*) { SetField(bvh, BvhFields::Version(), 275); }},
        {"byte-swapped", [](uint8_t* bvh, uint8_t*)
         { SetField(bvh, BvhFields::Version(), int(__builtin_bswap32(BT_BULLET_VERSION))); }},
        {"negative node count", [](uint8_t* bvh, uint8_t*) { SetField(bvh, BvhFields::NodeCount(), -1); }},
        {"huge node count",
         [](uint8_t* bvh, uint8_t*) { SetField(bvh, BvhFields::NodeCount(), 0x7FFFFFFF); }},
        {"another traversal", [](uint8_t* bvh, uint8_t*) { SetField(bvh, BvhFields::Traversal(), 2); }},
        {"negative subtree count", [](uint8_t* bvh, uint8_t*) { SetField(bvh, BvhFields::Subtrees(), -5); }},
        {"escape past the nodes",
         [](uint8_t* bvh, uint8_t*)
         {
             // The first node is the root. Its escape would skip 32767 nodes in an array of 63 and
             // carry a traversal far past the end.
             reinterpret_cast<btQuantizedBvhNode*>(bvh + sizeof(btQuantizedBvh))
                 ->m_escapeIndexOrTriangleIndex = -0x7FFF;
         }},
        {"escape of the most negative word",
         [](uint8_t* bvh, uint8_t*)
         {
             // The most negative int has no positive counterpart, so negating it to get the escape
             // distance overflows. A check that negates first and compares afterwards could miss
             // it.
             reinterpret_cast<btQuantizedBvhNode*>(bvh + sizeof(btQuantizedBvh))
                 ->m_escapeIndexOrTriangleIndex = std::numeric_limits<int>::min();
         }},
        {"leaf past the triangles",
         [firstLeaf](uint8_t* bvh, uint8_t*) { firstLeaf(bvh)->m_escapeIndexOrTriangleIndex = 5000; }},
        {"leaf of another part",
         [firstLeaf](uint8_t* bvh, uint8_t*) { firstLeaf(bvh)->m_escapeIndexOrTriangleIndex = 1 << 21; }},
        {"subtree outside the nodes",
         [](uint8_t* bvh, uint8_t*)
         {
             const int nodes = Field(bvh, BvhFields::NodeCount());
             // The subtree headers follow the nodes, so their position depends on the node count:
             // with 63 nodes they begin 63 * 16 = 1008 bytes after the header.
             btBvhSubtreeInfo* headers = reinterpret_cast<btBvhSubtreeInfo*>(
                 bvh + sizeof(btQuantizedBvh) + sizeof(btQuantizedBvhNode) * nodes);
             headers[0].m_subtreeSize = nodes + 1;
         }},
        {"not aligned",
         [](uint8_t*, uint8_t* item)
         {
             uint32_t offset, size;
             std::memcpy(&offset, item + 48 + 4, 4);
             std::memcpy(&size, item + 48, 4);
             // The start moves up by 4 and the size shrinks by 4, so the end stays where it was
             // and the hierarchy remains inside the load unit.
             offset += 4;
             size -= 4;
             std::memcpy(item + 48 + 4, &offset, 4);
             std::memcpy(item + 48, &size, 4);
         }},
    };
    for (const Case& c : cases)
    {
        gLog.clear();
        Tesmora::ConcavePolygonalShapeData_Bullet& data =
            Build(Grid(4), [&c](uint8_t* item) { c.mDamage(BvhOf(item), item); });
        std::unique_ptr<Tesmora::ConcavePolygonal_Bullet> shape(
            Tesmora::ConcavePolygonal_Bullet::Build(data, 0.1f));
        // Unlike bad triangles, a bad hierarchy does not cost the shape. The null stored hierarchy
        // shows that it was rebuilt, and the full count of 32 that the new one covers the whole
        // mesh.
        ASSERT_NE(nullptr, shape) << c.mName;
        EXPECT_EQ(nullptr, shape->GetStoredBvh()) << c.mName;
        EXPECT_NE(std::string::npos, gLog.find("hierarchy is refused")) << c.mName << ": " << gLog;
        EXPECT_EQ(32u, Triangles(*shape).size()) << c.mName;
    }
}

}  // namespace
