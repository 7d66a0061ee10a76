/*
 * Screens new contact points on their way from Bullet's narrow phase into a manifold. A point near
 * enough to count is first built as a temporary in the manifold's body order and offered to the
 * hook. Unless the hook refuses, the base class then builds and stores its own point from the
 * original arguments, so whatever the hook writes into the temporary is lost.
 */
#include "Engine/Libraries/Tesmora/Bullet/ManifoldResult_Bullet.h"

#include "Engine/Libraries/Tesmora/Bullet/World_Bullet.h"

ContactAddedCallback gPotentialContactCallback = nullptr;

namespace Tesmora
{

void ManifoldResult_Bullet::addContactPoint(const btVector3& normalOnBInWorld, const btVector3& pointInWorld,
                                            btScalar depth)
{
    if (depth > m_manifoldPtr->getContactBreakingThreshold())
        return;
    const btCollisionObject* object0 = m_body0Wrap->getCollisionObject();
    const btCollisionObject* object1 = m_body1Wrap->getCollisionObject();
    // The manifold may hold the two bodies in the opposite order to the wrappers. Transforms, part
    // ids, indices and wrappers must then be exchanged together, or the hook would get a triangle
    // index beside the wrong object.
    const bool swapped = m_manifoldPtr->getBody0() != object0;
    // The world's own hook answers yes, asking no one, for most pairs: they skip building the point twice.
    const bool ask = gPotentialContactCallback != nullptr &&
                     (gPotentialContactCallback != &World_Bullet::PotentialContactCallback ||
                      World_Bullet::MayVetoContact(swapped ? object1 : object0, swapped ? object0 : object1,
                                                   swapped ? m_index0 : m_index1));
    if (ask)
    {
        // Depth is the signed gap along the normal, negative in penetration: a point at y = 1 with
        // normal (0, 1, 0) and depth -0.1 puts pointA at y = 0.9.
        const btVector3 pointA = pointInWorld + normalOnBInWorld * depth;
        const btTransform& first = swapped ? object1->getWorldTransform() : object0->getWorldTransform();
        const btTransform& second = swapped ? object0->getWorldTransform() : object1->getWorldTransform();
        btManifoldPoint point(first.invXform(pointA), second.invXform(pointInWorld), normalOnBInWorld, depth);
        point.m_positionWorldOnA = pointA;
        point.m_positionWorldOnB = pointInWorld;
        point.m_combinedFriction = calculateCombinedFriction(object0, object1);
        point.m_combinedRestitution = calculateCombinedRestitution(object0, object1);
        point.m_partId0 = swapped ? m_partId1 : m_partId0;
        point.m_index0 = swapped ? m_index1 : m_index0;
        point.m_partId1 = swapped ? m_partId0 : m_partId1;
        point.m_index1 = swapped ? m_index0 : m_index1;
        const btCollisionObjectWrapper* wrap0 = swapped ? m_body1Wrap : m_body0Wrap;
        const btCollisionObjectWrapper* wrap1 = swapped ? m_body0Wrap : m_body1Wrap;
        if (!gPotentialContactCallback(point, wrap0, point.m_partId0, point.m_index0, wrap1, point.m_partId1,
                                       point.m_index1))
            return;
    }
    // Bullet's own storing, so that an accepted point is bit for bit what stock Bullet would keep.
    btManifoldResult::addContactPoint(normalOnBInWorld, pointInWorld, depth);
}

}  // namespace Tesmora
