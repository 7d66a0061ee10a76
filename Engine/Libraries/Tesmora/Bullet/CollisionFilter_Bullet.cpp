/*
 * Decides in the broad phase whether two overlapping objects become a pair, going from each proxy
 * to its collision object and on to its actor. Pairs the engine has no actors for pass, and the
 * rest go to logic's filter unless neither object is moved by the simulation.
 */
#include "Engine/Libraries/Tesmora/Bullet/CollisionFilter_Bullet.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>

#include "Engine/Libraries/Tesmora/Bullet/CollisionDispatcher_Bullet.h"

namespace Tesmora
{

bool CollisionFilter_Bullet::needBroadphaseCollision(btBroadphaseProxy* proxy0,
                                                     btBroadphaseProxy* proxy1) const
{
    const btCollisionObject* object0 = static_cast<const btCollisionObject*>(proxy0->m_clientObject);
    const btCollisionObject* object1 = static_cast<const btCollisionObject*>(proxy1->m_clientObject);
    const Actor* actor0 = ActorOf(object0);
    const Actor* actor1 = ActorOf(object1);
    if (actor0 == nullptr || actor1 == nullptr)
        return true;
    const int unmoved = btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT;
    // This comes before logic's filter, so logic cannot enable such a pair.
    if ((object0->getCollisionFlags() & unmoved) != 0 && (object1->getCollisionFlags() & unmoved) != 0)
        return false;
    return Filter(*actor0, *actor1);
}

}  // namespace Tesmora
