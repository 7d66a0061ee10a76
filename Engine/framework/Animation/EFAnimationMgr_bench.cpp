// Joints sampled and blended per second: 1,000 objects with a 32-joint model, each playing two looping
// joint animations of the same joints layered at weight 0.5 (every joint: an f32 quaternion track and a
// translation track of 9 keys in each animation), through the animation managers' frame update. Beside it,
// in the same run, a minimal loop of the same work over the same keys: for each object and joint, the pair
// of keys of each animation by index, the normalised linear blend of the quaternions and the linear blend
// of the translations, then the two animations mixed as the blend node mixes them.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Engine/framework/Animation/AnimationResources.h"
#include "Engine/framework/Animation/EFAnimationMgr.h"
#include "Engine/framework/Animation/EFAnimationSeams.h"
#include "Engine/framework/ModelInstance/ModelScene_testutil.h"
#include "Engine/framework/Animation/ChainScene_testutil.h"

namespace
{
using chaintest::kDuration;
using chaintest::kJoints;
using chaintest::kKeys;
const unsigned kObjects = 1000;

struct Scene
{
    Scene()
    {
        testutil::SceneTest::ResetAll();
        graphics.reset(new EFGraphicsMgr(context));
        graphics->Initialize();
        saved = memory::gpWorkMemory;
        memory::gpWorkMemory = &work;
        InstallModelInstanceSeams(true);
        InstallAnimationSeams(true);
        world.reset(new gotest::TestWorld(0, {}, kObjects + 16, &chaintest::AddChain, 8u << 20));
        const unsigned long proxy = world->Proxy("chaindef");
        EFBlendParams layer;
        layer.mfTransition = 0.0f;
        layer.mfWeight = 0.5f;
        layer.mfFadeOut = 0.0f;
        for (unsigned i = 0; i < kObjects; ++i)
        {
            const DTMatrix at(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, float(i % 40), 0, float(i / 40), 1);
            EFAnimationMgr* m = world->Get(gotest::Api().CreateGameObject(proxy, &at))->mpAnimationMgr;
            m->Play(0, 0, 0.0f);
            m->PlayBlendConnect(1, 0, AnimFlags::kLoop, &layer);
            m->GetLocalAnim(1)->SetTime(0.37f * float(i % 5));
            managers.push_back(m);
        }
    }
    ~Scene()
    {
        managers.clear();
        world.reset();
        InstallAnimationSeams(false);
        InstallModelInstanceSeams(false);
        memory::gpWorkMemory = saved;
        graphics->Terminate();
        graphics.reset();
        HGGraphicsMgr::DestroyInstance();
        testutil::SceneTest::ResetAll();
    }

    EFAppContext context;
    std::unique_ptr<EFGraphicsMgr> graphics;
    std::vector<uint8_t> workBytes = std::vector<uint8_t>(4u << 20);
    DTAlignedWorkMemory<1> work{workBytes.data(), workBytes.size()};
    DTAlignedWorkMemory<1>* saved = nullptr;
    std::unique_ptr<gotest::TestWorld> world;
    std::vector<EFAnimationMgr*> managers;
};

void BM_AnimationManagers(benchmark::State& state)
{
    Scene scene;
    for (auto _ : state)
    {
        for (EFAnimationMgr* m : scene.managers)
            m->Update(1.0f / 60.0f);
    }
    benchmark::DoNotOptimize(scene.managers[0]->GetLocalAnim(0)->GetTime());
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects * kJoints);
}
BENCHMARK(BM_AnimationManagers)->Unit(benchmark::kMillisecond);

// The same keys, read in place from the two resources, evaluated and mixed by a plain loop.
void BM_MinimalLoop(benchmark::State& state)
{
    Scene scene;
    const EFHAnimBaseNode* a = static_cast<const EFHAnimBaseNode*>(scene.managers[0]->GetLocalAnim(0));
    const EFHAnimBaseNode* b = static_cast<const EFHAnimBaseNode*>(scene.managers[0]->GetLocalAnim(1));
    const database::JointAnimationResource* ra = a->GetJointResource();
    const database::JointAnimationResource* rb = b->GetJointResource();
    std::vector<DTAnimTransfo> out(kObjects * kJoints);
    std::vector<float> timeA(kObjects, 0.0f), timeB(kObjects);
    for (unsigned i = 0; i < kObjects; ++i)
        timeB[i] = 0.37f * float(i % 5);
    const float step = kDuration / float(kKeys - 1);
    auto sample = [step](const database::JointAnimationResource* r, unsigned j, float t, DTQuaternion& q, DTVector3d& v) {
        const unsigned k = std::min(unsigned(t / step), kKeys - 2);
        const float f = (t - float(k) * step) / step;
        const AnimTrackKeyT<DTQuaternion>* qk = reinterpret_cast<const AnimTrackKeyT<DTQuaternion>*>(r->mppTracks[2 * j]->GetKeys());
        const AnimTrackKeyT<DTVector3d>* vk = reinterpret_cast<const AnimTrackKeyT<DTVector3d>*>(r->mppTracks[2 * j + 1]->GetKeys());
        q.Lerp(qk[k].mValue, qk[k + 1].mValue, f);
        q.Normalize();
        v = vk[k].mValue + (vk[k + 1].mValue - vk[k].mValue) * f;
    };
    for (auto _ : state)
    {
        for (unsigned i = 0; i < kObjects; ++i)
        {
            timeA[i] = std::fmod(timeA[i] + 1.0f / 60.0f, kDuration);
            timeB[i] = std::fmod(timeB[i] + 1.0f / 60.0f, kDuration);
            for (unsigned j = 0; j < kJoints; ++j)
            {
                DTQuaternion qa, qb;
                DTVector3d va, vb;
                sample(ra, j, timeA[i], qa, va);
                sample(rb, j, timeB[i], qb, vb);
                DTAnimTransfo& o = out[i * kJoints + j];
                o.mQuatRotation.QLerp(qa, qb, 0.5f);
                o.mTranslation = va + (vb - va) * 0.5f;
                o.mScale = DTVector3d(1.0f, 1.0f, 1.0f);
                o.muFlags = DTAnimTransfo::kQuatRotation | DTAnimTransfo::kEvaluated;
            }
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(out.data());
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects * kJoints);
}
BENCHMARK(BM_MinimalLoop)->Unit(benchmark::kMillisecond);
}  // namespace
