// 10,000 closest-hit ray casts into a seeded world of 3,000 bodies of mixed shapes over a level mesh:
// through the engine's world (its collector and filters, no filter set) against Bullet's own rayTest
// with its closest-hit callback on the same world, in the same run. "Interleaved" casts the same rays
// through both in turn, batch by batch, so that both see the same machine load; its counters give each
// one's time per 10,000 rays and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "Engine/Libraries/Tesmora/Bullet/CastWorld_testutil.h"

namespace
{
constexpr int kBodies = 3000;
constexpr int kRays = 10000;
constexpr float kExtent = 120.0f;

struct Scene
{
    Scene() : world(kBodies, kExtent, 0xBE7Cu, 32)
    {
        std::uniform_real_distribution<float> at(-0.55f * kExtent, 0.55f * kExtent);
        for (int i = 0; i < kRays; ++i)
        {
            from.push_back(btVector3(at(world.Random()), kExtent, at(world.Random())));
            to.push_back(btVector3(at(world.Random()), -3.0f, at(world.Random())));
        }
    }
    int Engine()
    {
        int hits = 0;
        TesmoraRayCastResult_ out;
        for (int i = 0; i < kRays; ++i)
            hits += world.World().CastRayGetClosestHit(DTVector3d(from[i].x(), from[i].y(), from[i].z()),
                                                       DTVector3d(to[i].x(), to[i].y(), to[i].z()), 0, nullptr,
                                                       out)
                        ? 1
                        : 0;
        return hits;
    }
    int Bullet()
    {
        int hits = 0;
        for (int i = 0; i < kRays; ++i)
        {
            btCollisionWorld::ClosestRayResultCallback callback(from[i], to[i]);
            world.Bullet().rayTest(from[i], to[i], callback);
            hits += callback.hasHit() ? 1 : 0;
        }
        return hits;
    }
    tesmoratest::CastWorld world;
    std::vector<btVector3> from, to;
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

void BM_EngineRayCasts(benchmark::State& state)
{
    Scene& scene = TheScene();
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.Engine());
}
BENCHMARK(BM_EngineRayCasts)->Unit(benchmark::kMillisecond);

void BM_BulletRayTest(benchmark::State& state)
{
    Scene& scene = TheScene();
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.Bullet());
}
BENCHMARK(BM_BulletRayTest)->Unit(benchmark::kMillisecond);

void BM_Interleaved(benchmark::State& state)
{
    Scene& scene = TheScene();
    using Clock = std::chrono::steady_clock;
    double engine = 0.0, bullet = 0.0;
    int runs = 0;
    for (auto _ : state)
    {
        const Clock::time_point a = Clock::now();
        const int engineHits = scene.Engine();
        const Clock::time_point b = Clock::now();
        const int bulletHits = scene.Bullet();
        const Clock::time_point c = Clock::now();
        if (engineHits != bulletHits)
            state.SkipWithError("the engine and Bullet disagree on the hits");
        engine += std::chrono::duration<double, std::milli>(b - a).count();
        bullet += std::chrono::duration<double, std::milli>(c - b).count();
        ++runs;
    }
    state.counters["engine_ms"] = engine / runs;
    state.counters["bullet_ms"] = bullet / runs;
    state.counters["ratio"] = engine / bullet;
}
BENCHMARK(BM_Interleaved)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
