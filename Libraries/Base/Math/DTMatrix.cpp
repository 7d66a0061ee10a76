/*
 * Implements the matrix operations for row vectors, where the left factor of a product applies
 * first. Multiply and Rotate both go through HMMultiplyMatrices, while Invert picks a cheap route
 * for rigid transforms and a full 4x4 inverse for the rest. Rotate_NormalizeAxis only prepares the
 * axis and hands over to Rotate. Invert builds its result in a local matrix, since the output may
 * be the matrix being read.
 */
#include "Libraries/Base/Math/DTMatrix.h"

#include <cmath>

#include "Libraries/Base/Math/HMMath.h"

// The constexpr constructor makes this a constant-initialised object, so static objects elsewhere
// can use it during start-up.
const DTMatrix DTMatrix::mIdentity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);

void DTMatrix::Multiply(const DTMatrix& other, DTMatrix& out) const
{
    // The argument order is the reverse of the product: the matrix that applies first goes last.
    HMMultiplyMatrices(out.m[0], other.m[0], m[0]);
}

namespace
{
// Tests the three row lengths and the three pairwise dot products. Handedness is not tested: a
// mirrored matrix passes too, and its transpose is still its inverse.
bool IsOrthonormal(const float (*r)[4])
{
    const float kTolerance = 1e-4f;
    for (int i = 0; i < 3; ++i)
    {
        const float lengthSq = r[i][0] * r[i][0] + r[i][1] * r[i][1] + r[i][2] * r[i][2];
        if (std::fabs(lengthSq - 1.0f) > kTolerance)
            return false;
        for (int j = i + 1; j < 3; ++j)
        {
            const float dot = r[i][0] * r[j][0] + r[i][1] * r[j][1] + r[i][2] * r[j][2];
            if (std::fabs(dot) > kTolerance)
                return false;
        }
    }
    return true;
}
}  // namespace

void DTMatrix::Invert(DTMatrix& out) const
{
    if (IsOrthonormal(m))
    {
        DTMatrix r;
        for (int i = 0; i < 3; ++i)
        {
            for (int j = 0; j < 3; ++j)
                r.m[i][j] = m[j][i];
            r.m[i][3] = 0.0f;
        }
        const float px = m[3][0], py = m[3][1], pz = m[3][2];
        // Undoes the translation in the turned frame. With rows (0, 1, 0), (-1, 0, 0), (0, 0, 1)
        // and position (4, 0, 0) the new position is (0, 4, 0).
        for (int j = 0; j < 3; ++j)
            r.m[3][j] = -(px * m[j][0] + py * m[j][1] + pz * m[j][2]);
        r.m[3][3] = 1.0f;
        out = r;
        return;
    }

    // General inverse: adjugate over the determinant, with 2x2 minors of the top and bottom row pairs.
    const float* a = m[0];
    // Element [i][j] is a[4 * i + j]. s0 to s5 are the minors of rows 0 and 1 over the column
    // pairs 01, 02, 03, 12, 13, 23, and c0 to c5 those of rows 2 and 3 over the same pairs. Column
    // 3 does count here, unlike in the rigid route.
    const float s0 = a[0] * a[5] - a[4] * a[1];
    const float s1 = a[0] * a[6] - a[4] * a[2];
    const float s2 = a[0] * a[7] - a[4] * a[3];
    const float s3 = a[1] * a[6] - a[5] * a[2];
    const float s4 = a[1] * a[7] - a[5] * a[3];
    const float s5 = a[2] * a[7] - a[6] * a[3];
    const float c5 = a[10] * a[15] - a[14] * a[11];
    const float c4 = a[9] * a[15] - a[13] * a[11];
    const float c3 = a[9] * a[14] - a[13] * a[10];
    const float c2 = a[8] * a[15] - a[12] * a[11];
    const float c1 = a[8] * a[14] - a[12] * a[10];
    const float c0 = a[8] * a[13] - a[12] * a[9];
    // Each term joins a column pair with the two columns it leaves out, such as 01 with 23.
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    if (det == 0.0f)
        return;
    const float inv = 1.0f / det;
    DTMatrix r;
    float* b = r.m[0];
    b[0] = (a[5] * c5 - a[6] * c4 + a[7] * c3) * inv;
    b[1] = (-a[1] * c5 + a[2] * c4 - a[3] * c3) * inv;
    b[2] = (a[13] * s5 - a[14] * s4 + a[15] * s3) * inv;
    b[3] = (-a[9] * s5 + a[10] * s4 - a[11] * s3) * inv;
    b[4] = (-a[4] * c5 + a[6] * c2 - a[7] * c1) * inv;
    b[5] = (a[0] * c5 - a[2] * c2 + a[3] * c1) * inv;
    b[6] = (-a[12] * s5 + a[14] * s2 - a[15] * s1) * inv;
    b[7] = (a[8] * s5 - a[10] * s2 + a[11] * s1) * inv;
    b[8] = (a[4] * c4 - a[5] * c2 + a[7] * c0) * inv;
    b[9] = (-a[0] * c4 + a[1] * c2 - a[3] * c0) * inv;
    b[10] = (a[12] * s4 - a[13] * s2 + a[15] * s0) * inv;
    b[11] = (-a[8] * s4 + a[9] * s2 - a[11] * s0) * inv;
    b[12] = (-a[4] * c3 + a[5] * c1 - a[6] * c0) * inv;
    b[13] = (a[0] * c3 - a[1] * c1 + a[2] * c0) * inv;
    b[14] = (-a[12] * s3 + a[13] * s1 - a[14] * s0) * inv;
    b[15] = (a[8] * s3 - a[9] * s1 + a[10] * s0) * inv;
    out = r;
}

