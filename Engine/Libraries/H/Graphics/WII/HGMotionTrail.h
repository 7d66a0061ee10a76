// The trail batch: a buffer of 50 trail vertices drawn as one triangle strip through the trail pipeline,
// with a trail material that is restarted only when the texture or the blend choice changes.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGBillboard.h"
#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/WII/HGGXTypes.h"

class HGTexture;

class HGMotionTrail
{
public:
    static constexpr uint32_t kCapacity = 50;
    static constexpr uint32_t kCodeHigh = 0x2;

    // Z test on, less-or-equal, no Z updates (the mode before is restored by EndRender); the trail material
    // current, untextured.
    static void BeginRender();
    // The buffer for vertexCount vertices; a count above 50 is held to 50 (the surplus is not drawn, reported
    // once). alphaBlend: blend type 3, else 1 (additive).
    static sHGTrailVertex* BeginBatch(unsigned long vertexCount, HGTexture* texture, bool alphaBlend);
    static void EndBatch();
    static void EndRender();
    // Forgets the trail pipeline (the registry destroys it).
    static void Terminate();

    static sHGMaterial mMaterial;
    static sHGTrailVertex maBuffer[kCapacity];
    static uint32_t muiVertexCount;
    // Material restarts since start-up (a material switch costs a TEV set-up).
    static uint32_t muiMaterialStarts;

private:
    static uint8_t mucSavedZTest, mucSavedZUpdate;
    static GXCompare meSavedZCompare;
    static bool sbReportedOverflow;
};
