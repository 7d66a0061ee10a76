// A physics world: the actors that take part in the per-step work, one array per kind, and the frame step
// in a fixed order around the backend's simulation step. The parameters belong to the backend.
#pragma once

#include <cstdint>

#include <boost/scoped_ptr.hpp>

#include "Engine/Libraries/Tesmora/TesmoraTypes.h"
#include "Libraries/Base/Collections/DTVector.h"

namespace Tesmora
{
class CharacterProxy;
class CollisionFilter;
class Phantom;
class RigidBody;

class World
{
public:
    // Frees the arrays and the collision filter; the actors are not the world's.
    virtual ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Proxies integrate, key-framed bodies and phantoms are placed, the backend steps, dynamic bodies
    // are written back, then StepDebug; the arrays must not change meanwhile.
    void Step(const StepInfo& step);

    // Gravity, tau and iterations, in that order; GetParameters leaves the other bytes as they are.
    void SetParameters(const TesmoraWorldCinfo_& in);
    void GetParameters(TesmoraWorldCinfo_& out) const;

    // Each actor is at most once in its array; removal swaps the last entry in.
    void AddCharacterProxy(CharacterProxy& proxy);
    void RemoveCharacterProxy(CharacterProxy& proxy);
    void AddPhantom(Phantom& phantom);
    void RemovePhantom(Phantom& phantom);
    // By the body's current motion type: 6 the key-framed array, 1-5 and 8 the dynamic one, else none.
    void AddRigidBody(RigidBody& body);
    void RemoveRigidBody(RigidBody& body);
    void UpdateMotionType(RigidBody& body, TesmoraMotionType_e oldType, TesmoraMotionType_e newType);

    // Creates the backend's filter on first use; later calls replace the callbacks only.
    void SetCollisionFilter(const TesmoraCollisionFilters_& filters);
    CollisionFilter* GetCollisionFilter() const { return mpCollisionFilter.get(); }

    // Closest hit: hit flag 1 and the nearest hit, or only hit flag 0 on a miss. All hits: count is the
    // array's capacity in and the number written out; nothing changes without a hit. A ray with a point
    // that is not finite, or of zero length, hits nothing (the former with a message).
    bool CastRayGetClosestHit(const DTVector3d& from, const DTVector3d& to, unsigned long rayInfo,
                              const TesmoraActorFilter_* filter, TesmoraRayCastResult_& out);
    bool CastRayGetAllHits(const DTVector3d& from, const DTVector3d& to, unsigned long rayInfo,
                           const TesmoraActorFilter_* filter, TesmoraRayCastResult_* out,
                           unsigned long& count);

    virtual void SetGravity(const DTVector3d& gravity) = 0;
    virtual DTVector3d GetGravity() const = 0;
    virtual void SetSolverTau(float tau) = 0;
    virtual float GetSolverTau() const = 0;
    virtual void SetSolverIterations(unsigned long iterations) = 0;
    virtual unsigned long GetSolverIterations() const = 0;

    const StepInfo& GetStepInfo() const { return moStepInfo; }
    const DTVector<CharacterProxy*>& GetCharacterProxies() const { return moCharacterProxies; }
    const DTVector<Phantom*>& GetPhantoms() const { return moPhantoms; }
    const DTVector<RigidBody*>& GetKeyframedBodies() const { return moKeyframedBodies; }
    const DTVector<RigidBody*>& GetDynamicBodies() const { return moDynamicBodies; }

protected:
    // Empty arrays (512 entries reserved for phantoms and bodies), a zero step record, no filter.
    World();

    // The backend's filter, hooked into its broad phase.
    virtual CollisionFilter* CreateCollisionFilter() = 0;
    virtual void DoStep(const StepInfo& step) = 0;
    virtual void StepDebug(const StepInfo& step);
    virtual bool DoCastRayGetClosestHit(const DTVector3d& from, const DTVector3d& to, unsigned long rayInfo,
                                        const TesmoraActorFilter_* filter, TesmoraRayCastResult_& out) = 0;
    virtual bool DoCastRayGetAllHits(const DTVector3d& from, const DTVector3d& to, unsigned long rayInfo,
                                     const TesmoraActorFilter_* filter, TesmoraRayCastResult_* out,
                                     unsigned long& count) = 0;

private:
    DTVector<CharacterProxy*> moCharacterProxies;
    DTVector<Phantom*> moPhantoms;
    DTVector<RigidBody*> moKeyframedBodies;
    DTVector<RigidBody*> moDynamicBodies;
    StepInfo moStepInfo;
    boost::scoped_ptr<CollisionFilter> mpCollisionFilter;
};

}  // namespace Tesmora
