/*
 * Checks DTMatrix against double-precision reference calculations on matrices from seeded
 * generators. Where a result can be written over an operand, or an axis must be used untouched,
 * the tests compare bytes instead of allowing a tolerance. The elementary rotations defined here
 * serve as the reference for the Euler order, and the shared helpers supply the rest.
 */
#include "Libraries/Base/Math/DTMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Libraries/Base/Math/MathTestUtil.h"

using namespace mathtest;

namespace
{
DVec RowTimes3x3(const DVec& p, const DTMatrix& m)
{
    // The 0.0 is the point's fourth component, which keeps the position row out of the result.
    return MulRow(p, 0.0, ToD(m));
}

// Elementary right-handed rotations for row vectors.
DMat RotX(double a)
{
    const double c = std::cos(a), s = std::sin(a);
    return DMat{{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}}};
}
DMat RotY(double a)
{
    const double c = std::cos(a), s = std::sin(a);
    return DMat{{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
}
DMat RotZ(double a)
{
    const double c = std::cos(a), s = std::sin(a);
    // Row 0 is the image of the x axis, so a positive angle turns x towards y.
    return DMat{{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}
}  // namespace

TEST(DTMatrix, AccessorsViewTheRows)
{
    // Sixteen different values let each read below identify the element it came from.
    DTMatrix m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    EXPECT_EQ(2.0f, m.GetRight().y);
    EXPECT_EQ(7.0f, m.GetUp().z);
    EXPECT_EQ(9.0f, m.GetAt().x);
    EXPECT_EQ(15.0f, m.GetPos().z);
    EXPECT_EQ(12.0f, m[2][3]);
    // The accessor returns a reference into the matrix, so this write must appear in row 3.
    m.GetPos().x = -1.0f;
    EXPECT_EQ(-1.0f, m[3][0]);
    EXPECT_EQ(&DTMatrix::mIdentity, &DTMatrix::Identity());
    DTInitializedMatrix im;
    EXPECT_EQ(0, std::memcmp(&im, &DTMatrix::mIdentity, sizeof(DTMatrix)));
    im = m;
    EXPECT_EQ(0, std::memcmp(&im, &m, sizeof(DTMatrix)));
}

TEST(DTMatrix, MultiplyAppliesThisFirstAndMayWriteAnOperand)
{
    Lcg rng(11);
    const DTMatrix a = RandomAffine(rng), b = RandomAffine(rng);
    DTMatrix separate;
    a.Multiply(b, separate);
    const DMat expected = Mul(ToD(a), ToD(b));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(expected.m[i][j], separate.m[i][j], 1e-5);
    DTMatrix self = a;
    self.Multiply(b, self);
    DTMatrix other = b;
    a.Multiply(other, other);
    // Writing over either operand must give the same bits as writing to a separate matrix.
    EXPECT_EQ(0, std::memcmp(&separate, &self, sizeof(DTMatrix)));
    EXPECT_EQ(0, std::memcmp(&separate, &other, sizeof(DTMatrix)));
}

TEST(DTMatrix, RotateTurnsAboutTheAxisAfterTheMatrixAndKeepsThePosition)
{
    Lcg rng(12);
    for (int n = 0; n < 20; ++n)
    {
        DTMatrix m = RandomAffine(rng);
        const DTMatrix before = m;
        DVec k{rng.Next(-1, 1), rng.Next(-1, 1), rng.Next(-1, 1)};
        const double len = std::sqrt(k.x * k.x + k.y * k.y + k.z * k.z);
        // Rotate takes the axis as unit length, so the random one is normalised in double
        // precision first.
        const DTVector3d axis(float(k.x / len), float(k.y / len), float(k.z / len));
        const float angle = rng.Next(-3, 3);
        m.Rotate(axis, angle);
        const DVec p{0.3, -1.2, 2.5};
        // Transforming p by the old matrix and then turning it must equal transforming it by the
        // new one, which shows that the rotation applies last.
        ExpectNear(Rodrigues(RowTimes3x3(p, before), ToD(axis), angle), RowTimes3x3(p, m), 1e-4);
        EXPECT_EQ(0, std::memcmp(before.m[3], m.m[3], 3 * sizeof(float)));
    }
}

TEST(DTMatrix, RotateNormalizeAxisOnlyNormalisesAxesThatAreNotUnit)
{
    DTMatrix viaLong = DTMatrix::mIdentity, viaUnit = DTMatrix::mIdentity;
    // The squared length of this axis is 4, far from 1, so it is normalised and must match the
    // unit axis.
    viaLong.Rotate_NormalizeAxis(DTVector3d(0, 0, 2), 0.7f);
    viaUnit.Rotate(DTVector3d(0, 0, 1), 0.7f);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_FLOAT_EQ(viaUnit.m[i][j], viaLong.m[i][j]);
    // Within gfDTEpsilon of unit length the axis is used exactly as given.
    const DTVector3d nearlyUnit(0.0f, 0.0f, 1.0000005f);
    // The squared length is about 1.000001, inside the tolerance of 1.5e-6, so both calls must
    // give identical bytes.
    DTMatrix a = DTMatrix::mIdentity, b = DTMatrix::mIdentity;
    a.Rotate_NormalizeAxis(nearlyUnit, 0.7f);
    b.Rotate(nearlyUnit, 0.7f);
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof(DTMatrix)));
}

TEST(DTMatrix, EulerToMatrixComposesXThenYThenZ)
{
    DTMatrix m = DTMatrix::mIdentity;
    m.EulerToMatrix(DTVector3d(0.0f, 0.0f, float(kPi / 2)));
    ExpectNear(DVec{0, 1, 0}, RowTimes3x3(DVec{1, 0, 0}, m), 1e-6);

    Lcg rng(13);
    for (int n = 0; n < 20; ++n)
    {
        const DTVector3d e(rng.Next(-3, 3), rng.Next(-3, 3), rng.Next(-3, 3));
        // The 5, 6, 7 and 8 in column 3 must be overwritten, while the position 1, 2, 3 must
        // survive.
        DTMatrix r(0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 1, 2, 3, 8);
        r.EulerToMatrix(e);
        // With row vectors the leftmost factor applies first, so this product turns about X, then
        // Y, then Z.
        const DMat expected = Mul(Mul(RotX(e.x), RotY(e.y)), RotZ(e.z));
        for (int i = 0; i < 3; ++i)
        {
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(expected.m[i][j], r.m[i][j], 1e-6);
            EXPECT_EQ(0.0f, r.m[i][3]);
        }
        EXPECT_EQ(1.0f, r.m[3][0]);
        EXPECT_EQ(2.0f, r.m[3][1]);
        EXPECT_EQ(3.0f, r.m[3][2]);
        EXPECT_EQ(1.0f, r.m[3][3]);
    }
}

TEST(DTMatrix, InvertRigidAndGeneralMatrices)
{
    Lcg rng(14);
    // Rigid: rotation and translation.
    DTMatrix rigid = DTMatrix::mIdentity;
    rigid.EulerToMatrix(DTVector3d(0.3f, -1.1f, 2.0f));
    rigid.GetPos() = DTVector3d(4, -5, 6);
    // General: scaled and sheared.
    const DTMatrix general = RandomAffine(rng);
    // The first matrix takes Invert's transpose route and the second its determinant route; both
    // must give the identity when multiplied by their inverse.
    for (const DTMatrix& m : {rigid, general})
    {
        DTMatrix inv;
        m.Invert(inv);
        const DMat product = Mul(ToD(m), ToD(inv));
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_NEAR(i == j ? 1.0 : 0.0, product.m[i][j], 1e-4) << i << "," << j;
        DTMatrix inPlace = m;
        // Here the output is the matrix being read, and the result must not differ by a single
        // bit.
        inPlace.Invert(inPlace);
        EXPECT_EQ(0, std::memcmp(&inv, &inPlace, sizeof(DTMatrix)));
    }
    // A singular matrix leaves the output alone.
    DTMatrix singular = DTMatrix::mIdentity;
    // Row 1 becomes all zeros, which fails the orthonormal test and gives a determinant of exactly
    // 0.
    singular.m[1][0] = 0.0f;
    singular.m[1][1] = 0.0f;
    DTMatrix untouched(9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9);
    singular.Invert(untouched);
    EXPECT_EQ(9.0f, untouched.m[0][0]);
    EXPECT_EQ(9.0f, untouched.m[3][3]);
}
