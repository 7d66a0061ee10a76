// Drawing of a model instance: render matrices, the vertex-effect matrix, render-state overrides,
// texture and palette replacements, and the opaque, transparent and shadow passes.
#include "Engine/framework/ModelInstance/EF3dObj.h"

#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"
#include "Engine/Libraries/H/Graphics/HGPalette.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Database/ModelResource.h"
#include "Engine/framework/Graphics/EF3dObjEffectMgr.h"
#include "Engine/framework/Graphics/EFCamera.h"
#include "Engine/framework/Graphics/EFGraphicsMgr.h"
#include "Engine/framework/Graphics/TextureDictionary.h"
#include "Engine/framework/ModelInstance/EF3dObjMaterials.h"
#include "Libraries/Base/Anim/DTTransfo.h"

namespace
{
// Game-object flags and shadow bits read around a draw.
const uint32_t kObjStencilWrite = 0x8000;
const uint32_t kShadowStencil = 0x20;

// The camera's fog as it was before an override, kept once for the whole program.
struct SavedFog
{
    // Set at begin from the camera. The end call restores fog only when this is non-zero, so the
    // other fields matter only then.
    uint32_t mbOn = 0;
    float mfNear = 0.0f;
    float mfFar = 0.0f;
    float mafColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};
// There is a single slot, so a second overriding object begun before the first has ended would
// replace its values. Begin and end calls must pair up without nesting.
SavedFog gSavedFog;

EFCamera* RenderCamera()
{
    return gpoGraphicsMgr != nullptr ? gpoGraphicsMgr->mpoRenderCamera : nullptr;
}

// Id 0 means no texture and never reaches the dictionary. ReplaceTexture can therefore use 0 as
// the new texture to drop a replacement.
HGTexture* TextureById(uint32_t id)
{
    return id == 0 ? nullptr : graphics::TextureDictionary::GetInstance().GetTexture(id);
}

// The result is untyped and the callers cast it directly, so the uid has to name an item of the
// type they expect.
void* ItemByUid(uint32_t uid)
{
    database::DatabaseManager* db = database::DatabaseManager::GetInstance();
    return uid == 0 || db == nullptr ? nullptr : db->QueryItemByUid(uid);
}

bool HasEffectBits(uint32_t state)
{
    return (state & EF3dObj::kEffectStates) != 0;
}
}  // namespace

// A global hierarchy stands in for the instance's own joints index for index. One of the two
// arrays must exist and joint must be in range; neither is checked here.
const DTMatrix* EF3dObj::SourceJointWorld(uint32_t joint) const
{
    const DTTransfo& source = mpGlobalAnimHierarchy != nullptr ? mpGlobalAnimHierarchy[joint] : mpJoints[joint];
    return &source.GetWMatrix();
}

void EF3dObj::UpdateLodRenderMatrices()
{
    if (mpModel == nullptr || mpJoints == nullptr)
    {
        return;
    }
    // The two tests are independent because one model can hold both rigid and skinned parts.
    if (mpModel->HasRigidGeometry())
    {
        UpdateRigidRenderMatrices();
    }
    if (mpModel->HasSkinnedGeometry())
    {
        for (uint32_t j = 0; j < GetNbJoints(); ++j)
        {
            // Each skinning matrix is the joint's bind matrix times its current world matrix,
            // written to the slot of the same index, so mpRenderMatrices needs room for every
            // joint.
            mpModel->GetBindMatrix(j)->Multiply(*SourceJointWorld(j), mpRenderMatrices[j]);
        }
    }
}

void EF3dObj::UpdateRigidRenderMatrices()
{
    // Only the joints used by rigid parts of the current level are refreshed; skinned parts get
    // their matrices from the loop in UpdateLodRenderMatrices.
    const ModelGeometryInstance* level = GetGeometryInstance(muiCurrentLod);
    if (level == nullptr || level->mpGeometry == nullptr)
    {
        return;
    }
    for (uint32_t p = 0; p < level->mpGeometry->muiPartCount; ++p)
    {
        const database::ModelGeometryPart& part = *level->mpGeometry->mppParts[p];
        if (part.muiKind == database::ModelGeometryPart::kSkinned)
        {
            continue;
        }
        for (uint32_t i = 0; i < part.GetJointCount(); ++i)
        {
            DTTransfo& joint = mpJoints[part.mpJointIndices[i]];
            if (mpGlobalAnimHierarchy == nullptr)
            {
                // The returned matrix is dropped; the call is made for what it does to the joint
                // itself.
                joint.GetWMatrix();
            }
            else
            {
                UpdateTransfoWMatFromGlobalAnimHierarchy(&joint);
            }
        }
    }
}

