#include "Engine/framework/Collision/Resources/PrimitiveResourceBase.h"

#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace database
{

PrimitiveResourceBase::PrimitiveResourceBase(const lip::RelocationContext& ctx)
{
    ctx.RelocateField(mpLogicAttribs);
    ctx.RelocateField(mpBaseData);
}

void PrimitiveResourceBase::GetLogicAttributes(void** data, unsigned long* size) const
{
    *data = mpLogicAttribs;
    if (size != nullptr)
        *size = muiLogicAttribSize;
}

}  // namespace database
