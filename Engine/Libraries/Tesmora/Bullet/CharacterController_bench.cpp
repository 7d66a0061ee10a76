// Character-controller steps per second: 50 sphere proxies walking in circles over the level mesh among
// 200 bodies of mixed shapes, one world step (recovery, sweeps, pushes, the dynamics step) per iteration;
// the counter "proxy_steps_per_s" is the rate of single proxy moves.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include <boost/make_shared.hpp>

#include "Engine/Libraries/Tesmora/Bullet/CastWorld_testutil.h"
#include "Engine/Libraries/Tesmora/Bullet/CharacterProxy_Bullet.h"

namespace
{
constexpr int kProxies = 50;

void BM_CharacterControllerSteps(benchmark::State& state)
{
    tesmoratest::CastWorld world(200, 60.0f, 0xC4A7u, 16);
    std::vector<std::unique_ptr<DTTransfo>> joints;
    std::vector<std::unique_ptr<Tesmora::CharacterProxy_Bullet>> proxies;
    for (int i = 0; i < kProxies; ++i)
    {
        joints.emplace_back(new DTTransfo());
        tesmoratest::PlaceJoint(*joints.back(), -25.0f + float(i % 10) * 5.0f, -0.5f, -25.0f + float(i / 10) * 10.0f);
        auto primitive = boost::make_shared<tesmoratest::TestPrimitive>(joints.back().get(), TESMORA_MOTION_NONE);
        primitive->Sphere(0.5f);
        TesmoraCharacterProxyCinfo_ cinfo = {};
        cinfo.mfMaxSlopeCos = 0.7071068f;
        proxies.emplace_back(Tesmora::CharacterProxy_Bullet::Create(primitive, cinfo));
        proxies.back()->AddToWorld(world.World());
    }
    float t = 0.0f;
    for (auto _ : state)
    {
        t += 1.0f / 60.0f;
        for (int i = 0; i < kProxies; ++i)
            proxies[i]->SetBaseLinearVelocity(DTVector3d(2.0f * std::cos(t + i), 0.0f, 2.0f * std::sin(t + i)));
        world.World().Step(Tesmora::StepInfo(1.0f / 60.0f));
    }
    state.counters["proxy_steps_per_s"] =
        benchmark::Counter(double(state.iterations()) * kProxies, benchmark::Counter::kIsRate);
    for (auto& proxy : proxies)
        proxy->RemoveFromWorld();
}
BENCHMARK(BM_CharacterControllerSteps)->Unit(benchmark::kMillisecond);

}  // namespace