// Sets the extra matrix that the draws hand to each surface. Mirrored alone gives inverse(W) * M *
// W, where M flips x. Under a global hierarchy it is W, or M * W when mirrored too. With W a move
// of 10 along x, mirrored alone takes a world point at x = 12 back to 2, flips it to -2 and
// returns it to 8.
void EF3dObj::ComputeVertexEffectTransformMatrix()
{
    const bool mirrored = (muiFlags & kFlagMirrored) != 0;
    const bool global = mpGlobalAnimHierarchy != nullptr;
    if (!mirrored && !global)
    {
        // Neither case applies, so the matrix is freed and the draws pass null. Deleting a null
        // pointer is harmless, which makes repeated calls fine.
        delete mpVertexEffectMatrix;
        mpVertexEffectMatrix = nullptr;
        return;
    }
    // From here on mpTransfo must be set; there is no null check.
    const DTMatrix& w = mpTransfo->GetWMatrix();
    DTMatrix mirror = DTMatrix::Identity();
    mirror[0][0] = -1.0f;
    DTMatrix result;
    if (global)
    {
        result = mirrored ? DTMatrix() : w;
        if (mirrored)
        {
            mirror.Multiply(w, result);
        }
    }
    else
    {
        DTMatrix inverse = DTMatrix::Identity();
        // Undoing the world matrix first makes the flip happen about the object's own origin and
        // not the world's.
        w.Invert(inverse);
        DTMatrix step;
        inverse.Multiply(mirror, step);
        step.Multiply(w, result);
    }
    // The matrix is allocated once and then overwritten, so it can be recomputed often without new
    // allocations.
    if (mpVertexEffectMatrix == nullptr)
    {
        mpVertexEffectMatrix = new DTMatrix();
    }
    *mpVertexEffectMatrix = result;
}

