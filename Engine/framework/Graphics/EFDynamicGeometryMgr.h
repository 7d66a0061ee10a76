// Dynamic geometry: drawable instances of dynamic geometry models that logic creates at a transform
// (optionally a game object's, or one of its joints'), moves, hides, gives a render-group mask, a blend
// colour and texture replacements, and destroys. The manager (created on first use) owns them and gives
// them ids, keeps the loaded models in an opaque and a transparent list, and per camera culls every
// instance against the camera's frustum and guard band, filing it into its model's per-level lists; the
// opaque and transparent phases then draw those lists model by model. Main thread only.
//
// A game object's geometries form its group, which the world's camera preparation files each frame with
// the object's batch entry (its distance, light mask and culling result); geometries of a game object that
// no longer exists are destroyed before anything reads them.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "Engine/framework/Database/SpatialInstance.h"
#include "Engine/framework/Graphics/DynamicGeometryModel.h"
#include "Libraries/Base/Math/DTColor.h"

class DTMatrix;
struct DTVector3d;
class EGFrustum;
class HGTexture;
namespace world
{
class CullingCamera;
}

class EFDynamicGeometry : public database::SpatialInstance
{
public:
    static constexpr uint16_t kFlagHidden = 0x1;
    static constexpr uint16_t kFlagNoZWrite = 0x2;
    static constexpr uint16_t kFlagNoZTest = 0x4;

    struct EFTextureSelector
    {
        HGTexture** mppSlot;      // a layer's texture in a material of the model
        HGTexture* mpOwn;         // the slot's own texture
        HGTexture* mpReplacement;
        uint32_t muiLayer;
    };

    EFDynamicGeometry(unsigned long id, database::GameObjectInstance* owner, database::DynamicGeometryModel* model);

    // Texture-dictionary ids: every layer `layer` of the model's materials that holds old draws new
    // (a new id that is absent, or old again, cancels the replacement).
    void ReplaceTexture(unsigned long layer, unsigned long oldTexture, unsigned long newTexture);
    void ApplyTextureSelectors() const;
    void UnapplyTextureSelectors() const;
    // Files the geometry on its model's lists when its sphere is in the frustum (render list) or crosses it
    // inside the guard band (render list) or crosses both (cull-and-render list); not at all outside.
    void ClipAndPrepareRender(const EGFrustum& frustum, const EGFrustum& guard, float distance,
                              const DTVector3d& camera, uint16_t lightMask, const DTMatrix* effect);
    // The world-space centre of the model's sphere.
    DTVector3d WorldCentre(const DTMatrix* effect) const;

    database::DynamicGeometryModel* mpModel;
    uint16_t muiLightMask;
    uint16_t muiFlags;
    uint64_t muiRenderGroups;
    DTColor mColor;
    const DTMatrix* mpEffectMatrix;
    EFDynamicGeometry* mpNextInLevel;  // the model level's list it is filed in this frame
    uint32_t muiOwnerId;               // 0: none
    std::vector<EFTextureSelector> maSelectors;
};

class EFDynamicGeometryMgr
{
public:
    static constexpr unsigned long kFirstId = 0x64800000ul;
    static constexpr unsigned long kIdEnd = 0x65000000ul;

    // How the world files a game object's group for the camera being prepared.
    enum GroupList
    {
        kGroupClip = 0,         // each geometry clipped against the frustum and guard band
        kGroupNoCulling = 1,    // drawn as they are (the object lies inside the view)
        kGroupWithCulling = 2,  // drawn with each primitive culled (the object crosses the view)
    };

    static EFDynamicGeometryMgr* GetInstance();
    // Registers the model item type with the database. 1: success.
    uint32_t Initialize();
    // Every model forgotten, every geometry destroyed, ids from the first again.
    void Terminate();

    // Null when no loaded model has that unique id. With an owner the transform is the given one (null:
    // one of its own), and the geometry is the owner's.
    EFDynamicGeometry* CreateDynamicGeometry(unsigned long modelUid, database::GameObjectInstance* owner,
                                             DTTransfo* transform);
    bool DestroyDynamicGeometry(unsigned long id);
    // Null for an unknown id (or one whose owner is gone: then it is destroyed).
    EFDynamicGeometry* GetDynamicGeometry(unsigned long id);
    database::DynamicGeometryModel* GetModel(unsigned long uid) const;

    void AddDynamicGeometryModel(database::DynamicGeometryModel* model);
    void RemoveDynamicGeometryModel(database::DynamicGeometryModel* model);
    // A model that goes with its load unit takes its geometries with it: they would draw from freed bytes.
    void ForgetModel(const database::DynamicGeometryModel* model);

    // The game object owns geometries (after those of gone owners are destroyed).
    bool HasGeometries(const database::GameObjectInstance* owner);
    // Files the object's group for the camera being prepared.
    void AddGroup(const database::GameObjectInstance* owner, GroupList list, float distance, uint16_t lightMask,
                  const DTMatrix* effect);
    void BuildRenderLists(const world::CullingCamera& camera);
    void RenderOpaque(unsigned long long mask);
    void RenderTransparent(unsigned long long mask);
    // Empties the lists of the model group whose pass did not run for the camera.
    void PostRender();

    uint32_t GetGeometryCount() const { return uint32_t(mGeometries.size()); }
    database::DynamicGeometryModel::Link* GetOpaqueModels() const { return mpOpaqueModels; }
    database::DynamicGeometryModel::Link* GetTransparentModels() const { return mpTransparentModels; }

private:
    struct FiledGroup
    {
        const database::GameObjectInstance* mpOwner;
        GroupList meList;
        float mfDistance;
        uint16_t muiLightMask;
        const DTMatrix* mpEffect;
    };
    void Render(database::DynamicGeometryModel::Link* models, unsigned long long mask, bool transparent);
    void Destroy(std::map<unsigned long, EFDynamicGeometry*>::iterator at);
    // Destroys the geometries whose owner no longer exists.
    void DropOrphans();

    database::DynamicGeometryModel::Link* mpOpaqueModels = nullptr;
    database::DynamicGeometryModel::Link* mpTransparentModels = nullptr;
    std::map<unsigned long, EFDynamicGeometry*> mGeometries;
    std::vector<FiledGroup> maGroups;
    unsigned long muiNextId = kFirstId;
    bool mbOpaqueDrawn = false;
    bool mbTransparentDrawn = false;
};
