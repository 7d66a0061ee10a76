/*
 * Implements rotation quaternions: products, conversions to and from matrices, axis and angle and
 * Euler angles, and blending between two rotations. The product and the sum end in Normalize,
 * which takes a square root, while NLerp and QLerp run Lerp and end in FastNormalize, a cheaper
 * approximation for lengths at or a little below 1. Because q and -q are the same rotation, Lerp
 * and ToAxisAndAngle flip signs to get the shorter arc or the smaller angle. Matrices use row
 * vectors: row i is the image of axis i.
 */
#include "Libraries/Base/Math/DTQuaternion.h"

#include <cmath>

#include "Libraries/Base/Math/DTMatrix.h"

namespace
{
const float kPi = 3.14159265358979f;
const float kTwoPi = 6.28318530717959f;

float Dot4(const DTQuaternion& a, const DTQuaternion& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// acos of a value that rounding may have pushed just outside [-1, 1].
float ClampedAcos(float v)
{
    if (v > 1.0f)
        v = 1.0f;
    else if (v < -1.0f)
        v = -1.0f;
    return std::acos(v);
}

// Rough 1/sqrt(v) near v = 1: the tangent line of 1/sqrt at 0.959066.
inline float FastInvSqrtStep(float v)
{
    // At v = 1 this gives 0.99964, not 1, so FastNormalize slightly shrinks a quaternion that is
    // already unit length.
    return 1.0214351f - 0.5325156f * (v - 0.959066f);
}

// Multiplies q by an approximation of 1 / length: a linear start refined by up to two Newton-like steps for
// the shorter quaternions. No square root, no division.
void FastNormalize(DTQuaternion& q)
{
    // s must not be far above 1, as the line turns negative near 2.88. A short-arc blend of two
    // unit quaternions with t in [0, 1] keeps s between about 0.5 and 1.
    const float s = Dot4(q, q);
    float f = FastInvSqrtStep(s);
    // s * f * f is the squared length after scaling by f, so each step corrects what the last one
    // left. For s = 0.5, f goes from 1.2659 to 1.3994 to 1.41442; the exact value is 1.41421.
    if (s <= 0.915212f)
    {
        f = f * FastInvSqrtStep(s * f * f);
        if (s <= 0.6521197f)
            f = f * FastInvSqrtStep(s * f * f);
    }
    q.x *= f;
    q.y *= f;
    q.z *= f;
    q.w *= f;
}
}  // namespace

void DTQuaternion::Normalize()
{
    const float lengthSq = Dot4(*this, *this);
    if (lengthSq > 0.0f)
    {
        const float length = sqrtf(lengthSq);
        x /= length;
        y /= length;
        z /= length;
        w /= length;
    }
}

DTQuaternion DTQuaternion::operator*(const DTQuaternion& b) const
{
    DTQuaternion r(w * b.x + x * b.w + y * b.z - z * b.y,  //
                   w * b.y + y * b.w + z * b.x - x * b.z,  //
                   w * b.z + z * b.w + x * b.y - y * b.x,  //
                   w * b.w - x * b.x - y * b.y - z * b.z);
    r.Normalize();
    return r;
}

DTQuaternion DTQuaternion::operator+(const DTQuaternion& b) const
{
    DTQuaternion r(x + b.x, y + b.y, z + b.z, w + b.w);
    r.Normalize();
    return r;
}

DTVector3d DTQuaternion::Rotate(const DTVector3d& v) const
{
    // operator* normalises, so the length of v is already lost in p.
    const DTQuaternion p = *this * DTQuaternion(v.x, v.y, v.z, 0.0f);
    const DTQuaternion r = p * DTQuaternion(-x, -y, -z, w);
    return DTVector3d(r.x, r.y, r.z);
}

void DTQuaternion::ToMatrix(DTMatrix& m) const
{
    // These formulas need a unit quaternion. With z = w = 0.7071, a quarter turn about Z, row 0
    // becomes (0, 1, 0): X goes to Y.
    m.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    m.m[0][1] = 2.0f * (x * y + w * z);
    m.m[0][2] = 2.0f * (x * z - w * y);
    m.m[1][0] = 2.0f * (x * y - w * z);
    m.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    m.m[1][2] = 2.0f * (y * z + w * x);
    m.m[2][0] = 2.0f * (x * z + w * y);
    m.m[2][1] = 2.0f * (y * z - w * x);
    m.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
}

void DTQuaternion::FromMatrix(const DTMatrix& mat)
{
    const float(*m)[4] = mat.m;
    const float trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0.0f)
    {
        // For a unit quaternion the trace is 4 * w * w - 1, so s is 2 * |w|; m[1][2] - m[2][1] is
        // 4 * w * x, which times 0.5 / s gives x.
        const float s = sqrtf(1.0f + trace);
        w = s / 2.0f;
        x = (m[1][2] - m[2][1]) * 0.5f / s;
        y = (m[2][0] - m[0][2]) * 0.5f / s;
        z = (m[0][1] - m[1][0]) * 0.5f / s;
    }
    else if (m[1][1] > m[0][0] && m[1][1] > m[2][2])
    {
        // The sum under the root is 4 * y * y. y takes the positive root, so the result can be the
        // negated form of the quaternion the matrix was made from.
        const float s = sqrtf(1.0f + m[1][1] - m[2][2] - m[0][0]);
        y = s / 2.0f;
        const float r = 1.0f / (4.0f * y);
        w = (m[2][0] - m[0][2]) * r;
        x = (m[0][1] + m[1][0]) * r;
        z = (m[2][1] + m[1][2]) * r;
    }
    else if (m[0][0] > m[1][1] && m[0][0] > m[2][2])
    {
        const float s = sqrtf(1.0f + m[0][0] - m[1][1] - m[2][2]);
        x = s / 2.0f;
        const float r = 1.0f / (4.0f * x);
        w = (m[1][2] - m[2][1]) * r;
        y = (m[0][1] + m[1][0]) * r;
        z = (m[0][2] + m[2][0]) * r;
    }
    else
    {
        const float s = sqrtf(1.0f + m[2][2] - m[0][0] - m[1][1]);
        z = s / 2.0f;
        const float r = 1.0f / (4.0f * z);
        w = (m[0][1] - m[1][0]) * r;
        x = (m[0][2] + m[2][0]) * r;
        y = (m[2][1] + m[1][2]) * r;
    }
}

