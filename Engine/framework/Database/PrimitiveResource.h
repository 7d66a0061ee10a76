// The sphere, swept-sphere and box primitive resources of a model (collision and trigger kinds).
#pragma once

#include "Engine/framework/Collision/CollisionTypes.h"
#include "Engine/framework/Collision/Resources/PrimitiveResourceBase.h"

namespace database
{
#define DATABASE_PRIMITIVE_RESOURCE(name)                                                          \
    class name : public PrimitiveResourceBase                                                     \
    {                                                                                              \
    public:                                                                                        \
        explicit name(const lip::RelocationContext& ctx) : PrimitiveResourceBase(ctx) {}          \
    };
DATABASE_PRIMITIVE_RESOURCE(SphereCollPrimResource)
DATABASE_PRIMITIVE_RESOURCE(SweptSphereCollPrimResource)
DATABASE_PRIMITIVE_RESOURCE(OrientedBoxCollPrimResource)
DATABASE_PRIMITIVE_RESOURCE(SpherePrimResource)
DATABASE_PRIMITIVE_RESOURCE(SweptSpherePrimResource)
DATABASE_PRIMITIVE_RESOURCE(OrientedBoxPrimResource)
#undef DATABASE_PRIMITIVE_RESOURCE

// Registers the creators of the six classes under their ids.
void RegisterPrimitiveResourceTypes();
}  // namespace database
