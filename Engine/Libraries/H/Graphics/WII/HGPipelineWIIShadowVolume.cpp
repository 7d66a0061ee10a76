// Shadow volumes counted in the frame buffer's alpha, the engine's stencil. A volume's faces look inwards
// (a dynamic volume caps its near end with the caster's triangles that face away from the light and its far
// end with the others, displaced). It is drawn twice with Z test "greater" and no Z or colour writes: the
// first pass draws the faces the camera sees from behind and adds the step to alpha, the second those it sees
// from the front and takes it away. Where the scene lies inside the volume only the far face lies behind it,
// and that one is seen from the front: the alpha ends one step lower. The layer starts at 127 (six bits keep
// 125), so one volume takes a pixel to 121, which the composition counts as shadowed (HGStencilShadows_SP).
#include <cmath>
#include <cstring>

#include "Engine/Libraries/H/Graphics/HGMaterialMgr.h"
#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/Libraries/H/Graphics/HGShadowVolume.h"
#include "Engine/Libraries/H/Graphics/WII/HGPipelineWII.h"
#include "Libraries/Base/Math/DTLimits.h"
#include "Libraries/Base/Memory/WorkMemory.h"
#include "Platform/GX/GX.h"

uint32_t uiDrawStencilPolys = 0;

namespace
{
// The alpha one volume face adds or takes away (one step of the frame buffer's six-bit alpha).
const uint8_t kStencilStep = 4;
// GXBegin counts 16 bits: immediate draws go out in pieces of at most this many vertices (a multiple of 12,
// so that triangles and quads are never split).
const uint32_t kMaxVerticesPerDraw = 65532;

DTAlignedWorkMemory<16>* Work()
{
    return reinterpret_cast<DTAlignedWorkMemory<16>*>(memory::gpWorkMemory);
}

// Immediate primitives in vertex format 0 with direct float positions, split to fit GXBegin's count.
class PrimitiveWriter
{
public:
    PrimitiveWriter(GXPrimitive type, uint32_t total) : meType(type), muiLeft(total), muiInDraw(0)
    {
    }
    ~PrimitiveWriter()
    {
        if (muiInDraw != 0)
        {
            GXEnd();
        }
    }
    void Vertex(const DTVector3d& p)
    {
        if (muiInDraw == 0)
        {
            muiInDraw = muiLeft < kMaxVerticesPerDraw ? muiLeft : kMaxVerticesPerDraw;
            muiLeft -= muiInDraw;
            GXBegin(meType, GX_VTXFMT0, (uint16_t)muiInDraw);
        }
        GXPosition3f32(p.x, p.y, p.z);
        if (--muiInDraw == 0)
        {
            GXEnd();
        }
    }

private:
    GXPrimitive meType;
    uint32_t muiLeft;
    uint32_t muiInDraw;
};
}  // namespace

