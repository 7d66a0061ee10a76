// A kinematic character volume that the world integrates before every step. It moves by the velocity
// logic gives it (the world hands it its gravity, which the Bullet backend does not apply); its Bullet
// backend and controller come with the casts.
#pragma once

#include <vector>

#include "Engine/Libraries/Tesmora/CollisionPrimitiveActor.h"

namespace Tesmora
{

class CharacterProxy : public CollisionPrimitiveActor
{
public:
    ActorType DoGetType() const override { return ACTORTYPE_CHARACTER_PROXY; }
    // Placed at the joint's current world matrix (so logic moves a proxy by moving its object); returns 1.
    int DoUpdateSimulation(const StepInfo& step) override;
    // The world's array first; leaving, the backend first.
    void DoAddToWorld(World& world) override;
    void DoRemoveFromWorld(World& world) override;
    void GetTransform(DTMatrix& out) const override { DoGetTransform(out); }
    void SetTransform(const DTMatrix& m) override;

    virtual void GetPosition(DTVector3d& out) const = 0;
    virtual void QueryContacts(std::vector<TesmoraCharacterManifoldInfo_>& out) const = 0;
    virtual void GetCInfo(TesmoraCharacterProxyCinfo_& out) const = 0;
    virtual void SetCInfo(const TesmoraCharacterProxyCinfo_& in) = 0;
    virtual void DoCheckSupport(const DTVector3d& direction, TesmoraSupportSurfaceInfo_& out) = 0;
    virtual void DoCheckSupport(const DTVector3d& direction, TesmoraSupportSurfaceInfo_& out,
                                std::vector<TesmoraLinearCastResult_>& casts) = 0;

    // In the world only: placed at the joint, one controller step, then the write-back.
    void Integrate(const StepInfo& step, const DTVector3d& gravity);
    void CheckSupport(const DTVector3d& direction, TesmoraSupportSurfaceInfo_& out)
    {
        DoCheckSupport(direction, out);
    }
    void SetPosition(const DTVector3d& position);
    void GetLinearVelocity(DTVector3d& out) const { DoGetLinearVelocity(out); }
    void SetBaseLinearVelocity(const DTVector3d& v);
    void GetMaxSlope(float& out) const { out = mfMaxSlope; }
    void SetMaxSlope(float radians) { mfMaxSlope = radians; }
    const DTVector3d& GetBaseLinearVelocity() const { return mBaseLinearVelocity; }
    const DTVector3d& GetAdditionalVelocity() const { return mAdditionalVelocity; }

protected:
    // The interface keeps nothing of the record; the backend uses it. Maximum slope pi/4.
    CharacterProxy(boost::shared_ptr<CollisionPrimitive> primitive, const TesmoraCharacterProxyCinfo_& cinfo);

    virtual void SpecificAddToWorld(World& world) = 0;
    virtual void SpecificRemoveFromWorld(World& world) = 0;
    virtual void DoIntegrate(const StepInfo& step, const DTVector3d& gravity) = 0;
    virtual void DoSetPosition(const DTVector3d& position) = 0;
    virtual void DoGetRotation(DTMatrix& out) const = 0;
    virtual void DoSetRotation(const DTMatrix& m) = 0;
    virtual void DoGetTransform(DTMatrix& out) const = 0;
    virtual void DoSetTransform(const DTMatrix& m) = 0;
    virtual void DoRotate(const DTMatrix& m) = 0;
    virtual void DoGetLinearVelocity(DTVector3d& out) const = 0;
    // From the base and additional velocity fields.
    virtual void DoSetLinearVelocity() = 0;

    float mfMaxSlope;
    DTVector3d mBaseLinearVelocity;
    DTVector3d mAdditionalVelocity;
};

}  // namespace Tesmora
