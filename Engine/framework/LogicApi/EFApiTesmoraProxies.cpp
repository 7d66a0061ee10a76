// gApiTesmora's character proxies, phantoms, penetration queries, listeners and the environment
// triangles under a contact. Each entry checks its arguments in the order given with its slot, calls the
// physics layer and copies its answer into logic's records; a refused call changes nothing.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <boost/make_shared.hpp>

#include "Engine/Libraries/Tesmora/ActorUtils.h"
#include "Engine/Libraries/Tesmora/CharacterProxy.h"
#include "Engine/Libraries/Tesmora/Phantom.h"
#include "Engine/Libraries/Tesmora/PhysicsSystem.h"
#include "Engine/Libraries/Tesmora/StaticCollision.h"
#include "Engine/Libraries/Tesmora/Tesmora.h"
#include "Engine/framework/Collision/ObjCollision/EFObjCollisionKinds.h"
#include "Engine/framework/Collision/Physic/EFPhysic.h"
#include "Engine/framework/Collision/Tesmora/ModelCollisionPrimitive.h"
#include "Engine/framework/Collision/Tesmora/TesmoraPhysicsUtils.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/GameLogic/EFGameLogicMgr.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/ModelInstance/EF3dObj.h"
#include "Engine/framework/Notification/EFNotificationMgr.h"
#include "Engine/framework/World/WorldManager.h"
#include "Libraries/Base/Memory/MMMemory.h"

using database::GameObjectInstance;
using Tesmora::Actor;
using Tesmora::CharacterProxy;

