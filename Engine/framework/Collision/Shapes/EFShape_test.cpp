// Point tests, size setters and local-matrix alignment of the shapes.
#include "Engine/framework/Collision/Shapes/EFShape.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Libraries/Base/Anim/DTTransfo.h"

namespace
{

// The yaw, in radians about Y, goes in before the position, so the translation ends as given
// whatever the rotation did to it. Shapes keep the returned pointer, so t must outlive them.
DTTransfo* At(DTTransfo& t, DTVector3d position, float yaw = 0.0f)
{
    if (yaw != 0.0f)
        t.GetLMatrix().Rotate(DTVector3d(0, 1, 0), yaw);
    t.GetLMatrix().GetPos() = position;
    // Without the dirty mark the world matrix could still be the one from before these edits.
    t.InternalSetDirty();
    return &t;
}

TEST(EFShape, PointTests)
{
    DTTransfo t1, t2, t3, t4;
    EFShapeBBox box(At(t1, {0, 0, 0}));
    box.SetHalfExtents({1, 2, 3});
    EXPECT_TRUE(box.CheckPointIntersection({1, -2, 3}));
    EXPECT_FALSE(box.CheckPointIntersection({1.001f, 0, 0}));
    EXPECT_FLOAT_EQ(1.0f, box.GetMinRadius());
    EFShapeBBox turned(At(t2, {0, 0, 0}, 1.5707964f));
    turned.SetHalfExtents({1, 2, 3});
    // A quarter turn swaps the box's X and Z reach: world x now goes to 3 and world z to 1. The
    // unturned box would refuse x = 2.999; z = 1.5 falls outside the turned one.
    EXPECT_TRUE(turned.CheckPointIntersection({2.999f, 0, 0.999f}));
    EXPECT_FALSE(turned.CheckPointIntersection({1.5f, 0, 1.5f}));

    EFShapeSphere sphere(At(t3, {5, 0, 0}));
    sphere.SetMaxRadius(2);
    sphere.SetTrans({0, 1, 0});
    // Centre (5, 0, 0) plus the offset (0, 1, 0) gives (5, 1, 0), so radius 2 puts the top at y =
    // 3.
    EXPECT_TRUE(sphere.CheckPointIntersection({5, 3, 0}));
    EXPECT_FALSE(sphere.CheckPointIntersection({5, 3.01f, 0}));

    EFShapeSweptSphere capsule(At(t4, {0, 0, 0}));
    capsule.SetRadius(0.5f);
    capsule.SetVector({0, 1, 0});
    // The segment spans y from -1 to 1 and the radius adds 0.5, so the tip is at y = 1.5.
    EXPECT_TRUE(capsule.CheckPointIntersection({0, 1.4f, 0}));
    EXPECT_TRUE(capsule.CheckPointIntersection({0.5f, 0, 0}));
    EXPECT_FALSE(capsule.CheckPointIntersection({0, 1.6f, 0}));
    EXPECT_FALSE(capsule.CheckPointIntersection({0.6f, 0, 0}));
    EXPECT_FALSE(capsule.CheckLineIntersection({-5, 0, 0}, {5, 0, 0}));

    EFShapePolygon polygon(&t1);
    EXPECT_FALSE(polygon.CheckPointIntersection({0, 0, 0}));
    EXPECT_FLOAT_EQ(0.0f, polygon.GetMinRadius());  // no polygons: no radius, not an infinite one
}

TEST(EFShape, SizeSettersRefuseBadValues)
{
    DTTransfo t;
    EFShapeSweptSphere capsule(&t);
    EXPECT_FLOAT_EQ(0.1f, capsule.GetMaxRadius());
    capsule.SetRadius(1);
    // Zero becomes 0.01 along Y, so the maximum radius is 1 + 0.01.
    capsule.SetVector({0, 0, 0});
    EXPECT_EQ(0.01f, capsule.GetVector().y);
    EXPECT_FLOAT_EQ(1.01f, capsule.GetMaxRadius());
    capsule.SetVector({0.001f, 0, 0});
    EXPECT_FLOAT_EQ(0.01f, capsule.GetVector().x);
    EXPECT_FLOAT_EQ(1.01f, capsule.GetMaxRadius());
    // The refused calls must leave the earlier values: radius 1 and x = 0.01.
    capsule.SetRadius(-1);
    capsule.SetRadius(std::nanf(""));
    capsule.SetVector({std::nanf(""), 0, 0});
    EXPECT_FLOAT_EQ(1.0f, capsule.GetRadius());
    EXPECT_FLOAT_EQ(0.01f, capsule.GetVector().x);
    EFShapeBBox box(&t);
    // The square root of 9 + 16 + 0 is 5; a zero extent is accepted.
    box.SetHalfExtents({3, 4, 0});
    EXPECT_FLOAT_EQ(5.0f, box.GetMaxRadius());
    box.SetHalfExtents({-1, 1, 1});
    EXPECT_FLOAT_EQ(3.0f, box.GetHalfExtents().x);
    box.SetMaxRadius(-2);
    EXPECT_FLOAT_EQ(5.0f, box.GetMaxRadius());
}

TEST(EFShape, AlignUpLocalMatrix)
{
    DTTransfo t;
    EFShapeSphere shape(&t);
    // The length of 2 shows that up need not be a unit vector.
    shape.AlignUpLocalMatrix({0, 2, 0});
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_FLOAT_EQ(DTMatrix::Identity().m[i][j], shape.GetLocalMatrix()->m[i][j]);
    shape.AlignUpLocalMatrix({1, 0, 0});  // along the X axis: the fallback axis is used
    const DTMatrix& m = *shape.GetLocalMatrix();
    EXPECT_FLOAT_EQ(1.0f, m.GetUp().x);
    // This triple product is 1 for a rotation and would be -1 for a mirrored basis.
    const DTVector3d cross = m.GetRight().CrossProduct(m.GetUp());
    EXPECT_NEAR(1.0f, cross * m.GetAt(), 1e-6f);  // a proper rotation
    EXPECT_NEAR(0.0f, m.GetRight() * m.GetUp(), 1e-6f);
}

}  // namespace
