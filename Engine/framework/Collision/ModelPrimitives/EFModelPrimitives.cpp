/*
 * Checks the records of a model's primitive table and builds run-time primitives from them.
 * CreatePrimitives runs first and fills the primitive model, leaving an empty slot for each
 * refused record so that index and record number stay equal; SetCollisionPrimitives then passes
 * the object-collision ones on to the collision model. Both apply sizes, offset and attributes
 * through GetDefaultPrimAttrib, which relies on that equality to find the record. Bit 0 of a
 * primitive's state flags marks defaults already applied and turns later calls into no-ops.
 */
#include "Engine/framework/Collision/ModelPrimitives/EFModelPrimitives.h"

#include "Engine/framework/Collision/CollisionModel/EFCollisionModel.h"
#include "Engine/framework/Collision/ObjCollision/EFObjCollisionKinds.h"
#include "Engine/framework/Collision/PrimitiveModel/EFPrimitiveModel.h"
#include "Engine/framework/Collision/Tesmora/ObjCollisionPolygon.h"
#include "Libraries/Base/Debug/DTPrintf.h"

namespace database
{

namespace
{
// Without a joint hierarchy a record's joint number is ignored and the object's transform is used.
// With one, an unknown joint gives null, which CheckModelPrimitiveRecord turns into a refusal.
DTTransfo* TransfoOf(const EFModelPrimitiveRecord& r, const EFJointTransfoSource& joints)
{
    if (r.muiJoint != kEFObjectTransfoJoint && joints.HasJointHierarchy())
        return joints.GetJointTransfo(r.muiJoint);
    return joints.GetObjectTransfo();
}

// The cast gives null both for a missing resource and for one of another kind, so callers need a
// single test.
const Tesmora::PolygonalCollPrimResource_Bullet* MeshOf(const EFModelPrimitiveRecord& r)
{
    return dynamic_cast<const Tesmora::PolygonalCollPrimResource_Bullet*>(r.mpResource);
}

const Tesmora::ConvexPolygonalCollPrimResource_Bullet* HullOf(const EFModelPrimitiveRecord& r)
{
    return dynamic_cast<const Tesmora::ConvexPolygonalCollPrimResource_Bullet*>(r.mpResource);
}
}  // namespace

// Tests the shape's own values first, then the translation and the joint, and returns the first
// reason found. A record with both a bad radius and a bad joint is therefore reported for its
// radius.
const char* CheckModelPrimitiveRecord(const EFModelPrimitiveRecord& r, const EFJointTransfoSource& joints)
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
        // The two uses of a polygon read different fields: object collision needs the mesh
        // resource, a plain set needs its polygon array. A plain set with a count of zero passes
        // even with a null array.
        if (obj)
        {
            const Tesmora::PolygonalCollPrimResource_Bullet* mesh = MeshOf(r);
            if (mesh == nullptr)
                return "collision polygon without its triangle-mesh resource";
            if (const char* why = Tesmora::CheckConcaveMesh(mesh->moMesh))
                return why;
        }
        else if (r.muiPolygonCount != 0 && r.mppPolygons == nullptr)
            return "polygon set without its polygons";
        break;
    case EFPRIM_CONVEX_HULL:
        // Only an object-collision hull needs points; a plain one goes straight on to the
        // translation and joint tests.
        if (obj)
        {
            const Tesmora::ConvexPolygonalCollPrimResource_Bullet* hull = HullOf(r);
            if (hull == nullptr)
                return "collision convex hull without its point-cloud resource";
            if (hull->GetVertexCount() == 0 || !IsValidShapeSize(hull->GetPolyRadius()))
                return "convex hull without points or with a bad radius";
        }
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

// badRecord is written only when a reason is returned, so it has no meaning after null. An empty
// table passes even if its record pointer is null.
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
        if (const char* why = CheckModelPrimitiveRecord(table.mpRecords[i], joints))
        {
            *badRecord = i;
            return why;
        }
    }
    return nullptr;
}

