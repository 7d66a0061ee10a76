// Stencil shadows turned into pixels: the shadow volumes of a camera count in the frame buffer's alpha
// (HGPipelineWII::ShadowVolume); afterwards the layer either darkens the frame at once or becomes a clean
// two-level mask that the blur pass softens and applies. The alpha layer is 127 (lit) where no volume
// counted and 121 or below where the scene lies inside one. Main thread only; the buffers persist.
#pragma once

#include <cstdint>

#include "Libraries/Base/Math/DTColor.h"

class HGStencilShadows_SP
{
public:
    struct sHGFXStencilShadowsOptions
    {
        static constexpr uint32_t kBlur = 0x1;  // build a mask for the blur pass instead of darkening
        uint32_t muiFlags;
        float mfStrength;  // brightness of the shadow, 0 (black) to 1 (no shadow)
        DTColor mColor;    // not read on this platform
    };

    // The layer at full size; the current camera's display area's alpha set to 127 (lit), so that only
    // the volumes drawn next count in it.
    static void BeginStencilShadows(const sHGFXStencilShadowsOptions& options);
    // The composition of the current camera's display area (nothing with uiDrawStencilPolys set).
    static void EndStencilShadows(const sHGFXStencilShadowsOptions& options);
    static void BeginStencilShadowBlur(const sHGFXStencilShadowsOptions& options);
    // Blurs the mask left by a mask-mode composition and darkens the frame with it.
    static void RenderStencilShadowBlur(const sHGFXStencilShadowsOptions& options);
    static void EndStencilShadowBlur(const sHGFXStencilShadowsOptions&) {}
    // Frees the layer's buffers (graphics shutdown).
    static void Terminate();

    // The level that separates lit (above) from shadowed alpha.
    static constexpr uint8_t kLitAbove = 121;
    static constexpr uint8_t kLitLevel = 127;
};
