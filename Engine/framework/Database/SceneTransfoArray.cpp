/*
 * Gives logic direct access to an array stored in a load unit: CheckLipItem vets the stored offset
 * and size, the constructor turns the offset into an address, and GetLogicAttributes hands out
 * that address uncopied.
 */
#include "Engine/framework/Database/SceneTransfoArray.h"

#include <cstring>

#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace database
{
SceneTransfoArray::SceneTransfoArray(const lip::RelocationContext& ctx) : LoadInPlaceBase(ctx)
{
    ctx.RelocateField(mpArray);
    ctx.RelocateField(mpSecond);
}

SceneTransfoArray::~SceneTransfoArray() {}

void SceneTransfoArray::GetLogicAttributes(void** data, unsigned long* size) const
{
    *data = mpArray;
    // Callers may pass null when they need only the array.
    if (size != nullptr)
    {
        *size = muiByteSize;
    }
}

const char* SceneTransfoArray::CheckLipItem(const uint8_t* item, unsigned long available)
{
    uint32_t size;
    uint32_t offset;
    std::memcpy(&size, item + 52, sizeof(size));
    std::memcpy(&offset, item + 56, sizeof(offset));
    // The subtraction cannot wrap once offset <= available holds, whereas offset + size could:
    // 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits.
    if (lip::IsNullOffset(offset) || (offset <= available && size <= available - offset))
    {
        return nullptr;
    }
    return "scene array whose elements lie outside its image";
}
}  // namespace database
