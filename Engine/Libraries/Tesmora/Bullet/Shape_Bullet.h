// The owners of the Bullet collision shapes that actors stand on, and the building of one shape for all
// the volumes of a collision primitive (a compound when there are several).
#pragma once

#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "Engine/Libraries/Tesmora/CollisionPrimitive.h"

class btCollisionShape;
class btTransform;
class btVector3;

namespace Tesmora
{

class IShape_Bullet
{
public:
    virtual ~IShape_Bullet() = default;
    virtual const btCollisionShape* GetSpecificShape() const = 0;
    virtual btCollisionShape* GetSpecificShape() = 0;
};

// Owns one Bullet shape, set by the derived class's constructor.
class BaseShape_Bullet : public IShape_Bullet
{
public:
    ~BaseShape_Bullet() override;
    const btCollisionShape* GetSpecificShape() const override { return mpShape; }
    btCollisionShape* GetSpecificShape() override { return mpShape; }

protected:
    BaseShape_Bullet() = default;
    btCollisionShape* mpShape = nullptr;
};

// Children in the order added; they are released last to first, before the compound shape.
class Compound_Bullet : public BaseShape_Bullet
{
public:
    Compound_Bullet();
    ~Compound_Bullet() override;
    // Adds the child's shape at the placement and takes the child.
    void AddChild(const btTransform& placement, IShape_Bullet* child);
    unsigned long GetChildCount() const { return static_cast<unsigned long>(mChildren.size()); }

private:
    std::vector<boost::shared_ptr<IShape_Bullet>> mChildren;
};

class Sphere_Bullet : public BaseShape_Bullet
{
public:
    Sphere_Bullet(float radius, float margin);
};

class OBB_Bullet : public BaseShape_Bullet
{
public:
    OBB_Bullet(const btVector3& halfExtents, float margin);
};

// Along Y; height is the distance between the two sphere centres.
class Capsule_Bullet : public BaseShape_Bullet
{
public:
    Capsule_Bullet(float radius, float height, float margin);
};

// Over points that stay where they are (four floats each): they must outlive the shape.
class ConvexHull_Bullet : public BaseShape_Bullet
{
public:
    ConvexHull_Bullet(btVector3* points, uint32_t count, const btVector3& scaling, float margin);
};

// The shape of one volume, or null with a message when its kind is unknown or its sizes are negative or
// not finite. local receives the shape's placement within the volume (a capsule turned along its axis).
IShape_Bullet* CreateSingleShape(const ShapeDesc& desc, DTMatrix& local, float margin);
// The shape of all the primitive's volumes: null without volumes; one volume's shape unwrapped (placed
// later by its translation only); else a compound of every volume that makes a shape, each placed by its
// shape placement then its local matrix (even when none does).
IShape_Bullet* CreateShape(const CollisionPrimitive& primitive, float margin);

}  // namespace Tesmora
