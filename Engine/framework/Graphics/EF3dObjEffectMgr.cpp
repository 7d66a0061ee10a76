#include "Engine/framework/Graphics/EF3dObjEffectMgr.h"

#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"

namespace instance
{
void EF3dObjEffectMgr::RenderFX(uint32_t, HGDynamicSurface* surface, sHGRenderData& renderData,
                                const DTMatrix** matrices, const DTMatrix* extra, uint32_t mode)
{
    if (mode == kTransparentPass)
    {
        surface->RenderTransparent(renderData, matrices, extra);
    }
    else if (mode == kOpaquePass)
    {
        surface->RenderOpaque(renderData, matrices, extra);
    }
    else
    {
        surface->Render(renderData, matrices, extra, false, 0, HGDynamicSurface_BC::kAllGroups);
    }
}
}  // namespace instance
