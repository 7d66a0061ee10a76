// Test helper, header only: a world whose load unit BASE holds a skinned three-joint model "arm" (root at
// the object, mid one unit up the root's y, tip one unit up mid's y), its joint animations and a placed
// object "arm0" whose definition lists them as its local animations, with the model-instance and
// animation seams installed as the engine installs them.
//   0 "wave": loops, 2 s, group 0: mid turns about z (0, 0.8, 0 rad at 0, 1, 2 s), tip's y translation
//     runs 1 to 1.5 over the track's length 2; constant translations root (0, 0, 0), mid (0, 1, 0).
//   1 "reach": one shot, 1 s, group 0: constant translations root (0, 0, 0), mid (0, 2, 0), tip (0, 1, 0).
//   2 "nod": one shot, 1 s, group 1: root turns about z from 0 to 0.5 rad (Euler z track).
//   3 "ticks": loops, 2 s, group 2, events at 0.5 (type 99, value 1), 1.0 (type 4, key 7), 1.5 (type 98,
//     value 2); table A {11, 12, 13, key 7}.
//   4 "walk": loops, 1 s, group 0, root flag: root translation x 0 to 2 over 1 s.
//   5 "custom": one shot, 1 s, group 3, a custom event (type 10, key 5) at 0.25 and table B {77, 88, key 5}.
//   6 "wide": one shot, 1 s, group 4, made for five joints: translation tracks on joints 1 and 4.
// And, for objects made at run time through the proxy "poddef": a one-joint model "pod" with a plain sphere
// primitive (index 0, radius 1), a plain box (index 1, half extents 1, 1, 1) and an object-collision sphere
// (index 2, radius 1.5, attribute words 0x20, 7), whose animation "pulse" (3 s, one shot) sets the default
// clipping sphere ((0, 1, 0), radius 4), grows the plain sphere's radius from 1 to 3 and shrinks the
// object-collision one's from 1.5 to 0.5 between 1 s and 2 s, and from 0.5 s to its end holds the box's
// half extents at (2, 3, 4) and moves it to (0, 5, 0); "calm" (3 s, loops) animates no primitive.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Engine/framework/Animation/EFAnimationMgr.h"
#include "Engine/framework/Animation/EFAnimationSeams.h"
#include "Engine/framework/Animation/EFHAnimNode.h"
#include "Engine/framework/ModelInstance/ModelScene_testutil.h"
#include "Tools/LoadUnitBuilder/AnimationWriters.h"

