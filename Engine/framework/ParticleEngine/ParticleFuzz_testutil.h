// What the particle fuzz targets share: the GX stand-in checking calls without rasterizing (screen-sized
// particles would spend the run in the rasterizer), a stage with a camera, a stored item copied as a load
// unit aligns it and accepted only as a load unit's check accepts it, and a frame stepped and drawn.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Engine/framework/Graphics/BatchStage_testutil.h"
#include "Engine/framework/ParticleEngine/ParticleEngine.h"
#include "Engine/framework/Timing/EFDeltaTime.h"
#include "Libraries/Base/Math/EGFrustum.h"
#include "Testing/FuzzTarget.h"

namespace particlefuzz
{
class Stage
{
public:
    Stage()
    {
        static const int rasterOff = setenv("PLATFORM_GX_RASTER", "off", 1);
        (void)rasterOff;
        static batchtest::BatchStage stage(DTVector3d(0.0f, 1.0f, -10.0f), 0x00800777);
        EGFrustum local;
        local.SetFromCameraParams(0.5f, 0.4f, 0.5f, 500.0f, EGPROJECTION_PERSPECTIVE);
        local.TransformPlanes(stage.transform.GetWMatrix(), mFrustum);
        mView = {&mFrustum, DTVector3d(0.0f, 1.0f, -10.0f), &mFrustum};
    }
    // One frame of dt seconds under the world's pause flags, for the stage's camera.
    void Frame(float dt, uint32_t pause)
    {
        particle_engine::ParticleEngine& engine = *particle_engine::ParticleEngine::GetInstance();
        const EFDeltaTime t = {dt, dt, dt, 1.0f};
        engine.Step(t, &mView, 1, pause);
        engine.Render(&mFrustum, 0xFFFFFFFFul);
        engine.PostRender();
        batchtest::BatchStage::EndFrame();
    }

private:
    EGFrustum mFrustum;
    particle_engine::ParticleCameraView mView;
};

// The record's bytes in words (as a load unit aligns items), or null when the class's check or its owned
// ranges refuse them.
template <class T>
uint8_t* AcceptedItem(const std::string& record, std::unique_ptr<uint32_t[]>& words)
{
    words.reset(new uint32_t[record.size() / 4 + 1]());
    uint8_t* item = reinterpret_cast<uint8_t*>(words.get());
    std::memcpy(item, record.data(), record.size());
    if (T::CheckLipItem(item, record.size()) != nullptr ||
        !testutil::PartsLieApart([&](uint32_t(*ranges)[2], uint32_t room) {
            return T::LipItemOwnedRanges(item, record.size(), ranges, room);
        }, T::kItemSize))
    {
        return nullptr;
    }
    return item;
}
}  // namespace particlefuzz
