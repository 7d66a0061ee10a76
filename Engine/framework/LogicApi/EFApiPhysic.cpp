// gApiPhysic: the fields of a game object's physics object, the integer attributes and offsets of its
// collision primitives, its collision model's logic bounding sphere, and environment collision polygons.
// The simulation itself runs in the physics layer (gApiTesmora); these entries read and write what it and
// the collision code read.
#include <cmath>
#include <cstring>

#include "Engine/Libraries/Tesmora/EnvPrimAttribs.h"
#include "Engine/framework/Collision/Physic/EFPhysic.h"
#include "Engine/framework/Collision/Tesmora/TesmoraPhysicsUtils.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Environment/CollisionPolygon.h"
#include "Engine/framework/LogicApi/EFApiReport.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/ModelInstance/EF3dObj.h"
#include "Engine/framework/World/WorldManager.h"
#include "Libraries/Base/Anim/DTTransfo.h"

using database::EFObjCollisionPrim;
using database::GameObjectInstance;

namespace
{
// Fills the table through which logic reads and changes the physics of game objects. Each entry
// starts from a handle and walks from the world to the object, its physics object and, where a tag
// is given, one collision primitive; a miss at any step ends the call quietly. Most setters answer
// 0 whether or not they found their target, while the joint, bounding sphere and surface entries
// have a failure answer. The polygon entries take pointers instead of handles and answer EFR
// codes. Velocities are stored with the carrying parent's velocity added and read back with it
// taken off.
constexpr uint32_t kStateOnFloor = 0x1;
constexpr uint32_t kStateOnPlatform = 0x4;
constexpr uint32_t kFlagAddParentVelocity = 0x400000;
// The surface type that stands for no surface; GetCurrentSurfaceType turns it into a failure
// answer.
constexpr unsigned long kNoSurface = 35;
constexpr uint32_t kPresetKeyAt = 32;  // after the 32 bytes of the attributes: the preset key, then its data

GameObjectInstance* Obj(unsigned long handle)
{
    world::WorldManager* world = gpoWorldMgr.Get();
    return world != nullptr ? world->GetGameObject(handle) : nullptr;
}

// Null stands for no world, no such object or an object without physics, which the entries treat
// alike.
EFPhysic* PhysicOf(unsigned long handle)
{
    GameObjectInstance* object = Obj(handle);
    return object != nullptr ? object->GetPhysic() : nullptr;
}

// The first primitive of the object's collision model with the tag; null when there is none.
EFObjCollisionPrim* PrimOf(unsigned long handle, unsigned long tag)
{
    EFPhysic* physic = PhysicOf(handle);
    if (physic == nullptr)
        return nullptr;
    const long index = physic->GetCollisionModel().PrimTagToPrimIndex(tag);
    // A negative index means that no primitive has the tag. It must be caught before the cast,
    // which would turn it into a huge unsigned index.
    return index >= 0 ? physic->GetCollisionModel().GetPrimitive(static_cast<unsigned long>(index)) : nullptr;
}

// Tests the attribute number against the word count before any lookup, so the attribute entries
// pass on only numbers from 0 to kEFAttributeWordCount - 1.
EFObjCollisionPrim* AttributePrimOf(unsigned long handle, unsigned long tag, unsigned long attribute)
{
    return attribute < kEFAttributeWordCount ? PrimOf(handle, tag) : nullptr;
}

// The preset data behind an attribute record when its key is the one asked for and not 0.
void* PresetOf(const EnvPrimAttribs_* attribs, unsigned long key)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(attribs);
    uint32_t stored = 0;
    // The key takes bytes 32 to 35 and its data starts at byte 36. The read goes past the
    // attributes themselves, so attribs must point at a record that has its key stored behind it.
    std::memcpy(&stored, bytes + kPresetKeyAt, sizeof(stored));
    // A stored 0 means no preset, so asking for key 0 finds nothing. The result points into the
    // record and is not a copy.
    return stored != 0 && stored == key ? const_cast<uint8_t*>(bytes + kPresetKeyAt + 4) : nullptr;
}

