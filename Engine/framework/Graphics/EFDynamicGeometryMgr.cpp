/*
 * Keeps the placed dynamic geometries by id and turns them into draw entries on their models,
 * camera by camera. AddGroup files an object's distance, light mask and effect; BuildRenderLists
 * then matches geometries to those groups, culls them where asked and queues each on its model.
 * RenderOpaque and RenderTransparent walk the two model lists, and PostRender empties what was
 * queued but not drawn. Geometries whose owner is gone are destroyed before lookups and list
 * building, so a pointer to one should not be held across those calls.
 */
#include "Engine/framework/Graphics/EFDynamicGeometryMgr.h"

#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Database/GameObjectLookupInterface.h"
#include "Engine/framework/Graphics/TextureDictionary.h"
#include "Engine/framework/World/WorldCamera.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Math/EGFrustum.h"
#include "Libraries/Base/Math/HMMath.h"

// The owner's uid is stored beside the pointer, because the object may vanish first and
// DropOrphans then needs something it can look up without touching the pointer. An id of 0 marks a
// geometry without an owner, and all render groups start enabled.
EFDynamicGeometry::EFDynamicGeometry(unsigned long id, database::GameObjectInstance* owner,
                                     database::DynamicGeometryModel* model)
    : database::SpatialInstance(id, owner),
      mpModel(model),
      muiLightMask(0),
      muiFlags(0),
      muiRenderGroups(~0ull),
      mpEffectMatrix(nullptr),
      mpNextInLevel(nullptr),
      muiOwnerId(owner != nullptr ? uint32_t(owner->GetUid()) : 0)
{
    mColor.SetRGBA(1, 1, 1, 1);
}

// Replaces a texture for this geometry alone by recording selectors, leaving the model's materials
// as they are until ApplyTextureSelectors. Existing selectors for the same layer and original
// texture are redirected, or removed when the new texture is null or the original itself.
// Materials are searched only when no selector matched.
void EFDynamicGeometry::ReplaceTexture(unsigned long layer, unsigned long oldTexture, unsigned long newTexture)
{
    graphics::TextureDictionary& dictionary = graphics::TextureDictionary::GetInstance();
    HGTexture* old = dictionary.GetTexture(uint32_t(oldTexture));
    HGTexture* replacement = dictionary.GetTexture(uint32_t(newTexture));
    bool found = false;
    // The index stays put after an erase, since the next element has moved into its place.
    for (size_t i = 0; i < maSelectors.size();)
    {
        EFTextureSelector& s = maSelectors[i];
        if (s.muiLayer != layer || s.mpOwn != old)
        {
            ++i;
            continue;
        }
        found = true;
        if (replacement != nullptr && replacement != old)
        {
            s.mpReplacement = replacement;
            ++i;
        }
        else
        {
            maSelectors.erase(maSelectors.begin() + std::ptrdiff_t(i));
        }
    }
    // A matching selector means the slots were already collected by an earlier call. A null
    // original has to stop here as well, because it would match empty texture slots.
    if (found || replacement == nullptr || old == nullptr)
    {
        return;
    }
    for (uint32_t l = 0; l < mpModel->GetLevelCount(); ++l)
    {
        HGDynamicSurface* surface = mpModel->GetLevel(l)->mpSurface;
        // A level may have no surface, in which case its materials are skipped.
        for (uint32_t m = 0; surface != nullptr && m < surface->GetMaterialCount(); ++m)
        {
            sHGMaterial* material = surface->GetMaterialRecord(m);
            // The match is made on the texture now in the slot, so selectors must not be applied
            // while this runs: the slot would show a replacement instead of the original.
            if (material->muLayerCount > layer && layer < 4 && material->maLayers[layer].mpTexture == old)
            {
                // Stores the address of the slot inside the model's material, so the selector is
                // usable only while that material exists.
                maSelectors.insert(maSelectors.begin(),
                                   {&material->maLayers[layer].mpTexture, old, replacement, uint32_t(layer)});
            }
        }
    }
}

// Writes into materials that belong to the model and are shared by every geometry using it.
// UnapplyTextureSelectors has to follow before another geometry of that model is drawn, or it
// would show these textures too.
void EFDynamicGeometry::ApplyTextureSelectors() const
{
    for (const EFTextureSelector& s : maSelectors)
    {
        *s.mppSlot = s.mpReplacement;
    }
}

void EFDynamicGeometry::UnapplyTextureSelectors() const
{
    for (const EFTextureSelector& s : maSelectors)
    {
        *s.mppSlot = s.mpOwn;
    }
}

