/*
 * Checks the matrix and vector routines against reference products from the test utilities, and
 * sqrtf against the double-precision root. Inputs pass through ToD into the reference type, where
 * Mul and MulRow give the expected result, compared within a tolerance. Where two float calls must
 * agree exactly, as for aliased outputs or single against batch calls, the raw bytes are compared
 * instead. The square root tests call through a volatile pointer, so that they exercise the linked
 * function.
 */
#include "Libraries/Base/Math/HMMath.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "Libraries/Base/Math/DTMatrix.h"
#include "Libraries/Base/Math/MathTestUtil.h"

using namespace mathtest;

namespace
{
// Comparing bytes is stricter than comparing values: 0 and -0 differ here, while identical NaN
// patterns match.
bool SameBits(const DTMatrix& a, const DTMatrix& b)
{
    return std::memcmp(&a, &b, sizeof(DTMatrix)) == 0;
}

}  // namespace

TEST(HMMultiplyMatrices, IsBTimesAForAffineMatrices)
{
    Lcg rng(1);
    for (int n = 0; n < 50; ++n)
    {
        DTMatrix a = RandomAffine(rng), b = RandomAffine(rng);
        // Column 3 of the inputs is not read.
        a.m[0][3] = std::numeric_limits<float>::quiet_NaN();
        b.m[2][3] = -3.0f;
        DTMatrix out;
        HMMultiplyMatrices(out.m[0], a.m[0], b.m[0]);
        DMat da = ToD(a), db = ToD(b);
        // The reference product reads column 3, so the NaN and the -3 planted above would spread
        // through it. They are cleared in the reference copies only; the float inputs keep them.
        for (int i = 0; i < 3; ++i)
            da.m[i][3] = db.m[i][3] = 0.0;
        ExpectNear(Mul(db, da), out, 1e-5);
        // The routine masks column 3 and sets it to constants instead of computing it, so exact
        // equality is required.
        EXPECT_EQ(0.0f, out.m[0][3]);
        EXPECT_EQ(0.0f, out.m[1][3]);
        EXPECT_EQ(0.0f, out.m[2][3]);
        EXPECT_EQ(1.0f, out.m[3][3]);
    }
}

TEST(HMMultiplyMatrices, AppliesBFirst)
{
    Lcg rng(2);
    const DTMatrix a = RandomAffine(rng), b = RandomAffine(rng);
    DTMatrix out;
    HMMultiplyMatrices(out.m[0], a.m[0], b.m[0]);
    const DTVector3d p(0.5f, -1.5f, 2.0f);
    DTVector3d viaB, viaBThenA, viaOut;
    // With row vectors (p x b) x a equals p x (b x a), so going through b and then a must match
    // the single product. Swapping the two steps would give another point for general matrices.
    HMTransformPoint(&viaB, b.m[0], &p);
    HMTransformPoint(&viaBThenA, a.m[0], &viaB);
    HMTransformPoint(&viaOut, out.m[0], &p);
    ExpectNear(ToD(viaBThenA), viaOut, 1e-4);
}

TEST(HMMultiplyMatrices, OutputMayAliasEitherInput)
{
    Lcg rng(3);
    // Both products share one signature, so the same aliasing checks run on each.
    for (auto multiply : {&HMMultiplyMatrices, &HMMultiplyMatrices4By4})
    {
        const DTMatrix a = RandomAffine(rng), b = RandomAffine(rng);
        DTMatrix separate;
        multiply(separate.m[0], a.m[0], b.m[0]);
        DTMatrix intoA = a;
        multiply(intoA.m[0], intoA.m[0], b.m[0]);
        DTMatrix intoB = b;
        multiply(intoB.m[0], a.m[0], intoB.m[0]);
        EXPECT_TRUE(SameBits(separate, intoA));
        EXPECT_TRUE(SameBits(separate, intoB));
        // Here all three arguments are the same matrix, the hardest case: a store made before the
        // last read would corrupt both factors at once.
        DTMatrix square = a, squareSeparate;
        multiply(squareSeparate.m[0], a.m[0], a.m[0]);
        multiply(square.m[0], square.m[0], square.m[0]);
        EXPECT_TRUE(SameBits(squareSeparate, square));
    }
}

TEST(HMMultiplyMatrices4By4, IsTheFullProduct)
{
    Lcg rng(4);
    DTMatrix a, b;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            // All sixteen entries are random, column 3 included, so a routine that assumed an
            // affine matrix would fail here.
            a.m[i][j] = rng.Next(-2, 2);
            b.m[i][j] = rng.Next(-2, 2);
        }
    DTMatrix out;
    HMMultiplyMatrices4By4(out.m[0], a.m[0], b.m[0]);
    ExpectNear(Mul(ToD(b), ToD(a)), out, 1e-5);
}

