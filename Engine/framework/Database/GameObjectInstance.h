// A game object: a logic-driven instance of a game-object definition that owns what is built from the
// definition's resources and takes part in the world's id table, lists and pipelines.
//
// Placed objects (load-unit item type 42) are built in place and completed by FinalConstruct once their
// load unit is ready; run-time objects (DynGameObjectInstance) are built in an element of the game-object
// pool through a definition proxy. Both are finally released (logic destructor, kill request) and then
// destroyed by the world at its kill point. Main thread only.
//
// Model instances, animation managers, emitter containers, sound managers and shadow casting belong to
// subsystems that build them later: their fields are kept, and an object without them behaves as the
// rules for "no model instance" (and the like) say.
#pragma once

#include <cstdint>

#include "Engine/framework/Database/GameLogicInstance.h"
#include "Engine/framework/Database/GameObjectTypes.h"
#include "Engine/framework/Database/GameObjectWorldInterface.h"
#include "Libraries/Base/Collections/DTIntrusiveLink.h"
#include "Libraries/Base/Collections/Singleton.h"
#include "Libraries/Base/Memory/ObjectPool.h"

class DTMatrix;
class EF3dObj;
class EFAnimationMgr;
namespace particle_engine
{
class EmitterContainer;
}

namespace database
{
class EFPrimitiveModel;
class GameObjectDefinition;
class GameObjectDefinitionProxy;
class SndMgr;

class GameObjectInstance : public GameLogicInstance
{
public:
    typedef DTIntrusiveLink<GameObjectInstance> Link;

    // State flags.
    static constexpr uint32_t kStateKilled = 0x100;
    static constexpr uint32_t kStateEnabled = 0x400;
    static constexpr uint32_t kStateInCutScene = 0x800;
    // GameObjFlags acted on here.
    static constexpr uint32_t kFlagGlobalPause = 0x1;
    static constexpr uint32_t kFlagScaledTime = 0x2;
    static constexpr uint32_t kFlagAnimPaused = 0x4;
    static constexpr uint32_t kFlagPhysicsPaused = 0x8;
    static constexpr uint32_t kFlagLogicPaused = 0x10;
    static constexpr uint32_t kFlagTimersHeld = 0x20;
    static constexpr uint32_t kFlagParticlesPaused = 0x40;
    static constexpr uint32_t kFlagLit = 0x100;
    static constexpr uint32_t kFlagShadowReceiver = 0x200;
    static constexpr uint32_t kFlagNotDrawnByBatch = 0x1000;  // batched, never drawn by the world's passes
    static constexpr uint32_t kFlagAlwaysInView = 0x2000;     // in view of every camera, not culled
    // Unique ids of run-time objects: 0x2A800000 | the proxy's load-unit bits | an index of 4096.
    static constexpr uint32_t kRuntimeIdBase = 0x2A800000u;
    static constexpr uint32_t kLoadUnitBits = 0x7FF000u;
    static constexpr unsigned kRuntimeIdCount = 4096;
    // A joint id that names the object itself.
    static constexpr uint32_t kJointSelf = 0x7FFFFFFFu;

    // Run-time form (what DynGameObjectInstance builds): a new id, the definition's flags, attributes,
    // code resource and render group, a transform at the placement (null: identity), then bound, entered
    // into the world and the proxy's list, and its logic constructor called. The caller made sure an id
    // is free (HasFreeRuntimeId).
    GameObjectInstance(GameObjectInstance* owner, GameObjectDefinitionProxy* proxy, const DTMatrix* placement);
    // In place over a load-unit item; completed by FinalConstruct.
    explicit GameObjectInstance(const lip::RelocationContext& ctx);
    // Before the load builds it: its transform and primitive model, built in place, lie inside the image
    // on their words (they and the model's parts are its parts), and its stored attachment links and
    // its transform's are null (the load has no check that a link names another object's record).
    static const char* CheckLipItem(const uint8_t* item, unsigned long available);
    static uint32_t LipItemOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                                       uint32_t room);
    // A bare object of no definition, with its own id, in no world list (the database's client in tests).
    explicit GameObjectInstance(unsigned long uid);
    ~GameObjectInstance() override;

    // A placed object: bound, entered into the world and the proxy's list, logic constructed.
    void FinalConstruct();
    // Stops its animations, notifies 49, requests the kill, leaves the proxy's list, is flagged killed,
    // runs its logic destructor, loses its notification registrations and its tree links.
    void FinalRelease();

    // A placed object is destroyed in place (its bytes belong to its load unit); any other is deleted.
    void Destroy() override;
    void GetLogicAttributes(void** data, unsigned long* size) const override;
    GameObjectDefinition* GetDef() const;
    GameObjectDefinitionProxy* GetProxy() const { return mpProxy; }

