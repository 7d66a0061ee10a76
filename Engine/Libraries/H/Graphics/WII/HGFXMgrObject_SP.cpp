// The per-object effect brackets of the effect manager: a surface's materials switched to the effect
// pipelines for one draw and put back after it.
#include <cstring>

#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"
#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Engine/Libraries/H/Graphics/HGPipeline.h"
#include "Engine/Libraries/H/Graphics/HGPipelineMgr.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/Libraries/H/Graphics/HGUVMatrixAnimEntry.h"
#include "Engine/Libraries/H/Graphics/WII/HGFXMgr_SP.h"
#include "Engine/Libraries/H/Graphics/WII/HGPipelineWII.h"
#include "Platform/GX/GX.h"
#include "Libraries/Base/Collections/DTString.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Math/DTColor.h"

// One slot per mesh index, filled by BeginRender and written back by EndRender; the contents count
// just while mbSaved is set.
HGPipeline* HGFXMgr_SP::mpSavedPipelines[kMaxSavedMeshes] = {};
HGTexture* HGFXMgr_SP::mpSavedTextures[kMaxSavedMeshes] = {};
uint32_t HGFXMgr_SP::meSavedBlendFlag[kMaxSavedMeshes] = {};
uint32_t HGFXMgr_SP::muiRenderFlags = 0;
uint32_t HGFXMgr_SP::muiTexFaderMaterialsCount = 0;
HGFXMgr_BC::sHGFXTexFaderMaterialData* HGFXMgr_SP::mpoTexFaderMaterials = nullptr;
bool HGFXMgr_SP::mbSaved = false;
const HGDynamicSurface* HGFXMgr_SP::mpoReportedSurface = nullptr;

namespace
{
HGDynamicSurface* Surface()
{
    return static_cast<HGDynamicSurface*>(HGFXMgr_BC::mpoSurface);
}

uint64_t CurrentCode(const sHGMaterial& m)
{
    // The pipeline's code comes before the material's own, so bits added by an earlier effect of
    // the same bracket are kept when another is put on top.
    return m.mpPipeline != nullptr ? m.mpPipeline->GetCode() : ((uint64_t)m.muCodeHigh << 32 | m.muCodeLow);
}

HGPipeline* PipelineFor(uint64_t code)
{
    HGPipeline* p = goHGPipelineMgr.GetPipeline(code);
    return p != nullptr ? p : goHGPipelineMgr.CreatePipeline(code);
}

// The pipeline of the material's current code with `low` and `high` bits added, made when absent.
HGPipeline* WithBits(const sHGMaterial& m, uint32_t low, uint32_t high)
{
    // Bits can be added this way but not removed; BeginShadowCast, which has to clear some, builds
    // its code itself.
    return PipelineFor(CurrentCode(m) | (uint64_t)high << 32 | low);
}

DTColor Rgba(float r, float g, float b, float a)
{
    DTColor c;
    c.SetRGBA(r, g, b, a);
    return c;
}

// Meshes of the open bracket with a material and an effect block (the records hang there).
template <class F>
void EachMesh(F f)
{
    // Without an open bracket, or with one whose surface had too many meshes, f is not called and
    // the effect calls change no material. The material is the one thing tested per mesh, so f has
    // to test the effect block itself.
    HGDynamicSurface* s = Surface();
    if (s == nullptr || !HGFXMgr_SP::mbSaved)
    {
        return;
    }
    for (uint32_t i = 0; i < s->GetMeshCount(); ++i)
    {
        sHGMesh* mesh = s->GetMesh(i);
        if (mesh->mpMaterial != nullptr)
        {
            f(i, *mesh, *mesh->mpMaterial);
        }
    }
}
}  // namespace

bool HGFXMgr_SP::DrawsEffect(uint32_t stateBit)
{
    // An effect counts as drawn when the pipeline has a path for its code bit; the first argument
    // is true for the bit that lies in the high word. Other state bits give false.
    switch (stateBit)
    {
        case 0x2:
            return HGPipelineWII::HasPath(false, kHGCodeSphereMapping);
        case 0x4:
            return HGPipelineWII::HasPath(false, kHGCodePlaneMapping);
        case 0x8:
            return HGPipelineWII::HasPath(true, kHGCodeHighRefraction);
        default:
            return false;
    }
}

