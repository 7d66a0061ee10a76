// gApiMath through its table: every entry against an independent double-precision computation (or, for
// the quick family, against the formula and the exact values it must give), the work matrix and pool
// matrices, and the defined answers to input logic should not give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Engine/Libraries/H/Kernel/HKAssembly_BC.h"
#include "Engine/framework/LogicApi/ApiModule_testutil.h"
#include "Engine/framework/LogicApi/EFApiEngineServices.h"
#include "Libraries/Base/Math/DTRandom.h"
#include "Libraries/Base/Memory/ObjectPool.h"
#include "Engine/framework/LogicApi/EFApiReport.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/Libraries/H/Kernel/LogicModuleTestUtil.h"

namespace
{
// Tests go through the table, so a function bound to the wrong slot fails as surely as a wrong
// result.
const ApiMath_& M()
{
    return *reinterpret_cast<const ApiMath_*>(gApiMath);
}

// Double-precision references: row vectors, A x B applies A first.
struct D3
{
    double x, y, z;
};
struct D44
{
    double m[4][4];
};
// Widening float to double is exact, so a reference starts from precisely the input the entry saw.
D3 Of(const DTVector3d& v)
{
    return {v.x, v.y, v.z};
}
D44 Of(const DTMatrix& a)
{
    D44 d;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            d.m[r][c] = a[r][c];
    return d;
}
double Dot(const D3& a, const D3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
D3 Cross(const D3& a, const D3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Element [r][c] is row r of a times column c of b; with row vectors that makes a the transform
// applied first.
D44 Mul(const D44& a, const D44& b)
{
    D44 p;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            p.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
    return p;
}
// The rotation of angle about the unit axis n as a row-vector matrix (x goes towards y about z).
D44 Rotation(D3 n, double angle)
{
    // The axis must have unit length. For the z axis and a quarter turn, c is 0 and s is 1, so the
    // first row is (0, 1, 0): x lands on y.
    const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
    D44 r = {{{t * n.x * n.x + c, t * n.x * n.y + s * n.z, t * n.x * n.z - s * n.y, 0},
              {t * n.x * n.y - s * n.z, t * n.y * n.y + c, t * n.y * n.z + s * n.x, 0},
              {t * n.x * n.z + s * n.y, t * n.y * n.z - s * n.x, t * n.z * n.z + c, 0},
              {0, 0, 0, 1}}};
    return r;
}
// A tolerance of 0.0 demands equal values, which the tests use where no rounding can occur.
void ExpectNear(const DTVector3d& v, const D3& d, double tolerance, const char* what)
{
    EXPECT_NEAR(v.x, d.x, tolerance) << what;
    EXPECT_NEAR(v.y, d.y, tolerance) << what;
    EXPECT_NEAR(v.z, d.z, tolerance) << what;
}
void ExpectNear(const DTMatrix& m, const D44& d, double tolerance, const char* what)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m[r][c], d.m[r][c], tolerance) << what << " [" << r << "][" << c << "]";
}

// For products formed in double from an entry's result, so that the check itself adds no float
// rounding.
void ExpectNear(const D44& m, const D44& d, double tolerance, const char* what)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m.m[r][c], d.m[r][c], tolerance) << what << " [" << r << "][" << c << "]";
}

// A seeded transform: a rotation about a random axis with a position.
DTMatrix RandomTransform(std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // Adding 2 keeps z in 1..3, so the axis can never have zero length and the division below is
    // sound.
    D3 axis = {u(rng), u(rng), u(rng) + 2.0f};
    const double length = std::sqrt(Dot(axis, axis));
    axis = {axis.x / length, axis.y / length, axis.z / length};
    // Angles reach at most 3 radians either way, just short of a half turn.
    const D44 r = Rotation(axis, u(rng) * 3.0);
    DTMatrix m;
    // Copies the zero fourth column along with the rotation; the position row is filled
    // separately, in -10..10.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] = float(r.m[i][j]);
    m[3][0] = u(rng) * 10.0f;
    m[3][1] = u(rng) * 10.0f;
    m[3][2] = u(rng) * 10.0f;
    m[3][3] = 1.0f;
    return m;
}

using ApiMathTest = apitest::ApiTablesTest;
}  // namespace

