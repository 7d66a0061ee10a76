// Plane {normal, distance}: p lies on it when n . p = d; n . p - d is the signed distance for a unit n,
// positive on the side the normal points to (outside, for the planes of a volume).
#pragma once

#include <cstddef>

#include "Libraries/Base/Math/DTVector3d.h"

class DTMatrix;

class EGPlane
{
public:
    DTVector3d mNormal;
    float mfDistance;

    EGPlane() = default;
    constexpr EGPlane(const DTVector3d& normal, float distance) : mNormal(normal), mfDistance(distance) {}

    // The plane carried by m: normal turned by m's 3x3 part, distance moved by m's position row. For a rigid
    // m this is the same plane in the space m maps into. out may be this.
    void Transform(const DTMatrix& m, EGPlane* out) const;

    // Through three points: n = unit((p1 - p2) x (p3 - p2)), d = n . p1.
    void Set(const DTVector3d& p1, const DTVector3d& p2, const DTVector3d& p3);
};

static_assert(sizeof(EGPlane) == 16, "EGPlane is a normal and a distance");
static_assert(offsetof(EGPlane, mfDistance) == 12, "EGPlane distance follows the normal");