namespace
{
// Size of the stack buffers used by the queries that allocate their answer. It goes to the physics
// layer as the capacity, so raising it costs stack space in both callers.
constexpr unsigned long kScratchResults = 32;
constexpr unsigned long kTargetIsOwner = 0xFFFFFFFFul;

// Turns a logic handle into a game object. A missing world manager gives null just like an unknown
// handle, so callers need a single null test.
GameObjectInstance* Obj(unsigned long handle)
{
    world::WorldManager* world = gpoWorldMgr.Get();
    return world != nullptr ? world->GetGameObject(handle) : nullptr;
}

// The type test has to come before the static_cast, which checks nothing itself. Null and
// non-phantom actors both come back as null, so callers refuse them alike.
Tesmora::Phantom* PhantomOf(Actor* actor)
{
    return actor != nullptr && Tesmora::IsPhantom(*actor) ? static_cast<Tesmora::Phantom*>(actor) : nullptr;
}

// Null when the keyed actor is not static collision, for example a rigid body. The key is only
// meaningful to the collision returned here.
Tesmora::StaticCollision* StaticOf(const TesmoraKeyedCollidable_& keyed)
{
    return Tesmora::CastToStaticCollision(keyed.mpActor);
}

// A new array of exactly n results (n may be 0), given back through DeleteLinearCastResultArray.
TesmoraLinearCastResult_* NewResults(const TesmoraLinearCastResult_* from, unsigned long n)
{
    // With n of 0, new[] still returns a non-null pointer, so the caller owes a delete even for an
    // empty answer.
    TesmoraLinearCastResult_* array = new TesmoraLinearCastResult_[n];
    std::copy(from, from + n, array);
    return array;
}

// The owner behind a collision-primitive actor, when it is a live game object.
GameObjectInstance* OwnerOf(Actor* actor)
{
    // Walks from the actor to its primitive, then to the primitive's owner and the game object. A
    // failed step carries null on to the next, so one return covers every broken link.
    Tesmora::CollisionPrimitiveActor* cp = Tesmora::CastToCollisionPrimitiveActor(actor);
    const Tesmora::ModelCollisionPrimitive* primitive =
        cp != nullptr ? dynamic_cast<const Tesmora::ModelCollisionPrimitive*>(cp->GetCollisionPrimitive().get())
                      : nullptr;
    database::PhysicsInstance* owner = primitive != nullptr ? primitive->GetOwner() : nullptr;
    GameObjectInstance* object = owner != nullptr ? dynamic_cast<GameObjectInstance*>(owner) : nullptr;
    // The world must return this very object for its uid, and the object must not be killed.
    // Otherwise the actor counts as having no owner.
    return object != nullptr && Obj(object->GetUid()) == object && !object->IsKilled() ? object : nullptr;
}

// --- character proxies ---
long CreateCamera(unsigned long id, float radius, const DTVector3d* offset)
{
    if (offset == nullptr)
        return EFR_NULL_POINTER;
    GameObjectInstance* object = Obj(id);
    if (object == nullptr)
        return EFR_PHYSICS_NO_GAME_OBJECT;
    // Only an object without physics gets some made here, filled from its model's collision
    // primitives if it has a model. Existing physics is kept, and the sphere is added to it.
    if (object->GetPhysic() == nullptr)
    {
        EFPhysic* made = object->CreatePhysic(1);
        if (made != nullptr && object->mpModel != nullptr)
            object->mpModel->SetCollisionPrimitives(*made, object);
    }
    GameObjectInstance* running = Obj(kHandleSelf);
    Tesmora::PhysicsSystem* system = Tesmora::GetDefaultPhysicsSystem();
    // This step is optional: without a running object, its physics or a physics system it is
    // skipped, and the sphere is still created.
    if (running != nullptr && running->GetPhysic() != nullptr && system != nullptr)
        Tesmora::Utils::CreateGameObjFromOldPhysics(*running->GetPhysic(), *system, system->GetDefaultWorld());
    EFPhysic* physic = object->GetPhysic();
    if (physic == nullptr)
        return EFR_NULL_POINTER;
    database::EFObjCollisionPrim* volume = physic->GetCollisionModel().CreatePrimaryVolume(
        *object->CreateTransfo(nullptr), EFPRIM_SPHERE);
    if (volume == nullptr)
        return EFR_NULL_POINTER;
    volume->SetJointIndex(GameObjectInstance::kJointSelf);
    volume->SetMaxRadius(radius);
    // The offset is added to the translation the volume already has. A volume at (0, 1, 0) with an
    // offset of (0, 0, 2) ends at (0, 1, 2).
    volume->SetTrans(volume->GetTrans() + *offset);
    volume->SetIntAttribBits(0, 0x2);  // the phantom kind, through the override
    return EFR_OK;
}

long GetCollidableFromCharProxy(CharacterProxy*, Actor**)
{
    return EFR_OK;
}

long CreateCharacterProxy(unsigned long id, const TesmoraCharacterProxyCinfo_* cinfo, CharacterProxy** out)
{
    // The pointers are tested before the object is looked up, so a null record with an unknown id
    // gives EFR_NULL_POINTER. A refusal leaves *out as it was, unlike GetCharacterProxyHandle,
    // which clears it first.
    if (cinfo == nullptr || out == nullptr)
        return EFR_NULL_POINTER;
    GameObjectInstance* object = Obj(id);
    if (object == nullptr)
        return EFR_PHYSICS_NO_GAME_OBJECT;
    // The object must already have physics; none is made here, in contrast to CreateCamera.
    if (object->GetPhysic() == nullptr)
        return EFR_NULL_POINTER;
    *out = Tesmora::Utils::CreateCharacterProxy(*object->GetPhysic(), *cinfo);
    return EFR_OK;
}

long GetCharacterProxyHandle(unsigned long id, CharacterProxy** out)
{
    if (out == nullptr)
        return EFR_NULL_POINTER;
    *out = nullptr;
    // The caller's pointer is already null at this point, so no refusal below can leave a stale
    // proxy in it.
    GameObjectInstance* object = Obj(id);
    if (object == nullptr)
        return EFR_PHYSICS_NO_GAME_OBJECT;
    if (object->GetPhysic() == nullptr)
        return EFR_NULL_POINTER;
    *out = Tesmora::GetCharacterProxyHandle(*object->GetPhysic());
    return EFR_OK;
}

long SetCharacterProxyShape(CharacterProxy*, void*)
{
    return EFR_OK;
}
long GetCharacterProxyShape(CharacterProxy*, void**)
{
    return EFR_OK;
}
long DestroyCharacterProxy(CharacterProxy*)
{
    return EFR_OK;
}

long GetCharacterProxyVelocity(CharacterProxy* proxy, DTVector3d* out)
{
    if (proxy == nullptr || out == nullptr)
        return EFR_NULL_POINTER;
    proxy->GetLinearVelocity(*out);
    return EFR_OK;
}
long SetCharacterProxyVelocity(CharacterProxy* proxy, const DTVector3d* v)
{
    if (proxy == nullptr || v == nullptr)
        return EFR_NULL_POINTER;
    // Writes the base velocity, while the getter reads the linear velocity, so the pair goes
    // through two different proxy members.
    proxy->SetBaseLinearVelocity(*v);
    return EFR_OK;
}
long GetCharacterProxyPosition(CharacterProxy* proxy, DTVector3d* out)
{
    if (proxy == nullptr || out == nullptr)
        return EFR_NULL_POINTER;
    proxy->GetPosition(*out);
    return EFR_OK;
}
long SetCharacterProxyPosition(CharacterProxy* proxy, const DTVector3d* p)
{
    if (proxy == nullptr || p == nullptr)
        return EFR_NULL_POINTER;
    proxy->SetPosition(*p);
    return EFR_OK;
}
long GetCharacterProxyCinfo(CharacterProxy* proxy, TesmoraCharacterProxyCinfo_* out)
{
    if (proxy == nullptr || out == nullptr)
        return EFR_NULL_POINTER;
    proxy->GetCInfo(*out);
    return EFR_OK;
}
long SetCharacterProxyCinfo(CharacterProxy* proxy, const TesmoraCharacterProxyCinfo_* in)
{
    if (proxy == nullptr || in == nullptr)
        return EFR_NULL_POINTER;
    proxy->SetCInfo(*in);
    return EFR_OK;
}
long CheckCharacterProxySupport(CharacterProxy* proxy, const DTVector3d* direction, TesmoraSupportSurfaceInfo_* out)
{
    if (proxy == nullptr || direction == nullptr || out == nullptr)
        return EFR_NULL_POINTER;
    proxy->CheckSupport(*direction, *out);
    return EFR_OK;
}
long QueryCharacterContacts(CharacterProxy* proxy, TesmoraCharacterManifoldInfo_** array, unsigned long* count)
{
    // *array must be null on entry, so an array the caller still owns cannot be overwritten and
    // lost.
    if (proxy == nullptr || array == nullptr || count == nullptr || *array != nullptr)
        return EFR_NULL_POINTER;
    std::vector<TesmoraCharacterManifoldInfo_> contacts;
    proxy->QueryContacts(contacts);
    *count = contacts.size();
    // Without contacts nothing is allocated: *array stays null and the count is 0. Otherwise the
    // memory comes from MMMalloc and must go back through MMFree, not through
    // DeleteLinearCastResultArray, which uses delete[].
    if (!contacts.empty())
    {
        *array = static_cast<TesmoraCharacterManifoldInfo_*>(MMMalloc(contacts.size() * sizeof(contacts[0])));
        std::copy(contacts.begin(), contacts.end(), *array);
    }
    return EFR_OK;
}
long QueryCharacterContactsPrealloc(CharacterProxy* proxy, unsigned long capacity, TesmoraCharacterManifoldInfo_* array,
                                    unsigned long* count)
{
    if (proxy == nullptr || array == nullptr || count == nullptr)
        return EFR_NULL_POINTER;
    std::vector<TesmoraCharacterManifoldInfo_> contacts;
    proxy->QueryContacts(contacts);
    *count = contacts.size();
    // The count reports the contacts found, not those copied. With a capacity of 1 and 3 contacts,
    // one record is written and the count says 3, so a caller must read no more than the smaller
    // of the two. A capacity of 0 copies nothing and is accepted.
    std::copy(contacts.begin(), contacts.begin() + std::min<size_t>(capacity, contacts.size()), array);
    return EFR_OK;
}

// --- phantoms ---
long QueryPhantomPenetrations(Actor* actor, TesmoraLinearCastResult_** array, unsigned long* count)
{
    // The old value of *array is not looked at and gets replaced, so a caller reusing the variable
    // must delete the earlier array first.
    Tesmora::Phantom* phantom = PhantomOf(actor);
    if (phantom == nullptr || array == nullptr || count == nullptr)
        return EFR_NULL_POINTER;
    TesmoraLinearCastResult_ scratch[kScratchResults];
    // In and out value: the buffer's capacity on the way in, the number of results on the way out.
    unsigned long n = kScratchResults;
    phantom->GetPenetrations(scratch, n, nullptr);
    *array = NewResults(scratch, n);
    *count = n;
    return EFR_OK;
}
long QueryPhantomPenetrationsPrealloc(Actor* actor, unsigned long capacity, TesmoraLinearCastResult_* array,
                                      unsigned long* count)
{
    // The order of checks shows in the answer: a capacity of 0 is refused with EFR_OUT_OF_RANGE
    // even when the actor is null too.
    if (array == nullptr)
        return EFR_NULL_POINTER;
    if (capacity == 0)
        return EFR_OUT_OF_RANGE;
    Tesmora::Phantom* phantom = PhantomOf(actor);
    if (phantom == nullptr || count == nullptr)
        return EFR_NULL_POINTER;
    // The query writes straight into the caller's array. A local carries the capacity in and the
    // result count back, so *count is set only once the query is done.
    unsigned long n = capacity;
    phantom->GetPenetrations(array, n, nullptr);
    *count = n;
    return EFR_OK;
}
long QueryFreePhantomPenetrations(void* shape, const DTMatrix* matrix, unsigned long capacity,
                                  TesmoraLinearCastResult_* array, unsigned long* count)
{
    if (array == nullptr)
        return EFR_NULL_POINTER;
    if (capacity == 0)
        return EFR_OUT_OF_RANGE;
    return shape == nullptr || matrix == nullptr || count == nullptr ? EFR_NULL_POINTER : EFR_OK;
}
long QueryClosestPoint(Actor* actor, TesmoraLinearCastResult_* out, unsigned long* count)
{
    // A valid phantom gets a count of 0 and an untouched record, so callers must look at the count
    // before reading out.
    Tesmora::Phantom* phantom = PhantomOf(actor);
    if (phantom == nullptr || out == nullptr || count == nullptr)
        return EFR_NULL_POINTER;
    *count = 0;
    return EFR_OK;
}
long QueryClosestPointTwoColls(Actor* a, Actor* b, void* out, unsigned long* count)
{
    return a == nullptr || b == nullptr || out == nullptr || count == nullptr ? EFR_NULL_POINTER : EFR_OK;
}
long EvaluatePhantomExistingPenetrations(Actor* actor)
{
    return actor == nullptr ? EFR_NULL_POINTER : EFR_OK;
}

long SetPhantomPositionAndLinearCast(Actor* actor, const TesmoraLinearCastCinfo_* cast, TesmoraLinearCastResult_** hits,
                                     unsigned long* hitCount, TesmoraLinearCastResult_** startHits,
                                     unsigned long* startCount)
{
    Tesmora::Phantom* phantom = PhantomOf(actor);
    // As in QueryCharacterContacts, *hits must be null on entry. The start-hit arguments are left
    // out of this test because they are optional.
    if (phantom == nullptr || hits == nullptr || *hits != nullptr || hitCount == nullptr || cast == nullptr)
        return EFR_NULL_POINTER;
    TesmoraLinearCastResult_ scratch[kScratchResults];
    // n is the capacity in and the hit count out. No buffer is passed for start hits, only the
    // counter the call takes.
    unsigned long n = kScratchResults, starts = 0;
    phantom->LinearCastGetAllHits(*cast, nullptr, scratch, n, nullptr, starts);
    // No hits leave *hits null, where QueryPhantomPenetrations returns an empty array.
    // DeleteLinearCastResultArray accepts both.
    if (n != 0)
        *hits = NewResults(scratch, n);
    *hitCount = n;
    // The start count is written only when both start arguments are given, and it is 0 then.
    // *startHits itself is never written.
    if (startHits != nullptr && startCount != nullptr)
        *startCount = 0;
    return EFR_OK;
}

// A box phantom's primitive: the physics layer's view of one box it owns.
class AabbPhantomPrimitive : public Tesmora::ModelCollisionPrimitive
{
public:
    // The box has to be the primitive's first shape, because AabbPhantomSetAabb looks at
    // GetShapes()[0] and nothing else.
    explicit AabbPhantomPrimitive(DTTransfo* transfo) : mBox(transfo)
    {
        // Only the first attribute word is given; aggregate initialisation sets the remaining ones
        // to zero.
        uint32_t words[kEFAttributeWordCount] = {0x2};  // a phantom
        mBox.SetDefaultAttribs(words);
        mBox.SetJointIndex(GameObjectInstance::kJointSelf);
        AddShape(mBox);
    }
    database::EFObjCollisionBBox mBox;
};

long CreateAabbPhantom(Actor** out)
{
    if (out == nullptr)
        return EFR_NULL_POINTER;
    GameObjectInstance* running = Obj(kHandleSelf);
    Tesmora::PhysicsSystem* system = Tesmora::GetDefaultPhysicsSystem();
    // The phantom takes its transform from the object whose logic is running, so the call is
    // refused when there is none. *out is not written then.
    if (running == nullptr || system == nullptr)
        return EFR_NULL_POINTER;
    boost::shared_ptr<AabbPhantomPrimitive> primitive =
        boost::make_shared<AabbPhantomPrimitive>(running->CreateTransfo(nullptr));
    *out = system->GetActorFactory().Create(Tesmora::ACTORTYPE_PHANTOM, primitive);
    return EFR_OK;
}
long DestroyAabbPhantom(Actor* actor)
{
    if (actor == nullptr)
        return EFR_NULL_POINTER;
    // The actor leaves its world before it is freed, so the world is not left holding a deleted
    // actor. The caller's own pointer is not cleared, unlike in the array deleters below.
    actor->RemoveFromWorld();
    delete actor;
    return EFR_OK;
}
long AabbPhantomSetAabb(Actor* actor, const DTVector3d* min, const DTVector3d* max)
{
    Tesmora::CollisionPrimitiveActor* cp = Tesmora::CastToCollisionPrimitiveActor(actor);
    if (cp == nullptr || min == nullptr || max == nullptr)
        return EFR_NULL_POINTER;
    // Any collision-primitive actor whose first shape is a box gets through here, not just those
    // from CreateAabbPhantom. An empty shape list is caught before index 0 is read.
    const auto* primitive = dynamic_cast<const Tesmora::ModelCollisionPrimitive*>(cp->GetCollisionPrimitive().get());
    auto* box = primitive != nullptr && primitive->GetShapeCount() != 0
                    ? dynamic_cast<database::EFObjCollisionBBox*>(primitive->GetShapes()[0])
                    : nullptr;
    if (box == nullptr)
        return EFR_NULL_POINTER;
    const DTVector3d size = *max - *min;
    // The box is placed by its centre, halfway between the corners: min (0, 0, 0) and max (2, 4,
    // 6) give (1, 2, 3).
    box->SetTrans(*min + size * 0.5f);
    box->GetShapeT().SetHalfExtents(size);
    box->SetMaxRadius(size.Length());
    return EFR_OK;
}

// --- listeners ---
long RegisterListener(Actor* actor, unsigned long target, unsigned long type, unsigned long callback)
{
    GameObjectInstance* owner = OwnerOf(actor);
    EFNotificationMgr* registry = EFNotificationMgr::GetEngineRegistry();
    // The type is range-checked as a plain number, before it is cast to the enum.
    if (owner == nullptr || registry == nullptr || type >= EF_NOTIFY_TYPE_COUNT)
        return EFR_NULL_POINTER;
    // Allocated after the checks, so a refused call has nothing to free. The registry receives the
    // pointer and this function keeps none.
    EFLogicCallbackData* data = new EFLogicCallbackData();
    data->mpGameObject = owner;
    data->muiUserValue = static_cast<uint32_t>(callback);
    // The owner is the listener, and the all-ones target stands for the owner as well. With an
    // owner uid of 5, that target registers 5 listening to 5.
    registry->RegisterNotify(static_cast<EFNotifyType_e_>(type), target == kTargetIsOwner ? owner->GetUid() : target,
                             owner->GetUid(), EFGameLogicMgr::ExecLogicCallback, data);
    // The cast needs no null test, since OwnerOf found the owner through this same cast.
    // Registration has two halves, the registry entry and the actor's contact type, and
    // UnregisterListener undoes both.
    Tesmora::CastToCollisionPrimitiveActor(actor)->RegisterContactListenerType(static_cast<uint32_t>(type));
    return EFR_OK;
}
long UnregisterListener(Actor* actor, unsigned long target, unsigned long type)
{
    GameObjectInstance* owner = OwnerOf(actor);
    EFNotificationMgr* registry = EFNotificationMgr::GetEngineRegistry();
    if (owner == nullptr || registry == nullptr || type >= EF_NOTIFY_TYPE_COUNT)
        return EFR_NULL_POINTER;
    // The target is translated exactly as in RegisterListener, so the same arguments name the same
    // registration.
    registry->UnregisterNotify(static_cast<EFNotifyType_e_>(type), target == kTargetIsOwner ? owner->GetUid() : target,
                               owner->GetUid());
    Tesmora::CastToCollisionPrimitiveActor(actor)->UnregisterContactListenerType(static_cast<uint32_t>(type));
    return EFR_OK;
}

// --- environment triangles ---
long GetFloorCollidableHandle(Actor** out)
{
    return out == nullptr ? EFR_NULL_POINTER : EFR_OK;
}
// Shared by the three table slots GetFloorID, GetEnvCollPrimHandle and GetFloorMagicPreset, which
// take no arguments.
long DoesNothing()
{
    return EFR_OK;
}
long GetFloorAttribs(const TesmoraKeyedCollidable_* keyed, EnvPrimAttribs_* out)
{
    if (keyed == nullptr || out == nullptr)
        return EFR_NULL_POINTER;
    Tesmora::StaticCollision* level = StaticOf(*keyed);
    const EnvPrimAttribs_* attributes = level != nullptr ? level->GetAttributes(keyed->muiKey) : nullptr;
    // Missing attributes are not an error: the record is zeroed and the result is still EFR_OK, so
    // the result code cannot tell the two cases apart.
    if (attributes != nullptr)
        *out = *attributes;
    else
        std::memset(out, 0, sizeof(*out));
    return EFR_OK;
}
long GetFloorTriangleVertices(const TesmoraKeyedCollidable_* keyed, DTVector3d* corners)
{
    if (keyed == nullptr || corners == nullptr)
        return EFR_NULL_POINTER;
    Tesmora::StaticCollision* level = StaticOf(*keyed);
    // The corners are read into a local first, so a failed lookup leaves the caller's array as it
    // was.
    DTVector3d read[3];
    if (level == nullptr || !level->GetTriangle(keyed->muiKey, read))
        return EFR_FAILURE;
    std::copy(read, read + 3, corners);
    return EFR_OK;
}
long GetCollisionPolygonCInfo(const TesmoraKeyedCollidable_* keyed, TesmoraCollisionPolygonCInfo_* out,
                              unsigned long flags)
{
    if (keyed == nullptr || out == nullptr)
        return EFR_NULL_POINTER;
    Tesmora::StaticCollision* level = StaticOf(*keyed);
    long result = EFR_OK;
    // Bit 0x1 asks for the plane and bit 0x4 for the corners alone; both need the triangle, hence
    // the mask 0x5. A missing triangle sets the result to 1 but does not stop the fields below
    // from being filled.
    if ((flags & 0x5) != 0)
    {
        DTVector3d corners[3];
        if (level == nullptr || !level->GetTriangle(keyed->muiKey, corners))
            result = 1;
        else
        {
            std::copy(corners, corners + 3, out->maCorners);
            if ((flags & 0x1) != 0)
            {
                // The corner order decides which way the normal points. Corners (0, 2, 0), (0, 2,
                // 1), (1, 2, 0) give the normal (0, 1, 0) and the plane constant -2, so each
                // corner satisfies n.p + d = 0.
                DTVector3d n = (corners[1] - corners[0]).CrossProduct(corners[2] - corners[0]);
                const float length = n.Length();
                // Corners on one line have a cross product of zero length. The normal then stays
                // zero instead of being divided by zero.
                if (length > 0.0f)
                    n = n * (1.0f / length);
                out->mPlane = EGPlane(n, -n.DotProduct(corners[0]));
            }
        }
    }
    // Unlike the triangle bits, these two leave their field alone when there is no static
    // collision, and the result does not report it.
    if ((flags & 0x2) != 0 && level != nullptr)
        out->miEdgeGrabMask = level->GetEdgeGrabMask(0, keyed->muiKey);
    // The record receives the pointer the level returned, whereas GetFloorAttribs copies the
    // contents.
    if ((flags & 0x8) != 0 && level != nullptr)
        out->mpAttributes = level->GetAttributes(keyed->muiKey);
    return result;
}
long DeleteKeyedCollidableArray(TesmoraKeyedCollidable_** array)
{
    if (array == nullptr)
        return EFR_NULL_POINTER;
    // The array must come from new[]. Deleting null is harmless and the pointer is cleared
    // afterwards, so a second call does no damage.
    delete[] *array;
    *array = nullptr;
    return EFR_OK;
}
long DeleteLinearCastResultArray(TesmoraLinearCastResult_** array)
{
    if (array == nullptr)
        return EFR_NULL_POINTER;
    // The counterpart of NewResults, for the arrays from QueryPhantomPenetrations and
    // SetPhantomPositionAndLinearCast.
    delete[] *array;
    *array = nullptr;
    return EFR_OK;
}
}  // namespace

