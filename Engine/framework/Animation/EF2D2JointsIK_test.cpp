// The two-joint IK solver against the analytic two-bone solution in double precision: the root stays, the
// end lands at the target distance given by the law of cosines (clamped to the reach), the middle joint
// keeps the side of the chain's plane it was on, and one shortest swing turns the chain onto the target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "Engine/framework/Animation/EF2D2JointsIK.h"

namespace
{
// Vector in double precision, so that the expected poses carry far less rounding error than the
// float solver under test. Unit divides by the length and needs a vector that is not zero.
struct D3
{
    double x, y, z;
    D3 operator+(const D3& b) const { return {x + b.x, y + b.y, z + b.z}; }
    D3 operator-(const D3& b) const { return {x - b.x, y - b.y, z - b.z}; }
    D3 operator*(double s) const { return {x * s, y * s, z * s}; }
    double Dot(const D3& b) const { return x * b.x + y * b.y + z * b.z; }
    D3 Cross(const D3& b) const { return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x}; }
    double Len() const { return std::sqrt(Dot(*this)); }
    D3 Unit() const { return *this * (1.0 / Len()); }
};
D3 Of(const DTVector3d& v)
{
    return {v.x, v.y, v.z};
}
DTVector3d To(const D3& v)
{
    return DTVector3d(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}
// Rodrigues: v turned by angle about the unit axis k.
D3 Turn(const D3& v, const D3& k, double angle)
{
    return v * std::cos(angle) + k.Cross(v) * std::sin(angle) + k * (k.Dot(v) * (1 - std::cos(angle)));
}

// parent -> root -> middle -> end, each with a seeded rotation and offset.
struct Chain
{
    // Joints in order from the top. The first two get a free offset, while the last two get the
    // bones: their x is at least 0.6, so no bone comes near the zero length that Solve refuses.
    DTTransfo parent, root, middle, end;
    explicit Chain(std::mt19937& rng, bool withParent = true)
    {
        std::uniform_real_distribution<float> angle(-3.0f, 3.0f), offset(-1.0f, 1.0f), bone(0.6f, 2.5f);
        DTTransfo* joints[4] = {&parent, &root, &middle, &end};
        for (int i = 0; i < 4; ++i)
        {
            DTMatrix& m = joints[i]->GetLMatrix();
            m = DTMatrix::Identity();
            m.EulerToMatrix(DTVector3d(angle(rng), angle(rng), angle(rng)));
            m.GetPos() = i < 2 ? DTVector3d(offset(rng), offset(rng), offset(rng))
                               : DTVector3d(bone(rng), offset(rng) * 0.8f, offset(rng) * 0.8f);
        }
        // Without this link the root has no parent, which takes the solver through its identity
        // case.
        if (withParent)
            parent.AddChild(&root);
        root.AddChild(&middle);
        middle.AddChild(&end);
        // The local matrices were written directly, so the world matrices below the root must be
        // worked out again before they are read.
        root.SetDirty();
    }
    D3 R() const { return Of(root.GetWMatrix().GetPos()); }
    D3 M() const { return Of(middle.GetWMatrix().GetPos()); }
    D3 E() const { return Of(end.GetWMatrix().GetPos()); }
};

// The analytic pose: middle and end world positions after solving to target from the pose (R, M, E).
void Analytic(const D3& R, const D3& M, const D3& E, const D3& target, D3& newM, D3& newE)
{
    // Builds the triangle of the two bones and the clamped distance d first along the old
    // direction u, then turns it as a whole onto the target direction w.
    const double L1 = (M - R).Len(), L2 = (E - M).Len();
    const D3 u = (E - R).Unit();
    const D3 w = (target - R).Unit();
    double d = (target - R).Len();
    d = std::min(d, L1 + L2 - 1e-4);
    // A target nearer than the difference of the bones gives the folded pose. With bones 2 and 1
    // and a target at 0.5, d becomes 1.
    d = std::max(d, std::fabs(L1 - L2));
    const double rootAngle = std::acos(std::max(-1.0, std::min(1.0, (L1 * L1 + d * d - L2 * L2) / (2 * L1 * d))));
    const D3 along = M - R;
    // The part of the root bone at right angles to u points to the side on which the middle joint
    // lies, so the bend stays on that side. A straight chain has no such part and cannot be used
    // here.
    const D3 side = (along - u * along.Dot(u)).Unit();
    const D3 bentM = (u * std::cos(rootAngle) + side * std::sin(rootAngle)) * L1;
    const D3 bentE = u * d;
    const D3 axis = u.Cross(w);
    const double swing = std::atan2(axis.Len(), u.Dot(w));
    // When u and w lie on one line their cross product vanishes and has no unit vector, so the
    // bent pose is returned without a swing.
    if (axis.Len() < 1e-12)
    {
        newM = R + bentM;
        newE = R + bentE;
        return;
    }
    newM = R + Turn(bentM, axis.Unit(), swing);
    newE = R + Turn(bentE, axis.Unit(), swing);
}
}  // namespace

