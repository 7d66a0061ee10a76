/*
 * Carries a game object from construction to destruction, whether it lies in a load unit's image
 * or is made at run time. Both routes meet in Complete, called by the run-time constructor itself
 * and through FinalConstruct for a placed object: it binds model, emitters, animation manager and
 * primitives, joins the proxy's and world's lists, then runs the logic constructor. FinalRelease
 * goes first on the way out, marking the object killed and running the logic destructor while its
 * parts still exist; Destroy then takes the parts down. The run-time flag in the id tells who owns
 * the memory. Subsystems are reached through service objects that may not be installed.
 */
#include "Engine/framework/Database/GameObjectInstance.h"

#include "Engine/framework/ParticleEngine/EmitterContainer.h"
#include "Engine/framework/ParticleEngine/ParticleEngine.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "Engine/framework/Collision/Physic/EFPhysic.h"
#include "Engine/framework/Collision/PrimitiveModel/EFPrimitiveModel.h"
#include "Engine/framework/Database/GameObjectAnimationServices.h"
#include "Engine/framework/Database/GameObjectDefinition.h"
#include "Engine/framework/Database/GameObjectDefinitionProxy.h"
#include "Engine/framework/Database/GameObjectModelServices.h"
#include "Engine/framework/Database/GameObjectSoundServices.h"
#include "Engine/framework/Database/SndMgrDefinition.h"
#include "Engine/framework/Database/ModelResource.h"
#include "Engine/framework/LogicStack/EFLogicStack.h"
#include "Engine/framework/Notification/EFNotificationMgr.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Debug/DTAssert.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/LoadInPlace/UidAllocContext.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Memory/MMMemory.h"

// Storage of DynGameObjectInstance objects: their Destroy runs the destructor by hand and gives
// the block back here instead of using delete.
kyv::SingletonPtr<memory::ObjectPoolGeneric> gpGameObjectInstancePool;