TEST_F(ApiMathTest, StandardFunctionsAreTheDoublePrecisionOnesRoundedToFloat)
{
    struct Case
    {
        float (*entry)(float);
        // The pointer type picks the double overload of std::acos and the others, which are
        // overloaded names.
        double (*reference)(double);
        float argument;
    };
    // The -2.5 for floor matters: the right answer is -3, where plain truncation would give -2.
    const Case cases[] = {
        {M().acosf, std::acos, 0.3f},  {M().asinf, std::asin, -0.7f}, {M().atanf, std::atan, 4.0f},
        {M().ceilf, std::ceil, -2.5f}, {M().cosf, std::cos, 1.1f},    {M().coshf, std::cosh, 0.5f},
        {M().expf, std::exp, 2.2f},    {M().floorf, std::floor, -2.5f}, {M().logf, std::log, 7.0f},
        {M().log10f, std::log10, 250.0f}, {M().sinf, std::sin, 100.0f}, {M().sinhf, std::sinh, -1.5f},
        {M().tanf, std::tan, 0.9f},    {M().tanhf, std::tanh, 0.4f},  {M().sqrtf, std::sqrt, 2.0f},
        {M().fabsf, std::fabs, -3.25f},
    };
    for (const Case& c : cases)
    {
        // Compared for equality, not nearness, so an entry that called a less exact
        // single-precision function could be caught by one bit.
        EXPECT_EQ(c.entry(c.argument), float(c.reference(double(c.argument)))) << c.argument;
    }
    EXPECT_EQ(M().atan2f(1.0f, -2.0f), float(std::atan2(1.0, -2.0)));
    EXPECT_EQ(M().fmodf(7.5f, 2.0f), 1.5f);
    EXPECT_EQ(M().powf(1.5f, 3.0f), float(std::pow(1.5, 3.0)));
    EXPECT_EQ(M().ldexpf(0.75f, 4), 12.0f);
    int exponent = 0;
    // 12 is 0.75 * 2^4, the reverse of the ldexpf check above.
    EXPECT_EQ(M().frexpf(12.0f, &exponent), 0.75f);
    EXPECT_EQ(exponent, 4);
    float whole = 0.0f;
    EXPECT_EQ(M().modff(-3.75f, &whole), -0.75f);
    EXPECT_EQ(whole, -3.0f);
}

TEST_F(ApiMathTest, VectorEntriesMatchDoublePrecision)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-5.0f, 5.0f);
    for (int i = 0; i < 200; ++i)
    {
        DTVector3d a, b, out;
        M().CVectorSet(&a, u(rng), u(rng), u(rng));
        M().CVectorSet(&b, u(rng), u(rng), u(rng));
        // Read back from the vectors because the order in which the three random arguments were
        // drawn is up to the compiler. The references hold for any order.
        const D3 da = Of(a), db = Of(b);
        M().CVectorAdd(&out, &a, &b);
        ExpectNear(out, {da.x + db.x, da.y + db.y, da.z + db.z}, 1e-5, "add");
        M().CVectorSub(&out, &a, &b);
        ExpectNear(out, {da.x - db.x, da.y - db.y, da.z - db.z}, 1e-5, "sub");
        EXPECT_NEAR(M().CVectorDot(&a, &b), Dot(da, db), 1e-4);
        // Makes input and output the same object: an entry that stored x before computing y would
        // use the new x and fail.
        out = a;
        M().CVectorCross(&out, &out, &b);  // the output may be an input
        ExpectNear(out, Cross(da, db), 1e-4, "cross");
        const double length = std::sqrt(Dot(da, da));
        EXPECT_NEAR(M().CVectorLength(&a), length, 1e-5);
        M().CVectorNegate(&out, &a);
        ExpectNear(out, {-da.x, -da.y, -da.z}, 0.0, "negate");
        M().CVectorNormalize(&out, &a);
        ExpectNear(out, {da.x / length, da.y / length, da.z / length}, 1e-6, "normalize");
        M().CVectorScale(&out, &a, 2.5f);
        ExpectNear(out, {da.x * 2.5, da.y * 2.5, da.z * 2.5}, 1e-5, "scale");
        M().CVectorProjectOnto(&out, &a, &b);
        // The share of b that gives the projection; dividing by b's squared length is why b is not
        // normalised first.
        const double k = Dot(da, db) / Dot(db, db);
        ExpectNear(out, {db.x * k, db.y * k, db.z * k}, 1e-4, "project");
        DTVector3d direction;
        const float distance = M().CVectorGetDirectionAndDistanceTo(&direction, &a, &b);
        const D3 d = {db.x - da.x, db.y - da.y, db.z - da.z};
        const double dl = std::sqrt(Dot(d, d));
        EXPECT_NEAR(distance, dl, 1e-5);
        ExpectNear(direction, {d.x / dl, d.y / dl, d.z / dl}, 1e-6, "direction");
        DTVector3d na, nb;
        // CVectorGetAngleTo reads the dot product as a cosine, so its inputs are made unit length
        // first.
        M().CVectorNormalize(&na, &a);
        M().CVectorNormalize(&nb, &b);
        EXPECT_NEAR(M().CVectorGetAngleTo(&na, &nb), std::acos(Dot(Of(na), Of(nb))), 1e-6);
    }
    // The plane of two perpendicular unit axes: what is left is the part within the plane.
    const DTVector3d v(1.0f, 2.0f, 3.0f), x(1.0f, 0.0f, 0.0f), z(0.0f, 0.0f, 1.0f);
    DTVector3d out;
    M().CVectorProjectOntoPlane(&out, &v, &x, &z);
    ExpectNear(out, {1.0, 0.0, 3.0}, 0.0, "project onto the x-z plane");
    const DTVector3d minusX(-1.0f, 0.0f, 0.0f);
    // A dot product of exactly -1 takes the clamped branch, so the constant is returned and
    // equality can be asked for; the same goes for 1 and 0 below.
    EXPECT_EQ(M().CVectorGetAngleTo(&x, &minusX), 3.14159274f);
    EXPECT_EQ(M().CVectorGetAngleTo(&x, &x), 0.0f);
}

