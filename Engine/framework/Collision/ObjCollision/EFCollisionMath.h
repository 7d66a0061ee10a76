// Small vector helpers of the collision tests.
#pragma once

#include <cmath>

#include "Libraries/Base/Math/DTMatrix.h"
#include "Libraries/Base/Math/DTVector3d.h"

// The vector divided by its length, or (0, 0, 1) when it has none.
inline DTVector3d NormalizeOrZ(const DTVector3d& v)
{
    const float length = std::sqrt(v * v);
    return length > 0.0f ? v / length : DTVector3d(0.0f, 0.0f, 1.0f);
}

// True when a and b have the same sign bit (+0 counts as positive, -0 as negative).
inline bool SameSign(float a, float b)
{
    return std::signbit(a) == std::signbit(b);
}

// Component i (0-2) of a vector.
inline float Axis(const DTVector3d& v, int i)
{
    return (&v.x)[i];
}
inline float& Axis(DTVector3d& v, int i)
{
    return (&v.x)[i];
}

// Row i (0-2) of a matrix: one of its axes.
inline const DTVector3d& Row(const DTMatrix& m, int i)
{
    return *reinterpret_cast<const DTVector3d*>(m.m[i]);
}

struct EFCheckCollisionOut;

namespace database
{
// A result found from the other primitive's side, turned to this one's: normal and displacement negated.
unsigned long EFMirrorResult(unsigned long code, EFCheckCollisionOut& out);

// A random horizontal unit vector (sin a, 0, cos a), a from the low 8 bits of the engine's generator.
DTVector3d EFRandomEscapeDirection();
}  // namespace database