namespace database
{
GameObjectWorldInterface* GameObjectInstance::mspWorld = nullptr;
GameObjectInstance::FinalReleaseHook GameObjectInstance::mspfnFinalReleaseHook = nullptr;
// Incremented before use, so the first object gets stamp 1. Placed objects take a new stamp too,
// in place of the stored one.
uint32_t GameObjectInstance::msuiStampCounter = 0;
// Raised by the run-time constructor and lowered by ReleaseRuntimeId.
uint32_t GameObjectInstance::msuiRuntimeIdsHeld = 0;
// Placed objects that are killed but not yet destructed. FinalRelease or the image constructor
// raises it, Destroy lowers it.
uint32_t GameObjectInstance::msuiKilledPlacedHeld = 0;

namespace
{
// Compared for exact equality in InternalSetClippingParams, so an unused band must hold precisely
// this value.
const float kUnusedBand = -1.0f;
const uint32_t kDefaultOutOfViewClipping = 0x1569F;
const char kRuntimeNamePrefix[] = "dyngoi:";
// The prefix has 7 characters, so a name takes at most 7 + 24 = 31 characters and a terminator.
const unsigned kRuntimeNameChars = 24;  // of the definition's name

// The allocator is a local static, built at the first call, so it does not depend on the order in
// which other files' globals are initialised.
lip::UidAllocContext& RuntimeIds()
{
    static lip::UidAllocContext sIds("dynamic game object instances", GameObjectInstance::kRuntimeIdCount);
    return sIds;
}

// Creates the logic stack on first need, so callers can use the result without a null test.
EFLogicStack& Stack()
{
    EFLogicStack* stack = EFLogicStack::GetInstance();
    return stack != nullptr ? *stack : *EFLogicStack::Create();
}

// The type is read from the id, which is what makes the downcast in WalkChain valid. Null counts
// as no game object.
bool IsGameObject(const SpatialInstance* instance)
{
    return instance != nullptr && lip::UidType(instance->GetUid()) == UIDTYPE_GAME_OBJECT_INSTANCE;
}

// Decides ownership in the destructor: a run-time object's attributes and primitive model are heap
// blocks, a placed object's lie in its load unit.
bool IsRuntimeId(uint32_t uid)
{
    return (uid & lip::kUidRuntimeFlag) != 0;
}
}  // namespace

// The id is reserved before the base is built with it.
static unsigned long ReserveRuntimeId(const GameObjectDefinitionProxy* proxy)
{
    const unsigned short index = RuntimeIds().Reserve();
    if (index == lip::UidAllocContext::kNoIndex)
    {
        // The base constructor needs an id and a constructor cannot return failure, so running out
        // has to be ruled out before construction starts.
        DTFATAL("GameObjectInstance: no run-time id is free (the caller checks HasFreeRuntimeId)");
    }
    // Three parts are combined: the run-time base, the load-unit bits of the proxy's id, and the
    // index in the low 12 bits. Index 42 gives an id ending in 0x02A, and ReleaseRuntimeId masks
    // the same 12 bits to get 42 back.
    return GameObjectInstance::kRuntimeIdBase | (proxy->GetUid() & GameObjectInstance::kLoadUnitBits) |
           (index & 0xFFFu);
}

// The proxy must have a definition, since its fields are copied from here on. Those copies have to
// be finished before Complete, which reads the flags and the shadow mode.
GameObjectInstance::GameObjectInstance(GameObjectInstance* owner, GameObjectDefinitionProxy* proxy,
                                       const DTMatrix* placement)
    : GameLogicInstance(ReserveRuntimeId(proxy), owner)
{
    ++msuiRuntimeIdsHeld;
    // Must come before the assignments below, because it resets the proxy, flags and attribute
    // fields that they fill.
    InitRuntimeFields();
    mpProxy = proxy;
    GameObjectDefinition* def = proxy->GetDefinition();
    std::memset(mszName, 0, sizeof(mszName));
    std::snprintf(mszName, sizeof(mszName), "%s%.*s", kRuntimeNamePrefix, int(kRuntimeNameChars), def->GetName());
    CreateTransfo(nullptr);
    if (placement != nullptr)
    {
        mpTransfo->GetLMatrix() = *placement;
        // The matrix was written in place through a reference, so the change has to be reported to
        // the transform separately.
        mpTransfo->SetDirty();
    }
    muiStateFlags = def->muiInitialStateFlags;
    muiGameObjFlags = def->muiGameObjFlags;
    mShadowParams.muiMode = def->muiShadowMode;
    // The object gets its own copy, so changing its attributes leaves the definition's defaults
    // alone. The destructor frees it.
    if (def->muiDefaultAttributeSize != 0 && def->mpDefaultAttributes != nullptr)
    {
        mpLogicAttributes = MMMalloc(def->muiDefaultAttributeSize);
        std::memcpy(mpLogicAttributes, def->mpDefaultAttributes, def->muiDefaultAttributeSize);
        muiLogicAttributeSize = def->muiDefaultAttributeSize;
    }
    mpCodeResource = def->GetCodeResource();
    // Without a sound definition or installed sound services the manager stays null, as
    // InitRuntimeFields left it.
    if (def->mpSndMgrDefinition != nullptr)
    {
        if (const GameObjectSoundServices* sound = GameObjectSoundServices::Get())
        {
            mpSndMgr = sound->CreateSndMgr(*this, *def->mpSndMgrDefinition);
        }
    }
    muiRenderGroup = def->muiRenderGroup;
    // The pause state is held in two words. SetGameObjFlags keeps them in step later; the starting
    // flags were assigned directly, so they are mirrored here.
    if ((muiGameObjFlags & kFlagLogicPaused) != 0)
    {
        muiLogicFlags |= kLogicPaused;
    }
    // Has to be last: it runs the logic constructor, which should find the fields above filled.
    Complete();
}

// Gives the object its starting field values but no proxy, so GetDef returns null, and it does not
// call Complete.
GameObjectInstance::GameObjectInstance(unsigned long uid) : GameLogicInstance(uid, this)
{
    InitRuntimeFields();
}

// Fields left out of the initialiser list keep the image's values.
namespace
{
// These byte offsets let the two static functions below read the raw image before a constructor
// has turned stored offsets into pointers.
constexpr uint32_t kTransfoAt = 64;
// The local and world matrices at the start of a transform.
constexpr uint32_t kTransfoMatrixFloats = 32;
// 32 floats take 128 bytes, which is where the first link in kTransfoLinksAt starts, so the
// finite-number check covers exactly the bytes in front of the links.
static_assert(offsetof(DTTransfo, mWorldMatrix) + sizeof(DTMatrix) == kTransfoMatrixFloats * 4,
              "both matrices");
constexpr uint32_t kAttachmentLinksAt[3] = {72, 76, 80};
constexpr uint32_t kTransfoLinksAt[3] = {128, 132, 136};  // from the transform
constexpr uint32_t kPrimitiveModelAt = 416;
constexpr uint32_t kSndMgrAt = 356;
}  // namespace
// The transform and attachment links are pinned with SpatialInstance's layout.
LIP_STATIC_ASSERT_OFFSET(GameObjectInstance, mpPrimitiveModel, kPrimitiveModelAt)

const char* GameObjectInstance::CheckLipItem(const uint8_t* item, unsigned long available)
{
    // Works on the stored bytes before construction and returns null for an acceptable image, or a
    // message for the first rule it breaks. A null offset means the part is absent, which is
    // allowed.
    for (uint32_t at : kAttachmentLinksAt)
    {
        if (!lip::IsNullOffset(lip::StoredWordAt(item, at)))
        {
            return "a placed game object has stored attachment links (only null ones are read)";
        }
    }
    const uint32_t transfo = lip::StoredWordAt(item, kTransfoAt);
    if (!lip::IsNullOffset(transfo))
    {
        // Has to precede the reads below, which follow this offset to the links and the matrices.
        if (!lip::IsStoredSpanInside(transfo, sizeof(DTTransfo), available, 4))
        {
            return "a placed game object's transform lies outside its image";
        }
        for (uint32_t at : kTransfoLinksAt)
        {
            // The sum is formed in 64 bits, so a large stored offset cannot wrap round to a small
            // one.
            if (!lip::IsNullOffset(lip::StoredWordAt(item, uint64_t(transfo) + at)))
            {
                return "a placed game object's transform has stored links (only null ones are read)";
            }
        }
        // A NaN or an infinity would spread into the matrices computed from this transform.
        if (!lip::AreStoredFloatsFinite(item, transfo, kTransfoMatrixFloats))
        {
            return "a placed game object's transform holds a number that is not finite";
        }
    }
    const uint32_t sound = lip::StoredWordAt(item, kSndMgrAt);
    if (!lip::IsNullOffset(sound))
    {
        if (const char* fault = StoredSndMgr::Check(item, sound, available))
        {
            return fault;
        }
    }
    const uint32_t model = lip::StoredWordAt(item, kPrimitiveModelAt);
    if (lip::IsNullOffset(model))
    {
        // The primitive model is the last part checked, so an object without one has passed.
        return nullptr;
    }
    if (!lip::IsStoredSpanInside(model, sizeof(EFPrimitiveModel), available, 4))
    {
        return "a placed game object's primitive model lies outside its image";
    }
    return EFPrimitiveModel::CheckStored(item, model, available);
}

uint32_t GameObjectInstance::LipItemOwnedRanges(const uint8_t* item, unsigned long available,
                                                uint32_t (*ranges)[2], uint32_t room)
{
    (void)available;  // CheckLipItem has put the parts inside it
    // The result counts the parts found even when the array is too small, while only the first
    // `room` ranges are written. With room 1, a transform and a primitive model, the transform is
    // stored and the count still goes on to 2 or more. Each range is a start offset and the offset
    // just past the end.
    uint32_t n = 0;
    const uint32_t transfo = lip::StoredWordAt(item, kTransfoAt);
    if (!lip::IsNullOffset(transfo))
    {
        if (n < room)
        {
            ranges[n][0] = transfo;
            ranges[n][1] = transfo + sizeof(DTTransfo);
        }
        ++n;
    }
    const uint32_t sound = lip::StoredWordAt(item, kSndMgrAt);
    if (!lip::IsNullOffset(sound))
    {
        // Once the array is full the callee gets its start with a room of 0, so it can go on
        // counting without being handed a pointer beyond the end.
        n += StoredSndMgr::Parts(item, sound, n < room ? ranges + n : ranges, n < room ? room - n : 0);
    }
    const uint32_t model = lip::StoredWordAt(item, kPrimitiveModelAt);
    if (lip::IsNullOffset(model))
    {
        return n;
    }
    if (n < room)
    {
        ranges[n][0] = model;
        ranges[n][1] = model + sizeof(EFPrimitiveModel);
    }
    ++n;
    return n + EFPrimitiveModel::StoredParts(item, model, n < room ? ranges + n : ranges, n < room ? room - n : 0);
}

// Works in place over the loaded bytes: stored offsets and hashes become pointers, and parts that
// exist only at run time are reset. Binding waits for FinalConstruct.
GameObjectInstance::GameObjectInstance(const lip::RelocationContext& ctx) : GameLogicInstance(ctx)
{
    if (IsKilled())
    {
        ++msuiKilledPlacedHeld;  // stored killed: its load unit still holds it
    }
    // Until it is resolved, the pointer field holds the proxy's 32-bit id hash.
    const uint32_t proxyHash = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpProxy));
    // The type in the hash is tested before the query, so the cast is applied to nothing but a
    // definition proxy. Otherwise the object has no proxy, and GetDef returns null.
    mpProxy = proxyHash == 0xFFFFFFFFu || lip::UidType(proxyHash) != UIDTYPE_GAME_OBJECT_DEFINITION_PROXY
                  ? nullptr
                  : static_cast<GameObjectDefinitionProxy*>(ctx.InternalQueryByHash(proxyHash));
    muiUniqueStamp = ++msuiStampCounter;
    ctx.RelocateField(mpSndMgr);
    if (mpSndMgr != nullptr)
    {
        const GameObjectSoundServices* sound = GameObjectSoundServices::Get();
        // The relocated pointer refers to a stored description, which the service turns into a
        // manager. Without the service it must become null, because the destructor treats a
        // non-null value as a manager to destroy.
        mpSndMgr = sound != nullptr ? sound->BuildStoredSndMgr(ctx, mpSndMgr) : nullptr;
    }
    ctx.RelocateField(mpLogicAttributes);
    // Attributes are kept only if they are 4-byte aligned and lie wholly inside the unit's data.
    // An address ending in 2, for example, is dropped, and the size is then cleared so that
    // GetLogicAttributes reports a matching pair.
    if (mpLogicAttributes != nullptr &&
        (reinterpret_cast<uintptr_t>(mpLogicAttributes) % 4 != 0 || !ctx.IsInsideData(mpLogicAttributes, muiLogicAttributeSize)))
    {
        mpLogicAttributes = nullptr;
    }
    if (mpLogicAttributes == nullptr)
    {
        muiLogicAttributeSize = 0;
    }
    // The image may hold any bits in these fields. BindToResources and the destructor would take a
    // non-null value for a live object and destroy it.
    mpModel = nullptr;
    mpAnimationMgr = nullptr;
    mpEmitterContainer = nullptr;
    std::memset(maDynamicGeometryGroup, 0, sizeof(maDynamicGeometryGroup));
    ctx.RelocateField(mpPrimitiveModel);
    if (mpPrimitiveModel != nullptr && ctx.IsInsideData(mpPrimitiveModel, sizeof(EFPrimitiveModel)))
    {
        // Constructed over its own stored bytes with no allocation, so the destructor later ends
        // it by an explicit call and frees nothing.
        new (mpPrimitiveModel) EFPrimitiveModel(ctx);
    }
    else
    {
        mpPrimitiveModel = nullptr;
    }
    // Neighbours stored in the image mean nothing after loading; the links start detached, with
    // this object as owner.
    mWorldLink = {nullptr, nullptr, this};
    mProxyLink = {nullptr, nullptr, this};
    for (unsigned i = 0; i < PIPELINE_COUNT; ++i)
    {
        mapPipelineNext[i] = nullptr;
        mapPipelineBack[i] = nullptr;
    }
    muiPipelinePass = muiPipelineMembership = 0;
}