TEST_F(ApiMathTest, EqualWithinEpsilonIsAWholeNumberOfUnits)
{
    // nearZ exceeds one unit by 0.0001 in z alone, which tests the last component and the
    // strictness of the limit; zero against one shows that a difference equal to the limit still
    // counts as equal.
    const DTVector3d zero(0, 0, 0), one(1, 1, 1), half(0.5f, 0, 0), nearZ(0, 0, 1.0001f);
    struct Case
    {
        // The cases hold references, so the vectors above must outlive the table.
        const DTVector3d& a;
        const DTVector3d& b;
        unsigned long epsilon;
        long expected;
    } cases[] = {
        {zero, zero, 0, 1}, {zero, half, 0, 0}, {zero, one, 1, 1}, {zero, nearZ, 1, 0},
        {zero, zero, 0x80000000ul, 0},  // a negative tolerance: nothing is equal
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(M().CVectorAreEqualEpsilon(&c.a, &c.b, c.epsilon), c.expected) << c.epsilon;
    }
}

TEST_F(ApiMathTest, MatrixProductsInversesAndTransformsMatchDoublePrecision)
{
    std::mt19937 rng(5);
    for (int i = 0; i < 100; ++i)
    {
        const DTMatrix a = RandomTransform(rng), b = RandomTransform(rng);
        DTMatrix out;
        M().CMatMultiply(&out, &a, &b);
        ExpectNear(out, Mul(Of(a), Of(b)), 1e-4, "a x b");
        DTMatrix inPlace = a;
        M().CMatMultiply(&inPlace, &inPlace, &b);
        // A byte comparison: the product in place has to use the original a throughout and give
        // exactly the separate result.
        EXPECT_EQ(std::memcmp(&inPlace, &out, sizeof(out)), 0) << "with the old a";

        DTMatrix inverse, general;
        M().CMatInvertOrthonormal(&inverse, &a);
        // The inverse is judged by its effect: a times its inverse must be the identity, whatever
        // way it was computed.
        ExpectNear(Mul(Of(a), Of(inverse)), Of(DTMatrix::Identity()), 1e-4, "a x a^-1");
        M().CMatInvert(&general, &a);
        EXPECT_EQ(std::memcmp(&general, &inverse, sizeof(general)), 0) << "a rotation takes the orthonormal path";

        // A scaled matrix takes the general path.
        DTMatrix scaled = a;
        M().CMatUniformScale(&scaled, 2.0f);
        EXPECT_EQ(M().CMatIsOrthonormal(&scaled), 0);
        // A rotation has determinant 1, and doubling three axes multiplies it by 2 * 2 * 2 = 8.
        EXPECT_NEAR(M().CMatDeterminant(&scaled), 8.0, 1e-4);
        M().CMatInvert(&general, &scaled);
        ExpectNear(Mul(Of(scaled), Of(general)), Of(DTMatrix::Identity()), 1e-4, "s x s^-1");

        const DTVector3d p(1.5f, -2.0f, 0.25f);
        DTVector3d o;
        M().CMatTransformPoint(&o, &p, &a);
        const D44 da = Of(a);
        const D3 dp = Of(p);
        // The point as a row vector times the 3x3 part. A point then adds the position row; a
        // direction, checked after it, does not.
        const D3 rotated = {dp.x * da.m[0][0] + dp.y * da.m[1][0] + dp.z * da.m[2][0],
                            dp.x * da.m[0][1] + dp.y * da.m[1][1] + dp.z * da.m[2][1],
                            dp.x * da.m[0][2] + dp.y * da.m[1][2] + dp.z * da.m[2][2]};
        ExpectNear(o, {rotated.x + da.m[3][0], rotated.y + da.m[3][1], rotated.z + da.m[3][2]}, 1e-5, "point");
        M().CMatTransformVector(&o, &p, &a);
        ExpectNear(o, rotated, 1e-5, "vector");
    }
    // The second row is twice the first, so the determinant is 0.
    const DTMatrix singular(1, 2, 3, 0, 2, 4, 6, 0, 0, 0, 1, 0, 5, 5, 5, 1);
    DTMatrix untouched;
    // A known byte pattern makes any write visible to the comparison, which a matrix left
    // uninitialised could not promise.
    std::memset(&untouched, 0x5A, sizeof(untouched));
    const DTMatrix before = untouched;
    M().CMatInvert(&untouched, &singular);
    EXPECT_EQ(std::memcmp(&untouched, &before, sizeof(before)), 0) << "a singular matrix writes nothing";
}