void HGPipelineWII::ShadowVolumePass(uint32_t pass)
{
    // Pass 0 draws the faces seen from behind and adds the step; pass 1 those seen from the front and takes
    // it away. The debug switch replaces the colour with blue, then red.
    struct Pass
    {
        GXCullMode mCulling;
        GXBlendMode mBlend;
        GXColor mDebugColour;
    };
    static const Pass kPasses[2] = {{GX_CULL_FRONT, GX_BM_BLEND, {0, 0, 127, 127}},
                                    {GX_CULL_BACK, GX_BM_SUBTRACT, {127, 0, 0, 127}}};
    const Pass& p = kPasses[pass & 1];
    const bool debug = uiDrawStencilPolys != 0;
    goHGRenderStateMgr.SetCullingMode(p.mCulling);
    GXSetTevColor(GX_TEVREG2, debug ? p.mDebugColour : GXColor{0, 0, 0, kStencilStep});
    if (debug)
    {
        GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
    }
    else
    {
        GXSetBlendMode(p.mBlend, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
    }
}

void HGPipelineWII::ShadowVolume(sHGMesh* mesh, const sHGRenderData& rd, const DTMatrix* model)
{
    const bool debug = uiDrawStencilPolys != 0;
    uint8_t zTest, zUpdate;
    GXCompare zCompare;
    goHGRenderStateMgr.GetZMode(zTest, zCompare, zUpdate);
    if (debug)
    {
        GXSetAlphaUpdate(GX_FALSE);
        GXSetColorUpdate(GX_TRUE);
        goHGRenderStateMgr.SetZMode(1, zCompare, 1);
    }
    else
    {
        GXSetAlphaUpdate(GX_TRUE);
        GXSetColorUpdate(GX_FALSE);
        goHGRenderStateMgr.SetZMode(1, GX_GREATER, 0);
    }
    const GXCullMode culling = goHGRenderStateMgr.GetCullingMode();

    // One stage that outputs register 2: the step in alpha (or the debug colour).
    GXSetNumChans(1);
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    msuiTevStatesCount = 1;
    GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
    GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C2);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A2);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    eTevSetup = kTevSetupNone;

    uint32_t high, low;
    GetCodes(high, low);
    const bool prebuilt = (low & kHGCodeShadowVolumePrebuilt) != 0;
    const bool skinned = (mesh->muiVertexFormat & kHGVertexSkin) != 0;
    if (prebuilt)
    {
        ShadowVolume_Prebuilt(mesh, rd, model);
    }
    else if ((sVertexCompressMode & kHardwareSkinning) == 0 || !skinned)
    {
        ShadowVolume_Dynamic(mesh, rd, model);
    }

    goHGRenderStateMgr.SetCullingMode(culling);
    GXSetAlphaUpdate(GX_FALSE);
    GXSetColorUpdate(GX_TRUE);
    goHGRenderStateMgr.SetZMode(zTest, zCompare, zUpdate);
    eTevSetup = kTevSetupNone;
}

void HGPipelineWII::ShadowVolume_Prebuilt(sHGMesh* mesh, const sHGRenderData&, const DTMatrix*)
{
    VertexDataFormat layout;
    GetVertexDataFormat(mesh, layout);
    if ((mesh->muiVertexFormat & kHGVertexSkin) == 0)
    {
        // The mesh is the closed volume: its own positions, twice.
        if ((sVertexCompressMode & kCompressUnskinned) != 0)
        {
            CompressVertices(mesh, layout, false);
        }
        SetVertexArray(mesh->mpVertexData, layout);
        if (mesh->mpDisplayList == nullptr || mesh->muiDisplayListSize == 0)
        {
            return;
        }
        for (uint32_t pass = 0; pass < 2; ++pass)
        {
            ShadowVolumePass(pass);
            GXCallDisplayList(mesh->mpDisplayList, mesh->muiDisplayListSize);
        }
        return;
    }
    // Skinned: positions skinned on the CPU (the hardware-skinned form reaches the same positions).
    const DTMatrix* const* bones = nullptr;
    uint32_t boneCount = 0;
    if (!GetBones(mesh, &bones, &boneCount))
    {
        return;
    }
    DTAlignedWorkMemory<16>* work = Work();
    const uint32_t bytes = ((mesh->muiVertexCount + 8u) * 12u + 15u) & ~15u;
    DTVector3d* positions = work != nullptr ? static_cast<DTVector3d*>(work->Get(bytes)) : nullptr;
    if (positions == nullptr)
    {
        ReportOnce(kReportWorkMemory, "cannot skin a shadow volume: the work memory has no room for it; it is not "
                                      "drawn");
        return;
    }
    if (UpdateSkinnedVertices(mesh, positions, nullptr, layout, bones, boneCount))
    {
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        for (uint32_t pass = 0; pass < 2; ++pass)
        {
            ShadowVolumePass(pass);
            const uint16_t* index = mesh->mpIndices;
            for (uint32_t s = 0; s < mesh->muiStripCount; ++s)
            {
                const uint16_t length = mesh->mpStripLengths[s];
                GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, length);
                for (uint32_t k = 0; k < length; ++k)
                {
                    const DTVector3d& p = positions[index[k]];
                    GXPosition3f32(p.x, p.y, p.z);
                }
                GXEnd();
                index += length;
            }
        }
    }
    work->Release(bytes);
}

