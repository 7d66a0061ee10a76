/*
 * Makes the Bullet form of the actor asked for and returns it through its backend-neutral base
 * class. Three kinds go through the class's own static Create, which can refuse a primitive; only
 * the static collision is constructed directly.
 */
#include "Engine/Libraries/Tesmora/Bullet/ActorFactoryBullet.h"

#include "Engine/Libraries/Tesmora/Bullet/CharacterProxy_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/CollisionEnvironment_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/Phantom_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/RigidBody_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/StaticCollision_Bullet.h"

namespace Tesmora
{

CharacterProxy* ActorFactoryBullet::CreateCharacterProxy(boost::shared_ptr<CollisionPrimitive> primitive,
                                                         const TesmoraCharacterProxyCinfo_& cinfo)
{
    return CharacterProxy_Bullet::Create(primitive, cinfo);
}

// The Bullet system builds every collision environment in its Bullet form.
StaticCollision* ActorFactoryBullet::CreateStaticCollision(CollisionEnvironment& environment)
{
    // The downcast is not checked at run time, so an environment built by another backend must not
    // be passed. Unlike the other creations, this one has no path that returns null.
    return new StaticCollision_Bullet(static_cast<CollisionEnvironment_Bullet&>(environment));
}

RigidBody* ActorFactoryBullet::CreateRigidBody(boost::shared_ptr<CollisionPrimitive> primitive)
{
    return RigidBody_Bullet::Create(primitive);
}

Phantom* ActorFactoryBullet::CreatePhantom(boost::shared_ptr<CollisionPrimitive> primitive)
{
    return Phantom_Bullet::Create(primitive);
}

}  // namespace Tesmora