TEST_F(ApiMathTest, RowsEulerRotationAndTransposes)
{
    DTMatrix m;
    M().CMatSetIdentity(&m);
    // The axes have different lengths, 4, 3 and 2 for right, up and at, so swapped rows would show
    // up in the scale.
    const DTVector3d pos(1, 2, 3), at(0, 0, 2), up(0, 3, 0), right(4, 0, 0);
    M().CMatSetPos(&m, &pos);
    M().CMatSetAt(&m, &at);
    M().CMatSetUp(&m, &up);
    M().CMatSetRight(&m, &right);
    DTVector3d o;
    M().CMatGetScale(&o, &m);
    ExpectNear(o, {4, 3, 2}, 0.0, "scale");
    M().CMatGetPos(&o, &m);
    ExpectNear(o, {1, 2, 3}, 0.0, "pos");
    EXPECT_EQ(m[3][3], 1.0f) << "the fourth element of a row stays";

    const DTVector3d angles(0.3f, -0.8f, 1.4f);
    M().CMatFromEuler(&m, &angles);
    // The leftmost factor applies first, so the expected order is x, then y, then z.
    const D44 euler = Mul(Mul(Rotation({1, 0, 0}, 0.3), Rotation({0, 1, 0}, -0.8)), Rotation({0, 0, 1}, 1.4));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m[r][c], euler.m[r][c], 1e-6) << r << c;
    M().CMatGetPos(&o, &m);
    ExpectNear(o, {1, 2, 3}, 0.0, "Euler keeps the position");

    DTMatrix turned = m;
    const DTVector3d axis(0.0f, 0.0f, 5.0f);  // made unit length
    M().CMatRotate(&turned, &axis, 0.6f);
    D44 expected = Mul(Of(m), Rotation({0, 0, 1}, 0.6));
    // The reference product also turns the position row, while the entry keeps it, so that row is
    // put back before comparing.
    for (int c = 0; c < 4; ++c)
        expected.m[3][c] = m[3][c];
    ExpectNear(turned, expected, 1e-6, "M3 x R, position kept");

    DTMatrix t3, t4;
    M().CMatTranspose3x3(&t3, &m);
    M().CMatTranspose4x4(&t4, &m);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_EQ(t4[r][c], m[c][r]);
            // The 3x3 variant flips only the rotation part; the fourth row and column must stay
            // where they were.
            EXPECT_EQ(t3[r][c], r < 3 && c < 3 ? m[c][r] : m[r][c]);
        }
    const float raw[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    M().CMatCopyFromArray(raw, &m);
    M().CMatCopy(&m, &t3);
    // Row 2, column 1 is index 2 * 4 + 1 = 9 of the array, which holds 10; this pins the
    // row-by-row layout.
    EXPECT_EQ(t3[2][1], 10.0f);
    EXPECT_EQ(std::memcmp(&t3, raw, sizeof(raw)), 0);
}

TEST_F(ApiMathTest, AligningAndOrthonormalisingGiveAnOrthonormalFrame)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int i = 0; i < 100; ++i)
    {
        DTMatrix m = RandomTransform(rng);
        // With z in 0.5..2.5 the direction is neither zero nor parallel to the world up axis used
        // below, either of which the entry would refuse.
        const DTVector3d dir(u(rng), u(rng), u(rng) + 1.5f);
        const D3 dd = Of(dir);
        const double dl = std::sqrt(Dot(dd, dd));
        DTMatrix aligned = m;
        M().CMatAlignAtWith(&aligned, &dir);
        ExpectNear(aligned.GetAt(), {dd.x / dl, dd.y / dl, dd.z / dl}, 1e-4, "at along the direction");
        EXPECT_EQ(M().CMatIsOrthonormal(&aligned), 1);
        // Starts from the matrix aligned before, so the position check below covers both
        // alignments.
        M().CMatAlignUpWith(&aligned, &dir);
        ExpectNear(aligned.GetUp(), {dd.x / dl, dd.y / dl, dd.z / dl}, 1e-4, "up along the direction");
        ExpectNear(aligned.GetPos(), Of(m.GetPos()), 0.0, "the position stays");

        const DTVector3d worldUp(0, 1, 0);
        M().CMatLookAtAlignUp(&m, &dir, &worldUp);
        const D3 a = {dd.x / dl, dd.y / dl, dd.z / dl};
        // Right is up x at and needs normalising, since the two inputs are not perpendicular. The
        // final up is at x right, which already has unit length.
        D3 r = Cross({0, 1, 0}, a);
        const double rl = std::sqrt(Dot(r, r));
        r = {r.x / rl, r.y / rl, r.z / rl};
        ExpectNear(m.GetAt(), a, 1e-6, "look at");
        ExpectNear(m.GetRight(), r, 1e-6, "right");
        ExpectNear(m.GetUp(), Cross(a, r), 1e-6, "up");

        // Bends one axis and stretches another, and confirms that the frame is broken before
        // asking for the repair.
        DTMatrix skewed = m;
        skewed[0][1] += 0.2f;
        skewed[2][0] *= 1.5f;
        EXPECT_EQ(M().CMatIsOrthonormal(&skewed), 0);
        M().CMatOrthonormalize(&skewed);
        EXPECT_EQ(M().CMatIsOrthonormal(&skewed), 1);
    }
    // The opposite direction: a half turn about the remaining axis.
    DTMatrix m;
    M().CMatSetIdentity(&m);
    // Opposite to the current at axis, where the cross product of the two is zero and names no
    // turning axis. The expected half turn about up flips right and at together, and the length of
    // 3 drops out.
    const DTVector3d back(0, 0, -3);
    M().CMatAlignAtWith(&m, &back);
    ExpectNear(m.GetAt(), {0, 0, -1}, 0.0, "at");
    ExpectNear(m.GetRight(), {-1, 0, 0}, 0.0, "right");
    ExpectNear(m.GetUp(), {0, 1, 0}, 0.0, "up");
}