// Shared by the two constructors that do not start from an image and so have no stored values to
// keep.
void GameObjectInstance::InitRuntimeFields()
{
    maUnread152[0] = maUnread152[1] = 0;
    muiGameObjFlags = 0;
    mpProxy = nullptr;
    mProxyLink = {nullptr, nullptr, this};
    muiGroupMask = 0;
    muiRenderGroup = 0;
    muiUniqueStamp = ++msuiStampCounter;
    muiSpare192 = 0;
    muiAnimPassCounter = 0;
    muiWiimoteSoundFlags = 0;
    muiClippingEnableFlags = 0;
    mClippingParams.mfHysteresis = 0.1f;
    for (EFClippingBand& band : mClippingParams.maBands)
    {
        band = {kUnusedBand, kDefaultOutOfViewClipping, 0};
    }
    muiCurrentClipFlags = 0;
    muiInView = 0;
    miBand = 0;
    muiShadowCasterIndex = 0xFFFFFFFFu;
    // The run-time constructor later replaces just the mode with the definition's; the other
    // shadow values stay as set here.
    mShadowParams = {kShadowNone, 0.2f, 2.0f, 1.0f, 128, kJointSelf, {0.0f, -1.0f, 0.0f}, 0.2f, 4.0f, 128, 1.0f};
    mWorldLink = {nullptr, nullptr, this};
    for (unsigned i = 0; i < PIPELINE_COUNT; ++i)
    {
        mapPipelineNext[i] = nullptr;
        mapPipelineBack[i] = nullptr;
    }
    mpSndMgr = nullptr;
    muiLogicAttributeSize = 0;
    mpLogicAttributes = nullptr;
    mpModel = nullptr;
    mpAnimationMgr = nullptr;
    mpEmitterContainer = nullptr;
    std::memset(maDynamicGeometryGroup, 0, sizeof(maDynamicGeometryGroup));
    muiDefaultSurfaceType = 0;
    muiDefaultSoundJoint = kJointSelf;
    // Allocated on the heap, unlike a placed object's, and deleted by the destructor when the id
    // carries the run-time flag.
    mpPrimitiveModel = new EFPrimitiveModel();
    maUnread420[0] = maUnread420[1] = 0;
    muiPipelinePass = muiPipelineMembership = 0;
}

