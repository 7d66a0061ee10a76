// Benchmark helper, header only: one world of 10,000 live game objects per process (1,500 + 3,000 + 3,000
// placed in three load units, 2,500 made at run time), its enabled objects' ids in a seeded random order,
// and a std::unordered_map of the same ids.
#pragma once

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

#include "Engine/framework/World/GameObjectWorld_testutil.h"

namespace gotest
{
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
        for (const auto* link = world.mWorld->GetListHead(database::WORLD_LIST_ENABLED); link != nullptr;
             link = link->mpNext)
        {
            ids.push_back(link->mpOwner->GetUid());
        }
        std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
        for (unsigned long id : ids)
        {
            map[static_cast<uint32_t>(id)] = world.Get(id);
        }
    }
    TestWorld world;
    std::vector<unsigned long> ids;
    std::unordered_map<uint32_t, void*> map;
};

// Made at first use, shared by every benchmark of the process (a process holds one world).
inline LiveWorld& Live()
{
    static LiveWorld sWorld;
    return sWorld;
}
}  // namespace gotest