void DTMatrix::Transpose()
{
    // Starting j at i + 1 swaps each pair once; a full loop would swap it back.
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
        {
            const float t = m[i][j];
            m[i][j] = m[j][i];
            m[j][i] = t;
        }
}

void DTMatrix::Scale(const DTVector3d& s, DTMatTransfType_e type)
{
    const float f[3] = {s.x, s.y, s.z};
    for (int i = 0; i < 3; ++i)
    {
        if (type == DT_MAT_SCALE_ROWS)
        {
            for (int j = 0; j < 3; ++j)
                m[i][j] *= f[i];
        }
        else if (type == DT_MAT_SCALE_COLUMNS)
        {
            for (int j = 0; j < 3; ++j)
                m[j][i] *= f[i];
        }
        else
        {
            // The length is taken before the loop overwrites the row, which must not be zero. Row
            // (0, 3, 4) with factor 10 has length 5 and becomes (0, 6, 8).
            const float length = std::sqrt(m[i][0] * m[i][0] + m[i][1] * m[i][1] + m[i][2] * m[i][2]);
            for (int j = 0; j < 3; ++j)
                m[i][j] = m[i][j] / length * f[i];
        }
    }
}

void DTMatrix::Rotate(const DTVector3d& axis, float angle)
{
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    const float t = 1.0f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    // Laid out for row vectors: a quarter turn about z makes row 0 (0, 1, 0), so x turns to y.
    const DTMatrix r(t * x * x + c, t * x * y + s * z, t * x * z - s * y, 0.0f,  //
                     t * x * y - s * z, t * y * y + c, t * y * z + s * x, 0.0f,  //
                     t * x * z + s * y, t * y * z - s * x, t * z * z + c, 0.0f,  //
                     0.0f, 0.0f, 0.0f, 1.0f);
    // This must be a copy, because the product below also turns row 3.
    const DTVector3d position = GetPos();
    HMMultiplyMatrices(m[0], r.m[0], m[0]);
    GetPos() = position;
}

void DTMatrix::Rotate_NormalizeAxis(const DTVector3d& axis, float angle)
{
    const float lengthSq = axis * axis;
    if (std::fabs(lengthSq - 1.0f) <= gfDTEpsilon)
    {
        Rotate(axis, angle);
        return;
    }
    DTVector3d unit;
    axis.Normalize(&unit);
    Rotate(unit, angle);
}

// Writes out the product of the three rotations. The position is not written, so a matrix that was
// never set still needs one afterwards.
void DTMatrix::EulerToMatrix(const DTVector3d& e)
{
    const float sx = std::sin(e.x), cx = std::cos(e.x);
    const float sy = std::sin(e.y), cy = std::cos(e.y);
    const float sz = std::sin(e.z), cz = std::cos(e.z);
    m[0][0] = cy * cz;
    m[0][1] = cy * sz;
    m[0][2] = -sy;
    m[0][3] = 0.0f;
    m[1][0] = sx * sy * cz - cx * sz;
    m[1][1] = sx * sy * sz + cx * cz;
    m[1][2] = sx * cy;
    m[1][3] = 0.0f;
    m[2][0] = cx * sy * cz + sx * sz;
    m[2][1] = cx * sy * sz - sx * cz;
    m[2][2] = cx * cy;
    m[2][3] = 0.0f;
    m[3][3] = 1.0f;
}
