/*
 * Builds and combines the matrices handed to GX. A 3 x 4 matrix stands for a 4 x 4 one whose last
 * row is 0, 0, 0, 1, and the functions work that row in without storing it. Products and inverses
 * are formed in a local before being copied out, so the output may be one of the inputs.
 */
#include "Engine/Libraries/H/Graphics/WII/HGMtx.h"

#include <cmath>
#include <cstring>

namespace hg
{
void MtxFromDT(Mtx out, const DTMatrix& m)
{
    for (int r = 0; r < 3; ++r)
    {
        out[r][0] = m[0][r];
        out[r][1] = m[1][r];
        out[r][2] = m[2][r];
        out[r][3] = m[3][r];
    }
}

void MtxConcat(Mtx out, const Mtx a, const Mtx b)
{
    Mtx t;
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            // The implied last row of b adds a's translation to the fourth column and nothing to
            // the others.
            t[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c] + (c == 3 ? a[r][3] : 0.0f);
        }
    }
    std::memcpy(out, t, sizeof(Mtx));
}

bool MtxInverse(Mtx out, const Mtx m)
{
    const float det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                      m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                      m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // Only an exact zero or a non-finite determinant is refused; a very small one still gives an
    // inverse, with large terms.
    if (det == 0.0f || !std::isfinite(det))
    {
        return false;
    }
    // The 3 x 3 part is the matrix of cofactors, transposed and divided by the determinant.
    const float k = 1.0f / det;
    Mtx t;
    t[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * k;
    t[0][1] = -(m[0][1] * m[2][2] - m[0][2] * m[2][1]) * k;
    t[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * k;
    t[1][0] = -(m[1][0] * m[2][2] - m[1][2] * m[2][0]) * k;
    t[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * k;
    t[1][2] = -(m[0][0] * m[1][2] - m[0][2] * m[1][0]) * k;
    t[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * k;
    t[2][1] = -(m[0][0] * m[2][1] - m[0][1] * m[2][0]) * k;
    t[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * k;
    for (int r = 0; r < 3; ++r)
    {
        // The translation is the old one, negated and taken through the new 3 x 3 part: for a
        // scale of 2 and x translation 6, the inverse scales by 0.5 and moves by -3, so 8 goes
        // back to 1.
        t[r][3] = -(t[r][0] * m[0][3] + t[r][1] * m[1][3] + t[r][2] * m[2][3]);
        // A position that is no number (a damaged camera or object) has no inverse either.
        if (!std::isfinite(t[r][3]))
        {
            return false;
        }
    }
    std::memcpy(out, t, sizeof(Mtx));
    return true;
}

// Normals stay perpendicular to surfaces under uneven scale this way: a scale of 2 in x becomes
// 0.5. A non-finite translation also makes this fail, though the result carries none.
bool MtxInvXpose(Mtx out, const Mtx m)
{
    Mtx inv;
    if (!MtxInverse(inv, m))
    {
        return false;
    }
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            out[r][c] = inv[c][r];
        }
        out[r][3] = 0.0f;
    }
    return true;
}

void MtxIdentity(Mtx out)
{
    std::memset(out, 0, sizeof(Mtx));
    out[0][0] = out[1][1] = out[2][2] = 1.0f;
}

void MtxMultVec(float out[3], const Mtx m, const float v[3], float w)
{
    float t[3];
    for (int r = 0; r < 3; ++r)
    {
        // A w of 1 transforms a point; 0 drops the translation, as a direction needs.
        t[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2] + m[r][3] * w;
    }
    std::memcpy(out, t, sizeof(t));
}

void MtxFrustum(Mtx44 out, float top, float bottom, float left, float right, float nearZ, float farZ)
{
    std::memset(out, 0, sizeof(Mtx44));
    out[0][0] = 2.0f * nearZ / (right - left);
    out[0][2] = (right + left) / (right - left);
    out[1][1] = 2.0f * nearZ / (top - bottom);
    out[1][2] = (top + bottom) / (top - bottom);
    // With near 1 and far 11 the terms are -0.1 and -1.1: z = -1 gives -1 with w 1, and z = -11
    // gives 0. Near and far must differ, as must the opposite sides.
    out[2][2] = -nearZ / (farZ - nearZ);
    out[2][3] = -(farZ * nearZ) / (farZ - nearZ);
    out[3][2] = -1.0f;
}

void MtxOrtho(Mtx44 out, float top, float bottom, float left, float right, float nearZ, float farZ)
{
    std::memset(out, 0, sizeof(Mtx44));
    out[0][0] = 2.0f / (right - left);
    out[0][3] = -(right + left) / (right - left);
    out[1][1] = 2.0f / (top - bottom);
    out[1][3] = -(top + bottom) / (top - bottom);
    // The same depth range as the frustum, but w stays 1, so depth is linear in z.
    out[2][2] = -1.0f / (farZ - nearZ);
    out[2][3] = -farZ / (farZ - nearZ);
    out[3][3] = 1.0f;
}
}  // namespace hg
