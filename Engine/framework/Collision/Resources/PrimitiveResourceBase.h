// Base of a model's collision resources (sub-objects built in place by run-time type id): their logic
// attributes and one further offset of their own.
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
    // The logic attributes and their size (size only when it is not null).
    virtual void GetLogicAttributes(void** data, unsigned long* size) const;

    PrimitiveResourceBase(const PrimitiveResourceBase&) = delete;
    PrimitiveResourceBase& operator=(const PrimitiveResourceBase&) = delete;

    uint8_t maUnread[28];
    uint32_t muiLogicAttribSize;
    void* mpLogicAttribs;
    void* mpBaseData;  // relocated; not read by the engine

protected:
    // In place: the offsets at 36 and 40 become addresses.
    explicit PrimitiveResourceBase(const lip::RelocationContext& ctx);
    // Load-unit objects: destroyed in place, never deleted through this base.
    ~PrimitiveResourceBase() = default;
};
static_assert(sizeof(PrimitiveResourceBase) == 44, "the resource base is 44 bytes");
LIP_STATIC_ASSERT_OFFSET(PrimitiveResourceBase, muiLogicAttribSize, 32)
LIP_STATIC_ASSERT_OFFSET(PrimitiveResourceBase, mpLogicAttribs, 36)
LIP_STATIC_ASSERT_OFFSET(PrimitiveResourceBase, mpBaseData, 40)

}  // namespace database
