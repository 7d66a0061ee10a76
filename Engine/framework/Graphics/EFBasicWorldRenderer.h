// The world as the render phases draw it until the world's own culling and batching take this place:
// the game objects of the enabled and cut-scene lists whose model instance is visible, culled by their
// clipping sphere against the camera's frustum, drawn by render group (transparent ones back to front),
// under a fixed ambient and directional light.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Libraries/H/Graphics/HGLight.h"
#include "Engine/framework/Graphics/EFWorldRenderInterface.h"
#include "Libraries/Base/Math/DTMatrix.h"

class EF3dObj;
namespace world
{
class GameObjectManager;
}

class EFBasicWorldRenderer final : public EFWorldRenderInterface
{
public:
    explicit EFBasicWorldRenderer(world::GameObjectManager& objects);
    ~EFBasicWorldRenderer();

    void PrepareRender(EFCamera& camera) override;
    void PreRenderOTGameObjects(EFCamera& camera, unsigned long long mask) override;
    void RenderOpaqueGameObjects(EFCamera& camera, unsigned long long mask) override;
    void RenderTransparentGameObjects(EFCamera& camera, unsigned long long mask) override;
    void UpdateHGLights(EFCamera& camera, uint32_t set) override;

    // The objects the last preparation found in view.
    uint32_t GetVisibleCount() const { return static_cast<uint32_t>(mVisible.size()); }
    uint32_t GetCulledCount() const { return muiCulled; }

    struct Visible
    {
        EF3dObj* mpModel;
        unsigned long long mGroupBit;
        float mfDistanceSquared;
    };

private:
    world::GameObjectManager& mObjects;
    std::vector<Visible> mVisible;
    std::vector<const Visible*> mTransparent;
    uint32_t muiCulled;
    DTMatrix mSunMatrix;
    HGLight mAmbient;
    HGLight mSun;
};