TEST_F(ApiMathTest, QuaternionEntriesMatchDoublePrecisionAndCheckTheirPointers)
{
    DTQuaternion a, b, out;
    // axisA has length 3, so the unit axis is (1/3, 2/3, 2/3); the expected parts are that axis
    // times the sine of half the angle, 0.4.
    const DTVector3d axisA(1, 2, 2), axisB(0, 1, 0);
    ASSERT_EQ(M().CQuatSetValue(&a, &axisA, 0.8f), EFR_OK);
    ASSERT_EQ(M().CQuatSetValue(&b, &axisB, -1.1f), EFR_OK);
    EXPECT_NEAR(a.x, std::sin(0.4) / 3.0, 1e-6);
    EXPECT_NEAR(a.z, 2.0 * std::sin(0.4) / 3.0, 1e-6);
    EXPECT_NEAR(a.w, std::cos(0.4), 1e-6);
    ASSERT_EQ(M().CQuatMultiply(&out, &a, &b), EFR_OK);
    // Taken from the quaternions the entries produced, so the product is checked apart from any
    // rounding in CQuatSetValue.
    const double ax = a.x, ay = a.y, az = a.z, aw = a.w, bx = b.x, by = b.y, bz = b.z, bw = b.w;
    EXPECT_NEAR(out.x, aw * bx + ax * bw + ay * bz - az * by, 1e-6);
    EXPECT_NEAR(out.y, aw * by + ay * bw + az * bx - ax * bz, 1e-6);
    EXPECT_NEAR(out.z, aw * bz + az * bw + ax * by - ay * bx, 1e-6);
    EXPECT_NEAR(out.w, aw * bw - ax * bx - ay * by - az * bz, 1e-6);

    // The matrix of a quaternion is the rotation about its axis.
    DTMatrix m;
    // All 16 elements are compared below, so any element the conversion leaves alone must already
    // hold its 0 or 1.
    M().CMatSetIdentity(&m);
    ASSERT_EQ(M().CQuatToMat(&m, &a), EFR_OK);
    ExpectNear(m, Rotation({1 / 3.0, 2 / 3.0, 2 / 3.0}, 0.8), 1e-6, "quaternion to matrix");
    DTQuaternion back;
    ASSERT_EQ(M().CQuatFromMat(&back, &m), EFR_OK);
    // A quaternion and its negative are the same rotation, so the way back may return either; the
    // absolute dot product is 1 for both.
    EXPECT_NEAR(std::fabs(back.x * a.x + back.y * a.y + back.z * a.z + back.w * a.w), 1.0, 1e-5);

    DTVector3d v(2, 0, 0), o;
    const DTQuaternion identity(0, 0, 0, 1);
    ASSERT_EQ(M().CQuatRotateVector(&o, &v, &identity), EFR_OK);
    ExpectNear(o, {1, 0, 0}, 0.0, "a unit direction, not the vector's length");
    DTVector3d axis;
    // Starts at 5 so that the 0 expected below must have been written by the entry.
    float angle = 5.0f;
    ASSERT_EQ(M().CQuatGetValue(&axis, &angle, &identity), EFR_OK);
    ExpectNear(axis, {0, 0, 1}, 0.0, "identity axis");
    EXPECT_EQ(angle, 0.0f);
    // w is the cosine of half the angle, so w = 0 means a half turn.
    const DTQuaternion halfTurn(0, 0, 1, 0);
    ASSERT_EQ(M().CQuatGetValue(&axis, &angle, &halfTurn), EFR_OK);
    EXPECT_NEAR(angle, 3.14159265, 1e-6);

    // Interpolation: 0 and 1 accepted, outside (or NaN) refused with nothing written; null first.
    DTQuaternion marker(9, 9, 9, 9);
    for (float t : {1.0001f, -0.5f, NAN})
    {
        EXPECT_EQ(M().CQuatSlerp(&marker, &a, &b, t), EFR_WORLD_OUT_OF_RANGE) << t;
        EXPECT_EQ(M().CQuatQLerp(&marker, &a, &b, t), EFR_WORLD_OUT_OF_RANGE) << t;
        EXPECT_EQ(M().CQuatNLerp(&marker, &a, &b, t), EFR_WORLD_OUT_OF_RANGE) << t;
    }
    EXPECT_EQ(marker.x, 9.0f);
    // 7 is out of range as well, so this answer shows that the pointers are checked before the
    // factor.
    EXPECT_EQ(M().CQuatNLerp(nullptr, &a, &b, 7.0f), EFR_NULL_POINTER);
    for (float t : {0.0f, 0.5f, 1.0f})
    {
        ASSERT_EQ(M().CQuatNLerp(&out, &a, &b, t), EFR_OK);
        // Shortest arc, near unit length: the normalised linear blend in double precision.
        const double sign = (ax * bx + ay * by + az * bz + aw * bw) < 0 ? -1.0 : 1.0;
        // Blends a towards b, or towards -b when their dot product is negative, and then divides
        // by the length. The tolerance of 2e-3 leaves room for an entry whose result is only near
        // unit length.
        double q[4] = {ax + t * (sign * bx - ax), ay + t * (sign * by - ay), az + t * (sign * bz - az),
                       aw + t * (sign * bw - aw)};
        const double l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        EXPECT_NEAR(out.x, q[0] / l, 2e-3) << t;
        EXPECT_NEAR(out.w, q[3] / l, 2e-3) << t;
        DTQuaternion s;
        ASSERT_EQ(M().CQuatSlerp(&s, &a, &b, t), EFR_OK);
        EXPECT_EQ(std::memcmp(&s, &out, sizeof(s)), 0) << "slot 77 is the same interpolation";
        // Checks acceptance only; the value of this blend is not compared.
        ASSERT_EQ(M().CQuatQLerp(&s, &a, &b, t), EFR_OK);
    }
    const DTVector3d from(1, 0, 0), to(0, 1, 0);
    ASSERT_EQ(M().CQuatSet2Axes(&out, &from, &to), EFR_OK);
    ASSERT_EQ(M().CQuatRotateVector(&o, &from, &out), EFR_OK);
    ExpectNear(o, {0, 1, 0}, 1e-6, "from onto to");

    // Each call passes a single null pointer, so each result depends on the check of that one
    // argument. The calls run while the table is built.
    struct NullCase
    {
        const char* entry;
        long result;
    } nulls[] = {
        {"Multiply", M().CQuatMultiply(&out, nullptr, &b)},     {"FromMat", M().CQuatFromMat(&out, nullptr)},
        {"ToMat", M().CQuatToMat(nullptr, &a)},                 {"RotateVector", M().CQuatRotateVector(&o, &v, nullptr)},
        {"GetValue", M().CQuatGetValue(&axis, nullptr, &a)},    {"SetValue", M().CQuatSetValue(nullptr, &axisA, 1.0f)},
        {"Normalize", M().CQuatNormalize(&out, nullptr)},       {"Set2Axes", M().CQuatSet2Axes(&out, &from, nullptr)},
    };
    for (const NullCase& c : nulls)
    {
        EXPECT_EQ(c.result, EFR_NULL_POINTER) << c.entry;
    }
}

