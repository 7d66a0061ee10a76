#include "Engine/Libraries/Tesmora/Bullet/ActorFactoryBullet.h"

#include "Engine/Libraries/Tesmora/Bullet/RigidBody_Bullet.h"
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

StaticCollision* ActorFactoryBullet::CreateStaticCollision(CollisionEnvironment&)
{
    NotBuiltYet("static collisions");
    return nullptr;
}

RigidBody* ActorFactoryBullet::CreateRigidBody(boost::shared_ptr<CollisionPrimitive> primitive)
{
    return RigidBody_Bullet::Create(primitive);
}

Phantom* ActorFactoryBullet::CreatePhantom(boost::shared_ptr<CollisionPrimitive>)
{
    NotBuiltYet("phantoms");
    return nullptr;
}

}  // namespace Tesmora
