// Real roots of a x^3 + b x^2 + c x + d = 0 in single precision, falling back to the quadratic and linear
// equations when the leading coefficients vanish (|a| < 1e-5, then |b| < 1e-5).
#pragma once

#include <cstddef>
#include <cstdint>

struct DTCubic
{
    float a, b, c, d;
    float roots[3];

    // Number of real roots (0 to 3) written to the first slots of roots; the other slots keep their values.
    // The linear case divides by c: callers never pass an all-zero equation.
    uint32_t Solve();
};

static_assert(sizeof(DTCubic) == 28, "DTCubic is four coefficients and three roots");
static_assert(offsetof(DTCubic, roots) == 16, "DTCubic roots follow the coefficients");
