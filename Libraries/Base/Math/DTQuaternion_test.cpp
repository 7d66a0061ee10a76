/*
 * Checks DTQuaternion against double-precision references: Hamilton products, Rodrigues rotation,
 * row-vector matrix products and a true spherical interpolation. Most tests draw seeded random
 * inputs, run the float method, and compare with the reference under a tolerance suited to that
 * method; fixed cases cover zero input, half turns, branch choices and aliasing. Where a method
 * may return either q or -q, the test first brings the expected value to the same sign. Inputs are
 * narrowed to float before the call, and results are widened by ToD where a reference needs them.
 */
#include "Libraries/Base/Math/DTQuaternion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Libraries/Base/Math/DTMatrix.h"
#include "Libraries/Base/Math/MathTestUtil.h"

using namespace mathtest;

namespace
{
// Uses an exact root and has no guard for zero length, so callers must pass a non-zero quaternion.
DQuat Normalized(const DQuat& q)
{
    const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return DQuat{q.x / n, q.y / n, q.z / n, q.w / n};
}

double Dot(const DQuat& a, const DQuat& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// Unit quaternion of angle about a unit axis, in double precision.
DQuat AxisAngle(const DVec& k, double angle)
{
    const double s = std::sin(angle / 2);
    return DQuat{k.x * s, k.y * s, k.z * s, std::cos(angle / 2)};
}

// Reference for QLerp: weights sin((1 - t) * theta) / sin(theta) and sin(t * theta) / sin(theta)
// move along the arc at constant speed. b is taken by value so that it can be negated onto a's
// side.
DQuat Slerp(const DQuat& a, DQuat b, double t)
{
    double d = Dot(a, b);
    if (d < 0)
    {
        b = DQuat{-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    // d is not negative here, so theta lies in [0, pi / 2]. fmin stops a dot product rounded above
    // 1 from making acos return NaN.
    const double theta = std::acos(std::fmin(1.0, d));
    // Nearly equal inputs would divide by a sine close to 0, and a is then already the answer to
    // within 1e-9.
    if (theta < 1e-9)
        return a;
    const double wa = std::sin((1 - t) * theta) / std::sin(theta), wb = std::sin(t * theta) / std::sin(theta);
    return DQuat{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
}

// Scales three draws to length 1 in double precision; callers keep this value for the reference
// and pass ToF of it to the float code.
DVec UnitVec(Lcg& rng)
{
    DVec v{rng.Next(-1, 1), rng.Next(-1, 1), rng.Next(-1, 1)};
    const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return DVec{v.x / n, v.y / n, v.z / n};
}

DTVector3d ToF(const DVec& v)
{
    return DTVector3d(float(v.x), float(v.y), float(v.z));
}
}  // namespace

TEST(DTQuaternion, ProductIsTheNormalisedHamiltonProductAndAppliesTheRightFactorFirst)
{
    // A fixed seed per test keeps its inputs the same on each run and independent of the other
    // tests.
    Lcg rng(21);
    for (int n = 0; n < 20; ++n)
    {
        const DTQuaternion a = RandomUnitQuat(rng), b = RandomUnitQuat(rng);
        // A non-unit factor shows the normalisation.
        const DTQuaternion scaled(b.x * 3, b.y * 3, b.z * 3, b.w * 3);
        const DTQuaternion ab = a * scaled;
        // The reference uses the unscaled b, so the factor 3 in scaled has to vanish in the
        // product.
        ExpectNear(Normalized(QMul(ToD(a), ToD(b))), ab, 1e-6);
        const DTVector3d v = ToF(UnitVec(rng));
        // The nested reference turns v by b and then by a; swapping the factors of the product
        // would fail here.
        ExpectNear(QRotate(ToD(a), QRotate(ToD(b), ToD(v))), ab.Rotate(v), 1e-5);
    }
    // All four components of this product are 0, so Normalize must skip its division; otherwise w
    // would be NaN.
    const DTQuaternion zero = DTQuaternion(0, 0, 0, 0) * DTQuaternion(0, 0, 0, 1);
    EXPECT_EQ(0.0f, zero.w);
}

TEST(DTQuaternion, SumIsNormalised)
{
    // The raw sum (1, 0, 0, 1) has length sqrt(2), so both non-zero components become 0.7071.
    const DTQuaternion s = DTQuaternion(1, 0, 0, 0) + DTQuaternion(0, 0, 0, 1);
    ExpectNear(DQuat{std::sqrt(0.5), 0, 0, std::sqrt(0.5)}, s, 1e-7);
}

TEST(DTQuaternion, RotateGivesTheUnitDirection)
{
    // The identity changes no direction, so (0, 0, 5) comes back as (0, 0, 1): only the length is
    // lost.
    const DTVector3d r = DTQuaternion(0, 0, 0, 1).Rotate(DTVector3d(0, 0, 5));
    ExpectNear(DVec{0, 0, 1}, r, 1e-7);
    const DTVector3d zero = DTQuaternion(0.6f, 0, 0, 0.8f).Rotate(DTVector3d(0, 0, 0));
    EXPECT_EQ(0.0f, zero.x);
    EXPECT_EQ(0.0f, zero.y);
    EXPECT_EQ(0.0f, zero.z);
    Lcg rng(22);
    for (int n = 0; n < 20; ++n)
    {
        const DVec k = UnitVec(rng), v = UnitVec(rng);
        const double angle = rng.Next(-3, 3);
        DTQuaternion q;
        q.SetValue(ToF(k), float(angle), true);
        // The input is 4 * v while the reference turns the unit v, so the two agree only if Rotate
        // drops the length.
        ExpectNear(Rodrigues(v, k, angle), q.Rotate(ToF(DVec{v.x * 4, v.y * 4, v.z * 4})), 1e-5);
    }
}

TEST(DTQuaternion, ToMatrixWritesOnlyTheRotationBlock)
{
    Lcg rng(23);
    for (int n = 0; n < 20; ++n)
    {
        const DTQuaternion q = RandomUnitQuat(rng);
        // The 9s fill the 3x3 block that must be overwritten; 5, 6, 7 in the last column and 1, 2,
        // 3, 8 in the last row must survive.
        DTMatrix m(9, 9, 9, 5, 9, 9, 9, 6, 9, 9, 9, 7, 1, 2, 3, 8);
        q.ToMatrix(m);
        const DVec p{1.5, -2.0, 0.25};
        // The expected value is a pure rotation, so the last row (1, 2, 3) must add nothing to the
        // product; that is why 0.0 is passed.
        ExpectNear(QRotate(ToD(q), p), ToF(MulRow(p, 0.0, ToD(m))), 1e-5);
        EXPECT_EQ(5.0f, m.m[0][3]);
        EXPECT_EQ(7.0f, m.m[2][3]);
        EXPECT_EQ(1.0f, m.m[3][0]);
        EXPECT_EQ(8.0f, m.m[3][3]);
        DTMatrix viaPointer = m;
        q.QuatToMatrix(&viaPointer);
        EXPECT_EQ(m.m[1][2], viaPointer.m[1][2]);
    }
}

TEST(DTQuaternion, FromMatrixRecoversTheRotationInEveryBranch)
{
    // The trace of a rotation is 1 + 2 * cos(angle): about -0.96 for h, so FromMatrix has to
    // choose by the largest diagonal entry.
    const double h = kPi - 0.2;  // near half turns make the trace negative
    const DQuat cases[] = {
        AxisAngle(DVec{0.48, 0.6, 0.64}, 1.0),  // trace > 0
        AxisAngle(DVec{1, 0, 0}, kPi),          // m00 leads
        AxisAngle(DVec{0, 1, 0}, kPi),          // m11 leads
        AxisAngle(DVec{0, 0, 1}, kPi),          // m22 leads
        AxisAngle(DVec{0.8, 0.36, 0.48}, h),    // m00 leads, off axis
        AxisAngle(DVec{0.36, 0.8, -0.48}, h),   // m11 leads
        AxisAngle(DVec{-0.48, 0.36, 0.8}, h),   // m22 leads
        AxisAngle(DVec{0.6, 0.0, 0.8}, -2.5),   // negative angle
    };
    for (const DQuat& expected : cases)
    {
        const DTQuaternion q(float(expected.x), float(expected.y), float(expected.z), float(expected.w));
        // The 100, 200, 300 in the last row would spoil the result if FromMatrix read outside the
        // 3x3 block.
        DTMatrix m(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 200, 300, 0);
        q.ToMatrix(m);
        DTQuaternion back;
        back.FromMatrix(m);
        // FromMatrix takes a positive root for the leading component, so it may return -q. The
        // -2.5 case has z = -0.759 and comes back with z = +0.759, which makes this sign -1.
        const double sign = Dot(ToD(back), expected) < 0 ? -1.0 : 1.0;
        ExpectNear(DQuat{sign * expected.x, sign * expected.y, sign * expected.z, sign * expected.w}, back,
                   2e-6);
        DTQuaternion viaPointer;
        viaPointer.MatToQuat(&m);
        EXPECT_EQ(back.w, viaPointer.w);
    }
}

TEST(DTQuaternion, ToAxisAndAngle)
{
    DTVector3d axis;
    float angle;
    // w is negative, so the axis (0, 0, -1) is flipped to +Z and the angle comes from acos(0.7071)
    // instead of a 3/2 pi turn.
    DTQuaternion(0, 0, -0.7071068f, -0.7071068f).ToAxisAndAngle(axis, angle);
    ExpectNear(DVec{0, 0, 1}, axis, 1e-6);
    EXPECT_NEAR(kPi / 2, angle, 1e-6);
    // Normalised first: a scaled quaternion gives the same result.
    DTQuaternion(0, 2 * 0.6f, 0, 2 * 0.8f).ToAxisAndAngle(axis, angle);
    ExpectNear(DVec{0, 1, 0}, axis, 1e-6);
    EXPECT_NEAR(2 * std::acos(0.8), angle, 1e-6);
    DTQuaternion(0, 0, 0, 1).ToAxisAndAngle(axis, angle);
    // Tolerance 0: a zero vector part must give exactly the zero axis, unlike GetValue, which
    // reports (0, 0, 1).
    ExpectNear(DVec{0, 0, 0}, axis, 0);
    EXPECT_EQ(0.0f, angle);
    // Rounding may give |w| slightly above 1: the angle stays a number.
    DTQuaternion(1e-4f, 0, 0, 1.0f).ToAxisAndAngle(axis, angle);
    EXPECT_FALSE(std::isnan(angle));
}

TEST(DTQuaternion, GetValueBringsTheAngleIntoMinusPiToPi)
{
    // Each row is a quaternion with the axis and angle expected from it. The half turn must stay
    // at +pi, since only angles above pi are shifted. The last row has a squared vector length of
    // 2.5e-7, under the 1e-6 limit, so its X axis is replaced by Z.
    struct Case
    {
        DTQuaternion q;
        DVec axis;
        double angle;
    } cases[] = {
        {DTQuaternion(0, 0, 0, 1), {0, 0, 1}, 0.0},
        {DTQuaternion(1, 0, 0, 0), {1, 0, 0}, kPi},
        {DTQuaternion(0, 0, 0.7071068f, -0.7071068f), {0, 0, 1}, -kPi / 2},  // 3/2 pi turn
        {DTQuaternion(0.0f, 0.6f * 0.5f, 0.8f * 0.5f, 0.8660254f), {0, 0.6, 0.8}, kPi / 3},
        {DTQuaternion(0.0005f, 0, 0, 1), {0, 0, 1}, 0.0},  // vector part below the threshold
    };
    for (const Case& c : cases)
    {
        DTVector3d axis;
        float angle;
        c.q.GetValue(axis, angle);
        ExpectNear(c.axis, axis, 1e-6);
        EXPECT_NEAR(c.angle, angle, 2e-6);
    }
}

TEST(DTQuaternion, SetValueNormalisesTheAxisUnlessTold)
{
    DTQuaternion q;
    // The axis of length 2 is scaled to 1 first, leaving sin(pi / 4) = 0.7071 in z.
    q.SetValue(DTVector3d(0, 0, 2), float(kPi / 2), false);
    ExpectNear(DQuat{0, 0, std::sqrt(0.5), std::sqrt(0.5)}, q, 1e-7);
    // With the flag set the axis is used as it stands, so z doubles to 1.414 and the quaternion is
    // no longer unit length.
    q.SetValue(DTVector3d(0, 0, 2), float(kPi / 2), true);
    ExpectNear(DQuat{0, 0, 2 * std::sqrt(0.5), std::sqrt(0.5)}, q, 1e-6);
}

TEST(DTQuaternion, SetFromAxesTurnsFromOntoTo)
{
    Lcg rng(24);
    for (int n = 0; n < 20; ++n)
    {
        const DVec from = UnitVec(rng), to = UnitVec(rng);
        DTQuaternion q;
        q.SetFromAxes(ToF(from), ToF(to));
        // Applies q through the double-precision reference, so an error in Rotate cannot hide one
        // in SetFromAxes.
        ExpectNear(to, ToF(QRotate(ToD(q), from)), 1e-5);
        EXPECT_NEAR(1.0, std::sqrt(Dot(ToD(q), ToD(q))), 1e-6);
    }
    // Parallel and opposite vectors, where the cross product gives no axis. From +X the half turn
    // uses (-y, x, 0) = (0, 1, 0); from +Z that is zero and the second choice gives (-1, 0, 0).
    // The last row divides (-0.6, 0, 0) by its length 0.6.
    struct Case
    {
        DTVector3d from, to;
        DQuat expected;
    } cases[] = {
        {{1, 0, 0}, {1, 0, 0}, {0, 0, 0, 1}},
        {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0, 0}},
        {{0, 0, 1}, {0, 0, -1}, {-1, 0, 0, 0}},
        {{0, 0.6f, 0.8f}, {0, -0.6f, -0.8f}, {-1, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        DTQuaternion q;
        q.SetFromAxes(c.from, c.to);
        ExpectNear(c.expected, q, 1e-6);
    }
}

TEST(DTQuaternion, EulerToQuatMatchesEulerToMatrix)
{
    DTQuaternion q;
    // A quarter turn about Z alone must carry X to Y, which fixes the sense of rotation.
    q.EulerToQuat(DTVector3d(0, 0, float(kPi / 2)));
    ExpectNear(DVec{0, 1, 0}, q.Rotate(DTVector3d(1, 0, 0)), 1e-6);
    Lcg rng(25);
    for (int n = 0; n < 20; ++n)
    {
        const DTVector3d e(rng.Next(-3, 3), rng.Next(-3, 3), rng.Next(-3, 3));
        q.EulerToQuat(e);
        // In a product the right factor acts first, so this is X, then Y, then Z.
        const DQuat expected = QMul(QMul(AxisAngle(DVec{0, 0, 1}, e.z), AxisAngle(DVec{0, 1, 0}, e.y)),
                                    AxisAngle(DVec{1, 0, 0}, e.x));
        // No sign matching is needed: EulerToQuat expands this same product, so even the sign
        // agrees.
        ExpectNear(expected, q, 1e-6);
        DTMatrix m = DTMatrix::mIdentity;
        m.EulerToMatrix(e);
        const DVec p{0.2, 0.9, -0.4};
        ExpectNear(MulRow(p, 0.0, ToD(m)), ToF(QRotate(ToD(q), p)), 1e-5);
    }
}

TEST(DTQuaternion, LerpTakesTheShortArcAndMayWriteAnOperand)
{
    const DTQuaternion q(0.2f, -0.4f, 0.4f, 0.8f);
    DTQuaternion r;
    // The dot product is -1, so the second operand is negated back to q and the blend returns q
    // exactly, hence tolerance 0. Without the flip the midpoint would be zero.
    r.Lerp(q, DTQuaternion(-q.x, -q.y, -q.z, -q.w), 0.5f);
    ExpectNear(ToD(q), r, 0);
    const DTQuaternion a(0, 0, 0, 1), b(0, 1, 0, 0);
    r.Lerp(a, b, 0.25f);
    // A quarter of the way from w = 1 to y = 1, left at its length of about 0.79 because Lerp does
    // not normalise.
    ExpectNear(DQuat{0, 0.25, 0, 0.75}, r, 1e-7);
    DTQuaternion alias = a;
    // Writing over the first operand, and below over the second, must give bit for bit the result
    // of a separate target.
    alias.Lerp(alias, b, 0.25f);
    ExpectNear(ToD(r), alias, 0);
    alias = b;
    alias.Lerp(a, alias, 0.25f);
    ExpectNear(ToD(r), alias, 0);
}

TEST(DTQuaternion, NLerpIsUnitAndFollowsTheLinearBlend)
{
    Lcg rng(26);
    for (int n = 0; n < 200; ++n)
    {
        const DTQuaternion a = RandomUnitQuat(rng), b = RandomUnitQuat(rng);
        // Out of 200 rounds, 20 use exactly t = 0 and 20 exactly t = 1, so both end points are hit
        // whatever the random draws are.
        const float t = n % 10 == 0 ? 0.0f : n % 10 == 1 ? 1.0f : rng.Next(0, 1);
        DTQuaternion r;
        r.NLerp(a, b, t);
        const DQuat da = ToD(a);
        DQuat db = ToD(b);
        if (Dot(da, db) < 0)
            db = DQuat{-db.x, -db.y, -db.z, -db.w};
        // The same short-arc blend as NLerp, but in double precision and with an exact root.
        const DQuat expected = Normalized(DQuat{da.x + t * (db.x - da.x), da.y + t * (db.y - da.y),
                                                da.z + t * (db.z - da.z), da.w + t * (db.w - da.w)});
        // The normalisation has no square root: unit to about 1e-3 however far apart a and b are.
        ExpectNear(expected, r, 2e-3);
        // Even at t = 0 the fast normalisation scales a by about 0.9996, so an exact match cannot
        // be asked for.
        if (t == 0.0f)
            ExpectNear(da, r, 1e-3);
        if (t == 1.0f)
            ExpectNear(db, r, 1e-3);
    }
}

TEST(DTQuaternion, QLerpApproximatesSphericalInterpolation)
{
    // The correction is tuned for quaternions on the same side (a . b >= 0); it is closest for nearby ones.
    struct Case
    {
        double angle;  // between a and b in 4D, so the rotations differ by twice this
        double tolerance;
    } cases[] = {{0.2, 5e-4}, {0.6, 5e-4}, {1.0, 1e-3}, {1.3, 1e-2}, {1.55, 2e-2}};
    Lcg rng(27);
    for (const Case& c : cases)
    {
        for (int n = 0; n < 20; ++n)
        {
            const DTQuaternion a = RandomUnitQuat(rng);
            // b: a turned by c.angle in 4D within the plane of a and a random unit direction orthogonal to a.
            DQuat u{rng.Next(-1, 1), rng.Next(-1, 1), rng.Next(-1, 1), rng.Next(-1, 1)};
            const DQuat da = ToD(a);
            const double p = Dot(u, da);
            // Removing the part of u along a leaves a direction orthogonal to a, so cos * a + sin
            // * u is a unit quaternion whose dot product with a is cos(c.angle). At 1.55 that is
            // still about 0.02, so b stays on a's side.
            u = Normalized(DQuat{u.x - p * da.x, u.y - p * da.y, u.z - p * da.z, u.w - p * da.w});
            const double ca = std::cos(c.angle), sa = std::sin(c.angle);
            const DQuat db{ca * da.x + sa * u.x, ca * da.y + sa * u.y, ca * da.z + sa * u.z,
                           ca * da.w + sa * u.w};
            const DTQuaternion b(float(db.x), float(db.y), float(db.z), float(db.w));
            const float t = rng.Next(0, 1);
            DTQuaternion r;
            r.QLerp(a, b, t);
            // The reference starts from b after narrowing to float, so that rounding does not
            // count as an error of QLerp.
            ExpectNear(Slerp(da, ToD(b), t), r, c.tolerance);
        }
    }
    // The end points: a, and b as given or negated onto a's side.
    const DTQuaternion a(0, 0, 0, 1), b(0, -0.6f, 0, -0.8f);
    DTQuaternion r;
    r.QLerp(a, b, 0.0f);
    ExpectNear(ToD(a), r, 1e-3);
    r.QLerp(a, b, 1.0f);
    ExpectNear(DQuat{0, 0.6, 0, 0.8}, r, 1e-3);
}

TEST(DTQuaternion, ConjugateAndNormalize)
{
    DTQuaternion q(1, 2, 3, 4);
    q.Conjugate();
    ExpectNear(DQuat{-1, -2, -3, 4}, q, 0);
    q.Normalize();
    ExpectNear(Normalized(DQuat{-1, -2, -3, 4}), q, 1e-7);
    DTQuaternion zero(0, 0, 0, 0);
    // A zero length skips the division, so the components stay exactly 0 and do not become NaN.
    zero.Normalize();
    ExpectNear(DQuat{0, 0, 0, 0}, zero, 0);
}
