// A level's collision environment in a Bullet world: one static triangle-mesh object over the
// environment's mesh record, never integrated, answering per-triangle queries. Its shape and object exist
// only while it is in a world.
#pragma once

#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <boost/scoped_ptr.hpp>

#include "Engine/Libraries/Tesmora/StaticCollision.h"

namespace Tesmora
{
class CollisionEnvironment_Bullet;
class ConcavePolygonal_Bullet;

class StaticCollision_Bullet : public StaticCollision
{
public:
    explicit StaticCollision_Bullet(CollisionEnvironment_Bullet& environment);
    // The object and shape that remain (it must have left its world).
    ~StaticCollision_Bullet() override;

    // Builds the mesh shape (the environment's margin) and a static object of mass 0 at the identity,
    // asleep, and adds it to the Bullet world as a collision object (filter group 1, every mask bit).
    // An environment whose triangles make no shape enters no Bullet world (with a message).
    void DoAddToWorld(World& world) override;
    // Removes the object, then frees it and the shape.
    void DoRemoveFromWorld(World& world) override;

    const EnvPrimAttribs_* GetAttributes(unsigned long triangle) const override;
    // 0 for an edge past the mesh's indices or an environment without masks.
    int8_t GetEdgeGrabMask(unsigned long unused, unsigned long edge) const override;
    bool GetTriangle(unsigned long triangle, DTVector3d* out) const override;

    const btRigidBody* GetSpecificBody() const { return mpBody.get(); }
    CollisionEnvironment_Bullet& GetBulletEnvironment() const;

private:
    boost::scoped_ptr<ConcavePolygonal_Bullet> mpShape;
    boost::scoped_ptr<btRigidBody> mpBody;
};

}  // namespace Tesmora
