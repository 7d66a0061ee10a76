// gApiPrimitive: a game object's tagged trigger and collision volumes, created, found, tested and
// reshaped by logic through database::EFPrimitive* handles.
#include <cmath>

#include "Engine/framework/Collision/ObjCollision/EFObjCollisionKinds.h"
#include "Engine/framework/Collision/Physic/EFPhysic.h"
#include "Engine/framework/Collision/PrimitiveModel/EFPrimitiveModel.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/World/WorldManager.h"

using database::EFPrimitive;
using database::GameObjectInstance;

namespace
{
// The handle is resolved again on each call, so no entry keeps an object pointer between calls.
// The result is null when there is no world manager or the manager gives no object, and callers
// must test it before use.
GameObjectInstance* Obj(unsigned long handle)
{
    world::WorldManager* world = gpoWorldMgr.Get();
    return world != nullptr ? world->GetGameObject(handle) : nullptr;
}

// Null covers three cases at once: no world manager, no such object, and an object without a
// primitive model. The entries built on it cannot tell these apart and give one answer for all of
// them.
database::EFPrimitiveModel* ModelOf(unsigned long handle)
{
    GameObjectInstance* object = Obj(handle);
    return object != nullptr ? object->mpPrimitiveModel : nullptr;
}

// Not above 0.0: zero, negative or NaN.
bool IsPositive(float value)
{
    // A comparison with NaN is false, so this form turns NaN away together with zero and
    // negatives. Rewriting it as a test for value <= 0 with the answers swapped would let NaN
    // through to the setters.
    return value > 0.0f;
}

// The static_cast has no check of its own, so the shape id has to be compared first; a primitive
// of another shape gives null, which the entries report as EFR_PRIM_WRONG_SHAPE. The primitive
// itself must not be null, so callers test it beforehand. CapsuleOf and BoxOf follow the same
// rule.
EFShapeSphere* SphereOf(EFPrimitive* p)
{
    return p->GetShape() == EFPRIM_SPHERE ? static_cast<EFShapeSphere*>(p->GetShapeModel()) : nullptr;
}
EFShapeSweptSphere* CapsuleOf(EFPrimitive* p)
{
    return p->GetShape() == EFPRIM_SWEPT_SPHERE ? static_cast<EFShapeSweptSphere*>(p->GetShapeModel()) : nullptr;
}
EFShapeBBox* BoxOf(EFPrimitive* p)
{
    return p->GetShape() == EFPRIM_BBOX ? static_cast<EFShapeBBox*>(p->GetShapeModel()) : nullptr;
}

// Makes a primitive on the object's model, attached to a transform of the same object. The out
// handle is cleared before any lookup, so after a failure the caller holds null and not a stale
// handle. A missing object, model or transform is EFR_NULL_POINTER, while a refusal by the model
// itself is EFR_PRIM_OUT_OF_RANGE.
long Create(unsigned long id, unsigned long joint, unsigned long tag, unsigned long shape, EFPrimitive** out)
{
    if (out == nullptr)
        return EFR_NULL_POINTER;
    *out = nullptr;
    GameObjectInstance* object = Obj(id);
    if (object == nullptr || object->mpPrimitiveModel == nullptr)
        return EFR_NULL_POINTER;
    // kJointSelf selects the object's own transform; any other value is looked up as one of its
    // joints, and a null result ends the call before anything is created.
    DTTransfo* transfo =
        joint == GameObjectInstance::kJointSelf ? object->GetTransfo() : object->InternalGetObjectTransfo(joint);
    if (transfo == nullptr)
        return EFR_NULL_POINTER;
    *out = object->mpPrimitiveModel->CreatePrimitive(tag, shape, transfo, false);
    return *out != nullptr ? EFR_OK : EFR_PRIM_OUT_OF_RANGE;
}

// The run-time type decides, not the shape or the tag, so classes derived from EFObjCollisionPrim
// count as well. Delete relies on this answer to leave such primitives alone.
long IsCollisionPrimitive(EFPrimitive* primitive)
{
    return primitive != nullptr && dynamic_cast<database::EFObjCollisionPrim*>(primitive) != nullptr ? 1 : 0;
}

// Removes a primitive from the object's model. The result is EFR_OK even when nothing was removed,
// so it does not tell the caller whether the primitive is gone.
long Delete(unsigned long id, EFPrimitive* primitive)
{
    database::EFPrimitiveModel* model = ModelOf(id);
    // Collision primitives are passed over here, so logic cannot take one out of the model through
    // this entry.
    if (model != nullptr && primitive != nullptr && IsCollisionPrimitive(primitive) == 0)
        model->RemovePrimitive(primitive);
    return EFR_OK;
}

// The null tests come first in the && chain, so the intersection test runs only with both pointers
// present. A null argument therefore reads as "not inside", the same 0 as a real miss.
long IsPositionInPrimitive(EFPrimitive* primitive, const DTVector3d* point)
{
    return primitive != nullptr && point != nullptr && primitive->CheckPointIntersection(*point) ? 1 : 0;
}

long IsSegmentIntersectPrimitive(EFPrimitive* primitive, const DTVector3d* a, const DTVector3d* b)
{
    return primitive != nullptr && a != nullptr && b != nullptr && primitive->CheckLineIntersection(*a, *b) ? 1 : 0;
}

// Looks in the collision model of the object's physics, not in the primitive model that
// PrimGetAllHandlesWithTag walks, so the two can answer differently for the same tag. No object,
// no physics and an unknown tag all return EFR_OK with a null handle; the caller has to test the
// handle and not only the code.
long PrimGetHandle(unsigned long id, unsigned long tag, EFPrimitive** out)
{
    if (out == nullptr)
        return EFR_NULL_POINTER;
    *out = nullptr;
    GameObjectInstance* object = Obj(id);
    EFPhysic* physic = object != nullptr ? object->GetPhysic() : nullptr;
    if (physic == nullptr)
        return EFR_OK;
    // A negative index means the tag is not in use, so it must be caught before the cast to
    // unsigned below, which would turn it into a huge index.
    const long index = physic->GetCollisionModel().PrimTagToPrimIndex(tag);
    if (index < 0)
        return EFR_OK;
    *out = physic->GetCollisionModel().GetPrimitive(static_cast<unsigned long>(index));
    // The error is left for one case: the tag had an index but the collision model gave no
    // primitive for it.
    return *out != nullptr ? EFR_OK : EFR_NULL_POINTER;
}

// Collects matching primitives in index order until the array is full. The count is the number
// written, not the number that exist: with tags 7, 2, 7, 7, tag 7 and capacity 2, indices 0 and 2
// are stored, the count is 2 and index 3 is never looked at. GetNbPrimitivesWithTag gives the full
// number.
long PrimGetAllHandlesWithTag(unsigned long id, unsigned long tag, EFPrimitive** array, unsigned long capacity,
                              unsigned long* count)
{
    if (array == nullptr || count == nullptr)
        return EFR_NULL_POINTER;
    *count = 0;
    database::EFPrimitiveModel* model = ModelOf(id);
    if (model == nullptr)
        return EFR_OK;
    const unsigned long n = model->GetNbPrimitives();
    // Capacity is tested before each step, so a capacity of 0 writes nothing and the array can
    // never be overrun by a match.
    for (unsigned long i = 0; i < n && *count < capacity; ++i)
    {
        EFPrimitive* p = model->GetPrimitiveFromIndex(i);
        if (p != nullptr && p->GetTag() == tag)
            array[(*count)++] = p;
    }
    return EFR_OK;
}

DTMatrix* PrimGetMatrix(EFPrimitive* primitive)
{
    return primitive != nullptr ? primitive->GetLocalMatrix() : nullptr;
}
DTTransfo* PrimGetParentTransfo(EFPrimitive* primitive)
{
    return primitive != nullptr ? primitive->GetTransfo() : nullptr;
}
// A null handle also answers EFPRIM_SPHERE, so this result alone does not show that the handle
// names a sphere.
unsigned long PrimGetType(EFPrimitive* primitive)
{
    return primitive != nullptr ? primitive->GetShape() : static_cast<unsigned long>(EFPRIM_SPHERE);
}
unsigned long PrimGetTag(EFPrimitive* primitive)
{
    return primitive != nullptr ? primitive->GetTag() : 0;
}
long PrimGetMaxRadius(EFPrimitive* primitive, float* radius)
{
    if (primitive == nullptr || radius == nullptr)
        return EFR_NULL_POINTER;
    *radius = primitive->GetMaxRadius();
    return EFR_OK;
}

// A sphere has its radius read and written as the shape's max radius, so one value serves as both
// size and bound. A capsule uses a separate radius accessor.
long PrimSphereGetRadius(EFPrimitive* primitive, float* radius)
{
    if (primitive == nullptr || radius == nullptr)
        return EFR_NULL_POINTER;
    EFShapeSphere* sphere = SphereOf(primitive);
    if (sphere == nullptr)
        return EFR_PRIM_WRONG_SHAPE;
    *radius = sphere->GetMaxRadius();
    return EFR_OK;
}
// The value is checked before the shape, so a negative radius given for a box returns
// EFR_PRIM_OUT_OF_RANGE and not EFR_PRIM_WRONG_SHAPE. The shape is untouched on each failure.
long PrimSphereSetRadius(EFPrimitive* primitive, float radius)
{
    if (primitive == nullptr)
        return EFR_NULL_POINTER;
    if (!IsPositive(radius))
        return EFR_PRIM_OUT_OF_RANGE;
    EFShapeSphere* sphere = SphereOf(primitive);
    if (sphere == nullptr)
        return EFR_PRIM_WRONG_SHAPE;
    sphere->SetMaxRadius(radius);
    return EFR_OK;
}

long PrimSweptSphereGetRadius(EFPrimitive* primitive, float* radius)
{
    if (primitive == nullptr || radius == nullptr)
        return EFR_NULL_POINTER;
    EFShapeSweptSphere* capsule = CapsuleOf(primitive);
    if (capsule == nullptr)
        return EFR_PRIM_WRONG_SHAPE;
    *radius = capsule->GetRadius();
    return EFR_OK;
}
long PrimSweptSphereSetRadius(EFPrimitive* primitive, float radius)
{
    if (primitive == nullptr)
        return EFR_NULL_POINTER;
    if (!IsPositive(radius))
        return EFR_PRIM_OUT_OF_RANGE;
    EFShapeSweptSphere* capsule = CapsuleOf(primitive);
    if (capsule == nullptr)
        return EFR_PRIM_WRONG_SHAPE;
    capsule->SetRadius(radius);
    return EFR_OK;
}
// The half-length is not fetched as a number of its own; it is the length of the capsule's vector,
// which also holds its direction. A vector of (0, 3, 4) gives 5.
long PrimSweptSphereGetHalfLength(EFPrimitive* primitive, float* length)
{
    if (primitive == nullptr || length == nullptr)
        return EFR_NULL_POINTER;
    EFShapeSweptSphere* capsule = CapsuleOf(primitive);
    if (capsule == nullptr)
        return EFR_PRIM_WRONG_SHAPE;
    *length = capsule->GetVector().Length();
    return EFR_OK;
}
// A zero half-length vector has no direction: the new length is given along y, the capsule's own axis.
long PrimSweptSphereSetHalfLength(EFPrimitive* primitive, float length)
{
    if (primitive == nullptr)
        return EFR_NULL_POINTER;
    EFShapeSweptSphere* capsule = CapsuleOf(primitive);
    if (capsule == nullptr)
        return EFR_PRIM_WRONG_SHAPE;
    // Here the shape has already been checked, the reverse of the radius setters: a negative
    // length on a box returns EFR_PRIM_WRONG_SHAPE.
    if (!IsPositive(length))
        return EFR_PRIM_OUT_OF_RANGE;
    const DTVector3d& v = capsule->GetVector();
    const float old = v.Length();
    // Scaling by the ratio of new to old length keeps the direction: (0, 3, 4) has length 5, so
    // asking for 10 doubles it to (0, 6, 8). The test on the old length also prevents a division
    // by zero.
    capsule->SetVector(old > 0.0f ? v * (length / old) : DTVector3d(0.0f, length, 0.0f));
    return EFR_OK;
}
long PrimSweptSphereGetHalfLengthVector(EFPrimitive* primitive, DTVector3d* out)
{
    if (primitive == nullptr || out == nullptr)
        return EFR_NULL_POINTER;
    EFShapeSweptSphere* capsule = CapsuleOf(primitive);
    if (capsule == nullptr)
        return EFR_PRIM_WRONG_SHAPE;
    *out = capsule->GetVector();
    return EFR_OK;
}
// The vector carries direction and half-length together, so this entry changes both at once,
// whereas PrimSweptSphereSetHalfLength keeps the direction.
long PrimSweptSphereSetHalfLengthVector(EFPrimitive* primitive, const DTVector3d* in)
{
    if (primitive == nullptr || in == nullptr)
        return EFR_NULL_POINTER;
    EFShapeSweptSphere* capsule = CapsuleOf(primitive);
    if (capsule == nullptr)
        return EFR_PRIM_WRONG_SHAPE;
    capsule->SetVector(*in);
    return EFR_OK;
}
// The dimensions are half extents, measured from the centre to each face: a box 2 units wide
// reports 1 on that axis. PrimBBoxSetDims takes the same convention.
long PrimBBoxGetDims(EFPrimitive* primitive, DTVector3d* out)
{
    if (primitive == nullptr || out == nullptr)
        return EFR_NULL_POINTER;
    EFShapeBBox* box = BoxOf(primitive);
    if (box == nullptr)
        return EFR_PRIM_WRONG_SHAPE;
    *out = box->GetHalfExtents();
    return EFR_OK;
}
long PrimBBoxSetDims(EFPrimitive* primitive, const DTVector3d* dims)
{
    if (primitive == nullptr || dims == nullptr)
        return EFR_NULL_POINTER;
    EFShapeBBox* box = BoxOf(primitive);
    if (box == nullptr)
        return EFR_PRIM_WRONG_SHAPE;
    box->SetHalfExtents(*dims);
    // The bounding radius is the distance from the centre to a corner and has to follow the
    // extents, or it would still describe the old box. Half extents of (1, 2, 2) give a radius of
    // 3.
    box->SetMaxRadius(dims->Length());
    return EFR_OK;
}
long ComputeNewBSPhereRadiusWithChangedPrim(unsigned long, EFPrimitive*, float*, long*)
{
    return EFR_OK;
}

// With no model the answer is 0xFFFFFFFF, because 0 is a usable index and could not stand for
// "none".
unsigned long GetPrimitiveIndexFromHash(unsigned long id, unsigned long hash)
{
    database::EFPrimitiveModel* model = ModelOf(id);
    return model != nullptr ? model->GetPrimitiveIndexFromHash(hash) : 0xFFFFFFFFul;
}
unsigned long GetNbPrimitives(unsigned long id)
{
    database::EFPrimitiveModel* model = ModelOf(id);
    return model != nullptr ? model->GetNbPrimitives() : 0;
}
// Applies the same null and tag test as PrimGetAllHandlesWithTag, so its result is the capacity
// that call needs to return every match, provided the model does not change in between.
unsigned long GetNbPrimitivesWithTag(unsigned long id, unsigned long tag)
{
    database::EFPrimitiveModel* model = ModelOf(id);
    if (model == nullptr)
        return 0;
    unsigned long count = 0;
    for (unsigned long i = 0; i < model->GetNbPrimitives(); ++i)
    {
        const EFPrimitive* p = model->GetPrimitiveFromIndex(i);
        // The conditional takes the whole && expression as its test, so a null slot adds 0 and its
        // tag is never read.
        count += p != nullptr && p->GetTag() == tag ? 1 : 0;
    }
    return count;
}
// An object without a model gives EFR_OK and a null handle, while a model that has no primitive at
// the index gives EFR_NULL_POINTER.
long GetPrimHandleFromIndex(unsigned long id, unsigned long index, EFPrimitive** out)
{
    if (out == nullptr)
        return EFR_NULL_POINTER;
    *out = nullptr;
    database::EFPrimitiveModel* model = ModelOf(id);
    if (model == nullptr)
        return EFR_OK;
    *out = model->GetPrimitiveFromIndex(index);
    return *out != nullptr ? EFR_OK : EFR_NULL_POINTER;
}
}  // namespace

