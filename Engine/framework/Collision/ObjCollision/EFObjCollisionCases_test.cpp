// Shared routines, rays, escape directions, environment polygons and attribute words: the cases worked
// out by hand, the degenerate ones, and seeded random checks against the double-precision reference.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Engine/framework/Collision/ObjCollision/EFCollisionReference_testutil.h"
#include "Libraries/Base/Math/DTRandom.h"

using namespace colltest;
using database::EFObjCollisionPrim;

namespace
{

// Each component is compared on its own with an absolute tolerance, so a failure names the
// component that is off.
void ExpectVec(DTVector3d expected, DTVector3d actual, float tol = 1e-5f)
{
    EXPECT_NEAR(expected.x, actual.x, tol);
    EXPECT_NEAR(expected.y, actual.y, tol);
    EXPECT_NEAR(expected.z, actual.z, tol);
}

// Each block sets one shared routine a case small enough to solve on paper, then changes one input
// to reach another return code.
TEST(SharedRoutines, HandWorkedCases)
{
    {
        EFCheckSphereSphereCollisionIn in = {{5, 0, 0}, {-4, 0, 0}, 2};
        EFCheckSphereSphereCollisionOut out;
        EXPECT_EQ(0x1u, EFObjCollisionPrim::CheckSphereSphereCollision(in, out));
        // The centres are 5 apart and touch at 2, so the closing speed of 4 gives (5 - 2) / 4 =
        // 0.75.
        EXPECT_FLOAT_EQ(0.75f, out.mfTime);
        ExpectVec({-3, 0, 0}, out.mDisplacement);
        ExpectVec({1, 0, 0}, out.mNormal);
        in.mMotion = {4, 0, 0};
        EXPECT_EQ(0x20u, EFObjCollisionPrim::CheckSphereSphereCollision(in, out));
        // Moving apart, 5 + 4t equals 2 or -2 at t = -0.75 and -1.75. The smaller root is reported
        // even though the code says there is no contact ahead.
        EXPECT_FLOAT_EQ(-1.75f, out.mfTime);
        in.mOffset = {0, 0, 0};
        EXPECT_EQ(0x8u, EFObjCollisionPrim::CheckSphereSphereCollision(in, out));
        // Equal centres give no direction to normalise, so the routine must fall back to a fixed
        // one.
        ExpectVec({0, 0, 1}, out.mNormal);
    }
    {
        EFCheckSphereVectorCollisionIn in = {{10, 0, 0}, {5, 3, 0}, {0, -2, 0}, 1};
        EFCheckSphereVectorCollisionOut out;
        EXPECT_EQ(0x101u, EFObjCollisionPrim::CheckSphereVectorCollision(in, out));
        // The point starts 3 above the middle of the segment and touches at a height of 1, so a
        // speed of 2 takes (3 - 1) / 2 = 1.
        EXPECT_FLOAT_EQ(1.0f, out.mfTime);
        ExpectVec({0, 1, 0}, out.mNormal);
        ExpectVec({0, -2, 0}, out.mDisplacement);
        // This motion runs parallel to the segment at a height of 3, so the distance stays above
        // the radius of 1.
        in.mMotion = {3, 0, 0};
        EXPECT_EQ(0x10u, EFObjCollisionPrim::CheckSphereVectorCollision(in, out));
    }
    {
        EFCheckSphereSweepCollisionIn in = {{10, 0, 0}, {12, 0, 0}, {-4, 0, 0}, 1, 1.0f};
        EFCheckSphereSweepCollisionOut out;
        EXPECT_EQ(0x1u, EFObjCollisionPrim::CheckSphereSweepCollision(in, out));
        // The capsule's round end reaches x = 10 + 1 = 11, and the point covers the gap from 12 in
        // 1 / 4 = 0.25. A time limit of 0.2 below is therefore too short.
        EXPECT_FLOAT_EQ(0.25f, out.mfTime);
        ExpectVec({1, 0, 0}, out.mNormal);
        in.mfMaxTime = 0.2f;
        EXPECT_EQ(0x4u, EFObjCollisionPrim::CheckSphereSweepCollision(in, out));
    }
    {
        EFVectorVectorNearestPointIn in = {{2, 0, 0}, {0, 2, 0}, {1, -1, 1}, 10};
        EFVectorVectorNearestPointOut out;
        EXPECT_EQ(0x2500u, EFObjCollisionPrim::GetVectorVectorNearestPoint(in, out));
        // The segments cross at (1, 0) when seen along z and are 1 apart in height. A distance
        // limit of 0.5 then rejects the same pair.
        EXPECT_FLOAT_EQ(1.0f, out.mfDistance);
        ExpectVec({0, 0, 1}, out.mNormal);
        in.mfMaxDistance = 0.5f;
        EXPECT_EQ(0x4u, EFObjCollisionPrim::GetVectorVectorNearestPoint(in, out));
        in = {{4, 0, 0}, {4, 0, 0}, {2, 1, 0}, 10};
        EXPECT_EQ(0x2500u, EFObjCollisionPrim::GetVectorVectorNearestPoint(in, out));
        // Parallel segments share the stretch from x = 2 to x = 4, where the distance is the plain
        // offset in y.
        EXPECT_FLOAT_EQ(1.0f, out.mfDistance);
        ExpectVec({0, 1, 0}, out.mNormal);
        in.mOffset = {6, 1, 0};
        EXPECT_EQ(0xC80u, EFObjCollisionPrim::GetVectorVectorNearestPoint(in, out));
        // With no shared stretch the nearest points are two ends, at x = 4 and x = 6 and 1 apart
        // in y: sqrt(4 + 1).
        EXPECT_FLOAT_EQ(std::sqrt(5.0f), out.mfDistance);
    }
    {
        EFCheckInfiniteVectorVectorCollisionIn in = {{1, 0, 0}, {0, 0, 1}, {0, 3, 0}, {0, -1, 0}, 1};
        EFCheckInfiniteVectorVectorCollisionOut out;
        EXPECT_EQ(0x1u, EFObjCollisionPrim::CheckInfiniteVectorVectorCollision(in, out));
        // The lines along x and z are 3 apart and touch at 1, closing at a speed of 1. This
        // routine takes no time limit, so a time of 2 is a valid answer.
        EXPECT_FLOAT_EQ(2.0f, out.mfTime);
        ExpectVec({0, 1, 0}, out.mNormal);
    }
}

// Degenerate input gives finite results: zero radius, zero-length segments and motions, touching and
// parallel segments.
TEST(SharedRoutines, DegenerateInputStaysFinite)
{
    EFCheckSphereSphereCollisionIn ss = {{2, 0, 0}, {-4, 0, 0}, 0};
    EFCheckSphereSphereCollisionOut ssOut;
    EXPECT_EQ(0x1u, EFObjCollisionPrim::CheckSphereSphereCollision(ss, ssOut));
    // With no radius the contact happens where the two centres coincide, 2 / 4 = 0.5, and the
    // normal must still be finite there.
    EXPECT_FLOAT_EQ(0.5f, ssOut.mfTime);
    EXPECT_TRUE(IsFiniteVector(ssOut.mNormal));
    ss.mMotion = {0, 0, 0};
    EXPECT_EQ(0x10u, EFObjCollisionPrim::CheckSphereSphereCollision(ss, ssOut));

    // A capsule of no length is its end sphere.
    EFCheckSphereSweepCollisionIn sw = {{0, 0, 0}, {3, 0, 0}, {-4, 0, 0}, 1, 1};
    EFCheckSphereSweepCollisionOut swOut;
    EXPECT_EQ(0x1u, EFObjCollisionPrim::CheckSphereSweepCollision(sw, swOut));
    // The gap is 3 - 1 = 2 and the speed 4.
    EXPECT_FLOAT_EQ(0.5f, swOut.mfTime);

    // Segment 1 of no length: the distance from its point to segment 2.
    EFVectorVectorNearestPointIn np = {{0, 0, 0}, {0, 4, 0}, {3, -2, 0}, 10};
    EFVectorVectorNearestPointOut npOut;
    // Only bit 0x400 is checked, which the successful codes 0x2500 and 0xC80 above have in common;
    // the rest of the code may differ in these borderline cases.
    EXPECT_NE(0u, EFObjCollisionPrim::GetVectorVectorNearestPoint(np, npOut) & 0x400u);
    EXPECT_FLOAT_EQ(3.0f, npOut.mfDistance);
    ExpectVec({1, 0, 0}, npOut.mNormal);
    // Touching at an end, and parallel touching.
    np = {{2, 0, 0}, {0, 2, 0}, {2, 0, 0}, 10};
    EXPECT_NE(0u, EFObjCollisionPrim::GetVectorVectorNearestPoint(np, npOut) & 0x400u);
    EXPECT_FLOAT_EQ(0.0f, npOut.mfDistance);
    // At zero distance the difference of the nearest points has no direction, so the case asks
    // only for a finite normal.
    EXPECT_TRUE(IsFiniteVector(npOut.mNormal));
    np = {{2, 0, 0}, {2, 0, 0}, {2, 0, 0}, 10};
    EXPECT_NE(0u, EFObjCollisionPrim::GetVectorVectorNearestPoint(np, npOut) & 0x400u);
    EXPECT_FLOAT_EQ(0.0f, npOut.mfDistance);
}

// Nearest points of two segments against the distance of an independent closest-point computation.
TEST(SharedRoutines, NearestPointsMatchTheReference)
{
    Scene s(11);
    for (int i = 0; i < 5000; ++i)
    {
        // Every tenth case makes B a multiple of A, so that parallel and opposed segments, which
        // random vectors would hardly ever give, are covered 500 times.
        const DV A = s.RandomVector(3.0), B = i % 10 == 0 ? A * s.Uniform(-2.0, 2.0) : s.RandomVector(3.0);
        const DV d = s.RandomVector(3.0);
        EFVectorVectorNearestPointIn in = {F(A), F(B), F(d), 100};
        EFVectorVectorNearestPointOut out;
        ASSERT_NE(0u, EFObjCollisionPrim::GetVectorVectorNearestPoint(in, out) & 0x400u) << i;
        const double ref = SegmentSegmentDistance({0, 0, 0}, A, d, d + B);
        // The tolerance grows with the distance, since float rounding does too.
        ASSERT_NEAR(ref, out.mfDistance, 2e-4 * (1.0 + ref)) << "case " << i;
    }
}

// The capsule sweep of the shared routines against the time at which a moving point comes within r of
// the segment.
TEST(SharedRoutines, CapsuleSweepMatchesTheReference)
{
    Scene s(12);
    int failures = 0;
    for (int i = 0; i < 5000; ++i)
    {
        const DV D = s.RandomVector(2.0), P = s.RandomVector(3.0), V = s.RandomVector(6.0);
        const double r = s.Uniform(0.0, 1.0);
        EFCheckSphereSweepCollisionIn in = {F(D), F(P), F(V), float(r), 1.0f};
        EFCheckSphereSweepCollisionOut sOut;
        const unsigned long code = EFObjCollisionPrim::CheckSphereSweepCollision(in, sOut);
        // Fixing the capsule and moving the point by o turns the sweep into one distance function,
        // which goes to zero or below at contact.
        const Expected e = Reference([=](DV o) { return PointSegmentDistance(P + o, {0, 0, 0}, D) - r; }, V, 1.0);
        // The radius only fills the depth field here, because the comparison of static depth is
        // switched off below.
        EFCheckCollisionOut out = {sOut.mNormal, F(V * sOut.mfTime), float(r), sOut.mfTime};
        // Start within reach: 0x8 (an end) or 0x101 at time 0 (the side).
        const unsigned long as = (code & 0x8) || ((code & 0x1) && sOut.mfTime == 0.0f)
                                     ? EFCOLL_STATIC
                                     : ((code & 0x1) ? EFCOLL_MOVING : EFCOLL_NONE);
        Tolerance tol;
        tol.mbCheckStaticDepth = tol.mbCheckStaticNormal = false;
        const std::string why = Compare(as, out, e, V, tol);
        // The counter goes up only for a real disagreement. The first five are described, and the
        // check after the loop gives the total.
        if (!why.empty() && ++failures <= 5)
            ADD_FAILURE() << "case " << i << ": " << why;
    }
    EXPECT_EQ(0, failures);
}

// Runs pairs through CheckObjPrimCollision, so the dispatch by shape is tested along with each
// pair's own routine. Code 1 is a contact during the motion, 2 an overlap at the start and 0 no
// contact.
TEST(ObjCollisionCases, PairsWorkedByHand)
{
    Scene s(1);
    EFCheckCollisionOut out;
    {
        auto* a = s.Sphere({0, 0, 0}, 1);
        auto* b = s.Sphere({-1, 0, 0}, 1);
        EXPECT_EQ(2u, a->CheckObjPrimCollision({1, {0, 0, 0}}, out, b));
        // The radii sum to 2 and the centres are 1 apart, leaving a depth of 1. The normal points
        // from the other sphere to the one asked.
        EXPECT_FLOAT_EQ(1.0f, out.mfDepth);
        ExpectVec({1, 0, 0}, out.mNormal);
        auto* c = s.Sphere({0, 0, 0}, 1);
        EXPECT_EQ(2u, a->CheckObjPrimCollision({1, {0, 0, 0}}, out, c));
        // With equal centres the depth is the whole sum of the radii and the normal a fixed axis,
        // here y.
        EXPECT_FLOAT_EQ(2.0f, out.mfDepth);
        ExpectVec({0, 1, 0}, out.mNormal);
    }
    auto* box = s.Box({0, 0, 0}, {1, 1, 1}, false);
    {
        auto* a = s.Sphere({2, 0, 0}, 0.5f);
        EXPECT_EQ(1u, a->CheckObjPrimCollision({1, {-2, 0, 0}}, out, box));
        // The gap is 2 - 1 - 0.5 = 0.5 at a speed of 2. The two calls after this miss because the
        // sphere moves away, and because 0.2 ends before 0.25.
        EXPECT_FLOAT_EQ(0.25f, out.mfTime);
        ExpectVec({1, 0, 0}, out.mNormal);
        ExpectVec({-0.5f, 0, 0}, out.mDisplacement);
        EXPECT_EQ(0u, a->CheckObjPrimCollision({1, {2, 0, 0}}, out, box));
        EXPECT_EQ(0u, a->CheckObjPrimCollision({0.2f, {-2, 0, 0}}, out, box));
        auto* b = s.Sphere({1.2f, 0, 0}, 0.5f);
        EXPECT_EQ(2u, b->CheckObjPrimCollision({1, {0, 0, 0}}, out, box));
        EXPECT_NEAR(0.3f, out.mfDepth, 1e-6f);
        ExpectVec({1, 0, 0}, out.mNormal);
        auto* c = s.Sphere({1.2f, 1.2f, 0}, 0.5f);
        EXPECT_EQ(2u, c->CheckObjPrimCollision({1, {0, 0, 0}}, out, box));
        // The centre is 0.2 outside two faces, so the nearest point lies on the edge, sqrt(0.04 +
        // 0.04) away.
        EXPECT_NEAR(0.5f - std::sqrt(0.08f), out.mfDepth, 1e-6f);
        ExpectVec({std::sqrt(0.5f), std::sqrt(0.5f), 0}, out.mNormal);
        // A centre exactly on an edge or a corner of the box.
        for (DV at : {DV{1, 1, 0}, DV{1, 1, 1}, DV{1, 0, 0}})
        {
            auto* d = s.Sphere(at, 0.5f);
            EXPECT_EQ(2u, d->CheckObjPrimCollision({1, {0, 0, 0}}, out, box));
            // The centre is at distance 0 from the box, so the depth is the full radius. The
            // direction to the nearest point vanishes, and the normal has to come from elsewhere
            // and still have length 1.
            EXPECT_FLOAT_EQ(0.5f, out.mfDepth);
            EXPECT_TRUE(IsFiniteVector(out.mNormal));
            EXPECT_NEAR(1.0f, out.mNormal.Length(), 1e-6f);
        }
    }
    {
        auto* a = s.Capsule({0, 0, 0}, {0, 1, 0}, 0.5f);
        auto* b = s.Capsule({0.8, 0, 0}, {0, 1, 0}, 0.5f);
        EXPECT_EQ(2u, a->CheckObjPrimCollision({1, {0, 0, 0}}, out, b));
        // Parallel sides 0.8 apart with radii that sum to 1.
        EXPECT_NEAR(0.2f, out.mfDepth, 1e-6f);
        ExpectVec({-1, 0, 0}, out.mNormal);
        auto* c = s.Capsule({0, 0, 3}, {1, 0, 0}, 0.5f);
        auto* d = s.Capsule({0, 0, 0}, {0, 1, 0}, 0.5f);
        EXPECT_EQ(1u, c->CheckObjPrimCollision({1, {0, 0, -4}}, out, d));
        // The axes cross at right angles 3 apart and touch at 1, so the gap of 2 closes at a speed
        // of 4 in 0.5.
        EXPECT_FLOAT_EQ(0.5f, out.mfTime);
        ExpectVec({0, 0, 1}, out.mNormal);
        ExpectVec({0, 0, -2}, out.mDisplacement);
        auto* e = s.Capsule({3, 0, 0}, {0, 0.5, 0}, 0.5f);
        EXPECT_EQ(1u, e->CheckObjPrimCollision({1, {-2, 0, 0}}, out, box));
        EXPECT_FLOAT_EQ(0.75f, out.mfTime);
        ExpectVec({1, 0, 0}, out.mNormal);
        auto* f = s.Capsule({1.2, 0, 0}, {0, 0.5, 0}, 0.5f);
        EXPECT_EQ(2u, f->CheckObjPrimCollision({1, {0, 0, 0}}, out, box));
        EXPECT_NEAR(0.3f, out.mfDepth, 1e-6f);
        ExpectVec({1, 0, 0}, out.mNormal);
        auto* g = s.Capsule({3, 0, 0}, {0, 0.5, 0}, 0.5f);
        // The capsule slides along z while its gap of 1.5 in x stays open.
        EXPECT_EQ(0u, g->CheckObjPrimCollision({1, {0, 0, 1}}, out, box));
        // The rounded parts: a side parallel to an edge, a corner against the side.
        auto* h = s.Capsule({3, 3, 0}, {0, 0, 0.5}, 0.5f);
        EXPECT_EQ(1u, h->CheckObjPrimCollision({1, {-2, -2, 0}}, out, box));
        // The axis starts 2 * sqrt(2) from the box's edge and moves that same distance in one unit
        // of time, so contact comes 0.5 / (2 * sqrt(2)) before the end.
        EXPECT_NEAR(1.0f - 0.25f / std::sqrt(2.0f), out.mfTime, 1e-6f);
        ExpectVec({std::sqrt(0.5f), std::sqrt(0.5f), 0}, out.mNormal);
        const float third = 1.0f / std::sqrt(3.0f);
        auto* k = s.Capsule(DV{1, 1, 1} + DV{1, 1, 1} * (3.0 / std::sqrt(3.0)), {0.5, -0.5, 0}, 0.5f);
        EXPECT_EQ(1u, k->CheckObjPrimCollision({1, DTVector3d(-4, -4, -4) * third}, out, box));
        // The centre starts 3 from the corner on its diagonal, and the axis is perpendicular to
        // that diagonal, so the gap is 3 - 0.5 = 2.5 at a speed of 4.
        EXPECT_NEAR(0.625f, out.mfTime, 1e-6f);
        ExpectVec({third, third, third}, out.mNormal);
        // A segment through the box beside an edge leaves it fastest across the edge, not through a face.
        auto* m = s.Capsule({0.9, 0.9, 0}, {2, -2, 0}, 0.1f);
        EXPECT_EQ(2u, m->CheckObjPrimCollision({1, {0, 0, 0}}, out, box));
        // The axis runs along x + y = 1.8, which passes sqrt(2) - 1.8 / sqrt(2), about 0.141,
        // inside the edge. The radius of 0.1 adds to that.
        EXPECT_NEAR(0.1f + std::sqrt(2.0f) - 1.8f / std::sqrt(2.0f), out.mfDepth, 1e-6f);
        ExpectVec({std::sqrt(0.5f), std::sqrt(0.5f), 0}, out.mNormal);
        // Against a sphere: the sphere's answer mirrored.
        auto* sphere = s.Sphere({2, 0, 0}, 0.5f);
        EXPECT_EQ(1u, a->CheckObjPrimCollision({1, {2, 0, 0}}, out, sphere));
        // A copy is needed because the next call writes to out again.
        const EFCheckCollisionOut fromCapsule = out;
        EXPECT_EQ(1u, sphere->CheckObjPrimCollision({1, {-2, 0, 0}}, out, a));
        EXPECT_FLOAT_EQ(out.mfTime, fromCapsule.mfTime);
        ExpectVec(-out.mNormal, fromCapsule.mNormal);
    }
    {
        auto* a = s.Box({0, 0, 0}, {1, 1, 1}, false);
        auto* b = s.Box({3, 0, 0}, {1, 1, 1}, false);
        EXPECT_EQ(1u, a->CheckObjPrimCollision({1, {4, 0, 0}}, out, b));
        // The facing sides are at 1 and 2, and the gap of 1 closes at a speed of 4.
        EXPECT_FLOAT_EQ(0.25f, out.mfTime);
        ExpectVec({-1, 0, 0}, out.mNormal);
        EXPECT_EQ(0u, a->CheckObjPrimCollision({1, {-4, 0, 0}}, out, b));
        auto* c = s.Box({1.5, 0.2, 0}, {1, 1, 1}, false);
        EXPECT_EQ(2u, a->CheckObjPrimCollision({1, {0, 0, 0}}, out, c));
        // The overlaps are 0.5 in x, 1.8 in y and 2 in z, so x is the shortest way out.
        EXPECT_NEAR(0.5f, out.mfDepth, 1e-6f);
        ExpectVec({-1, 0, 0}, out.mNormal);
        // Boxes sharing a face touch without overlapping; pushed together they meet at once.
        auto* d = s.Box({2, 0, 0}, {1, 1, 1}, false);
        EXPECT_EQ(0u, a->CheckObjPrimCollision({1, {0, 0, 0}}, out, d));
        EXPECT_EQ(1u, a->CheckObjPrimCollision({1, {1, 0, 0}}, out, d));
        EXPECT_FLOAT_EQ(0.0f, out.mfTime);
        ExpectVec({-1, 0, 0}, out.mNormal);
    }
}

// t is both the limit and the result of RayIntersect, so it is set again before each ray; a value
// left from an earlier hit would shorten the next one.
TEST(ObjCollisionCases, RaysAndEscapes)
{
    Scene s(2);
    EFRayIntersectOut out = {};
    float t = 1;
    auto* sphere = s.Sphere({0, 0, 0}, 1);
    EXPECT_EQ(1u, sphere->RayIntersect({{-5, 0, 0}, {10, 0, 0}, {}, 0}, out, t));
    // The ray meets the surface at x = -1, after 4 of its 10 units.
    EXPECT_FLOAT_EQ(0.4f, t);
    ExpectVec({-1, 0, 0}, out.mNormal);
    t = 0.3f;
    EXPECT_EQ(0u, sphere->RayIntersect({{-5, 0, 0}, {10, 0, 0}, {}, 0}, out, t));
    EXPECT_FLOAT_EQ(0.3f, t);
    t = 1;
    EXPECT_EQ(1u, sphere->RayIntersect({{0, 0, 0}, {10, 0, 0}, {}, 0}, out, t));
    EXPECT_FLOAT_EQ(0.0f, t);

    auto* capsule = s.Capsule({0, 0, 0}, {0, 1, 0}, 0.5f);
    t = 1;
    EXPECT_EQ(1u, capsule->RayIntersect({{-2, 0, 0}, {4, 0, 0}, {}, 0}, out, t));
    // The side of the capsule is at x = -0.5, after 1.5 of 4 units.
    EXPECT_FLOAT_EQ(0.375f, t);
    ExpectVec({-1, 0, 0}, out.mNormal);

    auto* box = s.Box({0, 0, 0}, {1, 1, 1}, false);
    t = 1;
    EXPECT_EQ(1u, box->RayIntersect({{5, 0, 0}, {-10, 0, 0}, {}, 0}, out, t));
    EXPECT_FLOAT_EQ(0.4f, t);
    ExpectVec({1, 0, 0}, out.mNormal);
    t = 1;
    EXPECT_EQ(1u, box->RayIntersect({{0.2f, 0.9f, 0}, {-10, 0, 0}, {}, 0}, out, t));
    EXPECT_FLOAT_EQ(0.0f, t);
    // From inside, the distances to the faces are 0.8 in x, 0.1 in y and 1 in z. The nearest face
    // gives the normal, whatever way the ray points.
    ExpectVec({0, 1, 0}, out.mNormal);

    // Random rays against each kind: the hit time is where the ray point first enters the volume.
    for (int i = 0; i < 3000; ++i)
    {
        // Each case has a seed of its own, so one that fails can be rebuilt from its number
        // without running those before it.
        Scene r(1000u + uint32_t(i));
        auto* sp = r.Sphere(r.RandomVector(2.0), float(r.Uniform(0.1, 1.5)));
        auto* bx = r.Box(r.RandomVector(2.0), DV{r.Uniform(0.1, 1.5), r.Uniform(0.1, 1.5), r.Uniform(0.1, 1.5)}, true);
        auto* cp = r.Capsule(r.RandomVector(2.0), r.RandomVector(1.2), float(r.Uniform(0.1, 1.0)));
        const DV o = r.RandomVector(4.0), v = r.RandomVector(8.0);
        const RefBox rb = Scene::ToRef(*bx);
        const DV sc = D(sp->GetPos()), p = Scene::CapsuleEnd(*cp, -1), q = Scene::CapsuleEnd(*cp, 1);
        const double sr = sp->GetRadius(), cr = cp->GetShapeT().GetRadius();
        // Each distance is a function of the offset along the ray and is negative inside the
        // volume, so one reference search serves all three kinds.
        const std::pair<EFObjCollisionPrim*, Distance> kinds[] = {
            {sp, [=](DV x) { return Len(o + x - sc) - sr; }},
            {bx, [=](DV x) { return SignedPointBoxDistance(o + x, rb); }},
            {cp, [=](DV x) { return PointSegmentDistance(o + x, p, q) - cr; }},
        };
        for (const auto& k : kinds)
        {
            const Expected e = Reference(k.second, v, 1.0);
            float time = 1;
            EFRayIntersectOut hit = {};
            const unsigned long code = k.first->RayIntersect({F(o), F(v), {}, 0}, hit, time);
            if (e.mKind == Expected::kStatic)
            {
                EXPECT_EQ(1u, code) << i;
                // A ray that starts inside must report exactly 0, so no tolerance is allowed.
                EXPECT_EQ(0.0f, time) << i;
            }
            else if (e.mKind == Expected::kMoving)
            {
                ASSERT_EQ(1u, code) << i;
                // Multiplying by the ray's length turns the tolerance into a distance in space, so
                // that short and long rays are held to the same accuracy.
                EXPECT_NEAR(e.mfTime * Len(v), time * Len(v), 2e-3) << i;
                EXPECT_GT(Dot(D(hit.mNormal), e.mNormal), 0.99) << i;
            }
            else if (e.mKind == Expected::kNone)
            {
                EXPECT_EQ(0u, code) << i;
            }
        }
    }

    DTVector3d escape, direction(3, 5, 4);
    sphere->GetEscapeNoPF({0, 0, 0}, escape, direction);
    // The position is the sphere's centre and gives no direction, so the one passed in is used
    // without its height: (3, 0, 4) / 5.
    ExpectVec({0.6f, 0, 0.8f}, escape);
    auto* axis = s.Capsule({0, 0, 0}, {1, 0, 0}, 0.5f);
    axis->GetEscapeNoPF({0, 0, 2}, escape, direction);
    ExpectVec({0, 0, 1}, escape);
    axis->GetEscapeNoPF({0, 0, -2}, escape, direction);
    ExpectVec({0, 0, -1}, escape);
    // The next position lies on the capsule's own line, where no side is nearer. The generator is
    // seeded so the outcome repeats, and only a flat direction of length 1 is required.
    DTSrand(5);
    axis->GetEscapeNoPF({3, 0, 0}, escape, direction);
    EXPECT_FLOAT_EQ(0.0f, escape.y);
    EXPECT_NEAR(1.0f, escape.Length(), 1e-6f);
    box->GetEscapeNoPF({2, 0, 2}, escape, direction);
    ExpectVec({std::sqrt(0.5f), 0, std::sqrt(0.5f)}, escape);
    box->GetEscapeNoPF({0.9f, 0, 0.2f}, escape, direction);
    // Inside the box, the x face is 0.1 away and the z face 0.8.
    ExpectVec({1, 0, 0}, escape);
}

// The square of side 2 in the plane y = 0, facing +y.
TestPolygon Square(uint32_t attributes)
{
    // The first two edges, (2, 0, 0) and (0, 0, -2), have the cross product (0, 4, 0), so
    // reversing this order would turn the face down.
    return TestPolygon({{-1, 0, 1}, {1, 0, 1}, {1, 0, -1}, {-1, 0, -1}}, attributes);
}

// Sets the three attribute settings against contacts from the front and the back, moving and at
// rest, then tries edges, corners and the other primitives.
TEST(EnvPolygon, WorkedByHand)
{
    Scene s(3);
    EFCheckCollisionOut out;
    TestPolygon both = Square(kEnvAttribBackContacts), front = Square(0), passThrough = Square(kEnvAttribFrontOnly);
    auto* a = s.Sphere({0, 2, 0}, 0.5f);
    EXPECT_EQ(1u, a->CheckEnvCollision({1, {0, -4, 0}}, out, front.Get()));
    EXPECT_FLOAT_EQ(0.375f, out.mfTime);
    ExpectVec({0, 1, 0}, out.mNormal);
    ExpectVec({0, -1.5f, 0}, out.mDisplacement);
    EXPECT_EQ(0u, a->CheckEnvCollision({1, {0, 4, 0}}, out, front.Get()));
    auto* b = s.Sphere({0, -2, 0}, 0.5f);
    // The same upward motion from below is tried on all three polygons, and only the one that
    // reports back contacts answers, with a normal facing down.
    EXPECT_EQ(0u, b->CheckEnvCollision({1, {0, 4, 0}}, out, passThrough.Get()));
    EXPECT_EQ(0u, b->CheckEnvCollision({1, {0, 4, 0}}, out, front.Get()));
    EXPECT_EQ(1u, b->CheckEnvCollision({1, {0, 4, 0}}, out, both.Get()));
    ExpectVec({0, -1, 0}, out.mNormal);
    auto* c = s.Sphere({0, 0.3f, 0}, 0.5f);
    EXPECT_EQ(2u, c->CheckEnvCollision({1, {0, 0, 0}}, out, front.Get()));
    EXPECT_NEAR(0.2f, out.mfDepth, 1e-6f);
    auto* d = s.Sphere({0, -0.3f, 0}, 0.5f);
    // At rest the side of the centre decides: 0.3 below the plane is a back contact, which the
    // plain polygon refuses.
    EXPECT_EQ(0u, d->CheckEnvCollision({1, {0, 0, 0}}, out, front.Get()));
    EXPECT_EQ(2u, d->CheckEnvCollision({1, {0, 0, 0}}, out, both.Get()));
    ExpectVec({0, -1, 0}, out.mNormal);
    auto* e = s.Sphere({1.2f, 0.1f, 0}, 0.5f);
    EXPECT_EQ(2u, e->CheckEnvCollision({1, {0, 0, 0}}, out, front.Get()));
    // The centre is 0.2 beyond the edge and 0.1 above it, so the distance is sqrt(0.05) and the
    // normal slants outward.
    EXPECT_NEAR(0.5f - std::sqrt(0.05f), out.mfDepth, 1e-6f);
    ExpectVec(DTVector3d(0.2f, 0.1f, 0) / std::sqrt(0.05f), out.mNormal);
    auto* f = s.Sphere({1.6f, 2, 0}, 0.5f);
    // At x = 1.6 the sphere passes 0.6 from the edge, more than its radius.
    EXPECT_EQ(0u, f->CheckEnvCollision({1, {0, -4, 0}}, out, front.Get()));
    // A centre exactly on an edge and a vertex.
    for (DV at : {DV{1, 0, 0}, DV{1, 0, 1}})
    {
        auto* g = s.Sphere(at, 0.5f);
        EXPECT_EQ(2u, g->CheckEnvCollision({1, {0, 0, 0}}, out, both.Get()));
        EXPECT_TRUE(IsFiniteVector(out.mNormal));
    }
    auto* h = s.Capsule({0, 2, 0}, {0.5, 0, 0}, 0.5f);
    EXPECT_EQ(1u, h->CheckEnvCollision({1, {0, -4, 0}}, out, front.Get()));
    EXPECT_FLOAT_EQ(0.375f, out.mfTime);
    ExpectVec({0, 1, 0}, out.mNormal);
    auto* k = s.Capsule({0, 0.2, 0}, {0, 0.5, 0}, 0.3f);
    EXPECT_EQ(2u, k->CheckEnvCollision({1, {0, 0, 0}}, out, front.Get()));
    // The axis runs from y = -0.3 to y = 0.7 through the face. Its distance is 0, so the depth is
    // the whole radius.
    EXPECT_NEAR(0.3f, out.mfDepth, 1e-6f);
    ExpectVec({0, 1, 0}, out.mNormal);
    // Crossing the plane beyond two edges, a capsule overlaps the nearer one, not the one it is farther
    // outside of.
    auto* m = s.Capsule({1.1, 0.04, 1.12}, {-0.8, 0.08, -0.16}, 0.1f);
    EXPECT_EQ(2u, m->CheckEnvCollision({1, {0, 0, 0}}, out, front.Get()));
    // The axis crosses the plane at (1.5, 0, 1.2), outside two edges. Its nearest approach is to
    // the edge z = 1, at (0.7, 0.08, 1.04), and sqrt(0.0064 + 0.0016) = sqrt(0.008).
    EXPECT_NEAR(0.1f - std::sqrt(0.008f), out.mfDepth, 1e-6f);
    ExpectVec(DTVector3d(0, 2, 1) / std::sqrt(5.0f), out.mNormal);
    auto* box = s.Box({0, 1.5, 0}, {0.5, 0.5, 0.5}, false);
    EXPECT_EQ(0u, box->CheckEnvCollision({1, {0, 4, 0}}, out, passThrough.Get()));
    EXPECT_EQ(1u, box->CheckEnvCollision({1, {0, -4, 0}}, out, front.Get()));
    EXPECT_FLOAT_EQ(0.25f, out.mfTime);
    ExpectVec({0, 1, 0}, out.mNormal);
}

// A random convex polygon, points on an ellipse in a random plane, that reports back contacts (so that the
// attribute rules take nothing away).
TestPolygon RandomPolygon(Scene& s, int count)
{
    const DV centre = s.RandomVector(1.0);
    DV u = s.RandomVector(1.0), w = s.RandomVector(1.0);
    u = u * (1.0 / Len(u));
    DV n = Cross(u, w);
    n = n * (1.0 / Len(n));
    // u and v are perpendicular unit vectors in the plane, so a and b below are the true half axes
    // of the ellipse.
    const DV v = Cross(n, u);
    std::vector<DTVector3d> vertices;
    const double a = s.Uniform(0.5, 2.0), b = s.Uniform(0.5, 2.0);
    for (int k = 0; k < count; ++k)
    {
        // Each vertex stays within the middle of its own slice, from 0.1 to 0.9. Neighbours are
        // thus at least 0.2 of a slice apart and in order, which keeps the polygon convex with no
        // repeated points.
        const double angle = 6.283185307179586 * (k + s.Uniform(0.1, 0.9)) / count;
        vertices.push_back(F(centre + u * (a * std::cos(angle)) + v * (b * std::sin(angle))));
    }
    return TestPolygon(vertices, kEnvAttribBackContacts);
}

// 3000 seeded scenes of a random polygon and a motion; check gives a primitive's disagreement with the
// reference ("" when they agree).
void RunPolygonScenes(uint32_t seed,
                      const std::function<std::string(Scene&, TestPolygon&, const std::vector<DV>&, DV)>& check)
{
    int failures = 0;
    for (int i = 0; i < 3000; ++i)
    {
        Scene s(seed + uint32_t(i));
        // Gives 3 to 7 vertices in turn. The polygon, the motion and then the primitive draw from
        // one generator, so a change in their order changes every scene.
        TestPolygon polygon = RandomPolygon(s, 3 + i % 5);
        const DV motion = s.RandomVector(5.0);
        const std::string why = check(s, polygon, polygon.Ref(), motion);
        if (!why.empty() && ++failures <= 5)
            ADD_FAILURE() << "case " << i << ": " << why;
    }
    EXPECT_EQ(0, failures);
}

// The box turns at most 17 polygon vertices into its own space: a regular polygon under a falling box
// is hit with 17 vertices and refused with 18 (reported, no contact), never read past its buffer.
TEST(EnvPolygon, ABoxTakesPolygonsOfUpTo17Vertices)
{
    Scene s(1);
    auto* box = s.Box({0, 1.5, 0}, {0.5, 0.5, 0.5}, false);
    // Covers the smallest polygon, both sides of the limit and a count far beyond it.
    for (unsigned n : {3u, 16u, 17u, 18u, 40u})
    {
        std::vector<DTVector3d> ring;
        for (unsigned i = 0; i < n; ++i)
        {
            // Clockwise seen from above, as Square is: the face points up.
            const double a = -2.0 * M_PI * i / n;
            ring.emplace_back(float(2.0 * std::cos(a)), 0.0f, float(2.0 * std::sin(a)));
        }
        // Attributes of 0 refuse back contacts, so the ring has to face up; facing down, even the
        // small polygons would give 0.
        TestPolygon polygon(ring, 0);
        EFCheckCollisionOut out;
        EXPECT_EQ(n <= 17u ? 1u : 0u, box->CheckEnvCollision({1, {0, -4, 0}}, out, polygon.Get()))
            << n;
    }
}

TEST(EnvPolygon, SphereMatchesTheReference)
{
    RunPolygonScenes(5000, [](Scene& s, TestPolygon& polygon, const std::vector<DV>& ref, DV motion) {
        auto* sp = s.Sphere(s.RandomVector(2.5), float(s.Uniform(0.05, 1.0)));
        const DV c = D(sp->GetPos());
        const double r = sp->GetRadius();
        // The offset moves the sphere's centre and the polygon stays put, so contact is where this
        // distance falls to the radius.
        const Expected e = Reference([&](DV o) { return PointPolygonDistance(c + o, ref) - r; }, motion, 1.0);
        EFCheckCollisionOut out = {};
        return Compare(sp->CheckEnvCollision({1.0f, F(motion)}, out, polygon.Get()), out, e, motion);
    });
}

TEST(EnvPolygon, CapsuleMatchesTheReference)
{
    RunPolygonScenes(9000, [](Scene& s, TestPolygon& polygon, const std::vector<DV>& ref, DV motion) {
        auto* cp = s.Capsule(s.RandomVector(2.5), s.RandomVector(1.0), float(s.Uniform(0.05, 1.0)));
        const DV p = Scene::CapsuleEnd(*cp, -1), q = Scene::CapsuleEnd(*cp, 1);
        const double r = cp->GetShapeT().GetRadius();
        const Expected e = Reference([&](DV o) { return SegmentPolygonDistance(p + o, q + o, ref) - r; }, motion, 1.0);
        // Float rounding only (measured over 20,000 scenes: 7e-6 in time, 4e-7 in depth, normals within
        // 0.9999999). A segment through the polygon is at no distance from it over a range of moves: no
        // normal to compare.
        Tolerance tol;
        tol.mfTime = 2e-4;
        tol.mfDepth = 1e-5;
        tol.mfNormalDot = 0.9999;
        // A depth equal to the radius means that the axis itself touches or pierces the polygon.
        tol.mbCheckStaticNormal = !(e.mKind == Expected::kStatic && e.mfDepth > r - 1e-6);
        EFCheckCollisionOut out = {};
        return Compare(cp->CheckEnvCollision({1.0f, F(motion)}, out, polygon.Get()), out, e, motion, tol);
    });
}

// Shows how authored words and runtime changes combine: a bit changed at runtime keeps its value
// when new defaults arrive, until it is unlocked.
TEST(ObjCollisionPrim, OverridesAndLocks)
{
    Scene s(4);
    auto* p = s.Sphere({0, 0, 0}, 1);
    uint32_t authored[11] = {0x10, 7};
    p->SetDefaultAttribs(authored);
    EXPECT_TRUE(p->IsDisabled());
    p->ResetIntAttribBits(0, 0x10);
    EXPECT_EQ(0u, p->GetIntAttrib(0));
    EXPECT_FALSE(p->IsDisabled());
    authored[0] = 0x13;
    p->SetDefaultAttribs(authored);
    // Bit 0x10 was cleared at runtime, so of 0x13 only 0x03 gets through.
    EXPECT_EQ(0x03u, p->GetIntAttrib(0));
    p->SetIntAttribValue(1, 0xABCD);
    authored[1] = 0x1234;
    p->SetDefaultAttribs(authored);
    EXPECT_EQ(0xABCDu, p->GetIntAttrib(1));
    p->UnlockIntAttrib(1, 0xFFFFFFFF);
    // The default that arrived while the word was locked was kept underneath, and unlocking brings
    // it out.
    EXPECT_EQ(0x1234u, p->GetIntAttrib(1));
    p->SetIntAttribBits(2, 0x6);
    p->ResetIntAttribBits(2, 0x6);
    authored[2] = 0xF;
    p->SetDefaultAttribs(authored);
    // Bits 0x6 were set and then cleared; the last change holds, so 0xF comes through as 0x9.
    EXPECT_EQ(0x9u, p->GetIntAttrib(2));
    // Words past the eleventh are refused, and nothing beside the words changes.
    const uint32_t before = p->maOverrideMask[10];
    p->SetIntAttribValue(11, 5);
    EXPECT_EQ(0u, p->GetIntAttrib(11));
    EXPECT_EQ(before, p->maOverrideMask[10]);

    // SetTrans moves the cached position by the offset each time, until the next PrecalcPrimData.
    p->SetTrans({1, 0, 0});
    p->SetTrans({1, 0, 0});
    ExpectVec({2, 0, 0}, p->GetPos());
    p->PrecalcPrimData();
    // The recomputed position is the centre plus the last offset alone, not the sum of both.
    ExpectVec({1, 0, 0}, p->GetPos());
}

}  // namespace
