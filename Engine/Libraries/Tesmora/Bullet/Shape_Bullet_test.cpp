// Shapes made from a collision primitive's volumes: the kind per volume, a compound of several with each
// child's placement, the conversions between the engine's matrices and Bullet's transforms, and volumes
// that cannot make a shape refused with a message.
#include "Engine/Libraries/Tesmora/Bullet/Shape_Bullet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConvexPointCloudShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include "Engine/Libraries/Tesmora/Bullet/BulletConversions.h"
#include "Engine/Libraries/Tesmora/TesmoraTestUtil.h"
#include "Platform/OS/OS.h"

namespace
{
using Tesmora::ShapeDesc;
using tesmoratest::TestPrimitive;

// Gathers all text sent to the report sink, so that a test can search it for a refusal message.
std::string gLog;

// Sends reports to gLog for the length of one test and supplies the joint that the test primitives
// are attached to.
class ShapeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gLog.clear();
        platform::os::SetReportSink([](const char* text) { gLog += text; });
    }
    // Detaches the sink, so reports from later tests no longer land in gLog.
    void TearDown() override { platform::os::SetReportSink(nullptr); }

    // halfSegment runs from the capsule's centre to one sphere centre, so the built height is
    // twice its length. The other fields keep the defaults of ShapeDesc.
    static ShapeDesc Capsule(float radius, const DTVector3d& halfSegment)
    {
        ShapeDesc d;
        d.meKind = ShapeDesc::KIND_CAPSULE;
        d.mfRadius = radius;
        d.mHalfSegment = halfSegment;
        return d;
    }
    DTTransfo joint;
};

