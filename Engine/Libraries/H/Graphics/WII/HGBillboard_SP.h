// The billboard batch layer: two fixed materials with their own pipelines and two shared buffers of 64
// billboards. A caller begins a kind with a texture and blend type, fills a batch and ends it, which draws it
// at once through the pipeline's billboard path.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGBillboard.h"
#include "Engine/Libraries/H/Graphics/HGMaterial.h"

class DTMatrix;
class HGPipeline;
class HGTexture;

class HGBillboard_SP : public HGBillboard_BC
{
public:
    // Pipeline codes (low word).
    static constexpr uint32_t kNormalCode = 0x20;
    static constexpr uint32_t k3DCode = 0x80;

    static void BeginNormal(HGTexture* texture, eHGAlphaBlendType blend, uint32_t flags);
    // The buffer for `count` billboards; a count above 64 is held to 64 (the surplus is not drawn, reported
    // once).
    static sHGBillboardNormal* BeginNormalBatch(uint32_t count);
    static void EndNormalBatch();
    static void EndNormal();

    static void Begin3D(HGTexture* texture, eHGAlphaBlendType blend);
    // matrix null: the corners are positions as they stand.
    static sHGBillboard3D* Begin3DBatch(uint32_t count, const DTMatrix* matrix);
    static void End3DBatch();
    static void End3D() {}

    static void BeginRender() {}
    static void EndRender() {}
    // Forgets both pipelines (the registry destroys them).
    static void Terminate();

    // Draws `count` records of `buffer` with the material's pipeline: a temporary batch mesh, render data all
    // 0, with the model matrix when one is given.
    static void DrawBatch(sHGMaterial& material, void* buffer, uint32_t count, const DTMatrix* matrix);

    // A material of the batch layers: the colour, intensity 1, no culling, no blending, no pipeline, the
    // layer count and code given, default layers.
    static sHGMaterial MakeMaterial(uint8_t r, uint8_t g, uint8_t b, uint8_t a, uint32_t layers, uint32_t codeHigh);

    static uint32_t BlendTypeOf(eHGAlphaBlendType blend) { return blend >= 1 && blend <= 3 ? (uint32_t)blend : 0u; }

    static sHGMaterial mNormalMaterial;
    static sHGMaterial m3DMaterial;
    static sHGBillboardNormal mNormalBuffer[kBatchCapacity];
    static sHGBillboard3D m3DBuffer[kBatchCapacity];
    static uint32_t muiLastBatchCount;
    static const DTMatrix* mpo3DBatchMatrix;

private:
    static uint32_t HeldCount(uint32_t count);
    static void Begin(sHGMaterial& material, uint32_t code, HGTexture* texture, eHGAlphaBlendType blend);
    static bool sbReportedOverflow;
};
