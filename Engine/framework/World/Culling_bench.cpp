// Culling 10,000 live game objects against one camera (the world's whole pass: clipping spheres, plane
// tests, bands, clip flags, pipelines and batch entries, then the frame's clean-up), against a minimal loop
// that tests the same spheres against the same six planes in the same run.
#include <benchmark/benchmark.h>

#include <random>

#include "Engine/framework/Timing/EFDeltaTime.h"
#include "Engine/framework/World/Culling.h"
#include "Engine/framework/World/LiveWorld_testutil.h"
#include "Engine/framework/World/SphereLoop_testutil.h"
#include "Engine/framework/World/WorldFrame_testutil.h"

namespace
{
// The live world with a stand-in model (a seeded sphere, about half of them in view) on every enabled
// object and one camera.
struct CullingScene
{
    CullingScene() : live(gotest::Live()), seams(2u << 20)
    {
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> side(-60.0f, 60.0f), ahead(-20.0f, 200.0f), radius(0.2f, 3.0f);
        for (auto* link = World().GetListHead(database::WORLD_LIST_ENABLED); link != nullptr;
             link = link->mpNext)
        {
            models.push_back({{{side(rng), side(rng) * 0.5f, ahead(rng)}, radius(rng)}});
            link->mpOwner->mpModel = wftest::FakeModelSeam::As(models.back());
            link->mpOwner->muiRenderGroup = uint32_t(models.size() % 64);
            spheres.push_back(models.back().mSphere);
        }
        camera.SetView(0.5f, 0.375f, 1.0f, 1000.0f);
        source.mCameras.push_back(&camera);
        World().SetCameraSource(&source);
        camera.UpdateFrustum();
        for (int k = 0; k < EGFrustum::kNbPlanes; ++k)
        {
            planes[k] = camera.GetWorldFrustum().mPlanes[k];
        }
    }
    world::WorldManager& World() { return *live.world.mWorld; }

    gotest::LiveWorld& live;
    wftest::SeamScope seams;
    std::deque<wftest::FakeModel> models;
    std::vector<EGSphere> spheres;
    wftest::TestCamera camera;
    wftest::TestCameraSource source;
    EGPlane planes[EGFrustum::kNbPlanes];
};

CullingScene& Scene()
{
    static CullingScene sScene;
    return sScene;
}

const EFDeltaTime kTimes = {0.016f, 0.016f, 0.016f, 1.0f};

void BM_CullLiveWorldOneCamera(benchmark::State& state)
{
    CullingScene& scene = Scene();
    for (auto _ : state)
    {
        scene.World().PreRender(kTimes);
        scene.World().PostRender();
    }
    const double n = double(scene.spheres.size());
    state.counters["objects"] = n;
    state.counters["per_object"] =
        benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CullLiveWorldOneCamera)->Unit(benchmark::kMicrosecond);

// The same spheres, in the same order, against the same planes: the sphere-against-planes test alone.
void BM_MinimalLoopSameSpheresSamePlanes(benchmark::State& state)
{
    CullingScene& scene = Scene();
    const EGPlane* planes = scene.planes;
    for (auto _ : state)
    {
        const uint32_t visible = benchtest::CountSpheresInside(scene.spheres, planes);
        benchmark::DoNotOptimize(visible);
    }
    const double n = double(scene.spheres.size());
    state.counters["objects"] = n;
    state.counters["per_object"] =
        benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MinimalLoopSameSpheresSamePlanes)->Unit(benchmark::kMicrosecond);
}  // namespace
