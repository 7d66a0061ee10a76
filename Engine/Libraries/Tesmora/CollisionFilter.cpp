/*
 * Asks logic's callbacks whether a pair may collide or a ray may see something. Each query first
 * answers true for the cases that need no callback, then hands its two filter words to Ask, which
 * packs them into one record and turns the integer answer into a bool.
 */
#include "Engine/Libraries/Tesmora/CollisionFilter.h"

#include "Engine/Libraries/Tesmora/ActorUtils.h"

namespace Tesmora
{

namespace
{
bool Ask(TesmoraFilterCallback callback, uint32_t word0, uint32_t word1, const void* attributes)
{
    // The record lives on this stack frame, so a callback must copy whatever it wants to keep.
    const TesmoraFilterQuery_ query = {word0, word1,
                                       static_cast<uint32_t>(reinterpret_cast<uintptr_t>(attributes))};
    return callback(&query) != 0;
}
}  // namespace

bool CollisionFilter::Filter(const Actor& a, const Actor& b) const
{
    // A static collision has no single answer here; its triangles are decided one at a time
    // through the shape-collection queries.
    if (moFilters.mpfnActorActor == nullptr || IsStaticCollision(a) || IsStaticCollision(b))
        return true;
    return Ask(moFilters.mpfnActorActor, a.GetCollisionFilterInfo(), b.GetCollisionFilterInfo(), nullptr);
}

bool CollisionFilter::RayActorFilter(unsigned long rayInfo, const Actor& actor) const
{
    if (moFilters.mpfnRayActor == nullptr || IsStaticCollision(actor))
        return true;
    return Ask(moFilters.mpfnRayActor, static_cast<uint32_t>(rayInfo), actor.GetCollisionFilterInfo(),
               nullptr);
}

bool CollisionFilter::ShapeCollectionFilter(unsigned long actorInfo, const EnvPrimAttribs_& attributes) const
{
    if (moFilters.mpfnShapeCollection == nullptr)
        return true;
    return Ask(moFilters.mpfnShapeCollection, static_cast<uint32_t>(actorInfo), attributes.muiFilter,
               &attributes);
}

bool CollisionFilter::RayShapeCollectionFilter(unsigned long rayInfo, const EnvPrimAttribs_& attributes) const
{
    if (moFilters.mpfnRayShapeCollection == nullptr)
        return true;
    return Ask(moFilters.mpfnRayShapeCollection, static_cast<uint32_t>(rayInfo), attributes.muiFilter,
               &attributes);
}

}  // namespace Tesmora
