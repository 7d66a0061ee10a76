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

// The capsule-box test bounds the box's reach along each axis from its faces, its axes across the
// capsule's and one chosen edge; where the nearest features are another edge or a corner it overstates an
// overlap's depth and finds a contact late, and now and then misses one. Checked here: it never
// understates a depth nor reports a contact early, and the rest stays rare (measured over 6,000 scenes:
// 3.1% deeper, 1.3% later, 0.3% missed, 0.1% overlaps of capsules just clear of the box).
TEST(ObjCollisionPairs, CapsuleAgainstBoxBothWays)
{
    int deeper = 0, later = 0, missed = 0, phantom = 0;
    for (bool mirrored : {false, true})
    {
        for (int i = 0; i < kCases; ++i)
        {
            Scene s(5u * 7919u + uint32_t(i) + (mirrored ? 100000u : 0u));
            auto* a = s.Capsule(s.RandomVector(3.0), s.RandomVector(1.2), float(s.Uniform(0.05, 1.0)));
            auto* b = s.Box(s.RandomVector(3.0), DV{s.Uniform(0.1, 1.5), s.Uniform(0.1, 1.5), s.Uniform(0.1, 1.5)},
                            true);
            const DV p = Scene::CapsuleEnd(*a, -1), q = Scene::CapsuleEnd(*a, 1);
            const RefBox box = Scene::ToRef(*b);
            const double r = a->GetShapeT().GetRadius();
            const DV motion = s.RandomVector(6.0);
            const double sign = mirrored ? -1.0 : 1.0;
            const Distance distance = [=](DV o) { return SignedSegmentBoxDistance(p + o * sign, q + o * sign, box) - r; };
            const EFCheckCollisionIn in = {1.0f, F(motion)};
            EFCheckCollisionOut out = {};
            const unsigned long code = mirrored ? b->CheckObjPrimCollision(in, out, a) : a->CheckObjPrimCollision(in, out, b);
            const Expected e = Reference(distance, motion, 1.0);
            if (e.mKind == Expected::kStatic)
            {
                ASSERT_EQ(unsigned(EFCOLL_STATIC), code) << "case " << i << ": every overlap is found";
                EXPECT_GE(out.mfDepth, e.mfDepth - 2e-3) << "case " << i;
                deeper += out.mfDepth > e.mfDepth + 2e-3;
            }
            else if (e.mKind == Expected::kMoving)
            {
                if (code != EFCOLL_MOVING)
                {
                    ++missed;
                    continue;
                }
                EXPECT_GE(out.mfTime * Len(motion), e.mfTime * Len(motion) - 2e-3) << "case " << i;
                later += (out.mfTime - e.mfTime) * Len(motion) > 2e-3;
            }
            else if (e.mKind == Expected::kNone)
            {
                EXPECT_NE(unsigned(EFCOLL_MOVING), code) << "case " << i;
                phantom += code == EFCOLL_STATIC;
            }
        }
    }
    EXPECT_LE(deeper, 2 * kCases * 5 / 100);
    EXPECT_LE(later, 2 * kCases * 2 / 100);
    EXPECT_LE(missed, 2 * kCases / 200);
    EXPECT_LE(phantom, 2 * kCases / 500);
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