// Null until installed. Sound and animation services are tested before use; for models a non-null
// mpModel serves as the test, since only the service creates one.
const GameObjectModelServices* GameObjectModelServices::mspServices = nullptr;
const GameObjectSoundServices* GameObjectSoundServices::mspServices = nullptr;
const GameObjectAnimationServices* GameObjectAnimationServices::mspServices = nullptr;

// Parts go in order of dependence, users before what they use, and their pointers are cleared on
// the way.
GameObjectInstance::~GameObjectInstance()
{
    // The animation manager goes first: its nodes point into the model instance.
    if (mpAnimationMgr != nullptr && GameObjectAnimationServices::Get() != nullptr)
    {
        GameObjectAnimationServices::Get()->DestroyAnimationMgr(mpAnimationMgr);
    }
    mpAnimationMgr = nullptr;
    // The emitters hang on the object's transforms and joints: they go before the model instance.
    DestroyEmitters();
    // Its sounds go on as orphans (or stop) before the object they follow goes.
    if (mpSndMgr != nullptr && GameObjectSoundServices::Get() != nullptr)
    {
        GameObjectSoundServices::Get()->DestroySndMgr(mpSndMgr);
    }
    mpSndMgr = nullptr;
    // Model instances exist only while their services are installed (the engine's whole run).
    if (const GameObjectModelServices* models = mpModel != nullptr ? GameObjectModelServices::Get() : nullptr)
    {
        // The top bit of the mode is ignored: 0x80000000 alone masks to 0 and counts as no shadow.
        // BindToResources adds the caster by the same test. Removal comes before DestroyModel,
        // while the object still has its model.
        if ((mShadowParams.muiMode & 0x7FFFFFFFu) != 0)
        {
            models->RemoveShadowCaster(*this);
        }
        models->DestroyModel(mpModel);
    }
    mpModel = nullptr;
    // The physics object's body is built on the primitives below: it goes first.
    if (mpPhysic != nullptr)
    {
        mpPhysic->Destroy();
        mpPhysic = nullptr;
    }
    // Run-time objects own heap blocks for both parts. For a placed object the attributes need no
    // action, as their bytes belong to the load unit.
    if (IsRuntimeId(GetUid()))
    {
        MMFree(mpLogicAttributes);
        delete mpPrimitiveModel;
    }
    else if (mpPrimitiveModel != nullptr)
    {
        mpPrimitiveModel->~EFPrimitiveModel();  // its bytes belong to the load unit
    }
    mpLogicAttributes = nullptr;
    mpPrimitiveModel = nullptr;
    // Both links must leave their lists before the storage goes, or their neighbours would point
    // to a dead object.
    mWorldLink.Unlink();
    mProxyLink.Unlink();
    if (mspWorld != nullptr)
    {
        mspWorld->RemoveFromPipelines(this);
        mspWorld->ReleaseCamerasOf(this);
    }
}

// Needs the live object for its id, so DynGameObjectInstance calls it ahead of the destructor.
void GameObjectInstance::ReleaseRuntimeId()
{
    RuntimeIds().Release(static_cast<unsigned short>(GetUid() & 0xFFFu));
    --msuiRuntimeIdsHeld;
}