TEST(HMTransform, PointAddsThePositionRowAndVectorDoesNot)
{
    // With identity axes and small whole numbers nothing rounds, so the sums 1 + 10, 2 + 20 and 3
    // + 30 can be compared exactly.
    DTMatrix m = DTMatrix::mIdentity;
    m.GetPos() = DTVector3d(10, 20, 30);
    const DTVector3d p(1, 2, 3);
    DTVector3d out;
    HMTransformPoint(&out, m.m[0], &p);
    EXPECT_EQ(11.0f, out.x);
    EXPECT_EQ(22.0f, out.y);
    EXPECT_EQ(33.0f, out.z);
    HMTransformVector(&out, m.m[0], &p);
    EXPECT_EQ(1.0f, out.x);
    EXPECT_EQ(2.0f, out.y);
    EXPECT_EQ(3.0f, out.z);
}

TEST(HMTransform, MatchesDoublePrecisionAndMayWorkInPlace)
{
    Lcg rng(5);
    DTMatrix m = RandomAffine(rng);
    m.m[1][3] = 9.0f;  // column 3 is not read
    DTVector3d in[4], points[4], vectors[4];
    for (int i = 0; i < 4; ++i)
        in[i] = points[i] = vectors[i] = DTVector3d(rng.Next(-5, 5), rng.Next(-5, 5), rng.Next(-5, 5));
    // Input and output are the same array; the untouched copy in in[] supplies the expected values
    // afterwards.
    HMTransformPoints(points, m.m[0], points, 4);
    HMTransformVectors(vectors, m.m[0], vectors, 4);
    const DMat dm = ToD(m);
    for (int i = 0; i < 4; ++i)
    {
        // The second argument is the fourth component: 1 adds the position row, as for a point,
        // and 0 leaves it out, as for a vector.
        ExpectNear(MulRow(ToD(in[i]), 1.0, dm), points[i], 1e-5);
        ExpectNear(MulRow(ToD(in[i]), 0.0, dm), vectors[i], 1e-5);
        DTVector3d single = in[i];
        HMTransformPoint(&single, m.m[0], &single);
        // The batch routine calls the single one for each element, so the results must match bit
        // for bit, not just closely.
        EXPECT_EQ(0, std::memcmp(&single, &points[i], sizeof(single)));
    }
}

TEST(HMTransform, ZeroCountTouchesNothing)
{
    // Differs from in on purpose: one transform by the identity would overwrite it with (1, 1, 1).
    DTVector3d out(7, 8, 9);
    const DTVector3d in(1, 1, 1);
    HMTransformPoints(&out, DTMatrix::mIdentity.m[0], &in, 0);
    HMTransformVectors(&out, DTMatrix::mIdentity.m[0], &in, 0);
    EXPECT_EQ(7.0f, out.x);
    EXPECT_EQ(9.0f, out.z);
}

// Calls through a pointer so the compiler cannot expand the call into the instruction.
float (*volatile gEngineSqrtf)(float) = &sqrtf;

TEST(EngineSqrtf, ReplacesTheLibraryFunction)
{
    Dl_info info;
    // dladdr returns 0 on failure, otherwise it reports the binary that holds the address. A path
    // containing libm would mean the pointer resolved to the system math library.
    ASSERT_NE(0, dladdr(reinterpret_cast<void*>(gEngineSqrtf), &info));
    EXPECT_EQ(nullptr, std::strstr(info.dli_fname, "libm")) << info.dli_fname;
}

TEST(EngineSqrtf, EdgeValues)
{
    EXPECT_EQ(0.0f, gEngineSqrtf(0.0f));
    // -0 compares equal to 0, so only the sign bit shows that the root of -0 kept its sign.
    EXPECT_TRUE(std::signbit(gEngineSqrtf(-0.0f)));
    // The tolerance equals one float step at 2.0, so a neighbouring value would still pass; the
    // exact rounding is checked by the next test.
    EXPECT_NEAR(2.0f, gEngineSqrtf(4.0f), 2.0f * std::numeric_limits<float>::epsilon());
    EXPECT_EQ(std::numeric_limits<float>::infinity(), gEngineSqrtf(std::numeric_limits<float>::infinity()));
    EXPECT_TRUE(std::isnan(gEngineSqrtf(std::numeric_limits<float>::quiet_NaN())));
}

TEST(EngineSqrtf, IsTheCorrectlyRoundedRoot)
{
    // The correctly rounded float root, from the double root (double rounding is harmless for square roots of
    // floats), over a spread of binades including subnormals and the largest float.
    const float samples[] = {1.0f,     2.0f,        3.0f,          0.5f,
                             1e-3f,    123456.789f, 3.4028235e38f, 1.17549435e-38f,
                             1.4e-45f, 5e-40f,      0.999999940f,  1.00000012f};
    // Each root is computed in double and rounded once more to float, then must be equal to the
    // result with no tolerance.
    for (float x : samples)
        EXPECT_EQ(static_cast<float>(std::sqrt(static_cast<double>(x))), gEngineSqrtf(x)) << x;
    Lcg rng(6);
    for (int i = 0; i < 20000; ++i)
    {
        // A value from 1 to 4 times an even power of two covers both odd and even exponents. With
        // powers from -120 to 120 the inputs stay between about 2^-120 and 2^122, inside the
        // normal float range.
        const float x = std::ldexp(rng.Next(1.0f, 4.0f), 2 * static_cast<int>(rng.Next(-60, 60)));
        ASSERT_EQ(static_cast<float>(std::sqrt(static_cast<double>(x))), gEngineSqrtf(x)) << x;
    }
}
