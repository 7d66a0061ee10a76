// Joints sampled and blended per second: 1,000 objects with a 32-joint model, each playing two looping
// joint animations of the same joints layered at weight 0.5 (every joint: an f32 quaternion track and a
// translation track of 9 keys in each animation), through the animation managers' frame update. Beside it,
// in the same run, a minimal loop of the same work over the same keys: for each object, the pair of keys of
// each animation by index and its fraction (every track has the same key times), then for each joint the
// normalised linear blend of the quaternions and the linear blend of the translations, and the two
// animations mixed as the blend node mixes them. The loop's arithmetic is
// the engine's (the inlined track blends), and before it is timed its poses are checked against the
// engine's, bit for bit: it does the same work, no more and no less.
#include <benchmark/benchmark.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine/framework/Animation/AnimTrackEvaluation.h"
#include "Engine/framework/Animation/AnimationResources.h"
#include "Engine/framework/Animation/EFAnimationMgr.h"
#include "Engine/framework/Animation/EFAnimationSeams.h"
#include "Engine/framework/Animation/ChainScene_testutil.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/ModelInstance/EF3dObj.h"
#include "Engine/framework/ModelInstance/ModelScene_testutil.h"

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
struct MinimalLoop
{
    explicit MinimalLoop(const Scene& scene) : out(kObjects * kJoints), timeA(kObjects, 0.0f), timeB(kObjects)
    {
        const EFHAnimBaseNode* a = static_cast<const EFHAnimBaseNode*>(scene.managers[0]->GetLocalAnim(0));
        const EFHAnimBaseNode* b = static_cast<const EFHAnimBaseNode*>(scene.managers[0]->GetLocalAnim(1));
        ra = a->GetJointResource();
        rb = b->GetJointResource();
        for (unsigned i = 0; i < kObjects; ++i)
            timeB[i] = 0.37f * float(i % 5);
    }
    static float Advance(float t)
    {
        t += 1.0f / 60.0f;
        return t > kDuration ? t - kDuration : t;
    }
    // The fraction between keys k and k + 1 of an animation whose tracks share their key times (the engine
    // finds that once per resource and searches one track).
    static float Fraction(const database::JointAnimationResource* r, unsigned k, float t)
    {
        const AnimTrackKeyT<DTQuaternion>* qk = reinterpret_cast<const AnimTrackKeyT<DTQuaternion>*>(r->mppTracks[0]->GetKeys());
        return (t - qk[k].mfTime) / (qk[k + 1].mfTime - qk[k].mfTime);
    }
    static void Sample(const database::JointAnimationResource* r, unsigned j, unsigned k, float f, DTQuaternion& q, DTVector3d& v)
    {
        const AnimTrackKeyT<DTQuaternion>* qk = reinterpret_cast<const AnimTrackKeyT<DTQuaternion>*>(r->mppTracks[2 * j]->GetKeys());
        const AnimTrackKeyT<DTVector3d>* vk = reinterpret_cast<const AnimTrackKeyT<DTVector3d>*>(r->mppTracks[2 * j + 1]->GetKeys());
        q = animtrack::Blend(qk[k].mValue, qk[k + 1].mValue, f);
        v = animtrack::Blend(vk[k].mValue, vk[k + 1].mValue, f);
    }
    void Frame()
    {
        const float step = kDuration / float(kKeys - 1);
        for (unsigned i = 0; i < kObjects; ++i)
        {
            const float ta = timeA[i] = Advance(timeA[i]);
            const float tb = timeB[i] = Advance(timeB[i]);
            const unsigned ka = std::min(unsigned(ta / step), kKeys - 2);
            const unsigned kb = std::min(unsigned(tb / step), kKeys - 2);
            const float fa = Fraction(ra, ka, ta);
            const float fb = Fraction(rb, kb, tb);
            for (unsigned j = 0; j < kJoints; ++j)
            {
                DTQuaternion qa, qb;
                DTVector3d va, vb;
                Sample(ra, j, ka, fa, qa, va);
                Sample(rb, j, kb, fb, qb, vb);
                DTAnimTransfo& o = out[i * kJoints + j];
                o.mQuatRotation = animtrack::QLerp(qa, qb, 0.5f);
                o.mTranslation = va + (vb - va) * 0.5f;
                o.mScale = DTVector3d(1.0f, 1.0f, 1.0f);
                o.muFlags = DTAnimTransfo::kQuatRotation | DTAnimTransfo::kEvaluated;
            }
        }
    }

    const database::JointAnimationResource* ra;
    const database::JointAnimationResource* rb;
    std::vector<DTAnimTransfo> out;
    std::vector<float> timeA, timeB;
};

// The loop's pose of every object against the engine's after the same frames: the bytes of each field.
bool SamePoses(const Scene& scene, const MinimalLoop& loop)
{
    for (unsigned i = 0; i < kObjects; ++i)
    {
        const DTAnimTransfo* engine = scene.managers[i]->GetOwner()->mpModel->GetAnimatedJoints();
        for (unsigned j = 0; j < kJoints; ++j)
        {
            const DTAnimTransfo& a = engine[j];
            const DTAnimTransfo& b = loop.out[i * kJoints + j];
            if (a.muFlags != b.muFlags || std::memcmp(&a.mQuatRotation, &b.mQuatRotation, sizeof a.mQuatRotation) != 0 ||
                std::memcmp(&a.mTranslation, &b.mTranslation, sizeof a.mTranslation) != 0 ||
                std::memcmp(&a.mScale, &b.mScale, sizeof a.mScale) != 0)
                return false;
        }
    }
    return true;
}

void BM_MinimalLoop(benchmark::State& state)
{
    Scene scene;
    MinimalLoop loop(scene);
    // Past both loop points of every object: 150 frames of both, then the poses must agree.
    for (int frame = 0; frame < 150; ++frame)
    {
        for (EFAnimationMgr* m : scene.managers)
            m->Update(1.0f / 60.0f);
        loop.Frame();
    }
    if (!SamePoses(scene, loop))
    {
        state.SkipWithError("the minimal loop's poses differ from the engine's");
        return;
    }
    for (auto _ : state)
    {
        loop.Frame();
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(loop.out.data());
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects * kJoints);
}
BENCHMARK(BM_MinimalLoop)->Unit(benchmark::kMillisecond);
}  // namespace
