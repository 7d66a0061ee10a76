// One frame of 1,000 visible model instances drawn into the graphics stand-in: the render phases of the
// graphics manager with the world's passes over its batches (levels of detail, render matrices, render
// states, surfaces and the mesh pipeline), and beside it the whole frame with the world's culling and
// clean-up. Per instance: the frame's time divided by the instances drawn. Two models: "plain" (one rigid
// part) and "rig" (four joints; rigid, skinned and transparent parts), each at its first level.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/framework/ModelInstance/ModelScene_testutil.h"
#include "Engine/framework/Timing/EFDeltaTime.h"
#include "Libraries/Base/Anim/DTTransfo.h"

namespace
{
const unsigned kInstances = 1000;

struct Scene
{
    explicit Scene(const char* model)
    {
        testutil::SceneTest::ResetAll();
        graphics.reset(new EFGraphicsMgr(context));
        graphics->Initialize();
        saved = memory::gpWorkMemory;
        memory::gpWorkMemory = &work;
        InstallModelInstanceSeams(true);
        world.reset(new gotest::TestWorld(0, {}, kInstances + 16, &modeltest::AddContent, 1u << 20));
        world->mWorld->SetCameraSource(graphics.get());
        renderer.reset(new EFWorldRenderer(*world->mWorld));
        graphics->SetWorldRenderer(renderer.get());
        // A grid of 40 x 25 objects 1.2 units apart, 60 units ahead of the camera: all in view. Each draws its
        // first level.
        const unsigned long proxy = world->Proxy((std::string(model) + "def").c_str());
        for (unsigned i = 0; i < kInstances; ++i)
        {
            const DTMatrix at(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1.2f * float(i % 40) - 24.0f,
                              1.2f * float(i / 40) - 15.0f, 60.0f, 1);
            world->Get(gotest::Api().CreateGameObject(proxy, &at))->mpModel->ForceLod(0);
        }
        camera = graphics->CreateCamera(&eye);
        graphics->GetCamera(camera)->SetClipPlanes(1.0f, 500.0f);
        graphics->ActivateCamera(camera, true);
    }
    ~Scene()
    {
        graphics->DestroyCamera(camera);
        graphics->SetWorldRenderer(nullptr);
        renderer.reset();
        world.reset();
        InstallModelInstanceSeams(false);
        memory::gpWorkMemory = saved;
        graphics->Terminate();
        graphics.reset();
        HGGraphicsMgr::DestroyInstance();
        testutil::SceneTest::ResetAll();
    }
    uint32_t Drawn() const
    {
        const world::DynamicObjectBatch* batch = world->mWorld->FindBatch(graphics->GetCamera(camera));
        uint32_t n = 0;
        for (uint32_t g = 0; batch != nullptr && g < world::DynamicObjectBatch::kRenderGroupCount; ++g)
        {
            n += batch->GetRenderGroup(g).muiCount;
        }
        return n;
    }

    EFAppContext context;
    std::unique_ptr<EFGraphicsMgr> graphics;
    std::vector<uint8_t> workBytes = std::vector<uint8_t>(4u << 20);
    DTAlignedWorkMemory<1> work{workBytes.data(), workBytes.size()};
    DTAlignedWorkMemory<1>* saved = nullptr;
    std::unique_ptr<gotest::TestWorld> world;
    std::unique_ptr<EFWorldRenderer> renderer;
    DTTransfo eye;
    unsigned long camera = 0;
};

const EFDeltaTime kTimes = {0.02f, 0.02f, 0.02f, 1.0f};

void Report(benchmark::State& state, uint32_t drawn)
{
    state.counters["instances"] = drawn;
    state.counters["ns_per_instance"] =
        benchmark::Counter(double(drawn), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    if (drawn < kInstances)
    {
        state.SkipWithError("not every instance was drawn");
    }
}

// The render phases alone: the world's batches are built once and drawn every frame.
void BM_RenderFrame(benchmark::State& state, const char* model)
{
    Scene scene(model);
    scene.world->mWorld->PreRender(kTimes);
    const uint32_t drawn = scene.Drawn();
    for (auto _ : state)
    {
        scene.graphics->Render(0.02f);
    }
    scene.world->mWorld->PostRender();
    Report(state, drawn);
}

// The world's culling and batching, the render phases and the frame's clean-up.
void BM_CullAndRenderFrame(benchmark::State& state, const char* model)
{
    Scene scene(model);
    uint32_t drawn = 0;
    for (auto _ : state)
    {
        scene.world->mWorld->PreRender(kTimes);
        drawn = scene.Drawn();
        scene.graphics->Render(0.02f);
        scene.world->mWorld->PostRender();
    }
    Report(state, drawn);
}

BENCHMARK_CAPTURE(BM_RenderFrame, plain, "plain")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RenderFrame, rig, "rig")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CullAndRenderFrame, plain, "plain")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CullAndRenderFrame, rig, "rig")->Unit(benchmark::kMicrosecond);
}  // namespace
