/*
 * Implements the length, normalisation, tolerance comparison and text form of the vector. The
 * normalising methods take Length() once, before they change a component, so all three are divided
 * by the same value.
 */
#include "Libraries/Base/Math/DTVector3d.h"

#include <cmath>
#include <cstdio>

float DTVector3d::Length() const
{
    return sqrtf(x * x + y * y + z * z);
}

void DTVector3d::Normalize()
{
    const float length = Length();
    x /= length;
    y /= length;
    z /= length;
}

void DTVector3d::Normalize(DTVector3d* out) const
{
    // The quotients go into a temporary before the assignment, so writing to this cannot disturb a
    // component still to be read.
    const float length = Length();
    *out = DTVector3d(x / length, y / length, z / length);
}

void DTVector3d::SafeNormalize()
{
    const float length = Length();
    // A NaN length fails this test too and takes the else branch, which leaves x and y as they
    // were.
    if (length > 0.0f)
    {
        x /= length;
        y /= length;
        z /= length;
    }
    else
    {
        z = 1.0f;
    }
}

bool DTVector3d::IsEqual(const DTVector3d& b, float tolerance) const
{
    // A NaN component makes its comparison false, so such a vector is not equal even to itself.
    return std::fabs(x - b.x) <= tolerance && std::fabs(y - b.y) <= tolerance &&
           std::fabs(z - b.z) <= tolerance;
}

char* DTVector3d::ToString(const char* format, char* buffer) const
{
    static char sBuffer[200];
    if (format == nullptr)
        format = "< %10.05f, %10.05f, %10.05f >";
    if (buffer == nullptr)
        buffer = sBuffer;
        // The format comes from engine code, never from data.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(buffer, sizeof(sBuffer), format, static_cast<double>(x), static_cast<double>(y),
                  static_cast<double>(z));
#pragma GCC diagnostic pop
    return buffer;
}
