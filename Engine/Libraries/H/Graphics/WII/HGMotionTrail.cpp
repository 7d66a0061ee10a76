/*
 * Draws trails in batches through one static vertex buffer and one static material. The order is
 * BeginRender, then for each batch BeginBatch, filling the returned buffer, and EndBatch, and
 * finally EndRender. Since the buffer is shared, a batch must be ended before the next one begins.
 * BeginRender must not be nested: a second call would save the trail's own Z mode over the one to
 * restore.
 */
#include "Engine/Libraries/H/Graphics/WII/HGMotionTrail.h"

#include "Engine/Libraries/H/Graphics/HGMaterialMgr.h"
#include "Engine/Libraries/H/Graphics/WII/HGBillboard_SP.h"
#include "Engine/Libraries/H/Graphics/HGPipeline.h"
#include "Engine/Libraries/H/Graphics/HGPipelineMgr.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Platform/GX/GX.h"


sHGMaterial HGMotionTrail::mMaterial = HGBillboard_SP::MakeMaterial(0x80, 0x80, 0x80, 0xFF, 1, kCodeHigh);
sHGTrailVertex HGMotionTrail::maBuffer[kCapacity];
uint32_t HGMotionTrail::muiVertexCount = 0;
uint32_t HGMotionTrail::muiMaterialStarts = 0;
uint8_t HGMotionTrail::mucSavedZTest = 1;
uint8_t HGMotionTrail::mucSavedZUpdate = 1;
GXCompare HGMotionTrail::meSavedZCompare = GX_LEQUAL;
bool HGMotionTrail::sbReportedOverflow = false;

void HGMotionTrail::BeginRender()
{
    goHGRenderStateMgr.GetZMode(mucSavedZTest, meSavedZCompare, mucSavedZUpdate);
    goHGRenderStateMgr.SetZMode(1, GX_LEQUAL, 0);
    // The pipeline is looked up on first use and kept until Terminate; it is created only if the
    // registry has none.
    if (mMaterial.mpPipeline == nullptr)
    {
        const uint64_t code = HGMakePipelineCode(kCodeHigh, 0);
        mMaterial.mpPipeline = goHGPipelineMgr.GetPipeline(code);
        if (mMaterial.mpPipeline == nullptr)
        {
            mMaterial.mpPipeline = goHGPipelineMgr.CreatePipeline(code);
        }
    }
    // The texture is reset but the blend type stays from the last batch, which is why BeginBatch
    // compares both.
    mMaterial.muLayerCount = 0;
    mMaterial.maLayers[0].muBlendMode = 0;
    mMaterial.maLayers[0].mpTexture = nullptr;
    HGMaterialMgr_SP::BeginMaterialRender(&mMaterial, nullptr);
    ++muiMaterialStarts;
}

sHGTrailVertex* HGMotionTrail::BeginBatch(unsigned long vertexCount, HGTexture* texture, bool alphaBlend)
{
    const uint32_t blend = alphaBlend ? 3u : 1u;
    // Two batches with the same new texture and unchanged blend cost one restart here, after the
    // one in BeginRender.
    if (texture != mMaterial.maLayers[0].mpTexture || blend != mMaterial.muBlendType)
    {
        HGMaterialMgr_SP::EndMaterialRender(&mMaterial);
        // The material is changed before it is begun, because the manager draws from a copy taken
        // at that moment.
        mMaterial.muBlendType = blend;
        mMaterial.maLayers[0].mpTexture = texture;
        mMaterial.maLayers[0].muWrapS = 1;
        mMaterial.maLayers[0].muWrapT = 1;
        mMaterial.muLayerCount = texture != nullptr ? 1 : 0;
        HGMaterialMgr_SP::BeginMaterialRender(&mMaterial, nullptr);
        ++muiMaterialStarts;
    }
    // The caller is not told of a cut through the return value, so it must itself write no more
    // than kCapacity vertices.
    if (vertexCount > kCapacity)
    {
        if (!sbReportedOverflow)
        {
            sbReportedOverflow = true;
            DTPrintf("HGMotionTrail: a batch of %lu vertices holds only %u; the others are not drawn\n", vertexCount,
                     kCapacity);
        }
        vertexCount = kCapacity;
    }
    muiVertexCount = (uint32_t)vertexCount;
    return maBuffer;
}

void HGMotionTrail::EndBatch()
{
    // The vertices counted by BeginBatch must have been filled in by now; slots left unwritten
    // still hold those of earlier batches.
    HGBillboard_SP::DrawBatch(mMaterial, maBuffer, muiVertexCount, nullptr);
}

void HGMotionTrail::EndRender()
{
    HGMaterialMgr_SP::EndMaterialRender(&mMaterial);
    goHGRenderStateMgr.SetZMode(mucSavedZTest, meSavedZCompare, mucSavedZUpdate);
}

void HGMotionTrail::Terminate()
{
    // The next BeginRender then looks the pipeline up again instead of using a destroyed one.
    mMaterial.mpPipeline = nullptr;
    sbReportedOverflow = false;
}
