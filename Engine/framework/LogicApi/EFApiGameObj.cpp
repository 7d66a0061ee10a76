// gApiGameObj: thin adaptors from handles to game objects and the subsystems they own. Handles are
// resolved by the world's game-object lookup (or, for placement, the positioned-object lookup: game
// objects so far; cameras, projectors and lights join it with their managers). Entries with a result
// follow the checks of the result-code scheme: pointers, then handles, then sub-objects, then ranges;
// an entry without one does nothing when what it needs is missing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/framework/Collision/Physic/EFPhysic.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/DatabaseServices.h"
#include "Engine/framework/Database/GameObjectDefinition.h"
#include "Engine/framework/Database/GameObjectDefinitionProxy.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/GameLogic/EFGameLogicMgr.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/LogicStack/EFLogicStack.h"
#include "Engine/framework/ModelInstance/EF3dObj.h"
#include "Engine/framework/Database/ModelResource.h"
#include "Engine/framework/World/WorldManager.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"
#include "Libraries/Base/LoadInPlace/LoadUnit.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Math/DTLimits.h"

using database::GameObjectInstance;

namespace
{
// Limit of the angles that SetRotation accepts, and the half turn that AlignAtWith falls back to.
const float kPi = 3.1415927f;
// How close two unit directions must be for AlignAtWith to treat them as the same or as opposite.
const float kAlignTolerance = 1e-4f;

// Gives null both when there is no world and when the handle finds no object, so callers have one
// case to test.
GameObjectInstance* Obj(unsigned long handle)
{
    world::WorldManager* world = gpoWorldMgr.Get();
    return world != nullptr ? world->GetGameObject(handle) : nullptr;
}

// Creates the stack on first use, which lets callers take a reference and skip a null check.
EFLogicStack& Stack()
{
    EFLogicStack* stack = EFLogicStack::GetInstance();
    return stack != nullptr ? *stack : *EFLogicStack::Create();
}

// May be null, unlike the stack above, so the notification entries test it before use.
EFNotificationMgr* Registry()
{
    return EFNotificationMgr::GetEngineRegistry();
}

// The positioned object of a handle: game objects, and projectors (type byte 0x1D) through the world.
database::SpatialInstance* Positioned(unsigned long handle)
{
    if (HandleKind(handle) == UIDTYPE_GAME_OBJECT_INSTANCE)
    {
        return Obj(handle);
    }
    // The type is the handle's top byte: 0x1D000012 >> 24 gives 0x1D, a projector. A handle of any
    // other type ends as null.
    world::WorldManager* world = gpoWorldMgr.Get();
    return (handle >> 24) == 0x1Du && world != nullptr ? world->GetObjectPosData(handle) : nullptr;
}
// Null covers both an unknown handle and an object without a transform, so the placement entries
// need one test only.
DTTransfo* PositionedTransfo(unsigned long handle)
{
    database::SpatialInstance* instance = Positioned(handle);
    return instance != nullptr ? instance->GetTransfo() : nullptr;
}

// A game object's root transform (joint 0x7FFFFFFF) or a joint's; other handles: their root, joint
// ignored.
DTTransfo* ReadTransfo(unsigned long handle, unsigned long joint)
{
    if (HandleKind(handle) == UIDTYPE_GAME_OBJECT_INSTANCE)
    {
        GameObjectInstance* object = Obj(handle);
        if (object == nullptr)
        {
            return nullptr;
        }
        // kJointSelf picks the object's own transform; any other value is looked up among its
        // joints and can come back null.
        return joint == GameObjectInstance::kJointSelf ? object->GetTransfo() : object->InternalGetObjectTransfo(joint);
    }
    return PositionedTransfo(handle);
}

// The placement functions write the local matrix through a reference, which the transform cannot
// notice. They call this afterwards so that what is derived from the local matrix is worked out
// again.
void Moved(DTTransfo& transfo)
{
    transfo.SetDirty();
}

// --- logic state ---

void SetNextState(unsigned long object, long state)
{
    if (GameObjectInstance* o = Obj(object))
    {
        o->SetStateIndex(static_cast<uint32_t>(state));
    }
}
// Does not block the caller: it sets the object's wait timer and returns at once.
void Sleep(unsigned long object, float seconds)
{
    if (GameObjectInstance* o = Obj(object))
    {
        o->SetWaitTimer(seconds);
    }
}
// Adds bits and leaves the others: flags 0x5 with bits 0x2 become 0x7, and ResetLogicFlag with 0x2
// brings them back to 0x5.
void SetLogicFlag(unsigned long object, unsigned long bits)
{
    if (GameObjectInstance* o = Obj(object))
    {
        o->SetGameObjFlags(o->GetGameObjFlags() | bits);
    }
}
void ResetLogicFlag(unsigned long object, unsigned long bits)
{
    if (GameObjectInstance* o = Obj(object))
    {
        o->SetGameObjFlags(o->GetGameObjFlags() & ~bits);
    }
}
unsigned long GetLogicFlags(unsigned long object)
{
    GameObjectInstance* o = Obj(object);
    // A missing object reads as all bits set, not as 0. Compare with 0xFFFFFFFF before testing a
    // single bit, or each flag will seem to be on.
    return o != nullptr ? o->GetGameObjFlags() : 0xFFFFFFFFul;
}

// --- creation and release ---

unsigned long CreateGameObject(unsigned long proxyId, const DTMatrix* placement)
{
    // Asks for the existing database only, so a call made too early creates nothing and returns 0.
    database::DatabaseManager* db = database::DatabaseManager::GetExistingInstance();
    // The handle must be a definition proxy from loaded data, not one made at run time, and its
    // type must have a factory. The kind test also makes the static_cast below valid.
    if (db == nullptr || HandleKind(proxyId) != UIDTYPE_GAME_OBJECT_DEFINITION_PROXY || (proxyId & kHandleRuntimeFlag) != 0 ||
        lip::LipObjectFactory::GetInstance().GetItemFactory(UIDTYPE_GAME_OBJECT_DEFINITION_PROXY) == nullptr)
    {
        return 0;
    }
    // A load unit on its way out is refused, because a new instance would rest on a definition
    // that is about to go.
    const lip::LoadUnit* lu = db->GetLoadUnit(proxyId);
    if (lu == nullptr || (lu->GetFlags() & lip::kLoadUnitFlagUnloading) != 0)
    {
        return 0;
    }
    auto* proxy = static_cast<database::GameObjectDefinitionProxy*>(db->QueryItemByUid(proxyId));
    if (proxy == nullptr)
    {
        return 0;
    }
    // Built at once in full, nested in the calling logic; the caller's call is on top again afterwards.
    GameObjectInstance* object = proxy->CreateInstance(placement);
    // 0 is the one failure result, whichever of the steps above failed.
    return object != nullptr ? object->GetUid() : 0;
}

// Returns EFR_OK in all cases, also for an unknown handle, so killing an object twice is no error
// for logic. While the engine quits nothing is released from here.
long KillObject(unsigned long object)
{
    if (database::services::IsEngineQuitting())
    {
        return EFR_OK;
    }
    if (GameObjectInstance* o = Obj(object))
    {
        o->FinalRelease();
    }
    return EFR_OK;
}

// --- model instance ---

void SetGameObjectVisible(unsigned long object, int visible)
{
    if (GameObjectInstance* o = Obj(object))
    {
        o->SetVisibility(visible != 0);
    }
}
// Three results: 1 visible, 0 hidden, -1 no such object. A plain truth test would take -1 for
// visible.
int IsGameObjectVisible(unsigned long object)
{
    GameObjectInstance* o = Obj(object);
    return o == nullptr ? -1 : (o->IsVisible() ? 1 : 0);
}
// Null for a missing object as well as for an object without a model. SetModelFlag checks the
// object first where the two need different codes.
EF3dObj* Model(unsigned long object)
{
    GameObjectInstance* o = Obj(object);
    return o != nullptr ? o->mpModel : nullptr;
}
// Writes both outputs and also returns the radius. -1 means no model, and then neither output is
// written; otherwise both pointers must be valid.
float GetRenderBSphere(unsigned long object, DTVector3d* centre, float* radius)
{
    EF3dObj* m = Model(object);
    if (m == nullptr)
    {
        return -1.0f;
    }
    EGSphere sphere;
    m->GetWClippingBSphere(sphere);
    *centre = sphere.mCenter;
    *radius = sphere.mfRadius;
    return sphere.mfRadius;
}
// Sets the same world clipping sphere that GetRenderBSphere reads.
void SetRenderBSphere(unsigned long object, const DTVector3d* centre, float radius)
{
    if (EF3dObj* m = Model(object))
    {
        m->SetWClippingBSphere(EGSphere{*centre, radius});
    }
}
unsigned long GetNbJoints(unsigned long object)
{
    EF3dObj* m = Model(object);
    return m != nullptr ? m->GetNbJoints() : 0;
}
int ValidateJoint(unsigned long object, unsigned long joint)
{
    EF3dObj* m = Model(object);
    uint32_t index = 0;
    // GetJointIndex returns 0 on success. The index it finds is not needed, only whether the joint
    // id is known.
    return m != nullptr && m->GetJointIndex(static_cast<uint32_t>(joint), &index) == 0 ? 1 : 0;
}
// Sets (on) or clears model flag bits: EFR_NO_GAME_OBJECT, EFR_NO_MODEL or 0; the model in *model.
long SetModelFlag(unsigned long object, uint32_t bits, bool on, EF3dObj** model = nullptr)
{
    // The object is tested before its model so that the caller can tell EFR_NO_GAME_OBJECT from
    // EFR_NO_MODEL.
    if (Obj(object) == nullptr)
    {
        return EFR_NO_GAME_OBJECT;
    }
    EF3dObj* m = Model(object);
    if (m == nullptr)
    {
        return EFR_NO_MODEL;
    }
    // Reads the whole flag word and writes it back, so bits outside the given ones survive.
    m->SetFlags(on ? (m->GetFlags() | bits) : (m->GetFlags() & ~bits));
    if (model != nullptr)
    {
        *model = m;
    }
    return EFR_OK;
}
// The transparent flag goes on the model, the mode itself on the model's resource. Mode 0 clears
// the flag and is stored as well. The second argument is ignored here and in the getter.
long SetTransparencyMode(unsigned long object, unsigned long, unsigned long mode)
{
    EF3dObj* m = nullptr;
    const long result = SetModelFlag(object, EF3dObj::kFlagTransparent, mode != 0, &m);
    // The pointer is filled only on success, so an error code goes back without touching a
    // resource.
    if (m != nullptr)
    {
        m->GetResource()->SetTransparency(static_cast<TransparencyMode_e_>(mode));
    }
    return result;
}
// Without a model the result is 0, the same as for mode 0; use Has3dModel to tell them apart.
unsigned long GetTransparencyMode(unsigned long object, unsigned long)
{
    EF3dObj* m = Model(object);
    return m != nullptr ? static_cast<unsigned long>(m->GetResource()->GetTransparencyMode()) : 0ul;
}
void GetObjectRenderStates(unsigned long object, unsigned long, _EFObjectRenderStates* out)
{
    if (EF3dObj* m = Model(object))
    {
        *out = m->GetObjectRenderStates();
    }
}
// The states apply to the whole model, since the middle argument is not used;
// GetObjectRenderStates ignores it too. The record must be valid when the object has a model.
void SetObjectRenderStates(unsigned long object, unsigned long, const _EFObjectRenderStates* states)
{
    if (EF3dObj* m = Model(object))
    {
        m->SetObjectRenderStates(*states);
    }
}
long EnableMirrorEffect(unsigned long object, int on)
{
    return SetModelFlag(object, EF3dObj::kFlagMirrored, on != 0);
}
long GetParentJointIndex(unsigned long object, unsigned long joint, unsigned long* out)
{
    GameObjectInstance* o = Obj(object);
    if (o == nullptr)
    {
        return EFR_NO_GAME_OBJECT;
    }
    // The object's method reports failure with a non-zero value, hence the seemingly reversed
    // choice of codes.
    return o->GetParentJointIndex(joint, out) ? EFR_NO_JOINT : EFR_OK;
}
// Hands back the model's own result, and 1 when there is no model.
int FreezeJointLMatUpdate(unsigned long object, unsigned long joint, int freeze)
{
    EF3dObj* m = Model(object);
    return m != nullptr ? static_cast<int>(m->FreezeJointLMatUpdate(static_cast<uint32_t>(joint), freeze)) : 1;
}
int IsTransparent(unsigned long object)
{
    EF3dObj* m = Model(object);
    return m != nullptr && (m->GetFlags() & EF3dObj::kFlagTransparent) != 0 ? 1 : 0;
}
int Has3dModel(unsigned long object)
{
    GameObjectInstance* o = Obj(object);
    return o != nullptr && o->mpModel != nullptr ? 1 : 0;
}
// Does nothing, but keeps the slot callable; the array is not changed.
void GroupShadows(unsigned long, unsigned long*) {}

// --- game buffers ---

void* GetGameBuffer(unsigned long id, unsigned long size)
{
    // The buffers live in the game logic manager's memory and are found by id, not through an
    // object. Without the manager there is none to give, so the result is null.
    return gpoGameLogicMgr != nullptr ? gpoGameLogicMgr->GetGameMemory().GetGameBuffer(id, size) : nullptr;
}
void FreeGameBuffer(unsigned long id)
{
    if (gpoGameLogicMgr != nullptr)
    {
        gpoGameLogicMgr->GetGameMemory().FreeGameBuffer(id);
    }
}

// --- physics object ---

void SetContextFlag(unsigned long object, unsigned long value)
{
    GameObjectInstance* o = Obj(object);
    // The context word lives in the physics object, so for an object without one the value is
    // dropped.
    if (o != nullptr && o->GetPhysic() != nullptr)
    {
        o->GetPhysic()->muiContext = static_cast<uint32_t>(value);
    }
}
// 0 is also the answer without an object or its physics, so it does not prove that 0 was stored.
unsigned long GetContextFlag(unsigned long object)
{
    GameObjectInstance* o = Obj(object);
    return o != nullptr && o->GetPhysic() != nullptr ? o->GetPhysic()->muiContext : 0;
}

// --- ids ---

long GetCurrentStateID(unsigned long object)
{
    GameObjectInstance* o = Obj(object);
    // Signed, so that -1 can stand for a missing object beside the state numbers given to
    // SetNextState.
    return o != nullptr ? static_cast<long>(o->GetStateIndex()) : -1;
}
// Needs an object with both its code resource and a message function. 0 is returned otherwise,
// which a message function may return too, so 0 does not show whether the message was handled.
long SendMessageTo(unsigned long object, unsigned long message, unsigned long parameter, void* data)
{
    GameObjectInstance* o = Obj(object);
    if (o == nullptr || o->GetCodeResource() == nullptr || o->GetMessageFunction() == nullptr)
    {
        return 0;
    }
    return o->CallMessageFunc(message, parameter, data);
}
// 0 means the handle finds no object, which makes this a simple test for one that has gone.
unsigned long GetUID(unsigned long object)
{
    GameObjectInstance* o = Obj(object);
    return o != nullptr ? o->GetUid() : 0;
}
// Accepts two kinds of handle: an instance gives the uid of its definition, and a loaded proxy
// gives the uid of the definition it stands for. All else, including a definition not found, gives
// 0.
unsigned long GetDefUid(unsigned long id)
{
    if (HandleKind(id) == UIDTYPE_GAME_OBJECT_INSTANCE)
    {
        GameObjectInstance* o = Obj(id);
        return o != nullptr && o->GetDef() != nullptr ? o->GetDef()->GetUid() : 0;
    }
    if (HandleKind(id) == UIDTYPE_GAME_OBJECT_DEFINITION_PROXY && (id & kHandleRuntimeFlag) == 0 &&
        lip::LipObjectFactory::GetInstance().GetItemFactory(UIDTYPE_GAME_OBJECT_DEFINITION_PROXY) != nullptr)
    {
        database::DatabaseManager* db = database::DatabaseManager::GetExistingInstance();
        auto* proxy = db != nullptr ? static_cast<database::GameObjectDefinitionProxy*>(db->QueryItemByUid(id)) : nullptr;
        return proxy != nullptr && proxy->GetDefinition() != nullptr ? proxy->GetDefinition()->GetUid() : 0;
    }
    return 0;
}
// 0 when the object is missing or has no proxy.
unsigned long GetDefProxyUid(unsigned long object)
{
    GameObjectInstance* o = Obj(object);
    return o != nullptr && o->GetProxy() != nullptr ? o->GetProxy()->GetUid() : 0;
}

// --- notifications ---

long RegisterNotifyEx(unsigned long listener, unsigned long source, unsigned long type, unsigned long function,
                      void* userData, long (*release)(void*))
{
    GameObjectInstance* o = Obj(listener);
    EFNotificationMgr* registry = Registry();
    // A killed object may still be found by its handle, so it is ruled out by name: a new
    // registration would outlast its owner. A missing registry gives the same code.
    if (o == nullptr || o->IsKilled() || registry == nullptr)
    {
        return EFR_NO_GAME_OBJECT;
    }
    // Tested before the cast below, so the registry gets only types inside the enumeration.
    if (type >= EF_NOTIFY_TYPE_COUNT)
    {
        return EFR_OUT_OF_RANGE;
    }
    // The registry owns the record (and so calls the release function when the registration goes).
    EFLogicCallbackData* data = new EFLogicCallbackData();
    data->mpGameObject = o;
    // Logic names its callback by number. The number travels as the user value, and
    // ExecLogicCallback receives it with the record when the event comes.
    data->muiUserValue = static_cast<uint32_t>(function);
    data->mpUserData = userData;
    // Its result is not read: called through the registry's form (the result travels in a register).
    data->mpfnRelease = reinterpret_cast<EFLogicCallbackData::ReleaseFn>(reinterpret_cast<void (*)()>(release));
    // kHandleNone as the source means the listener's own events. The registration is stored under
    // uids, and UnregisterNotify makes the same substitution, so a pair of calls with the same
    // arguments meets the same entry.
    registry->RegisterNotify(static_cast<EFNotifyType_e_>(type), o->GetUid(),
                             source == kHandleNone ? o->GetUid() : source, EFGameLogicMgr::ExecLogicCallback, data);
    return EFR_OK;
}
long RegisterNotify(unsigned long listener, unsigned long source, unsigned long type, unsigned long function)
{
    // The plain form carries no user data, so there is nothing to release either.
    return RegisterNotifyEx(listener, source, type, function, nullptr, nullptr);
}
void* GetCurrentCallbackUserData()
{
    // Read from a shared static and not from a handle, so it belongs to the current callback and
    // should be fetched inside it.
    return database::GameLogicInstance::smpvCurrentCallbackUserData;
}
void UnregisterNotify(unsigned long listener, unsigned long source, unsigned long type)
{
    GameObjectInstance* o = Obj(listener);
    if (o != nullptr && Registry() != nullptr && type < EF_NOTIFY_TYPE_COUNT)
    {
        Registry()->UnregisterNotify(static_cast<EFNotifyType_e_>(type), o->GetUid(),
                                     source == kHandleNone ? o->GetUid() : source);
    }
}
// Removes by owner: it drops what this object listens to, whatever the source or type.
void UnregisterAllNotify(unsigned long listener)
{
    GameObjectInstance* o = Obj(listener);
    if (o != nullptr && Registry() != nullptr)
    {
        Registry()->UnregisterAllOwnerNotify(o->GetUid());
    }
}

// --- the transform tree ---

void AddChild(unsigned long parent, unsigned long parentJoint, unsigned long child, unsigned long flags)
{
    // The child is resolved first, and nothing in the tree changes unless both ends are found.
    database::SpatialInstance* c = Positioned(child);
    if (c == nullptr)
    {
        return;
    }
    database::SpatialInstance* p = nullptr;
    DTTransfo* attachment = nullptr;
    // Only game objects have joints to attach to. For another kind of parent the joint is ignored
    // and the child goes under its root.
    if (HandleKind(parent) == UIDTYPE_GAME_OBJECT_INSTANCE && parentJoint != GameObjectInstance::kJointSelf)
    {
        GameObjectInstance* o = Obj(parent);
        attachment = o != nullptr ? o->InternalGetObjectTransfo(parentJoint) : nullptr;
        // An unknown joint cancels the call; the child is not attached to the parent's root
        // instead.
        if (attachment == nullptr)
        {
            return;
        }
        p = o;
    }
    else
    {
        p = Positioned(parent);
    }
    if (p != nullptr)
    {
        p->AddChild(c, flags, attachment);  // refuses a loop (the child itself or one of its ancestors)
    }
}
void LeaveParent(unsigned long object, unsigned long flags)
{
    if (database::SpatialInstance* s = Positioned(object))
    {
        s->LeaveParent(flags);
    }
}
void RemoveAllChildren(unsigned long object, unsigned long flags)
{
    if (database::SpatialInstance* s = Positioned(object))
    {
        s->RemoveAllChildren(flags);
    }
}
void GetParentID(unsigned long object, unsigned long* out)
{
    if (out == nullptr)
    {
        return;
    }
    database::SpatialInstance* s = Positioned(object);
    // For an unknown object the output keeps its value, while an object without a parent writes 0.
    // Set the variable beforehand to tell the two apart.
    if (s == nullptr)
    {
        return;
    }
    *out = 0;
    if (s->GetParent() != nullptr)
    {
        *out = s->GetParent()->GetUid();
    }
}

// --- placement ---

template <int kRow>
void GetRow(unsigned long object, unsigned long joint, DTVector3d* out)
{
    // Reads one row of the world matrix: 0 right, 1 up, 2 at, 3 position, as the table below
    // assigns them. On any failure the output keeps its old value.
    DTTransfo* t = out != nullptr ? ReadTransfo(object, joint) : nullptr;
    if (t != nullptr)
    {
        const DTMatrix& w = t->GetWMatrix();
        *out = DTVector3d(w[kRow][0], w[kRow][1], w[kRow][2]);
    }
}

// Each component is compared on its own. Used to catch directions too short to normalise and moves
// too small to matter.
bool IsTiny(const DTVector3d& v)
{
    return std::fabs(v.x) <= gfDTEpsilon && std::fabs(v.y) <= gfDTEpsilon && std::fabs(v.z) <= gfDTEpsilon;
}

// The step is added to the local position, so it is measured in the parent's axes. A tiny step
// returns early and does not mark the transform.
void Translate(unsigned long object, const DTVector3d* delta)
{
    DTTransfo* t = delta != nullptr ? PositionedTransfo(object) : nullptr;
    if (t != nullptr && !IsTiny(*delta))
    {
        t->GetLMatrix().GetPos() += *delta;
        Moved(*t);
    }
}
// Replaces the local position only; the rotation rows stay.
void SetTranslationSafe(unsigned long object, const DTVector3d* position)
{
    DTTransfo* t = position != nullptr ? PositionedTransfo(object) : nullptr;
    if (t != nullptr)
    {
        t->GetLMatrix().GetPos() = *position;
        Moved(*t);
    }
}
// Does the same move and then has the collision model save its primary primitive's position. The
// save must come after the move, or the old place would be saved.
void SetTranslation(unsigned long object, const DTVector3d* position)
{
    SetTranslationSafe(object, position);
    // Only game objects carry physics, so for other positioned objects this is the same as
    // SetTranslationSafe.
    GameObjectInstance* o = position != nullptr && HandleKind(object) == UIDTYPE_GAME_OBJECT_INSTANCE ? Obj(object) : nullptr;
    if (o != nullptr && o->GetPhysic() != nullptr)
    {
        o->GetPhysic()->GetCollisionModel().SavePrimaryPrimPos();
    }
}

// Puts the position back after the turn, so the object rotates in place whatever Rotate does to
// the last row.
void KeepPositionRotate(DTMatrix& m, const DTVector3d& axis, float angle)
{
    const DTVector3d position = m.GetPos();
    m.Rotate(axis, angle);
    m.GetPos() = position;
}

void Rotate(unsigned long object, const DTVector3d* axis, float angle)
{
    DTTransfo* t = axis != nullptr ? PositionedTransfo(object) : nullptr;
    if (t == nullptr)
    {
        return;
    }
    DTMatrix& m = t->GetLMatrix();
    // A near-zero axis means a reset: the rotation goes back to identity, the angle is ignored and
    // the position is kept.
    if (IsTiny(*axis))
    {
        const DTVector3d position = m.GetPos();
        m = DTMatrix::Identity();
        m.GetPos() = position;
    }
    else
    {
        // Normalises a copy, since the axis belongs to the caller.
        DTVector3d unit = *axis;
        unit.Normalize();
        KeepPositionRotate(m, unit, angle);
    }
    Moved(*t);
}

// Points are row vectors, multiplied from the left, with the translation in row 3. With no
// rotation and row 3 at (10, 0, 0), the point (1, 2, 3) becomes (11, 2, 3).
DTVector3d TransformPoint(const DTMatrix& m, const DTVector3d& p)
{
    return DTVector3d(p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                      p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                      p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]);
}
// Leaves out row 3, because a direction must not change with the object's position.
DTVector3d TransformDirection(const DTMatrix& m, const DTVector3d& v)
{
    return DTVector3d(v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
                      v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]);
}

