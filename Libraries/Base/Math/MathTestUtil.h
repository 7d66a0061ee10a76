// Double-precision reference arithmetic for the math tests (row vectors, rows 0-2 axes, row 3 position).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "Libraries/Base/Math/DTMatrix.h"
#include "Libraries/Base/Math/DTQuaternion.h"
#include "Libraries/Base/Math/DTVector3d.h"

namespace mathtest
{

struct DMat
{
    double m[4][4];
};

struct DVec
{
    double x, y, z;
};

struct DQuat
{
    double x, y, z, w;
};

inline DMat ToD(const DTMatrix& a)
{
    DMat r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][j];
    return r;
}

// a x b, full 4x4.
inline DMat Mul(const DMat& a, const DMat& b)
{
    DMat r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            double s = 0.0;
            for (int k = 0; k < 4; ++k)
                s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

// (p, w) x m, first three columns.
inline DVec MulRow(const DVec& p, double w, const DMat& m)
{
    return DVec{p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + w * m.m[3][0],
                p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + w * m.m[3][1],
                p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + w * m.m[3][2]};
}

// Rodrigues' rotation of v by angle about the unit axis k (right-handed).
inline DVec Rodrigues(const DVec& v, const DVec& k, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    const DVec kxv{k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x};
    const double kv = k.x * v.x + k.y * v.y + k.z * v.z;
    return DVec{v.x * c + kxv.x * s + k.x * kv * (1 - c), v.y * c + kxv.y * s + k.y * kv * (1 - c),
                v.z * c + kxv.z * s + k.z * kv * (1 - c)};
}

inline DQuat QMul(const DQuat& a, const DQuat& b)
{
    // (w1 w2 - v1.v2, w1 v2 + w2 v1 + v1 x v2)
    return DQuat{
        a.w * b.x + b.w * a.x + (a.y * b.z - a.z * b.y), a.w * b.y + b.w * a.y + (a.z * b.x - a.x * b.z),
        a.w * b.z + b.w * a.z + (a.x * b.y - a.y * b.x), a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z)};
}

// v rotated by the unit quaternion q: q v q*.
inline DVec QRotate(const DQuat& q, const DVec& v)
{
    const DQuat p = QMul(QMul(q, DQuat{v.x, v.y, v.z, 0.0}), DQuat{-q.x, -q.y, -q.z, q.w});
    return DVec{p.x, p.y, p.z};
}

inline DQuat ToD(const DTQuaternion& q)
{
    return DQuat{q.x, q.y, q.z, q.w};
}
inline DVec ToD(const DTVector3d& v)
{
    return DVec{v.x, v.y, v.z};
}

const double kPi = 3.14159265358979323846;

inline void ExpectNear(const DMat& expected, const DTMatrix& actual, double tolerance)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(expected.m[i][j], actual.m[i][j], tolerance) << "element [" << i << "][" << j << "]";
}

// actual: any vector with x, y and z (DVec, DTVector3d).
template <typename Vec>
inline void ExpectNear(const DVec& expected, const Vec& actual, double tolerance)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

inline void ExpectNear(const DQuat& expected, const DTQuaternion& actual, double tolerance)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
    EXPECT_NEAR(expected.w, actual.w, tolerance);
}

// Deterministic generator for test inputs.
class Lcg
{
public:
    explicit Lcg(uint32_t seed) : mState(seed) {}
    // Uniform in [lo, hi).
    float Next(float lo, float hi)
    {
        mState = mState * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(mState >> 8) / 16777216.0f;
    }

private:
    uint32_t mState;
};

// A rigid-plus-scale affine matrix with column 3 = (0, 0, 0, 1).
inline DTMatrix RandomAffine(Lcg& rng)
{
    DTMatrix m;
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 3; ++j)
            m.m[i][j] = rng.Next(-2.0f, 2.0f);
        m.m[i][3] = i == 3 ? 1.0f : 0.0f;
    }
    return m;
}

inline DTQuaternion RandomUnitQuat(Lcg& rng)
{
    DTQuaternion q(rng.Next(-1, 1), rng.Next(-1, 1), rng.Next(-1, 1), rng.Next(-1, 1));
    const double n = std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w);
    return DTQuaternion(float(q.x / n), float(q.y / n), float(q.z / n), float(q.w / n));
}

}  // namespace mathtest
