// Contact-point creation with the physics layer's potential-contact hook: every new point is shown to
// gPotentialContactCallback before it is stored, and a false answer drops it. The engine's near
// callback hands this result to Bullet's collision algorithms in place of Bullet's own.
#pragma once

#include <BulletCollision/CollisionDispatch/btManifoldResult.h>

// Same signature as Bullet's contact-added hook; null until the first world is built. The part ids and
// indices go with the objects they describe (a triangle mesh's triangle with the mesh).
extern ContactAddedCallback gPotentialContactCallback;

namespace Tesmora
{

class ManifoldResult_Bullet : public btManifoldResult
{
public:
    ManifoldResult_Bullet(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1)
        : btManifoldResult(body0, body1)
    {
    }

    // Beyond the manifold's breaking threshold: nothing. Otherwise the new point is built and shown to
    // the hook (the world's own hook only where it could refuse it: a static triangle on the second side
    // or a character on either); accepted, it is stored (and reported to gContactAddedCallback) exactly
    // as Bullet stores its own.
    void addContactPoint(const btVector3& normalOnBInWorld, const btVector3& pointInWorld,
                         btScalar depth) override;
};

}  // namespace Tesmora
