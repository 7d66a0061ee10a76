#include "Engine/Libraries/Tesmora/Bullet/ActorFactoryBullet.h"

#include "Engine/Libraries/Tesmora/Bullet/CollisionEnvironment_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/Phantom_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/RigidBody_Bullet.h"
#include "Engine/Libraries/Tesmora/Bullet/StaticCollision_Bullet.h"
#include "Libraries/Base/Debug/DTPrintf.h"

namespace Tesmora
{

namespace
{
void NotBuiltYet(const char* kind)
{
    DTPrintf("physics: %s are not built by the Bullet backend yet: none created\n", kind);
}
}  // namespace

CharacterProxy* ActorFactoryBullet::CreateCharacterProxy(boost::shared_ptr<CollisionPrimitive>,
                                                         const TesmoraCharacterProxyCinfo_&)
{
    NotBuiltYet("character proxies");
    return nullptr;
}

// The Bullet system builds every collision environment in its Bullet form.
StaticCollision* ActorFactoryBullet::CreateStaticCollision(CollisionEnvironment& environment)
{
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
