// Fast matrix and vector routines. Matrices are 16 floats row by row (rows 0-2 the axes, row 3 the
// position); points and vectors are row vectors multiplied on the left.
#pragma once

#include "Libraries/Base/Math/DTVector3d.h"

// out = b x a for affine matrices (b applied first, then a): the 3x3 parts are multiplied, the position row
// is b's position transformed by a plus a's position; column 3 of the inputs is not read and column 3 of out
// is (0, 0, 0, 1). out may be a or b. A child's world matrix is HMMultiplyMatrices(world, parentWorld,
// local).
void HMMultiplyMatrices(float* out, const float* a, const float* b);

// out = b x a, full 4x4. out may be a or b.
void HMMultiplyMatrices4By4(float* out, const float* a, const float* b);

// out = (p, 1) x m, the first three columns. out may be p.
void HMTransformPoint(DTVector3d* out, const float* m, const DTVector3d* p);
// out = v x the 3x3 part of m (no translation). out may be v.
void HMTransformVector(DTVector3d* out, const float* m, const DTVector3d* v);
// The same over count consecutive vectors (0 does nothing); out may be in.
void HMTransformPoints(DTVector3d* out, const float* m, const DTVector3d* in, unsigned long count);
void HMTransformVectors(DTVector3d* out, const float* m, const DTVector3d* in, unsigned long count);
