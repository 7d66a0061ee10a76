// Base of a model's collision and trigger primitive resources: sub-objects of the model's item, built in
// place through the run-time type registry by the run-time type id in their first word. The words between
// the dispatch and the logic attributes (shape, switch, tag, joint, offset) and the values block are read
// by the model instance and the collision layer.
#pragma once

#include <cstdint>

#include "Libraries/Base/LoadInPlace/LoadInPlaceBase.h"
#include "Libraries/Base/Math/DTVector3d.h"

namespace lip
{
class RelocationContext;
}

namespace database
{
class CollisionPolygon;

// The values block (offset at 40). A plain record holds its shape's values there; an object-collision
// record holds the eleven attribute words first and its shape's values after them.
struct PrimitiveSphereValues
{
    float mfRadius;
};
struct PrimitiveCapsuleValues
{
    float mfRadius;
    DTVector3d mVector;
};
struct PrimitiveBoxValues
{
    DTVector3d mHalfExtents;
};
struct PrimitivePolygonValues
{
    uint32_t muiCount;
    CollisionPolygon** mppPolygons;  // relocated with its entries
};
struct PrimitiveObjectValues
{
    static constexpr uint32_t kAttributeWords = 11;
    uint32_t maAttributes[kAttributeWords];  // word 0: the object-collision flag word
    // The shape's values follow (sphere, capsule, box; none for polygon sets and hulls).
};
static_assert(sizeof(PrimitiveCapsuleValues) == 16 && sizeof(PrimitiveBoxValues) == 12, "values block");
static_assert(sizeof(PrimitiveObjectValues) == 44, "eleven attribute words");

class PrimitiveResourceBase
{
public:
    static constexpr uint32_t kMinSize = 44;  // the words this class reads

    // The logic-attribute block and, when size is not null, its size.
    virtual void GetLogicAttributes(void** data, unsigned long* size) const;

    // Bytes of the values block a record of that shape and switch needs; -1 for an unknown shape.
    static long ValuesSize(uint32_t shape, uint32_t objectCollision);
    // The values block's own part for the shape (after the attribute words of an object-collision record).
    const void* GetShapeValues() const
    {
        const uint8_t* block = static_cast<const uint8_t*>(mpValues);
        return block == nullptr || muiObjectCollision == 0 ? block : block + sizeof(PrimitiveObjectValues);
    }
    const PrimitiveObjectValues* GetObjectValues() const
    {
        return muiObjectCollision != 0 ? static_cast<const PrimitiveObjectValues*>(mpValues) : nullptr;
    }

    PrimitiveResourceBase(const PrimitiveResourceBase&) = delete;
    PrimitiveResourceBase& operator=(const PrimitiveResourceBase&) = delete;

    // The record as stored (public so its layout can be pinned below).
    uint32_t muiShapeCode;        // 4: EFPrimitiveType_e; 0 once refused
    uint32_t muiObjectCollision;  // 8: non-zero: an object-collision primitive
    uint32_t muiTag;              // 12
    uint32_t muiJoint;            // 16: joint key; 0x7FFFFFFF the object's own transform
    DTVector3d mTranslation;      // 20
    uint32_t muiLogicAttribSize;  // 32
    void* mpLogicAttribs;         // 36
    void* mpValues;               // 40

protected:
    // In place: installs the class and turns the offsets at 36 and 40 into addresses (null by the
    // load-in-place rule). A record whose values do not lie in the image, or of an unknown shape, is
    // refused with a message: its shape code becomes 0 and it has no values.
    explicit PrimitiveResourceBase(const lip::RelocationContext& ctx);
    // Load-unit objects: destroyed in place, never deleted through this base.
    ~PrimitiveResourceBase() = default;

private:
    const char* Check(const lip::RelocationContext& ctx) const;
};
LIP_STATIC_ASSERT_OFFSET(PrimitiveResourceBase, muiShapeCode, 4)
LIP_STATIC_ASSERT_OFFSET(PrimitiveResourceBase, muiObjectCollision, 8)
LIP_STATIC_ASSERT_OFFSET(PrimitiveResourceBase, muiTag, 12)
LIP_STATIC_ASSERT_OFFSET(PrimitiveResourceBase, muiJoint, 16)
LIP_STATIC_ASSERT_OFFSET(PrimitiveResourceBase, mTranslation, 20)
LIP_STATIC_ASSERT_OFFSET(PrimitiveResourceBase, muiLogicAttribSize, 32)
LIP_STATIC_ASSERT_OFFSET(PrimitiveResourceBase, mpLogicAttribs, 36)
LIP_STATIC_ASSERT_OFFSET(PrimitiveResourceBase, mpValues, 40)
static_assert(sizeof(PrimitiveResourceBase) == PrimitiveResourceBase::kMinSize, "the primitive resource head");

}  // namespace database