// A lone volume must come back as a plain box, not as a compound with one child. Its translation
// is not part of the shape, so it is read separately through GetPrimitiveOffset. A primitive
// without volumes gives null.
TEST_F(ShapeTest, OneVolumeGivesItsOwnShapeUnwrapped)
{
    TestPrimitive box(&joint, TESMORA_MOTION_DYNAMIC);
    box.Box(1.0f, 2.0f, 3.0f, DTVector3d(0.5f, 0, 0));
    std::unique_ptr<Tesmora::IShape_Bullet> shape(Tesmora::CreateShape(box, 0.0f));
    ASSERT_NE(nullptr, shape);
    const btBoxShape* obb = dynamic_cast<const btBoxShape*>(shape->GetSpecificShape());
    ASSERT_NE(nullptr, obb);
    // Bullet stores the extents less the margin and adds it back here, so this is the size that
    // was asked for.
    EXPECT_TRUE(obb->getHalfExtentsWithMargin() == btVector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(0.0f, obb->getMargin());
    // Placed by the volume's translation only.
    btTransform offset;
    Tesmora::GetPrimitiveOffset(box, offset);
    EXPECT_TRUE(offset.getOrigin() == btVector3(0.5f, 0, 0));
    EXPECT_TRUE(offset.getBasis() == btMatrix3x3::getIdentity());

    TestPrimitive none(&joint, TESMORA_MOTION_DYNAMIC);
    EXPECT_EQ(nullptr, Tesmora::CreateShape(none, 0.0f));
}

// The size must depend only on the segment's length, and the direction must show only in the local
// matrix.
TEST_F(ShapeTest, CapsulesRunAlongTheirSegmentWithTwiceItsLengthAsHeight)
{
    struct Case
    {
        DTVector3d mSegment;
        DTVector3d mAxis;  // the capsule's axis in the volume's frame
    };
    // Each segment is 2 long, so one half height fits every case. The X and -Z cases take
    // OrientCapsule's general path, a quarter turn with cosine 0, while the two Y cases return
    // early with the identity.
    const Case cases[] = {
        {DTVector3d(0, 2, 0), DTVector3d(0, 1, 0)},
        {DTVector3d(2, 0, 0), DTVector3d(1, 0, 0)},
        {DTVector3d(0, 0, -2), DTVector3d(0, 0, -1)},
        {DTVector3d(0, -2, 0), DTVector3d(0, 1, 0)},  // the same capsule as along +Y
    };
    for (const Case& c : cases)
    {
        DTMatrix local;
        std::unique_ptr<Tesmora::IShape_Bullet> shape(
            Tesmora::CreateSingleShape(Capsule(0.5f, c.mSegment), local, 0.0f));
        ASSERT_NE(nullptr, shape);
        const btCapsuleShape* capsule = dynamic_cast<const btCapsuleShape*>(shape->GetSpecificShape());
        ASSERT_NE(nullptr, capsule);
        // Axis 1 is Y: the Bullet shape itself is not turned, whatever the segment.
        EXPECT_EQ(1, capsule->getUpAxis());
        EXPECT_FLOAT_EQ(2.0f, capsule->getHalfHeight());
        EXPECT_FLOAT_EQ(0.5f, capsule->getRadius());
        // The capsule's Y axis, turned by the local matrix (row vectors), lies along the segment.
        EXPECT_TRUE(local.GetUp().IsEqual(c.mAxis, 1e-6f)) << c.mSegment.ToString();
        // The local matrix carries a turn and no translation.
        EXPECT_TRUE(local.GetPos().IsEqual(DTVector3d(0, 0, 0), 0.0f));
    }
    // A zero segment stops OrientCapsule before its division, so the identity stays. The height is
    // 0 and the capsule amounts to a sphere.
    DTMatrix local;
    std::unique_ptr<Tesmora::IShape_Bullet> point(
        Tesmora::CreateSingleShape(Capsule(0.5f, DTVector3d(0, 0, 0)), local, 0.0f));
    ASSERT_NE(nullptr, point);
    EXPECT_TRUE(local.GetUp().IsEqual(DTVector3d(0, 1, 0), 0.0f));
}

// The hull's own margin of 0.07 must win over the 0.5 passed in, and the shape must read the
// caller's array.
TEST_F(ShapeTest, HullsTakeTheirRadiusAndPointsInPlaceAndPolygonsNeedTheirMesh)
{
    // Aligned as btVector3 requires, with a fourth float to fill each point. Declared before the
    // shape, the array also outlives it.
    alignas(16) float points[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    ShapeDesc hull;
    hull.meKind = ShapeDesc::KIND_CONVEX_HULL;
    hull.mpPoints = &points[0][0];
    hull.muiPointCount = 4;
    hull.mfHullMargin = 0.07f;
    DTMatrix local;
    std::unique_ptr<Tesmora::IShape_Bullet> shape(Tesmora::CreateSingleShape(hull, local, 0.5f));
    ASSERT_NE(nullptr, shape);
    const btConvexPointCloudShape* cloud =
        dynamic_cast<const btConvexPointCloudShape*>(shape->GetSpecificShape());
    ASSERT_NE(nullptr, cloud);
    EXPECT_FLOAT_EQ(0.07f, cloud->getMargin());
    // Equal addresses show that the points were not copied.
    EXPECT_EQ(reinterpret_cast<const btVector3*>(&points[0][0]), cloud->getUnscaledPoints());
    EXPECT_EQ(4, cloud->getNumPoints());
}

// Each description has one fault, and each must give both a null result and a message.
TEST_F(ShapeTest, BadVolumesAreRefusedWithAMessage)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The first point is good and the second is not, so a check that stopped after the first would
    // be caught. The later case with a count of 1 sees only the good point.
    alignas(16) float bad[2][4] = {{0, 0, 0, 0}, {nan, 0, 0, 0}};
    struct Case
    {
        const char* mName;
        ShapeDesc mDesc;
    };
    std::vector<Case> cases;
    // The description is taken by value, so d can be altered and added again without touching the
    // cases already stored.
    auto add = [&cases](const char* name, ShapeDesc d) { cases.push_back({name, d}); };
    ShapeDesc d;
    d.meKind = ShapeDesc::KIND_SPHERE;
    d.mfRadius = -1.0f;
    add("negative radius", d);
    d.mfRadius = nan;
    add("NaN radius", d);
    // A fresh description clears the radius left from the sphere cases.
    d = ShapeDesc();
    d.meKind = ShapeDesc::KIND_BOX;
    d.mHalfExtents = DTVector3d(1, -0.5f, 1);
    add("negative half extent", d);
    d.mHalfExtents = DTVector3d(1, nan, 1);
    add("NaN half extent", d);
    add("NaN capsule segment", Capsule(0.5f, DTVector3d(nan, 0, 0)));
    add("negative capsule radius", Capsule(-0.5f, DTVector3d(0, 1, 0)));
    d = ShapeDesc();
    d.meKind = ShapeDesc::KIND_CONVEX_HULL;
    add("hull of no points", d);
    d.mpPoints = &bad[0][0];
    d.muiPointCount = 2;
    add("NaN hull point", d);
    d.mpPoints = &bad[0][0];
    d.muiPointCount = 1;
    d.mfHullMargin = -1.0f;
    add("negative hull radius", d);
    d = ShapeDesc();
    d.meKind = ShapeDesc::KIND_TRIANGLE_MESH;
    add("polygon without a mesh", d);
    // The default kind is not among those the switch handles, so this one ends in its default
    // branch.
    add("unknown kind", ShapeDesc());
    for (const Case& c : cases)
    {
        // Without this, the message of an earlier case would satisfy the search below.
        gLog.clear();
        DTMatrix local;
        EXPECT_EQ(nullptr, Tesmora::CreateSingleShape(c.mDesc, local, 0.0f)) << c.mName;
        EXPECT_NE(std::string::npos, gLog.find("no shape built")) << c.mName << ": " << gLog;
    }
    // The sphere itself is valid here, so only the NaN margin can cause the refusal.
    d = ShapeDesc();
    d.meKind = ShapeDesc::KIND_SPHERE;
    d.mfRadius = 1.0f;
    DTMatrix local;
    EXPECT_EQ(nullptr, Tesmora::CreateSingleShape(d, local, nan));
}

// Three volumes go in and the middle one makes no shape, which tests the skipping and the
// placements together.
TEST_F(ShapeTest, SeveralVolumesMakeACompoundOfThoseThatMakeAShapeEachAtItsPlacement)
{
    TestPrimitive several(&joint, TESMORA_MOTION_DYNAMIC);
    several.Box(0.5f, 0.5f, 0.5f, DTVector3d(1, 0, 0));
    several.Add(ShapeDesc());  // an unknown kind: skipped
    ShapeDesc capsule = Capsule(0.25f, DTVector3d(2, 0, 0));
    // GetPos gives access to the matrix's own position, so this moves the volume up by 3.
    capsule.mLocalMatrix.GetPos() = DTVector3d(0, 3, 0);
    several.Add(capsule);
    std::unique_ptr<Tesmora::IShape_Bullet> shape(Tesmora::CreateShape(several, 0.0f));
    ASSERT_NE(nullptr, shape);
    const btCompoundShape* compound = dynamic_cast<const btCompoundShape*>(shape->GetSpecificShape());
    ASSERT_NE(nullptr, compound);
    // The refused volume leaves no gap: the capsule was volume 2 and is child 1.
    ASSERT_EQ(2, compound->getNumChildShapes());
    EXPECT_TRUE(compound->getChildTransform(0).getOrigin() == btVector3(1, 0, 0));
    // The capsule: turned along X by its shape placement, then moved by the volume's local matrix.
    const btTransform& t = compound->getChildTransform(1);
    EXPECT_TRUE(t.getOrigin() == btVector3(0, 3, 0));
    // Column 1 of the basis is the direction that the capsule's Y axis takes. The absolute value
    // is compared because a capsule along X and one along -X are the same.
    const btVector3 axis = t.getBasis().getColumn(1);
    EXPECT_NEAR(1.0f, std::fabs(axis.x()), 1e-6f);
    // Several volumes: each child carries its own placement, the actor's offset is none.
    btTransform offset;
    Tesmora::GetPrimitiveOffset(several, offset);
    EXPECT_TRUE(offset.getOrigin() == btVector3(0, 0, 0));
}

// Children go last to first, before the compound shape.
std::vector<int> gGone;
// A child that notes its id when it is destroyed. It sets the protected mpShape itself, and the
// base destructor frees that shape after the id is noted.
class CountedChild : public Tesmora::BaseShape_Bullet
{
public:
    explicit CountedChild(int id) : miId(id) { mpShape = new btSphereShape(1.0f); }
    ~CountedChild() override { gGone.push_back(miId); }
    int miId;
};

TEST(CompoundShape, ReleasesItsChildrenInReverseOrder)
{
    gGone.clear();
    {
        // Lives only in this inner block, so its destructor has run when gGone is compared.
        Tesmora::Compound_Bullet compound;
        btTransform t;
        t.setIdentity();
        // AddChild takes over each pointer, so the test deletes none of them.
        for (int id = 1; id <= 3; ++id)
            compound.AddChild(t, new CountedChild(id));
        EXPECT_EQ(3ul, compound.GetChildCount());
    }
    EXPECT_EQ((std::vector<int>{3, 2, 1}), gGone);
}

// Builds an engine matrix from its three axes as rows and the position as the fourth. The last
// column holds 0.3, 0.6 and 0.9 where a plain transform has zeros, so a conversion that read it
// would show up in the results.
DTMatrix Rows(const DTVector3d& x, const DTVector3d& y, const DTVector3d& z, const DTVector3d& p)
{
    return DTMatrix(x.x, x.y, x.z, 0.3f, y.x, y.y, y.z, 0.6f, z.x, z.y, z.z, 0.9f, p.x, p.y, p.z, 1.0f);
}

// Covers the conversion to Bullet for clean, scaled, nearly clean, sheared and degenerate
// matrices, then the way back and the motion types.
TEST(Conversions, FramesAreKeptScaleAndShearDroppedAndZKeptExactly)
{
    // x, y and z form an exact frame turned by 0.3 radians about Z.
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    const DTVector3d x(c, s, 0), y(-s, c, 0), z(0, 0, 1), p(1, 2, 3);
    btTransform unit, scaled, sheared;
    Tesmora::Convert(Rows(x, y, z, p), unit);
    // Basis columns are the matrix's rows; the fourth column never reaches Bullet.
    for (int i = 0; i < 3; ++i)
    {
        // The index steps from x through y to z, which relies on the vector's three floats lying
        // side by side. getBasis()[i] is a row, so the last index picks the column.
        EXPECT_EQ((&x.x)[i], unit.getBasis()[i][0]);
        EXPECT_EQ((&y.x)[i], unit.getBasis()[i][1]);
        EXPECT_EQ((&z.x)[i], unit.getBasis()[i][2]);
    }
    EXPECT_TRUE(unit.getOrigin() == btVector3(1, 2, 3));
    // A uniform scale of 2 must vanish from the basis and leave the position alone. The comparison
    // allows for the rounding of the normalization.
    Tesmora::Convert(Rows(x * 2.0f, y * 2.0f, z * 2.0f, p), scaled);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(unit.getBasis()[r][k], scaled.getBasis()[r][k], 1e-6f);
    EXPECT_TRUE(scaled.getOrigin() == btVector3(1, 2, 3));

    // Within 0.0001 of orthonormal the rows are taken as they are.
    const float l = std::sqrt(1.00005f);
    const DTVector3d nearX(l, 0, 0), nearY(0.00005f, l, 0), nearZ(0, 0, l);
    btTransform near;
    Tesmora::Convert(Rows(nearX, nearY, nearZ, p), near);
    EXPECT_EQ(l, near.getBasis()[0][0]);
    EXPECT_EQ(0.00005f, near.getBasis()[0][1]);

    // Sheared: Z's direction kept exactly, X replaced by its part orthogonal to Z.
    const DTVector3d shearedX(1, 0, 0.5f), shearedZ(0, 0, 3);
    Tesmora::Convert(Rows(shearedX, DTVector3d(0, 7, 0), shearedZ, p), sheared);
    EXPECT_TRUE(sheared.getBasis().getColumn(2) == btVector3(0, 0, 1));
    EXPECT_NEAR(1.0f, sheared.getBasis().getColumn(0).x(), 1e-6f);
    EXPECT_NEAR(0.0f, sheared.getBasis().getColumn(0).z(), 1e-6f);

    // Degenerate rows get the identity basis and keep the position.
    btTransform degenerate;
    // A zero X row gives no direction to build a frame from.
    Tesmora::Convert(Rows(DTVector3d(0, 0, 0), y, z, p), degenerate);
    EXPECT_TRUE(degenerate.getBasis() == btMatrix3x3::getIdentity());
    EXPECT_TRUE(degenerate.getOrigin() == btVector3(1, 2, 3));

    // Back: rows are the basis columns, the last column (0, 0, 0, 1).
    DTMatrix back;
    Tesmora::Convert(unit, back);
    // A tolerance of 0 works because the rows of a clean frame went into unit unchanged.
    EXPECT_TRUE(back.GetRight().IsEqual(x, 0.0f) && back.GetAt().IsEqual(z, 0.0f));
    EXPECT_TRUE(back.GetPos().IsEqual(p, 0.0f));
    EXPECT_EQ(0.0f, back.m[0][3]);
    EXPECT_EQ(0.0f, back.m[2][3]);
    EXPECT_EQ(1.0f, back.m[3][3]);

    // In Bullet's collision flags 1 marks a static object and 2 a kinematic one. Type 6 must give
    // the kinematic flag, type 7 the static one and the other types none.
    for (uint32_t type = 0; type <= 9; ++type)
    {
        const int flags = Tesmora::Convert(static_cast<TesmoraMotionType_e>(type));
        EXPECT_EQ(type == 6 ? 2 : (type == 7 ? 1 : 0), flags) << type;
    }
}

}  // namespace