// Index i matches record i only if the model is empty on entry, since the new primitives are added
// after those already there.
bool CreatePrimitives(const EFModelPrimitiveTable& table, EFPrimitiveModel& model, const EFJointTransfoSource& joints)
{
    if (table.muiCount != 0 && table.mpRecords == nullptr)
    {
        DTPrintf("model primitives: table without records: no primitive created\n");
        return false;
    }
    bool all = true;
    for (unsigned long i = 0; i < table.muiCount; ++i)
    {
        const EFModelPrimitiveRecord& r = table.mpRecords[i];
        if (const char* why = CheckModelPrimitiveRecord(r, joints))
        {
            DTPrintf("model primitives: record %lu refused (%s): its index stays empty\n", i, why);
            // Takes up the index of the refused record. If record 1 of three is bad, record 2
            // still lands at index 2, where the later lookups by index expect it.
            model.AddEmptyPrimitive();
            all = false;
            continue;
        }
        // The transform cannot be null here, because the check above has already refused records
        // whose joint is missing.
        EFPrimitive* p = model.CreatePrimitive(r.muiTag, r.muiShape, TransfoOf(r, joints), r.muiObjectCollision != 0);
        GetDefaultPrimAttrib(table, i, *p);
        p->SetJointIndex(r.muiJoint);
    }
    return all;
}

// Calling this twice for one collision model lists the primitives twice, as AddPrimitive does not
// look for duplicates.
void SetCollisionPrimitives(const EFModelPrimitiveTable& table, EFPrimitiveModel& model, EFCollisionModel& collision)
{
    // Indexes past the table have no record to take defaults from.
    const unsigned long count = model.GetNbPrimitives() < table.muiCount ? model.GetNbPrimitives() : table.muiCount;
    for (unsigned long i = 0; i < count; ++i)
    {
        EFPrimitive* p = model.GetPrimitiveFromIndex(i);
        // Null entries are the slots of refused records. The collision flag must be tested before
        // the static_cast, which is valid only for object-collision primitives.
        if (p != nullptr && p->GetCollisionFlag() != 0)
        {
            collision.AddPrimitive(static_cast<EFObjCollisionPrim*>(p));
            // Has no effect on a primitive whose applied bit CreatePrimitives already set; it
            // matters when that bit is clear.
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
    // The early return also protects sizes and offset, not just attributes: values changed after
    // the first application survive until the bit is cleared. Primitives without object collision
    // never get the bit here and are reset on every call.
    if (primitive.GetStateFlags() & 1u)
        return;
    const EFModelPrimitiveRecord& r = table.mpRecords[i];
    EFShape* shape = primitive.GetShapeModel();
    // Switches on the primitive's shape rather than the record's, so that each static_cast below
    // fits the shape object actually present.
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
        if (Tesmora::ObjCollisionPolygon* mesh = dynamic_cast<Tesmora::ObjCollisionPolygon*>(&primitive))
        {
            // A resource of another kind leaves the primitive without one: it then gets no collision.
            mesh->Init(const_cast<Tesmora::PolygonalCollPrimResource_Bullet*>(MeshOf(r)));
        }
        else if (primitive.GetCollisionFlag() == 0 && r.muiShape == EFPRIM_POLYGON)
            static_cast<EFShapePolygon*>(shape)->Init(r.muiPolygonCount, r.mppPolygons);
        break;
    case EFPRIM_CONVEX_HULL:
        if (Tesmora::ObjCollisionConvexHull* hull = dynamic_cast<Tesmora::ObjCollisionConvexHull*>(&primitive))
            hull->Init(const_cast<Tesmora::ConvexPolygonalCollPrimResource_Bullet*>(HullOf(r)));
        break;
    default:
        break;
    }
    primitive.SetTrans(r.mTranslation);
    // Both sides must agree: the record has to carry attribute words, and the primitive has to be
    // an object-collision one for the cast to hold.
    if (r.muiObjectCollision != 0 && primitive.GetCollisionFlag() != 0)
    {
        EFObjCollisionPrim& obj = static_cast<EFObjCollisionPrim&>(primitive);
        obj.SetDefaultAttribs(r.maAttributes);
        obj.muiStateFlags |= 1u;
    }
}

}  // namespace database
