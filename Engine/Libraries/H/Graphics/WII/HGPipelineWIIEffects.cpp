// The contour path of the mesh pipeline: vertices pushed along their normals on the CPU, in the same pass
// that sends them, in vertex colour without texture.
#include <cmath>
#include <cstring>

#include "Engine/Libraries/H/Graphics/HGFXMgr.h"
#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Engine/Libraries/H/Graphics/HGPipelineMgr.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/Libraries/H/Graphics/HGVertexFormat.h"
#include "Engine/Libraries/H/Graphics/WII/HGMaterialMgr_SP.h"
#include "Engine/Libraries/H/Graphics/WII/HGPipelineWII.h"
#include "Libraries/Base/Math/DTColor.h"
#include "Platform/GX/GX.h"

namespace
{
uint8_t Modified(uint8_t byte, float multiply, float add)
{
    return DTLowByteOfTruncated((float)byte * multiply + add * 255.0f);
}
}  // namespace

void HGPipelineWII::NormalScale(sHGMesh* mesh, const sHGRenderData&, const DTMatrix*)
{
    const auto* c =
        mesh->mpEffectData != nullptr
            ? static_cast<const HGFXMgr_BC::sHGFXContourRenderingData*>(mesh->mpEffectData->mpContour)
            : nullptr;
    VertexDataFormat layout;
    GetVertexDataFormat(mesh, layout);
    const uint32_t format = mesh->muiVertexFormat;
    if (c == nullptr || (format & kHGVertexSkin) != 0 || (format & kHGVertexNormal) == 0 ||
        (format & kHGVertexColor0) == 0 || layout.mbCompressed || mesh->mpVertexData == nullptr ||
        !std::isfinite(c->mfWidth) || !std::isfinite(c->mfPhase))
    {
        ReportOnce(kReportCpuAttributes,
                   "draws a contour of a mesh without its record, normals or vertex colour, or "
                   "skinned or packed; it is not drawn");
        return;
    }
    const GXCullMode savedCulling = goHGRenderStateMgr.GetCullingMode();
    if (c->muiCulling == 0x10)
    {
        goHGRenderStateMgr.SetCullingMode(GX_CULL_BACK);
    }
    else if (c->muiCulling == 0x08)
    {
        goHGRenderStateMgr.SetCullingMode(GX_CULL_FRONT);
    }
    sHGMaterial material = HGMaterialMgr_SP::GetCurrentMaterial();
    material.maLayers[0].mpTexture = nullptr;
    material.muLayerCount = 0;
    TevSetup_Default(material, 0, true, false, false, kPipeEffectNone);
    DTColor multiply, add;
    goHGRenderStateMgr.GetColorModifiers(multiply, add);
    const bool neutral = multiply.r == 1.0f && multiply.g == 1.0f && multiply.b == 1.0f &&
                         multiply.a == 1.0f && add.r == 0.0f && add.g == 0.0f && add.b == 0.0f &&
                         add.a == 0.0f;
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    const bool animated = (c->muiFlags & 1) != 0;
    const float phase = c->mfPhase < 0.0f ? 0.0f : c->mfPhase;  // the table has no entries below 0
    const int32_t phaseStep = (int32_t)std::trunc(16.0f * (phase - std::trunc(phase)));
    uint32_t base = 0;
    for (uint32_t strip = 0; strip < mesh->muiStripCount; ++strip)
    {
        const uint32_t length = mesh->mpStripLengths[strip];
        int32_t k = (int32_t)(strip % 16) + phaseStep;
        k = k >= 16 ? k - 16 : k;
        const float push = c->mfWidth * (animated ? HGPipelineMgr::smfContourDispTable[k] : 1.0f);
        GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, (uint16_t)length);
        for (uint32_t j = 0; j < length; ++j)
        {
            const uint16_t index = mesh->mpIndices[base + j];
            const uint8_t* v = mesh->mpVertexData + (size_t)index * layout.muiStride;
            float p[3], n[3];
            std::memcpy(p, v + layout.mucPos, sizeof(p));
            std::memcpy(n, v + layout.mucNrm, sizeof(n));
            GXPosition3f32(p[0] + n[0] * push, p[1] + n[1] * push, p[2] + n[2] * push);
            const uint8_t* rgba = v + layout.mucClr0;
            if (neutral)
            {
                GXColor4u8(rgba[0], rgba[1], rgba[2], rgba[3]);
            }
            else
            {
                GXColor4u8(Modified(rgba[0], multiply.r, add.r), Modified(rgba[1], multiply.g, add.g),
                           Modified(rgba[2], multiply.b, add.b), Modified(rgba[3], multiply.a, add.a));
            }
        }
        GXEnd();
        base += length;
    }
    goHGRenderStateMgr.SetCullingMode(savedCulling);
}