// A non-zero begin applies the object's overrides and zero takes them back. Both calls work out
// what to do from the same members, so the flags and render states must not change in between, or
// the second call would undo something other than what was set.
void EF3dObj::SetRenderStates(uint32_t begin, sHGRenderData& renderData)
{
    HGRenderStateMgr& rs = goHGRenderStateMgr;
    const database::GameObjectInstance* owner = GetOwner();
    const bool stencilObject = owner != nullptr && (owner->GetGameObjFlags() & kObjStencilWrite) != 0;
    const bool stencilShadow = owner != nullptr && (owner->mShadowParams.muiMode & kShadowStencil) != 0;
    const uint32_t mode = moRenderStates.muiFlags;
    EFCamera* camera = RenderCamera();
    // Mirroring reverses the winding of the triangles, so the side to cull swaps with it.
    const uint16_t cull = (muiFlags & kFlagMirrored) != 0 ? sHGRenderData::kCullBack : sHGRenderData::kCullFront;
    if (begin != 0)
    {
        if (stencilObject)
        {
            gpoGraphicsMgr->EnableStencilWrite(1);
        }
        if (stencilShadow)
        {
            gpoGraphicsMgr->EnableStencilWrite(1);
            rs.SetDstAlpha(1, 255);
        }
        if (mode != _EFObjectRenderStates::kNoOverride)
        {
            // The fog override wins when both fog bits are set, here and in the end call, so the
            // two take the same branch.
            if ((mode & _EFObjectRenderStates::kFogOverride) != 0)
            {
                // Without a camera this becomes 0, which also keeps the block below from using a
                // null pointer.
                gSavedFog.mbOn = camera != nullptr ? camera->mbFogEnabled : 0;
                if (gSavedFog.mbOn != 0)
                {
                    HGCamera& hg = camera->GetHGCamera();
                    // Distances and colour have to be saved before either is overwritten.
                    hg.GetFogDistances(gSavedFog.mfNear, gSavedFog.mfFar);
                    for (int i = 0; i < 4; ++i)
                    {
                        gSavedFog.mafColour[i] = hg.mFogColor[i];
                    }
                    for (int i = 0; i < 4; ++i)
                    {
                        hg.mFogColor[i] = moRenderStates.mfFogColor[i];
                    }
                    hg.SetFogDistances(moRenderStates.mfFogNear, moRenderStates.mfFogFar);
                }
            }
            else if ((mode & _EFObjectRenderStates::kNoFog) != 0)
            {
                gSavedFog.mbOn = camera != nullptr ? camera->mbFogEnabled : 0;
                if (gSavedFog.mbOn != 0)
                {
                    // Fog is held in two places, the camera's own field and the flag of the HG
                    // camera. Both are cleared here and both set again at the end.
                    camera->mbFogEnabled = 0;
                    camera->GetHGCamera().SetFlags(camera->GetHGCamera().GetFlags() & ~HGCamera_BC::kFlagFog);
                }
            }
            // This bit works the other way round from its neighbours: any override that lacks it
            // switches the automatic mode off.
            if ((mode & _EFObjectRenderStates::kKeepAutoNoZWrite) == 0)
            {
                rs.EnableAutoNoZWrite(0);
            }
            if ((mode & _EFObjectRenderStates::kNoZTest) != 0)
            {
                rs.EnableZTest(0);
            }
            if ((mode & _EFObjectRenderStates::kTransparent) != 0)
            {
                rs.EnableTransparency();
            }
            if ((mode & _EFObjectRenderStates::kCull) != 0)
            {
                renderData.muiFlags |= cull;
            }
        }
        if ((muiFlags & kFlagBlended) != 0)
        {
            rs.SetColorModifiers(moMultiplyColor, moAddColor);
        }
        return;
    }
    if ((muiFlags & kFlagBlended) != 0)
    {
        DTColor one, zero;
        // Multiplying by one and adding zero leaves colours unchanged, so later objects are not
        // tinted by this one.
        one.SetRGBA(1.0f, 1.0f, 1.0f, 1.0f);
        zero.SetRGBA(0.0f, 0.0f, 0.0f, 0.0f);
        rs.SetColorModifiers(one, zero);
    }
    if (mode != _EFObjectRenderStates::kNoOverride)
    {
        if ((mode & _EFObjectRenderStates::kFogOverride) != 0)
        {
            // Nothing was changed at begin if fog was off, so there is nothing to put back.
            if (gSavedFog.mbOn != 0 && camera != nullptr)
            {
                HGCamera& hg = camera->GetHGCamera();
                hg.SetFogDistances(gSavedFog.mfNear, gSavedFog.mfFar);
                for (int i = 0; i < 4; ++i)
                {
                    hg.mFogColor[i] = gSavedFog.mafColour[i];
                }
            }
        }
        else if ((mode & _EFObjectRenderStates::kNoFog) != 0)
        {
            if (gSavedFog.mbOn != 0 && camera != nullptr)
            {
                camera->mbFogEnabled = 1;
                camera->GetHGCamera().SetFlags(camera->GetHGCamera().GetFlags() | HGCamera_BC::kFlagFog);
            }
        }
        if ((mode & _EFObjectRenderStates::kKeepAutoNoZWrite) == 0)
        {
            rs.EnableAutoNoZWrite(1);
        }
        if ((mode & _EFObjectRenderStates::kNoZTest) != 0)
        {
            rs.EnableZTest(1);
        }
        if ((mode & _EFObjectRenderStates::kCull) != 0)
        {
            // Cull is derived again from kFlagMirrored, and clears the same bit that begin set.
            renderData.muiFlags &= static_cast<uint16_t>(~cull);
        }
    }
    if (stencilObject)
    {
        gpoGraphicsMgr->EnableStencilWrite(0);
    }
    if (mode != _EFObjectRenderStates::kNoOverride && (mode & _EFObjectRenderStates::kTransparent) != 0)
    {
        rs.DisableTransparency();
    }
    if (stencilShadow)
    {
        gpoGraphicsMgr->EnableStencilWrite(0);
        rs.SetDstAlpha(0, 0);
    }
}

// --- replacements ---

