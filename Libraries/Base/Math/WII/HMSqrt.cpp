// The engine's single-precision square root, which takes the place of the C library's for the whole
// program (the logic API hands it out as well).
//
// The estimate of 1/sqrt(x) comes from the exact double-precision root and the Newton step runs in double
// precision, so the result is the correctly rounded float root: the same bits as the instruction that the
// compiler emits when it expands sqrtf inline. Results therefore do not depend on whether a call was
// expanded or reached this function.
#include <emmintrin.h>

extern "C" float sqrtf(float x) noexcept
{
    // 0 (keeping the sign of a negative zero, as the instruction does) and +infinity are their own roots.
    if (x == 0.0f || x > 3.40282347e+38f)
        return x;
    const double xd = x;
    const double root = _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(xd)));
    const double y = 1.0 / root;
    const double refined = 0.5 * y * (3.0 - xd * y * y);
    return static_cast<float>(xd * refined);
}
