// A non-solid volume that follows its joint and reports overlaps, linear casts and penetrations; its
// Bullet backend comes with the casts.
#pragma once

#include "Engine/Libraries/Tesmora/CollisionPrimitiveActor.h"
#include "Libraries/Base/Collections/DTVector.h"

namespace Tesmora
{

class Phantom : public CollisionPrimitiveActor
{
public:
    ActorType DoGetType() const override { return ACTORTYPE_PHANTOM; }
    // Placed at the joint's current world matrix; returns 1.
    int DoUpdateSimulation(const StepInfo& step) override;
    void DoAddToWorld(World& world) override;
    void DoRemoveFromWorld(World& world) override;
    // DoSetTransform, then the write-back.
    void SetTransform(const DTMatrix& m) override;

    virtual void SetPosition(const DTVector3d& position, float unused) = 0;
    // hits: capacity in, number written out; contacts at the start position likewise.
    virtual void LinearCastGetAllHits(const TesmoraLinearCastCinfo_& cast, const TesmoraActorFilter_* filter,
                                      TesmoraLinearCastResult_* hits, unsigned long& hitCount,
                                      TesmoraLinearCastResult_* startContacts, unsigned long& startCount) = 0;
    virtual void LinearCastGetClosestHit(const TesmoraLinearCastCinfo_& cast,
                                         const TesmoraActorFilter_* filter, TesmoraLinearCastResult_& hit,
                                         TesmoraLinearCastResult_* startContacts,
                                         unsigned long& startCount) = 0;
    virtual void GetClosestPenetration(TesmoraLinearCastResult_& out, const TesmoraActorFilter_* filter) = 0;
    virtual void GetPenetrations(TesmoraLinearCastResult_* out, unsigned long& count,
                                 const TesmoraActorFilter_* filter) = 0;
    virtual void GetClosestPenetrations(TesmoraLinearCastResult_* out, unsigned long& count,
                                        const TesmoraActorFilter_* filter) = 0;

protected:
    explicit Phantom(boost::shared_ptr<CollisionPrimitive> primitive) : CollisionPrimitiveActor(primitive) {}

    virtual void SpecificAddToWorld(World& world) = 0;
    virtual void SpecificRemoveFromWorld(World& world) = 0;
    virtual void DoSetTransform(const DTMatrix& m) = 0;
};

}  // namespace Tesmora
