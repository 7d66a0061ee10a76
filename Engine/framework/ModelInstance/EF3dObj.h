// The model instance of a game object: the per-object state that turns a shared model resource into
// something animated and drawn. It owns the joint hierarchy (one transform per joint, hung under the game
// object's transform, which it shares), the animated joint values the animation writes each frame, one
// geometry instance per level of detail (its matrix lists and object-state bits), the clipping sphere in
// the object's frame, the blend colours, the lighting switch, the render-state overrides and the texture
// and palette replacements applied while it draws.
//
// The model resource must stay loaded while the instance lives: the instance points into it. Made, owned
// and destroyed by its game object; main thread only.
#pragma once

#include <cstdint>

#include "Engine/framework/ModelInstance/EF3dObjTextureSwap.h"
#include "Engine/framework/Database/GameObjectModelServices.h"
#include "Engine/framework/Database/GameObjectTypes.h"
#include "Engine/framework/Database/SpatialInstance.h"
#include "Engine/framework/Graphics/EF3dObjEffectMgr.h"
#include "Engine/framework/ModelInstance/EFUVMatrixAnimClient.h"
#include "Libraries/Base/Math/DTColor.h"
#include "Libraries/Base/Math/DTMatrix.h"
#include "Libraries/Base/Math/EGSphere.h"

class DTAnimTransfo;
class DTMemoryCursor;
class DTTransfo;
class EFPhysic;
class HGPalette;
class HGTexture;
struct sHGRenderData;
namespace database
{
class EFPrimitive;
class GameObjectInstance;
class ModelResource;
struct ModelGeometryResource;
}

enum ShadowFlags_e : uint32_t
{
    SHADOW_FLAG_SILHOUETTE = 0x10,
    SHADOW_FLAG_VOLUME = 0x20,
    SHADOW_FLAG_THIRD = 0x40,
    SHADOW_FLAG_NONE = 0x80000000u,
};

// One level of detail of one instance.
struct ModelGeometryInstance
{
    const database::ModelGeometryResource* mpGeometry;
    uint32_t muiObjectState;            // low 16 bits: effect bits
    const DTMatrix*** mpppMatrixLists;  // one list per geometry part, one matrix per joint the part names
};

class EF3dObj : public database::SpatialInstance, public EFUVMatrixAnimClient
{
public:
    // Object flags.
    static constexpr uint32_t kFlagVisible = database::GameObjectModelServices::kFlagVisible;
    static constexpr uint32_t kFlagHierarchy = 0x4;
    static constexpr uint32_t kFlagCastsShadows = database::GameObjectModelServices::kFlagCastsShadows;
    static constexpr uint32_t kFlagAnimated = 0x10;
    static constexpr uint32_t kFlagBlended = 0x20;
    static constexpr uint32_t kFlagNotLit = 0x40;
    static constexpr uint32_t kFlagMirrored = 0x100;
    static constexpr uint32_t kFlagTransparent = 0x200;
    static constexpr uint32_t kFlagReceivesShadows = database::GameObjectModelServices::kFlagReceivesShadows;
    // Object-state bits of a level.
    static constexpr uint32_t kStateContour = 0x1;
    static constexpr uint32_t kStateSphereMap = 0x2;
    static constexpr uint32_t kStateDistortion = 0x4;
    static constexpr uint32_t kStateRefraction = 0x8;
    static constexpr uint32_t kStateSilhouette = 0x10;
    static constexpr uint32_t kStateShadowVolume = 0x20;
    static constexpr uint32_t kStateTextureFade = 0x40;
    static constexpr uint32_t kStateUVMatrixAnim = 0x80;
    static constexpr uint32_t kStateProjector = 0x100;
    static constexpr uint32_t kStateThirdShadow = 0x200;
    static constexpr uint32_t kEffectStates = 0xFFFF;
    // UpdateHierarchy flags (an animation root node's play flags).
    static constexpr uint32_t kNoRootTranslation = 0x20;
    static constexpr uint32_t kResetOrientation = 0x40;

    static constexpr uint32_t kMaxLevels = 7;
    static constexpr uint32_t kFrozenJoints = 64;
    static constexpr uint32_t kJointSelf = 0x7FFFFFFFu;

    struct EFTextureSelector
    {
        EFTextureSelector* mpNext;
        HGTexture** mppTarget;  // the texture pointer of a material layer
        HGTexture* mpOld;
        HGTexture* mpNew;
        uint8_t mucLayer;
    };
    struct EFPaletteSelector
    {
        EFPaletteSelector* mpNext;
        HGTexture* mpTexture;
        HGPalette* mpOld;
        HGPalette* mpNew;
    };

    EF3dObj();
    ~EF3dObj() override;

