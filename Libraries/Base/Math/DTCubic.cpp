/*
 * Solves the equation by closed formulas. Near-zero leading coefficients lead to the quadratic or
 * linear case; otherwise everything is divided by a and the sign of a discriminant selects one
 * root by cube roots, three by cosines, or the repeated-root formulas.
 */
#include "Libraries/Base/Math/DTCubic.h"

#include <cmath>

namespace
{
const float kOneThird = 1.0f / 3.0f;
const float kTwoPiOver3 = 2.09439510239320f;
const float kFourPiOver3 = 4.18879020478639f;

float CubeRoot(float v)
{
    // std::pow gives NaN for a negative base with a fractional exponent, so the root is taken of
    // the magnitude and the sign put back.
    if (v >= 0.0f)
        return static_cast<float>(std::pow(static_cast<double>(v), static_cast<double>(kOneThird)));
    return -static_cast<float>(std::pow(static_cast<double>(-v), static_cast<double>(kOneThird)));
}

float Acos(float v)
{
    // R / sqrt(-Q^3) lies in [-1, 1]; keep rounding from making it a NaN.
    if (v > 1.0f)
        v = 1.0f;
    else if (v < -1.0f)
        v = -1.0f;
    return static_cast<float>(std::acos(static_cast<double>(v)));
}

float Cos(float v)
{
    return static_cast<float>(std::cos(static_cast<double>(v)));
}
}  // namespace

uint32_t DTCubic::Solve()
{
    if (std::fabs(static_cast<double>(a)) < 1e-5)
    {
        if (std::fabs(b) < 1e-5f)
        {
            // c x + d = 0. With c = 0 there is no single root (none, or every x): report none.
            if (c == 0.0f)
                return 0;
            roots[0] = -d / c;
            return 1;
        }
        const float disc = c * c - 4.0f * b * d;
        if (disc < 0.0f)
            return 0;
        if (disc == 0.0f)
        {
            roots[0] = -0.5f * (c / b);
            return 1;
        }
        const float s = sqrtf(disc);
        roots[0] = -0.5f * (c + s) / b;
        roots[1] = -0.5f * (c - s) / b;
        return 2;
    }

    const float b1 = b / a;
    const float c1 = c / a;
    const float d1 = d / a;
    // For 1, -6, 11, -6: q = -1/3, r = 0, disc = -1/27 and shift = 2, so there are three roots.
    const float q = c1 / 3.0f - (b1 * b1) / 9.0f;
    const float r = (b1 * c1) / 6.0f - (b1 * b1 * b1) / 27.0f - d1 / 2.0f;
    const float disc = q * q * q + r * r;
    const float shift = -b1 / 3.0f;

    if (disc > 0.0f)
    {
        const float s = sqrtf(disc);
        roots[0] = shift + CubeRoot(r + s) + CubeRoot(r - s);
        return 1;
    }
    if (disc < 0.0f)
    {
        // disc < 0 implies q < 0, so both square roots here take positive values. The roots come
        // out largest, smallest, middle.
        const float theta = Acos(r / sqrtf(-(q * q * q)));
        const float m = 2.0f * sqrtf(-q);
        roots[0] = shift + m * Cos(theta / 3.0f);
        roots[1] = shift + m * Cos(theta / 3.0f + kTwoPiOver3);
        roots[2] = shift + m * Cos(theta / 3.0f + kFourPiOver3);
        return 3;
    }
    // This equals 9q, so with disc 0 it vanishes just for a triple root. Otherwise the double root
    // goes first, then the simple one.
    const float denominator = 3.0f * c1 - b1 * b1;
    if (denominator == 0.0f)
    {
        roots[0] = shift;
        return 1;
    }
    roots[0] = 0.5f * (b1 * c1 - 9.0f * d1) / denominator;
    roots[1] = (b1 * b1 * b1 - 4.0f * b1 * c1 + 9.0f * d1) / denominator;
    return 2;
}