namespace animtest
{
const float kWaveTurn = 0.8f;

inline std::array<float, 4> TurnZ(float angle)
{
    return {0.0f, 0.0f, std::sin(angle / 2), std::cos(angle / 2)};
}

// definitions: the state machines, sequences and trees of the arm's definition (none by default).
inline void AddArm(lub::LoadUnitBuilder& lu, const lub::AnimationManagerDesc& definitions = {})
{
    std::vector<uint8_t> rgba(8 * 8 * 4, 0x7F);
    lub::AddTexture(lu, "t0", 8, 8, 4, GX_TF_RGBA8, lub::TileTexels(rgba, 8, 8, GX_TF_RGBA8));
    lub::ModelDesc arm;
    arm.mJoints = {modeltest::Joint("root", 0xFFFF, 0, 0, 0, 0), modeltest::Joint("mid", 0, 0, 1, 0, 0),
                   modeltest::Joint("tip", 1, 0, 1, 0, 0)};
    arm.mLevels = {{modeltest::Part(2, {0, 1, 2}, {"t0"}), modeltest::Part(1, {0}, {"t0"})}};
    arm.mSphere[3] = 3.0f;
    lub::AddModel(lu, "arm", arm);

    lub::JointAnimationDesc wave;
    wave.mDuration = 2.0f;
    wave.mJointCount = 3;
    wave.mLoop = 1;
    wave.mTranslations = {{{0, 0, 0}, 0}, {{0, 1, 0}, 1}};
    wave.mTracks.push_back(lub::QuaternionTrack(1, {0, 1, 2}, {TurnZ(0), TurnZ(kWaveTurn), TurnZ(0)}));
    wave.mTracks.push_back(lub::ScalarTrack(2, 4, {0.0f}, {1.0f}, 2.0f));
    wave.mTracks.back().mType = 0x60;  // linear segment: 0.25 t + 1 over the track's length
    wave.mTracks.back().mValues[0].clear();
    lub::PackF32(wave.mTracks.back().mValues[0], 0.5f);
    lub::PackF32(wave.mTracks.back().mValues[0], 1.0f);
    lub::AddJointAnimation(lu, "wave", wave);

    lub::JointAnimationDesc reach;
    reach.mJointCount = 3;
    reach.mTranslations = {{{0, 0, 0}, 0}, {{0, 2, 0}, 1}, {{0, 1, 0}, 2}};
    lub::AddJointAnimation(lu, "reach", reach);

    lub::JointAnimationDesc nod;
    nod.mJointCount = 3;
    nod.mJointGroup = 1;
    nod.mTracks.push_back(lub::ScalarTrack(0, 8, {0.0f, 1.0f}, {0.0f, 0.5f}, 1.0f));
    lub::AddJointAnimation(lu, "nod", nod);

    lub::JointAnimationDesc ticks;
    ticks.mDuration = 2.0f;
    ticks.mJointCount = 3;
    ticks.mJointGroup = 2;
    ticks.mLoop = 1;
    ticks.mEvents = {{0.5f, 99, 1, 0}, {1.0f, 4, 7, 0}, {1.5f, 98, 2, 0}};
    ticks.mTableA = {{{11, 12, 13, 7}}};
    lub::AddJointAnimation(lu, "ticks", ticks);

    lub::JointAnimationDesc walk;
    walk.mJointCount = 3;
    walk.mLoop = 1;
    walk.mRootFlag = 1;
    walk.mTracks.push_back(lub::ScalarTrack(0, 3, {0.0f, 1.0f}, {0.0f, 2.0f}, 1.0f));
    walk.mTranslations = {{{0, 1, 0}, 1}, {{0, 1, 0}, 2}};
    lub::AddJointAnimation(lu, "walk", walk);

    lub::JointAnimationDesc custom;
    custom.mJointCount = 3;
    custom.mJointGroup = 3;
    custom.mEvents = {{0.25f, 10, 5, 0}};
    custom.mTableB = {{{77, 88, 5}}};
    lub::AddJointAnimation(lu, "custom", custom);

    lub::JointAnimationDesc wide;
    wide.mJointCount = 5;
    wide.mJointGroup = 4;
    wide.mTracks.push_back(lub::VectorTrack(1, 23, {0.0f, 1.0f}, {{0, 3, 0}, {0, 3, 0}}));
    wide.mTracks.push_back(lub::VectorTrack(4, 23, {0.0f, 1.0f}, {{9, 9, 9}, {9, 9, 9}}));
    lub::AddJointAnimation(lu, "wide", wide);

    lub::ModelDesc pod;
    pod.mJoints = {modeltest::Joint("root", 0xFFFF, 0, 0, 0, 0)};
    pod.mLevels = {{modeltest::Part(1, {0}, {"t0"})}};
    lub::PrimitiveResourceDesc sphere;
    sphere.mRuntimeType = 53;
    sphere.mValues = {1.0f};
    lub::PrimitiveResourceDesc box;
    box.mRuntimeType = 55;
    box.mValues = {1.0f, 1.0f, 1.0f};
    lub::PrimitiveResourceDesc collider;  // object collision
    collider.mRuntimeType = 3;
    collider.mValues = {1.5f};
    collider.mAttributes = {0x20u, 7u};
    pod.mPrimitives = {sphere, box, collider};
    lub::AddModel(lu, "pod", pod);
    auto words = [](std::vector<float> values) {
        std::vector<uint32_t> w(values.size());
        std::memcpy(w.data(), values.data(), 4 * values.size());
        return w;
    };
    lub::JointAnimationDesc pulse;
    pulse.mDuration = 3.0f;
    pulse.mJointCount = 1;
    pulse.mHasPrimAnimation = true;
    pulse.mPrimCommands = {{0.0f, 0, 8, words({0, 1, 0, 4})},
                           {0.5f, 1, 7, words({0, 2, 3, 4, 2, 3, 4})},
                           {0.5f, 1, 3, words({0, 0, 5, 0, 0, 5, 0})},
                           {1.0f, 0, 4, words({2, 1, 3})},
                           {1.0f, 2, 4, words({2, 1.5f, 0.5f})}};
    lub::AddJointAnimation(lu, "pulse", pulse);
    lub::JointAnimationDesc calm;
    calm.mDuration = 3.0f;
    calm.mJointCount = 1;
    calm.mLoop = 1;
    calm.mTracks.push_back(lub::ScalarTrack(0, 4, {0.0f}, {0.0f}, 3.0f));
    lub::AddJointAnimation(lu, "calm", calm);
    lub::GameObjectDefinitionDesc poddef;
    poddef.mModels = {"pod"};
    poddef.mJointAnims = {"pulse", "calm"};
    lub::AddGameObjectDefinition(lu, "poddef", poddef);
    lub::AddGameObjectDefinitionProxy(lu, "poddef", "poddef");

    lub::GameObjectDefinitionDesc def;
    def.mModels = {"arm"};
    def.mJointAnims = {"wave", "reach", "nod", "ticks", "walk", "custom", "wide"};
    def.mAnimationManager = definitions;
    lub::AddGameObjectDefinition(lu, "armdef", def);
    lub::AddGameObjectDefinitionProxy(lu, "armdef", "armdef");
    lub::GameObjectInstanceDesc placed;
    placed.mProxy = "armdef";
    lub::AddGameObjectInstance(lu, "arm0", placed);
}

class AnimationSceneTest : public testutil::SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        mpSavedWork = memory::gpWorkMemory;
        memory::gpWorkMemory = &mWork;
        InstallModelInstanceSeams(true);
        InstallAnimationSeams(true);
        mpWorld.reset(new gotest::TestWorld(
            0, {}, 64,
            [this](lub::LoadUnitBuilder& lu) {
                AddArm(lu, mArmDefinitions);
                if (mAddContent)
                    mAddContent(lu);
            },
            1u << 20));
    }
    void TearDown() override
    {
        mpWorld.reset();
        InstallAnimationSeams(false);
        InstallModelInstanceSeams(false);
        memory::gpWorkMemory = mpSavedWork;
        SceneTest::TearDown();
    }
    database::GameObjectInstance& Arm() const
    {
        return *mpWorld->Get(gotest::ItemUid(UIDTYPE_GAME_OBJECT_INSTANCE, "arm0"));
    }
    EFAnimationMgr& Mgr() const { return *Arm().mpAnimationMgr; }
    EFHAnimNode& Leaf(uint32_t index) const { return *static_cast<EFHAnimNode*>(Mgr().GetLocalAnim(index)); }
    // One world update as the frame runs it, with the arm in the animation pipeline.
    void Frame(float dt)
    {
        world::WorldManager& w = *mpWorld->mWorld;
        w.ResetPipelines();
        if ((Mgr().GetStatus() & EFAnimationMgr::kStatusNeedsUpdate) != 0)
            w.AddToPipeline(PIPELINE_ANIMATION, &Arm());
        const EFDeltaTime times = {dt, dt, dt, 1.0f};
        w.Update(times);
    }

    // What the arm's definition carries besides its animations; set before SetUp.
    lub::AnimationManagerDesc mArmDefinitions;
    std::function<void(lub::LoadUnitBuilder&)> mAddContent;  // more items of the load unit
    std::unique_ptr<gotest::TestWorld> mpWorld;
    std::vector<uint8_t> mWorkBytes = std::vector<uint8_t>(1u << 20);
    DTAlignedWorkMemory<1> mWork{mWorkBytes.data(), mWorkBytes.size()};
    DTAlignedWorkMemory<1>* mpSavedWork = nullptr;
};
}  // namespace animtest