TEST_F(ApiMathTest, QuickApproximationsFollowTheirTablesAndFormulas)
{
    EXPECT_EQ(M().QuickAcos(1.0f), 0.0f);
    // Goes through the mirroring: pi minus the arc cosine of 1, which the line above found to be
    // exactly 0.
    EXPECT_NEAR(M().QuickAcos(-1.0f), 3.14159265, 1e-6);
    EXPECT_NEAR(M().QuickAcos(0.0f), 1.57079633, 1e-6);
    for (float bad : {1.5f, -1.01f, NAN, INFINITY})
    {
        // The entry makes the NaN 0x7FBFFFFF; an i386 float result passes through the x87 stack, which
        // sets the quiet bit on the way (0x7FFFFFFF), so only NaN-ness is portable.
        EXPECT_TRUE(std::isnan(M().QuickAcos(bad))) << bad;
        EXPECT_TRUE(std::isnan(M().QuickAsin(bad)));
    }
    EXPECT_EQ(M().QuickLog2(1.0f), 0.0f);
    // On powers of two the correction term vanishes, so these results are exact and can be
    // compared for equality.
    EXPECT_EQ(M().QuickLog2(8.0f), 3.0f);
    EXPECT_EQ(M().QuickPow2(0.0f), 1.0f);
    EXPECT_EQ(M().QuickPow2(3.0f), 8.0f);
    EXPECT_EQ(M().QuickSin(0.0f), 0.0f);
    // Covers more than three full turns on either side of 0, which exercises the wrapping of the
    // table index.
    for (float x = -20.0f; x < 20.0f; x += 0.173f)
    {
        // Holds exactly because x and -x read the same entry and differ only in the sign applied
        // afterwards.
        EXPECT_EQ(M().QuickSin(-x), -M().QuickSin(x));
        // One table step is 2 pi / 511.2 wide; truncation reads the entry at or below x.
        EXPECT_NEAR(M().QuickSin(x), std::sin(double(x)), 0.02) << x;
        EXPECT_NEAR(M().QuickCos(x), std::cos(double(x)), 0.02) << x;
        // The added 0.5 keeps the argument away from 0, and the tolerance grows with the root,
        // making it a relative error of one percent.
        EXPECT_NEAR(M().QuickSqrt(std::fabs(x) + 0.5f), std::sqrt(std::fabs(double(x)) + 0.5), 0.01 * std::sqrt(std::fabs(x) + 0.5));
        EXPECT_NEAR(M().QuickInvSqrt(std::fabs(x) + 0.5f), 1.0 / std::sqrt(std::fabs(double(x)) + 0.5), 0.003);
        EXPECT_NEAR(M().QuickPow(std::fabs(x) + 0.5f, 0.5f), std::pow(std::fabs(double(x)) + 0.5, 0.5), 0.01 * (std::fabs(x) + 1.0));
    }
    for (float c = -1.0f; c <= 1.0f; c += 0.0173f)
    {
        EXPECT_NEAR(M().QuickAcos(c), std::acos(double(c)), 2e-3) << c;
        EXPECT_NEAR(M().QuickAsin(c), std::asin(double(c)), 2e-3) << c;
        // Shifted by 2, the argument stays within about 1..3 and so positive, as the logarithm
        // needs; the next line covers powers from about -4 to 4, checked by relative error.
        EXPECT_NEAR(M().QuickLog2(c + 2.0f), std::log2(double(c) + 2.0), 0.01);
        EXPECT_NEAR(M().QuickPow2(c * 4.0f), std::exp2(double(c) * 4.0), 0.01 * std::exp2(double(c) * 4.0));
    }
    // Values far outside the tables' reach still read inside them (no undefined conversion).
    EXPECT_TRUE(std::isfinite(M().QuickSin(3.0e9f)));
    EXPECT_TRUE(std::isnan(M().QuickSin(INFINITY)));
    // A float's exponent ends below 2^128, so 1000 overflows to infinity, and -1000 falls under
    // the range to 0.
    EXPECT_EQ(M().QuickPow2(1000.0f), INFINITY);
    EXPECT_EQ(M().QuickPow2(-1000.0f), 0.0f);
}

