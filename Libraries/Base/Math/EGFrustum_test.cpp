/*
 * Checks planes and frustums against plane equations worked out by hand and against sample points.
 * Inside() classifies a point by the outward normals and ExpectPlane() compares one plane's four
 * numbers. The plane tests cover EGPlane::Transform, which the frustum transform applies to each
 * of its six planes. For rigid matrices the sample points are carried by MulRow from the test
 * utilities, and must then lie on the moved plane or keep their side of the moved frustum.
 */
#include "Libraries/Base/Math/EGFrustum.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Libraries/Base/Math/DTMatrix.h"
#include "Libraries/Base/Math/EGPlane.h"
#include "Libraries/Base/Math/MathTestUtil.h"

using namespace mathtest;

namespace
{
// A point exactly on a plane counts as inside, since only n . p > d rejects it.
bool Inside(const EGFrustum& f, const DTVector3d& p)
{
    for (const EGPlane& plane : f.mPlanes)
        if (plane.mNormal * p > plane.mfDistance)
            return false;
    return true;
}

// A tolerance of 0 asks for equal values, yet still accepts -0 for 0, which negated or multiplied
// components can produce.
void ExpectPlane(const EGPlane& plane, double nx, double ny, double nz, double d, double tolerance)
{
    EXPECT_NEAR(nx, plane.mNormal.x, tolerance);
    EXPECT_NEAR(ny, plane.mNormal.y, tolerance);
    EXPECT_NEAR(nz, plane.mNormal.z, tolerance);
    EXPECT_NEAR(d, plane.mfDistance, tolerance);
}
}  // namespace

TEST(EGPlane, SetThroughThreePoints)
{
    EGPlane p;
    // The cross product is (-1, 0, 0) x (-1, 1, 0) = (0, 0, -1). Swapping the first and third
    // points, as below, reverses the normal, so the order of the points decides which side is
    // outside.
    p.Set(DTVector3d(0, 0, 0), DTVector3d(1, 0, 0), DTVector3d(0, 1, 0));
    ExpectPlane(p, 0, 0, -1, 0, 0);
    p.Set(DTVector3d(0, 1, 0), DTVector3d(1, 0, 0), DTVector3d(0, 0, 0));
    ExpectPlane(p, 0, 0, 1, 0, 0);
    // An oblique plane passes through all three points with a unit normal.
    const DTVector3d a(1, 2, 3), b(-2, 0.5f, 4), c(0, -1, -1);
    p.Set(a, b, c);
    EXPECT_NEAR(1.0, p.mNormal.Length(), 1e-6);
    for (const DTVector3d& q : {a, b, c})
        EXPECT_NEAR(p.mfDistance, p.mNormal * q, 1e-5);
}

TEST(EGPlane, TransformByARigidMatrixMovesThePlaneWithItsPoints)
{
    Lcg rng(31);
    DTMatrix m = DTMatrix::mIdentity;
    // Transform turns the normal by the 3x3 part as it stands, so the test needs a rotation and
    // translation without scale for the plane to follow its points.
    m.EulerToMatrix(DTVector3d(0.4f, -1.3f, 2.2f));
    m.GetPos() = DTVector3d(3, -7, 11);
    EGPlane plane;
    const DTVector3d a(1, 2, 3), b(-2, 0.5f, 4), c(0, -1, -1);
    plane.Set(a, b, c);
    EGPlane moved;
    plane.Transform(m, &moved);
    const DMat dm = ToD(m);
    for (const DTVector3d& q : {a, b, c})
    {
        // The 1.0 makes q a point, so the position row is added; each moved point must then
        // satisfy n . p = d of the moved plane.
        const DVec w = MulRow(ToD(q), 1.0, dm);
        EXPECT_NEAR(moved.mfDistance, moved.mNormal.x * w.x + moved.mNormal.y * w.y + moved.mNormal.z * w.z,
                    1e-4);
    }
    // In place gives the same plane.
    EGPlane inPlace = plane;
    inPlace.Transform(m, &inPlace);
    EXPECT_EQ(moved.mfDistance, inPlace.mfDistance);
    EXPECT_EQ(moved.mNormal.y, inPlace.mNormal.y);
}

