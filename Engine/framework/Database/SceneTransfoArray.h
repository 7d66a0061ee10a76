// Arrays of vectors (load-unit item type 94) or matrices (type 95) that logic reads as a block of logic
// attributes: {head, first field, size in bytes, array offset, a second offset}.
#pragma once

#include <cstdint>

#include "Engine/framework/Database/LoadInPlaceBase.h"

namespace database
{
class SceneTransfoArray : public LoadInPlaceBase
{
public:
    // Relocates the two offsets (null rule included).
    explicit SceneTransfoArray(const lip::RelocationContext& ctx);
    ~SceneTransfoArray() override;
    // The array and its size in bytes.
    void GetLogicAttributes(void** data, unsigned long* size) const override;

    // Refusal before construction: the array must lie inside the item's image.
    static const char* CheckLipItem(const uint8_t* item, unsigned long available);

    uint32_t GetFirstField() const { return muiFirstField; }
    uint32_t GetByteSize() const { return muiByteSize; }
    void* GetArray() const { return mpArray; }

    uint32_t muiFirstField;  // returned to logic as stored
    uint32_t muiByteSize;
    void* mpArray;
    uint32_t muiUnused;
    void* mpSecond;  // not read
};
static_assert(sizeof(SceneTransfoArray) == 68, "a scene array item is 68 bytes");
LIP_STATIC_ASSERT_OFFSET(SceneTransfoArray, muiFirstField, 48)
LIP_STATIC_ASSERT_OFFSET(SceneTransfoArray, muiByteSize, 52)
LIP_STATIC_ASSERT_OFFSET(SceneTransfoArray, mpArray, 56)
LIP_STATIC_ASSERT_OFFSET(SceneTransfoArray, mpSecond, 64)

class SceneVectorArray : public SceneTransfoArray
{
public:
    static constexpr uint32_t kElementSize = 12;  // DTVector3d
    explicit SceneVectorArray(const lip::RelocationContext& ctx) : SceneTransfoArray(ctx) {}
};

class SceneMatrixArray : public SceneTransfoArray
{
public:
    static constexpr uint32_t kElementSize = 64;  // DTMatrix
    explicit SceneMatrixArray(const lip::RelocationContext& ctx) : SceneTransfoArray(ctx) {}
};
}  // namespace database