// Standing on a platform does not count as floor: state 0x1 gives true, while 0x5, with both bits
// set, gives false.
bool OnFloor(const EFPhysic& physic)
{
    return (physic.muiState & kStateOnFloor) != 0 && (physic.muiState & kStateOnPlatform) == 0;
}

// The physics object whose velocity carries a child along (flag 0x400000), or null.
const EFPhysic* CarryingPhysic(database::PhysicsInstance* instance)
{
    return instance != nullptr && instance->GetPhysic() != nullptr &&
                   (instance->GetPhysic()->GetFlags() & kFlagAddParentVelocity) != 0
               ? instance->GetPhysic()
               : nullptr;
}

// Setting: the game object that owns the parent (a game object owns itself when no other does);
// reading: the parent itself when it is a game object.
const EFPhysic* ParentPhysicForSet(GameObjectInstance& object)
{
    database::SpatialInstance* parent = object.GetParent();
    if (parent == nullptr)
        return nullptr;
    GameObjectInstance* owner = parent->GetOwner();
    // The cast gives null for a parent that is not a game object, and CarryingPhysic accepts null.
    return CarryingPhysic(owner != nullptr ? owner : dynamic_cast<GameObjectInstance*>(parent));
}
const EFPhysic* ParentPhysicForGet(GameObjectInstance& object)
{
    return CarryingPhysic(dynamic_cast<GameObjectInstance*>(object.GetParent()));
}

// The parent's velocity is added to v itself, so the caller's vector holds the sum afterwards.
// With a carrying parent at (2, 0, 0), a v of (1, 0, 0) becomes (3, 0, 0) and that is what is
// stored.
void StoreVelocity(GameObjectInstance& object, EFPhysic& physic, DTVector3d& v)
{
    if (const EFPhysic* parent = ParentPhysicForSet(object))
        v += parent->mVelocity;
    physic.mVelocity = v;
    // Each stored velocity starts the falling delay again from its full length.
    physic.mfRemainingFallingDelay = physic.mfFallingDelay;
}

// An object that already has physics keeps it, and kind is then ignored. The answer is 0 in every
// case, so HasPhysics is the way to learn whether the object has physics afterwards.
long CreatePhysic(unsigned long id, unsigned long kind)
{
    GameObjectInstance* object = Obj(id);
    if (object == nullptr || object->GetPhysic() != nullptr)
        return 0;
    EFPhysic* physic = object->CreatePhysic(kind);
    // Right away, so that the body built later from the physics object has the model's volumes.
    if (physic != nullptr && object->mpModel != nullptr)
        object->mpModel->SetCollisionPrimitives(*physic, object);
    return 0;
}

long SetFlags(unsigned long id, unsigned long bits)
{
    if (EFPhysic* physic = PhysicOf(id))
        physic->SetFlags(static_cast<uint32_t>(bits));
    return 0;
}
long ResetFlags(unsigned long id, unsigned long bits)
{
    if (EFPhysic* physic = PhysicOf(id))
        physic->ResetFlags(static_cast<uint32_t>(bits));
    return 0;
}
// Answers 0 both for no flags and for no physics object; HasPhysics tells the two apart.
unsigned long GetFlags(unsigned long id)
{
    EFPhysic* physic = PhysicOf(id);
    return physic != nullptr ? physic->GetFlags() : 0;
}
long HasPhysics(unsigned long id)
{
    return PhysicOf(id) != nullptr ? 1 : 0;
}
unsigned long GetPhysicState(unsigned long id)
{
    EFPhysic* physic = PhysicOf(id);
    return physic != nullptr ? physic->muiState : 0;
}

// The field is a template argument, so each use gives a plain function of id and value that fits a
// table slot. The value is stored with no range test. A new falling delay does not change a delay
// already running: that one is reloaded when StoreVelocity next runs.
template <float EFPhysic::*kField>
long SetFloat(unsigned long id, float value)
{
    if (EFPhysic* physic = PhysicOf(id))
        physic->*kField = value;
    return 0;
}

