// Collision and trigger primitives of a model resource: sub-objects of the model's item, built through the
// run-time type registry by the run-time type id stored in their first word. The kind, joint and shape
// words between the dispatch and the logic attributes are read by the model instance and the collision
// layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Libraries/Base/LoadInPlace/LoadInPlaceBase.h"

namespace lip
{
class RelocationContext;
}

namespace database
{
// Run-time type ids of the primitive resources (the first word of each record in a load unit).
enum PrimitiveResourceRuntimeTypeId_e : uint32_t
{
    RTTID_SPHERE_COLL_PRIM_RESOURCE = 3,
    RTTID_SWEPT_SPHERE_COLL_PRIM_RESOURCE = 4,
    RTTID_ORIENTED_BOX_COLL_PRIM_RESOURCE = 5,
    RTTID_SPHERE_PRIM_RESOURCE = 53,
    RTTID_SWEPT_SPHERE_PRIM_RESOURCE = 54,
    RTTID_ORIENTED_BOX_PRIM_RESOURCE = 55,
};

class PrimitiveResourceBase
{
public:
    static constexpr uint32_t kMinSize = 44;  // the words this class reads

    // In place: installs the class and turns the offsets at 36 and 40 into addresses (null by the
    // load-in-place rule).
    explicit PrimitiveResourceBase(const lip::RelocationContext& ctx);

    // The logic-attribute block and, when size is not null, its size.
    virtual void GetLogicAttributes(void** data, unsigned long* size) const;

    // The record as stored (public so its layout can be pinned below).
    uint32_t maShape[7];           // 4: kind, joint and shape words
    uint32_t muiLogicAttribSize;   // 32
    void* mpLogicAttribs;          // 36
    void* mpExtra;                 // 40
};
LIP_STATIC_ASSERT_OFFSET(PrimitiveResourceBase, muiLogicAttribSize, 32)
LIP_STATIC_ASSERT_OFFSET(PrimitiveResourceBase, mpLogicAttribs, 36)
LIP_STATIC_ASSERT_OFFSET(PrimitiveResourceBase, mpExtra, 40)
static_assert(sizeof(PrimitiveResourceBase) == PrimitiveResourceBase::kMinSize, "the primitive resource head");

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
