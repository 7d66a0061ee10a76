/*
 * Moves a plane by a matrix and builds one through three points; both finish the normal first
 * because the distance is derived from it.
 */
#include "Libraries/Base/Math/EGPlane.h"

#include "Libraries/Base/Math/DTMatrix.h"
#include "Libraries/Base/Math/HMMath.h"

void EGPlane::Transform(const DTMatrix& m, EGPlane* out) const
{
    const float distance = mfDistance;
    HMTransformVector(&out->mNormal, m.m[0], &mNormal);
    // Uses the turned normal just stored. The old distance was saved in a local first, since out
    // may be this.
    out->mfDistance = distance + m.GetPos() * out->mNormal;
}

void EGPlane::Set(const DTVector3d& p1, const DTVector3d& p2, const DTVector3d& p3)
{
    // Points on one line give a zero cross product and so a normal that is not finite.
    const DTVector3d n = (p1 - p2).CrossProduct(p3 - p2);
    n.Normalize(&mNormal);
    mfDistance = mNormal * p1;
}
