// 4x4 float matrix, stored row by row. Rows 0-2 are the basis axes (right, up, at), row 3 the position.
// Points are row vectors multiplied on the left (p' = p x M), so A x B applies A first, then B.
// An affine matrix has column 3 = (0, 0, 0, 1).
#pragma once

#include "Libraries/Base/Math/DTVector3d.h"

// How DTMatrix::Scale scales the 3x3 part.
enum DTMatTransfType_e
{
    DT_MAT_SCALE_ROWS = 1,     // row i times s_i
    DT_MAT_SCALE_COLUMNS = 2,  // column j times s_j
};

class DTMatrix
{
public:
    float m[4][4];

    // Leaves the sixteen values unset.
    DTMatrix() = default;
    constexpr DTMatrix(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
                       float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33)
        : m{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}}
    {
    }

    // Row i (0..3) as four floats.
    float* operator[](unsigned long i) { return m[i]; }
    const float* operator[](unsigned long i) const { return m[i]; }

    // The first three floats of a row, as a vector living inside the matrix.
    DTVector3d& GetRight() { return *reinterpret_cast<DTVector3d*>(m[0]); }
    DTVector3d& GetUp() { return *reinterpret_cast<DTVector3d*>(m[1]); }
    DTVector3d& GetAt() { return *reinterpret_cast<DTVector3d*>(m[2]); }
    DTVector3d& GetPos() { return *reinterpret_cast<DTVector3d*>(m[3]); }
    const DTVector3d& GetRight() const { return *reinterpret_cast<const DTVector3d*>(m[0]); }
    const DTVector3d& GetUp() const { return *reinterpret_cast<const DTVector3d*>(m[1]); }
    const DTVector3d& GetAt() const { return *reinterpret_cast<const DTVector3d*>(m[2]); }
    const DTVector3d& GetPos() const { return *reinterpret_cast<const DTVector3d*>(m[3]); }

    // Swaps the 3x3 part across its diagonal; the position row and column 3 stay.
    void Transpose();
    // Scales the 3x3 part: rows (type 1) or columns (type 2) by s; any other type makes row i s_i long.
    void Scale(const DTVector3d& s, DTMatTransfType_e type);

    // The shared identity matrix.
    static const DTMatrix& Identity() { return mIdentity; }

    // out = this x other (this applied first), affine: column 3 of the operands is not read and column 3 of
    // out is (0, 0, 0, 1). out may be this or other.
    void Multiply(const DTMatrix& other, DTMatrix& out) const;

    // Inverse of a transform matrix into out (which may be this). Rows 0-2 orthonormal within 1e-4: the
    // transposed rotation with the negated position turned by it. Otherwise the general 4x4 inverse; a
    // determinant of exactly 0 leaves out unchanged.
    void Invert(DTMatrix& out) const;

    // this = this x R, R the right-handed rotation of angle radians about axis (used as given, taken as unit
    // length); the position row keeps its value.
    void Rotate(const DTVector3d& axis, float angle);
    // As Rotate, with the axis made unit length first unless its squared length is within gfDTEpsilon of 1.
    void Rotate_NormalizeAxis(const DTVector3d& axis, float angle);

    // Rows 0-2 = Rx(e.x) x Ry(e.y) x Rz(e.z) (X first, then Y, then Z), elements [0..2][3] = 0, [3][3] = 1;
    // the position's x, y, z are kept.
    void EulerToMatrix(const DTVector3d& e);

    static const DTMatrix mIdentity;
};

static_assert(sizeof(DTMatrix) == 64, "DTMatrix is sixteen packed floats");

// A matrix that starts as the identity.
class DTInitializedMatrix : public DTMatrix
{
public:
    constexpr DTInitializedMatrix() : DTMatrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1) {}
    DTInitializedMatrix(const DTMatrix& o) : DTMatrix(o) {}
    DTInitializedMatrix& operator=(const DTMatrix& o)
    {
        DTMatrix::operator=(o);
        return *this;
    }
};

static_assert(sizeof(DTInitializedMatrix) == 64, "DTInitializedMatrix adds nothing to DTMatrix");
