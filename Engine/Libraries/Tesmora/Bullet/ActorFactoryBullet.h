// The Bullet backend's actors: each creation gives a new actor the caller owns, or null (with a message)
// when the primitive has no transform or makes no shape the kind can use.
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