void HGFXMgr_SP::BeginRender(HGDynamicSurface& surface, sHGRenderData& data, const DTMatrix** matrices,
                             const DTMatrix* extra)
{
    HGFXMgr_BC::BeginRender(surface, data, matrices, extra);
    // What cannot be saved must not be changed: with mbSaved false, EachMesh skips the whole
    // surface and EndRender restores nothing.
    mbSaved = surface.GetMeshCount() <= kMaxSavedMeshes;
    if (!mbSaved)
    {
        // Once per surface in a row, not at every draw of it.
        if (mpoReportedSurface != &surface)
        {
            mpoReportedSurface = &surface;
            DTPrintf("HGFXMgr: a surface of %u meshes has more than %u to save: drawn without its effects\n",
                     surface.GetMeshCount(), kMaxSavedMeshes);
        }
        return;
    }
    // Runs before any effect touches the materials, so meshes sharing a material save the same
    // values, and restoring it more than once does no harm.
    for (uint32_t i = 0; i < surface.GetMeshCount(); ++i)
    {
        const sHGMaterial* m = surface.GetMesh(i)->mpMaterial;
        mpSavedPipelines[i] = m != nullptr ? m->mpPipeline : nullptr;
        mpSavedTextures[i] = m != nullptr ? m->maLayers[0].mpTexture : nullptr;
        meSavedBlendFlag[i] = m != nullptr ? m->maLayers[0].muBlendMode : 0;
    }
}

void HGFXMgr_SP::EndRender(HGDynamicSurface& surface)
{
    if (mbSaved)
    {
        for (uint32_t i = 0; i < surface.GetMeshCount() && i < kMaxSavedMeshes; ++i)
        {
            // Meshes without a material were saved as null and zero, and have nothing to put back.
            if (sHGMaterial* m = surface.GetMesh(i)->mpMaterial)
            {
                m->mpPipeline = mpSavedPipelines[i];
                m->maLayers[0].mpTexture = mpSavedTextures[i];
                m->maLayers[0].muBlendMode = meSavedBlendFlag[i];
            }
        }
    }
    // The faded passes draw with the materials' own pipelines, after the restore.
    if (mbSaved && (muiRenderFlags & kRenderTexFade) != 0 && mpoRenderData != nullptr)
    {
        // Reads the fader list and its count, so it has to run before they are cleared below.
        RenderTexFadedSurface(surface, *mpoRenderData, mppoRenderMatrices);
    }
    mbSaved = false;
    muiRenderFlags = 0;
    muiTexFaderMaterialsCount = 0;
    mpoTexFaderMaterials = nullptr;
    HGFXMgr_BC::EndRender();
}

void HGFXMgr_SP::Render(HGDynamicSurface& surface)
{
    // Uses the render data and matrices handed to BeginRender, so a bracket must be open. Unlike
    // the opaque and transparent draws below, this one passes no extra matrix.
    surface.Render(*mpoRenderData, mppoRenderMatrices, nullptr, false, 0, HGDynamicSurface_BC::kAllGroups);
}

void HGFXMgr_SP::RenderOpaque(HGDynamicSurface& surface)
{
    surface.RenderOpaque(*mpoRenderData, mppoRenderMatrices, mpoExtraMatrix);
}

void HGFXMgr_SP::RenderTransparent(HGDynamicSurface& surface)
{
    surface.RenderTransparent(*mpoRenderData, mppoRenderMatrices, mpoExtraMatrix);
}

// Each mesh gets its own copy of the record, holding its own first texture for the second pass: one record
// shared by the meshes could hold only one of them.
HGFXMgr_BC::sHGFXFBDistortionData HGFXMgr_SP::msDistortionRecords[kMaxSavedMeshes] = {};
// Static, because the effect blocks keep pointers to these records after the Begin call has
// returned, until the draw reads them.
HGFXMgr_BC::sHGFXFBRefractionData HGFXMgr_SP::msRefractionRecords[kMaxSavedMeshes] = {};

void HGFXMgr_SP::BeginFBDistortion(sHGFXFBDistortionData& d)
{
    EachMesh(
        [&](uint32_t i, sHGMesh& mesh, sHGMaterial& m)
        {
            // The bit is added to the current code, while the layers are cut to the effect's
            // texture alone.
            m.mpPipeline = WithBits(m, kHGCodePlaneMapping, 0);
            m.muLayerCount = 1;
            m.maLayers[0].mpTexture = d.mpTexture;
            m.maLayers[0].muBlendMode = 0;
            msDistortionRecords[i] = d;
            // Taken from the saved slot, not from the material: its first layer already holds the
            // effect texture by now, and with a shared material it did so before this mesh's turn.
            msDistortionRecords[i].mpTexture = mpSavedTextures[i];
            if (mesh.mpEffectData != nullptr)
            {
                mesh.mpEffectData->mpFBDistortion = &msDistortionRecords[i];
            }
        });
}

