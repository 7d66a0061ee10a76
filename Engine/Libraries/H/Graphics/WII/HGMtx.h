// The hardware's 3 x 4 and 4 x 4 matrices (column vectors) as this platform builds them.
#pragma once

#include "Libraries/Base/Math/DTMatrix.h"
#include "Platform/GX/GXEnum.h"

namespace hg
{
// A DTMatrix (row vectors) as a 3 x 4 hardware matrix: rows 0-2 become columns, the position the fourth.
void MtxFromDT(Mtx out, const DTMatrix& m);
// out = a x b.
void MtxConcat(Mtx out, const Mtx a, const Mtx b);
// Affine inverse; false (out unchanged) when the 3 x 3 part is singular or the result would not be finite.
bool MtxInverse(Mtx out, const Mtx in);
// Inverse transpose of the 3 x 3 part, translation 0; false when singular.
bool MtxInvXpose(Mtx out, const Mtx in);
void MtxIdentity(Mtx out);
// out = m x (v, w) for the first three rows.
void MtxMultVec(float out[3], const Mtx m, const float v[3], float w);
// The projections of the matrix library (clip depth from -w to 0).
void MtxFrustum(Mtx44 out, float top, float bottom, float left, float right, float nearZ, float farZ);
void MtxOrtho(Mtx44 out, float top, float bottom, float left, float right, float nearZ, float farZ);
}  // namespace hg
