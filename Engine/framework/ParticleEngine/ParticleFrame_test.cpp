// Particles in a frame of the graphics manager: stepped for the active camera, drawn in the particle phase
// through the billboard batches and rasterised by the GX stand-in; the pixels against the quad computed here
// from the camera's view window, and the same frames twice over.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Engine/Libraries/H/Graphics/WII/HGBillboard_SP.h"
#include "Engine/Libraries/H/Graphics/WII/HGGraphicsMgr_SP.h"
#include "Engine/framework/Graphics/EFGraphicsTest_testutil.h"
#include "Engine/framework/ParticleEngine/ParticleTest_testutil.h"
#include "Engine/framework/World/WorldCamera.h"
#include "Platform/GX/GX.h"

using namespace particle_engine;

namespace
{
class ParticleFrameTest : public testutil::SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        mpNodes.reset(new memory::ObjectPool<ParticleStd_LL>(4096, 0.0f));
        mpEmitters.reset(new memory::ObjectPoolGeneric(sizeof(ParticleEmitter), 64, 0.0f));
        ParticleEngine::SetPools(mpNodes.get(), mpEmitters.get());
        SeedParticlesRand(3);
        particletest::MakeDefinition(mDef);
    }
    void TearDown() override
    {
        ParticleEngine::GetInstance()->Terminate();
        ParticleEngine::GetInstance()->PostRender();
        EmitterState::mpCustomContainer = nullptr;
        ParticleEngine::SetPools(nullptr, nullptr);
        mpEmitters.reset();
        mpNodes.reset();
        SceneTest::TearDown();
    }
    // A camera at the origin looking along +z.
    EFCamera* MakeCamera()
    {
        const unsigned long handle = Graphics().CreateCamera(nullptr);
        Graphics().ActivateCamera(handle, true);
        return Graphics().GetActiveCameras().front();
    }
    // The world's share of a frame (the camera's frustum, the particle step), then the graphics frame.
    void RenderFrame(EFCamera* camera, float dt)
    {
        world::CullingCamera* culling = camera;
        culling->UpdateFrustum();
        const ParticleCameraView view = {culling, culling->GetWorldMatrix().GetPos(), &culling->GetWorldFrustum()};
        const EFDeltaTime t = {dt, dt, dt, 1.0f};
        ParticleEngine::GetInstance()->Step(t, &view, 1, 0);
        Graphics().Render(dt);
        // The frame's display copy clears the frame buffer: the particle phase again, alone, for the pixels.
        Graphics().mpoRenderCamera = camera;
        camera->Begin();
        Graphics().RenderParticles(0xFFFFFFFFul);
        Graphics().mpoRenderCamera = nullptr;
        ParticleEngine::GetInstance()->PostRender();
    }
    static std::vector<uint32_t> Pixels()
    {
        std::vector<uint32_t> out;
        for (uint32_t y = 0; y < 480; ++y)
        {
            for (uint32_t x = 0; x < 640; ++x)
            {
                out.push_back(platform::gx::EfbPixel(x, y));
            }
        }
        return out;
    }
    std::unique_ptr<memory::ObjectPoolGeneric> mpNodes;
    std::unique_ptr<memory::ObjectPoolGeneric> mpEmitters;
    ParticleEmitterDefinition mDef;
};

