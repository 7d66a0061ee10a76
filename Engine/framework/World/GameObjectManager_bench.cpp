// Lookup of game objects by id in a world of 10,000 live objects (placed in three load units and made
// at run time), against a std::unordered_map of the same ids in the same run; and a game object made and
// killed through the logic API, its kill collected at the frame's kill point.
#include <benchmark/benchmark.h>

#include "Engine/framework/World/LiveWorld_testutil.h"

namespace
{
using gotest::Api;
using gotest::Live;
using gotest::LiveWorld;

// Arg 0: every live id; 1: the run-time ones (the id table); 2: the placed ones (through their load unit).
void BM_GetGameObject_10000Live(benchmark::State& state)
{
    LiveWorld& live = Live();
    std::vector<unsigned long> ids;
    for (unsigned long id : live.ids)
    {
        const bool runtime = (id & kHandleRuntimeFlag) != 0;
        if (state.range(0) == 0 || (state.range(0) == 1) == runtime)
        {
            ids.push_back(id);
        }
    }
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(live.world.mWorld->GetGameObject(ids[i]));
        i = i + 1 == ids.size() ? 0 : i + 1;
    }
    state.counters["ids"] = double(ids.size());
}
BENCHMARK(BM_GetGameObject_10000Live)->Arg(0)->Arg(1)->Arg(2);

void BM_UnorderedMapLookup_SameIds(benchmark::State& state)
{
    LiveWorld& live = Live();
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(live.map.find(static_cast<uint32_t>(live.ids[i]))->second);
        i = i + 1 == live.ids.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_UnorderedMapLookup_SameIds);

void BM_CreateAndKillThroughTheLogicApi(benchmark::State& state)
{
    LiveWorld& live = Live();
    const unsigned long proxy = live.world.Proxy("crate");
    for (auto _ : state)
    {
        const unsigned long id = Api().CreateGameObject(proxy, nullptr);
        Api().KillObject(id);
        live.world.mWorld->CollectGarbage();
    }
}
BENCHMARK(BM_CreateAndKillThroughTheLogicApi);
}  // namespace
