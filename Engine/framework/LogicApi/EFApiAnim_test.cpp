// gApiAnim called through its table as logic calls it, on the placed arm of the animation scene.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Engine/framework/Animation/AnimationScene_testutil.h"
#include "Engine/framework/Database/AnimationManagerResource_testutil.h"
#include "Engine/framework/Animation/EFCameraAnim.h"
#include "Engine/framework/Animation/EFTextureAnim.h"
#include "Engine/framework/Animation/EFUVMatrixAnim.h"
#include "Engine/framework/Animation/MaterialAnimScene_testutil.h"
#include "Engine/Libraries/H/Graphics/HGUVMatrixAnimEntry.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Libraries/Base/System/DTSystem.h"

namespace
{
const ApiAnim_& Api()
{
    return *reinterpret_cast<const ApiAnim_*>(gApiAnim);
}

std::string gSaid;
void Hear(const char* text)
{
    gSaid += text;
}

class ApiAnimTest : public animtest::AnimationSceneTest
{
protected:
    unsigned long Id() const { return Arm().GetUid(); }
};
}  // namespace

TEST_F(ApiAnimTest, PlayStopAndTheQueriesOfOneAnimation)
{
    EXPECT_EQ(Api().GetNbAnims(Id()), 7u);
    EXPECT_EQ(Api().IsAnimPlaying(Id(), 0), 0u);
    ASSERT_EQ(Api().Play(Id(), 0, 0x1, 0.0f), 1u);
    EXPECT_EQ(Api().GetPlayFlags(Id()), 0x2u);  // the resource loops: 0x2 added, 0x1 removed
    EXPECT_EQ(Api().IsAnimPlaying(Id(), 0), 1u);
    EXPECT_EQ(Api().GetDuration(Id(), 0), 2.0f);
    EXPECT_EQ(Api().GetGroup(Id(), 2), 1);
    EXPECT_EQ(Api().GetPlayingGroups(Id()), 0x1u);
    Frame(0.25f);
    EXPECT_FLOAT_EQ(Api().GetTime(Id(), 0), 0.25f);
    Api().SetAllSpeed(Id(), 0.5f);
    EXPECT_EQ(Api().GetSpeed(Id(), 0), 0.5f);
    Frame(0.5f);
    EXPECT_FLOAT_EQ(Api().GetTime(Id(), 0), 0.5f);
    Api().SetTime(Id(), 0, std::nanf(""));  // refused: the clock keeps its time
    EXPECT_FLOAT_EQ(Api().GetTime(Id(), 0), 0.5f);
    Api().SetDelay(Id(), 0.2f);
    Frame(0.2f);  // 0.1 s of delay left (speed 0.5)
    EXPECT_FLOAT_EQ(Api().GetTime(Id(), 0), 0.5f);
    // Ids of state machines, sequences and trees name no single animation.
    for (unsigned long id : {0x51000000ul, 0x52000000ul, 0x53000001ul})
    {
        EXPECT_EQ(Api().GetTime(Id(), id), 0.0f);
        EXPECT_EQ(Api().GetSpeed(Id(), id), 0.0f);
        EXPECT_EQ(Api().GetDuration(Id(), id), 0.0f);
    }
    EXPECT_NE(Api().GetAnimResUid(Id(), 0), 0u);
    Api().StopAnim(Id(), 0);
    EXPECT_EQ(Api().IsAnimPlaying(Id(), 0), 0u);
    EXPECT_EQ(Api().GetPlayingGroups(Id()), 0u);
    EXPECT_EQ(Api().CanReach(Id(), 3), 0u);
    EXPECT_STREQ(Api().GetSequenceStepName(Id(), 0), "Unknown step");
    EXPECT_EQ(Api().PlayState(Id(), 1, 0), -1);
    EXPECT_EQ(Api().GetCurrentState(Id()), -1);
}

TEST_F(ApiAnimTest, BlendRequestsGoThroughTheRecordLogicFills)
{
    Api().Play(Id(), 0, 0, 0.0f);
    EFBlendParams_ request = {0xBB000007u, 0.2f, 0.5f, 0.0f, -1.0f};
    ASSERT_EQ(Api().PlayBlend(Id(), 2, 0, 0.0f, &request), 1u);
    EXPECT_EQ(Api().GetPlayingGroups(Id()), 0x3u);
    Frame(0.3f);
    EFHAnimBaseNode* layer = Mgr().FindBlendNode(Mgr().GetRootNode().FirstChild(), 0xBB000007u);
    ASSERT_NE(layer, nullptr);
    EXPECT_FLOAT_EQ(static_cast<EFHAnimBlendNode*>(layer)->GetFactor(), 0.5f);
    EFBlendParams_ change = {0xBB000007u, 0.0f, 0.25f, 0.0f, -1.0f};
    Api().ChangeBlendParams(Id(), &change);
    Api().ChangeBlendParams(Id(), nullptr);
    Frame(0.1f);
    EXPECT_FLOAT_EQ(static_cast<EFHAnimBlendNode*>(layer)->GetFactor(), 0.25f);
    Api().StopAllAnim(Id());
    EXPECT_EQ(Mgr().GetRootNode().FirstChild(), nullptr);
}

