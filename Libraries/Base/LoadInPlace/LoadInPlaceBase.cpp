/*
 * Supplies the default deletion and empty attributes for in-place objects.
 */
#include "Libraries/Base/LoadInPlace/LoadInPlaceBase.h"

namespace lip
{

void LoadInPlaceBase::Destroy()
{
    delete this;
}

void LoadInPlaceBase::GetLogicAttributes(void** data, unsigned long* size) const
{
    *data = nullptr;
    // size may be null, data may not.
    if (size != nullptr)
    {
        *size = 0;
    }
}

}  // namespace lip