    uint32_t GetGameObjFlags() const { return muiGameObjFlags; }
    void SetGameObjFlags(unsigned long flags);
    // Registers or unregisters the object as a shadow caster for a change of mode (with a model instance).
    void UpdateShadowState(unsigned long mode);
    // With the object made current: its message function (0 without logic).
    long CallMessageFunc(unsigned long message, unsigned long argument, void* data);

    void SetCurrentClipping(unsigned long flags, bool recursive);
    void SetClippingParams(const EFClippingParams* params, bool recursive);
    const EFClippingParams& GetClippingParams() const { return mClippingParams; }
    uint32_t GetCurrentClipping() const { return muiCurrentClipFlags; }

    // Model-instance operations; an object without model instance answers as the rules for one say.
    bool IsVisible() const;
    void SetVisibility(bool visible);
    bool GetParentJointIndex(unsigned long joint, unsigned long* parent) const;  // false on success
    DTTransfo* InternalGetObjectTransfo(unsigned long joint) const;
    // One run-time emitter per emitter record of the model resource, in a new container of the object's.
    void CreateEmitters();
    void DestroyEmitters();

    // False for a killed object, else true (also when nothing had to change).
    bool Enable();
    bool Disable();
    void EnterCutScene();
    void ExitCutScene();
    bool IsKilled() const { return (muiStateFlags & kStateKilled) != 0; }
    bool IsBeingKilled() const { return IsKilled(); }
    bool IsEnabled() const { return (muiStateFlags & kStateEnabled) != 0; }
    bool IsInCutScene() const { return (muiStateFlags & kStateInCutScene) != 0; }

    void AssociateWiimote(unsigned long remote, bool dissociate);
    uint32_t GetWiimoteSoundFlags() const { return muiWiimoteSoundFlags; }

    // The world that holds game objects (null: none; objects are then built in no list).
    static void SetWorld(GameObjectWorldInterface* world) { mspWorld = world; }
    static GameObjectWorldInterface* GetWorld() { return mspWorld; }
    // Run-time ids: one is free for a new object; how many are held.
    static bool HasFreeRuntimeId() { return msuiRuntimeIdsHeld < kRuntimeIdCount; }
    static uint32_t GetRuntimeIdsHeld() { return msuiRuntimeIdsHeld; }
    static uint32_t GetStampCounter() { return msuiStampCounter; }
    // Killed objects that are not run-time ones and are not destroyed yet (their load units still hold
    // them); 0: every placed object a load unit holds is not killed.
    static uint32_t GetKilledPlacedHeld() { return msuiKilledPlacedHeld; }
    // Told of every object at its final release, before its logic destructor runs (the game-logic
    // manager: its timers drop the object); null: none.
    typedef void (*FinalReleaseHook)(GameObjectInstance* object);
    static void SetFinalReleaseHook(FinalReleaseHook hook) { mspfnFinalReleaseHook = hook; }

    // Stored fields (public so the layout can be pinned below, and read by the world and culling).
    uint32_t maUnread152[2];
    uint32_t muiGameObjFlags;
    GameObjectDefinitionProxy* mpProxy;
    Link mProxyLink;
    uint32_t muiGroupMask;
    uint32_t muiRenderGroup;
    uint32_t muiUniqueStamp;
    uint16_t muiSpare192;
    uint16_t muiAnimPassCounter;
    uint32_t muiWiimoteSoundFlags;
    uint32_t muiClippingEnableFlags;
    EFClippingParams mClippingParams;
    uint32_t muiCurrentClipFlags;
    uint16_t muiInView;
    int16_t miBand;
    uint32_t muiShadowCasterIndex;  // the shadow manager's caster record, 0xFFFFFFFF until it registers the object
    ShadowParams_ mShadowParams;
    Link mWorldLink;
    GameObjectInstance* mapPipelineNext[PIPELINE_COUNT];
    SndMgr* mpSndMgr;
    uint32_t muiLogicAttributeSize;
    void* mpLogicAttributes;
    EF3dObj* mpModel;
    EFAnimationMgr* mpAnimationMgr;
    particle_engine::EmitterContainer* mpEmitterContainer;
    uint8_t maDynamicGeometryGroup[28];
    uint32_t muiDefaultSurfaceType;
    uint32_t muiDefaultSoundJoint;
    EFPrimitiveModel* mpPrimitiveModel;
    uint32_t maUnread420[2];
    GameObjectInstance* mapPipelineBack[PIPELINE_COUNT];
    // The world's pipeline pass this object's pipeline links belong to, and the pipelines (bit per
    // PipelineListType_e_) it joined in that pass.
    uint32_t muiPipelinePass;
    uint32_t muiPipelineMembership;

protected:
    // The run-time part of a destruction: the id goes back to the allocator.
    void ReleaseRuntimeId();

private:
    // The fields a run-time object starts with.
    void InitRuntimeFields();
    void BindToResources();
    // Steps that both forms run last: bound, in the world and the proxy's list, logic constructed.
    void Complete();
    void InternalSetCurrentClipping(unsigned long flags);
    void InternalSetClippingParams(const EFClippingParams* params);
    // The object's children and later siblings that are game objects, recursively.
    template <class Fn>
    void WalkGameObjectTree(Fn fn);
    // Sets (on) or clears model-instance flag bits, with a model instance.
    void SetModelFlags(uint32_t bits, bool on);
    // Physics state word invariants after a change.
    void ApplyPhysicsStateRule();