TEST(EGFrustum, PerspectiveFrustum)
{
    EGFrustum f;
    f.SetFromCameraParams(1, 1, 1, 100, EGPROJECTION_PERSPECTIVE);
    EXPECT_EQ(EGPROJECTION_PERSPECTIVE, f.meProjectionType);
    // At z = 50 the half width of 1 has opened to 50, so x = 60 is outside; the clip distances 1
    // and 100 reject z = 0.5 and z = 101.
    EXPECT_TRUE(Inside(f, DTVector3d(0, 0, 50)));
    EXPECT_FALSE(Inside(f, DTVector3d(0, 0, 0.5f)));
    EXPECT_FALSE(Inside(f, DTVector3d(60, 0, 50)));
    EXPECT_FALSE(Inside(f, DTVector3d(0, 0, 101)));
    // The side normals start as (1, 0, -1) and the like, of length sqrt(2), so each non-zero
    // component becomes sqrt(0.5).
    const double r = std::sqrt(0.5);
    // With normal (0, 0, -1) the near distance is negative: -z <= -1 means z >= 1.
    ExpectPlane(f.mPlanes[EGFrustum::kNear], 0, 0, -1, -1, 0);
    ExpectPlane(f.mPlanes[EGFrustum::kFar], 0, 0, 1, 100, 0);
    ExpectPlane(f.mPlanes[EGFrustum::kPosX], r, 0, -r, 0, 1e-7);
    ExpectPlane(f.mPlanes[EGFrustum::kNegX], -r, 0, -r, 0, 1e-7);
    ExpectPlane(f.mPlanes[EGFrustum::kPosY], 0, r, -r, 0, 1e-7);
    ExpectPlane(f.mPlanes[EGFrustum::kNegY], 0, -r, -r, 0, 1e-7);

    // A wide window: side normals are (+-1, 0, -w) / sqrt(1 + w^2); the corner ray lies on the sides.
    f.SetFromCameraParams(2, 0.5f, 0.1f, 10, EGPROJECTION_PERSPECTIVE);
    ExpectPlane(f.mPlanes[EGFrustum::kPosX], 1 / std::sqrt(5.0), 0, -2 / std::sqrt(5.0), 0, 1e-7);
    // At z = 5 the window reaches 2 * 5 = 10 in x and 0.5 * 5 = 2.5 in y, so (9.5, 2.45) is inside
    // while x = 10.5 and y = -2.55 are outside.
    EXPECT_TRUE(Inside(f, DTVector3d(1.9f * 5, 0.49f * 5, 5)));
    EXPECT_FALSE(Inside(f, DTVector3d(2.1f * 5, 0, 5)));
    EXPECT_FALSE(Inside(f, DTVector3d(0, -0.51f * 5, 5)));
}

TEST(EGFrustum, OrthographicFrustum)
{
    EGFrustum f;
    f.SetFromCameraParams(4, 3, 1, 100, EGPROJECTION_ORTHOGRAPHIC);
    // The orthographic extents do not grow with distance: at z = 10 the limits are still 4 and 3.
    EXPECT_TRUE(Inside(f, DTVector3d(3.9f, -2.9f, 10)));
    EXPECT_FALSE(Inside(f, DTVector3d(4.1f, 0, 10)));
    EXPECT_FALSE(Inside(f, DTVector3d(0, -3.1f, 10)));
    ExpectPlane(f.mPlanes[EGFrustum::kNegX], -1, 0, 0, 4, 0);
    ExpectPlane(f.mPlanes[EGFrustum::kPosY], 0, 1, 0, 3, 0);
    // Any type other than 0 is orthographic.
    f.SetFromCameraParams(4, 3, 1, 100, static_cast<EGProjectionType_e>(7));
    ExpectPlane(f.mPlanes[EGFrustum::kPosX], 1, 0, 0, 4, 0);
}