bool HGPipelineWII::BuildShadowVolume(const sHGMesh* mesh, const DTVector3d* positions,
                                      const sHGShadowVolumeData& light, uint8_t* facesAway)
{
    sHGShadowTriangle* triangles = static_cast<sHGShadowTriangle*>(mesh->mpShadowTriangles);
    const bool directional = (light.muiFlags & sHGShadowVolumeData::kDirectional) != 0;
    for (uint32_t t = 0; t < mesh->muiShadowTriangleCount; ++t)
    {
        sHGShadowTriangle& tri = triangles[t];
        const DTVector3d& p0 = positions[tri.maVertex[0]];
        const DTVector3d& p1 = positions[tri.maVertex[1]];
        const DTVector3d& p2 = positions[tri.maVertex[2]];
        const DTVector3d a = p2 - p0, b = p1 - p0;
        const DTVector3d n(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
        tri.mafNormal[0] = n.x, tri.mafNormal[1] = n.y, tri.mafNormal[2] = n.z;
        facesAway[t] = directional ? (n * light.mDirection > 0.0f) : (n * (light.mPosition - p0) <= 0.0f);
    }
    return true;
}

void HGPipelineWII::ShadowVolume_Dynamic(sHGMesh* mesh, const sHGRenderData&, const DTMatrix*)
{
    if ((mesh->muiVertexFormat & kHGVertexSkin) == 0)
    {
        return;  // an unskinned mesh's volume is prebuilt or absent
    }
    const sHGShadowVolumeData* light =
        mesh->mpEffectData != nullptr ? static_cast<const sHGShadowVolumeData*>(mesh->mpEffectData->mpShadow) : nullptr;
    if (light == nullptr || mesh->mpShadowTriangles == nullptr || mesh->muiShadowTriangleCount == 0 ||
        (mesh->muiShadowEdgeCount != 0 && mesh->mpShadowEdges == nullptr))
    {
        ReportOnce(kReportShadowData, "draws a shadow volume of a mesh without its triangles or without the "
                                      "volume's parameters; it is not drawn");
        return;
    }
    const bool directional = (light->muiFlags & sHGShadowVolumeData::kDirectional) != 0;
    float factor = 1.0f;
    if (!directional)
    {
        const DTVector3d centre = light->mpWorld != nullptr ? light->mpWorld->GetPos() : DTVector3d(0.0f, 0.0f, 0.0f);
        const DTVector3d v = centre - light->mPosition;
        const float d = std::sqrt(v * v);
        if (!(d > gfDTEpsilon) || !std::isfinite(light->mfLength))
        {
            ReportOnce(kReportShadowLight, "draws a shadow volume whose point light lies at the caster's centre; "
                                          "it is not drawn");
            return;
        }
        factor = (d + light->mfLength) / d;
    }
    const DTMatrix* const* bones = nullptr;
    uint32_t boneCount = 0;
    if (!GetBones(mesh, &bones, &boneCount))
    {
        return;
    }
    VertexDataFormat layout;
    GetVertexDataFormat(mesh, layout);
    DTAlignedWorkMemory<16>* work = Work();
    const uint32_t triangles = mesh->muiShadowTriangleCount, edges = mesh->muiShadowEdgeCount;
    const uint32_t bytes = ((mesh->muiVertexCount + 8u) * 12u + 15u) & ~15u;
    const uint32_t listBytes = (triangles * 2u + 15u) & ~15u;
    const uint32_t flagBytes = (triangles + 15u) & ~15u;
    const uint32_t edgeBytes = (edges * 2u + 16u) & ~15u;
    DTVector3d* positions = work != nullptr ? static_cast<DTVector3d*>(work->Get(bytes)) : nullptr;
    uint16_t* listA = positions != nullptr ? static_cast<uint16_t*>(work->Get(listBytes)) : nullptr;
    uint16_t* listB = listA != nullptr ? static_cast<uint16_t*>(work->Get(listBytes)) : nullptr;
    uint8_t* away = listB != nullptr ? static_cast<uint8_t*>(work->Get(flagBytes)) : nullptr;
    uint16_t* silhouette = away != nullptr ? static_cast<uint16_t*>(work->Get(edgeBytes)) : nullptr;
    const uint32_t taken = (positions ? bytes : 0) + (listA ? listBytes : 0) + (listB ? listBytes : 0) +
                           (away ? flagBytes : 0) + (silhouette ? edgeBytes : 0);
    if (silhouette == nullptr)
    {
        ReportOnce(kReportWorkMemory, "cannot build a shadow volume: the work memory has no room for it; it is not "
                                      "drawn");
        if (work != nullptr)
        {
            work->Release(taken);
        }
        return;
    }
    if (UpdateSkinnedVertices(mesh, positions, nullptr, layout, bones, boneCount))
    {
        BuildShadowVolume(mesh, positions, *light, away);
        uint32_t countA = 0, countB = 0, countS = 0;
        for (uint32_t t = 0; t < triangles; ++t)
        {
            (away[t] ? listA[countA++] : listB[countB++]) = (uint16_t)t;
        }
        const sHGShadowEdge* edge = static_cast<const sHGShadowEdge*>(mesh->mpShadowEdges);
        for (uint32_t e = 0; e < edges; ++e)
        {
            if (away[edge[e].muiT0] != away[edge[e].muiT1])
            {
                silhouette[countS++] = (uint16_t)e;
            }
        }
        const auto extrude = [&](const DTVector3d& p)
        {
            return directional ? p + light->mDirection * light->mfLength
                               : light->mPosition + (p - light->mPosition) * factor;
        };
        const sHGShadowTriangle* tri = static_cast<const sHGShadowTriangle*>(mesh->mpShadowTriangles);
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        for (uint32_t pass = 0; pass < 2; ++pass)
        {
            ShadowVolumePass(pass);
            {
                PrimitiveWriter w(GX_TRIANGLES, countA * 3);
                for (uint32_t i = 0; i < countA; ++i)
                {
                    for (int k = 0; k < 3; ++k)
                    {
                        w.Vertex(positions[tri[listA[i]].maVertex[k]]);
                    }
                }
            }
            {
                PrimitiveWriter w(GX_TRIANGLES, countB * 3);
                for (uint32_t i = 0; i < countB; ++i)
                {
                    for (int k = 0; k < 3; ++k)
                    {
                        w.Vertex(extrude(positions[tri[listB[i]].maVertex[k]]));
                    }
                }
            }
            {
                PrimitiveWriter w(GX_QUADS, countS * 4);
                for (uint32_t i = 0; i < countS; ++i)
                {
                    const sHGShadowEdge& e = edge[silhouette[i]];
                    const DTVector3d& a = positions[e.muiA];
                    const DTVector3d& b = positions[e.muiB];
                    if (away[e.muiT0])
                    {
                        w.Vertex(b), w.Vertex(a), w.Vertex(extrude(a)), w.Vertex(extrude(b));
                    }
                    else
                    {
                        w.Vertex(a), w.Vertex(b), w.Vertex(extrude(b)), w.Vertex(extrude(a));
                    }
                }
            }
        }
    }
    else
    {
        ReportOnce(kReportSkeleton, "draws a shadow volume whose bone indices reach beyond the bones it was given; "
                                    "it is not drawn");
    }
    work->Release(taken);
}
