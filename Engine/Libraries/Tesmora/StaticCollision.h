// The triangle mesh of a level's collision environment in a world: never moved, answering per-triangle
// queries. The world keeps no array of them: only the backend knows them. Its Bullet backend comes with
// the casts.
#pragma once

#include <cstdint>

#include "Engine/Libraries/Tesmora/Actor.h"
#include "Engine/Libraries/Tesmora/EnvPrimAttribs.h"
#include "Libraries/Base/Math/DTVector3d.h"

namespace Tesmora
{

class StaticCollision : public Actor
{
public:
    ActorType DoGetType() const override { return ACTORTYPE_STATIC_COLLISION; }
    int DoUpdateSimulation(const StepInfo&) override { return 0; }
    void DoUpdateData() const override {}

    // The triangle's attribute record; null when the triangle or its attribute index is out of range.
    virtual const EnvPrimAttribs_* GetAttributes(unsigned long triangle) const = 0;
    // The edge-grab value of an edge (second argument), -8 to 15.
    virtual int8_t GetEdgeGrabMask(unsigned long unused, unsigned long edge) const = 0;
    // The triangle's three vertices; false when it or one of its vertex indices is out of range.
    virtual bool GetTriangle(unsigned long triangle, DTVector3d* out) const = 0;

    CollisionEnvironment& GetEnvironment() const { return *mpEnvironment; }

protected:
    explicit StaticCollision(CollisionEnvironment& environment) : mpEnvironment(&environment) {}

private:
    CollisionEnvironment* mpEnvironment;
};

}  // namespace Tesmora
