// Matrix operations shared by the entries that turn and place things for logic: gApiMath on bare
// matrices, gApiTransfo on transform nodes. Rows are read as their first three elements; the position row
// and the fourth column are never changed unless a function says so. A function that returns false found
// its input unusable (a zero-length or non-finite direction, parallel axes) and changed nothing.
#pragma once

#include "Libraries/Base/Math/DTMatrix.h"
#include "Libraries/Base/Math/DTVector3d.h"

namespace apiplacement
{
// Every component within the engine's epsilon (1.5e-6) of 0.
bool IsTiny(const DTVector3d& v);
bool IsFinite(const DTVector3d& v);
// v made unit length; false (out untouched) for a zero-length or non-finite v.
bool Unit(const DTVector3d& v, DTVector3d& out);

// p x M3 + row 3 and v x M3.
DTVector3d Point(const DTMatrix& m, const DTVector3d& p);
DTVector3d Direction(const DTMatrix& m, const DTVector3d& v);

// M3 = M3 x R, R the turn of angle radians about the unit axis; the position row stays.
void RotateKeepPosition(DTMatrix& m, const DTVector3d& unitAxis, float angle);

// Turns m so that row `row` (2 the at axis, 1 the up axis) points along direction: nothing when it
// already does (within 1e-4); a half turn (that row and row 0 negated) when it points the other way;
// otherwise a rotation about (row x direction).
bool AlignRowWith(DTMatrix& m, int row, const DTVector3d& direction);
// atAxis: row 2 = primary (unit), row 0 = (secondary x row 2) unit, row 1 = row 2 x row 0.
// Otherwise: row 1 = primary (unit), row 0 = (row 1 x secondary) unit, row 2 = row 0 x row 1.
bool LookAlign(DTMatrix& m, const DTVector3d& primary, const DTVector3d& secondary, bool atAxis);

// Rows 0-2 of unit length and mutually orthogonal within 0.0001.
bool IsOrthonormal(const DTMatrix& m);
// out = m with its 3x3 block transposed and the position row (-p) x (the transposed block).
void InvertOrthonormal(const DTMatrix& m, DTMatrix& out);
// The orthonormal inverse when m passes IsOrthonormal, else the 3x3 adjugate over the determinant with the
// position row (-p) x (the inverse block); the fourth column is m's. False (out untouched) when the
// determinant is 0 or not finite. out may be m.
bool Invert(const DTMatrix& m, DTMatrix& out);
float Determinant3x3(const DTMatrix& m);
}  // namespace apiplacement