// Adds bits to those already set. With 0x3 set, ResetStateChangeNotifyBits with 0x1 leaves 0x2,
// and SetStateChangeNotifyValue replaces the whole word.
long SetStateChangeNotifyBits(unsigned long id, unsigned long bits)
{
    if (EFPhysic* physic = PhysicOf(id))
        physic->muiStateChangeNotifyBits |= static_cast<uint32_t>(bits);
    return 0;
}
long ResetStateChangeNotifyBits(unsigned long id, unsigned long bits)
{
    if (EFPhysic* physic = PhysicOf(id))
        physic->muiStateChangeNotifyBits &= ~static_cast<uint32_t>(bits);
    return 0;
}
long SetStateChangeNotifyValue(unsigned long id, unsigned long value)
{
    if (EFPhysic* physic = PhysicOf(id))
        physic->muiStateChangeNotifyBits = static_cast<uint32_t>(value);
    return 0;
}

// The record and the answer are separate: the record is filled from the floor polygon if there is
// one, while the answer comes from the state bits. An object on a platform can therefore get a
// filled record and the answer 0.
long GetFloorAttribs(unsigned long id, EnvPrimAttribs_* out)
{
    EFPhysic* physic = PhysicOf(id);
    if (physic == nullptr)
        return 0;
    if (out != nullptr)
    {
        // Without a floor or its attributes the record is cleared, so the caller does not read old
        // values. When the object has no physics the record is left as it was.
        if (physic->mpFloor != nullptr && physic->mpFloor->mpAttribs != nullptr)
            *out = *physic->mpFloor->mpAttribs;
        else
            std::memset(out, 0, sizeof(*out));
    }
    return OnFloor(*physic) ? 1 : 0;
}

// An answer of 1 says that the object is on a floor, not that the preset was found; for that the
// caller must test *preset, which is null when the key does not match.
long GetFloorMagicPreset(unsigned long id, unsigned long key, void** preset)
{
    EFPhysic* physic = PhysicOf(id);
    if (physic == nullptr || preset == nullptr)
        return 0;
    *preset = nullptr;
    if (physic->mpFloor != nullptr && physic->mpFloor->mpAttribs != nullptr)
        *preset = PresetOf(physic->mpFloor->mpAttribs, key);
    return OnFloor(*physic) ? 1 : 0;
}

// Here the answer depends on whether there is a floor polygon and not on the state bits, unlike in
// GetFloorAttribs.
long GetFloorNormal(unsigned long id, DTVector3d* normal)
{
    EFPhysic* physic = PhysicOf(id);
    if (physic == nullptr || normal == nullptr)
        return 0;
    if (physic->mpFloor == nullptr)
    {
        *normal = DTVector3d(0.0f, 0.0f, 0.0f);
        return 0;
    }
    *normal = physic->mpFloor->mPlane.mNormal;
    return 1;
}

unsigned long GetPlatformAttrib(unsigned long id, unsigned long attribute)
{
    EFPhysic* physic = PhysicOf(id);
    // The platform's object is looked up again by id before its primitive is read, because the
    // stored primitive pointer says nothing about whether that object still exists. An answer of 0
    // can also be the attribute's real value.
    if (physic == nullptr || attribute >= kEFAttributeWordCount || (physic->muiState & kStateOnPlatform) == 0 ||
        physic->mpPlatformPrim == nullptr || Obj(physic->muiPlatformObjectId) == nullptr)
        return 0;
    return physic->mpPlatformPrim->GetIntAttrib(attribute);
}

long SetPriority(unsigned long id, unsigned long priority)
{
    if (EFPhysic* physic = PhysicOf(id))
        physic->muiPriority = static_cast<uint32_t>(priority);
    return 0;
}

// Adds straight to the stored velocity. Weight and parent play no part, and the falling delay is
// not started again as it is by SetVelocity.
long Impulse(unsigned long id, const DTVector3d* impulse)
{
    EFPhysic* physic = PhysicOf(id);
    if (physic != nullptr && impulse != nullptr)
        physic->mVelocity += *impulse;
    return 0;
}