// A run-time object is deleted together with its storage; a placed one is only destructed, since
// its load unit owns the memory.
void GameObjectInstance::Destroy()
{
    if (IsRuntimeId(GetUid()))
    {
        delete this;
    }
    else
    {
        // Read beforehand because the killed flag lies in the object that is about to be
        // destructed.
        const bool counted = IsKilled();
        this->~GameObjectInstance();
        // Its load unit forgot it in the destruction: it is no killed object that a lookup could find.
        if (counted)
        {
            --msuiKilledPlacedHeld;
        }
    }
}

// The order matters: the id is read from the live object, then the destructor runs, and the block
// returns to the pool last.
void DynGameObjectInstance::Destroy()
{
    ReleaseRuntimeId();
    this->~DynGameObjectInstance();
    gpGameObjectInstancePool->Free(this);
}

void GameObjectInstance::FinalConstruct()
{
    Complete();
}

// Binding comes first and the logic constructor last, so logic starts with its model, joints and
// emitters in place and the object already in the proxy's and world's lists.
void GameObjectInstance::Complete()
{
    BindToResources();
    if (mpProxy != nullptr)
    {
        mpProxy->AddInstance(this);
    }
    if (mspWorld != nullptr)
    {
        mspWorld->AddGameObject(this);
    }
    if (GameObjectDefinition* def = GetDef())
    {
        // Replaces the value a placed object had in its image; without a definition the current
        // value stays.
        muiClippingEnableFlags = def->muiClippingEnableFlags;
    }
    // The logic stack has to be told which object the next call concerns. FinalRelease and
    // CallMessageFunc do the same.
    Stack().SetPreparedGameObject(this);
    CallLogicConstructorFunc();
}

// May run on an object that is already bound: the earlier emitters and animation manager are
// destroyed, and the model instance is replaced when the definition lists a model resource.
void GameObjectInstance::BindToResources()
{
    // The model instance is made from the last model resource the definition lists. Animations, state
    // machines, sequences, trees and particle emitters come with their subsystems.
    const GameObjectDefinition* def = GetDef();
    const GameObjectModelServices* models = GameObjectModelServices::Get();
    for (uint32_t i = 0; models != nullptr && def != nullptr && i < def->muiModelCount; ++i)
    {
        const lip::ItemHead* item = static_cast<const lip::ItemHead*>(def->mppModels[i]);
        // The list can hold empty entries and items of other types, which are passed over.
        if (item == nullptr || lip::UidType(item->GetUid()) != UIDTYPE_MODEL_RESOURCE)
        {
            continue;
        }
        if (mpModel != nullptr)
        {
            // With two model resources A and B, an instance of A is made, destroyed here, and
            // replaced by one of B.
            models->DestroyModel(mpModel);
        }
        mpModel = models->CreateModel(*this, *static_cast<const ModelResource*>(def->mppModels[i]));
    }
    CreateEmitters();
    if (mpModel != nullptr)
    {
        if ((muiGameObjFlags & kFlagLit) == 0)
        {
            models->LightObject(*mpModel, 0);
        }
        // The receiving bit is cleared and then rebuilt from the object's own flags, whatever the
        // new model came with. The casting bit is only added.
        uint32_t flags = models->GetFlags(*mpModel) & ~GameObjectModelServices::kFlagReceivesShadows;
        if ((mShadowParams.muiMode & 0x7FFFFFFFu) != 0)
        {
            models->AddShadowCaster(*this);
            flags |= GameObjectModelServices::kFlagCastsShadows;
        }
        if ((muiGameObjFlags & kFlagShadowReceiver) != 0)
        {
            flags |= GameObjectModelServices::kFlagReceivesShadows;
        }
        models->SetFlags(*mpModel, flags);
    }
    if (const GameObjectAnimationServices* animation = GameObjectAnimationServices::Get())
    {
        if (mpAnimationMgr != nullptr)
        {
            animation->DestroyAnimationMgr(mpAnimationMgr);
        }
        mpAnimationMgr = animation->CreateAnimationMgr(*this);
        if (mpAnimationMgr != nullptr)
        {
            // The new manager is given the pause and clipping state that the object already holds,
            // so rebinding does not lose it.
            animation->SetPaused(*mpAnimationMgr, (muiGameObjFlags & kFlagAnimPaused) != 0);
            animation->SetClipFlags(*mpAnimationMgr, muiCurrentClipFlags);
        }
    }
    if (mpPrimitiveModel == nullptr)
    {
        return;
    }
    // A run-time object gets its primitives from the model. A placed one has them stored and just
    // needs them tied to transforms below.
    if (mpModel != nullptr && IsRuntimeId(GetUid()))
    {
        models->CreatePrimitives(*mpModel, *this);
        return;
    }
    const unsigned long count = mpPrimitiveModel->GetNbPrimitives();
    for (unsigned long i = 0; i < count; ++i)
    {
        EFPrimitive* prim = mpPrimitiveModel->GetPrimitiveFromIndex(i);
        if (prim != nullptr)
        {
            // Primitives marked kJointSelf follow the object's own transform, others a joint of
            // the model. Without a model the joint lookup gives null.
            prim->SetTransfo(prim->GetJointIndex() == kJointSelf ? mpTransfo : InternalGetObjectTransfo(prim->GetJointIndex()));
        }
    }
}

