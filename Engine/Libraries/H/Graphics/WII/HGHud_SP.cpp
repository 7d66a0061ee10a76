/*
 * Draws pixel-space rectangles and quadrilaterals through GX immediate mode. Each render call
 * starts with BeginDraw, which saves the current projection, sets vertex layout, pixel projection
 * and TEV, and hands back two depth terms; Vertex then writes the corners, and the saved
 * projection is put back at the end. The layout declared in BeginDraw and the data written by
 * Vertex must agree, so both get the same texCoords choice. Begin switches transparency on and is
 * not called by the render methods.
 */
#include "Engine/Libraries/H/Graphics/WII/HGHud_SP.h"

#include <cstring>

#include "Engine/Libraries/H/Graphics/HGCamera_BC.h"
#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/Libraries/H/Graphics/WII/HGMtx.h"
#include "Engine/Libraries/H/Graphics/WII/HGPipelineWII.h"
#include "Platform/GX/GX.h"

namespace
{
// 65535 / 4 gives 16383 rectangles, or 65532 vertices; one rectangle more would make 65536, which
// wraps to 0.
const uint32_t kMaxRectsPerDraw = 0xFFFF / 4;  // a draw counts its vertices in 16 bits

// Vertex layout, projection and TEV of a HUD draw; returns the saved projection's owner's depth terms.
void BeginDraw(bool texCoords, HGTextureParam* texture, float savedProjection[7], float& depthScale,
               float& depthOffset)
{
    GXGetProjectionv(savedProjection);
    // Descriptors left by an earlier draw would make GX expect attributes that Vertex does not
    // write.
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    if (texCoords)
    {
        GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    }
    const HGCamera_BC* camera = HGCamera_BC::mpoCurrentCamera;
    float nearClip = 1.0f, farClip = 1000.0f;
    depthScale = 1.0f;
    depthOffset = 0.0f;
    if (camera != nullptr)
    {
        camera->GetClipPlanes(nearClip, farClip);
        // Only the z scale and z translation of the view are applied to a HUD depth; without a
        // camera, depth 5 stays 5.
        depthScale = camera->mViewMatrixCopy[2][2];
        depthOffset = camera->mViewMatrixCopy[3][2];
    }
    const HGGraphicsMgr* mgr = HGGraphicsMgr::GetInstance();
    Mtx44 ortho;
    // The negated planes turn positive depths into distances: with planes 1 and 1000, depth 1 gets
    // clip depth -1 and depth 1000 gets 0. Top 0 with bottom at the height makes y grow downwards.
    hg::MtxOrtho(ortho, 0.0f, (float)mgr->GetHeight(), 0.0f, (float)mgr->GetWidth(), -nearClip, -farClip);
    GXSetProjection(ortho, GX_ORTHOGRAPHIC);
    Mtx identity;
    hg::MtxIdentity(identity);
    GXLoadPosMtxImm(identity, GX_PNMTX0);

    sHGMaterial material;
    std::memset(static_cast<void*>(&material), 0, sizeof(material));
    material.maColor[0] = material.maColor[1] = material.maColor[2] = material.maColor[3] = 255;
    material.mfIntensity = 1.0f;
    material.muCulling = 2;
    material.muBlendType = 3;
    material.muLayerCount = 0;
    // A parameter that holds no texture still has its coordinates sent, but the material gets no
    // layer.
    if (texture != nullptr && texture->mpTexture != nullptr)
    {
        material.maLayers[0] = *texture;
        material.muLayerCount = 1;
    }
    HGPipelineWII::TevSetup_Default(material, 0, true, false, false, HGPipelineWII::kPipeEffectNone);
}

void Vertex(float x, float y, float z, uint32_t color, bool texCoords, float u, float v)
{
    GXPosition3f32(x, y, z);
    GXColor1u32(color);
    if (texCoords)
    {
        GXTexCoord2f32(u, v);
    }
}
}  // namespace

void HGHud_SP::Begin()
{
    goHGRenderStateMgr.EnableTransparency();
}

void HGHud_SP::RenderRect(uint32_t count, sHGHudVertex* vertices, HGTextureParam* texture)
{
    const bool texCoords = texture != nullptr;
    float saved[7], depthScale, depthOffset;
    BeginDraw(texCoords, texture, saved, depthScale, depthOffset);
    uint32_t done = 0;
    do
    {
        const uint32_t batch = count - done < kMaxRectsPerDraw ? count - done : kMaxRectsPerDraw;
        GXBegin(GX_QUADS, GX_VTXFMT0, (uint16_t)(batch * 4));
        for (uint32_t r = done; r < done + batch; ++r)
        {
            const sHGHudVertex& a = vertices[2 * r];
            const sHGHudVertex& b = vertices[2 * r + 1];
            const float z = (float)a.depth * depthScale + depthOffset;
            // With A at the top left, the corners go bottom left, top left, top right, bottom
            // right, mixing the coordinates of A and B.
            Vertex(a.x, b.y, z, a.color, texCoords, a.u, b.v);
            Vertex(a.x, a.y, z, a.color, texCoords, a.u, a.v);
            Vertex(b.x, a.y, z, a.color, texCoords, b.u, a.v);
            Vertex(b.x, b.y, z, a.color, texCoords, b.u, b.v);
        }
        GXEnd();
        done += batch;
    } while (done < count);
    GXSetProjectionv(saved);
}

void HGHud_SP::RenderQuad(sHGHudVertex* vertices, HGTextureParam* texture)
{
    float saved[7], depthScale, depthOffset;
    BeginDraw(true, texture, saved, depthScale, depthOffset);
    // Vertices are stored row by row; sending 3 before 2 follows the outline, where 0, 1, 2, 3
    // would cross itself.
    static const int kOrder[4] = {0, 1, 3, 2};
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    for (int i : kOrder)
    {
        const sHGHudVertex& p = vertices[i];
        Vertex(p.x, p.y, (float)p.depth * depthScale + depthOffset, p.color, true, p.u, p.v);
    }
    GXEnd();
    GXSetProjectionv(saved);
}