TEST_F(ApiAnimTest, CallbacksAreListedAndCustomTypesFound)
{
    EXPECT_EQ(Api().GetNumCallbacks(Id(), 3), 3u);
    EXPECT_EQ(Api().GetCallbacks(Id(), 3, nullptr, 0), 3);
    AnimCbInfo_ info;
    std::memset(&info, 0xA5, sizeof(info));
    const AnimCbInfo_ untouched = info;
    EXPECT_EQ(Api().GetCallbacks(Id(), 3, &info, 3), 3);
    EXPECT_EQ(std::memcmp(&info, &untouched, sizeof(info)), 0);
    EXPECT_EQ(Api().GetCallbacks(Id(), 5, &info, 0), 1);
    EXPECT_EQ(info.mfTime, 0.25f);
    EXPECT_EQ(info.muiAnimId, 5u);
    EXPECT_EQ(info.muiType, 10u);
    EXPECT_EQ(info.muiParameter, 5u);
    EXPECT_EQ(info.muiZero, 0u);
    EXPECT_EQ(info.mauiCustom[0], 77u);
    EXPECT_EQ(info.mauiCustom[1], 88u);
    EXPECT_EQ(info.mauiCustom[2], 5u);
    EXPECT_EQ(Api().IsCustomCallbackType(Id(), 77), 0u);  // not playing yet
    Api().Play(Id(), 5, 0, 0.0f);
    EXPECT_EQ(Api().IsCustomCallbackType(Id(), 77), 1u);
    EXPECT_EQ(Api().IsCustomCallbackType(Id(), 78), 0u);
}

TEST_F(ApiAnimTest, UnknownObjectsAndIdsGiveTheNeutralValues)
{
    for (unsigned long object : {0x2A00F123ul, 0x12345678ul})
    {
        EXPECT_EQ(Api().Play(object, 0, 0, 0.0f), 0u);
        EXPECT_EQ(Api().PlayBlend(object, 0, 0, 0.0f, nullptr), 0u);
        EXPECT_EQ(Api().GetTime(object, 0), 0.0f);
        EXPECT_EQ(Api().GetGroup(object, 0), -1);
        EXPECT_EQ(Api().PlayState(object, 0, 0), -1);
        EXPECT_EQ(Api().GetCurrentState(object), 0);
        EXPECT_EQ(Api().GetCallbacks(object, 0, nullptr, 0), -1);
        EXPECT_EQ(Api().GetNbAnims(object), 0u);
        EXPECT_EQ(Api().GetStateMachineName(object, 0), nullptr);
        Api().StopAnim(object, 0);
        Api().SetAllSpeed(object, 2.0f);
    }
    // Indexes past the table and unique ids of no shared animation name nothing; requests say so.
    gSaid.clear();
    dtsystem::SetReportSink(&Hear);
    EXPECT_EQ(Api().Play(Id(), 7, 0, 0.0f), 0u);
    Api().StopAnim(0x2A00F123ul, 0);
    dtsystem::SetReportSink(nullptr);
    const std::string said = gSaid;
    EXPECT_NE(said.find("gApiAnim.Play: game object"), std::string::npos) << said;
    EXPECT_NE(said.find("gApiAnim.StopAnim: 0x2A00F123 is no game object with animations"), std::string::npos) << said;
    EXPECT_EQ(Api().Play(Id(), 0x44000001u, 0, 0.0f), 0u);
    EXPECT_EQ(Api().GetGroup(Id(), 7), -1);
    EXPECT_EQ(Api().GetCallbacks(Id(), 9, nullptr, 0), -1);
    EXPECT_EQ(Api().PlayBlendConnect(Id(), 1, 0xBB000009u, 0, nullptr), 0u);
    const float factor = Api().GetAnimSpeedFactor();
    EXPECT_EQ(Api().SetAnimSpeedFactor(0.5f), 0);
    EXPECT_EQ(Api().GetAnimSpeedFactor(), 0.5f);
    Api().SetAnimSpeedFactor(factor);
}

namespace
{
// The arm with the sample state machines, sequences and trees (AnimationManagerResource_testutil.h).
class ApiAnimDefinitionsTest : public ApiAnimTest
{
protected:
    ApiAnimDefinitionsTest() { mArmDefinitions = animres::SampleAnimationManager(); }
};
}  // namespace

