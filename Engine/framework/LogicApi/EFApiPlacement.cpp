/*
 * Checks, turns and inverts the matrices that place objects, working on rows: rows 0 to 2 are the
 * axes, the position is held apart, and a vector is multiplied from the left. The aligning
 * functions normalise their inputs through Unit first, and Invert takes the cheap transpose when
 * the axes are orthonormal and cofactors otherwise. Functions that return false do so before they
 * write, so the caller's matrix or vector is unchanged. Nothing is kept between calls.
 */
#include "Engine/framework/LogicApi/EFApiPlacement.h"

#include <cmath>

#include "Libraries/Base/Math/DTLimits.h"

namespace apiplacement
{
namespace
{
const float kPi = 3.14159274f;
const float kAlignTolerance = 1e-4f;
const float kOrthoTolerance = 1e-4f;

DTVector3d Row(const DTMatrix& m, int row)
{
    return DTVector3d(m[row][0], m[row][1], m[row][2]);
}
void SetRow(DTMatrix& m, int row, const DTVector3d& v)
{
    m[row][0] = v.x;
    m[row][1] = v.y;
    m[row][2] = v.z;
}
}  // namespace

// Tests each component by itself, not the length. A NaN component fails its comparison, so such a
// vector is not tiny.
bool IsTiny(const DTVector3d& v)
{
    return std::fabs(v.x) <= gfDTEpsilon && std::fabs(v.y) <= gfDTEpsilon && std::fabs(v.z) <= gfDTEpsilon;
}

bool IsFinite(const DTVector3d& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool Unit(const DTVector3d& v, DTVector3d& out)
{
    const float squared = v.SquaredLength();
    // Written as a negated comparison so that NaN is refused along with zero. The test is on the
    // square, so a finite vector such as (1e20, 0, 0) is refused too, because its square overflows
    // a float.
    if (!(squared > 0.0f) || !std::isfinite(squared))
    {
        return false;
    }
    out = v * (1.0f / sqrtf(squared));
    return true;
}

DTVector3d Point(const DTMatrix& m, const DTVector3d& p)
{
    return Direction(m, p) + m.GetPos();
}

DTVector3d Direction(const DTMatrix& m, const DTVector3d& v)
{
    return DTVector3d(v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
                      v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]);
}

void RotateKeepPosition(DTMatrix& m, const DTVector3d& unitAxis, float angle)
{
    // Saved and put back so that the object turns in place, whatever the rotation does to the
    // position.
    const DTVector3d position = m.GetPos();
    m.Rotate(unitAxis, angle);
    m.GetPos() = position;
}

bool AlignRowWith(DTMatrix& m, int row, const DTVector3d& direction)
{
    DTVector3d a, d;
    if (!Unit(Row(m, row), a) || !Unit(direction, d))
    {
        return false;
    }
    if (d.IsEqual(a, kAlignTolerance))
    {
        return true;
    }
    if (d.IsEqual(-a, kAlignTolerance))
    {
        SetRow(m, row, -Row(m, row));
        SetRow(m, 0, -Row(m, 0));
        return true;
    }
    DTVector3d axis;
    if (!Unit(a.CrossProduct(d), axis))
    {
        return false;  // parallel beyond the tolerance's reach: nothing to turn about
    }
    const float c = a.DotProduct(d);
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos gives NaN,
    // hence the clamps. Perpendicular vectors give 0 and a quarter turn.
    const float angle = c <= -1.0f ? kPi : (c >= 1.0f ? 0.0f : static_cast<float>(std::acos(double(c))));
    RotateKeepPosition(m, axis, angle);
    return true;
}

// With atAxis the primary direction becomes row 2, otherwise row 1. The secondary only picks the
// plane, so it need not be perpendicular, but a parallel one leaves no right axis and fails.
// Primary (0,0,1) with secondary (0,1,0) and atAxis gives the identity axes.
bool LookAlign(DTMatrix& m, const DTVector3d& primary, const DTVector3d& secondary, bool atAxis)
{
    DTVector3d p, right;
    if (!Unit(primary, p) || !IsFinite(secondary) ||
        !Unit(atAxis ? secondary.CrossProduct(p) : p.CrossProduct(secondary), right))
    {
        return false;
    }
    SetRow(m, 0, right);
    if (atAxis)
    {
        SetRow(m, 2, p);
        SetRow(m, 1, p.CrossProduct(right));
    }
    else
    {
        SetRow(m, 1, p);
        SetRow(m, 2, right.CrossProduct(p));
    }
    return true;
}

bool IsOrthonormal(const DTMatrix& m)
{
    for (int r = 0; r < 3; ++r)
    {
        if (!(std::fabs(Row(m, r).SquaredLength() - 1.0f) <= kOrthoTolerance))
        {
            return false;
        }
    }
    return std::fabs(Row(m, 0) * Row(m, 1)) <= kOrthoTolerance && std::fabs(Row(m, 1) * Row(m, 2)) <= kOrthoTolerance &&
           std::fabs(Row(m, 2) * Row(m, 0)) <= kOrthoTolerance;
}

void InvertOrthonormal(const DTMatrix& m, DTMatrix& out)
{
    // The copy lets out be the same matrix as m; otherwise the transpose would read entries
    // already overwritten.
    const DTMatrix source = m;
    out = source;
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            out[r][c] = source[c][r];
        }
    }
    // Has to follow the transpose, as the negated position is turned by the new axes.
    out.GetPos() = Direction(out, -source.GetPos());
}

float Determinant3x3(const DTMatrix& m)
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

bool Invert(const DTMatrix& m, DTMatrix& out)
{
    if (IsOrthonormal(m))
    {
        InvertOrthonormal(m, out);
        return true;
    }
    const float det = Determinant3x3(m);
    if (det == 0.0f || !std::isfinite(det))
    {
        return false;
    }
    const DTMatrix s = m;
    const float k = 1.0f / det;
    // Starting from the source keeps the entries outside the 3x3 part. The nine below are
    // transposed cofactors over the determinant: a uniform scale of 2 has determinant 8, and 4 / 8
    // gives 0.5.
    DTMatrix inv = s;
    inv[0][0] = (s[1][1] * s[2][2] - s[1][2] * s[2][1]) * k;
    inv[0][1] = (s[0][2] * s[2][1] - s[0][1] * s[2][2]) * k;
    inv[0][2] = (s[0][1] * s[1][2] - s[0][2] * s[1][1]) * k;
    inv[1][0] = (s[1][2] * s[2][0] - s[1][0] * s[2][2]) * k;
    inv[1][1] = (s[0][0] * s[2][2] - s[0][2] * s[2][0]) * k;
    inv[1][2] = (s[0][2] * s[1][0] - s[0][0] * s[1][2]) * k;
    inv[2][0] = (s[1][0] * s[2][1] - s[1][1] * s[2][0]) * k;
    inv[2][1] = (s[0][1] * s[2][0] - s[0][0] * s[2][1]) * k;
    inv[2][2] = (s[0][0] * s[1][1] - s[0][1] * s[1][0]) * k;
    inv.GetPos() = Direction(inv, -s.GetPos());
    out = inv;
    return true;
}
}  // namespace apiplacement
