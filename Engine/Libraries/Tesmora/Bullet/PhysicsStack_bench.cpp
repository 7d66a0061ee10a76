// A stack of 3,000 boxes falling onto a ground box: stepped through the physics layer (world step,
// engine near phase and contact hook, engine pools, write-back into each box's transform) against raw
// Bullet stepping the same scene with the same parameters, in the same run. One iteration is one frame
// of 1/60 s; every run steps the same 240 frames from the same start, so both do the same physics.
// Both allocate from one engine heap of their own (Bullet's aligned allocation goes to the engine).
// "Interleaved" steps the two scenes frame by frame in turn, so that both see the same machine load; its
// counters give each one's time per frame and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "Engine/Libraries/Tesmora/Bullet/BulletSceneTestUtil.h"
#include "Libraries/Base/Memory/MMAlign.h"
#include "Libraries/Base/Memory/MMMemory.h"

namespace
{
constexpr int kFrames = 240;
constexpr int kColumnsX = 15, kColumnsZ = 10, kLayers = 20;  // 3,000 boxes

btVector3 BoxPosition(int x, int y, int z)
{
    return btVector3(1.05f * float(x - kColumnsX / 2), 0.55f + 1.05f * float(y),
                     1.05f * float(z - kColumnsZ / 2));
}

// An engine heap for the run, current while it lives.
struct RunHeap
{
    RunHeap() : mMemory(kSize + 64)
    {
        Tesmora::RouteBulletMemoryToEngine();
        moHeap.Initialize(memory::RoundUp32(mMemory.data()), kSize);
        mpChange.reset(new memory::HeapChange(&moHeap));
    }
    static constexpr unsigned long kSize = 160ul << 20;
    std::vector<uint8_t> mMemory;
    memory::Heap moHeap;
    std::unique_ptr<memory::HeapChange> mpChange;
};

DTVector3d Engine(const btVector3& v)
{
    return DTVector3d(v.x(), v.y(), v.z());
}

// The stack on a ground box, through the layer: one sub-step a frame.
struct LayerScene : tesmoratest::LayerBulletWorld
{
    LayerScene() : LayerBulletWorld(1)
    {
        AddBox(DTVector3d(0, -0.5f, 0), DTVector3d(30, 0.5f, 30), TESMORA_MOTION_FIXED);
        for (int y = 0; y < kLayers; ++y)
            for (int z = 0; z < kColumnsZ; ++z)
                for (int x = 0; x < kColumnsX; ++x)
                    AddBox(Engine(BoxPosition(x, y, z)), DTVector3d(0.5f, 0.5f, 0.5f),
                           TESMORA_MOTION_DYNAMIC);
    }
    float TopY() const { return joints.back()->GetWorldMatrix().GetPos().y; }
};

// The same stack in raw Bullet.
struct RawScene : tesmoratest::RawBulletWorld
{
    RawScene() : RawBulletWorld(1)
    {
        AddBox(btVector3(30, 0.5f, 30), btVector3(0, -0.5f, 0), 0.0f);
        for (int y = 0; y < kLayers; ++y)
            for (int z = 0; z < kColumnsZ; ++z)
                for (int x = 0; x < kColumnsX; ++x)
                    AddBox(btVector3(0.5f, 0.5f, 0.5f), BoxPosition(x, y, z), 1.0f);
    }
    float TopY() const { return bodies.back()->getWorldTransform().getOrigin().y(); }
};

template <class Scene>
void Stack(benchmark::State& state)
{
    RunHeap heap;
    Scene scene;
    for (auto _ : state)
        scene.Step();
    state.counters["top y"] = scene.TopY();
}

void Interleaved(benchmark::State& state)
{
    RunHeap heap;
    RawScene raw;
    LayerScene layer;
    double rawSeconds = 0.0, layerSeconds = 0.0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        raw.Step();
        const auto t1 = std::chrono::steady_clock::now();
        layer.Step();
        const auto t2 = std::chrono::steady_clock::now();
        rawSeconds += std::chrono::duration<double>(t1 - t0).count();
        layerSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["raw ms/frame"] = 1000.0 * rawSeconds / kFrames;
    state.counters["layer ms/frame"] = 1000.0 * layerSeconds / kFrames;
    state.counters["layer/raw"] = layerSeconds / rawSeconds;
    state.counters["same top y"] = raw.TopY() == layer.TopY() ? 1 : 0;
}

}  // namespace

BENCHMARK_TEMPLATE(Stack, RawScene)->Iterations(kFrames)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Stack, LayerScene)->Iterations(kFrames)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(Interleaved)->Iterations(kFrames)->Repetitions(3)->Unit(benchmark::kMillisecond);