TEST_F(ApiAnimDefinitionsTest, StateAndSequenceEntriesReadTheDefinitions)
{
    EXPECT_EQ(Api().GetNbStates(Id(), 0x51000000u), 4u);
    EXPECT_EQ(Api().GetNbStates(Id(), 0x51000001u), 0u);  // no such state machine
    EXPECT_STREQ(Api().GetStateName(Id(), 0, 1), "act");
    EXPECT_EQ(Api().GetStateName(Id(), 0, 4), nullptr);
    EXPECT_EQ(Api().GetStateMachineStateIsLooping(Id(), 0, 1), 1u);
    EXPECT_EQ(Api().GetStateMachineStateIsLooping(Id(), 0, 2), 0u);
    EXPECT_EQ(Api().GetStateMachineStateChildID(Id(), 0, 1), 0x52000001u);
    EXPECT_EQ(Api().GetStateChildID(Id(), 1), 0u);  // no state machine is current
    Api().SetAnimSet(Id(), 1);
    ASSERT_EQ(Api().Play(Id(), 0x51000000u, 0, 0.0f), 1u);
    EXPECT_EQ(Api().GetStateChildID(Id(), 3), 1u);  // set 1 defers to set 0
    // Nothing plays a sequence yet.
    EXPECT_EQ(Api().GetSequenceNbSteps(Id()), 0u);
    EXPECT_STREQ(Api().GetSequenceStepName(Id(), 1), "Unknown step");
    ASSERT_EQ(Api().Play(Id(), 0x52000000u, 0, 0.0f), 1u);
    EXPECT_EQ(Api().GetSequenceNbSteps(Id()), 4u);
    EXPECT_EQ(Api().GetPlayingStepID(Id()), 1u);
    EXPECT_EQ(Api().GetSequenceChildID(Id(), 2), 2u);
    EXPECT_STREQ(Api().GetSequenceStepName(Id(), 2), "nod");
    EXPECT_STREQ(Api().GetSequenceStepName(Id(), 7), "Unknown Step");
    EXPECT_EQ(Api().GetSequenceLinkType(Id(), 2), 0x10u);
    Api().SetSequenceLinkType(Id(), 2, 0x8);
    Api().SetSequenceLinkDuration(Id(), 2, 0.5f);
    Api().SetSequenceLinkDuration(Id(), 2, std::nanf(""));  // refused
    EXPECT_EQ(Api().GetSequenceLinkType(Id(), 2), 0x8u);
    EXPECT_EQ(Api().GetSequenceLinkDuration(Id(), 2), 0.5f);
    Api().SetSequenceLinkDuration(Id(), 3, 0.5f);  // the last step: nothing
    EXPECT_EQ(Api().GetSequenceLinkDuration(Id(), 3), 0.0f);
}

namespace
{
class ApiAnimConnectTest : public animtest::MaterialAnimSceneTest
{
};
}  // namespace

// Connect binds a camera animation to a camera by its handle and a texture-swap or UV-matrix animation to
// another game object's model; joint animations, unknown targets and other kinds of target change nothing.
TEST_F(ApiAnimConnectTest, ConnectBindsCameraAndMaterialAnimationsToTheirTargets)
{
    const unsigned long director = Object("director0").GetUid();
    EFCameraAnim* camera = static_cast<EFCameraAnim*>(Mgr("director0").GetLocalAnim(0));
    Api().Connect(director, 0, 0x69FFFFFEul);  // no such camera
    EXPECT_EQ(camera->GetCamera(), nullptr);
    Api().Connect(director, 0, Object("crate0").GetUid());  // a game object is no camera
    EXPECT_EQ(camera->GetCamera(), nullptr);
    Api().Connect(director, 0, mCamera);
    EXPECT_EQ(camera->GetCamera(), &Camera());
    EXPECT_EQ(Api().Play(director, 0, 0x2, 0.0f), 1u);
    Frame(0.0f);
    Frame(0.5f);
    EXPECT_NEAR(mEye.GetWMatrix().m[3][0], 0.5 + 1.5 * 0.5, 1e-5);

    // The duo's texture animation is unconnected (its replaced texture is not on the duo); connected to the
    // crate's model, it finds the crate's red material there.
    const unsigned long duo = Object("duo0").GetUid();
    EFTextureAnim* swap = static_cast<EFTextureAnim*>(Mgr("duo0").GetLocalAnim(1));
    ASSERT_EQ(swap->GetModel(), nullptr);
    Api().Connect(duo, 1, Object("director0").GetUid());  // no model: nothing
    EXPECT_EQ(swap->GetModel(), nullptr);
    Api().Connect(duo, 1, Object("crate0").GetUid());
    EXPECT_EQ(swap->GetModel(), Object("crate0").mpModel);
    // The duo's UV-matrix animation, connected to the pane, collects the pane's stripes material.
    EFUVMatrixAnim* uv = static_cast<EFUVMatrixAnim*>(Mgr("duo0").GetLocalAnim(0));
    Api().Connect(duo, 0, Object("pane0").GetUid());
    EXPECT_EQ(uv->GetModel(), Object("pane0").mpModel);
    EXPECT_EQ(uv->GetMaterialCount(), 1u);
    Api().Connect(duo, 7, Object("pane0").GetUid());  // no animation at that index
    Api().Connect(0x2A00FFFFul, 0, Object("pane0").GetUid());  // no such object
}

