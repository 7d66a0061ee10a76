#include "Engine/framework/Collision/Resources/PrimitiveResourceBase.h"

#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace database
{

// Members are left out of the initialiser list on purpose: the record keeps the image's bytes.
PrimitiveResourceBase::PrimitiveResourceBase(const lip::RelocationContext& ctx)
{
    ctx.RelocateField(mpLogicAttribs);
    ctx.RelocateField(mpExtra);
}

void PrimitiveResourceBase::GetLogicAttributes(void** data, unsigned long* size) const
{
    *data = mpLogicAttribs;
    if (size != nullptr)
        *size = muiLogicAttribSize;
}

}  // namespace database