void DTQuaternion::ToAxisAndAngle(DTVector3d& axis, float& angle) const
{
    DTQuaternion n = *this;
    n.Normalize();
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f)
        axis = DTVector3d(0.0f, 0.0f, 0.0f);
    else
        DTVector3d(n.x, n.y, n.z).Normalize(&axis);
    // Negating both axis and w keeps the rotation but brings the angle down to at most pi: z = w =
    // -0.7071 gives axis (0, 0, 1) and pi / 2.
    if (n.w < 0.0f)
    {
        axis = -axis;
        angle = 2.0f * ClampedAcos(-n.w);
    }
    else
    {
        angle = 2.0f * ClampedAcos(n.w);
    }
}

void DTQuaternion::GetValue(DTVector3d& axis, float& angle) const
{
    const float lengthSq = x * x + y * y + z * z;
    // A vector part no longer than 0.001, a turn within about 0.002 of none or of a full one, has
    // too little direction to divide out.
    if (lengthSq > 1e-06f)
    {
        const float length = sqrtf(lengthSq);
        axis = DTVector3d(x / length, y / length, z / length);
        angle = 2.0f * ClampedAcos(w);
    }
    else
    {
        axis = DTVector3d(0.0f, 0.0f, 1.0f);
        angle = 0.0f;
    }
    angle = std::fmod(angle, kTwoPi);
    // w = -0.7071 gives 3/2 pi here, which becomes -pi / 2; exactly pi is kept.
    if (angle > kPi)
        angle -= kTwoPi;
    else if (angle < -kPi)
        angle += kTwoPi;
}