long SetVelocity(unsigned long id, float x, float y, float z)
{
    GameObjectInstance* object = Obj(id);
    if (object == nullptr || object->GetPhysic() == nullptr)
        return 0;
    // A local copy takes the parent's velocity in StoreVelocity, so the caller sees nothing of the
    // sum.
    DTVector3d v(x, y, z);
    StoreVelocity(*object, *object->GetPhysic(), v);
    return 0;
}

// Gives the velocity relative to a carrying parent: a stored (3, 0, 0) under a parent at (2, 0, 0)
// reads as (1, 0, 0). Without physics the output is not written, and the answer is 0 either way.
long GetVelocity(unsigned long id, DTVector3d* out)
{
    GameObjectInstance* object = Obj(id);
    if (object == nullptr || object->GetPhysic() == nullptr || out == nullptr)
        return 0;
    *out = object->GetPhysic()->mVelocity;
    if (const EFPhysic* parent = ParentPhysicForGet(*object))
        *out -= parent->mVelocity;
    return 0;
}

long SetVel(unsigned long id, DTVector3d* velocity)
{
    GameObjectInstance* object = Obj(id);
    if (object == nullptr || object->GetPhysic() == nullptr || velocity == nullptr)
        return 0;
    // Hands over the caller's own vector, which comes back holding the stored sum. A caller that
    // wants to use its value again must set it anew or keep a copy.
    StoreVelocity(*object, *object->GetPhysic(), *velocity);
    return 0;
}

// The physics manager finds no hit through the primitives: casts go through the physics layer.
long CheckRayIntersection(RayIntersectIn_*, RayIntersectOut_*)
{
    // Neither record is touched, so the caller must go by the answer and not read the output.
    return 0;
}

long SetPrimaryPrim(unsigned long id, unsigned long tag)
{
    if (EFPhysic* physic = PhysicOf(id))
    {
        EFCollisionModel& model = physic->GetCollisionModel();
        // The tag 0xFFFFFFFF is not looked up and stores the index 0xFFFFFFFF. A lookup result of
        // -1 becomes the same index through the cast.
        model.SetPrimaryPrimIndex(tag == 0xFFFFFFFFul ? 0xFFFFFFFFu
                                                      : static_cast<uint32_t>(model.PrimTagToPrimIndex(tag)));
    }
    return 0;
}

// The entries that take a tag act on the first primitive that has it, even when this count is
// higher.
unsigned long GetCountPrimitivesFromPrimTag(unsigned long id, unsigned long tag)
{
    EFPhysic* physic = PhysicOf(id);
    return physic != nullptr ? physic->GetCollisionModel().GetCountPrims(tag) : 0;
}

// Like the other attribute setters, this answers 0 even when the primitive or the attribute number
// does not exist.
long PrimSetIntAttribBits(unsigned long id, unsigned long tag, unsigned long attribute, unsigned long bits)
{
    if (EFObjCollisionPrim* prim = AttributePrimOf(id, tag, attribute))
        prim->SetIntAttribBits(attribute, static_cast<uint32_t>(bits));
    return 0;
}
// A missing primitive and an attribute number out of range also read as 0.
unsigned long PrimGetIntAttrib(unsigned long id, unsigned long tag, unsigned long attribute)
{
    EFObjCollisionPrim* prim = AttributePrimOf(id, tag, attribute);
    return prim != nullptr ? prim->GetIntAttrib(attribute) : 0;
}
long PrimResetIntAttribBits(unsigned long id, unsigned long tag, unsigned long attribute, unsigned long bits)
{
    if (EFObjCollisionPrim* prim = AttributePrimOf(id, tag, attribute))
        prim->ResetIntAttribBits(attribute, static_cast<uint32_t>(bits));
    return 0;
}
long PrimSetIntAttribValue(unsigned long id, unsigned long tag, unsigned long attribute, unsigned long value)
{
    if (EFObjCollisionPrim* prim = AttributePrimOf(id, tag, attribute))
        prim->SetIntAttribValue(attribute, static_cast<uint32_t>(value));
    return 0;
}
long PrimUnlockIntAttrib(unsigned long id, unsigned long tag, unsigned long attribute, unsigned long bits)
{
    if (EFObjCollisionPrim* prim = AttributePrimOf(id, tag, attribute))
        prim->UnlockIntAttrib(attribute, static_cast<uint32_t>(bits));
    return 0;
}