void EF3dObj::ApplyReplacements()
{
    // Materials and textures are reached through the model and may be used by other instances, so
    // they are altered only for the length of a draw. Texture animations run last and therefore
    // win over a selector on the same slot. Each call needs a matching RestoreReplacements.
    for (EFTextureSelector* s = mpTextureSelectors; s != nullptr; s = s->mpNext)
    {
        *s->mppTarget = s->mpNew;
    }
    for (EFPaletteSelector* s = mpPaletteSelectors; s != nullptr; s = s->mpNext)
    {
        s->mpTexture->SetPalette(s->mpNew);
    }
    for (EF3dObjTextureSwap* a = mpTextureAnims; a != nullptr; a = a->mpModelNext)
    {
        a->ApplyText();
    }
}

void EF3dObj::RestoreReplacements()
{
    // The animations were applied last and are undone first, so the selectors have the final say
    // and the original textures end up back in place.
    for (EF3dObjTextureSwap* a = mpTextureAnims; a != nullptr; a = a->mpModelNext)
    {
        a->RestoreText();
    }
    for (EFTextureSelector* s = mpTextureSelectors; s != nullptr; s = s->mpNext)
    {
        *s->mppTarget = s->mpOld;
    }
    for (EFPaletteSelector* s = mpPaletteSelectors; s != nullptr; s = s->mpNext)
    {
        s->mpTexture->SetPalette(s->mpOld);
    }
}

// Once textures A and B are paired on a layer, asking for A to C retargets the existing selectors,
// and A to 0 or A to A removes them. Only a pair not yet known walks the materials. Call it
// outside a draw: during one, the slots hold replacements and would not match the old texture.
void EF3dObj::ReplaceTexture(uint32_t layer, uint32_t oldTexture, uint32_t newTexture)
{
    HGTexture* oldT = TextureById(oldTexture);
    HGTexture* newT = TextureById(newTexture);
    bool found = false;
    // Walking by the address of the link lets the head be removed like any other node. After a
    // removal the link already points at the next node, so it must not advance.
    for (EFTextureSelector** link = &mpTextureSelectors; *link != nullptr;)
    {
        EFTextureSelector* s = *link;
        if (s->mucLayer == layer && s->mpOld == oldT)
        {
            found = true;
            if (newT != nullptr && newT != oldT)
            {
                s->mpNew = newT;
            }
            else
            {
                *link = s->mpNext;
                delete s;
                continue;
            }
        }
        link = &s->mpNext;
    }
    // Also reached after a removal: found is set there too, so no new selectors are made.
    if (found || newT == nullptr || newT == oldT)
    {
        return;
    }
    ForEachMaterial([&](sHGMaterial& material)
    {
        // A material may have fewer layers than asked for, and the array is indexed only below 4.
        if (material.muLayerCount > layer && layer < 4 && material.maLayers[layer].mpTexture == oldT)
        {
            // The selector keeps the address of the slot, not of the material, so the model's
            // records must stay in place as long as it exists. No drawing state changes until the
            // next ApplyReplacements.
            mpTextureSelectors =
                new EFTextureSelector{mpTextureSelectors, &material.maLayers[layer].mpTexture, oldT, newT,
                                      static_cast<uint8_t>(layer)};
        }
    });
}

// Earlier selectors for the same old palette are dropped first, whichever texture they were for,
// so a null new palette simply cancels the replacement. With texture 0 the filter is null and each
// texture carrying the old palette qualifies.
void EF3dObj::ReplacePalette(uint32_t texture, uint32_t oldPalette, uint32_t newPalette)
{
    HGTexture* filter = static_cast<HGTexture*>(ItemByUid(texture));
    HGPalette* oldP = static_cast<HGPalette*>(ItemByUid(oldPalette));
    HGPalette* newP = static_cast<HGPalette*>(ItemByUid(newPalette));
    for (EFPaletteSelector** link = &mpPaletteSelectors; *link != nullptr;)
    {
        EFPaletteSelector* s = *link;
        if (s->mpOld == oldP)
        {
            *link = s->mpNext;
            delete s;
            continue;
        }
        link = &s->mpNext;
    }
    if (newP == nullptr)
    {
        return;
    }
    auto consider = [&](HGTexture* t)
    {
        // A texture used by several layers gets a selector for each. That does no harm, since they
        // all set the same palette and restore the same old one.
        if (t != nullptr && (filter == nullptr || filter == t) && t->GetPalette() == oldP)
        {
            mpPaletteSelectors = new EFPaletteSelector{mpPaletteSelectors, t, oldP, newP};
        }
    };
    ForEachMaterial([&](sHGMaterial& material)
    {
        for (uint32_t l = 0; l < material.muLayerCount && l < 4; ++l)
        {
            consider(material.maLayers[l].mpTexture);
        }
    });
    // Replacement textures are not in the materials outside a draw, so they are looked at
    // separately. One added by ReplaceTexture after this call is not covered until the palette is
    // replaced again.
    for (EFTextureSelector* s = mpTextureSelectors; s != nullptr; s = s->mpNext)
    {
        consider(s->mpNew);
    }
}

