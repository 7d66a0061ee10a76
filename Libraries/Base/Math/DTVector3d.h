// Three-component float vector: positions, directions, scales and Euler angles (radians).
#pragma once

#include "Libraries/Base/Math/DTLimits.h"

struct DTVector3d
{
    float x, y, z;

    // Components are left unset, as for every plain math record kept in bulk.
    DTVector3d() = default;
    constexpr DTVector3d(float fx, float fy, float fz) : x(fx), y(fy), z(fz) {}

    DTVector3d operator+(const DTVector3d& b) const { return DTVector3d(x + b.x, y + b.y, z + b.z); }
    DTVector3d operator-(const DTVector3d& b) const { return DTVector3d(x - b.x, y - b.y, z - b.z); }
    DTVector3d operator-() const { return DTVector3d(-x, -y, -z); }
    DTVector3d operator*(float s) const { return DTVector3d(x * s, y * s, z * s); }
    DTVector3d operator/(float s) const { return DTVector3d(x / s, y / s, z / s); }
    // Dot product.
    float operator*(const DTVector3d& b) const { return x * b.x + y * b.y + z * b.z; }

    DTVector3d& operator+=(const DTVector3d& b)
    {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    DTVector3d& operator-=(const DTVector3d& b)
    {
        x -= b.x;
        y -= b.y;
        z -= b.z;
        return *this;
    }
    DTVector3d& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    DTVector3d& operator/=(float s)
    {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }

    float DotProduct(const DTVector3d& b) const { return x * b.x + y * b.y + z * b.z; }
    // Right-handed: this x b.
    DTVector3d CrossProduct(const DTVector3d& b) const
    {
        return DTVector3d(y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x);
    }
    float SquaredLength() const { return x * x + y * y + z * z; }
    float Length() const;

    // Divides by the length; a zero vector gives non-finite components (callers guarantee a length).
    void Normalize();
    // Writes the unit vector of this into out (which may be this); same contract as Normalize().
    void Normalize(DTVector3d* out) const;
    // Unit length; a vector of length 0 only gets z = 1, so a zero vector becomes (0, 0, 1).
    void SafeNormalize();

    // True when every component differs from b's by at most tolerance (both ends included).
    bool IsEqual(const DTVector3d& b, float tolerance) const;

    // Formats x, y, z with format (null: "< %10.05f, %10.05f, %10.05f >") into buffer and returns it.
    // A null buffer means a shared 200-character buffer that the next such call overwrites; the text is
    // cut at 200 characters in either case.
    char* ToString(const char* format = nullptr, char* buffer = nullptr) const;
};

static_assert(sizeof(DTVector3d) == 12, "DTVector3d is three packed floats");