TEST(TwoJointsIKTest, SeededTargetsMatchTheAnalyticSolution)
{
    std::mt19937 rng(4811);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), fraction(0.0, 1.0);
    struct Case
    {
        const char* name;
        double minReach, maxReach;  // distance to the root as fractions between |L1 - L2| and L1 + L2 (>1: beyond)
    };
    // Fractions below 0 mean a target nearer than the folded chain, and fractions above 1 one
    // beyond the stretched chain.
    const Case cases[] = {{"reachable", 0.05, 0.95}, {"out of reach", 1.2, 3.0}, {"too near: folds", -0.9, -0.1}};
    EF2D2JointsIK ik;
    for (const Case& c : cases)
    {
        for (int run = 0; run < 40; ++run)
        {
            // Every fourth run, starting with the first, leaves out the parent.
            Chain chain(rng, run % 4 != 0);
            // Taken before Solve, because the expected pose is worked out from the old positions.
            const D3 R = chain.R(), M = chain.M(), E = chain.E();
            const double L1 = (M - R).Len(), L2 = (E - M).Len();
            const double lo = std::fabs(L1 - L2), hi = L1 + L2;
            const double f = c.minReach + (c.maxReach - c.minReach) * fraction(rng);
            // With bones 2 and 1, lo is 1 and hi is 3: f = 0.5 gives a distance of 2, f = 1.2
            // gives 3.4, and f = -0.9 gives 1 * 0.1 = 0.1.
            const double distance = f < 0 ? lo * (1 + f) : lo + (hi - lo) * f;
            const D3 dir = D3{unit(rng), unit(rng), unit(rng)}.Unit();
            const D3 target = R + dir * distance;
            ASSERT_TRUE(ik.Solve(chain.end, To(target)));

            D3 wantM, wantE;
            Analytic(R, M, E, target, wantM, wantE);
            // Float error grows with the size of the chain, so the tolerance does too: a reach of
            // 3 allows 8e-4.
            const double tol = 2e-4 * (1 + hi);
            EXPECT_LT((chain.R() - R).Len(), 1e-5) << c.name << " " << run << ": the root stays";
            EXPECT_LT((chain.E() - wantE).Len(), tol) << c.name << " " << run;
            EXPECT_LT((chain.M() - wantM).Len(), tol) << c.name << " " << run;
            // The solver may only rotate, so both bones must keep their length whatever the
            // target.
            EXPECT_NEAR((chain.M() - chain.R()).Len(), L1, tol) << c.name << " " << run;
            EXPECT_NEAR((chain.E() - chain.M()).Len(), L2, tol) << c.name << " " << run;
            if (f >= 0 && f <= 1)
            {
                EXPECT_LT((chain.E() - target).Len(), tol) << c.name << " " << run << ": reaches the target";
            }
            if (f > 1)
            {
                // A target out of reach must leave the end 0.0001 short of full stretch.
                EXPECT_NEAR((chain.E() - R).Len(), hi - 1e-4, tol) << c.name << " " << run;
            }
        }
    }
}

