// Translations between the engine's maths types (row vectors, DTMatrix rows are the frame's axes) and
// Bullet's (column vectors, btTransform basis columns are the axes), the motion types' collision flags,
// and the placement of a backend object from its collision primitive. No state.
#pragma once

#include <LinearMath/btTransform.h>

#include "Engine/Libraries/Tesmora/TesmoraTypes.h"
#include "Libraries/Base/Math/DTMatrix.h"
#include "Libraries/Base/Math/EGAABox.h"

class btCollisionShape;

namespace Tesmora
{
class CollisionPrimitive;

// The rigid frame of m: the transposed 3x3 block when it is orthonormal within 0.0001 (squared lengths
// and dot products), otherwise rebuilt keeping Z's direction and the plane of Z and X (scale and shear
// dropped). A frame that cannot be rebuilt (a zero Z or X row, or X along Z) gets the identity basis.
// The position row is copied on every path.
void Convert(const DTMatrix& m, btTransform& out);
// Row i = basis column i (fourth float 0), row 3 = origin (fourth float 1).
void Convert(const btTransform& t, DTMatrix& out);
void Convert(const btVector3& v, DTVector3d& out);
inline btVector3 ToBullet(const DTVector3d& v)
{
    return btVector3(v.x, v.y, v.z);
}
// Key-framed: Bullet's kinematic flag (2); fixed: its static flag (1); every other type 0.
int Convert(TesmoraMotionType_e type);

// The offset of the actor's shape from its joint: identity basis; the only volume's translation, or
// zero when the primitive holds several (each child of the compound carries its own placement).
void GetPrimitiveOffset(const CollisionPrimitive& primitive, btTransform& out);
// out = a x offset (offset applied first); out may be a.
void AddShapeTransform(const btTransform& a, btTransform& out, const btTransform& offset);
// Rigid inverse: transposed basis, origin -(transposed basis x origin).
btTransform InverseOffset(const btTransform& offset);
// The shape's bounding box placed by m alone (the primitive offset is not applied).
void GetShapeAABB(const btCollisionShape& shape, const DTMatrix& m, EGAABox& box);

}  // namespace Tesmora
