/*
 * Checks DTCubic::Solve in two ways. A table fixes the number, order and values of the roots for
 * each branch of the solver, and that unused slots keep their contents. Two further tests use less
 * tidy coefficients: one builds equations from chosen roots, the other refines the single root
 * found and measures how far it moved.
 */
#include "Libraries/Base/Math/DTCubic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
struct Case
{
    const char* name;
    float a, b, c, d;
    std::vector<double> roots;  // in the order Solve gives them
    double tolerance;
};

// Fills the root slots before Solve, so that a write to a slot beyond the returned count shows up.
const float kUntouched = -12345.0f;

DTCubic Make(const Case& k)
{
    DTCubic cubic;
    cubic.a = k.a;
    cubic.b = k.b;
    cubic.c = k.c;
    cubic.d = k.d;
    cubic.roots[0] = cubic.roots[1] = cubic.roots[2] = kUntouched;
    return cubic;
}
}  // namespace

TEST(DTCubic, RootsOfEachCase)
{
    // In the second case 5e-6 is below the solver's 1e-5 limit, so only 4x + 2 = 0 is solved,
    // giving exactly -0.5.
    const Case cases[] = {
        {"linear", 0, 0, 2, -4, {2}, 0},
        {"linear, tiny a and b", 5e-6f, -5e-6f, 4, 2, {-0.5}, 0},
        {"linear, c = 0", 0, 0, 0, 3, {}, 0},
        {"quadratic, no root", 0, 1, 0, 1, {}, 0},
        {"quadratic, double root", 0, 1, -2, 1, {1}, 0},
        {"quadratic, two roots", 0, 2, -2, -12, {-2, 3}, 1e-6},
        {"three roots", 1, -6, 11, -6, {3, 1, 2}, 1e-5},
        {"one real root", 1, 0, 0, -8, {2}, 1e-6},
        {"triple root", 1, -3, 3, -1, {1}, 0},
        {"double root, then simple", 2, 0, -6, 4, {1, -2}, 0},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        DTCubic cubic = Make(k);
        const uint32_t n = cubic.Solve();
        // The count must match before the loop below indexes k.roots with it.
        ASSERT_EQ(k.roots.size(), n);
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_NEAR(k.roots[i], cubic.roots[i], k.tolerance) << "root " << i;
        for (uint32_t i = n; i < 3; ++i)
            EXPECT_EQ(kUntouched, cubic.roots[i]) << "slot " << i;
    }
}

TEST(DTCubic, ThreeRealRootsSatisfyTheEquation)
{
    // (x - r0)(x - r1)(x - r2) scaled by a, for spread-out roots; checked in double precision.
    const double sets[][4] = {{2.0, -1.0, 0.5, 3.0}, {-0.5, 4.0, -7.0, 1.5}, {1.0, 0.1, 0.2, 0.3}};
    for (const auto& s : sets)
    {
        const double a = s[0], r0 = s[1], r1 = s[2], r2 = s[3];
        DTCubic cubic;
        cubic.a = float(a);
        // For a = 2 and roots -1, 0.5 and 3 the coefficients come to 2, -5, -4 and 3.
        cubic.b = float(-a * (r0 + r1 + r2));
        cubic.c = float(a * (r0 * r1 + r0 * r2 + r1 * r2));
        cubic.d = float(-a * r0 * r1 * r2);
        ASSERT_EQ(3u, cubic.Solve());
        std::vector<double> got(cubic.roots, cubic.roots + 3), want{r0, r1, r2};
        // Solve does not give the roots in ascending order, so both lists are sorted before they
        // are compared.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(want[i], got[i], 2e-3);
    }
}

TEST(DTCubic, OneRealRootSatisfiesTheEquation)
{
    // The last set, x^3 - x + 1, has two turning points yet crosses zero only once.
    const float sets[][4] = {{-0.5f, 1.5f, -2.0f, 5.0f}, {3.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, -1.0f, 1.0f}};
    for (const auto& s : sets)
    {
        DTCubic cubic;
        cubic.a = s[0];
        cubic.b = s[1];
        cubic.c = s[2];
        cubic.d = s[3];
        ASSERT_EQ(1u, cubic.Solve());
        // The real root in double precision, by Newton's method from the float root.
        double x = cubic.roots[0];
        for (int i = 0; i < 20; ++i)
        {
            const double f = ((double(s[0]) * x + s[1]) * x + s[2]) * x + s[3];
            const double df = (3.0 * s[0] * x + 2.0 * s[1]) * x + s[2];
            x -= f / df;
        }
        // The tolerance is relative for roots larger than 1 in size and absolute for smaller ones.
        EXPECT_NEAR(x, cubic.roots[0], 1e-5 * std::fmax(1.0, std::fabs(x)));
    }
}
