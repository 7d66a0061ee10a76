#include "Engine/framework/Collision/ModelPrimitives/EFModelPrimitives.h"

#include "Engine/framework/Collision/CollisionModel/EFCollisionModel.h"
#include "Engine/framework/Collision/ObjCollision/EFObjCollisionKinds.h"
#include "Engine/framework/Collision/PrimitiveModel/EFPrimitiveModel.h"
#include "Libraries/Base/Debug/DTPrintf.h"

namespace database
{

namespace
{
DTTransfo* TransfoOf(const EFModelPrimitiveRecord& r, const EFJointTransfoSource& joints)
{
    if (r.muiJoint != kEFObjectTransfoJoint && joints.HasJointHierarchy())
        return joints.GetJointTransfo(r.muiJoint);
    return joints.GetObjectTransfo();
}

const char* CheckRecord(const EFModelPrimitiveRecord& r, const EFJointTransfoSource& joints)
{
    const bool obj = r.muiObjectCollision != 0;
    switch (r.muiShape)
    {
    case EFPRIM_SPHERE:
        if (!IsValidShapeSize(r.mfRadius))
            return "radius is negative or not a number";
        break;
    case EFPRIM_SWEPT_SPHERE:
        if (!IsValidShapeSize(r.mfRadius) || !IsFiniteVector(r.mVector))
            return "capsule radius or segment is negative or not a number";
        break;
    case EFPRIM_BBOX:
        if (!IsValidShapeSize(r.mHalfExtents.x) || !IsValidShapeSize(r.mHalfExtents.y) ||
            !IsValidShapeSize(r.mHalfExtents.z))
            return "half extents are negative or not numbers";
        break;
    case EFPRIM_POLYGON:
    case EFPRIM_CONVEX_HULL:
        if (obj)
            return "polygon and convex-hull collision primitives belong to the physics layer";
        if (r.muiShape == EFPRIM_POLYGON && r.muiPolygonCount != 0 && r.mppPolygons == nullptr)
            return "polygon set without its polygons";
        break;
    default:
        return "unknown primitive kind";
    }
    if (!IsFiniteVector(r.mTranslation))
        return "translation is not finite";
    if (TransfoOf(r, joints) == nullptr)
        return "names a joint the model lacks";
    return nullptr;
}
}  // namespace

const char* CheckModelPrimitiveTable(const EFModelPrimitiveTable& table, const EFJointTransfoSource& joints,
                                     unsigned long* badRecord)
{
    if (table.muiCount != 0 && table.mpRecords == nullptr)
    {
        *badRecord = 0;
        return "table without records";
    }
    for (unsigned long i = 0; i < table.muiCount; ++i)
    {
        if (const char* why = CheckRecord(table.mpRecords[i], joints))
        {
            *badRecord = i;
            return why;
        }
    }
    return nullptr;
}

bool CreatePrimitives(const EFModelPrimitiveTable& table, EFPrimitiveModel& model, const EFJointTransfoSource& joints)
{
    unsigned long bad = 0;
    if (const char* why = CheckModelPrimitiveTable(table, joints, &bad))
    {
        DTPrintf("model primitives: record %lu refused (%s): no primitive created\n", bad, why);
        return false;
    }
    for (unsigned long i = 0; i < table.muiCount; ++i)
    {
        const EFModelPrimitiveRecord& r = table.mpRecords[i];
        EFPrimitive* p = model.CreatePrimitive(r.muiTag, r.muiShape, TransfoOf(r, joints), r.muiObjectCollision != 0);
        GetDefaultPrimAttrib(table, i, *p);
        p->SetJointIndex(r.muiJoint);
    }
    return true;
}

void SetCollisionPrimitives(const EFModelPrimitiveTable& table, EFPrimitiveModel& model, EFCollisionModel& collision)
{
    // Indexes past the table have no record to take defaults from.
    const unsigned long count = model.GetNbPrimitives() < table.muiCount ? model.GetNbPrimitives() : table.muiCount;
    for (unsigned long i = 0; i < count; ++i)
    {
        EFPrimitive* p = model.GetPrimitiveFromIndex(i);
        if (p != nullptr && p->GetCollisionFlag() != 0)
        {
            collision.AddPrimitive(static_cast<EFObjCollisionPrim*>(p));
            GetDefaultPrimAttrib(table, i, *p);
        }
    }
}

void GetDefaultPrimAttrib(const EFModelPrimitiveTable& table, unsigned long i, EFPrimitive& primitive)
{
    if (i >= table.muiCount)
    {
        DTPrintf("model primitives: no record %lu (the table has %lu)\n", i, table.muiCount);
        return;
    }
    if (primitive.GetStateFlags() & 1u)
        return;
    const EFModelPrimitiveRecord& r = table.mpRecords[i];
    EFShape* shape = primitive.GetShapeModel();
    switch (primitive.GetShape())
    {
    case EFPRIM_SPHERE:
        shape->SetMaxRadius(r.mfRadius);
        break;
    case EFPRIM_SWEPT_SPHERE:
    {
        EFShapeSweptSphere* capsule = static_cast<EFShapeSweptSphere*>(shape);
        capsule->SetRadius(r.mfRadius);
        capsule->SetVector(r.mVector);
        break;
    }
    case EFPRIM_BBOX:
        static_cast<EFShapeBBox*>(shape)->SetHalfExtents(r.mHalfExtents);
        break;
    case EFPRIM_POLYGON:
        if (primitive.GetCollisionFlag() == 0 && r.muiShape == EFPRIM_POLYGON)
            static_cast<EFShapePolygon*>(shape)->Init(r.muiPolygonCount, r.mppPolygons);
        break;
    default:
        break;
    }
    primitive.SetTrans(r.mTranslation);
    if (r.muiObjectCollision != 0 && primitive.GetCollisionFlag() != 0)
    {
        EFObjCollisionPrim& obj = static_cast<EFObjCollisionPrim&>(primitive);
        obj.SetDefaultAttribs(r.maAttributes);
        obj.muiStateFlags |= 1u;
    }
}

}  // namespace database