    void SetResource(const database::ModelResource* model) { mpModel = model; }
    const database::ModelResource* GetResource() const { return mpModel; }
    // Binds the instance to its model under the owner's transform; always 1.
    uint32_t Initialize();

    uint32_t GetNbJoints() const;
    // 0 and the index, or 1 when the key names no joint (a key below 0x10000 is an index, any other a name
    // hash).
    uint32_t GetJointIndex(uint32_t key, uint32_t* index) const;
    uint32_t GetParentJointIndex(uint32_t key, uint32_t* index) const;
    // 1 when the joint is not found, or its index is 64 or more (the mask has 64 bits).
    uint32_t FreezeJointLMatUpdate(uint32_t key, uint32_t freeze);
    // The joint's transform, or null.
    DTTransfo* GetJointTransfo(uint32_t key) const;
    DTTransfo* GetJoints() const { return mpJoints; }
    DTAnimTransfo* GetAnimatedJoints() const { return mpAnimatedJoints; }

    // Writes the animated joint values into the joints' local matrices (flags: kNoRootTranslation,
    // kResetOrientation).
    void UpdateHierarchy(uint32_t flags) const;
    // A shared animation hierarchy's joints drive this model (null drops it, keeping its pose one frame).
    void UseGlobalAnimHierarchy(DTTransfo* joints);
    DTTransfo* GetGlobalAnimHierarchy() const { return mpGlobalAnimHierarchy; }
    void UpdateTransfoWMatFromGlobalAnimHierarchy(DTTransfo* joint) const;
    // Composes the local matrix of target from the animated value (and flags target dirty).
    static void ComposeLocal(DTAnimTransfo& value, DTTransfo& target);

    // Level of detail by squared camera distance, unless one is forced.
    void UpdateLod(float distanceSquared);
    // A negative level returns to the choice by distance; a level the model lacks is refused with a
    // message (false).
    bool ForceLod(int32_t level);
    int32_t GetForcedLod() const { return miForcedLod; }
    uint32_t GetCurrentLod() const { return muiCurrentLod; }
    uint32_t GetLodCount() const { return muiLevelCount; }
    void ActivateLodObjState(uint32_t activate, uint32_t lod, uint32_t bits);
    void SetLodObjState(uint32_t lod, uint32_t state);
    uint32_t GetLodObjState(uint32_t lod) const;
    const ModelGeometryInstance* GetGeometryInstance(uint32_t lod) const
    {
        return lod < muiLevelCount ? &maGeometry[lod] : nullptr;
    }

    void GetWClippingBSphere(EGSphere& out) const;
    void SetWClippingBSphere(const EGSphere& sphere);
    // The sphere's centre is in the frame of joint 0.
    void SetClippingBSphereFromAnim(const EGSphere& sphere);
    const EGSphere& GetLocalClippingBSphere() const { return moLocalSphere; }

    void SetBlendingColor(const DTColor& multiply, const DTColor& add);
    void GetBlendingColor(DTColor& multiply, DTColor& add) const;
    // What the model-effect draw needs of this instance.
    instance::EF3dObjEffectMgr::sFXObject EffectObject();
    void LightObject(uint32_t lit);
    uint32_t GetFlags() const { return muiFlags; }
    void SetFlags(uint32_t flags) { muiFlags = flags; }

    // --- collision primitives ---
    // One run-time primitive per record of the model's table in the object's primitive model, on its
    // joint (or the object's transform); a damaged table creates none, with a message.
    void CreatePrimitives(database::GameObjectInstance* object);
    // Hands the object's object-collision primitives to the physics object's collision model.
    void SetCollisionPrimitives(EFPhysic& physic, database::GameObjectInstance* object);
    // Resets the primitive to the model's record of that index.
    void GetDefaultPrimAttrib(unsigned long index, database::EFPrimitive& primitive) const;

    // EFUVMatrixAnimClient
    uint32_t UVMatrixAnimGetLodCount() override;
    void UVMatrixAnimActivate(bool on, uint32_t lod) override;
    void UVMatrixAnimGetMaterials(sHGMaterial** out, uint32_t& count, uint32_t lod, uint32_t textureId) override;

    // --- cut scenes (the cut-scene player hands each frame's blocks for this object, the cursor on the block's
    // first byte; each leaves it just past the block) ---
    // Joint values, visibility, inverse scales and root motion into the animated joints, then the block's
    // events: emitter commands to the owner's emitters, every other type to the owner as notification 13
    // (at once; a type-10 record's two floats live on the stack for the call). A record of a joint the
    // model lacks is read and dropped. False, with a message, when the block runs past the cursor's data
    // (the cursor then stands at the data's end and nothing more of the block was applied).
    bool ApplyCutSceneJointAnimation(DTMemoryCursor& cursor);
    // The level becomes the current one and each record's payload goes to the geometry item it names (kind
    // 0: the level's first rigid item; any other kind: its skinned item of rank `index`). A level the model
    // lacks, a record naming no item, or a record whose data runs past the cursor stops the block with a
    // message (false): only that item knows its payload's size, so what follows cannot be read.
    bool ApplyCutSceneMorphAnimation(DTMemoryCursor& cursor);

