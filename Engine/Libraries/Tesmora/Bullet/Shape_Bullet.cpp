/*
 * Turns volume descriptions into Bullet collision shapes, each held by an owner object that
 * deletes it. CreateShape walks a primitive's volumes and has CreateSingleShape check and build
 * each one; a lone volume's owner is returned as it is, while several are gathered in a compound.
 * A refused volume prints a message and yields null, and in a compound it is skipped. The caller
 * owns the object it gets back.
 */
#include "Engine/Libraries/Tesmora/Bullet/Shape_Bullet.h"

#include <cmath>

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConvexPointCloudShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include "Engine/Libraries/Tesmora/Bullet/BulletConversions.h"
#include "Engine/Libraries/Tesmora/Bullet/ConcavePolygonal_Bullet.h"
#include "Libraries/Base/Debug/DTPrintf.h"

namespace Tesmora
{

namespace
{
bool IsSize(float f)
{
    // NaN and infinity fail along with negative values. Zero passes, so a sphere of radius 0 is
    // still built.
    return std::isfinite(f) && f >= 0.0f;
}

bool IsFinite(const DTVector3d& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

IShape_Bullet* Refuse(const ShapeDesc& desc, const char* why)
{
    // Returning null lets a check report and leave in one statement.
    DTPrintf("physics shape (shape code %u): %s: no shape built\n", desc.muiShapeCode, why);
    return nullptr;
}

// Turns local so that the capsule's Y axis runs along the segment. A zero segment, or one along -Y
// (the capsule is the same shape either way), keeps the identity.
void OrientCapsule(const DTVector3d& segment, DTMatrix& local)
{
    const float length = segment.Length();
    // Written as a negation so that a NaN length also stops here instead of reaching the division.
    if (!(length > 0.0f))
        return;
    const DTVector3d d = segment / length;
    const DTVector3d y(0.0f, 1.0f, 0.0f);
    // Along Y or -Y the cross product below is zero or nearly so and gives no axis to normalize.
    if (d.IsEqual(y, gfDTEpsilon) || d.IsEqual(-y, gfDTEpsilon))
        return;
    // The axis is perpendicular to both directions. For the segment (2, 0, 0), d is (1, 0, 0), the
    // cosine is 0 and the turn is a quarter circle.
    DTVector3d axis = y.CrossProduct(d);
    axis.Normalize();
    float cosine = y * d;
    // Rounding can push the dot product of two unit vectors just past 1 or -1, where acos returns
    // NaN and would spoil the matrix.
    cosine = cosine > 1.0f ? 1.0f : (cosine < -1.0f ? -1.0f : cosine);
    local.Rotate(axis, std::acos(cosine));
}
}  // namespace

BaseShape_Bullet::~BaseShape_Bullet()
{
    // Derived destructors run before this one, so a compound has already released its children
    // here.
    delete mpShape;
}

Compound_Bullet::Compound_Bullet()
{
    // The flag asks Bullet for a dynamic AABB tree over the children.
    mpShape = new btCompoundShape(true);
}

Compound_Bullet::~Compound_Bullet()
{
    // The vector's own destructor promises no order for its elements; popping from the back fixes
    // it.
    while (!mChildren.empty())
        mChildren.pop_back();
}

void Compound_Bullet::AddChild(const btTransform& placement, IShape_Bullet* child)
{
    // Bullet keeps a bare pointer to the child's shape, so the owner has to stay in mChildren as
    // long as the compound lives. The child must not be null.
    static_cast<btCompoundShape*>(mpShape)->addChildShape(placement, child->GetSpecificShape());
    mChildren.push_back(boost::shared_ptr<IShape_Bullet>(child));
}

Sphere_Bullet::Sphere_Bullet(float radius, float margin)
{
    mpShape = new btSphereShape(radius);
    // A Bullet sphere reports its radius as its margin, so this value does not change its size.
    mpShape->setMargin(margin);
}

OBB_Bullet::OBB_Bullet(const btVector3& halfExtents, float margin)
{
    mpShape = new btBoxShape(halfExtents);
    // Bullet keeps a box's margin inside its half extents, so the outer size stays as given.
    mpShape->setMargin(margin);
}

Capsule_Bullet::Capsule_Bullet(float radius, float height, float margin)
{
    mpShape = new btCapsuleShape(radius, height);
    mpShape->setMargin(margin);
}

ConvexHull_Bullet::ConvexHull_Bullet(btVector3* points, uint32_t count, const btVector3& scaling,
                                     float margin)
{
    // No faces are built: Bullet scans the points for the farthest one in a direction, so points
    // inside the hull only cost time.
    mpShape = new btConvexPointCloudShape(points, static_cast<int>(count), scaling);
    mpShape->setMargin(margin);
}

// All checks come before an allocation, so a refusal has nothing to free and leaves local as the
// identity. The margin argument serves spheres, boxes and capsules; a hull uses its own and a mesh
// a fixed 0.1, so a NaN margin does not stop those two.
IShape_Bullet* CreateSingleShape(const ShapeDesc& desc, DTMatrix& local, float margin)
{
    local = DTMatrix::Identity();
    switch (desc.meKind)
    {
        case ShapeDesc::KIND_SPHERE:
            if (!IsSize(desc.mfRadius) || !IsSize(margin))
                return Refuse(desc, "the radius is negative or not a number");
            return new Sphere_Bullet(desc.mfRadius, margin);
        case ShapeDesc::KIND_BOX:
            if (!IsSize(desc.mHalfExtents.x) || !IsSize(desc.mHalfExtents.y) ||
                !IsSize(desc.mHalfExtents.z) || !IsSize(margin))
                return Refuse(desc, "the half extents are negative or not numbers");
            return new OBB_Bullet(ToBullet(desc.mHalfExtents), margin);
        case ShapeDesc::KIND_CAPSULE:
        {
            if (!IsSize(desc.mfRadius) || !IsFinite(desc.mHalfSegment) || !IsSize(margin))
                return Refuse(desc, "the radius or the segment is negative or not a number");
            // The description holds half the segment: (0, 2, 0) gives a height of 4, and with
            // radius 0.5 the capsule is 5 long from end to end.
            const float height = 2.0f * desc.mHalfSegment.Length();
            // Finite components can still overflow when squared for the length, for example 1e30.
            if (!std::isfinite(height))
                return Refuse(desc, "the segment is too long");
            OrientCapsule(desc.mHalfSegment, local);
            return new Capsule_Bullet(desc.mfRadius, height, margin);
        }
        case ShapeDesc::KIND_CONVEX_HULL:
        {
            if (desc.mpPoints == nullptr || desc.muiPointCount == 0)
                return Refuse(desc, "the convex hull has no points");
            if (!IsSize(desc.mfHullMargin))
                return Refuse(desc, "the hull's radius is negative or not a number");
            for (uint32_t i = 0; i < desc.muiPointCount; ++i)
            {
                // Point i starts at float 4 * i; the fourth float of a point is not checked.
                const float* p = desc.mpPoints + 4 * i;
                if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
                    return Refuse(desc, "a point of the convex hull is not finite");
            }
            // The points are used where they lie: four floats each, the layout of a Bullet vector.
            static_assert(sizeof(btVector3) == 4 * sizeof(float), "hull points are Bullet vectors");
            // Bullet's constructor takes a mutable pointer, hence the const_cast. btVector3 is a
            // 16-byte aligned type, so the caller's array needs that alignment.
            btVector3* points = reinterpret_cast<btVector3*>(const_cast<float*>(desc.mpPoints));
            return new ConvexHull_Bullet(points, desc.muiPointCount, btVector3(1.0f, 1.0f, 1.0f),
                                         desc.mfHullMargin);
        }
        case ShapeDesc::KIND_TRIANGLE_MESH:
            if (desc.mpMesh == nullptr)
                return Refuse(desc, "the polygon has no mesh");
            return ConcavePolygonal_Bullet::Build(const_cast<ConcavePolygonalShapeData_Bullet&>(*desc.mpMesh),
                                                  0.1f);
        default:
            return Refuse(desc, "no physics shape stands for this kind of volume");
    }
}

IShape_Bullet* CreateShape(const CollisionPrimitive& primitive, float margin)
{
    const unsigned long count = primitive.GetShapeCount();
    if (count == 0)
        return nullptr;
    DTMatrix local;
    ShapeDesc desc;
    if (count == 1)
    {
        primitive.DescribeShape(0, desc);
        return CreateSingleShape(desc, local, margin);
    }
    Compound_Bullet* compound = new Compound_Bullet();
    for (unsigned long i = 0; i < count; ++i)
    {
        primitive.DescribeShape(i, desc);
        IShape_Bullet* child = CreateSingleShape(desc, local, margin);
        // Child indices can therefore differ from volume indices: if volume 1 of three is refused,
        // volume 2 becomes child 1.
        if (child == nullptr)
            continue;
        DTMatrix placement;
        // With row vectors the left matrix acts first: the capsule is turned in the volume's
        // frame, then the volume's matrix places it. In the other order the volume's translation
        // would be turned as well.
        local.Multiply(desc.mLocalMatrix, placement);
        btTransform t;
        Convert(placement, t);
        compound->AddChild(t, child);
    }
    return compound;
}

}  // namespace Tesmora
