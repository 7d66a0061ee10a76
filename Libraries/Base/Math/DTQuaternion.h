// Rotation quaternion, vector part first: x, y, z, then the real part w. Angles are radians.
// "Normalise" below means: divide by the length when the squared length is above 0, else leave unchanged.
#pragma once

#include "Libraries/Base/Math/DTVector3d.h"

class DTMatrix;

class DTQuaternion
{
public:
    float x, y, z, w;

    // Components are left unset.
    DTQuaternion() = default;
    constexpr DTQuaternion(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}

    // Hamilton product this (x) b, normalised. q = a * b rotates by b first, then by a.
    DTQuaternion operator*(const DTQuaternion& b) const;
    // Component sum, normalised.
    DTQuaternion operator+(const DTQuaternion& b) const;
    DTQuaternion(const DTQuaternion&) = default;
    DTQuaternion& operator=(const DTQuaternion& b) = default;

    // The direction of v rotated by this: the vector part of (this (x) (v, 0)) (x) conj(this) with both
    // products normalised, so the result has unit length; a zero v gives (0, 0, 0).
    DTVector3d Rotate(const DTVector3d& v) const;

    void Conjugate()
    {
        x = -x;
        y = -y;
        z = -z;
    }
    void Normalize();

    // Write the rotation into the 3x3 part of m only (not normalised first); the rest of m is untouched.
    void ToMatrix(DTMatrix& m) const;
    void QuatToMatrix(DTMatrix* m) const { ToMatrix(*m); }
    // Read the 3x3 part of m only; the result is not normalised.
    void FromMatrix(const DTMatrix& m);
    void MatToQuat(const DTMatrix* m) { FromMatrix(*m); }

    // Of the normalised copy: unit axis ((0, 0, 0) for a zero vector part) and angle in [0, pi].
    void ToAxisAndAngle(DTVector3d& axis, float& angle) const;
    // Unit axis and angle in [-pi, pi]; (0, 0, 1) and 0 when the vector part's squared length is <= 1e-6.
    void GetValue(DTVector3d& axis, float& angle) const;
    // Rotation of angle about axis; the axis is made unit length unless axisIsUnit.
    void SetValue(const DTVector3d& axis, float angle, bool axisIsUnit);
    // Shortest rotation that turns the unit vector from onto the unit vector to.
    void SetFromAxes(const DTVector3d& from, const DTVector3d& to);
    // Rotation about X first, then Y, then Z (qz (x) qy (x) qx), as DTMatrix::EulerToMatrix.
    void EulerToQuat(const DTVector3d& e);

    // this = a + t (b' - a), b' = -b when a . b < 0 (shortest arc); not normalised.
    void Lerp(const DTQuaternion& a, const DTQuaternion& b, float t);
    // Lerp, then the fast normalisation (no square root, no division).
    void NLerp(const DTQuaternion& a, const DTQuaternion& b, float t);
    // Lerp with a polynomial correction of t approximating spherical interpolation, then the fast
    // normalisation.
    void QLerp(const DTQuaternion& a, const DTQuaternion& b, float t);
};

static_assert(sizeof(DTQuaternion) == 16, "DTQuaternion is four packed floats");
