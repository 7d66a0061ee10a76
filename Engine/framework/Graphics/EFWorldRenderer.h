// The render phases' view of the world manager: the camera preparation (the world's, then the
// projectors and shadows of the camera), its game-object passes for an engine camera, the environment
// passes and the light manager's light sets.
#pragma once

#include "Engine/framework/Graphics/EFWorldRenderInterface.h"

namespace world
{
class WorldManager;
}

class EFWorldRenderer final : public EFWorldRenderInterface
{
public:
    explicit EFWorldRenderer(world::WorldManager& world) : mWorld(world) {}

    void PrepareRender(EFCamera& camera) override;
    void PreRenderOTGameObjects(EFCamera& camera, unsigned long long mask) override;
    void RenderOpaqueGameObjects(EFCamera& camera, unsigned long long mask) override;
    void RenderTransparentGameObjects(EFCamera& camera, unsigned long long mask) override;
    void UpdateHGLights(EFCamera& camera, uint32_t set) override;

    void RenderOpaqueEnvMap(EFCamera& camera) override;
    void RenderTransparentEnvMap(EFCamera& camera) override;
    void RenderOpaqueEnvClones(EFCamera& camera) override;
    void RenderTransparentEnvClones(EFCamera& camera) override;
    void BuildEnvCloneRenderLists(EFCamera& camera) override;
    void PostRenderEnvClones(EFCamera& camera) override;

    // Game-object flag: the object's dynamic geometry follows the object's own culling result.
    static constexpr uint32_t kFlagGeometryFollowsObject = 0x20000;

private:
    // Files the groups of the camera's batch entries whose objects own dynamic geometry.
    void HandOverDynamicGeometry(EFCamera& camera);

    world::WorldManager& mWorld;
};
