/*
 * Carries transforms, vectors, motion types and shape offsets across the border between the engine
 * and Bullet. The engine keeps a frame's axes in matrix rows and Bullet keeps them in columns, so
 * both matrix conversions transpose. Frames going into Bullet are also made rigid, which the
 * transposed inverse in InverseOffset relies on.
 */
#include "Engine/Libraries/Tesmora/Bullet/BulletConversions.h"

#include <cmath>

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionShapes/btCollisionShape.h>

#include "Engine/Libraries/Tesmora/CollisionPrimitive.h"

namespace Tesmora
{

namespace
{
constexpr float kOrthonormalTolerance = 0.0001f;

bool IsOrthonormal(const DTVector3d& x, const DTVector3d& y, const DTVector3d& z)
{
    // Squared lengths are compared, which saves the roots. A scale of 1.01 gives 1.0201, which is
    // 0.0201 away from 1 and far over the tolerance, so such a frame is rebuilt.
    return std::fabs(x * x - 1.0f) <= kOrthonormalTolerance &&
           std::fabs(y * y - 1.0f) <= kOrthonormalTolerance &&
           std::fabs(z * z - 1.0f) <= kOrthonormalTolerance && std::fabs(x * y) <= kOrthonormalTolerance &&
           std::fabs(y * z) <= kOrthonormalTolerance && std::fabs(z * x) <= kOrthonormalTolerance;
}
}  // namespace

void Convert(const DTMatrix& m, btTransform& out)
{
    const DTVector3d& x = m.GetRight();
    const DTVector3d& y = m.GetUp();
    const DTVector3d& z = m.GetAt();
    const DTVector3d& p = m.GetPos();
    if (IsOrthonormal(x, y, z))
    {
        // setValue takes its nine numbers row by row, so listing x.x, y.x, z.x first puts the axes
        // into the columns.
        out.getBasis().setValue(x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z);
    }
    else
    {
        const float zLength = z.Length();
        const float xLength = x.Length();
        // A zero length gives infinities or NaN here, not a stop; the test below catches them
        // before they are used. Its negated comparisons are also true for NaN, which a plain "<=
        // 0" would let through.
        const DTVector3d zn = z / zLength;
        const DTVector3d xn = x / xLength;
        const DTVector3d yc = zn.CrossProduct(xn);
        const float yLength = yc.Length();
        if (!(zLength > 0.0f) || !(xLength > 0.0f) || !(yLength > 0.0f) || !std::isfinite(yLength))
        {
            out.getBasis().setIdentity();
        }
        else
        {
            const DTVector3d yn = yc / yLength;
            // Y is perpendicular to Z and X, and X is then made again from Y and Z, so only X
            // gives way to shear. With z = (0,0,2) and x = (1,0,1), yn is (0,1,0) and xo becomes
            // (1,0,0).
            const DTVector3d xo = yn.CrossProduct(zn);
            out.getBasis().setValue(xo.x, yn.x, zn.x, xo.y, yn.y, zn.y, xo.z, yn.z, zn.z);
        }
    }
    out.setOrigin(btVector3(p.x, p.y, p.z));
}

void Convert(const btTransform& t, DTMatrix& out)
{
    const btMatrix3x3& b = t.getBasis();
    for (int i = 0; i < 3; ++i)
    {
        out.m[i][0] = b[0][i];
        out.m[i][1] = b[1][i];
        out.m[i][2] = b[2][i];
        out.m[i][3] = 0.0f;
    }
    const btVector3& o = t.getOrigin();
    out.m[3][0] = o.x();
    out.m[3][1] = o.y();
    out.m[3][2] = o.z();
    out.m[3][3] = 1.0f;
}

void Convert(const btVector3& v, DTVector3d& out)
{
    out = DTVector3d(v.x(), v.y(), v.z());
}

int Convert(TesmoraMotionType_e type)
{
    switch (type)
    {
        case TESMORA_MOTION_KEYFRAMED:
            return btCollisionObject::CF_KINEMATIC_OBJECT;
        case TESMORA_MOTION_FIXED:
            return btCollisionObject::CF_STATIC_OBJECT;
        default:
            return 0;
    }
}

void GetPrimitiveOffset(const CollisionPrimitive& primitive, btTransform& out)
{
    out.setIdentity();
    if (primitive.GetShapeCount() == 1)
    {
        ShapeDesc desc;
        primitive.DescribeShape(0, desc);
        out.setOrigin(ToBullet(desc.mTranslation));
    }
}

void AddShapeTransform(const btTransform& a, btTransform& out, const btTransform& offset)
{
    // Both results are computed before out is written, because out may be a: setting the basis
    // first would spoil the origin. With a turned 90 degrees about Z at (5,0,0) and an offset of
    // (1,0,0), the origin becomes (5,1,0).
    const btMatrix3x3 basis = a.getBasis() * offset.getBasis();
    const btVector3 origin = a.getBasis() * offset.getOrigin() + a.getOrigin();
    out.setBasis(basis);
    out.setOrigin(origin);
}

btTransform InverseOffset(const btTransform& offset)
{
    // The transpose is the inverse only for a pure rotation, so the offset must carry no scale.
    const btMatrix3x3 inv = offset.getBasis().transpose();
    return btTransform(inv, -(inv * offset.getOrigin()));
}

void GetShapeAABB(const btCollisionShape& shape, const DTMatrix& m, EGAABox& box)
{
    btTransform t;
    Convert(m, t);
    btVector3 low, high;
    shape.getAabb(t, low, high);
    Convert(low, box.mMin);
    Convert(high, box.mMax);
}

}  // namespace Tesmora
