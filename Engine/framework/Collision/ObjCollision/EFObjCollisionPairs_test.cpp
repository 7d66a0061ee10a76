// Every pairwise test of the object-collision kinds against the double-precision reference, on seeded
// random scenes, then the cases worked out by hand and the degenerate ones.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/framework/Collision/ObjCollision/EFCollisionReference_testutil.h"

using namespace colltest;

namespace
{

constexpr int kCases = 3000;

// One random pair: the primitive under test, its partner, the motion and the reference distance.
struct PairCase
{
    database::EFObjCollisionPrim* mpThis;
    database::EFObjCollisionPrim* mpOther;
    DV mMotion;
    Distance mDistance;
};

// Runs kCases scenes of one pair and reports the first disagreements with the reference.
void RunPairs(uint32_t seed, const std::function<PairCase(Scene&)>& make, const Tolerance& tol = Tolerance())
{
    int failures = 0, contacts = 0, overlaps = 0, misses = 0;
    for (int i = 0; i < kCases; ++i)
    {
        Scene scene(seed * 7919u + uint32_t(i));
        const PairCase c = make(scene);
        const EFCheckCollisionIn in = {1.0f, F(c.mMotion)};
        EFCheckCollisionOut out = {};
        const unsigned long code = c.mpThis->CheckObjPrimCollision(in, out, c.mpOther);
        const Expected e = Reference(c.mDistance, c.mMotion, 1.0);
        contacts += e.mKind == Expected::kMoving;
        overlaps += e.mKind == Expected::kStatic;
        misses += e.mKind == Expected::kNone;
        const std::string why = Compare(code, out, e, c.mMotion, tol);
        if (!why.empty() && ++failures <= 5)
            ADD_FAILURE() << "case " << i << ": " << why;
    }
    EXPECT_EQ(0, failures);
    // The scenes cover every outcome.
    EXPECT_GT(contacts, kCases / 20);
    EXPECT_GT(overlaps, kCases / 20);
    EXPECT_GT(misses, kCases / 20);
}

TEST(ObjCollisionPairs, SphereAgainstSphere)
{
    RunPairs(1, [](Scene& s) {
        auto* a = s.Sphere(s.RandomVector(3.0), float(s.Uniform(0.0, 1.5)));
        auto* b = s.Sphere(s.RandomVector(3.0), float(s.Uniform(0.0, 1.5)));
        const DV ca = D(a->GetPos()), cb = D(b->GetPos());
        const double r = double(a->GetRadius()) + b->GetRadius();
        return PairCase{a, b, s.RandomVector(6.0), [=](DV o) { return Len(ca + o - cb) - r; }};
    });
}

TEST(ObjCollisionPairs, SphereAgainstCapsuleBothWays)
{
    for (bool mirrored : {false, true})
    {
        RunPairs(2, [mirrored](Scene& s) {
            auto* a = s.Sphere(s.RandomVector(3.0), float(s.Uniform(0.0, 1.2)));
            auto* b = s.Capsule(s.RandomVector(3.0), s.RandomVector(1.5), float(s.Uniform(0.05, 1.2)));
            const DV ca = D(a->GetPos()), p = Scene::CapsuleEnd(*b, -1), q = Scene::CapsuleEnd(*b, 1);
            const double r = double(a->GetRadius()) + b->GetShapeT().GetRadius();
            if (mirrored)
                return PairCase{b, a, s.RandomVector(6.0),
                                [=](DV o) { return PointSegmentDistance(ca - o, p, q) - r; }};
            return PairCase{a, b, s.RandomVector(6.0), [=](DV o) { return PointSegmentDistance(ca + o, p, q) - r; }};
        });
    }
}

TEST(ObjCollisionPairs, CapsuleAgainstCapsule)
{
    RunPairs(3, [](Scene& s) {
        auto* a = s.Capsule(s.RandomVector(3.0), s.RandomVector(1.5), float(s.Uniform(0.05, 1.0)));
        auto* b = s.Capsule(s.RandomVector(3.0), s.RandomVector(1.5), float(s.Uniform(0.05, 1.0)));
        const DV p1 = Scene::CapsuleEnd(*a, -1), q1 = Scene::CapsuleEnd(*a, 1);
        const DV p2 = Scene::CapsuleEnd(*b, -1), q2 = Scene::CapsuleEnd(*b, 1);
        const double r = double(a->GetShapeT().GetRadius()) + b->GetShapeT().GetRadius();
        return PairCase{a, b, s.RandomVector(6.0),
                        [=](DV o) { return SegmentSegmentDistance(p1 + o, q1 + o, p2, q2) - r; }};
    });
}

TEST(ObjCollisionPairs, SphereAgainstBoxBothWays)
{
    for (bool mirrored : {false, true})
    {
        RunPairs(4, [mirrored](Scene& s) {
            auto* a = s.Sphere(s.RandomVector(3.0), float(s.Uniform(0.0, 1.2)));
            auto* b = s.Box(s.RandomVector(3.0), DV{s.Uniform(0.1, 1.5), s.Uniform(0.1, 1.5), s.Uniform(0.1, 1.5)},
                            true);
            const DV ca = D(a->GetPos());
            const RefBox box = Scene::ToRef(*b);
            const double r = a->GetRadius();
            if (mirrored)
                return PairCase{b, a, s.RandomVector(6.0),
                                [=](DV o) { return SignedPointBoxDistance(ca - o, box) - r; }};
            return PairCase{a, b, s.RandomVector(6.0), [=](DV o) { return SignedPointBoxDistance(ca + o, box) - r; }};
        });
    }
}

// Capsules of every proportion against rotated boxes, a share of them degenerate: the shortest segment a
// capsule keeps (0.01), no radius, and a segment along a box axis (its side parallel to four edges). The
// test is exact up to float rounding: positions hold to about 1e-6, which a slanting approach stretches along
// the motion (measured over 80,000 scenes: 5e-5 in time, 5e-7 in depth, normals within 0.9999998).
TEST(ObjCollisionPairs, CapsuleAgainstBoxBothWays)
{
    Tolerance tol;
    tol.mfTime = 2e-4;
    tol.mfDepth = 1e-5;
    tol.mfNormalDot = 0.9999;
    for (bool mirrored : {false, true})
    {
        RunPairs(5, [mirrored](Scene& s) {
            const double kind = s.Uniform(0.0, 1.0);
            const bool alongAxis = kind >= 0.2 && kind < 0.3;
            DV w = kind < 0.1 ? DV{0, 0, 0} : s.RandomVector(1.2);
            if (alongAxis)
            {
                w = {0, 0, 0};
                (&w.x)[int(s.Uniform(0.0, 3.0))] = s.Uniform(0.2, 1.2);
            }
            const float radius = kind >= 0.1 && kind < 0.2 ? 0.0f : float(s.Uniform(0.05, 1.0));
            auto* a = s.Capsule(s.RandomVector(3.0), w, radius);
            auto* b = s.Box(s.RandomVector(3.0), DV{s.Uniform(0.1, 1.5), s.Uniform(0.1, 1.5), s.Uniform(0.1, 1.5)},
                            !alongAxis);
            const DV p = Scene::CapsuleEnd(*a, -1), q = Scene::CapsuleEnd(*a, 1);
            const RefBox box = Scene::ToRef(*b);
            const double r = radius;
            if (mirrored)
                return PairCase{b, a, s.RandomVector(6.0),
                                [=](DV o) { return SignedSegmentBoxDistance(p - o, q - o, box) - r; }};
            return PairCase{a, b, s.RandomVector(6.0),
                            [=](DV o) { return SignedSegmentBoxDistance(p + o, q + o, box) - r; }};
        }, tol);
    }
}

TEST(ObjCollisionPairs, BoxAgainstBox)
{
    RunPairs(6, [](Scene& s) {
        auto* a = s.Box(s.RandomVector(3.0), DV{s.Uniform(0.1, 1.5), s.Uniform(0.1, 1.5), s.Uniform(0.1, 1.5)}, true);
        auto* b = s.Box(s.RandomVector(3.0), DV{s.Uniform(0.1, 1.5), s.Uniform(0.1, 1.5), s.Uniform(0.1, 1.5)}, true);
        const RefBox ra = Scene::ToRef(*a), rb = Scene::ToRef(*b);
        return PairCase{a, b, s.RandomVector(6.0), [=](DV o) {
                            RefBox moved = ra;
                            moved.mCentre = ra.mCentre + o;
                            return BoxBoxSeparation(moved, rb);
                        }};
    });
}

}  // namespace
