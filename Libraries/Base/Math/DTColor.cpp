/*
 * Limits a colour's components to 0..1; a NaN fails both comparisons and stays NaN.
 */
#include "Libraries/Base/Math/DTColor.h"

namespace
{
inline float Clamp01(float v)
{
    if (v < 0.0f)
        return 0.0f;
    if (v > 1.0f)
        return 1.0f;
    return v;
}
}  // namespace

void DTColor::Clamp()
{
    r = Clamp01(r);
    g = Clamp01(g);
    b = Clamp01(b);
    a = Clamp01(a);
}
