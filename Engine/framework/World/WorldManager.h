// The world of live game objects and its frame: Update (animation, deferred notifications, cut-scene
// player, physics step, kill point), PreRender (culling per camera into batches and pipelines) and
// PostRender (the frame's clean-up), the global pause flags, speed factors and the drawing of the
// batched game objects that the graphics manager asks for.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/framework/ParticleEngine/ParticleEngine.h"

#include "Engine/framework/World/Culling.h"
#include "Engine/framework/World/DynamicObjectBatch.h"
#include "Engine/framework/World/GameObjectManager.h"
#include "Engine/framework/World/LightManager.h"
#include "Engine/framework/World/WorldCamera.h"
#include "Libraries/Base/Collections/Singleton.h"
#include "Libraries/Base/Math/EGSphere.h"

struct EFDeltaTime;

namespace world
{
class WorldManager : public GameObjectManager
{
public:
    // Global pause bits.
    static constexpr uint32_t kPauseFlaggedObjects = 0x1;  // objects with game-object flag 0x1
    static constexpr uint32_t kPauseGlobalAnimation = 0x2;
    static constexpr uint32_t kPausePhysics = 0x4;
    static constexpr uint32_t kPauseMotionTrails = 0x8;
    static constexpr uint32_t kPauseTextureFades = 0x10;
    static constexpr uint32_t kPauseParticles = 0x20;
    static constexpr uint32_t kPauseCloneMotion = 0x40;
    // The game-object flags a paused object is given.
    static constexpr uint32_t kObjectPauseBits = 0x7C;

    // Creates the light manager (gpoEFLightMgr).
    WorldManager();
    ~WorldManager() override;

    // The cameras culling runs for (null: none, nothing is in view); the graphics manager's.
    void SetCameraSource(CameraSource* source) { mpCameraSource = source; }
    void ReleaseCamerasOf(database::GameObjectInstance* object) override;
    // The projectors that ids of type 0x1D name (null: none).
    void SetProjectorSource(const ProjectorSource* source) { mpProjectorSource = source; }

    void Update(const EFDeltaTime& times);
    void PreRender(const EFDeltaTime& times);
    // The particle engine's frame for the active cameras of this pass.
    void StepParticles(const EFDeltaTime& times);
    void PostRender();
    // Every object destroyed, the lights and physics objects released, pause flags and the clipping
    // reference 0.
    void Terminate();

    void SetGlobalPauseFlag(unsigned long bits);
    void ResetGlobalPauseFlag(unsigned long bits);
    bool IsGlobalPauseFlagSet(unsigned long bits) const { return (muiGlobalPauseFlags & bits) != 0; }
    uint32_t GetGlobalPauseFlag() const { return muiGlobalPauseFlags; }
    void SetPhysicSpeedFactor(float factor) { mfPhysicSpeedFactor = factor; }
    float GetPhysicSpeedFactor() const { return mfPhysicSpeedFactor; }
    void SetAnimSpeedFactor(float factor) { mfAnimSpeedFactor = factor; }
    float GetAnimSpeedFactor() const { return mfAnimSpeedFactor; }
    void SetClippingReferenceObject(unsigned long id) { muiClippingReferenceObject = uint32_t(id); }
    unsigned long GetClippingReferenceObject() const { return muiClippingReferenceObject; }
    void EnableCloneSorting(unsigned long opaque, unsigned long transparent);
    void EnableGameObjectSorting(unsigned long opaque, unsigned long transparent);
    bool IsOpaqueCloneSortingOn() const { return mbSortOpaqueClones; }
    bool IsTransparentCloneSortingOn() const { return mbSortTransparentClones; }

    // The placed object an id names, by its type byte: a game object, a camera, a projector or a light;
    // null for any other type or an unknown id.
    database::SpatialInstance* GetObjectPosData(unsigned long id) const;

    // Drawing of the batched game objects of a camera's render groups; nothing when no batch has that
    // camera. Called by the graphics manager per camera and phase, between PreRender and PostRender.
    void PreRenderOTGameObjects(const CullingCamera* camera, uint64_t groupMask) const;
    void RenderOpaqueGameObjects(const CullingCamera* camera, uint64_t groupMask) const;
    void RenderTransparentGameObjects(const CullingCamera* camera, uint64_t groupMask) const;

