// The cost of each full-screen pass of the effect manager in the rasterizer on the 640 x 456 frame, against a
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
// A started graphics manager and a current camera (the pipeline tests' scene), for one benchmark.
class Scene : public gfxtest::PipelineTest
{
public:
    Scene() { SetUp(); }
    ~Scene() override
    {
        HGFXMgr::Terminate();
        TearDown();
    }
    void TestBody() override {}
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
    state.SetItemsProcessed(state.iterations() * 640 * 456);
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

// The peer: one pass of plain C++ over the same pixels (a read, a threshold, a scale and a saturated add).
void BM_MinimalLoop(benchmark::State& state)
{
    std::vector<uint32_t> frame(640 * 456), copy(640 * 456);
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
    state.SetItemsProcessed(state.iterations() * 640 * 456);
}
}  // namespace

BENCHMARK(BM_GrabFull);
BENCHMARK(BM_GlowBrightPass);
BENCHMARK(BM_GlowBlurred);
BENCHMARK(BM_SceneBlur);
BENCHMARK(BM_MinimalLoop);