TEST(EGFrustum, TransformPlanes)
{
    EGFrustum f;
    f.SetFromCameraParams(1, 0.75f, 1, 100, EGPROJECTION_PERSPECTIVE);

    EGFrustum same;
    // Multiplying by 1 and adding 0 does not round, so the identity must give back equal planes
    // with tolerance 0.
    f.TransformPlanes(DTMatrix::mIdentity, same);
    for (int i = 0; i < EGFrustum::kNbPlanes; ++i)
        ExpectPlane(same.mPlanes[i], f.mPlanes[i].mNormal.x, f.mPlanes[i].mNormal.y, f.mPlanes[i].mNormal.z,
                    f.mPlanes[i].mfDistance, 0);

    DTMatrix translation = DTMatrix::mIdentity;
    const DTVector3d t(5, -6, 7);
    translation.GetPos() = t;
    EGFrustum moved;
    f.TransformPlanes(translation, moved);
    for (int i = 0; i < EGFrustum::kNbPlanes; ++i)
    {
        const EGPlane& p = f.mPlanes[i];
        // A translation keeps the normals and adds n . t to the distance. For the near plane this
        // is -1 + (0, 0, -1) . (5, -6, 7) = -8, meaning z >= 8, which is the old limit of 1 moved
        // by 7.
        ExpectPlane(moved.mPlanes[i], p.mNormal.x, p.mNormal.y, p.mNormal.z,
                    double(p.mfDistance) + double(p.mNormal * t), 1e-5);
    }

    // A camera placed by a rigid matrix: camera-space points inside stay inside once carried to world space.
    DTMatrix camera = DTMatrix::mIdentity;
    camera.EulerToMatrix(DTVector3d(0.3f, 1.0f, -0.5f));
    camera.GetPos() = DTVector3d(10, 20, 30);
    EGFrustum world;
    f.TransformPlanes(camera, world);
    const DMat dc = ToD(camera);
    Lcg rng(32);
    for (int n = 0; n < 200; ++n)
    {
        // The ranges go beyond the far window of 100 by 75 and beyond both clip distances, so
        // samples can fall on either side of every plane.
        const DTVector3d local(rng.Next(-120, 120), rng.Next(-90, 90), rng.Next(-10, 120));
        const DVec w = MulRow(ToD(local), 1.0, dc);
        // Skip points too close to a plane for float rounding to decide.
        bool nearPlane = false;
        // The normals are unit length, so this difference is the distance to the plane in world
        // units.
        for (const EGPlane& p : f.mPlanes)
            nearPlane = nearPlane || std::fabs(p.mNormal * local - p.mfDistance) < 1e-2f;
        if (!nearPlane)
        {
            // A rigid move preserves distances to the planes, so the local and world answers must
            // agree whether the point is inside or outside.
            EXPECT_EQ(Inside(f, local), Inside(world, DTVector3d(float(w.x), float(w.y), float(w.z))));
        }
    }
}

TEST(EGFrustum, TransformPlanesKeepsTheTargetsProjectionType)
{
    EGFrustum ortho;
    ortho.SetFromCameraParams(4, 3, 1, 100, EGPROJECTION_ORTHOGRAPHIC);
    EGFrustum target;
    // Set to the type the source does not have, so that a copied type would show.
    target.meProjectionType = EGPROJECTION_PERSPECTIVE;
    ortho.TransformPlanes(DTMatrix::mIdentity, target);
    EXPECT_EQ(EGPROJECTION_PERSPECTIVE, target.meProjectionType);
    ExpectPlane(target.mPlanes[EGFrustum::kPosX], 1, 0, 0, 4, 0);
}