// Carries the model's sphere centre into the world by the geometry's transform and then, if given,
// by the effect matrix. The order matters, as the effect acts on world positions.
DTVector3d EFDynamicGeometry::WorldCentre(const DTMatrix* effect) const
{
    const EGSphere& sphere = mpModel->GetBoundingSphere();
    DTVector3d centre;
    HMTransformPoint(&centre, &GetTransfo()->GetWMatrix().m[0][0], &sphere.mCenter);
    if (effect != nullptr)
    {
        // A copy keeps the source apart from the destination, which is overwritten during the
        // transform.
        const DTVector3d in = centre;
        HMTransformPoint(&centre, &effect->m[0][0], &in);
    }
    return centre;
}

namespace
{
// 0 outside, 1 inside every plane, 2 crossing one.
int SphereSide(const EGFrustum& f, const DTVector3d& c, float r)
{
    int side = 1;
    for (const EGPlane& p : f.mPlanes)
    {
        // Signed distance to the plane, positive on the outer side. With r = 2, a distance of 3 is
        // outside, -3 is fully inside, and -2 counts as crossing.
        const float d = c.x * p.mNormal.x + c.y * p.mNormal.y + c.z * p.mNormal.z - p.mfDistance;
        if (d > r)
        {
            return 0;
        }
        // Written as a negation so that a distance that is not a number counts as crossing instead
        // of inside. The loop goes on after a crossing, since a later plane can still reject the
        // sphere.
        if (!(d < -r))
        {
            side = 2;
        }
    }
    return side;
}
}  // namespace

// Tests the sphere against the viewport first and consults the guard band only when it crosses a
// viewport plane. Nothing is queued or stored for a geometry that is out of view.
void EFDynamicGeometry::ClipAndPrepareRender(const EGFrustum& frustum, const EGFrustum& guard, float distance,
                                             const DTVector3d& camera, uint16_t lightMask, const DTMatrix* effect)
{
    const DTVector3d c = WorldCentre(effect);
    const float r = mpModel->GetBoundingSphere().mfRadius;
    int side = SphereSide(frustum, c, r);
    if (side == 2)
    {
        // Crossing the viewport but fully inside the guard band needs no clipping and becomes 1,
        // the plain list. Crossing the guard band as well becomes 3, the cull list.
        side = SphereSide(guard, c, r) == 0 ? 0 : SphereSide(guard, c, r) == 1 ? 1 : 3;
    }
    if (side == 0)
    {
        return;
    }
    muiLightMask = lightMask;
    // Only the pointer is kept, so the matrix must stay alive until the geometry has been drawn.
    mpEffectMatrix = effect;
    const DTVector3d d = c - camera;
    // An owned geometry takes the distance filed for its object, so all parts of the object share
    // one value. One without an owner uses its own squared distance: an offset of (3, 0, 4) gives
    // 25.
    const float lod = muiOwnerId != 0 ? distance : d.x * d.x + d.y * d.y + d.z * d.z;
    if (side == 3)
    {
        mpModel->AddDynGeomToCullAndRenderList(this, lod);
    }
    else
    {
        mpModel->AddDynGeomToRenderList(this, lod);
    }
}

EFDynamicGeometryMgr* EFDynamicGeometryMgr::GetInstance()
{
    static EFDynamicGeometryMgr instance;
    return &instance;
}

uint32_t EFDynamicGeometryMgr::Initialize()
{
    database::RegisterDynamicGeometryTypes();
    return 1;
}

// Models are only unlinked here, not deleted, while the geometries are owned by the map and are
// deleted. Both loops rely on Unlink moving the list head on to the next model.
void EFDynamicGeometryMgr::Terminate()
{
    while (mpOpaqueModels != nullptr)
    {
        mpOpaqueModels->Unlink();
    }
    while (mpTransparentModels != nullptr)
    {
        mpTransparentModels->Unlink();
    }
    for (auto& entry : mGeometries)
    {
        delete entry.second;
    }
    mGeometries.clear();
    std::vector<FiledGroup>().swap(maGroups);  // nothing of the engine's heaps stays held
    muiNextId = kFirstId;
}

