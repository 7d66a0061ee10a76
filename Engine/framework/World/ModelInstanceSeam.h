// What the world asks of a game object's model instance (EF3dObj) while it culls, animates, batches and
// draws game objects. Scene rendering owns model instances and installs the one implementation; without
// one the world treats every object as having no model instance (culled as a point, never batched).
#pragma once

#include <cstdint>

class DTMatrix;
class EF3dObj;
class HGTexture;
struct EGSphere;
struct sHGMaterial;
struct sHGRenderData;
namespace database
{
class GameObjectInstance;
}

namespace world
{
class ModelInstanceSeam
{
public:
    // EF3dObj flag word bits the world reads.
    static constexpr uint32_t kFlagRendered = 0x2;
    static constexpr uint32_t kFlagAnimRootDriven = 0x10;
    static constexpr uint32_t kFlagTransparentPass = 0x200;
    // Second flag word bits given to objects that are always in view.
    static constexpr uint32_t kAlwaysInViewBits = 0x10 | 0x20;
    // Model resource part flags.
    static constexpr uint32_t kResourceTransparentPart = 0x1;
    static constexpr uint32_t kResourceOpaquePart = 0x2;
    // Object state of a level of detail: receiving projections.
    static constexpr uint32_t kLodStateProjector = 0x100;

    // The clipping sphere in world space.
    virtual void GetWClippingBSphere(const EF3dObj& model, EGSphere& out) const = 0;
    // GetWClippingBSphere of models[0 .. count-1] into out[0 .. count-1]: the culling pass asks for a run
    // of objects' spheres at once. The default asks for each.
    virtual void GetWClippingBSpheres(const EF3dObj* const* models, uint32_t count, EGSphere* out) const;
    virtual uint32_t GetFlags(const EF3dObj& model) const = 0;
    virtual void SetSecondFlags(EF3dObj& model, uint32_t bits) const = 0;
    // The model resource's part flags and its number of levels of detail (0 without a resource).
    virtual uint32_t GetResourceFlags(const EF3dObj& model) const = 0;
    virtual uint32_t GetLodCount(const EF3dObj& model) const = 0;
    virtual void UpdateHierarchy(const EF3dObj& model, uint32_t rootNodeFlag) const = 0;
    virtual void ComputeVertexEffectTransformMatrix(EF3dObj& model) const = 0;
    virtual void UpdateLod(EF3dObj& model, float squaredDistance) const = 0;
    virtual void UpdateLodRenderMatrices(EF3dObj& model) const = 0;
    virtual void ActivateLodObjState(EF3dObj& model, uint32_t on, uint32_t lastLod, uint32_t state) const = 0;
    virtual void RenderOpaqueLod(EF3dObj& model, sHGRenderData& renderData) const = 0;
    virtual void RenderTransparentLod(EF3dObj& model, sHGRenderData& renderData) const = 0;
    // For the shadow manager: the model's world matrix, and its shadow level of detail drawn as a silhouette
    // (flags 0x10) or a volume (0x20). The defaults: the identity, and nothing drawn.
    virtual const DTMatrix& GetWorldMatrix(const EF3dObj& model) const;
    virtual void RenderShadow(EF3dObj& model, sHGRenderData& renderData, uint32_t flags) const;
    // For the texture fader: the first material of the model's levels, in level order, whose layer-0
    // texture is `texture`; the model's owner; one level's object-state bits switched on or off. The
    // defaults: none, none, nothing.
    virtual sHGMaterial* FindMaterialShowing(const EF3dObj&, const HGTexture*) const { return nullptr; }
    virtual database::GameObjectInstance* GetOwner(const EF3dObj&) const { return nullptr; }
    virtual void SetLodStateBits(EF3dObj&, uint32_t /*lod*/, uint32_t /*bits*/, bool /*on*/) const {}

    // The installed implementation (null: none); the installer keeps it alive while installed.
    static void Install(const ModelInstanceSeam* seam) { mspSeam = seam; }
    static const ModelInstanceSeam* Get() { return mspSeam; }

protected:
    ~ModelInstanceSeam() = default;

private:
    static const ModelInstanceSeam* mspSeam;
};
}  // namespace world