void GameObjectInstance::CreateEmitters()
{
    // A new container each binding; the emitters of the last one go with it.
    DestroyEmitters();
    // The model resource the model instance is made from: the last one the definition lists.
    const ModelResource* model = nullptr;
    const GameObjectDefinition* def = GetDef();
    for (uint32_t i = 0; def != nullptr && i < def->muiModelCount; ++i)
    {
        const lip::ItemHead* item = static_cast<const lip::ItemHead*>(def->mppModels[i]);
        if (item != nullptr && lip::UidType(item->GetUid()) == UIDTYPE_MODEL_RESOURCE)
        {
            model = static_cast<const ModelResource*>(def->mppModels[i]);
        }
    }
    if (model == nullptr || model->GetEmitterCount() == 0)
    {
        // The container stays null when there is nothing to emit, and the other methods test for
        // that.
        return;
    }
    mpEmitterContainer = new particle_engine::EmitterContainer();
    particle_engine::ParticleEngine* engine = particle_engine::ParticleEngine::GetInstance();
    for (uint32_t i = 0; i < model->GetEmitterCount(); ++i)
    {
        const ModelResource::EmitterRecord* r = model->GetEmitter(i);
        if (r->mpDefinition == nullptr)
        {
            continue;
        }
        DTTransfo* parent = mpTransfo;
        if (r->muiJoint != ModelResource::kEmitterOnObject)
        {
            uint32_t index = 0;
            // GetJointIndex returns 0 when it finds the joint. If the joint is unknown or has no
            // transform, the emitter hangs on the object itself instead of being lost.
            DTTransfo* joint = model->GetJointIndex(r->muiJoint, &index) == 0 ? InternalGetObjectTransfo(index) : nullptr;
            parent = joint != nullptr ? joint : mpTransfo;
        }
        engine->AddEmitter(r->mpDefinition, &r->mLocalMatrix, parent, mpEmitterContainer, r->muiEmitterId, false,
                           nullptr);
    }
    // Pausing and enabling act on the container, so the object's current state is applied after
    // its emitters have been added.
    if ((muiGameObjFlags & kFlagParticlesPaused) != 0)
    {
        mpEmitterContainer->Pause(true);
    }
    if (!IsEnabled())
    {
        mpEmitterContainer->Enable(false);
    }
}

// Clearing the pointer makes a second call harmless, which matters because both rebinding and the
// destructor come through here.
void GameObjectInstance::DestroyEmitters()
{
    if (mpEmitterContainer != nullptr)
    {
        mpEmitterContainer->Terminate();
        delete mpEmitterContainer;
        mpEmitterContainer = nullptr;
    }
}

// First stage of the end: the object leaves the lists and runs its logic destructor but stays in
// memory, marked killed, until Destroy.
void GameObjectInstance::FinalRelease()
{
    if (IsKilled())
    {
        return;  // released once: a second request would kill and destruct twice
    }
    if (mpAnimationMgr != nullptr && GameObjectAnimationServices::Get() != nullptr)
    {
        GameObjectAnimationServices::Get()->StopAll(*mpAnimationMgr);
    }
    EFNotificationMgr* registry = EFNotificationMgr::GetEngineRegistry();
    const unsigned long uid = GetUid();
    if (registry != nullptr)
    {
        // Listeners are told before anything is unlinked, while the object still has its proxy,
        // parent and children.
        registry->Notify(EF_NOTIFY_FINAL_RELEASE, uid, uid, reinterpret_cast<void*>(uid), false);
    }
    if (mspWorld != nullptr)
    {
        mspWorld->RequestKill(this);
    }
    if (mpProxy != nullptr)
    {
        mpProxy->RemoveInstance(this);
    }
    // Set before the logic destructor runs, so if that code calls FinalRelease, Enable or Disable
    // on this object again, the call is turned away.
    muiStateFlags |= kStateKilled;
    if (!IsRuntimeId(GetUid()))
    {
        ++msuiKilledPlacedHeld;
    }
    if (mspfnFinalReleaseHook != nullptr)
    {
        mspfnFinalReleaseHook(this);
    }
    Stack().SetPreparedGameObject(this);
    CallLogicDestructorFunc();
    // Done after the logic destructor, so that registrations made by it are removed as well.
    if (registry != nullptr)
    {
        registry->UnregisterAllOwnerNotify(uid);
        registry->UnregisterAllObjectNotify(this);
    }
    // The family links are cut last, which lets the logic destructor still reach parent and
    // children.
    RemoveAllChildren(kSnapToParent);
    LeaveParent(kSnapToParent);
}

// `data` is required, `size` may be null. An object without attributes yields a null pointer and
// size 0.
void GameObjectInstance::GetLogicAttributes(void** data, unsigned long* size) const
{
    *data = mpLogicAttributes;
    if (size != nullptr)
    {
        *size = muiLogicAttributeSize;
    }
}

// Null both without a proxy and for a proxy that has no definition, so callers have to test the
// result.
GameObjectDefinition* GameObjectInstance::GetDef() const
{
    return mpProxy != nullptr ? mpProxy->GetDefinition() : nullptr;
}

void GameObjectInstance::ApplyPhysicsStateRule()
{
    // EFPhysic keeps its state word's invariants on every change (bits 16-19, the side buffer).
}

