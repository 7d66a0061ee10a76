// A physics world over one Bullet discrete dynamics world built on the system's shared dispatcher, broad
// phase, solver and configuration: the step parameters logic sets, the engine's broad-phase filter and
// near phase, the contact hooks, and the entry and exit of the backends' Bullet objects.
#pragma once

#include <cstdint>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <boost/scoped_ptr.hpp>

#include "Engine/Libraries/Tesmora/World.h"

class btHashedOverlappingPairCache;

namespace Tesmora
{

class World_Bullet : public World
{
public:
    // The default sub-step length (seconds) and sub-step limit until logic sets its own: a frame of a
    // 60 Hz game, at most 4 a step. (A 4 s sub-step would let a falling body pass through a floor.)
    static constexpr float DEFAULT_SUBSTEP = 1.0f / 60.0f;
    static constexpr uint32_t DEFAULT_MAX_SUBSTEPS = 4;

    // Gravity (0, -10, 0); installs the contact hooks, the ghost pair callback of the pair cache and the
    // engine's near callback.
    World_Bullet(btCollisionDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                 btConstraintSolver* solver, btCollisionConfiguration* configuration);
    // Actors still in the world leave it first; the pair cache lets go of this world's callbacks.
    ~World_Bullet() override;

    void SetGravity(const DTVector3d& gravity) override;
    DTVector3d GetGravity() const override;
    void SetSolverTau(float tau) override { mfSolverTau = tau; }
    float GetSolverTau() const override { return mfSolverTau; }
    void SetSolverIterations(unsigned long iterations) override
    {
        muiSolverIterations = static_cast<uint32_t>(iterations);
    }
    unsigned long GetSolverIterations() const override { return muiSolverIterations; }

    btDiscreteDynamicsWorld* GetBulletWorld() const { return mpWorld.get(); }

    // Bullet chooses the group and mask from the body's static or dynamic kind.
    void AddRigidBody(btRigidBody* body) { mpWorld->addRigidBody(body); }
    void RemoveRigidBody(btRigidBody* body) { mpWorld->removeRigidBody(body); }
    // The world's filter (if any) becomes the ghost's own overlap filter; group 1, every mask bit.
    void AddPhantom(btPairCachingGhostObject* ghost);
    void RemovePhantom(btPairCachingGhostObject* ghost) { mpWorld->removeCollisionObject(ghost); }
    void ConvexSweepTest(const btConvexShape* shape, const btTransform& from, const btTransform& to,
                         btCollisionWorld::ConvexResultCallback& callback, float allowedPenetration) const
    {
        mpWorld->convexSweepTest(shape, from, to, callback, allowedPenetration);
    }
    // Computes the contact manifolds of the cache's pairs now.
    void DispatchAllCollisionPairs(btHashedOverlappingPairCache* pairs);
    // true: every pair gets a narrow phase (phantoms too); false: the step's own rule again.
    void ActivatePhantomNarrowPhase(bool on);

    // The veto of new contact points: triangles of a static collision by logic's shape-collection
    // filter, then the character proxies' say.
    static bool PotentialContactCallback(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0,
                                         int partId0, int index0, const btCollisionObjectWrapper* wrap1,
                                         int partId1, int index1);
    // False when PotentialContactCallback would accept every point of the pair without asking anyone (no
    // static triangle on the second side, no character on either): point creation then need not ask it.
    static bool MayVetoContact(const btCollisionObject* object0, const btCollisionObject* object1,
                               int index1);
    // A stored point told to the rigid bodies and proxies of objects that carry flag 8.
    static bool ContactAddedCallback(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0,
                                     int partId0, int index0, const btCollisionObjectWrapper* wrap1,
                                     int partId1, int index1);
    // The step's near phase: pairs with a ghost that is not a character get none (phantoms only list
    // their overlaps); every other pair gets NarrowPhaseNearCallback.
    static void customNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                                   const btDispatcherInfo& info);
    // Bullet's default near phase with the engine's point creation (the potential-contact hook).
    static void NarrowPhaseNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                                        const btDispatcherInfo& info);

protected:
    // Becomes the pair cache's overlap filter.
    CollisionFilter* CreateCollisionFilter() override;
    // Bullet accumulates the delta times and runs fixed sub-steps of tau, at most `iterations` a call.
    void DoStep(const StepInfo& step) override;
    // Bullet's debug drawing (the system gives no drawer: nothing is drawn).
    void StepDebug(const StepInfo& step) override;
    // Bullet's rayTest through the closest-hit or all-hits collector (Bullet's order, not sorted).
    bool DoCastRayGetClosestHit(const DTVector3d& from, const DTVector3d& to, unsigned long rayInfo,
                                const TesmoraActorFilter_* filter, TesmoraRayCastResult_& out) override;
    bool DoCastRayGetAllHits(const DTVector3d& from, const DTVector3d& to, unsigned long rayInfo,
                             const TesmoraActorFilter_* filter, TesmoraRayCastResult_* out,
                             unsigned long& count) override;

private:
    boost::scoped_ptr<btDiscreteDynamicsWorld> mpWorld;
    btGhostPairCallback moGhostPairCallback;
    float mfSolverTau;
    uint32_t muiSolverIterations;
};

}  // namespace Tesmora
