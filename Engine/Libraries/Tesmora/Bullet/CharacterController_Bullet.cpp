/*
 * Moves a character's ghost object by a commanded velocity. Each step, setVelocityForTimeInterval
 * stores the velocity and the time it may act, preStep pushes the ghost out of what it penetrates
 * and takes the start position from the result, and playerStep sweeps from there, writes the end
 * position to the ghost and pushes the bodies it touches. The positions and the touching normal
 * are handed from one stage to the next through members, so the calls must keep this order. The
 * contact points that the push reads are those the recovery had the dispatcher compute, so they
 * belong to the pose before the sweep.
 */
#include "Engine/Libraries/Tesmora/Bullet/CharacterController_Bullet.h"

#include <algorithm>
#include <cstring>

#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/CollisionShapes/btConvexShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "Engine/Libraries/Tesmora/Actor.h"
#include "Engine/Libraries/Tesmora/Bullet/CollisionDispatcher_Bullet.h"

namespace Tesmora
{

namespace
{
constexpr float kFloatEpsilon = 1.1920929e-07f;

// Packs the hit into raw words: the actor pointer at word 0, the key at word 1, then the point and
// the normal as six floats from word 2. The copies are made byte for byte, so the floats keep
// their bits and are not converted.
TesmoraCharacterManifoldInfo_ ContactRecord(Actor* actor, int32_t key, const btVector3& point, const btVector3& normal)
{
    TesmoraCharacterManifoldInfo_ r;
    const float words[6] = {point.x(), point.y(), point.z(), normal.x(), normal.y(), normal.z()};
    std::memcpy(&r.mauiWords[0], &actor, sizeof(actor));
    std::memcpy(&r.mauiWords[1], &key, sizeof(key));
    std::memcpy(&r.mauiWords[2], words, sizeof(words));
    return r;
}
}  // namespace

bool CharacterClosestRayShapeCollector::needsCollision(btBroadphaseProxy* proxy) const
{
    const btCollisionObject* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    const int flags = object->getCollisionFlags();
    // The character flag outranks the missing contact response: an object with flag 4 alone is
    // passed through, while one with 4 and 16 together goes on to the base collector's filter.
    if ((flags & btCollisionObject::CF_NO_CONTACT_RESPONSE) != 0 && (flags & btCollisionObject::CF_CHARACTER_OBJECT) == 0)
        return false;
    return ClosestRayShapeCollector::needsCollision(proxy);
}

CustomCharacterController::CustomCharacterController(Actor& actor, btPairCachingGhostObject* ghost,
                                                     btConvexShape* shape, float maxPushForce)
    : mrActor(actor),
      mpGhost(ghost),
      mpShape(shape),
      mfAddedMargin(kAddedMargin),
      moVelocity(0, 0, 0),
      moNormalizedDirection(0, 0, 0),
      moCurrentPosition(0, 0, 0),
      moTargetPosition(0, 0, 0),
      mbTouchingContact(false),
      moTouchingNormal(0, 0, 0),
      mfVelocityTimeInterval(0.0f),
      mfMaxPushForce(maxPushForce)
{
}

void CustomCharacterController::setVelocityForTimeInterval(const btVector3& velocity, float timeInterval)
{
    moVelocity = velocity;
    const float length = velocity.length();
    // The zero direction avoids a division by zero. It also ends the slide after a first hit,
    // since a dot product with it is never positive.
    moNormalizedDirection = length < kFloatEpsilon ? btVector3(0, 0, 0) : velocity / length;
    mfVelocityTimeInterval = timeInterval;
}

void CustomCharacterController::preStep(btCollisionWorld* world)
{
    // Recovery comes first because it may move the ghost; a position read before it would start
    // the sweep inside the obstacle again.
    mbTouchingContact = recoverFromPenetration(world);
    moCurrentPosition = mpGhost->getWorldTransform().getOrigin();
    moTargetPosition = moCurrentPosition;
}

void CustomCharacterController::playerStep(btCollisionWorld* world, float dt)
{
    // The whole transform is copied so that the rotation survives; the move replaces only the
    // origin.
    btTransform transform = mpGhost->getWorldTransform();
    const float movingTime = std::min(dt, mfVelocityTimeInterval);
    // Counted down by the full dt with no floor at zero, so a new interval has to be set before
    // each step.
    mfVelocityTimeInterval -= dt;
    stepForwardAndStrafe(world, moVelocity * movingTime);
    transform.setOrigin(moCurrentPosition);
    mpGhost->setWorldTransform(transform);
    pushDynamicRigidBodies(world, dt);
}

bool CustomCharacterController::recoverFromPenetration(btCollisionWorld* world)
{
    // Pairs with objects without contact response are left out of this pass; the world's own pass
    // leaves out the ghost's pairs with static objects, which are computed only here.
    SetIgnoreMask(*mpGhost, btCollisionObject::CF_NO_CONTACT_RESPONSE);
    // Brings the manifolds of the ghost's pairs up to date for its present pose; the loops below
    // and the later push read them.
    world->getDispatcher()->dispatchAllCollisionPairs(mpGhost->getOverlappingPairCache(), world->getDispatchInfo(),
                                                      world->getDispatcher());
    SetIgnoreMask(*mpGhost, btCollisionObject::CF_STATIC_OBJECT);
    bool penetrating = false;
    float deepest = 0.0f;
    btVector3 position = mpGhost->getWorldTransform().getOrigin();
    btBroadphasePairArray& pairs = mpGhost->getOverlappingPairCache()->getOverlappingPairArray();
    for (int p = 0; p < pairs.size(); ++p)
    {
        // Emptied for each pair because the algorithms append to the array.
        moManifolds.resize(0);
        if (pairs[p].m_algorithm != nullptr)
            pairs[p].m_algorithm->getAllContactManifolds(moManifolds);
        for (int m = 0; m < moManifolds.size(); ++m)
        {
            const btPersistentManifold* manifold = moManifolds[m];
            // Bullet's normal points from body 1 to body 0. With this sign it points from the
            // ghost into the obstacle, whichever place the ghost has in the pair.
            const float sign = manifold->getBody0() == mpGhost ? -1.0f : 1.0f;
            for (int k = 0; k < manifold->getNumContacts(); ++k)
            {
                const btManifoldPoint& point = manifold->getContactPoint(k);
                const float d = point.getDistance();
                // Manifolds also hold points that are close but still apart; only a negative
                // distance is penetration.
                if (d >= 0.0f)
                    continue;
                // Starting from 0, the first penetrating point sets the touching normal and only a
                // strictly deeper one replaces it.
                if (d < deepest)
                {
                    deepest = d;
                    moTouchingNormal = point.m_normalWorldOnB * sign;
                    moTouchingNormal.setW(0.0f);
                }
                penetrating = true;
                // Sign and negative distance together move the ghost outwards: as body 0 at a
                // depth of 0.05 it gets -1 x -0.05 x 0.2 = 0.01 along the normal. Points add up,
                // so four such points of a flat contact give 0.04.
                position += point.m_normalWorldOnB * sign * d * 0.2f;
            }
        }
    }
    if (penetrating)
    {
        btTransform transform = mpGhost->getWorldTransform();
        transform.setOrigin(position);
        mpGhost->setWorldTransform(transform);
    }
    return penetrating;
}

void CustomCharacterController::stepForwardAndStrafe(btCollisionWorld* world, const btVector3& move)
{
    moFrameContacts.clear();
    moTargetPosition = moCurrentPosition + move;
    btTransform start, end;
    start.setIdentity();
    end.setIdentity();
    const btQuaternion rotation = mpGhost->getWorldTransform().getRotation();
    start.setRotation(rotation);
    end.setRotation(rotation);
    // The share of the motion still to be used. A hit at 0.4 leaves 0.6; a sweep without a hit
    // takes off 1 and so ends the loop. The limit of 10 stops a character whose hits use up almost
    // nothing.
    float fraction = 1.0f;
    // The touching normal points into the obstacle, so a positive product means the motion presses
    // against it. The target is then turned along the surface before the first sweep.
    if (mbTouchingContact && moNormalizedDirection.dot(moTouchingNormal) > 0.0f)
        updateTargetPositionBasedOnCollision(moTouchingNormal, 0.0f, 1.0f);
    for (int iteration = 0; iteration < 10 && fraction > 0.01f; ++iteration)
    {
        start.setOrigin(moCurrentPosition);
        end.setOrigin(moTargetPosition);
        CharacterClosestRayShapeCollector collector(*mrActor.GetWorld(), moCurrentPosition, moTargetPosition, mrActor,
                                                    nullptr);
        const float margin = mpShape->getMargin() + mfAddedMargin;
        // The shape is also the ghost's collision shape, so its scaling must be put back right
        // after the sweep. With a shape margin of 0.04 and a scaling of 1, x and z are swept at 1
        // - 0.06 = 0.94.
        const btVector3 scaling = mpShape->getLocalScaling();
        // Narrowed horizontally by the margins while it sweeps.
        mpShape->setLocalScaling(btVector3(1.0f - margin / scaling.x(), 1.0f, 1.0f - margin / scaling.z()));
        mpGhost->convexSweepTest(mpShape, start, end, collector, world->getDispatchInfo().m_allowedCcdPenetration);
        mpShape->setLocalScaling(scaling);
        fraction -= collector.m_closestHitFraction;
        if (collector.m_closestHitFraction >= 1.0f)
        {
            moCurrentPosition = moTargetPosition;
            continue;
        }
        moFrameContacts.clear();
        Actor* hit = ActorOf(collector.m_hitCollisionObject);
        int32_t key = collector.GetShapeKey();
        // Key 0 on a known actor is recorded as -1; without an actor it stays 0.
        if (key == 0 && hit != nullptr)
            key = -1;
        moFrameContacts.push_back(ContactRecord(hit, key, collector.m_hitPointWorld, collector.m_hitNormalWorld));
        // The position advances to the hit fraction only when the hit point lies farther from it
        // than the added margin; otherwise it stays and just the target changes.
        if ((collector.m_hitPointWorld - moCurrentPosition).length() > mfAddedMargin)
            moCurrentPosition.setInterpolate3(moCurrentPosition, moTargetPosition, collector.m_closestHitFraction);
        updateTargetPositionBasedOnCollision(collector.m_hitNormalWorld, 0.0f, 1.0f);
        btVector3 rest = moTargetPosition - moCurrentPosition;
        if (rest.length2() <= kFloatEpsilon)
            break;
        rest.normalize();
        // A slide that no longer leads forward along the commanded direction ends the move, which
        // keeps the character from swinging to and fro in a corner.
        if (rest.dot(moNormalizedDirection) <= 0.0f)
            break;
    }
}

// Reflects the remaining motion and keeps its part along the surface. Direction (0.6, -0.8, 0) on
// normal (0, 1, 0) reflects to (0.6, 0.8, 0) and leaves (0.6, 0, 0), so a length of 1 slides 0.6.
// Straight into the surface nothing is left and the target falls on the current position. The
// normal's sign makes no difference, so normals pointing into or out of the obstacle both work.
void CustomCharacterController::updateTargetPositionBasedOnCollision(const btVector3& n, float, float normalMagnitude)
{
    btVector3 direction = moTargetPosition - moCurrentPosition;
    const float length = direction.length();
    if (length <= kFloatEpsilon)
        return;
    direction /= length;
    btVector3 reflected = direction - 2.0f * direction.dot(n) * n;
    reflected.normalize();
    const btVector3 tangent = reflected - reflected.dot(n) * n;
    moTargetPosition = moCurrentPosition;
    if (normalMagnitude != 0.0f)
        moTargetPosition += tangent * (normalMagnitude * length);
}

void CustomCharacterController::pushDynamicRigidBodies(btCollisionWorld*, float dt)
{
    btBroadphasePairArray& pairs = mpGhost->getOverlappingPairCache()->getOverlappingPairArray();
    for (int p = 0; p < pairs.size(); ++p)
    {
        btManifoldArray manifolds;
        if (pairs[p].m_algorithm != nullptr)
            pairs[p].m_algorithm->getAllContactManifolds(manifolds);
        for (int m = 0; m < manifolds.size(); ++m)
        {
            const btPersistentManifold* manifold = manifolds[m];
            const int points = manifold->getNumContacts();
            if (points == 0)
                continue;
            const btCollisionObject* other;
            float sign;
            // The sign turns the normal towards the character here, opposite to the one in
            // recoverFromPenetration.
            if (manifold->getBody0() == mpGhost)
            {
                other = manifold->getBody1();
                sign = 1.0f;
            }
            else if (manifold->getBody1() == mpGhost)
            {
                other = manifold->getBody0();
                sign = -1.0f;
            }
            else
                continue;
            // Only dynamic rigid bodies (flag 8 at most) are pushed.
            if (other->getInternalType() != btCollisionObject::CO_RIGID_BODY ||
                (other->getCollisionFlags() & ~btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK) != 0)
                continue;
            btRigidBody* body = const_cast<btRigidBody*>(btRigidBody::upcast(other));
            btVector3 p(0, 0, 0), normals(0, 0, 0);
            for (int k = 0; k < points; ++k)
            {
                // Averages the points, so that each manifold gives one impulse however many points
                // it has.
                p += manifold->getContactPoint(k).getPositionWorldOnA();
                normals += manifold->getContactPoint(k).m_normalWorldOnB;
            }
            p /= float(points);
            const btVector3 n = normals.normalized() * sign;
            const btVector3 r = p - body->getWorldTransform().getOrigin();
            // The body's velocity at the contact: it closes on the character when u . n > 0.
            const btVector3 u = body->getLinearVelocity() + body->getAngularVelocity().cross(r);
            // Only the body's velocity counts, not the character's. A closing speed of 2 gives a =
            // -1.8; a body at rest or moving away gives no impulse.
            const float a = -(u.dot(n * kDampFactor));
            btVector3 impulse(0, 0, 0);
            // This is the inverse inertia in world space, so it multiplies a torque impulse
            // directly.
            const btMatrix3x3& inertia = body->getInvInertiaTensorWorld();
            if (a < 0.0f)
            {
                const btVector3 c = r.cross(n);
                // Divides by the body's inverse mass as felt at the contact. For a central hit
                // with inverse mass 0.5, j = -1.8 / 0.5 = -3.6, which changes the speed by -1.8
                // and leaves 0.2 of the 2.
                float j = a / (body->getInvMass() + c.dot(inertia * c));
                // j is negative, so the larger value is the weaker push: the impulse never exceeds
                // the maximum force over dt.
                j = std::max(j, -mfMaxPushForce * dt);
                impulse = n * j;
            }
            if (body->getInvMass() != 0.0f)
            {
                body->setLinearVelocity(body->getLinearVelocity() + impulse * body->getInvMass());
                if (!body->getAngularFactor().isZero())
                    body->setAngularVelocity(body->getAngularVelocity() +
                                             inertia * (r.cross(impulse) * body->getAngularFactor()));
            }
        }
    }
}

}  // namespace Tesmora