database::DynamicGeometryModel* EFDynamicGeometryMgr::GetModel(unsigned long uid) const
{
    database::DatabaseManager* db = database::DatabaseManager::GetExistingInstance();
    // The top byte of the uid holds the type. Checking it first is what makes the cast below
    // valid.
    if (db == nullptr || (uid >> 24) != UIDTYPE_DYNAMIC_GEOMETRY_MODEL)
    {
        return nullptr;
    }
    return static_cast<database::DynamicGeometryModel*>(db->QueryItemByUid(uid));
}

// Returns null for an unknown model without using up an id. The new geometry belongs to the
// manager, and callers refer to it by id.
EFDynamicGeometry* EFDynamicGeometryMgr::CreateDynamicGeometry(unsigned long modelUid,
                                                               database::GameObjectInstance* owner,
                                                               DTTransfo* transform)
{
    database::DynamicGeometryModel* model = GetModel(modelUid);
    if (model == nullptr)
    {
        return nullptr;
    }
    EFDynamicGeometry* g = new EFDynamicGeometry(muiNextId, owner, model);
    // A transform given without an owner is ignored.
    g->CreateTransfo(owner != nullptr ? transform : nullptr);
    mGeometries[muiNextId] = g;
    // Ids run from kFirstId to kIdEnd - 1 and then start over.
    if (++muiNextId == kIdEnd)
    {
        muiNextId = kFirstId;
    }
    return g;
}

// Takes the iterator by value, so a loop can pass at++ and already stand on the next entry when
// this one is erased.
void EFDynamicGeometryMgr::Destroy(std::map<unsigned long, EFDynamicGeometry*>::iterator at)
{
    delete at->second;
    mGeometries.erase(at);
}

bool EFDynamicGeometryMgr::DestroyDynamicGeometry(unsigned long id)
{
    auto at = mGeometries.find(id);
    if (at == mGeometries.end())
    {
        return false;
    }
    Destroy(at);
    return true;
}

void EFDynamicGeometryMgr::DropOrphans()
{
    const database::GameObjectLookupInterface* world = database::DatabaseManager::GetGameObjectLookup();
    for (auto at = mGeometries.begin(); at != mGeometries.end();)
    {
        EFDynamicGeometry* g = at->second;
        // Looks the owner up by id and compares only addresses, so a pointer to a destroyed object
        // is never followed. An id now used by another object gives a different address and also
        // counts as gone. Without a lookup, every owned geometry is dropped.
        if (g->muiOwnerId != 0 && (world == nullptr || world->GetGameObject(g->muiOwnerId) != g->GetOwner()))
        {
            Destroy(at++);
        }
        else
        {
            ++at;
        }
    }
}

// Dropping orphans first means that a geometry whose object has gone is reported as null, even if
// its id was valid a moment ago.
EFDynamicGeometry* EFDynamicGeometryMgr::GetDynamicGeometry(unsigned long id)
{
    DropOrphans();
    auto at = mGeometries.find(id);
    return at != mGeometries.end() ? at->second : nullptr;
}

// Either transparency flag puts the model on the transparent list. The flags are read only at this
// point, so a later change does not move the model.
void EFDynamicGeometryMgr::AddDynamicGeometryModel(database::DynamicGeometryModel* model)
{
    const uint32_t transparent =
        database::DynamicGeometryModel::kFlagTransparent | database::DynamicGeometryModel::kFlagAlwaysTransparent;
    model->mLink.PushFront((model->GetFlags() & transparent) == 0 ? mpOpaqueModels : mpTransparentModels);
}

void EFDynamicGeometryMgr::RemoveDynamicGeometryModel(database::DynamicGeometryModel* model)
{
    model->mLink.Unlink();
}

// Destroys the geometries that use the model. They hold a bare pointer to it, so this has to
// happen before the model is freed.
void EFDynamicGeometryMgr::ForgetModel(const database::DynamicGeometryModel* model)
{
    for (auto at = mGeometries.begin(); at != mGeometries.end();)
    {
        if (at->second->mpModel == model)
        {
            Destroy(at++);
        }
        else
        {
            ++at;
        }
    }
}

// Compares owner pointers, so null asks whether any geometry without an owner exists.
bool EFDynamicGeometryMgr::HasGeometries(const database::GameObjectInstance* owner)
{
    for (const auto& entry : mGeometries)
    {
        if (entry.second->GetOwner() == owner)
        {
            return true;
        }
    }
    return false;
}

// The group waits until the next BuildRenderLists or PostRender, whichever clears the list first.
// The effect is held by pointer, not copied.
void EFDynamicGeometryMgr::AddGroup(const database::GameObjectInstance* owner, GroupList list, float distance,
                                    uint16_t lightMask, const DTMatrix* effect)
{
    maGroups.push_back({owner, list, distance, lightMask, effect});
}