sHGMaterial* EF3dObj::FindMaterialShowing(const HGTexture* texture) const
{
    sHGMaterial* found = nullptr;
    if (texture != nullptr)
    {
        ForEachMaterial([&](sHGMaterial& m)
        {
            // The walk cannot be stopped early, so the null test keeps the first match, in level
            // and then part order. Only layer 0 is compared.
            if (found == nullptr && m.maLayers[0].mpTexture == texture)
            {
                found = &m;
            }
        });
    }
    return found;
}

// --- passes ---

instance::EF3dObjEffectMgr::sFXObject EF3dObj::EffectObject()
{
    // Gathers what the effect code needs from the instance. It holds pointers to live members, so
    // it is meant for the call at hand and is rebuilt for each part.
    instance::EF3dObjEffectMgr::sFXObject fx;
    fx.mpObject = this;
    fx.mpWorld = mpTransfo != nullptr ? &mpTransfo->GetWMatrix() : nullptr;
    fx.mbMirrored = (muiFlags & kFlagMirrored) != 0;
    fx.moMultiply = moMultiplyColor;
    fx.moAdd = moAddColor;
    fx.mpUVMatrixList = GetUVMatrixAnimList();
    fx.muiLod = muiCurrentLod;
    fx.mfLocalRadius = moLocalSphere.mfRadius;
    return fx;
}

// Draws one pass of a level. It does not refresh the joint matrices, unlike InternalRender, so
// they must be up to date before it is called.
void EF3dObj::DrawLevel(const ModelGeometryInstance& level, sHGRenderData& renderData, bool transparent)
{
    if (level.mpGeometry == nullptr)
    {
        return;
    }
    const DTMatrix* extra = mpVertexEffectMatrix;
    const uint32_t state = level.muiObjectState;
    const bool effects = HasEffectBits(state);
    // Replacements are left out only when the level is drawn with effects and the texture-fade bit
    // is among them.
    const bool replace = !effects || (state & kStateTextureFade) == 0;
    if (replace)
    {
        ApplyReplacements();
    }
    for (uint32_t p = 0; p < level.mpGeometry->muiPartCount; ++p)
    {
        HGDynamicSurface* surface = level.mpGeometry->mppParts[p]->mpSurface;
        if (surface == nullptr)
        {
            continue;
        }
        // The matrix lists run parallel to the parts, so the same index serves both, and skipping
        // a part without a surface must not shift it.
        const DTMatrix** matrices = level.mpppMatrixLists[p];
        if (effects)
        {
            const instance::EF3dObjEffectMgr::sFXObject fx = EffectObject();
            instance::EF3dObjEffectMgr::RenderFX(state, surface, renderData, matrices, extra,
                                                 transparent ? instance::EF3dObjEffectMgr::kTransparentPass
                                                             : instance::EF3dObjEffectMgr::kOpaquePass,
                                                 &fx);
        }
        else if (transparent)
        {
            surface->RenderTransparent(renderData, matrices, extra);
        }
        else
        {
            surface->RenderOpaque(renderData, matrices, extra);
        }
    }
    if (replace)
    {
        RestoreReplacements();
    }
}

void EF3dObj::RenderOpaqueLod(sHGRenderData& renderData)
{
    // The states are set and taken back even when the current level does not exist, which keeps
    // the pair balanced.
    SetRenderStates(1, renderData);
    if (const ModelGeometryInstance* level = GetGeometryInstance(muiCurrentLod))
    {
        DrawLevel(*level, renderData, false);
    }
    SetRenderStates(0, renderData);
}

