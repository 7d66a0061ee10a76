// Lookup of game objects by id in a world of 10,000 live objects (placed in three load units and made
// at run time), against a std::unordered_map of the same ids in the same run; and a game object made and
// killed through the logic API, its kill collected at the frame's kill point.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <unordered_map>

#include "Engine/framework/World/GameObjectWorld_testutil.h"

namespace
{
using gotest::Api;

// 1,500 + 3,000 + 3,000 placed, 2,500 made at run time.
struct LiveWorld
{
    LiveWorld() : world(1500, {{"EXTRA1", 2, 3000}, {"EXTRA2", 3, 3000}}, 4096)
    {
        world.Load("EXTRA1", 4u << 20);
        world.Load("EXTRA2", 4u << 20);
        for (int i = 0; i < 2500; ++i)
        {
            world.Create();
        }
        for (const auto* link : {world.mWorld->GetListHead(database::WORLD_LIST_ENABLED)})
        {
            for (; link != nullptr; link = link->mpNext)
            {
                ids.push_back(link->mpOwner->GetUid());
            }
        }
        std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
        for (unsigned long id : ids)
        {
            map[static_cast<uint32_t>(id)] = world.Get(id);
        }
    }
    gotest::TestWorld world;
    std::vector<unsigned long> ids;
    std::unordered_map<uint32_t, void*> map;
};

LiveWorld& Live()
{
    static LiveWorld sWorld;
    return sWorld;
}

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