TEST_F(ParticleFrameTest, AParticleCoversTheQuadOfItsSizeAtItsDistance)
{
    EFCamera* camera = MakeCamera();
    // One opaque orange particle of half size 1 (width 1 is the half extent the batch takes) at 10 units
    // straight ahead, not moving: a burst of one, living long.
    mDef.mfDuration = 0.0f;
    mDef.mfEmissionRate = 1.0f;
    mDef.mfCone = 0.0f;
    mDef.mfSpeed = 0.0f;
    mDef.muiRenderFlags = 0;
    mDef.muiBlendMode = 0;
    mDef.mColor.mColorKeys[0][1] = 0.5f;
    mDef.mColor.mColorKeys[0][2] = 0.0f;
    DTMatrix at = DTMatrix::Identity();
    at[3][2] = 10.0f;
    ASSERT_NE(ParticleEngine::GetInstance()->AddEmitter(&mDef, &at, nullptr, nullptr, 0, false, nullptr), nullptr);
    RenderFrame(camera, 1.0f / 60.0f);
    // In the frame, the particle phase drew one billboard quad (4 vertices) between its event markers.
    const std::vector<platform::gx::Command>& log = platform::gx::LastFrameCommands();
    uint32_t quads = 0;
    for (const platform::gx::Command& c : log)
    {
        quads += c.name == "GXDraw" && c.args[0] == GX_QUADS && c.args[2] == 4;
    }
    EXPECT_GE(quads, 1u);

    // The quad's half extents on screen: 1 / (10 x the view window's half extent) of half the frame buffer the
    // render mode draws into.
    float halfW = 0, halfH = 0;
    camera->GetViewWindow(halfW, halfH);
    const GXRenderModeObj* mode = HGGraphicsMgr_SP::GetRenderMode();
    const double W = mode->fbWidth, H = mode->efbHeight;
    const double hx = 1.0 / (10.0 * halfW) * W / 2, hy = 1.0 / (10.0 * halfH) * H / 2;
    const double x0 = W / 2 - hx, x1 = W / 2 + hx, y0 = H / 2 - hy, y1 = H / 2 + hy;
    const uint32_t background = platform::gx::EfbPixel(2, 2) >> 8;
    // The frame buffer keeps 6 bits a channel: 255 x 0.5 truncated is 127, kept as 011111, read as 0x7D.
    auto six = [](uint32_t c) { return ((c >> 2) << 2) | (c >> 6); };
    const uint32_t orange = (six(255) << 16) | (six(uint32_t(255 * 0.5f)) << 8) | six(0);
    uint32_t inside = 0, wrong = 0;
    for (uint32_t y = 0; y < uint32_t(H); ++y)
    {
        for (uint32_t x = 0; x < uint32_t(W); ++x)
        {
            const double cx = x + 0.5, cy = y + 0.5;
            const bool in = cx > x0 + 1 && cx < x1 - 1 && cy > y0 + 1 && cy < y1 - 1;
            const bool out = cx < x0 - 1 || cx > x1 + 1 || cy < y0 - 1 || cy > y1 + 1;
            const uint32_t c = platform::gx::EfbPixel(x, y) >> 8;
            inside += in;
            wrong += (in && c != orange) || (out && c != background);
        }
    }
    EXPECT_GT(inside, 1000u);
    EXPECT_EQ(wrong, 0u) << std::hex << "background " << background << " centre "
                         << platform::gx::EfbPixel(uint32_t(W / 2), uint32_t(H / 2));
}

TEST_F(ParticleFrameTest, TheSameSeededFramesGiveTheSamePixels)
{
    std::vector<uint32_t> runs[2];
    for (auto& pixels : runs)
    {
        EFCamera* camera = MakeCamera();
        SeedParticlesRand(11);
        particletest::MakeDefinition(mDef);
        mDef.mfEmissionRate = 200.0f;
        mDef.mfSpeed = 3.0f;
        mDef.mfConeSpread = 1.0f / 16383.0f;
        mDef.mfAngle = 6.2831853f;
        mDef.mAcceleration = DTVector3d(0, -2, 0);
        mDef.mXScale.mfBase = 0.2f;
        mDef.mYScale.mfBase = 0.2f;
        mDef.mColor.muiNbColorKeys = 2;
        mDef.mColor.mfColorTimes[1] = 0.02f;
        mDef.mColor.mColorKeys[1][0] = 0.2f;
        DTMatrix at = DTMatrix::Identity();
        at[3][2] = 12.0f;
        at[3][1] = -1.0f;
        ParticleEngine::GetInstance()->AddEmitter(&mDef, &at, nullptr, nullptr, 0, false, nullptr);
        for (int frame = 0; frame < 30; ++frame)
        {
            RenderFrame(camera, 1.0f / 60.0f);
        }
        pixels = Pixels();
        ParticleEngine::GetInstance()->Terminate();
        Graphics().DestroyCamera(camera->GetHandle());
    }
    uint32_t lit = 0;
    for (uint32_t p : runs[0])
    {
        lit += p != runs[0][0];
    }
    EXPECT_GT(lit, 500u);
    EXPECT_TRUE(runs[0] == runs[1]);
}
}  // namespace
