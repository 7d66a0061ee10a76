/*
 * Draws batches of billboards through static materials and buffers, one set for normal and one for
 * 3D billboards. A begin call prepares the material, a batch call hands out the buffer to fill,
 * and the matching end call draws it as a temporary mesh. The batch count is shared by both kinds,
 * so one batch must end before another begins.
 */
#include "Engine/Libraries/H/Graphics/WII/HGBillboard_SP.h"

#include "Engine/Libraries/H/Graphics/HGMaterialMgr.h"
#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Engine/Libraries/H/Graphics/HGPipeline.h"
#include "Engine/Libraries/H/Graphics/HGPipelineMgr.h"
#include "Libraries/Base/Debug/DTPrintf.h"

// Leaves the pipeline null, which tells Begin to look one up on first use.
sHGMaterial HGBillboard_SP::MakeMaterial(uint8_t r, uint8_t g, uint8_t b, uint8_t a, uint32_t layers,
                                         uint32_t codeHigh)
{
    sHGMaterial m;
    m.maColor[0] = r;
    m.maColor[1] = g;
    m.maColor[2] = b;
    m.maColor[3] = a;
    m.mfFactor4 = 0.0f;
    m.mfIntensity = 1.0f;
    m.mfFactor12 = 0.0f;
    m.muCulling = 2;  // none: a billboard has no back
    m.muBlendType = 0;
    m.mpPipeline = nullptr;
    m.muLayerCount = layers;
    m.muCodeHigh = codeHigh;
    m.muCodeLow = 0;
    for (uint8_t& byte : m.maReserved)
    {
        byte = 0;
    }
    return m;
}

// The two start out equal; Begin gives each its own pipeline and code.
sHGMaterial HGBillboard_SP::mNormalMaterial = MakeMaterial(0xFF, 0xFF, 0xFF, 0xFF, 0, 0);
sHGMaterial HGBillboard_SP::m3DMaterial = MakeMaterial(0xFF, 0xFF, 0xFF, 0xFF, 0, 0);
// Refilled by every batch, so a pointer to it is good for one batch only.
sHGBillboardNormal HGBillboard_SP::mNormalBuffer[kBatchCapacity];
sHGBillboard3D HGBillboard_SP::m3DBuffer[kBatchCapacity];
uint32_t HGBillboard_SP::muiLastBatchCount = 0;
const DTMatrix* HGBillboard_SP::mpo3DBatchMatrix = nullptr;
bool HGBillboard_SP::sbReportedOverflow = false;

void HGBillboard_SP::Begin(sHGMaterial& material, uint32_t code, HGTexture* texture, eHGAlphaBlendType blend)
{
    if (material.mpPipeline == nullptr)
    {
        // The registry may already hold one for the code (another user, or ours before Terminate).
        const uint64_t full = HGMakePipelineCode(0, code);
        material.mpPipeline = goHGPipelineMgr.GetPipeline(full);
        if (material.mpPipeline == nullptr)
        {
            // If this yields null, DrawBatch draws nothing and the next Begin tries again.
            material.mpPipeline = goHGPipelineMgr.CreatePipeline(full);
        }
        material.muCodeHigh = 0;
        material.muCodeLow = code;
    }
    if (texture != nullptr)
    {
        material.muLayerCount = 1;
    }
    // Blend and texture can change with each call, unlike the pipeline, so they are set every
    // time, before the material is applied.
    material.muBlendType = BlendTypeOf(blend);
    material.maLayers[0].mpTexture = texture;
    HGMaterialMgr_SP::BeginMaterialRender(&material, nullptr);
}

// Limits only what is drawn. The begin calls return the buffer and not the reduced count, so the
// caller must itself write no more than kBatchCapacity entries.
uint32_t HGBillboard_SP::HeldCount(uint32_t count)
{
    if (count > kBatchCapacity)
    {
        if (!sbReportedOverflow)
        {
            sbReportedOverflow = true;
            DTPrintf("HGBillboard_SP: a batch of %u billboards holds only %u; the others are not drawn\n", count,
                     kBatchCapacity);
        }
        return kBatchCapacity;
    }
    return count;
}

void HGBillboard_SP::DrawBatch(sHGMaterial& material, void* buffer, uint32_t count, const DTMatrix* matrix)
{
    if (material.mpPipeline == nullptr || count == 0)
    {
        return;
    }
    sHGMesh mesh(&material);
    mesh.muiVertexFormat = 0;
    mesh.muiStride = 0;
    // Counts whole billboard records, not corners; the mesh carries no strips, indices or display
    // list.
    mesh.muiVertexCount = count;
    mesh.mpVertexData = static_cast<uint8_t*>(buffer);
    mesh.mpStreamedOffsets = nullptr;
    mesh.muiStripCount = 0;
    mesh.mpStripLengths = nullptr;
    mesh.muiShadowTriangleCount = 0;
    mesh.mpIndices = nullptr;
    mesh.mpShadowTriangles = nullptr;
    mesh.muiShadowEdgeCount = 0;
    mesh.mpShadowEdges = nullptr;
    mesh.muiDisplayListSize = 0;
    mesh.mpDisplayList = nullptr;
    mesh.mpEffectData = nullptr;
    const sHGRenderData rd = {0, 0, 0, 0};
    if (matrix != nullptr)
    {
        material.mpPipeline->Execute(&mesh, rd, matrix);
    }
    else
    {
        material.mpPipeline->Execute(&mesh, rd);
    }
}

void HGBillboard_SP::BeginNormal(HGTexture* texture, eHGAlphaBlendType blend, uint32_t)
{
    Begin(mNormalMaterial, kNormalCode, texture, blend);
}

sHGBillboardNormal* HGBillboard_SP::BeginNormalBatch(uint32_t count)
{
    // The count is fixed here and drawn in full at the end, so the caller must fill that many
    // entries or leftovers of an earlier batch appear.
    muiLastBatchCount = HeldCount(count);
    return mNormalBuffer;
}

void HGBillboard_SP::EndNormalBatch()
{
    DrawBatch(mNormalMaterial, mNormalBuffer, muiLastBatchCount, nullptr);
}

void HGBillboard_SP::EndNormal()
{
    HGMaterialMgr_SP::EndMaterialRender(&mNormalMaterial);
}

void HGBillboard_SP::Begin3D(HGTexture* texture, eHGAlphaBlendType blend)
{
    Begin(m3DMaterial, k3DCode, texture, blend);
}

sHGBillboard3D* HGBillboard_SP::Begin3DBatch(uint32_t count, const DTMatrix* matrix)
{
    muiLastBatchCount = HeldCount(count);
    // Only the pointer is kept: the matrix must live until End3DBatch. Null selects drawing
    // without a matrix.
    mpo3DBatchMatrix = matrix;
    return m3DBuffer;
}

void HGBillboard_SP::End3DBatch()
{
    DrawBatch(m3DMaterial, m3DBuffer, muiLastBatchCount, mpo3DBatchMatrix);
}

// Drops the pipeline pointers without destroying the pipelines, so the next Begin asks the manager
// again, and lets an overflow be reported once more.
void HGBillboard_SP::Terminate()
{
    mNormalMaterial.mpPipeline = nullptr;
    m3DMaterial.mpPipeline = nullptr;
    sbReportedOverflow = false;
}