    // --- texture-swap animations playing on the model (applied from the front around each draw) ---
    // At the front; also the tail of an empty list.
    void PushTextureAnim(EF3dObjTextureSwap* anim);
    // Unlinks it (the tail follows when it was the last); nothing when it is not in the list.
    void RemoveTextureAnim(EF3dObjTextureSwap* anim);
    EF3dObjTextureSwap* GetTextureAnims() const { return mpTextureAnims; }
    // The first material of the level whose layer-0 texture is named so (case-insensitive), or null.
    sHGMaterial* FindMaterialShowingTexture(uint32_t lod, const char* textureName) const;

    // --- drawing ---
    void UpdateLodRenderMatrices();
    void UpdateRigidRenderMatrices();
    void ComputeVertexEffectTransformMatrix();
    const DTMatrix* GetVertexEffectMatrix() const { return mpVertexEffectMatrix; }
    const DTMatrix* GetRenderMatrices() const { return mpRenderMatrices; }
    void SetRenderStates(uint32_t begin, sHGRenderData& renderData);
    void SetObjectRenderStates(const _EFObjectRenderStates& states) { moRenderStates = states; }
    const _EFObjectRenderStates& GetObjectRenderStates() const { return moRenderStates; }
    // Texture ids of the texture dictionary; a new id of 0, an unknown one or the old texture cancels.
    void ReplaceTexture(uint32_t layer, uint32_t oldTexture, uint32_t newTexture);
    // Unique ids of load-unit items (0: none); a texture id of 0 means every texture.
    void ReplacePalette(uint32_t texture, uint32_t oldPalette, uint32_t newPalette);
    const EFTextureSelector* GetTextureSelectors() const { return mpTextureSelectors; }
    const EFPaletteSelector* GetPaletteSelectors() const { return mpPaletteSelectors; }
    void RenderOpaqueLod(sHGRenderData& renderData);
    void RenderTransparentLod(sHGRenderData& renderData);
    void RenderShadow(sHGRenderData& renderData, ShadowFlags_e flags);
    // The first material of the levels, in order, whose layer-0 texture is `texture` (null: none).
    sHGMaterial* FindMaterialShowing(const HGTexture* texture) const;
    void InternalRender(const ModelGeometryInstance* geometry, sHGRenderData& renderData);

private:
    // The local sphere from a centre in the frame of joint 0 (the object's own frame without joints).
    void SetLocalSphereFromRootFrame(const DTVector3d& centre, float radius);
    void ApplyReplacements();
    void RestoreReplacements();
    // Calls fn(material) for every material of every part of every level (each occurrence).
    template <class Fn>
    void ForEachMaterial(Fn fn) const;
    template <class Fn>
    void ForEachMaterialOfLevel(uint32_t lod, Fn fn) const;
    void DrawLevel(const ModelGeometryInstance& level, sHGRenderData& renderData, bool transparent);
    const DTMatrix* SourceJointWorld(uint32_t joint) const;

    const database::ModelResource* mpModel;
    uint32_t muiFlags;

public:
    // Objects the world always holds in view get 0x10 and 0x20 here.
    uint32_t muiSecondFlags;

private:
    uint32_t muiCurrentLod;
    int32_t miForcedLod;
    uint32_t muiLevelCount;  // the model's levels, at most kMaxLevels
    ModelGeometryInstance maGeometry[kMaxLevels];
    uint32_t mauiFrozenJoints[2];  // joints 32-63, then 0-31
    DTAnimTransfo* mpAnimatedJoints;
    EF3dObjTextureSwap* mpTextureAnims;  // not owned: the animation manager's
    EF3dObjTextureSwap* mpTextureAnimsTail;
    EFTextureSelector* mpTextureSelectors;
    EFPaletteSelector* mpPaletteSelectors;
    void* mpHierarchyBlock;
    DTTransfo* mpJoints;
    DTTransfo* mpGlobalAnimHierarchy;
    mutable uint8_t mbSkipNextHierarchyUpdate;
    EGSphere moLocalSphere;
    DTMatrix* mpVertexEffectMatrix;
    DTMatrix* mpRenderMatrices;
    DTColor moMultiplyColor;
    DTColor moAddColor;
    _EFObjectRenderStates moRenderStates;
};
