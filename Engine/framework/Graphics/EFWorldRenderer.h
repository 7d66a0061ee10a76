// The render phases' view of the world manager: its game-object passes for an engine camera and the light
// manager's light sets. The world's pre-render step culls and batches every active camera, so preparing
// a camera here chooses its environment and model lights; the environment passes come with the world's
// environment.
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

private:
    world::WorldManager& mWorld;
};