namespace
{
const ApiGraphics_& Gfx()
{
    return *reinterpret_cast<const ApiGraphics_*>(gApiGraphics);
}
}  // namespace

// Logic's own UV matrices by texture: added to the materials showing it up to the level it names, updated
// in place, removed; a record without a matrix is refused and changes nothing.
TEST_F(ApiAnimConnectTest, LogicPutsItsOwnUVMatricesIntoAModelsList)
{
    const unsigned long duo = Object("duo0").GetUid();
    EF3dObj& model = *Object("duo0").mpModel;
    DTMatrix m = DTMatrix::mIdentity;
    m.m[3][0] = 0.5f;
    _sUVMatrixAnimData data = {gotest::ItemUid(UIDTYPE_TEXTURE, "blue"), &m};
    Gfx().ActivateUVMatrixAnimation(duo, 0, 3, 1, &data);  // past the model's one level: clamped
    ASSERT_EQ(model.GetUVMatrixAnimCount(), 1u);
    EXPECT_EQ(model.GetUVMatrixAnimList()->mMatrix.m[3][0], 0.5f);
    EXPECT_NE(model.GetLodObjState(0) & EF3dObj::kStateUVMatrixAnim, 0u);
    m.m[3][0] = 0.25f;
    Gfx().UpdateUVMatrixAnimation(duo, 0, 0, &data);
    EXPECT_EQ(model.GetUVMatrixAnimList()->mMatrix.m[3][0], 0.25f);
    _sUVMatrixAnimData empty = {data.muiMaterial, nullptr};
    Gfx().UpdateUVMatrixAnimation(duo, 0, 0, &empty);
    Gfx().ActivateUVMatrixAnimation(duo, 0, 0, 1, nullptr);
    EXPECT_EQ(model.GetUVMatrixAnimCount(), 1u);
    Gfx().ActivateUVMatrixAnimation(duo, 0, 0, 0, &empty);  // removing needs no matrix
    EXPECT_EQ(model.GetUVMatrixAnimCount(), 0u);
    EXPECT_EQ(model.GetLodObjState(0) & EF3dObj::kStateUVMatrixAnim, 0u);
}

// Animations connected to another object's model let go of it when that object goes: the run-time crate's
// model is destroyed at the kill point, and the duo's texture-swap and UV-matrix animations, playing on it,
// are left unconnected (the sanitizer build reports any use of the freed model).
TEST_F(ApiAnimConnectTest, AnAnimationConnectedToAnotherObjectsModelLetsGoWhenItDies)
{
    const unsigned long duo = Object("duo0").GetUid();
    const unsigned long crate = mpWorld->Create("cratedef");
    ASSERT_NE(crate, 0u);
    Api().Connect(duo, 1, crate);
    Api().Connect(duo, 0, crate);
    EFTextureAnim* swap = static_cast<EFTextureAnim*>(Mgr("duo0").GetLocalAnim(1));
    EFUVMatrixAnim* uv = static_cast<EFUVMatrixAnim*>(Mgr("duo0").GetLocalAnim(0));
    ASSERT_EQ(swap->GetModel(), mpWorld->Get(crate)->mpModel);
    ASSERT_EQ(uv->GetModel(), mpWorld->Get(crate)->mpModel);
    EXPECT_EQ(Api().Play(duo, 1, 0x2, 0.0f), 1u);
    EXPECT_EQ(Api().Play(duo, 0, 0x2, 0.0f), 1u);
    EXPECT_EQ(mpWorld->Get(crate)->mpModel->GetTextureAnims(), swap);
    gotest::Api().KillObject(crate);
    mpWorld->Frame(0.02f);  // the kill point
    ASSERT_EQ(mpWorld->Get(crate), nullptr);
    EXPECT_EQ(swap->GetModel(), nullptr);
    EXPECT_EQ(uv->GetModel(), nullptr);
    Face(-6.0f);
    Frame(0.25f);
    Frame(0.25f);
    Mgr("duo0").StopAll();
    EXPECT_TRUE(swap->IsStopped() && uv->IsStopped());
}