void HGFXMgr_SP::BeginFBRefraction(sHGFXFBRefractionData& d)
{
    EachMesh(
        [&](uint32_t i, sHGMesh& mesh, sHGMaterial& m)
        {
            // Same steps as the distortion, but the refraction bit belongs to the high word of the
            // code.
            m.mpPipeline = WithBits(m, 0, kHGCodeHighRefraction);
            m.muLayerCount = 1;
            m.maLayers[0].mpTexture = d.mpTexture;
            m.maLayers[0].muBlendMode = 0;
            msRefractionRecords[i] = d;
            msRefractionRecords[i].mpTexture = mpSavedTextures[i];
            if (mesh.mpEffectData != nullptr)
            {
                mesh.mpEffectData->mpFBRefraction = &msRefractionRecords[i];
            }
        });
}

void HGFXMgr_SP::BeginSphereMapping(const sHGFXSphereMappingData& d)
{
    static const uint32_t kBlend[4] = {1, 2, 3, 5};
    EachMesh(
        [&](uint32_t, sHGMesh& mesh, sHGMaterial& m)
        {
            // Compares the texture the layer holds now, so an effect begun earlier in the bracket
            // that replaced it changes which meshes pass the filter.
            if (d.mpFilter != nullptr && m.maLayers[0].mpTexture != d.mpFilter)
            {
                return;  // a mesh without texture fails a set filter too
            }
            m.mpPipeline = WithBits(m, kHGCodeSphereMapping, 0);
            m.muLayerCount = 2;
            HGTextureParam& second = m.maLayers[1];
            second.mpTexture = d.mpSphereMap;
            second.muReserved0 = second.muReserved4 = 0;
            // Modes 0 to 3 give blend types 1, 2, 3 and 5; a higher mode gives 0.
            second.muBlendMode = d.muiMode < 4 ? kBlend[d.muiMode] : 0;
            if (d.mpSphereMap != nullptr)
            {
                // The texture object is set up from this layer's parameters, so it comes after the
                // fields above are filled.
                d.mpSphereMap->InitTexObj(&second, 0);
            }
            if (d.mpSecond != nullptr)
            {
                // The optional second texture goes on top as a third layer, with the fixed blend
                // type 1.
                m.muLayerCount = 3;
                HGTextureParam& third = m.maLayers[2];
                third.mpTexture = d.mpSecond;
                third.muReserved0 = third.muReserved4 = 0;
                third.muBlendMode = 1;
                d.mpSecond->InitTexObj(&third, 0);
            }
            if (mesh.mpEffectData != nullptr)
            {
                // The block points at the caller's record itself, not at a copy as for distortion
                // and refraction, so the record must live until the surface is drawn.
                mesh.mpEffectData->mpSphereMapping = const_cast<sHGFXSphereMappingData*>(&d);
            }
        });
}

void HGFXMgr_SP::BeginContourRender(const sHGFXContourRenderingData&)
{
    // The model effect draw hands the contour over, but this platform draws the surface as it is.
}

void HGFXMgr_SP::BeginShadowCast(const sHGFXShadowData& d)
{
    // Set even when no mesh is changed, because it stands outside the loop; EndRender clears it.
    muiRenderFlags |= kRenderShadowCast;
    EachMesh(
        [&](uint32_t, sHGMesh& mesh, sHGMaterial& m)
        {
            uint64_t code = CurrentCode(m);
            // The two bits of the mask are taken out before the shadow bit goes in, and the high
            // word passes through unchanged.
            const uint32_t low = ((uint32_t)code & ~0x20002000u) | kHGCodeShadowCast;
            code = (code & 0xFFFFFFFF00000000ull) | low;
            m.mpPipeline = PipelineFor(code);
            // The cast is drawn without a texture; EndRender puts the saved one back.
            m.maLayers[0].mpTexture = nullptr;
            // The record is handed over just where the resulting code has the volume bit, and it
            // must outlive the draw.
            if ((low & kHGCodeShadowVolume) != 0 && mesh.mpEffectData != nullptr)
            {
                mesh.mpEffectData->mpShadow = const_cast<sHGFXShadowData*>(&d);
            }
        });
}

void HGFXMgr_SP::BeginProjectorMapping()
{
    // Changes the pipeline alone; textures and layer count stay as they are.
    EachMesh([&](uint32_t, sHGMesh&, sHGMaterial& m) { m.mpPipeline = WithBits(m, kHGCodeProjector, 0); });
}