// Fills the function table through which logic reaches the entries above; they have internal
// linkage, so nothing outside can call them by name. It has to run before logic uses the table. A
// new entry needs its assignment here as well as its function.
void InitPrimitiveEntries()
{
    ApiPrimitive_& t = *reinterpret_cast<ApiPrimitive_*>(gApiPrimitive);
    t.Create = Create;
    t.Delete = Delete;
    t.IsPositionInPrimitive = IsPositionInPrimitive;
    t.IsSegmentIntersectPrimitive = IsSegmentIntersectPrimitive;
    t.PrimGetHandle = PrimGetHandle;
    t.PrimGetAllHandlesWithTag = PrimGetAllHandlesWithTag;
    t.PrimGetMatrix = PrimGetMatrix;
    t.PrimGetParentTransfo = PrimGetParentTransfo;
    t.PrimGetType = PrimGetType;
    t.PrimGetTag = PrimGetTag;
    t.PrimGetMaxRadius = PrimGetMaxRadius;
    t.PrimSphereGetRadius = PrimSphereGetRadius;
    t.PrimSphereSetRadius = PrimSphereSetRadius;
    t.PrimSweptSphereGetRadius = PrimSweptSphereGetRadius;
    t.PrimSweptSphereSetRadius = PrimSweptSphereSetRadius;
    t.PrimSweptSphereGetHalfLength = PrimSweptSphereGetHalfLength;
    t.PrimSweptSphereSetHalfLength = PrimSweptSphereSetHalfLength;
    t.PrimSweptSphereGetHalfLengthVector = PrimSweptSphereGetHalfLengthVector;
    t.PrimSweptSphereSetHalfLengthVector = PrimSweptSphereSetHalfLengthVector;
    t.PrimBBoxGetDims = PrimBBoxGetDims;
    t.PrimBBoxSetDims = PrimBBoxSetDims;
    t.ComputeNewBSPhereRadiusWithChangedPrim = ComputeNewBSPhereRadiusWithChangedPrim;
    t.GetPrimitiveIndexFromHash = GetPrimitiveIndexFromHash;
    t.GetNbPrimitives = GetNbPrimitives;
    t.GetNbPrimitivesWithTag = GetNbPrimitivesWithTag;
    t.GetPrimHandleFromIndex = GetPrimHandleFromIndex;
    t.IsCollisionPrimitive = IsCollisionPrimitive;
}