// Answers -1 when there is no such primitive and 0 when there is. The output may be null, which
// makes the call a plain test for the primitive.
long PrimGetJointIndex(unsigned long id, unsigned long tag, unsigned long* index)
{
    EFObjCollisionPrim* prim = PrimOf(id, tag);
    if (prim == nullptr)
        return -1;
    if (index != nullptr)
        *index = prim->GetJointIndex();
    return 0;
}
long PrimGetOffsetFromJoint(unsigned long id, unsigned long tag, DTVector3d* offset)
{
    EFObjCollisionPrim* prim = PrimOf(id, tag);
    if (prim == nullptr)
        return -1;
    if (offset != nullptr)
        *offset = prim->GetTrans();
    return 0;
}
long PrimSetOffsetFromJoint(unsigned long id, unsigned long tag, const DTVector3d* offset)
{
    EFObjCollisionPrim* prim = PrimOf(id, tag);
    if (prim == nullptr)
        return -1;
    // A null offset changes nothing, yet the answer is still 0 because the primitive was found.
    if (offset != nullptr)
        prim->SetTrans(*offset);
    return 0;
}
// Gives a pointer to the world matrix of the transform the primitive hangs on, not a copy. It is
// null when the primitive is missing or has no transform.
const DTMatrix* PrimGetParentWMat(unsigned long id, unsigned long tag)
{
    EFObjCollisionPrim* prim = PrimOf(id, tag);
    DTTransfo* transfo = prim != nullptr ? prim->GetTransfo() : nullptr;
    return transfo != nullptr ? &transfo->GetWMatrix() : nullptr;
}
// This pointer can be written through, unlike the one from PrimGetParentWMat, so a change by the
// caller goes straight into the primitive's matrix.
DTMatrix* PrimGetLMat(unsigned long id, unsigned long tag)
{
    EFObjCollisionPrim* prim = PrimOf(id, tag);
    return prim != nullptr ? prim->GetLocalMatrix() : nullptr;
}

// Without physics the answer is 1; otherwise it is whatever the collision model answers. The flag
// is cast to its enum untested.
long SetLogicBSphereRadius(unsigned long id, unsigned long flag, float radius)
{
    EFPhysic* physic = PhysicOf(id);
    if (physic == nullptr)
        return 1;
    return physic->GetCollisionModel().SetLogicBSPhereRadius(static_cast<EFBSphereParameterFlag_e>(flag), radius);
}
long SetLogicBSpherePosition(unsigned long id, unsigned long flag, const DTVector3d* position)
{
    EFPhysic* physic = PhysicOf(id);
    if (physic == nullptr || position == nullptr)
        return 1;
    return physic->GetCollisionModel().SetLogicBSpherePosition(static_cast<EFBSphereParameterFlag_e>(flag),
                                                                *position);
}
float GetPhysicBSphereRadius(unsigned long)
{
    return 0.0f;
}

// The type is written before the answer is chosen, so with no surface the caller gets 35 in *type
// along with the answer 1. Without physics *type is left alone.
long GetCurrentSurfaceType(unsigned long id, unsigned long* type)
{
    EFPhysic* physic = PhysicOf(id);
    if (physic == nullptr)
        return 1;
    const unsigned long surface = Tesmora::Utils::GetSupportingSurfaceType(physic);
    if (type != nullptr)
        *type = surface;
    return surface == kNoSurface ? 1 : 0;
}
long SetCurrentSurfaceType(unsigned long id, const unsigned long* type)
{
    EFPhysic* physic = PhysicOf(id);
    if (physic != nullptr && type != nullptr)
        physic->muiCurrentSurfaceType = static_cast<uint32_t>(*type);
    return 0;
}