TEST_F(ApiMathTest, WorkMatrixAndPoolMatrices)
{
    DTMatrix* work = M().CMatGetWorkMatrix();
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(std::memcmp(work, &DTMatrix::Identity(), sizeof(DTMatrix)), 0);
    (*work)[3][0] = 42.0f;
    // The 42 stored above marks the matrix, so a reset of its contents would be seen as well as a
    // new address.
    Init_math();
    EXPECT_EQ(M().CMatGetWorkMatrix(), work) << "a second initialisation keeps the matrix";
    EXPECT_EQ((*work)[3][0], 42.0f);
    DestroyMath();
    EXPECT_EQ(M().CMatGetWorkMatrix(), nullptr);
    // Puts a work matrix back; otherwise whatever runs next through the table would get null.
    Init_math();
    ASSERT_NE(M().CMatGetWorkMatrix(), nullptr);

    // Two elements, so the third request below meets an empty pool.
    memory::ObjectPoolGeneric pool(sizeof(DTMatrix), 2, 0.0f);
    struct Engine final : EFApiEngineServices
    {
        memory::ObjectPoolGeneric* GetMatrixPool() const override { return mpPool; }
        memory::ObjectPoolGeneric* mpPool;
    } engine;
    engine.mpPool = &pool;
    // The services object and its pool are locals, so the earlier services must be put back before
    // this test ends; a pointer left behind would dangle.
    EFApiEngineServices* previous = GetApiEngineServices();
    SetApiEngineServices(&engine);
    DTMatrix* a = M().CMatCreateIdentity();
    DTMatrix* b = M().CMatCreateIdentity();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::memcmp(a, &DTMatrix::Identity(), sizeof(DTMatrix)), 0);
    EXPECT_EQ(M().CMatCreateIdentity(), nullptr) << "an empty pool gives none";
    DTMatrix stray = DTMatrix::Identity();
    M().CMatDestroy(&stray);  // not the pool's: ignored
    M().CMatDestroy(a);
    // Two were taken and one returned. Had the stray matrix been accepted, the count would differ.
    EXPECT_EQ(pool.GetNbOfAllocatedElements(), 1u);
    M().CMatDestroy(b);
    SetApiEngineServices(previous);
}

