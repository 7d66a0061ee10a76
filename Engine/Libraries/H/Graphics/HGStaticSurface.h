// The static surface, the class instantiated: queued by the environment between its container's
// BeginRender and EndRender, drawn by the container's EndRender.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/WII/HGStaticSurface_SP.h"

class HGStaticSurface : public HGStaticSurface_SP
{
public:
    HGStaticSurface(const lip::RelocationContext& ctx, sConstructionData& data) : HGStaticSurface_SP(ctx, data) {}

    // PreRender(0) (non-zero: nothing queued), each mesh at the front of its list's mesh entries, PostRender(0).
    // A pool that runs out refuses the rest of the frame's meshes with a message.
    void Render(const sHGRenderData& rd);
    // The same onto the projector-receiver entries, without PreRender and PostRender.
    void RenderRecvProjectors(const sHGRenderData& rd);

    static void BeginRender() { HGStaticSurface_SP::BeginRender(); }
    // Draws every list: its mesh entries (front first) with its material, then its projector receivers in
    // the projector-mapping bracket.
    static void EndRender();

private:
    void Queue(const sHGRenderData& rd, bool projectors);
};