// The plane stays inside the polygon and the caller gets its address, which is good for as long as
// the polygon is.
long PrimEnvCollGetPlane(database::CollisionPolygon* polygon, const EGPlane** plane)
{
    if (polygon == nullptr || plane == nullptr)
        return EFR_NULL_POINTER;
    *plane = &polygon->mPlane;
    return EFR_OK;
}
// The vertices are the polygon's own array, not a copy, and count gives its length.
long PrimEnvCollGetVertices(database::CollisionPolygon* polygon, unsigned long* count, const DTVector3d** vertices)
{
    if (polygon == nullptr || count == nullptr || vertices == nullptr)
        return EFR_NULL_POINTER;
    *count = polygon->muiVertexCount;
    *vertices = polygon->mpVertices;
    return EFR_OK;
}
// The count of planes is the vertex count, since a closed polygon has as many edges as corners.
long PrimEnvCollGetEdges(database::CollisionPolygon* polygon, unsigned long* count, unsigned long* value,
                         const EGPlane** planes)
{
    if (polygon == nullptr || count == nullptr || value == nullptr || planes == nullptr)
        return EFR_NULL_POINTER;
    uint16_t word = 0;
    // Copies the 16-bit word at byte 8 of the polygon object. This rests on the memory layout of
    // CollisionPolygon, so moving or adding fields ahead of that place changes what is read.
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(polygon) + 8, sizeof(word));
    *count = polygon->muiVertexCount;
    *value = word;
    *planes = polygon->mpEdgePlanes;
    return EFR_OK;
}
long PrimEnvCollGetAttrib(database::CollisionPolygon* polygon, const EnvPrimAttribs_** attribs)
{
    if (polygon == nullptr || attribs == nullptr)
        return EFR_NULL_POINTER;
    *attribs = polygon->mpAttribs;
    return EFR_OK;
}
// All five pointers are needed, so a caller that wants just the distance must still give room for
// the rest.
long PrimEnvCollGetNearestPoint(database::CollisionPolygon* polygon, const DTVector3d* point, DTVector3d* nearest,
                                float* distance, FindNearestPointResult_e* result)
{
    if (polygon == nullptr || point == nullptr || nearest == nullptr || distance == nullptr || result == nullptr)
        return EFR_NULL_POINTER;
    *result = polygon->FindNearestPoint(*point, *nearest, *distance);
    return EFR_OK;
}
// EFR_OK means that the arguments were usable. When the key does not match, *preset is null and
// the answer is still EFR_OK.
long EnvPrimAttribGetMagicPreset(const EnvPrimAttribs_* attribs, unsigned long key, void** preset)
{
    if (attribs == nullptr || preset == nullptr)
        return EFR_NULL_POINTER;
    *preset = PresetOf(attribs, key);
    return EFR_OK;
}

// Without a world the factor is dropped, not kept for later, and GetPhysicSpeedFactor then answers
// 1.0, the factor that changes nothing.
long SetPhysicSpeedFactor(float factor)
{
    if (world::WorldManager* world = gpoWorldMgr.Get())
        world->SetPhysicSpeedFactor(factor);
    return 0;
}
float GetPhysicSpeedFactor()
{
    world::WorldManager* world = gpoWorldMgr.Get();
    return world != nullptr ? world->GetPhysicSpeedFactor() : 1.0f;
}

// The bounds of the older collision system's map. No load-unit item makes one (levels collide through
// their collision environments in the physics layer) and the physics manager never holds one, so the
// entry refuses, writes nothing and says why once.
long GetCollisionMapDimensions(DTVector3d* min, DTVector3d* max)
{
    // Null pointers are refused first and with their own code, so they do not use up the report
    // that is made once.
    if (min == nullptr || max == nullptr)
        return EFR_NULL_POINTER;
    ApiReportOnce("GetCollisionMapDimensions",
                  "no collision map of the older collision system is loaded (levels collide through their "
                  "collision environments): nothing written");
    return EFR_FAILURE;
}
}  // namespace

