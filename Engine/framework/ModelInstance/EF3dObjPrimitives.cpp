// The model's primitive table decoded for the collision layer, and this instance's joints offered to it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/framework/Collision/ModelPrimitives/EFModelPrimitives.h"
#include "Engine/framework/Collision/Physic/EFPhysic.h"
#include "Engine/framework/Collision/Resources/PrimitiveResourceBase.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Database/ModelResource.h"
#include "Engine/framework/ModelInstance/EF3dObj.h"

namespace
{
using database::EFModelPrimitiveRecord;
using database::PrimitiveResourceBase;

// Shape 0 (a refused or unbuilt record) stays unknown: the table check refuses it.
EFModelPrimitiveRecord Decode(const PrimitiveResourceBase* stored)
{
    // Value-initialised, so each early return below hands back zeros for whatever has not been
    // filled in yet.
    EFModelPrimitiveRecord r{};
    if (stored == nullptr)
        return r;
    // An unbuilt record holds no object: its shape word (word 1, cleared by the model) is read as bytes.
    uint32_t shape = 0;
    std::memcpy(&shape, reinterpret_cast<const uint8_t*>(stored) + sizeof(uint32_t), sizeof(shape));
    if (shape == 0)
        return r;
    r.muiShape = stored->muiShapeCode;
    r.muiObjectCollision = stored->muiObjectCollision;
    r.muiTag = stored->muiTag;
    r.muiJoint = stored->muiJoint;
    r.mTranslation = stored->mTranslation;
    // With a negative size the record keeps its shape code and common fields, but its value block
    // is not touched.
    if (PrimitiveResourceBase::ValuesSize(r.muiShape, r.muiObjectCollision) < 0)
        return r;
    // Object values are optional; without them the attribute words stay zero.
    if (const database::PrimitiveObjectValues* object = stored->GetObjectValues())
    {
        for (uint32_t k = 0; k < database::PrimitiveObjectValues::kAttributeWords; ++k)
            r.maAttributes[k] = object->maAttributes[k];
    }
    const void* values = stored->GetShapeValues();
    switch (r.muiShape)
    {
    case EFPRIM_SPHERE:
        r.mfRadius = static_cast<const database::PrimitiveSphereValues*>(values)->mfRadius;
        break;
    case EFPRIM_SWEPT_SPHERE:
        r.mfRadius = static_cast<const database::PrimitiveCapsuleValues*>(values)->mfRadius;
        r.mVector = static_cast<const database::PrimitiveCapsuleValues*>(values)->mVector;
        break;
    case EFPRIM_BBOX:
        r.mHalfExtents = static_cast<const database::PrimitiveBoxValues*>(values)->mHalfExtents;
        break;
    // Only an object-collision hull passes on the stored record; for a plain one mpResource stays
    // null.
    case EFPRIM_CONVEX_HULL:
        r.mpResource = r.muiObjectCollision != 0 ? stored : nullptr;
        break;
    // A polygon record has two forms. With object collision the whole stored record is handed on;
    // otherwise the count and the pointer list are, and that list still belongs to the model's
    // data.
    case EFPRIM_POLYGON:
        r.mpResource = r.muiObjectCollision != 0 ? stored : nullptr;
        if (r.muiObjectCollision == 0)
        {
            r.muiPolygonCount = static_cast<const database::PrimitivePolygonValues*>(values)->muiCount;
            r.mppPolygons = static_cast<const database::PrimitivePolygonValues*>(values)->mppPolygons;
        }
        break;
    default:
        break;
    }
    return r;
}

// mTable points into mRecords, so it can be used only while this object lives, and a copy's table
// would still point at the original's records. The records also borrow pointers from the model,
// which must outlive them.
struct DecodedTable
{
    std::vector<EFModelPrimitiveRecord> mRecords;
    database::EFModelPrimitiveTable mTable{nullptr, 0};

    explicit DecodedTable(const database::ModelResource* model)
    {
        const uint32_t count = model != nullptr ? model->GetPrimitiveCount() : 0;
        mRecords.reserve(count);
        // A refused record still takes its place, so index i here is index i in the model;
        // GetDefaultPrimAttrib depends on that.
        for (uint32_t i = 0; i < count; ++i)
            mRecords.push_back(Decode(model->GetPrimitive(i)));
        mTable.mpRecords = mRecords.data();
        mTable.muiCount = count;
    }
};

// Lets the collision layer ask for transforms without knowing EF3dObj. It owns neither the
// instance nor the object transform, and lives on the stack for a single CreatePrimitives call.
class JointSource final : public database::EFJointTransfoSource
{
public:
    JointSource(const EF3dObj& model, DTTransfo* object) : mModel(model), mpObject(object) {}
    DTTransfo* GetObjectTransfo() const override { return mpObject; }
    bool HasJointHierarchy() const override
    {
        // Both the flag and a joint array are required before joints are offered.
        return (mModel.GetFlags() & EF3dObj::kFlagHierarchy) != 0 && mModel.GetJoints() != nullptr;
    }
    DTTransfo* GetJointTransfo(unsigned long joint) const override
    {
        return mModel.GetJointTransfo(static_cast<uint32_t>(joint));
    }

private:
    const EF3dObj& mModel;
    DTTransfo* mpObject;
};
}  // namespace

void EF3dObj::CreatePrimitives(database::GameObjectInstance* object)
{
    if (object == nullptr || object->mpPrimitiveModel == nullptr || mpModel == nullptr ||
        mpModel->GetPrimitiveCount() == 0)
        return;
    const DecodedTable decoded(mpModel);
    // The object's own transform is preferred; the instance's one stands in when the object has
    // none.
    const JointSource joints(*this, object->GetTransfo() != nullptr ? object->GetTransfo() : GetTransfo());
    database::CreatePrimitives(decoded.mTable, *object->mpPrimitiveModel, joints);
}

void EF3dObj::SetCollisionPrimitives(EFPhysic& physic, database::GameObjectInstance* object)
{
    if (object == nullptr || object->mpPrimitiveModel == nullptr || mpModel == nullptr ||
        mpModel->GetPrimitiveCount() == 0)
        return;
    const DecodedTable decoded(mpModel);
    // No joint source is passed, because this works on the primitives already held by the object's
    // primitive model.
    database::SetCollisionPrimitives(decoded.mTable, *object->mpPrimitiveModel, physic.GetCollisionModel());
}

void EF3dObj::GetDefaultPrimAttrib(unsigned long index, database::EFPrimitive& primitive) const
{
    // Without a model the table is empty, so the callee sees a count of zero and has to judge the
    // index against it.
    const DecodedTable decoded(mpModel);
    database::GetDefaultPrimAttrib(decoded.mTable, index, primitive);
}