    static GameObjectWorldInterface* mspWorld;
    static FinalReleaseHook mspfnFinalReleaseHook;
    static uint32_t msuiStampCounter;
    static uint32_t msuiRuntimeIdsHeld;
    static uint32_t msuiKilledPlacedHeld;
};
static_assert(sizeof(GameObjectInstance) == 448, "a game object is 448 bytes (the pool's element)");
LIP_STATIC_ASSERT_OFFSET(GameObjectInstance, muiGameObjFlags, 160)
LIP_STATIC_ASSERT_OFFSET(GameObjectInstance, mpProxy, 164)
LIP_STATIC_ASSERT_OFFSET(GameObjectInstance, mProxyLink, 168)
LIP_STATIC_ASSERT_OFFSET(GameObjectInstance, muiGroupMask, 180)
LIP_STATIC_ASSERT_OFFSET(GameObjectInstance, muiRenderGroup, 184)
LIP_STATIC_ASSERT_OFFSET(GameObjectInstance, muiUniqueStamp, 188)
LIP_STATIC_ASSERT_OFFSET(GameObjectInstance, muiAnimPassCounter, 194)
LIP_STATIC_ASSERT_OFFSET(GameObjectInstance, muiWiimoteSoundFlags, 196)
LIP_STATIC_ASSERT_OFFSET(GameObjectInstance, muiClippingEnableFlags, 200)
LIP_STATIC_ASSERT_OFFSET(GameObjectInstance, mClippingParams, 204)
LIP_STATIC_ASSERT_OFFSET(GameObjectInstance, muiCurrentClipFlags, 268)
LIP_STATIC_ASSERT_OFFSET(GameObjectInstance, muiInView, 272)
LIP_STATIC_ASSERT_OFFSET(GameObjectInstance, miBand, 274)
LIP_STATIC_ASSERT_OFFSET(GameObjectInstance, mShadowParams, 280)
LIP_STATIC_ASSERT_OFFSET(GameObjectInstance, mWorldLink, 332)
LIP_STATIC_ASSERT_OFFSET(GameObjectInstance, mapPipelineNext, 344)
LIP_STATIC_ASSERT_OFFSET(GameObjectInstance, mpSndMgr, 356)
LIP_STATIC_ASSERT_OFFSET(GameObjectInstance, muiLogicAttributeSize, 360)
LIP_STATIC_ASSERT_OFFSET(GameObjectInstance, mpLogicAttributes, 364)
LIP_STATIC_ASSERT_OFFSET(GameObjectInstance, mpModel, 368)
LIP_STATIC_ASSERT_OFFSET(GameObjectInstance, mpAnimationMgr, 372)
LIP_STATIC_ASSERT_OFFSET(GameObjectInstance, mpEmitterContainer, 376)
LIP_STATIC_ASSERT_OFFSET(GameObjectInstance, maDynamicGeometryGroup, 380)
LIP_STATIC_ASSERT_OFFSET(GameObjectInstance, muiDefaultSurfaceType, 408)
LIP_STATIC_ASSERT_OFFSET(GameObjectInstance, mpPrimitiveModel, 416)
LIP_STATIC_ASSERT_OFFSET(GameObjectInstance, mapPipelineBack, 428)
LIP_STATIC_ASSERT_OFFSET(GameObjectInstance, muiPipelinePass, 440)

// The pooled run-time twin: destroying it releases its id and gives its element back to the pool.
class DynGameObjectInstance final : public GameObjectInstance
{
public:
    DynGameObjectInstance(GameObjectInstance* owner, GameObjectDefinitionProxy* proxy, const DTMatrix* placement)
        : GameObjectInstance(owner, proxy, placement)
    {
    }
    void Destroy() override;
};
static_assert(sizeof(DynGameObjectInstance) == 448, "the run-time twin adds no field");
}  // namespace database

// Elements of run-time game objects; made by the engine controller's memory set-up.
extern kyv::SingletonPtr<memory::ObjectPoolGeneric> gpGameObjectInstancePool;
