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

#include <btBulletDynamicsCommon.h>
#include <boost/make_shared.hpp>

#include "Engine/Libraries/Tesmora/Bullet/PhysicsSystemBullet.h"
#include "Engine/Libraries/Tesmora/Bullet/RigidBody_Bullet.h"
#include "Engine/Libraries/Tesmora/TesmoraTestUtil.h"
#include "Engine/Libraries/Tesmora/World.h"
#include "Libraries/Base/Memory/MMAlign.h"
#include "Libraries/Base/Memory/MMMemory.h"

namespace
{
using tesmoratest::PlaceJoint;
using tesmoratest::TestPrimitive;

constexpr float kStep = 1.0f / 60.0f;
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

struct LayerScene
{
    LayerScene()
    {
        system.Init();
        world = system.GetDefaultWorld();
        TesmoraWorldCinfo_ params = {};
        params.mGravity = DTVector3d(0, -10, 0);
        params.mfSolverTau = kStep;
        params.muiSolverIterations = 1;
        world->SetParameters(params);
        Add(btVector3(0, -0.5f, 0), btVector3(30, 0.5f, 30), TESMORA_MOTION_FIXED);
        for (int y = 0; y < kLayers; ++y)
            for (int z = 0; z < kColumnsZ; ++z)
                for (int x = 0; x < kColumnsX; ++x)
                    Add(BoxPosition(x, y, z), btVector3(0.5f, 0.5f, 0.5f), TESMORA_MOTION_DYNAMIC);
    }
    ~LayerScene()
    {
        for (auto& body : bodies)
            body->RemoveFromWorld();
    }
    void Add(const btVector3& at, const btVector3& half, TesmoraMotionType_e type)
    {
        joints.emplace_back(new DTTransfo());
        PlaceJoint(*joints.back(), at.x(), at.y(), at.z());
        auto primitive = boost::make_shared<TestPrimitive>(joints.back().get(), type);
        primitive->Box(half.x(), half.y(), half.z());
        bodies.emplace_back(Tesmora::RigidBody_Bullet::Create(primitive));
        bodies.back()->AddToWorld(*world);
    }
    void Step() { system.Step(kStep); }
    float TopY() const { return joints.back()->GetWorldMatrix().GetPos().y; }

    Tesmora::PhysicsSystemBullet system;
    Tesmora::World* world = nullptr;
    std::vector<std::unique_ptr<DTTransfo>> joints;
    std::vector<std::unique_ptr<Tesmora::RigidBody_Bullet>> bodies;
};

struct RawScene
{
    RawScene() : dispatcher(&config), world(&dispatcher, &broadphase, &solver, &config)
    {
        world.setGravity(btVector3(0, -10, 0));
        Add(btVector3(0, -0.5f, 0), btVector3(30, 0.5f, 30), 0.0f);
        for (int y = 0; y < kLayers; ++y)
            for (int z = 0; z < kColumnsZ; ++z)
                for (int x = 0; x < kColumnsX; ++x)
                    Add(BoxPosition(x, y, z), btVector3(0.5f, 0.5f, 0.5f), 1.0f);
    }
    ~RawScene()
    {
        for (auto& body : bodies)
            world.removeRigidBody(body.get());
    }
    void Add(const btVector3& at, const btVector3& half, float mass)
    {
        shapes.emplace_back(new btBoxShape(half));
        shapes.back()->setMargin(0.0f);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shapes.back().get(), btVector3(0, 0, 0));
        info.m_startWorldTransform.setIdentity();
        info.m_startWorldTransform.setOrigin(at);
        bodies.emplace_back(new btRigidBody(info));
        world.addRigidBody(bodies.back().get());
    }
    void Step() { world.stepSimulation(kStep, 1, kStep); }
    float TopY() const { return bodies.back()->getWorldTransform().getOrigin().y(); }

    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    std::vector<std::unique_ptr<btBoxShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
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