void InitTesmoraProxyEntries()
{
    // gApiTesmora is raw storage viewed as the function table. Only the slots named below are
    // assigned, and the others keep what they hold. A new entry above stays unreachable for logic
    // until it gets a line here.
    ApiTesmora_& t = *reinterpret_cast<ApiTesmora_*>(gApiTesmora);
    t.CreateCamera = CreateCamera;
    t.GetCollidableFromCharProxy = GetCollidableFromCharProxy;
    t.GetFloorCollidableHandle = GetFloorCollidableHandle;
    t.GetCollisionPolygonCInfo = GetCollisionPolygonCInfo;
    t.CreateCharacterProxy = CreateCharacterProxy;
    t.GetCharacterProxyHandle = GetCharacterProxyHandle;
    t.SetCharacterProxyShape = SetCharacterProxyShape;
    t.GetCharacterProxyShape = GetCharacterProxyShape;
    t.DestroyCharacterProxy = DestroyCharacterProxy;
    t.GetCharacterProxyVelocity = GetCharacterProxyVelocity;
    t.SetCharacterProxyVelocity = SetCharacterProxyVelocity;
    t.GetCharacterProxyPosition = GetCharacterProxyPosition;
    t.SetCharacterProxyPosition = SetCharacterProxyPosition;
    t.GetCharacterProxyCinfo = GetCharacterProxyCinfo;
    t.SetCharacterProxyCinfo = SetCharacterProxyCinfo;
    t.CheckCharacterProxySupport = CheckCharacterProxySupport;
    t.QueryCharacterContacts = QueryCharacterContacts;
    t.QueryCharacterContactsPrealloc = QueryCharacterContactsPrealloc;
    t.QueryPhantomPenetrations = QueryPhantomPenetrations;
    t.QueryPhantomPenetrationsPrealloc = QueryPhantomPenetrationsPrealloc;
    t.QueryFreePhantomPenetrations = QueryFreePhantomPenetrations;
    t.QueryClosestPoint = QueryClosestPoint;
    t.QueryClosestPointTwoColls = QueryClosestPointTwoColls;
    t.EvaluatePhantomExistingPenetrations = EvaluatePhantomExistingPenetrations;
    t.RegisterListener = RegisterListener;
    t.UnregisterListener = UnregisterListener;
    t.SetPhantomPositionAndLinearCast = SetPhantomPositionAndLinearCast;
    t.CreateAabbPhantom = CreateAabbPhantom;
    t.DestroyAabbPhantom = DestroyAabbPhantom;
    t.AabbPhantomSetAabb = AabbPhantomSetAabb;
    t.GetFloorID = DoesNothing;
    t.GetEnvCollPrimHandle = DoesNothing;
    t.GetFloorAttribs = GetFloorAttribs;
    t.GetFloorMagicPreset = DoesNothing;
    t.GetFloorTriangleVertices = GetFloorTriangleVertices;
    t.DeleteKeyedCollidableArray = DeleteKeyedCollidableArray;
    t.DeleteLinearCastResultArray = DeleteLinearCastResultArray;
}
