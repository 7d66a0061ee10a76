// The Bullet backend's actors. Phantoms, character proxies and static collisions come with the casts;
// until then their creation gives none (with a message).
#pragma once

#include "Engine/Libraries/Tesmora/Actor.h"

namespace Tesmora
{

class ActorFactoryBullet : public ActorFactory
{
public:
    CharacterProxy* CreateCharacterProxy(boost::shared_ptr<CollisionPrimitive> primitive,
                                         const TesmoraCharacterProxyCinfo_& cinfo) override;
    StaticCollision* CreateStaticCollision(CollisionEnvironment& environment) override;
    // Null (with a message) when the primitive has no transform or no shape can be built for it.
    RigidBody* CreateRigidBody(boost::shared_ptr<CollisionPrimitive> primitive) override;
    Phantom* CreatePhantom(boost::shared_ptr<CollisionPrimitive> primitive) override;
};

}  // namespace Tesmora
