// The kinematic character controller of a character proxy: moves the proxy's ghost by a velocity over a
// time step, sweeping its convex shape along the motion through the objects the ghost overlaps, sliding
// along what it hits, pushing the character out of interpenetration, keeping the last contact of the move
// for logic and giving touching dynamic bodies a damped push. No gravity, no jump, no step up or down:
// every motion comes from the velocity it is given.
#pragma once

#include <vector>

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/BroadphaseCollision/btCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>

#include "Engine/Libraries/Tesmora/Bullet/CastCollectors_Bullet.h"
#include "Engine/Libraries/Tesmora/TesmoraTypes.h"

class btConvexShape;

namespace Tesmora
{

// The sweep's collector: objects without contact response (phantoms) are passed through, characters are
// not; the rest as the closest shape collector decides (the character itself is skipped).
class CharacterClosestRayShapeCollector : public ClosestRayShapeCollector
{
public:
    using ClosestRayShapeCollector::ClosestRayShapeCollector;
    bool needsCollision(btBroadphaseProxy* proxy) const override;
};

class CustomCharacterController
{
public:
    CustomCharacterController(Actor& actor, btPairCachingGhostObject* ghost, btConvexShape* shape, float maxPushForce);

    // Direction zero for a velocity shorter than the float epsilon.
    void setVelocityForTimeInterval(const btVector3& velocity, float timeInterval);
    // The penetration recovery, then current = target = the ghost's origin.
    void preStep(btCollisionWorld* world);
    // Moves by velocity x min(dt, the time left), then pushes the dynamic bodies touched.
    void playerStep(btCollisionWorld* world, float dt);

    // The last hit of the last move (one record at most).
    const std::vector<TesmoraCharacterManifoldInfo_>& GetFrameContactPoints() const { return moFrameContacts; }

    // Pushes the ghost out by a fifth of each penetrating point's depth; true when one was found.
    bool recoverFromPenetration(btCollisionWorld* world);
    void stepForwardAndStrafe(btCollisionWorld* world, const btVector3& move);
    // Target = current + the part of the reflected motion along the surface (normalMagnitude x distance).
    void updateTargetPositionBasedOnCollision(const btVector3& normal, float tangentMagnitude, float normalMagnitude);
    void pushDynamicRigidBodies(btCollisionWorld* world, float dt);

    const btVector3& GetCurrentPosition() const { return moCurrentPosition; }
    const btVector3& GetTargetPosition() const { return moTargetPosition; }
    bool IsTouching() const { return mbTouchingContact; }
    const btVector3& GetTouchingNormal() const { return moTouchingNormal; }

    static constexpr float kAddedMargin = 0.02f;
    static constexpr float kDampFactor = 0.9f;

private:
    Actor& mrActor;
    btPairCachingGhostObject* mpGhost;
    btConvexShape* mpShape;
    float mfAddedMargin;
    btVector3 moVelocity;
    btVector3 moNormalizedDirection;
    btVector3 moCurrentPosition;
    btVector3 moTargetPosition;
    btManifoldArray moManifolds;
    bool mbTouchingContact;
    btVector3 moTouchingNormal;
    float mfVelocityTimeInterval;
    float mfMaxPushForce;
    std::vector<TesmoraCharacterManifoldInfo_> moFrameContacts;
};

}  // namespace Tesmora
