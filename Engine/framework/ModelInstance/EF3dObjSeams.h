// What the world and game objects ask of model instances, answered by EF3dObj itself. The engine
// controller installs both for the life of the engine (InstallModelInstanceSeams).
#pragma once

#include "Engine/framework/CutScene/EFCutSceneStreamer.h"
#include "Engine/framework/Database/GameObjectModelServices.h"
#include "Engine/framework/World/ModelInstanceSeam.h"

class EF3dObjWorldSeam final : public world::ModelInstanceSeam
{
public:
    void GetWClippingBSphere(const EF3dObj& model, EGSphere& out) const override;
    void GetWClippingBSpheres(const EF3dObj* const* models, uint32_t count, EGSphere* out) const override;
    const DTMatrix& GetWorldMatrix(const EF3dObj& model) const override;
    void RenderShadow(EF3dObj& model, sHGRenderData& renderData, uint32_t flags) const override;
    uint32_t GetFlags(const EF3dObj& model) const override;
    void SetSecondFlags(EF3dObj& model, uint32_t bits) const override;
    uint32_t GetResourceFlags(const EF3dObj& model) const override;
    uint32_t GetLodCount(const EF3dObj& model) const override;
    void UpdateHierarchy(const EF3dObj& model, uint32_t rootNodeFlag) const override;
    void ComputeVertexEffectTransformMatrix(EF3dObj& model) const override;
    void UpdateLod(EF3dObj& model, float squaredDistance) const override;
    void UpdateLodRenderMatrices(EF3dObj& model) const override;
    void ActivateLodObjState(EF3dObj& model, uint32_t on, uint32_t lastLod, uint32_t state) const override;
    void RenderOpaqueLod(EF3dObj& model, sHGRenderData& renderData) const override;
    void RenderTransparentLod(EF3dObj& model, sHGRenderData& renderData) const override;
    sHGMaterial* FindMaterialShowing(const EF3dObj& model, const HGTexture* texture) const override;
    database::GameObjectInstance* GetOwner(const EF3dObj& model) const override;
    void SetLodStateBits(EF3dObj& model, uint32_t lod, uint32_t bits, bool on) const override;

    static const EF3dObjWorldSeam& Get();
};

class EF3dObjGameObjectServices final : public database::GameObjectModelServices
{
public:
    EF3dObj* CreateModel(database::GameObjectInstance& owner, const database::ModelResource& model) const override;
    void DestroyModel(EF3dObj* model) const override;
    uint32_t GetFlags(const EF3dObj& model) const override;
    void SetFlags(EF3dObj& model, uint32_t flags) const override;
    void LightObject(EF3dObj& model, uint32_t lit) const override;
    bool GetParentJointIndex(const EF3dObj& model, uint32_t joint, uint32_t* parent) const override;
    DTTransfo* GetJointTransfo(const EF3dObj& model, uint32_t joint) const override;
    void CreatePrimitives(EF3dObj& model, database::GameObjectInstance& object) const override;
    void SetCollisionPrimitives(EF3dObj& model, EFPhysic& physic, database::GameObjectInstance& object) const override;
    void AddShadowCaster(database::GameObjectInstance& object) const override;
    void RemoveShadowCaster(database::GameObjectInstance& object) const override;

    static const EF3dObjGameObjectServices& Get();
};

// The cut-scene player's joint and morph blocks, applied to the object's model instance. On the scene's
// first frame the object's animations stop and the model's clipping sphere is re-based on its resource's;
// after a joint block the model is animated (flag 0x10) and its hierarchy follows the written joints. An
// object without a model reads nothing (false).
class EF3dObjCutSceneAnimation final : public EFCutSceneModelAnimation
{
public:
    bool ApplyJoint(database::GameObjectInstance& object, DTMemoryCursor& cursor, bool firstFrame) const override;
    bool ApplyMorph(database::GameObjectInstance& object, DTMemoryCursor& cursor) const override;
    // The root's animated transform reset (no root motion) and no joint's inverse scale kept.
    void ResetJoints(database::GameObjectInstance& object) const override;

    static const EF3dObjCutSceneAnimation& Get();
};

// Installs (on) or removes the seams above.
void InstallModelInstanceSeams(bool on);