void EFDynamicGeometryMgr::BuildRenderLists(const world::CullingCamera& camera)
{
    // Must come first, because the matching below goes by owner pointer and a stale one could
    // equal the address of a newer object.
    DropOrphans();
    const DTMatrix& m = camera.GetWorldMatrix();
    const DTVector3d position(m.m[3][0], m.m[3][1], m.m[3][2]);
    const EGFrustum& frustum = camera.GetWorldFrustum();
    const EGFrustum& guard = camera.GetWorldGuardBand();
    std::map<const database::GameObjectInstance*, const FiledGroup*> groups;
    for (const FiledGroup& g : maGroups)
    {
        // If an owner was filed twice, the later group wins. The stored addresses stay valid
        // because maGroups is not changed until the loop over the geometries is done.
        groups[g.mpOwner] = &g;
    }
    for (auto& entry : mGeometries)
    {
        EFDynamicGeometry& g = *entry.second;
        if ((g.muiFlags & EFDynamicGeometry::kFlagHidden) != 0)
        {
            continue;
        }
        if (g.GetOwner() == nullptr)
        {
            // The -1 is only a placeholder: without an owner, ClipAndPrepareRender works out the
            // distance itself.
            g.ClipAndPrepareRender(frustum, guard, -1.0f, position, 0, nullptr);
            continue;
        }
        auto filed = groups.find(g.GetOwner());
        if (filed == groups.end())
        {
            continue;  // its object is not in this camera's batch
        }
        const FiledGroup& group = *filed->second;
        if (group.meList == kGroupClip)
        {
            g.ClipAndPrepareRender(frustum, guard, group.mfDistance, position, group.muiLightMask, group.mpEffect);
            continue;
        }
        // These lists bypass ClipAndPrepareRender, so the light mask and effect it would have
        // stored are set here.
        g.muiLightMask = group.muiLightMask;
        g.mpEffectMatrix = group.mpEffect;
        if (group.meList == kGroupNoCulling)
        {
            g.mpModel->AddDynGeomToRenderList(&g, group.mfDistance);
        }
        else
        {
            g.mpModel->AddDynGeomToCullAndRenderList(&g, group.mfDistance);
        }
    }
    // Groups hold for one camera only; the next camera has to file its own.
    maGroups.clear();
    // Marks the new lists as undrawn, so PostRender will reset them unless the matching render
    // call comes first.
    mbOpaqueDrawn = false;
    mbTransparentDrawn = false;
}

// Sets the transparency state once for the whole list, between one BeginRender and EndRender pair.
// The next link is read after the model has drawn, so drawing must not unlink the model.
void EFDynamicGeometryMgr::Render(database::DynamicGeometryModel::Link* models, unsigned long long mask,
                                  bool transparent)
{
    HGDynamicSurface_BC::BeginRender();
    if (transparent)
    {
        goHGRenderStateMgr.EnableTransparency();
    }
    else
    {
        goHGRenderStateMgr.DisableTransparency();
    }
    for (database::DynamicGeometryModel::Link* l = models; l != nullptr; l = l->mpNext)
    {
        l->mpOwner->Render(mask);
    }
    HGDynamicSurface_BC::EndRender();
}

void EFDynamicGeometryMgr::RenderOpaque(unsigned long long mask)
{
    Render(mpOpaqueModels, mask, false);
    // Tells PostRender to leave the opaque models alone.
    mbOpaqueDrawn = true;
}

void EFDynamicGeometryMgr::RenderTransparent(unsigned long long mask)
{
    Render(mpTransparentModels, mask, true);
    mbTransparentDrawn = true;
}

// Resets the lists of a pass that was skipped, so its entries do not turn up in the next camera's
// view. A pass that was drawn starts from null and is passed over.
void EFDynamicGeometryMgr::PostRender()
{
    for (database::DynamicGeometryModel::Link* l = mbOpaqueDrawn ? nullptr : mpOpaqueModels; l != nullptr;
         l = l->mpNext)
    {
        l->mpOwner->ResetRenderLists();
    }
    for (database::DynamicGeometryModel::Link* l = mbTransparentDrawn ? nullptr : mpTransparentModels;
         l != nullptr; l = l->mpNext)
    {
        l->mpOwner->ResetRenderLists();
    }
    // Also drops groups that were filed without a BuildRenderLists after them.
    maGroups.clear();
}