    // The camera preparation that the graphics manager asks for before it draws a camera: its frustum,
    // its environment lights, the environments in its view (its list, in work memory until PostRender),
    // the clone render lists built and sorted, its model lights. False when the camera has no batch (it
    // was not active at PreRender): then only its frustum is refreshed and its list emptied.
    bool PrepareRender(CullingCamera& camera);
    // The frustum, the environment lights and the environments in view only (no batch needed).
    void PrepareObjectRender(CullingCamera& camera);
    // Lists the environments of every loaded load unit for the camera: mode 1 the regions in its frustum,
    // 2 every region, any other none.
    void CompileEnvironments(CullingCamera& camera, uint32_t mode) const;
    // A projection's bounding sphere and the shadow-state field it leaves out.
    struct Projection
    {
        EGSphere mSphere;
        uint32_t muiCasterIndex;  // the objects of this shadow caster do not receive it
    };
    // Bit i (i < 16) of projection i goes to the projector mask of each region in the camera's list and of
    // each batch entry with game-object flag 0x200 and another shadow state whose sphere overlaps the
    // projection's; projections outside the camera's frustum set nothing.
    void UpdateProjectorData(const CullingCamera& camera, const Projection* projections, uint32_t count) const;
    // The environment passes over the camera's list; the clone passes act on the shared clone lists.
    void BuildEnvCloneRenderLists(const CullingCamera& camera) const;
    void RenderOpaqueEnvMap(const CullingCamera& camera) const;
    void RenderTransparentEnvMap(const CullingCamera& camera) const;
    void RenderOpaqueEnvClones(const CullingCamera& camera) const;
    void RenderTransparentEnvClones(const CullingCamera& camera) const;
    void PostRenderEnvClones(const CullingCamera& camera) const;

    const std::vector<DynamicObjectBatch>& GetBatches() const { return maoBatches; }
    const DynamicObjectBatch* FindBatch(const CullingCamera* camera) const;
    uint32_t GetUpdateCount() const { return muiUpdates; }

    // The re-orthonormalisation of a transform's local matrix that every 128th animation pass applies.
    static void Orthonormalize(DTTransfo& transform);

private:
    // Steps the default physics system, then notification 47 to all; neither while physics is paused.
    void StepPhysics(const EFDeltaTime& times);
    void UpdateAnimationPipeline(const EFDeltaTime& times);
    // Copies the cameras' planes for the pass; a degenerate frustum is reported and sees nothing.
    void PrepareViews();
    // Walks the enabled, disabled and cut-scene lists, giving each object with game-object flag 0x1 the
    // pause bits (on) or taking them away (off).
    void ApplyObjectPause(bool on);
    void RenderGameObjects(const CullingCamera* camera, uint64_t groupMask, bool transparent) const;
    void ReportRefused(uint32_t badGroups, uint32_t dropped);

    uint32_t muiGlobalPauseFlags;
    std::vector<DynamicObjectBatch> maoBatches;
    bool mbSortOpaqueClones;
    bool mbSortTransparentClones;
    bool mbSortOpaqueObjects;
    bool mbSortTransparentObjects;
    uint32_t muiClippingReferenceObject;
    float mfPhysicSpeedFactor;
    float mfAnimSpeedFactor;

    uint32_t muiUpdates;
    CameraSource* mpCameraSource;
    const ProjectorSource* mpProjectorSource = nullptr;
    // Storage kept from frame to frame: the pass's cameras, their planes and the objects to cull.
    std::vector<CullingCamera*> mapCameras;
    std::vector<particle_engine::ParticleCameraView> maParticleViews;  // the particle engine's cameras
    std::vector<CullingView> maViews;
    std::vector<database::GameObjectInstance*> mapCullOrder;
    // The lists' change count mapCullOrder was taken at; mbCullOrderTaken false: never taken.
    uint32_t muiCullOrderChanges = 0;
    bool mbCullOrderTaken = false;
    uint32_t muiReportedDegenerate;
    uint32_t muiReportedBadGroups;
    uint32_t muiReportedDropped;
};
}  // namespace world

// Created (back-allocated) and destroyed by the engine controller.
extern kyv::SingletonPtr<world::WorldManager> gpoWorldMgr;