void RotateAround(unsigned long object, const DTVector3d* axis, float angle, const DTVector3d* point)
{
    // Here a near-zero axis does nothing, unlike in Rotate, where it resets the rotation.
    DTTransfo* t = axis != nullptr && point != nullptr && !IsTiny(*axis) ? PositionedTransfo(object) : nullptr;
    if (t == nullptr)
    {
        return;
    }
    DTMatrix& m = t->GetLMatrix();
    // The point is given in the object's own space. It is turned in place and the object then
    // moved back by as much as the point shifted. A half turn about z around (1, 0, 0) takes the
    // point to (-1, 0, 0), so the object moves by (2, 0, 0) and the point is where it was.
    const DTVector3d before = TransformPoint(m, *point);
    DTVector3d unit = *axis;
    unit.Normalize();
    KeepPositionRotate(m, unit, angle);
    const DTVector3d after = TransformPoint(m, *point);
    m.GetPos() += before - after;
    Moved(*t);
}
// Replaces the rotation and does not add to it. An angle outside the range is ignored, not
// wrapped: 3.2 - 0.0001 is more than pi, so the object stays as it was.
void SetRotation(unsigned long object, const DTVector3d* axis, float angle)
{
    // Symmetric, as angles are read back: [-pi, pi] with the tolerance on both sides (NaN is refused).
    DTTransfo* t = axis != nullptr && std::fabs(angle) - 0.0001f <= kPi ? PositionedTransfo(object) : nullptr;
    if (t == nullptr)
    {
        return;
    }
    DTMatrix& m = t->GetLMatrix();
    // Assigning the identity also clears the position, so it is saved first and restored after the
    // turn.
    const DTVector3d position = m.GetPos();
    m = DTMatrix::Identity();
    m.Rotate_NormalizeAxis(*axis, angle);
    m.GetPos() = position;
    Moved(*t);
}
void AlignAtWith(unsigned long object, const DTVector3d* direction)
{
    DTTransfo* t = direction != nullptr && !IsTiny(*direction) ? PositionedTransfo(object) : nullptr;
    if (t == nullptr)
    {
        return;
    }
    DTMatrix& m = t->GetLMatrix();
    // Works on a normalised copy, so scale in the matrix does not upset the comparison.
    DTVector3d a = m.GetAt();
    a.Normalize();
    DTVector3d d = *direction;
    d.Normalize();
    // Already aligned. The cross product below would be close to zero and give no axis to turn
    // about.
    if (d.IsEqual(a, kAlignTolerance))
    {
        return;
    }
    if (d.IsEqual(-a, kAlignTolerance))
    {
        // Opposite directions have no usable cross product either. Negating at and right is a half
        // turn about the up axis, and since two axes change sign the frame keeps its handedness.
        m.GetAt() = -m.GetAt();
        m.GetRight() = -m.GetRight();
    }
    else
    {
        // The cross product is square to both directions, so turning about it is the shortest way.
        // From (0, 0, 1) to (1, 0, 0) the axis is (0, 1, 0), the dot product 0 and the angle pi /
        // 2.
        DTVector3d axis = a.CrossProduct(d);
        const float dot = a.DotProduct(d);
        // Rounding can push the dot product of two unit vectors just past 1 or -1, where acos
        // gives NaN, so the ends are handled apart.
        const float angle = dot <= -1.0f ? kPi : (dot >= 1.0f ? 0.0f : std::acos(dot));
        axis.Normalize();
        m.Rotate(axis, angle);
    }
    Moved(*t);
}
// Turns the object so that one axis points along `primary` (normalised) and the right axis is square
// to it and `secondary`; the third axis completes the frame. The position stays.
void AlignAxes(unsigned long object, const DTVector3d* primary, const DTVector3d* secondary, bool atAxis)
{
    DTTransfo* t = primary != nullptr && secondary != nullptr ? PositionedTransfo(object) : nullptr;
    if (t == nullptr)
    {
        return;
    }
    DTMatrix& m = t->GetLMatrix();
    DTVector3d p = *primary;
    p.SafeNormalize();
    // Both forms compute up x at, so the handedness is the same: up (0, 1, 0) and at (0, 0, 1)
    // give right (1, 0, 0). The two vectors must not be parallel, since their cross product would
    // then be zero.
    DTVector3d right = atAxis ? secondary->CrossProduct(p) : p.CrossProduct(*secondary);
    right.SafeNormalize();
    m.GetRight() = right;
    if (atAxis)
    {
        m.GetAt() = p;
        // The third axis comes from two unit axes that are square to each other, so it needs no
        // normalising. The caller's secondary vector itself is not stored, only its part square to
        // the primary.
        m.GetUp() = p.CrossProduct(right);
    }
    else
    {
        m.GetUp() = p;
        m.GetAt() = right.CrossProduct(p);
    }
    Moved(*t);
}
// The at direction is met exactly and up only as nearly as it allows; LookUpAlignAt is the
// reverse.
void LookAtAlignUp(unsigned long object, const DTVector3d* at, const DTVector3d* up)
{
    AlignAxes(object, at, up, true);
}
void LookUpAlignAt(unsigned long object, const DTVector3d* up, const DTVector3d* at)
{
    AlignAxes(object, up, at, false);
}
void TakeOrientation(unsigned long object, unsigned long source, unsigned long sourceJoint)
{
    DTTransfo* t = PositionedTransfo(object);
    DTTransfo* from = ReadTransfo(source, sourceJoint);
    if (t == nullptr || from == nullptr)
    {
        return;
    }
    // The source's world axes are copied into this object's local rows, so the two match in the
    // world when this object has no turned parent. The position is not touched.
    const DTMatrix& w = from->GetWMatrix();
    DTMatrix& m = t->GetLMatrix();
    m.GetRight() = w.GetRight();
    m.GetUp() = w.GetUp();
    m.GetAt() = w.GetAt();
    Moved(*t);
}
// Resets the transform through its own method, so no call to Moved follows here.
void SetIdentity(unsigned long object)
{
    if (DTTransfo* t = PositionedTransfo(object))
    {
        t->SetIdentity();
    }
}
// Takes a direction from the object's space to the world. The result is complete before it is
// stored, so input and output may be the same vector.
void TransformVector(unsigned long object, const DTVector3d* in, DTVector3d* out)
{
    GameObjectInstance* o = in != nullptr && out != nullptr ? Obj(object) : nullptr;
    if (o != nullptr && o->GetTransfo() != nullptr)
    {
        *out = TransformDirection(o->GetTransfo()->GetWMatrix(), *in);
    }
}
void InvertTransformVector(unsigned long object, const DTVector3d* in, DTVector3d* out)
{
    GameObjectInstance* o = in != nullptr && out != nullptr ? Obj(object) : nullptr;
    if (o == nullptr || o->GetTransfo() == nullptr)
    {
        return;
    }
    DTMatrix inverse = DTMatrix::Identity();  // kept for a singular matrix
    // When the matrix has no inverse, the identity stays in place and the vector comes out
    // unchanged.
    o->GetTransfo()->GetWMatrix().Invert(inverse);
    *out = TransformDirection(inverse, *in);
}