TEST(TwoJointsIKTest, TargetsOnTheBoneLineAndAtTheRoot)
{
    std::mt19937 rng(4812);
    EF2D2JointsIK ik;
    for (int run = 0; run < 20; ++run)
    {
        struct Case
        {
            const char* name;
            double along;  // target = R + along * (E - R)
        };
        // For a target behind the root the swing is half a turn, whose axis is not unique. This
        // test therefore compares lengths, distance and direction and does not use Analytic.
        for (const Case& c : {Case{"present end", 1.0}, Case{"on the line, nearer", 0.8}, Case{"on the line, beyond", 9.0},
                              Case{"behind the root", -0.9}, Case{"at the root", 0.0}})
        {
            Chain chain(rng);
            const D3 R = chain.R(), M = chain.M(), E = chain.E();
            const double L1 = (M - R).Len(), L2 = (E - M).Len();
            const D3 target = R + (E - R) * c.along;
            ASSERT_TRUE(ik.Solve(chain.end, To(target))) << c.name;
            const double tol = 2e-4 * (1 + L1 + L2);
            EXPECT_NEAR((chain.M() - chain.R()).Len(), L1, tol) << c.name;
            EXPECT_NEAR((chain.E() - chain.M()).Len(), L2, tol) << c.name;
            const D3 reached = chain.E() - R;
            if (c.along == 0.0)
            {
                // Folded as far as the bones allow, along the present direction.
                const double fold = std::max(std::fabs(L1 - L2), 1e-4 * (L1 + L2));
                EXPECT_NEAR(reached.Len(), fold, tol) << c.name;
                // With the target at the root, target - R has no direction, so the checks below
                // would divide by zero.
                continue;
            }
            double want = std::min((target - R).Len(), L1 + L2 - 1e-4);
            // The target at 0.8 or -0.9 of the present distance can be nearer than the bones fold,
            // in which case the fold distance is the one expected.
            want = std::max(want, std::fabs(L1 - L2));
            EXPECT_NEAR(reached.Len(), want, tol) << c.name;
            // A dot product of 1 - 1e-5 allows about 0.0045 rad between the two directions.
            EXPECT_GT(reached.Unit().Dot((target - R).Unit()), 1 - 1e-5) << c.name << ": towards the target";
            // For the present end the wanted angles equal the present ones and the swing is zero,
            // so both joints must stay in place.
            if (c.along == 1.0)
            {
                EXPECT_LT((chain.M() - M).Len(), tol) << "nothing moves";
                EXPECT_LT((chain.E() - E).Len(), tol) << "nothing moves";
            }
        }
    }
}

TEST(TwoJointsIKTest, StraightChainBendsAboutZ)
{
    DTTransfo root, middle, end;
    // Both bones lie along x, so their cross product is zero and the chain itself gives no plane
    // to bend in. The test fixes the outcome for this case: a bend about z.
    middle.GetLMatrix().GetPos() = DTVector3d(2, 0, 0);
    end.GetLMatrix().GetPos() = DTVector3d(1, 0, 0);
    root.AddChild(&middle);
    middle.AddChild(&end);
    EF2D2JointsIK ik;
    // The chain is 3 long and has to fit a distance of 2 along x. The middle joint therefore
    // leaves the line, to x = 1.75 and 0.968 to one side in y.
    ASSERT_TRUE(ik.Solve(end, DTVector3d(2, 0, 0)));
    for (const DTTransfo* j : {&root, &middle})
    {
        const DTMatrix& m = j->GetLMatrix();
        // A turn about z leaves the z row and column of the matrix alone, which these three
        // elements show.
        EXPECT_NEAR(m.m[2][2], 1.0f, 1e-6f) << "z stays";
        EXPECT_NEAR(m.m[2][0], 0.0f, 1e-6f);
        EXPECT_NEAR(m.m[0][2], 0.0f, 1e-6f);
    }
    EXPECT_NEAR(end.GetWMatrix().GetPos().x, 2.0f, 1e-4f);
    EXPECT_NEAR(end.GetWMatrix().GetPos().y, 0.0f, 1e-4f);
    EXPECT_NEAR(end.GetWMatrix().GetPos().z, 0.0f, 1e-4f);
    // The law of cosines: L1 = 2, L2 = 1, distance 2 bends the middle by pi - acos(1/4).
    const DTVector3d a = middle.GetWMatrix().GetPos() - root.GetWMatrix().GetPos();
    const DTVector3d b = end.GetWMatrix().GetPos() - middle.GetWMatrix().GetPos();
    EXPECT_NEAR(std::acos((a * b) / (a.Length() * b.Length())), M_PI - std::acos(0.25), 1e-4);
}