// Passes changed flags on to the parts they concern, then stores the word. Storing comes last
// because the comparisons need the old value.
void GameObjectInstance::SetGameObjFlags(unsigned long flags)
{
    uint32_t next = static_cast<uint32_t>(flags);
    const uint32_t changed = next ^ muiGameObjFlags;
    // Skips the pause handling when none of bits 2 to 6 changed. A flag handled inside this block
    // must lie within the mask.
    if ((changed & 0x7C) != 0)
    {
        if ((changed & kFlagParticlesPaused) != 0 && mpEmitterContainer != nullptr)
        {
            mpEmitterContainer->Pause((next & kFlagParticlesPaused) != 0);
        }
        if ((changed & kFlagAnimPaused) != 0 && mpAnimationMgr != nullptr && GameObjectAnimationServices::Get() != nullptr)
        {
            GameObjectAnimationServices::Get()->SetPaused(*mpAnimationMgr, (next & kFlagAnimPaused) != 0);
        }
        if ((changed & kFlagLogicPaused) != 0)
        {
            muiLogicFlags = (next & kFlagLogicPaused) != 0 ? (muiLogicFlags | kLogicPaused)
                                                           : (muiLogicFlags & ~kLogicPaused);
        }
        if ((changed & kFlagPhysicsPaused) != 0)
        {
            if (mpPhysic != nullptr)
            {
                if ((next & kFlagPhysicsPaused) != 0)
                {
                    mpPhysic->SetFlags(0x100);
                }
                else
                {
                    mpPhysic->ResetFlags(0x100);
                }
            }
            else
            {
                // Without a physics object the pause request is refused: the bit is taken out of
                // the new value, so the stored flags do not claim a pause that nothing carries
                // out.
                next &= ~kFlagPhysicsPaused;
            }
        }
    }
    if (mpModel != nullptr && ((next ^ muiGameObjFlags) & kFlagLit) != 0)
    {
        GameObjectModelServices::Get()->LightObject(*mpModel, (next & kFlagLit) != 0 ? 1 : 0);
    }
    muiGameObjFlags = next;
}

void GameObjectInstance::UpdateShadowState(unsigned long mode)
{
    // Casters are registered through the model instance with the shadow manager; without one, nothing.
    (void)mode;
}

long GameObjectInstance::CallMessageFunc(unsigned long message, unsigned long argument, void* data)
{
    // The prepared object is shared state on the logic stack and may still be the one from another
    // object's call, so it is set before each message.
    Stack().SetPreparedGameObject(this);
    return InternalCallMessageFunc(message, argument, data);
}

void GameObjectInstance::InternalSetCurrentClipping(unsigned long flags)
{
    muiLogicFlags = (flags & kClipLogic) != 0 ? (muiLogicFlags | kLogicClippedOut) : (muiLogicFlags & ~kLogicClippedOut);
    if (((flags ^ muiCurrentClipFlags) & (kClipPhysics | kClipPhysicsB)) != 0 && mpPhysic != nullptr)
    {
        // Both bits are cleared before the wanted ones are set, so no stale bit survives. Going
        // from both clips to kClipPhysics alone clears 0xC0 and then sets 0x40.
        mpPhysic->ResetFlags(0xC0);
        const uint32_t bits = ((flags & kClipPhysics) != 0 ? 0x40u : 0u) | ((flags & kClipPhysicsB) != 0 ? 0x80u : 0u);
        if (bits != 0)
        {
            mpPhysic->SetFlags(bits);
        }
    }
    // Stored after the comparison above, which needs the previous flags.
    muiCurrentClipFlags = static_cast<uint32_t>(flags);
    if (mpAnimationMgr != nullptr && GameObjectAnimationServices::Get() != nullptr)
    {
        GameObjectAnimationServices::Get()->SetClipFlags(*mpAnimationMgr, muiCurrentClipFlags);
    }
}

void GameObjectInstance::InternalSetClippingParams(const EFClippingParams* params)
{
    // Moves the current band down to the nearest one in use under the new parameters. From band 2,
    // with 1 and 2 unused and 0 in use, it ends at 0. An index beyond the array is skipped without
    // being read, and if no band is in use miBand keeps its value.
    for (int band = miBand; band >= 0; --band)
    {
        if (band < int(EFClippingParams::kBandCount) && params->maBands[band].mfDistance != kUnusedBand)
        {
            miBand = static_cast<int16_t>(band);
            break;
        }
    }
    mClippingParams = *params;
    // Bit 0 is rebuilt from the first band on each call, while bit 1 is set along with it but not
    // cleared here. Flags 0x3 become 0x2 for a first distance of -1 and stay 0x3 for 10.
    muiClippingEnableFlags &= ~0x1u;
    if (params->maBands[0].mfDistance > 0.0f)
    {
        muiClippingEnableFlags |= 0x3u;
    }
}

// Game objects along a sibling chain from `at`, each followed by its own children's chain; the walk stops
// at the first instance that is not a game object. Recursion follows the depth only.
template <class Fn>
static void WalkChain(SpatialInstance* at, Fn& fn)
{
    for (; IsGameObject(at); at = at->GetNextSibling())
    {
        // An object is handled before its children, and its sibling link is read after both, so
        // `fn` must not change the hierarchy.
        fn(*static_cast<GameObjectInstance*>(at));
        WalkChain(at->GetFirstChild(), fn);
    }
}

// Reaches the descendants and the later siblings with theirs, but not the object itself, so
// callers treat it first. Among siblings A, B and C, a call on B covers B's children, then C and
// C's children, but not A.
template <class Fn>
void GameObjectInstance::WalkGameObjectTree(Fn fn)
{
    WalkChain(mpFirstChild, fn);
    WalkChain(mpNextSibling, fn);
}

