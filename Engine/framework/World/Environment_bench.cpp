// The octree walk and the clone culling of a level of 10,000 regions and 50,000 clones for one camera,
// against a minimal loop that tests the same spheres (every region's and every clone's) against the same
// six planes in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "Engine/framework/World/EnvCloneContainer.h"
#include "Engine/framework/World/Environment.h"
#include "Engine/framework/World/SphereLoop_testutil.h"
#include "Engine/framework/World/WorldCamera.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/Memory/WorkMemory.h"
#include "Tools/LoadUnitBuilder/EnvironmentWriter.h"

namespace
{
const unsigned kRegions = 10000;
const unsigned kClonesPerRegion = 5;

struct LevelScene
{
    // workBytes is declared before work, so its 8 MiB exist when the work memory takes their
    // address. The members and gpWorkMemory point into one another by plain pointers, so the scene
    // must stay where it was built.
    LevelScene() : workBytes(8u << 20), work(workBytes.data(), workBytes.size())
    {
        memory::gpWorkMemory = &work;
        std::mt19937 rng(9);
        auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
        lub::EnvironmentDesc d;
        d.mCloneModels.resize(2);
        d.mCloneModels[0].mFadeDistance = 150.0f;
        d.mCloneModels[1].mFadeDistance = 80.0f;
        for (unsigned i = 0; i < kRegions; ++i)
        {
            const float x = uniform(-500, 500), z = uniform(-500, 500), h = uniform(2, 8);
            const float lo[3] = {x, -2, z}, hi[3] = {x + h, uniform(0, 6), z + h};
            lub::EnvRegionDesc r = lub::BoxRegion(lo, hi);
            for (unsigned c = 0; c < kClonesPerRegion; ++c)
            {
                lub::EnvCloneDesc clone;
                clone.mModel = c % 2;
                clone.mMatrix[12] = uniform(lo[0], hi[0]);
                clone.mMatrix[13] = 0;
                clone.mMatrix[14] = uniform(lo[2], hi[2]);
                clone.mRadius = uniform(0.3f, 1.5f);
                r.mClones.push_back(clone);
                // Each region adds its 5 clone spheres and then its own, 6 in a row, so the
                // minimal loop tests 10,000 x 6 = 60,000 spheres.
                spheres.push_back({{clone.mMatrix[12], 0, clone.mMatrix[14]}, clone.mRadius});
            }
            spheres.push_back({{r.mSphere[0], r.mSphere[1], r.mSphere[2]}, r.mSphere[3]});
            d.mRegions.push_back(r);
        }
        lub::LoadUnitBuilder lu("BENCH", 1);
        const std::vector<uint8_t>& stored = lub::AddEnvironment(lu, "level", d).Bytes();
        bytes.assign(stored.size() + 32, 0);
        // The extra 32 bytes leave room to round the start up to a 32-byte boundary: an address
        // ending in 0x10 gives (32 - 16) & 31 = 16 bytes to skip, an aligned one gives 32 & 31 =
        // 0.
        uint8_t* item = bytes.data() + ((32 - (reinterpret_cast<uintptr_t>(bytes.data()) & 31)) & 31);
        std::memcpy(item, stored.data(), stored.size());
        lip::RelocationContext ctx;
        ctx.SetBaseAddress(item);
        ctx.SetDataExtent(item, item + stored.size());
        env = new (item) database::Environment(ctx);
        while (!env->ContinueCreation(ctx))
        {
        }
        // One entry per node is enough for the walk: only leaves name regions, and the root, which
        // is no leaf, leaves a slot for the end entry.
        regions.resize(env->GetNodeCount());
        camera.moCamera.SetViewWindow(0.7f, 0.5f);
        camera.moCamera.SetClipPlanes(0.5f, 400.0f);
        DTMatrix m = DTMatrix::Identity();
        m.m[3][1] = 3.0f;
        m.m[3][2] = -300.0f;
        // The matrix is written through a reference, so it is marked dirty by hand before the
        // frustum is computed. The planes are copied last, so that the minimal loop gets the ones
        // the walk uses.
        camera.moTransfo.GetLMatrix() = m;
        camera.moTransfo.SetDirty();
        camera.UpdateFrustum();
        std::memcpy(planes, camera.GetWorldFrustum().mPlanes, sizeof(planes));
    }

    std::vector<uint8_t> workBytes;
    DTAlignedWorkMemory<1> work;
    std::vector<uint8_t> bytes;
    database::Environment* env = nullptr;
    std::vector<database::EnvRegionInFrustum> regions;
    std::vector<EGSphere> spheres;
    world::TransformCamera camera;
    EGPlane planes[EGFrustum::kNbPlanes];
};

LevelScene& Scene()
{
    // Built on the first call, ahead of the timed loop, and shared by both benchmarks, so neither
    // measures the construction and both work on the same spheres.
    static LevelScene sScene;
    return sScene;
}

void BM_OctreeWalkAndCloneCulling(benchmark::State& state)
{
    LevelScene& scene = Scene();
    size_t listed = 0, clones = 0;
    for (auto _ : state)
    {
        const database::EnvRegionInFrustum* end =
            scene.env->FindAllRegionsInFrustum(scene.camera, nullptr, scene.regions.data());
        scene.env->GetClones()->BuildRenderLists(scene.camera, scene.regions.data(), false);
        // end lies past the end entry, hence the - 1.
        listed = size_t(end - scene.regions.data()) - 1;
        // The counts are read before PostRender, which empties the lists.
        clones = database::EnvCloneContainer::GetOpaqueList().muiCount +
                 database::EnvCloneContainer::GetTranslucentList().muiCount;
        database::EnvCloneContainer::PostRender();
    }
    state.counters["regions_listed"] = double(listed);
    state.counters["clones_listed"] = double(clones);
    // An inverted, iteration-invariant rate is time per sphere: 600 microseconds an iteration over
    // 60,000 spheres shows as 10 ns. The divisor also counts spheres that the walk skips together
    // with a whole branch.
    state.counters["per_sphere"] = benchmark::Counter(double(scene.spheres.size()),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_OctreeWalkAndCloneCulling)->Unit(benchmark::kMicrosecond);

// Every region's and clone's sphere, in the same order, against the same planes.
void BM_MinimalLoopLevelSpheresSamePlanes(benchmark::State& state)
{
    LevelScene& scene = Scene();
    const EGPlane* planes = scene.planes;
    for (auto _ : state)
    {
        const uint32_t visible = benchtest::CountSpheresInside(scene.spheres, planes);
        // Keeps the compiler from dropping the loop, whose count is otherwise unused.
        benchmark::DoNotOptimize(visible);
    }
    state.counters["per_sphere"] = benchmark::Counter(double(scene.spheres.size()),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_MinimalLoopLevelSpheresSamePlanes)->Unit(benchmark::kMicrosecond);
}  // namespace
