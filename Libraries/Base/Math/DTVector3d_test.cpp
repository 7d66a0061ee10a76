/*
 * Checks vector arithmetic, normalisation, comparison and formatting on small inputs whose results
 * can be worked out by hand. Exact comparison is used where the floats involved are exact, and
 * EXPECT_FLOAT_EQ where a root or quotient rounds.
 */
#include "Libraries/Base/Math/DTVector3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

TEST(DTVector3d, Arithmetic)
{
    const DTVector3d a(1, 2, 3), b(-4, 5, 0.5f);
    // The product is (-14, -12.5, 13), exact in float, so both dot products can be required to be
    // exactly 0: with a it is -14 - 25 + 39.
    const DTVector3d c = a.CrossProduct(b);
    // Right-handed: x cross y = z, and the cross product is perpendicular to both.
    const DTVector3d z = DTVector3d(1, 0, 0).CrossProduct(DTVector3d(0, 1, 0));
    EXPECT_EQ(1.0f, z.z);
    EXPECT_EQ(0.0f, c * a);
    EXPECT_EQ(0.0f, c.DotProduct(b));
    EXPECT_EQ(-4.0f + 10.0f + 1.5f, a * b);
    EXPECT_FLOAT_EQ(std::sqrt(14.0f), a.Length());
    DTVector3d v = a;
    // The sum is (-3, 7, 3.5); doubling and then dividing by 4 halves it to (-1.5, 3.5, 1.75).
    v += b;
    v *= 2.0f;
    v /= 4.0f;
    EXPECT_EQ(-1.5f, v.x);
    EXPECT_EQ(3.5f, v.y);
    EXPECT_EQ(1.75f, v.z);
}

TEST(DTVector3d, NormalizeForms)
{
    // Length 5 gives the unit vector (0.6, 0, 0.8).
    DTVector3d v(3, 0, 4);
    DTVector3d out;
    v.Normalize(&out);
    EXPECT_FLOAT_EQ(0.6f, out.x);
    EXPECT_FLOAT_EQ(0.8f, out.z);
    v.Normalize(&v);
    EXPECT_FLOAT_EQ(0.6f, v.x);
    DTVector3d zero(0, 0, 0);
    zero.SafeNormalize();
    EXPECT_EQ(0.0f, zero.x);
    EXPECT_EQ(0.0f, zero.y);
    EXPECT_EQ(1.0f, zero.z);
    DTVector3d w(0, -2, 0);
    w.SafeNormalize();
    EXPECT_EQ(-1.0f, w.y);
}

TEST(DTVector3d, IsEqualIncludesTheTolerance)
{
    const DTVector3d a(1, 2, 3);
    // x and z differ by exactly 0.5, which float holds without rounding, so this hits the boundary
    // itself; 2.4 below is about 0.6 away.
    EXPECT_TRUE(a.IsEqual(DTVector3d(1.5f, 2, 2.5f), 0.5f));
    EXPECT_FALSE(a.IsEqual(DTVector3d(1.5f, 2, 2.4f), 0.5f));
}

TEST(DTVector3d, ToString)
{
    const DTVector3d a(1, -2.5f, 3);
    // Each number is padded to ten characters with five decimals.
    EXPECT_STREQ("<    1.00000,   -2.50000,    3.00000 >", a.ToString());
    char buffer[64];
    EXPECT_EQ(buffer, a.ToString("%g %g %g", buffer));
    EXPECT_STREQ("1 -2.5 3", buffer);
    // The shared buffer is reused by the next call.
    char* first = a.ToString(nullptr, nullptr);
    char* second = DTVector3d(0, 0, 0).ToString();
    EXPECT_EQ(first, second);
}