void EF3dObj::RenderTransparentLod(sHGRenderData& renderData)
{
    // Transparent meshes go through their own begin and end, so the overrides hold for this pass
    // whatever was drawn since the opaque one.
    SetRenderStates(1, renderData);
    if (const ModelGeometryInstance* level = GetGeometryInstance(muiCurrentLod))
    {
        DrawLevel(*level, renderData, true);
    }
    SetRenderStates(0, renderData);
}

void EF3dObj::RenderShadow(sHGRenderData& renderData, ShadowFlags_e flags)
{
    // The NONE bit beats all the others. The level count is tested here because the clamp below
    // subtracts one from it, and zero would wrap.
    if (mpModel == nullptr || muiLevelCount == 0 || (flags & SHADOW_FLAG_NONE) != 0)
    {
        return;
    }
    uint32_t state = 0;
    // One kind of shadow is drawn per call; if several bits are set, silhouette comes before
    // volume and volume before third.
    if ((flags & SHADOW_FLAG_SILHOUETTE) != 0)
    {
        goHGRenderStateMgr.EnableTransparency();
        state = kStateSilhouette;
    }
    else if ((flags & SHADOW_FLAG_VOLUME) != 0)
    {
        goHGRenderStateMgr.EnableTransparency();
        state = kStateShadowVolume;
    }
    else if ((flags & SHADOW_FLAG_THIRD) != 0)
    {
        state = kStateThirdShadow;
    }
    else
    {
        return;
    }
    uint32_t lod = mpModel->GetShadowLevel();
    if (lod >= muiLevelCount)
    {
        // With two levels, a shadow level of 3 becomes 1.
        lod = muiLevelCount - 1;  // a shadow level past the instance's levels: its last one
    }
    ModelGeometryInstance& level = maGeometry[lod];
    // InternalRender takes its state from the level, so the shadow state is lent to it for one
    // call. It replaces the old bits instead of joining them, which keeps running effects out of
    // the shadow, and the saved value must go back afterwards.
    const uint32_t saved = level.muiObjectState;
    level.muiObjectState = state;
    InternalRender(&level, renderData);
    level.muiObjectState = saved;
}

// Draws all meshes of a level in one go, without the opaque and transparent split and without
// touching the object's render-state overrides. The matrices are refreshed first, even if the
// geometry then turns out to be missing.
void EF3dObj::InternalRender(const ModelGeometryInstance* geometry, sHGRenderData& renderData)
{
    UpdateLodRenderMatrices();
    if (geometry == nullptr || geometry->mpGeometry == nullptr)
    {
        return;
    }
    const DTMatrix* extra = mpVertexEffectMatrix;
    const uint32_t state = geometry->muiObjectState;
    const bool effects = HasEffectBits(state);
    const uint32_t shadowBits = kStateSilhouette | kStateShadowVolume | kStateTextureFade | kStateThirdShadow;
    // Any one of the three shadow bits or the fade bit turns replacements off when effects are
    // drawn. DrawLevel tests the fade bit alone.
    const bool replace = !effects || (state & shadowBits) == 0;
    if (replace)
    {
        ApplyReplacements();
    }
    for (uint32_t p = 0; p < geometry->mpGeometry->muiPartCount; ++p)
    {
        HGDynamicSurface* surface = geometry->mpGeometry->mppParts[p]->mpSurface;
        if (surface == nullptr)
        {
            continue;
        }
        if (effects)
        {
            const instance::EF3dObjEffectMgr::sFXObject fx = EffectObject();
            instance::EF3dObjEffectMgr::RenderFX(state, surface, renderData, geometry->mpppMatrixLists[p],
                                                 extra, instance::EF3dObjEffectMgr::kAllMeshes, &fx);
        }
        else
        {
            // The plain path asks the surface for all its groups, matching the kAllMeshes of the
            // effect path.
            surface->Render(renderData, geometry->mpppMatrixLists[p], extra, false, 0, HGDynamicSurface_BC::kAllGroups);
        }
    }
    // Uses the same decision as the apply above, so originals are put back only if they were
    // replaced.
    if (replace)
    {
        RestoreReplacements();
    }
}