TEST(TwoJointsIKTest, MatrixFormGivesTheEndTheTargetMatrix)
{
    std::mt19937 rng(4813);
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f), unit(-1.0f, 1.0f);
    EF2D2JointsIK ik;
    for (int run = 0; run < 20; ++run)
    {
        Chain chain(rng);
        DTMatrix target = DTMatrix::Identity();
        target.EulerToMatrix(DTVector3d(angle(rng), angle(rng), angle(rng)));
        const D3 R = chain.R();
        const double reach = (chain.M() - R).Len() + (chain.E() - chain.M()).Len();
        // Reachable and not: the end takes the target's place either way.
        const double distance = reach * (run % 2 ? 0.7 : 1.6);
        target.GetPos() = To(R + D3{unit(rng), unit(rng), unit(rng)}.Unit() * distance);
        ASSERT_TRUE(ik.Solve(chain.end, target));
        const DTMatrix& world = chain.end.GetWMatrix();
        // The first three columns hold everything that varies: the orientation in rows 0 to 2 and
        // the position in row 3.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(world.m[i][j], target.m[i][j], 3e-4f) << run << " [" << i << "][" << j << "]";
    }
}

TEST(TwoJointsIKTest, ChainsWithoutASolutionAreRefusedUnchanged)
{
    EF2D2JointsIK ik;
    struct Case
    {
        const char* name;
        DTVector3d middle, end;
        float parentScale;
        DTVector3d target;
    };
    // The end offset is relative to the middle joint, so (1, 0, 0) followed by (-1, 0, 0) puts the
    // end back at the root. In the last case a z scale of 0 flattens the world matrices; the bones
    // lie in x and y and keep their length, so the refusal comes from the missing inverse.
    const Case cases[] = {
        {"end bone of no length", {1, 0, 0}, {0, 0, 0}, 1, {1, 1, 0}},
        {"root bone of no length", {0, 0, 0}, {1, 0, 0}, 1, {1, 1, 0}},
        {"end at the root", {1, 0, 0}, {-1, 0, 0}, 1, {1, 1, 0}},
        {"target not a number", {1, 0, 0}, {1, 0, 0}, 1, {std::nanf(""), 0, 0}},
        {"flat world above the root", {1, 0, 0}, {0, 1, 0}, 0, {1, 1, 0}},
    };
    for (const Case& c : cases)
    {
        DTTransfo parent, root, middle, end;
        parent.GetLMatrix().m[2][2] = c.parentScale;
        middle.GetLMatrix().GetPos() = c.middle;
        end.GetLMatrix().GetPos() = c.end;
        parent.AddChild(&root);
        root.AddChild(&middle);
        middle.AddChild(&end);
        parent.SetDirty();
        const DTMatrix before[3] = {root.GetLMatrix(), middle.GetLMatrix(), end.GetLMatrix()};
        EXPECT_FALSE(ik.Solve(end, c.target)) << c.name;
        const DTTransfo* after[3] = {&root, &middle, &end};
        // Compares bytes and not values within a tolerance, since a refused call may not write to
        // these matrices at all.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(std::memcmp(&before[i], &after[i]->GetLMatrix(), sizeof(DTMatrix)), 0) << c.name;
    }
    // Here the end joint has a parent but no grandparent, so there is no root to turn.
    DTTransfo lone, child;
    lone.AddChild(&child);
    EXPECT_FALSE(ik.Solve(child, DTVector3d(1, 0, 0))) << "two joints are no chain";
}