void GameObjectInstance::SetCurrentClipping(unsigned long flags, bool recursive)
{
    InternalSetCurrentClipping(flags);
    if (recursive)
    {
        WalkGameObjectTree([flags](GameObjectInstance& object) { object.InternalSetCurrentClipping(flags); });
    }
}

void GameObjectInstance::SetClippingParams(const EFClippingParams* params, bool recursive)
{
    const EFClippingParams copy = *params;  // params may be a member of an object the walk changes
    InternalSetClippingParams(&copy);
    if (recursive)
    {
        WalkGameObjectTree([&copy](GameObjectInstance& object) { object.InternalSetClippingParams(&copy); });
    }
}

bool GameObjectInstance::IsVisible() const
{
    return mpModel != nullptr &&
           (GameObjectModelServices::Get()->GetFlags(*mpModel) & GameObjectModelServices::kFlagVisible) != 0;
}

void GameObjectInstance::SetVisibility(bool visible)
{
    // Both bits change together, so a hidden object does not go on casting a shadow.
    SetModelFlags(GameObjectModelServices::kFlagVisible | GameObjectModelServices::kFlagCastsShadows, visible);
}

// The result is inverted: true means failure, with `parent` left untouched, and false means the
// index was written.
bool GameObjectInstance::GetParentJointIndex(unsigned long joint, unsigned long* parent) const
{
    uint32_t index = 0;
    if (mpModel == nullptr ||
        !GameObjectModelServices::Get()->GetParentJointIndex(*mpModel, static_cast<uint32_t>(joint), &index))
    {
        return true;
    }
    *parent = index;
    return false;
}

// Null without a model; CreateEmitters then falls back to the object's own transform.
DTTransfo* GameObjectInstance::InternalGetObjectTransfo(unsigned long joint) const
{
    return mpModel != nullptr ? GameObjectModelServices::Get()->GetJointTransfo(*mpModel, static_cast<uint32_t>(joint))
                              : nullptr;
}

// Changes just the given bits and keeps the rest. Without a model the request is dropped and not
// remembered for a later one.
void GameObjectInstance::SetModelFlags(uint32_t bits, bool on)
{
    if (mpModel != nullptr)
    {
        const GameObjectModelServices& models = *GameObjectModelServices::Get();
        const uint32_t f = models.GetFlags(*mpModel);
        models.SetFlags(*mpModel, on ? (f | bits) : (f & ~bits));
    }
}

// Returns whether the object ends up enabled: false for a killed one, true if it already was.
bool GameObjectInstance::Enable()
{
    if (IsKilled())
    {
        return false;
    }
    if (IsEnabled())
    {
        return true;
    }
    muiStateFlags |= kStateEnabled;
    if (mpEmitterContainer != nullptr)
    {
        mpEmitterContainer->Enable(true);
    }
    // During a cut scene the world list and the shadow bit are left alone; ExitCutScene later
    // picks the list from the state flag.
    if (!IsInCutScene())
    {
        SetModelFlags(GameObjectModelServices::kFlagCastsShadows, true);
        if (mspWorld != nullptr)
        {
            mspWorld->MoveToList(this, WORLD_LIST_ENABLED);
        }
    }
    return true;
}

// Mirrors Enable: true means the object is now disabled, and a killed object gives false.
bool GameObjectInstance::Disable()
{
    if (IsKilled())
    {
        return false;
    }
    if (!IsEnabled())
    {
        return true;
    }
    muiStateFlags &= ~kStateEnabled;
    if (mpEmitterContainer != nullptr)
    {
        mpEmitterContainer->Enable(false);
    }
    if (!IsInCutScene())
    {
        SetModelFlags(GameObjectModelServices::kFlagCastsShadows, false);
        if (mspWorld != nullptr)
        {
            mspWorld->MoveToList(this, WORLD_LIST_DISABLED);
        }
    }
    return true;
}

// The enabled flag is not touched, so ExitCutScene can tell where the object belongs. A killed
// object is not moved, as its removal has already been requested from the world.
void GameObjectInstance::EnterCutScene()
{
    if (IsInCutScene())
    {
        return;
    }
    muiStateFlags |= kStateInCutScene;
    if (mspWorld != nullptr && !IsKilled())
    {
        mspWorld->MoveToList(this, WORLD_LIST_CUTSCENE);
    }
}

void GameObjectInstance::ExitCutScene()
{
    if (!IsInCutScene())
    {
        return;
    }
    muiStateFlags &= ~kStateInCutScene;
    if (mspWorld != nullptr && !IsKilled())
    {
        // Uses the flag as it stands now, so an Enable or Disable made during the cut scene takes
        // effect on the list here.
        mspWorld->MoveToList(this, IsEnabled() ? WORLD_LIST_ENABLED : WORLD_LIST_DISABLED);
    }
}

void GameObjectInstance::AssociateWiimote(unsigned long remote, bool dissociate)
{
    if (remote > 3)
    {
        return;
    }
    // Remotes 0 to 3 use bits 4 to 7: remote 0 gives 0x10 and remote 3 gives 0x80. The range test
    // above keeps the shift within them.
    const uint32_t bit = 0x10u << remote;
    muiWiimoteSoundFlags = dissociate ? (muiWiimoteSoundFlags & ~bit) : (muiWiimoteSoundFlags | bit);
}
}  // namespace database
