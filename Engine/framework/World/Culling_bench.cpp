// Culling 10,000 live game objects against one camera (the world's whole pass: clipping spheres, plane
// tests, bands, clip flags, pipelines and batch entries, then the frame's clean-up), against a minimal loop
// that tests the same spheres against the same six planes in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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
    // The live world outlives the scene (it is made first): it is left without the scene's camera source
    // and models, which go first.
    ~CullingScene()
    {
        World().SetCameraSource(nullptr);
        for (auto* link = World().GetListHead(database::WORLD_LIST_ENABLED); link != nullptr; link = link->mpNext)
        {
            link->mpOwner->mpModel = nullptr;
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

// Both in turn, each pass timed alone, the minimal loop after an untimed pass of its own (as it runs in
// its own benchmark, its spheres in the cache): on a busy machine the ratio of each pair is steadier than
// that of two benchmarks run one after the other. Reported: the medians of the passes and of the ratios.
void BM_CullOverMinimalLoopInTurns(benchmark::State& state)
{
    CullingScene& scene = Scene();
    const EGPlane* planes = scene.planes;
    using Clock = std::chrono::steady_clock;
    std::vector<double> cull, minimal, ratio;
    for (auto _ : state)
    {
        const Clock::time_point t0 = Clock::now();
        scene.World().PreRender(kTimes);
        scene.World().PostRender();
        const Clock::time_point t1 = Clock::now();
        benchmark::DoNotOptimize(benchtest::CountSpheresInside(scene.spheres, planes));
        const Clock::time_point t2 = Clock::now();
        benchmark::DoNotOptimize(benchtest::CountSpheresInside(scene.spheres, planes));
        const Clock::time_point t3 = Clock::now();
        cull.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        minimal.push_back(std::chrono::duration<double, std::micro>(t3 - t2).count());
        ratio.push_back(cull.back() / minimal.back());
    }
    const auto median = [](std::vector<double>& v)
    {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    state.counters["cull_us"] = median(cull);
    state.counters["minimal_us"] = median(minimal);
    state.counters["ratio"] = median(ratio);
}
BENCHMARK(BM_CullOverMinimalLoopInTurns)->Unit(benchmark::kMicrosecond);

// The enabled objects in the order the pass takes them.
const std::vector<database::GameObjectInstance*>& CullOrder()
{
    static std::vector<database::GameObjectInstance*> sOrder;
    if (sOrder.empty())
    {
        for (auto* link = Scene().World().GetListHead(database::WORLD_LIST_ENABLED); link != nullptr;
             link = link->mpNext)
        {
            sOrder.push_back(link->mpOwner);
        }
    }
    return sOrder;
}

// What the pass costs apart from its memory traffic: the pass itself (the builder, one camera) over the
// first objects of the same order, few enough (with their transforms and models) to stay in a core's
// second-level cache between passes.
void BM_CullObjectsThatStayInCache(benchmark::State& state)
{
    CullingScene& scene = Scene();
    const size_t n = std::min(size_t(state.range(0)), CullOrder().size());
    world::CullingView view;
    for (int k = 0; k < EGFrustum::kNbPlanes; ++k)
    {
        view.maFrustum[k] = scene.camera.GetWorldFrustum().mPlanes[k];
        view.maGuardBand[k] = scene.camera.GetWorldGuardBand().mPlanes[k];
    }
    view.mPosition = scene.camera.GetWorldMatrix().GetPos();
    view.mbUsable = true;
    world::DynamicObjectBatch batch;
    for (auto _ : state)
    {
        scene.World().ResetPipelines();
        batch.Initialize(&scene.camera);
        {
            world::EnabledDynamicObjectBatchBuilder builder(scene.World(), &batch, &view, 1);
            builder.AddObjects(CullOrder().data(), n);
        }
        batch.Uninitialize();
        memory::gpWorkMemory->Reset();
    }
    state.counters["per_object"] =
        benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CullObjectsThatStayInCache)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The pass's memory traffic alone: one read of each word the pass reads of every object, its transform
// and its model, in the pass's order, and nothing else. A pass that reads its objects where they lie
// takes at least this long.
void BM_CulledWordsReadAlone(benchmark::State& state)
{
    const std::vector<database::GameObjectInstance*>& order = CullOrder();
    for (auto _ : state)
    {
        uint32_t sum = 0;
        for (const database::GameObjectInstance* o : order)
        {
            sum += o->GetStateFlags() + uint32_t(reinterpret_cast<uintptr_t>(o->mpPhysic)) + o->GetLogicFlags() +
                   o->muiGameObjFlags + o->muiClippingEnableFlags + uint32_t(o->mClippingParams.mfHysteresis) +
                   o->muiCurrentClipFlags + uint32_t(o->miBand) + uint32_t(reinterpret_cast<uintptr_t>(o->mpAnimationMgr)) +
                   o->muiPipelinePass;
            const DTTransfo& t = *o->mpTransfo;
            sum += t.muTransfoFlags + uint32_t(t.mWorldMatrix.GetPos().x);
            sum += uint32_t(reinterpret_cast<const wftest::FakeModel*>(o->mpModel)->mSphere.mfRadius);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["per_object"] = benchmark::Counter(double(order.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                                             benchmark::Counter::kInvert);
}
BENCHMARK(BM_CulledWordsReadAlone)->Unit(benchmark::kMicrosecond);
}  // namespace
