// The cost of each full-screen pass of the effect manager in the rasterizer on a 640 x 480 frame, against a
// minimal loop over the same pixels in the same run (per pixel: read, the pass's arithmetic, write).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/Libraries/H/Graphics/GraphicsFixture_testutil.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/Libraries/H/Graphics/WII/HGFXMgr_SP.h"

namespace
{
const uint32_t kWidth = 640, kHeight = 480;

// A started graphics manager and a current camera (the pipeline tests' scene) whose frame is 640 x 480
// (the manager's own is 456 lines), for one benchmark.
class Scene : public gfxtest::PipelineTest
{
public:
    Scene()
    {
        SetUp();
        HGGraphicsMgr* mgr = HGGraphicsMgr::GetInstance();
        mSavedHeight = mgr->muEFBHeight;
        mgr->muEFBHeight = kHeight;
        GXSetViewport(0.0f, 0.0f, (float)kWidth, (float)kHeight, 0.0f, 1.0f);
        GXSetScissor(0, 0, kWidth, kHeight);
    }
    ~Scene() override
    {
        HGFXMgr::Terminate();
        HGGraphicsMgr::GetInstance()->muEFBHeight = mSavedHeight;
        TearDown();
    }
    void TestBody() override {}

private:
    uint32_t mSavedHeight = 0;
};

template <class Pass>
void RunPass(benchmark::State& state, Pass pass)
{
    Scene scene;
    for (auto _ : state)
    {
        pass();
        GXDrawDone();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_GrabFull(benchmark::State& state)
{
    HGTexture t(0);
    RunPass(state, [&] { HGFXMgr_SP::GrabFrameBuffer(HGFXMgr_SP::kGrabFull, t, GX_TF_RGBA8); });
}
void BM_GlowBrightPass(benchmark::State& state)
{
    RunPass(state, [] { HGFXMgr::RenderHighDynamicRange(1.0f, 0.5f, 0.0f); });
}
void BM_GlowBlurred(benchmark::State& state)
{
    RunPass(state, [] { HGFXMgr::RenderHighDynamicRange(1.0f, 0.5f, 1.0f); });
}
void BM_SceneBlur(benchmark::State& state)
{
    HGFXMgr_BC::sHGFXBlurData blur = {};
    blur.mfNear = 5.0f;
    blur.mfFar = 50.0f;
    RunPass(state, [&] { HGFXMgr::RenderBlurEffect(blur); });
}
void BM_DepthOfField(benchmark::State& state)
{
    const HGFXMgr_BC::sHGFXDofData dof = {0, HGFXMgr_BC::kDofLinear, 10.0f, 20.0f, 2.0f, 66.0f};
    const HGFXMgr_BC::sHGFXWrapData wrap = {0, (uint8_t)state.range(0), 0.3f, 11, 127, 4.0f};
    RunPass(state, [&] { HGFXMgr::RenderDof(dof, wrap); });
}
void BM_Warp(benchmark::State& state)
{
    const HGFXMgr_BC::sHGFXWrapData wrap = {0, 1, 0.3f, 11, 127, 4.0f};
    RunPass(state, [&] { HGFXMgr::RenderWrap(wrap); });
}
void BM_Paint(benchmark::State& state)
{
    HGTexture brush(0);
    brush.Create(64, 64, 32, 0);
    brush.GetPixels(true);
    const HGFXMgr_BC::sHGFXPaintData paint = {&brush, 0.5f, 0.5f, 0.25f};
    RunPass(state, [&] { HGFXMgr::RenderPaint(paint); });
}

// The peer: one pass of plain C++ over the same pixels (a read, a threshold, a scale and a saturated add).
void BM_MinimalLoop(benchmark::State& state)
{
    std::vector<uint32_t> frame(kWidth * kHeight), copy(kWidth * kHeight);
    for (size_t i = 0; i < frame.size(); ++i)
    {
        frame[i] = (uint32_t)(i * 2654435761u);
    }
    for (auto _ : state)
    {
        std::memcpy(copy.data(), frame.data(), frame.size() * 4);
        for (size_t i = 0; i < frame.size(); ++i)
        {
            const uint32_t p = copy[i];
            uint32_t out = 0;
            for (int c = 0; c < 4; ++c)
            {
                const uint32_t v = p >> (8 * c) & 255;
                const uint32_t g = v > 127 ? (v * 2 > 255 ? 255 : v * 2) : 0;
                const uint32_t s = v + g > 255 ? 255 : v + g;
                out |= s << (8 * c);
            }
            frame[i] = out;
        }
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
}  // namespace

BENCHMARK(BM_GrabFull)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlowBrightPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlowBlurred)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneBlur)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DepthOfField)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Warp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinimalLoop)->Unit(benchmark::kMillisecond);