// --- matrices ---

long GetTransfo(unsigned long object, unsigned long joint, DTTransfo** out)
{
    DTTransfo* t = ReadTransfo(object, joint);
    // One code stands for an unknown object, an unknown joint and a null output. The pointer given
    // on success is the object's live transform, not a copy.
    if (t == nullptr || out == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    *out = t;
    return EFR_OK;
}
long SetBoneLMat(unsigned long object, unsigned long joint, const DTMatrix* matrix)
{
    DTTransfo* t = nullptr;
    // The handle is checked before the matrix, so an unknown object fails even when the matrix is
    // null. For a known one, a null matrix changes nothing and returns EFR_OK.
    const long result = GetTransfo(object, joint, &t);
    if (result != EFR_OK)
    {
        return result;
    }
    if (matrix != nullptr)
    {
        t->GetLMatrix() = *matrix;
        Moved(*t);
    }
    return EFR_OK;
}
long SetLMat(unsigned long object, const DTMatrix* matrix)
{
    return SetBoneLMat(object, GameObjectInstance::kJointSelf, matrix);
}
DTMatrix* GetBoneLMat(unsigned long object, unsigned long joint)
{
    DTTransfo* t = ReadTransfo(object, joint);
    // The live local matrix, not a copy. Writing through the pointer does not mark the transform
    // as changed; SetBoneLMat writes and marks in one call.
    return t != nullptr ? &t->GetLMatrix() : nullptr;
}
DTMatrix* GetBoneWMat(unsigned long object, unsigned long joint)
{
    DTTransfo* t = ReadTransfo(object, joint);
    // The const is dropped only to fit the slot's type. Treat the matrix as read-only; the
    // placement functions change the local one instead.
    return t != nullptr ? const_cast<DTMatrix*>(&t->GetWMatrix()) : nullptr;
}
DTMatrix* GetLMat(unsigned long object)
{
    return GetBoneLMat(object, GameObjectInstance::kJointSelf);
}
DTMatrix* GetWMat(unsigned long object)
{
    return GetBoneWMat(object, GameObjectInstance::kJointSelf);
}

// --- groups, clipping, shadows ---

// A word of the object that logic sets and reads as it is (0 read when there is no object).
template <uint32_t GameObjectInstance::*kField>
void SetWord(unsigned long object, unsigned long value)
{
    // The field is a template argument, so each instance is a plain function with the signature
    // its slot needs, and one body serves several words.
    if (GameObjectInstance* o = Obj(object))
    {
        o->*kField = static_cast<uint32_t>(value);
    }
}
template <uint32_t GameObjectInstance::*kField>
unsigned long GetWord(unsigned long object)
{
    GameObjectInstance* o = Obj(object);
    return o != nullptr ? o->*kField : 0;
}

void EnableClipping(unsigned long object, int enable, unsigned long bits)
{
    if (GameObjectInstance* o = Obj(object))
    {
        // Changes just the given bits, on or off: 0x3 with bits 0x1 disabled becomes 0x2.
        o->muiClippingEnableFlags =
            enable != 0 ? (o->muiClippingEnableFlags | bits) : (o->muiClippingEnableFlags & ~static_cast<uint32_t>(bits));
    }
}
long EnableObject(unsigned long object, int enable)
{
    GameObjectInstance* o = Obj(object);
    if (o == nullptr)
    {
        return EFR_NO_GAME_OBJECT;
    }
    if (enable != 0)
    {
        o->Enable();
    }
    else
    {
        o->Disable();
    }
    return EFR_OK;
}
int IsEnabled(unsigned long object)
{
    GameObjectInstance* o = Obj(object);
    return o != nullptr && o->IsEnabled() ? 1 : 0;
}
// The world keeps the clipping reference object (and clears it when it is terminated).
unsigned long GetClippingReferenceObject()
{
    world::WorldManager* world = gpoWorldMgr.Get();
    return world != nullptr ? world->GetClippingReferenceObject() : 0;
}
// Returns EFR_OK even without a world, and the handle is passed on without being looked up here.
long SetClippingReferenceObject(unsigned long object)
{
    if (world::WorldManager* world = gpoWorldMgr.Get())
    {
        world->SetClippingReferenceObject(object);
    }
    return EFR_OK;
}
void GetClippingParams(unsigned long object, EFClippingParams* out)
{
    GameObjectInstance* o = out != nullptr ? Obj(object) : nullptr;
    if (o != nullptr)
    {
        *out = o->GetClippingParams();
    }
}
void SetClippingParams(unsigned long object, const EFClippingParams* params, int recursive)
{
    GameObjectInstance* o = params != nullptr ? Obj(object) : nullptr;
    if (o != nullptr)
    {
        // The recursive switch is passed on as a bool; the object itself carries the change
        // further.
        o->SetClippingParams(params, recursive != 0);
    }
}
void SetShadowParams(unsigned long object, const ShadowParams_* params)
{
    GameObjectInstance* o = params != nullptr ? Obj(object) : nullptr;
    if (o != nullptr)
    {
        // Called before the copy, so the object still holds its old parameters when it is told the
        // new mode.
        o->UpdateShadowState(params->muiMode);
        o->mShadowParams = *params;
    }
}
long GetShadowParams(unsigned long object, ShadowParams_* out)
{
    GameObjectInstance* o = out != nullptr ? Obj(object) : nullptr;
    if (o != nullptr)
    {
        *out = o->mShadowParams;
    }
    // The same value with or without an object, so the result does not show whether the output was
    // written.
    return 1;
}
void SetShadowReceiver(unsigned long object, int on)
{
    if (GameObjectInstance* o = Obj(object))
    {
        // The setting is kept twice, on the object and on its model. GetShadowReceiver reads the
        // object's flag, which also works while there is no model.
        o->muiGameObjFlags = on != 0 ? (o->muiGameObjFlags | GameObjectInstance::kFlagShadowReceiver)
                                     : (o->muiGameObjFlags & ~GameObjectInstance::kFlagShadowReceiver);
        if (EF3dObj* m = o->mpModel)
        {
            m->SetFlags(on != 0 ? (m->GetFlags() | EF3dObj::kFlagReceivesShadows)
                                : (m->GetFlags() & ~EF3dObj::kFlagReceivesShadows));
        }
    }
}
int GetShadowReceiver(unsigned long object)
{
    GameObjectInstance* o = Obj(object);
    return o != nullptr && (o->GetGameObjFlags() & GameObjectInstance::kFlagShadowReceiver) != 0 ? 1 : 0;
}
void DisplayInfo(unsigned long, const char*, unsigned long, unsigned long) {}

// Has its own body because this slot returns the word through a pointer, which the shared getter
// does not do.
void GetRenderGroup(unsigned long object, unsigned long* out)
{
    GameObjectInstance* o = out != nullptr ? Obj(object) : nullptr;
    if (o != nullptr)
    {
        *out = o->muiRenderGroup;
    }
}

// --- lists ---

bool Qualifies(const GameObjectInstance& object, uint32_t mask)
{
    // Mask 0 accepts all groups; otherwise one shared bit is enough. An object in groups 0x6
    // passes for 0x2 and not for 0x1. Killed objects fail in either case.
    return !object.IsKilled() && (mask == 0 || (object.muiGroupMask & mask) != 0);
}

// The cursor between calls is the handle of the next object, never its address: the object may be
// collected before the next call. A cursor whose object has gone or left the list ends the walk.
void* CursorOf(const GameObjectInstance* object)
{
    // Null means both the start and the end of a walk, so a call made after the last batch starts
    // again from the head.
    return object != nullptr ? reinterpret_cast<void*>(static_cast<uintptr_t>(object->GetUid())) : nullptr;
}

template <class Next, class InList>
long Walk(GameObjListQueryContext_t_* context, GameObjectInstance* head, Next next, InList inList)
{
    if (context == nullptr || context->mpBuffer == nullptr)
    {
        // A null buffer with capacity 0 counts as a range error, and a null buffer with room
        // claimed as a pointer error.
        return context == nullptr || context->muiCapacity != 0 ? EFR_NULL_POINTER : EFR_OUT_OF_RANGE;
    }
    if (context->muiCapacity == 0)
    {
        return EFR_OUT_OF_RANGE;
    }
    GameObjectInstance* at = head;
    if (context->mpCursor != nullptr)
    {
        world::WorldManager* world = gpoWorldMgr.Get();
        at = world != nullptr ? world->FindInTable(static_cast<unsigned long>(reinterpret_cast<uintptr_t>(context->mpCursor)))
                              : nullptr;
        // An object that moved to another list is still found by id, but following its link would
        // continue in that other list.
        if (at != nullptr && !inList(*at))
        {
            at = nullptr;
        }
    }
    uint32_t count = 0;
    for (; at != nullptr; at = next(at))
    {
        if (!Qualifies(*at, context->muiGroupMask))
        {
            continue;
        }
        // Tested only once an object qualifies, so a result of 0 means that at least one more is
        // waiting. Four objects with room for two give 2 ids and 0, then 2 ids and 1.
        if (count == context->muiCapacity)
        {
            break;
        }
        context->mpBuffer[count++] = at->GetUid();
    }
    context->muiCount = count;
    context->mpCursor = CursorOf(at);
    // 1 when the list is done, 0 when the cursor holds the next object. A finished walk may have a
    // count of 0.
    return at == nullptr ? 1 : 0;
}

// The world list an object is in, as its state flags put it there.
bool InWorldList(const GameObjectInstance& o, database::GameObjectWorldList_e_ list)
{
    // The order matters: a killed object counts as killed even when it is also in a cut scene, and
    // a cut scene comes before enabled or disabled.
    if (o.IsKilled())
    {
        return list == database::WORLD_LIST_KILL;
    }
    if (o.IsInCutScene())
    {
        return list == database::WORLD_LIST_CUTSCENE;
    }
    return list == (o.IsEnabled() ? database::WORLD_LIST_ENABLED : database::WORLD_LIST_DISABLED);
}

long ListObjects(database::GameObjectWorldList_e_ list, GameObjListQueryContext_t_* context)
{
    world::WorldManager* world = gpoWorldMgr.Get();
    world::GameObjectManager::Link* head = world != nullptr ? world->GetListHead(list) : nullptr;
    // Without a world the head is null, so a valid context gets a count of 0 and the result for a
    // finished list.
    return Walk(context, head != nullptr ? head->mpOwner : nullptr,
                [](GameObjectInstance* o) { return o->mWorldLink.mpNext != nullptr ? o->mWorldLink.mpNext->mpOwner : nullptr; },
                [list](const GameObjectInstance& o) { return o.mWorldLink.IsLinked() && InWorldList(o, list); });
}
long GetEnabledObjects(GameObjListQueryContext_t_* context)
{
    return ListObjects(database::WORLD_LIST_ENABLED, context);
}
long GetDisabledObjects(GameObjListQueryContext_t_* context)
{
    return ListObjects(database::WORLD_LIST_DISABLED, context);
}
long GetObjectsInCutScene(GameObjListQueryContext_t_* context)
{
    return ListObjects(database::WORLD_LIST_CUTSCENE, context);
}
long GetPipelineObjects(unsigned long type, GameObjListQueryContext_t_* context)
{
    // The type is used as an index into each object's next pointers, so it is checked before
    // anything is read.
    if (type >= PIPELINE_COUNT)
    {
        return EFR_OUT_OF_RANGE;
    }
    world::WorldManager* world = gpoWorldMgr.Get();
    const auto pipeline = static_cast<PipelineListType_e_>(type);
    // The membership test uses the world without a check. Walk calls it only for an object that
    // the world has just found, so the world exists by then.
    return Walk(context, world != nullptr ? world->GetPipelineHead(pipeline) : nullptr,
                [pipeline](GameObjectInstance* o) { return o->mapPipelineNext[pipeline]; },
                [world, pipeline](const GameObjectInstance& o)
                { return world->IsInPipeline(o, pipeline); });
}

long BroadcastMessage(BroadcastMessageContext_t_* context)
{
    if (context == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    // Cleared before the world is looked for, so the caller never reads a count from an earlier
    // broadcast.
    context->muiCount = 0;
    world::WorldManager* world = gpoWorldMgr.Get();
    if (world == nullptr)
    {
        return EFR_OK;
    }
    auto send = [context](GameObjectInstance& o)
    {
        // Judged at the moment of sending, so an object killed by an earlier message is passed
        // over. The count covers objects addressed, including those without a message function.
        if (Qualifies(o, context->muiGroupMask))
        {
            SendMessageTo(o.GetUid(), context->muiMessage, context->muiParameter, context->mpData);
            ++context->muiCount;
        }
    };
    // Scope 0 reaches enabled and cut-scene objects, 1 adds the disabled ones and 2 takes the
    // whole table. Any other scope sends nothing and still returns EFR_OK.
    if (context->muiScope == 0 || context->muiScope == 1)
    {
        // The lists' ids are taken first and each is looked up again before its message: a message may
        // kill, move or make any object, and a saved link would lead into another list.
        std::vector<unsigned long> ids;
        std::vector<database::GameObjectWorldList_e_> lists = {database::WORLD_LIST_ENABLED};
        if (context->muiScope == 1)
        {
            lists.push_back(database::WORLD_LIST_DISABLED);
        }
        lists.push_back(database::WORLD_LIST_CUTSCENE);
        for (database::GameObjectWorldList_e_ list : lists)
        {
            for (world::GameObjectManager::Link* link = world->GetListHead(list); link != nullptr; link = link->mpNext)
            {
                ids.push_back(link->mpOwner->GetUid());
            }
        }
        for (unsigned long id : ids)
        {
            GameObjectInstance* o = world->FindInTable(id);
            // The object must still be in one of the chosen lists, though not the same one. In
            // scope 0, an object disabled by an earlier message is skipped, while one that entered
            // a cut scene still gets its message.
            if (o != nullptr && std::any_of(lists.begin(), lists.end(),
                                            [o](database::GameObjectWorldList_e_ l) { return InWorldList(*o, l); }))
            {
                send(*o);
            }
        }
    }
    else if (context->muiScope == 2)
    {
        // Every live object of the table, by id: messages create and kill objects meanwhile.
        std::vector<unsigned long> ids;
        // The ids are taken once, so an object created by one of these messages does not get the
        // broadcast itself.
        world->CollectIds(ids);
        for (unsigned long id : ids)
        {
            if (GameObjectInstance* o = world->FindInTable(id))
            {
                send(*o);
            }
        }
    }
    return EFR_OK;
}

// --- the logic stack ---

long PushCurrentObject(unsigned long object)
{
    // Refused before the lookup, with its own code, so it is not mistaken for a missing object.
    if (object == kHandleSelf)
    {
        return EFR_WRONG_OBJECT;
    }
    GameObjectInstance* o = Obj(object);
    if (o == nullptr)
    {
        return EFR_NO_GAME_OBJECT;
    }
    // The stack is told which object is coming before the push that uses it. The flag on the push
    // marks the entry as one that PopCurrentObject may take off.
    Stack().SetPreparedGameObject(o);
    o->PushLogic(database::LOGIC_EXEC_PUSHED_OBJECT);
    return EFR_OK;
}
long PopCurrentObject()
{
    EFLogicStack& stack = Stack();
    // The depth is tested first, since an empty stack has no entry whose flag could be read. An
    // entry pushed for another reason is left alone, which keeps logic from popping its own
    // caller.
    if (stack.GetTop() == 0 || (stack.GetCurrentExecFlag() & database::LOGIC_EXEC_PUSHED_OBJECT) == 0)
    {
        return EFR_STACK_MISMATCH;
    }
    stack.GetCurrentLogicInstance()->PopLogic();
    return EFR_OK;
}

// --- interfaces ---

long RegisterInterfaces(unsigned long object, unsigned long count, LogicInterface_t_* records)
{
    // Count and pointer must agree: both empty or both given. Zero with null is valid and hands
    // the object an empty set.
    if ((count == 0) != (records == nullptr))
    {
        return EFR_INTERFACE_COUNT;
    }
    GameObjectInstance* o = Obj(object);
    if (o == nullptr)
    {
        return EFR_NO_GAME_OBJECT;
    }
    o->SetLogicInterfaces(count, records);
    return EFR_OK;
}
// Adds one record to the object's interfaces, where RegisterInterfaces hands over a whole set.
long RegisterInterface(unsigned long object, LogicInterface_t_ record)
{
    GameObjectInstance* o = Obj(object);
    if (o == nullptr)
    {
        return EFR_NO_GAME_OBJECT;
    }
    o->AddLogicInterface(record);
    return EFR_OK;
}
long QueryInterface(unsigned long object, unsigned long id, LogicInterface_t_** out)
{
    if (out == nullptr)
    {
        return EFR_NULL_POINTER;
    }
    GameObjectInstance* o = Obj(object);
    if (o == nullptr)
    {
        return EFR_NO_GAME_OBJECT;
    }
    *out = o->GetLogicInterface(id);
    // When the object has no such interface the output has already been set to null. With the
    // earlier errors it is not written.
    return *out != nullptr ? EFR_OK : EFR_NO_INTERFACE;
}

// --- culling results ---

int IsInFrustum(unsigned long object, long* code)
{
    GameObjectInstance* o = Obj(object);
    // The code is optional. It separates an object out of view from one that does not exist, since
    // both return 0.
    if (code != nullptr)
    {
        *code = o != nullptr ? EFR_OK : EFR_NO_GAME_OBJECT;
    }
    return o != nullptr && o->muiInView != 0 ? 1 : 0;
}
int IsLogicClipped(unsigned long object)
{
    GameObjectInstance* o = Obj(object);
    // Reads the instance's own logic flags. That is a different word from the one logic gets
    // through the GetLogicFlags slot, which holds the game-object flags.
    return o != nullptr && (o->GetLogicFlags() & database::GameLogicInstance::kLogicClippedOut) != 0 ? 1 : 0;
}

// --- Wii Remotes ---

void AssociateObjectWithWiimote(unsigned long object, unsigned long remote)
{
    if (GameObjectInstance* o = Obj(object))
    {
        // The second argument means removal: false here adds the remote, and true below takes it
        // away.
        o->AssociateWiimote(remote, false);
    }
}
void DisassociateObjectWithWiimote(unsigned long object, unsigned long remote)
{
    if (GameObjectInstance* o = Obj(object))
    {
        o->AssociateWiimote(remote, true);
    }
}
void ClearAssociatedWiimotes(unsigned long object)
{
    if (GameObjectInstance* o = Obj(object))
    {
        // Clears the whole word, which drops all remotes at once without naming them.
        o->muiWiimoteSoundFlags = 0;
    }
}
}  // namespace

// Fills the slots by name from the functions above. Several slots share a template, so a change to
// its body reaches each of them.
void InitGameObjEntries()
{
    ApiGameObj_& t = ApiTable<ApiGameObj_>(gApiGameObj);
    t.SetNextState = SetNextState;
    t.Sleep = Sleep;
    t.SetLogicFlag = SetLogicFlag;
    t.ResetLogicFlag = ResetLogicFlag;
    t.GetLogicFlags = GetLogicFlags;
    t.CreateGameObject = CreateGameObject;
    t.SetGameObjectVisible = SetGameObjectVisible;
    t.IsGameObjectVisible = IsGameObjectVisible;
    t.KillObject = KillObject;
    t.GetGameBuffer = GetGameBuffer;
    t.FreeGameBuffer = FreeGameBuffer;
    t.SetContextFlag = SetContextFlag;
    t.GetContextFlag = GetContextFlag;
    t.GetCurrentStateID = GetCurrentStateID;
    t.SendMessageTo = SendMessageTo;
    t.GetUID = GetUID;
    t.GetDefUid = GetDefUid;
    t.GetDefProxyUid = GetDefProxyUid;
    t.RegisterNotify = RegisterNotify;
    t.RegisterNotifyEx = RegisterNotifyEx;
    t.GetCurrentCallbackUserData = GetCurrentCallbackUserData;
    t.UnregisterNotify = UnregisterNotify;
    t.UnregisterAllNotify = UnregisterAllNotify;
    t.AddChild = AddChild;
    t.LeaveParent = LeaveParent;
    t.RemoveAllChildren = RemoveAllChildren;
    // The number is the matrix row, so the order right, up, at, position must stay in step with
    // GetRow.
    t.GetPosition = GetRow<3>;
    t.GetLookAt = GetRow<2>;
    t.GetLookUp = GetRow<1>;
    t.GetLookRight = GetRow<0>;
    t.Translate = Translate;
    t.SetTranslation = SetTranslation;
    t.Rotate = Rotate;
    t.RotateAround = RotateAround;
    t.SetRotation = SetRotation;
    t.AlignAtWith = AlignAtWith;
    t.LookAtAlignUp = LookAtAlignUp;
    t.LookUpAlignAt = LookUpAlignAt;
    t.TakeOrientation = TakeOrientation;
    t.SetIdentity = SetIdentity;
    t.TransformVector = TransformVector;
    t.InvertTransformVector = InvertTransformVector;
    t.GetRenderBSphere = GetRenderBSphere;
    t.SetRenderBSphere = SetRenderBSphere;
    t.SetGroupBitMask = SetWord<&GameObjectInstance::muiGroupMask>;
    t.GetGroupBitMask = GetWord<&GameObjectInstance::muiGroupMask>;
    t.EnableClipping = EnableClipping;
    t.EnableObject = EnableObject;
    t.IsEnabled = IsEnabled;
    t.GetClippingReferenceObject = GetClippingReferenceObject;
    t.SetClippingReferenceObject = SetClippingReferenceObject;
    t.GetClippingParams = GetClippingParams;
    t.SetClippingParams = SetClippingParams;
    t.SetShadowParams = SetShadowParams;
    t.GetShadowParams = GetShadowParams;
    t.SetShadowReceiver = SetShadowReceiver;
    t.GetShadowReceiver = GetShadowReceiver;
    t.DisplayInfo = DisplayInfo;
    t.SetTranslationSafe = SetTranslationSafe;
    t.SetLMat = SetLMat;
    t.GetLMat = GetLMat;
    t.GetWMat = GetWMat;
    t.SetBoneLMat = SetBoneLMat;
    t.GetBoneLMat = GetBoneLMat;
    t.GetBoneWMat = GetBoneWMat;
    t.GetTransfo = GetTransfo;
    t.GetNbJoints = GetNbJoints;
    t.ValidateJoint = ValidateJoint;
    t.SetTransparencyMode = SetTransparencyMode;
    t.GetTransparencyMode = GetTransparencyMode;
    t.GetObjectRenderStates = GetObjectRenderStates;
    t.SetObjectRenderStates = SetObjectRenderStates;
    t.EnableMirrorEffect = EnableMirrorEffect;
    t.GetParentID = GetParentID;
    t.GetParentJointIndex = GetParentJointIndex;
    t.FreezeJointLMatUpdate = FreezeJointLMatUpdate;
    t.GroupShadows = GroupShadows;
    // The setter is the shared one, but the getter is a function of its own because its slot
    // returns through a pointer.
    t.SetRenderGroup = SetWord<&GameObjectInstance::muiRenderGroup>;
    t.GetRenderGroup = GetRenderGroup;
    t.SetDefaultSurfaceType = SetWord<&GameObjectInstance::muiDefaultSurfaceType>;
    t.GetDefaultSurfaceType = GetWord<&GameObjectInstance::muiDefaultSurfaceType>;
    t.SetDefaultJointIdSound = SetWord<&GameObjectInstance::muiDefaultSoundJoint>;
    t.GetDefaultJointIdSound = GetWord<&GameObjectInstance::muiDefaultSoundJoint>;
    t.GetPipelineObjects = GetPipelineObjects;
    t.GetEnabledObjects = GetEnabledObjects;
    t.GetDisabledObjects = GetDisabledObjects;
    t.GetObjectsInCutScene = GetObjectsInCutScene;
    t.BroadcastMessage = BroadcastMessage;
    t.PushCurrentObject = PushCurrentObject;
    t.PopCurrentObject = PopCurrentObject;
    t.RegisterInterfaces = RegisterInterfaces;
    t.RegisterInterface = RegisterInterface;
    t.QueryInterface = QueryInterface;
    t.IsInFrustum = IsInFrustum;
    t.IsTransparent = IsTransparent;
    // Only a getter is offered: logic can read the stamp and not change it through the table.
    t.GetUniqueStamp = GetWord<&GameObjectInstance::muiUniqueStamp>;
    t.Has3dModel = Has3dModel;
    t.IsLogicClipped = IsLogicClipped;
    t.AssociateObjectWithWiimote = AssociateObjectWithWiimote;
    t.DisassociateObjectWithWiimote = DisassociateObjectWithWiimote;
    t.ClearAssociatedWiimotes = ClearAssociatedWiimotes;
}
