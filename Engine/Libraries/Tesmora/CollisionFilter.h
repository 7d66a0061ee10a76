// Logic's four filter callbacks and the queries the backend sends them: which pairs of actors collide,
// which actors a ray sees, and which triangles of a static collision an actor or a ray touches.
#pragma once

#include <cstdint>

#include "Engine/Libraries/Tesmora/EnvPrimAttribs.h"
#include "Engine/Libraries/Tesmora/TesmoraTypes.h"

namespace Tesmora
{
class Actor;

class CollisionFilter
{
public:
    CollisionFilter() : moFilters{nullptr, nullptr, nullptr, nullptr} {}
    virtual ~CollisionFilter() = default;

    // Copies the four callbacks.
    void SetLogicFunc(const TesmoraCollisionFilters_& filters) { moFilters = filters; }
    const TesmoraCollisionFilters_& GetLogicFunc() const { return moFilters; }

    // True without an actor-actor callback or when either actor is a static collision; else the callback
    // on {a's filter info, b's filter info, 0}.
    bool Filter(const Actor& a, const Actor& b) const;
    // True without a ray-actor callback or for a static collision; else the callback on
    // {ray word, actor's filter info, 0}.
    bool RayActorFilter(unsigned long rayInfo, const Actor& actor) const;
    // True without the callback; else the callback on {info, the record's filter word, its address}.
    bool ShapeCollectionFilter(unsigned long actorInfo, const EnvPrimAttribs_& attributes) const;
    bool RayShapeCollectionFilter(unsigned long rayInfo, const EnvPrimAttribs_& attributes) const;

private:
    TesmoraCollisionFilters_ moFilters;
};

}  // namespace Tesmora