void DTQuaternion::SetValue(const DTVector3d& axis, float angle, bool axisIsUnit)
{
    DTVector3d unit = axis;
    if (!axisIsUnit)
        unit.Normalize();
    const float s = std::sin(angle / 2.0f);
    x = unit.x * s;
    y = unit.y * s;
    z = unit.z * s;
    w = std::cos(angle / 2.0f);
}

void DTQuaternion::SetFromAxes(const DTVector3d& from, const DTVector3d& to)
{
    // d is the cosine of the angle between the two unit vectors. Near 1 or -1 their cross product
    // almost vanishes and gives no usable axis, hence the two early exits.
    const float d = from * to;
    if (d > 0.99999f)
    {
        *this = DTQuaternion(0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    if (d < -0.99999f)
    {
        // Half turn about any axis perpendicular to from.
        DTVector3d axis(-from.y, from.x, 0.0f);
        float length = axis.Length();
        if (length < 1e-06f)
        {
            // A from along Z makes the first candidate zero; this one is also perpendicular to
            // from and then has length 1.
            axis = DTVector3d(-from.z, 0.0f, from.x);
            length = axis.Length();
        }
        x = axis.x / length;
        y = axis.y / length;
        z = axis.z / length;
        w = 0.0f;
        return;
    }
    DTVector3d axis = from.CrossProduct(to);
    axis.Normalize();
    // Half-angle identities give sine and cosine without trigonometric calls: d = 0, a quarter
    // turn, makes both 0.7071.
    const float s = sqrtf(0.5f * (1.0f - d));
    x = axis.x * s;
    y = axis.y * s;
    z = axis.z * s;
    w = sqrtf(0.5f * (1.0f + d));
}

void DTQuaternion::EulerToQuat(const DTVector3d& e)
{
    const float cx = std::cos(e.x / 2.0f), sx = std::sin(e.x / 2.0f);
    const float cy = std::cos(e.y / 2.0f), sy = std::sin(e.y / 2.0f);
    const float cz = std::cos(e.z / 2.0f), sz = std::sin(e.z / 2.0f);
    x = sx * cy * cz - cx * sy * sz;
    y = cx * sy * cz + sx * cy * sz;
    z = cx * cy * sz - sx * sy * cz;
    w = cx * cy * cz + sx * sy * sz;
}

void DTQuaternion::Lerp(const DTQuaternion& a, const DTQuaternion& b, float t)
{
    // Taken before any component is written, since this may be a or b. A dot product of exactly 0
    // leaves b as it is.
    const float sign = Dot4(a, b) < 0.0f ? -1.0f : 1.0f;
    // Read each component of a and b before writing the same one: this may be a or b.
    const float ax = a.x, ay = a.y, az = a.z, aw = a.w;
    const float bx = sign * b.x, by = sign * b.y, bz = sign * b.z, bw = sign * b.w;
    x = ax + t * (bx - ax);
    y = ay + t * (by - ay);
    z = az + t * (bz - az);
    w = aw + t * (bw - aw);
}

void DTQuaternion::NLerp(const DTQuaternion& a, const DTQuaternion& b, float t)
{
    Lerp(a, b, t);
    FastNormalize(*this);
}

void DTQuaternion::QLerp(const DTQuaternion& a, const DTQuaternion& b, float t)
{
    // The correction uses the dot product as computed, before Lerp turns b onto a's side.
    const float d = Dot4(a, b);
    // k grows as a and b move apart: about 0.018 at d = 1 and 0.585 at d = 0.
    const float e = 1.0f - 0.8227969f * d;
    const float k = 0.5854922f * e * e;
    float tc;
    if (t <= 0.5f)
    {
        // The added term is zero at t = 0 and 0.5, so those points stay put. With d = 0, t = 0.25
        // becomes about 0.305.
        tc = t + k * t * (2.0f * t - 1.0f) * (t - 1.0f);
    }
    else
    {
        // The upper half mirrors the lower one: with d = 0, t = 0.75 becomes about 0.695, and t =
        // 1 gives exactly 1.
        const float u = 1.0f - t;
        tc = 1.0f - (u + k * u * (2.0f * u - 1.0f) * (u - 1.0f));
    }
    Lerp(a, b, tc);
    FastNormalize(*this);
}
