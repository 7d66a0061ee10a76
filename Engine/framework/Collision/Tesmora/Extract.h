// The grouping of a collision model's primitives into actor definitions, one per (joint, actor kind):
// the object's own transform first, then joints in increasing index, rigid bodies before phantoms.
#pragma once

#include <cstdint>
#include <map>

#include <boost/shared_ptr.hpp>

#include "Engine/Libraries/Tesmora/TesmoraTypes.h"
#include "Engine/framework/Collision/Tesmora/ModelCollisionPrimitive.h"

class EFCollisionModel;

namespace Tesmora
{

struct CollisionPrimitiveActorDef
{
    struct Key
    {
        uint32_t muiJointIndex;
        int32_t miActorType;
        // Equal joints: the smaller actor type first; else the object's own transform (0x7FFFFFFF) first;
        // else the smaller joint index.
        bool operator<(const Key& other) const;
    };

    uint32_t muiJointIndex;
    ActorType meActorType;
    boost::shared_ptr<ModelCollisionPrimitive> mpPrimitive;
};

typedef std::map<CollisionPrimitiveActorDef::Key, CollisionPrimitiveActorDef> CollisionPrimitiveActorDefMap;

// Every primitive of the model's list in order, except those with collision flag 0 or disabled, joins
// the group of its key; a new group's primitive is owned by the model's owner instance.
void Extract(EFCollisionModel& model, CollisionPrimitiveActorDefMap& out);

}  // namespace Tesmora
