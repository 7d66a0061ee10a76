// Per-object special effects of model instances (contour, sphere mapping, distortion, refraction): their
// registry and their drawing come with the effects issue. Until then a level with effect bits draws its
// surfaces plainly through RenderFX, and unregistering does nothing.
#pragma once

#include <cstdint>

class DTMatrix;
class EF3dObj;
class HGDynamicSurface;
struct sHGRenderData;

namespace instance
{
class EF3dObjEffectMgr
{
public:
    // RenderFX modes.
    static constexpr uint32_t kTransparentPass = 1;
    static constexpr uint32_t kOpaquePass = 2;
    static constexpr uint32_t kAllMeshes = 4;

    // Releases every effect (end of a game, reset).
    static void Terminate() {}
    // The instance no longer uses the effect of that object-state bit.
    static void RemoveEntry(uint32_t stateBit, EF3dObj* object) { (void)stateBit, (void)object; }
    // Draws one surface of a level whose object state has effect bits.
    static void RenderFX(uint32_t state, HGDynamicSurface* surface, sHGRenderData& renderData,
                         const DTMatrix** matrices, const DTMatrix* extra, uint32_t mode);
};
}  // namespace instance