// Lays the ApiPhysic_ structure over the memory of gApiPhysic and fills its slots, which has to
// happen before logic calls through them.
void InitPhysicEntries()
{
    ApiPhysic_& t = *reinterpret_cast<ApiPhysic_*>(gApiPhysic);
    t.CreatePhysic = CreatePhysic;
    t.SetFlags = SetFlags;
    t.ResetFlags = ResetFlags;
    t.GetFlags = GetFlags;
    t.HasPhysics = HasPhysics;
    t.GetPhysicState = GetPhysicState;
    // The plain float fields need no functions of their own: each slot takes the SetFloat made for
    // its field, so one more such field needs just a line here.
    t.SetFallingSpeed = SetFloat<&EFPhysic::mfFallingSpeed>;
    t.SetFallingDelay = SetFloat<&EFPhysic::mfFallingDelay>;
    t.SetMinFloorNormalY = SetFloat<&EFPhysic::mfMinFloorNormalY>;
    t.SetStateChangeNotifyBits = SetStateChangeNotifyBits;
    t.ResetStateChangeNotifyBits = ResetStateChangeNotifyBits;
    t.SetStateChangeNotifyValue = SetStateChangeNotifyValue;
    t.SetFriction = SetFloat<&EFPhysic::mfFriction>;
    t.GetFloorAttribs = GetFloorAttribs;
    t.GetFloorMagicPreset = GetFloorMagicPreset;
    t.GetFloorNormal = GetFloorNormal;
    t.GetPlatformAttrib = GetPlatformAttrib;
    t.SetHardness = SetFloat<&EFPhysic::mfHardness>;
    t.SetRebound = SetFloat<&EFPhysic::mfRebound>;
    t.SetPriority = SetPriority;
    t.SetWeight = SetFloat<&EFPhysic::mfWeight>;
    t.Impulse = Impulse;
    t.SetVelocity = SetVelocity;
    t.GetVelocity = GetVelocity;
    t.SetVel = SetVel;
    t.CheckRayIntersection = CheckRayIntersection;
    t.SetPrimaryPrim = SetPrimaryPrim;
    t.GetCountPrimitivesFromPrimTag = GetCountPrimitivesFromPrimTag;
    t.PrimSetIntAttribBits = PrimSetIntAttribBits;
    t.PrimGetIntAttrib = PrimGetIntAttrib;
    t.PrimResetIntAttribBits = PrimResetIntAttribBits;
    t.PrimSetIntAttribValue = PrimSetIntAttribValue;
    t.PrimUnlockIntAttrib = PrimUnlockIntAttrib;
    t.PrimGetJointIndex = PrimGetJointIndex;
    t.PrimGetOffsetFromJoint = PrimGetOffsetFromJoint;
    t.PrimSetOffsetFromJoint = PrimSetOffsetFromJoint;
    t.PrimGetParentWMat = PrimGetParentWMat;
    t.PrimGetLMat = PrimGetLMat;
    t.SetLogicBSphereRadius = SetLogicBSphereRadius;
    t.SetLogicBSpherePosition = SetLogicBSpherePosition;
    t.GetPhysicBSphereRadius = GetPhysicBSphereRadius;
    t.GetCurrentSurfaceType = GetCurrentSurfaceType;
    t.SetCurrentSurfaceType = SetCurrentSurfaceType;
    t.PrimEnvCollGetPlane = PrimEnvCollGetPlane;
    t.PrimEnvCollGetVertices = PrimEnvCollGetVertices;
    t.PrimEnvCollGetEdges = PrimEnvCollGetEdges;
    t.PrimEnvCollGetAttrib = PrimEnvCollGetAttrib;
    t.PrimEnvCollGetNearestPoint = PrimEnvCollGetNearestPoint;
    t.EnvPrimAttribGetMagicPreset = EnvPrimAttribGetMagicPreset;
    t.SetPhysicSpeedFactor = SetPhysicSpeedFactor;
    t.GetPhysicSpeedFactor = GetPhysicSpeedFactor;
    t.GetCollisionMapDimensions = GetCollisionMapDimensions;
}
