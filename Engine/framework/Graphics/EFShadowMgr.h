// The shadow manager (the global goShadowMgr): chooses and draws the frame's shadows. Its casters and
// passes come with the shadow issue; until then the frame calls its phases and they draw nothing.
#pragma once

#include <cstdint>

class EFCamera;
namespace database
{
class GameObjectInstance;
}
namespace world
{
class LightManager;
}

class EFShadowMgr
{
public:
    uint32_t Initialize() { return 1; }
    void Terminate() {}
    void AddCaster(database::GameObjectInstance*) {}
    void RemoveCaster(database::GameObjectInstance*) {}
    void Update(world::LightManager*, EFCamera&) {}
    void GenerateShadowTextures() {}
    void GenerateStencilShadows(EFCamera*) {}
    void FlushShadowTextures() {}
    void RenderStencilShadowBlurEffect() {}
};

extern EFShadowMgr goShadowMgr;