void HGFXMgr_SP::BeginUVMatrixAnim(const HGUVMatrixAnimEntry& first)
{
    EachMesh(
        [&](uint32_t, sHGMesh& mesh, sHGMaterial& m)
        {
            const HGUVMatrixAnimEntry* e = &first;
            // Entries are matched by the material's address, and the first match wins. A material
            // with no entry is left as it was.
            while (e != nullptr && e->mpMaterial != &m)
            {
                e = e->mpNext;
            }
            if (e == nullptr)
            {
                return;
            }
            // The bit stays in the material's own code; the pipeline keeps the bits the brackets before
            // this one set (a projected texture on an animated material).
            m.muCodeLow |= kHGCodeUVMatrixAnim;
            m.mpPipeline = WithBits(m, kHGCodeUVMatrixAnim, 0);
            // An animated mesh without an effect block gets one made here, where the other effects
            // just skip handing over their record.
            sHGMeshEffectData* block = mesh.mpEffectData != nullptr ? mesh.mpEffectData : HGMakeMeshEffectBlock(mesh);
            // Points into the list entry, so later changes to its matrix are seen by the draw, and
            // the entry must stay alive until then.
            block->mpUVMatrix = &e->mMatrix;
        });
}

void HGFXMgr_SP::BeginTexFader(uint32_t count, sHGFXTexFaderMaterialData* materials)
{
    // Nothing is switched here: the list is noted and EndRender draws the faded passes from it, so
    // the array must last until then.
    muiTexFaderMaterialsCount = count;
    mpoTexFaderMaterials = materials;
    muiRenderFlags |= kRenderTexFade;
}

void HGFXMgr_SP::RenderTexFadedSurface(HGDynamicSurface& surface, const sHGRenderData& data,
                                       const DTMatrix** matrices)
{
    const DTColor zero = Rgba(0.0f, 0.0f, 0.0f, 0.0f);
    // The passes lie on the surface's own draw: they pass the depth test where it stands and write no depth.
    uint8_t zTest, zUpdate;
    GXCompare zCompare;
    goHGRenderStateMgr.GetZMode(zTest, zCompare, zUpdate);
    goHGRenderStateMgr.SetZMode(1, GX_LEQUAL, 0);
    // Goes by material, not by mesh, since Render can be limited to the one material passed to it.
    for (uint32_t i = 0; i < surface.GetMaterialsCount(); ++i)
    {
        sHGMaterial* m = surface.GetMaterial(i);
        const HGTexture* own = m != nullptr ? m->maLayers[0].mpTexture : nullptr;
        const sHGFXTexFaderMaterialData* e = nullptr;
        // Stops at the first match. A material without a first texture is not searched for and
        // falls to the plain draw below.
        for (uint32_t k = 0; own != nullptr && k < muiTexFaderMaterialsCount && e == nullptr; ++k)
        {
            const sHGFXTexFaderMaterialData& r = mpoTexFaderMaterials[k];
            const HGTexture* t = r.mpMaterial != nullptr ? r.mpMaterial->maLayers[0].mpTexture : nullptr;
            // Matched by texture name without regard to case, so an entry may name a different
            // material object that carries a texture of the same name.
            if (t != nullptr && DTstricmp(t->GetTextureName(), own->GetTextureName()) == 0)
            {
                e = &r;
            }
        }
        if (m == nullptr)
        {
            continue;
        }
        if (e == nullptr)
        {
            surface.Render(data, matrices, m);
            continue;
        }
        const float a = e->mfFadeA, b = e->mfFadeB;
        // Bit 0 of the flags picks how the first pass fades. With a = 0.25 and the bit set, the
        // colour stays white and alpha becomes 0.25; without it the colour is darkened to 0.25 and
        // alpha stays 1.
        goHGRenderStateMgr.SetColorModifiers((e->muiFlags & 1) != 0 ? Rgba(1.0f, 1.0f, 1.0f, a) : Rgba(a, a, a, 1.0f),
                                             zero);
        surface.Render(data, matrices, m);
        sHGMaterialData md;
        HGGetMaterialData(*m, md);
        // The second pass draws the same geometry with texture B, faded by its alpha. The
        // material's data is read and changed as a whole, so its other settings carry over.
        md.mpTexture = e->mpTextureB;
        HGSetMaterialData(*m, md);
        goHGRenderStateMgr.SetColorModifiers(Rgba(1.0f, 1.0f, 1.0f, b), zero);
        surface.Render(data, matrices, m);
        // The material is left holding texture A and the modifiers go back to plain white, so the
        // next material is not drawn with this one's fade.
        md.mpTexture = e->mpTextureA;
        HGSetMaterialData(*m, md);
        goHGRenderStateMgr.SetColorModifiers(Rgba(1.0f, 1.0f, 1.0f, 1.0f), zero);
    }
    // Gives later drawing the depth state that was read before the passes.
    goHGRenderStateMgr.SetZMode(zTest, zCompare, zUpdate);
}
