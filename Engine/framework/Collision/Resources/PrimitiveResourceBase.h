// Base of a model's collision and trigger primitive resources: sub-objects of the model's item, built in
// place through the run-time type registry by the run-time type id in their first word. The kind, joint and
// shape words between the dispatch and the logic attributes are read by the model instance and the
// collision layer.
#pragma once

#include <cstdint>

#include "Libraries/Base/LoadInPlace/LoadInPlaceBase.h"

namespace lip
{
class RelocationContext;
}

namespace database
{

class PrimitiveResourceBase
{
public:
    static constexpr uint32_t kMinSize = 44;  // the words this class reads

    // The logic-attribute block and, when size is not null, its size.
    virtual void GetLogicAttributes(void** data, unsigned long* size) const;

    PrimitiveResourceBase(const PrimitiveResourceBase&) = delete;
    PrimitiveResourceBase& operator=(const PrimitiveResourceBase&) = delete;

    // The record as stored (public so its layout can be pinned below).
    uint32_t maShape[7];          // 4: kind, joint and shape words
    uint32_t muiLogicAttribSize;  // 32
    void* mpLogicAttribs;         // 36
    void* mpExtra;                // 40: relocated, not read by the engine

protected:
    // In place: installs the class and turns the offsets at 36 and 40 into addresses (null by the
    // load-in-place rule).
    explicit PrimitiveResourceBase(const lip::RelocationContext& ctx);
    // Load-unit objects: destroyed in place, never deleted through this base.
    ~PrimitiveResourceBase() = default;
};
LIP_STATIC_ASSERT_OFFSET(PrimitiveResourceBase, muiLogicAttribSize, 32)
LIP_STATIC_ASSERT_OFFSET(PrimitiveResourceBase, mpLogicAttribs, 36)
LIP_STATIC_ASSERT_OFFSET(PrimitiveResourceBase, mpExtra, 40)
static_assert(sizeof(PrimitiveResourceBase) == PrimitiveResourceBase::kMinSize, "the primitive resource head");

}  // namespace database