TEST_F(ApiMathTest, ZeroAndNonFiniteDirectionsGiveADefinedAnswerAndOneMessage)
{
    // Set up before the first bad call, since a message that is given once would otherwise be
    // missed.
    logictest::ReportCapture report;
    const DTVector3d zero(0, 0, 0), up(0, 1, 0), nan(NAN, 0, 0);
    // Starts at 7 so that the zeros below prove the entry wrote its output.
    DTVector3d out(7, 7, 7);
    M().CVectorNormalize(&out, &zero);
    ExpectNear(out, {0, 0, 0}, 0.0, "a zero vector normalised");
    out = DTVector3d(7, 7, 7);
    M().CVectorNormalize(&out, &nan);
    ExpectNear(out, {0, 0, 0}, 0.0, "a NaN vector normalised");
    EXPECT_EQ(M().CVectorGetDirectionAndDistanceTo(&out, &up, &up), 0.0f);
    ExpectNear(out, {0, 0, 0}, 0.0, "two equal points");
    M().CVectorProjectOnto(&out, &up, &zero);
    ExpectNear(out, {0, 0, 0}, 0.0, "onto nothing");

    DTMatrix m;
    M().CMatSetIdentity(&m);
    // One snapshot serves the five refused calls that follow on m, since none of them may change
    // it.
    const DTMatrix before = m;
    M().CMatAlignAtWith(&m, &zero);
    M().CMatAlignUpWith(&m, &nan);
    M().CMatLookAtAlignUp(&m, &up, &up);  // parallel
    M().CMatLookUpAlignAt(&m, &zero, &up);
    M().CMatRotate(&m, &zero, 1.0f);
    // An identity with its at axis zeroed, so that the orthonormalising has nothing to build on.
    DTMatrix flat = before;
    M().CMatSetAt(&flat, &zero);
    M().CMatOrthonormalize(&flat);
    EXPECT_EQ(std::memcmp(&m, &before, sizeof(m)), 0) << "unusable directions change nothing";
    for (const char* entry : {"CVectorNormalize", "CVectorGetDirectionAndDistanceTo", "CMatAlignAtWith",
                              "CMatLookAtAlignUp", "CMatRotate", "CMatOrthonormalize"})
    {
        EXPECT_NE(report.Text().find(entry), std::string::npos) << entry;
    }
    // The entry was given bad input twice, a zero and a NaN vector. Searching again from just past
    // the first hit shows that the second time stayed silent.
    const size_t first = report.Text().find("CVectorNormalize");
    EXPECT_EQ(report.Text().find("CVectorNormalize", first + 1), std::string::npos) << "once";
    DTQuaternion q(5, 5, 5, 5);
    EXPECT_EQ(M().CQuatSetValue(&q, &zero, 1.0f), EFR_WORLD_OUT_OF_RANGE);
    EXPECT_EQ(M().CQuatSet2Axes(&q, &zero, &up), EFR_WORLD_OUT_OF_RANGE);
    // Both refused calls must leave the quaternion as it was set.
    EXPECT_EQ(q.x, 5.0f);
}

TEST_F(ApiMathTest, TheHoleAndTheSpareSlotsHoldTheStub)
{
    EXPECT_EQ(gApiMath[36], reinterpret_cast<EFApiSlot>(ApiMathNotInit));
    // The named entries end with slot 88, so everything from 89 up to the table's end must still
    // be the stub.
    for (unsigned s = 89; s < kApiMathSlots; ++s)
    {
        EXPECT_EQ(gApiMath[s], reinterpret_cast<EFApiSlot>(ApiMathNotInit)) << s;
    }
}

// Logic's random numbers are the engine's generator: the same sequence for the same seed, 0 to 32767,
// spread evenly (against the mean and variance of the uniform distribution, in double precision).
TEST_F(ApiMathTest, RandomNumbersComeFromTheEnginesGenerator)
{
    const ApiStdlib_& stdlib = *reinterpret_cast<const ApiStdlib_*>(gApiStdlib);
    stdlib.srand(77);
    std::vector<int> drawn;
    for (int i = 0; i < 20000; ++i)
    {
        drawn.push_back(stdlib.rand());
    }
    // Both draw from one generator, so the table's numbers are collected first and the same seed
    // is then replayed; alternating the two would split the sequence.
    DTSrand(77);
    double sum = 0.0, squares = 0.0;
    for (int value : drawn)
    {
        ASSERT_EQ(value, DTRand());
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 32767);
        sum += value;
        squares += double(value) * value;
    }
    const double n = double(drawn.size());
    // Variance as the mean of the squares minus the square of the mean.
    const double mean = sum / n, variance = squares / n - mean * mean;
    // For 32768 equally likely values from 0 the mean is 16383.5 and the variance (n^2 - 1) / 12.
    // The allowance of about 328 is nearly five times the mean's standard error of 67 for 20000
    // draws.
    EXPECT_NEAR(mean, 32767.0 / 2.0, 32768.0 * 0.01);
    EXPECT_NEAR(variance, (32768.0 * 32768.0 - 1.0) / 12.0, 0.03 * 32768.0 * 32768.0 / 12.0);
    DTSrand(1);  // the sequence as it starts
}
