// The animation manager on a placed object of a load unit, driven by the world's frame: joint world
// matrices against a double-precision chain of the sampled local transforms, root motion and frozen joints,
// cross-fades and layers against the blend formulas, events per crossing, clocks that cannot advance, and
// requests that name nothing.
#include "Engine/framework/Animation/EFAnimationMgr.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <cmath>
#include <limits>
#include <vector>

#include "Engine/framework/Animation/AnimationResources.h"
#include "Engine/framework/Animation/AnimationScene_testutil.h"
#include "Libraries/Base/System/DTSystem.h"

namespace
{
using animtest::AnimationSceneTest;

// Row-vector 4x4 in double: v' = v M, the position in the last row.
struct M4
{
    double m[4][4];
    static M4 Identity()
    {
        M4 r{};
        for (int i = 0; i < 4; ++i)
            r.m[i][i] = 1;
        return r;
    }
    M4 operator*(const M4& b) const
    {
        M4 r{};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 4; ++k)
                    r.m[i][j] += m[i][k] * b.m[k][j];
        return r;
    }
};

// The local matrix of a rotation by angle about z and a translation.
M4 Local(double angleZ, double tx, double ty, double tz)
{
    M4 r = M4::Identity();
    // The column-vector rotation about z, transposed for row vectors.
    r.m[0][0] = std::cos(angleZ), r.m[0][1] = std::sin(angleZ);
    r.m[1][0] = -std::sin(angleZ), r.m[1][1] = std::cos(angleZ);
    r.m[3][0] = tx, r.m[3][1] = ty, r.m[3][2] = tz;
    return r;
}

void ExpectMatrix(const DTMatrix& got, const M4& want, const char* what)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(got[i][j], want.m[i][j], 2e-5) << what << " [" << i << "][" << j << "]";
}

// The angle of mid in "wave" at time t in double: the normalised blend of the two z-turn keys.
double WaveTurn(double t)
{
    const double a = t <= 1 ? 0 : animtest::kWaveTurn, b = t <= 1 ? animtest::kWaveTurn : 0;
    const double f = t <= 1 ? t : t - 1;
    // Both keys turn about z: the normalised linear blend of (sin, cos) of the half angles.
    const double s = (1 - f) * std::sin(a / 2) + f * std::sin(b / 2), c = (1 - f) * std::cos(a / 2) + f * std::cos(b / 2);
    return 2 * std::atan2(s, c);
}

std::vector<std::array<uint32_t, 4>> gHeard;
std::vector<uint32_t> gEnds;
long HearEvent(const EFLogicCallbackData*, void* data)
{
    const EFAnimEventNotification* n = static_cast<const EFAnimEventNotification*>(data);
    gHeard.push_back({n->muiAnimationId, n->muiType, n->muiParameter, n->muiRecord});
    return 0;
}
long HearEnd(const EFLogicCallbackData* cb, void* data)
{
    gEnds.push_back(cb->muiUserValue * 1000 + uint32_t(reinterpret_cast<uintptr_t>(data)));
    return 0;
}
void Listen(unsigned long owner)
{
    gHeard.clear();
    gEnds.clear();
    EFNotificationMgr* r = EFNotificationMgr::GetEngineRegistry();
    r->RegisterNotify(EF_NOTIFY_ANIM_EVENT, owner, owner, HearEvent, nullptr);
    for (EFNotifyType_e_ t : {EF_NOTIFY_ANIM_STATE_UPDATE_A, EF_NOTIFY_ANIM_STATE_UPDATE_B})
    {
        EFLogicCallbackData* cb = new EFLogicCallbackData();
        cb->muiUserValue = t;
        // Type 1 is keyed by the animation id (3, "ticks"), type 2 by the owner.
        r->RegisterNotify(t, owner, t == EF_NOTIFY_ANIM_STATE_UPDATE_A ? 3 : owner, HearEnd, cb);
    }
}
}  // namespace

TEST_F(AnimationSceneTest, JointWorldMatricesFollowTheSampledTracksThroughTheWorldFrame)
{
    EF3dObj& model = *Arm().mpModel;
    ASSERT_EQ(model.GetNbJoints(), 3u);
    ASSERT_EQ(Mgr().Play(0, 0, 0.0f), 1u);
    EXPECT_EQ(Mgr().GetLastPlayFlags(), AnimFlags::kLoop);  // the resource's loop word
    const M4 object = M4::Identity();
    double t = 0;
    for (int frame = 1; frame <= 30; ++frame)
    {
        Frame(0.1f);
        t = std::fmod(t + 0.1, 2.0);
        if (frame % 3 != 0)
            continue;
        const M4 root = Local(0, 0, 0, 0) * object;
        const M4 mid = Local(WaveTurn(t), 0, 1, 0) * root;
        const M4 tip = Local(0, 0, 1.0 + 0.5 * (t / 2.0), 0) * mid;
        ExpectMatrix(model.GetJointTransfo(0)->GetWMatrix(), root, "root");
        ExpectMatrix(model.GetJointTransfo(1)->GetWMatrix(), mid, "mid");
        ExpectMatrix(model.GetJointTransfo(2)->GetWMatrix(), tip, "tip");
    }
    // A frozen joint keeps its local matrix while the others go on.
    const DTMatrix frozen = model.GetJointTransfo(1)->GetLMatrix();
    ASSERT_EQ(model.FreezeJointLMatUpdate(1, 1), 0u);
    Frame(0.3f);
    t = std::fmod(t + 0.3, 2.0);
    EXPECT_EQ(std::memcmp(&frozen, &model.GetJointTransfo(1)->GetLMatrix(), sizeof(frozen)), 0);
    EXPECT_NEAR(model.GetJointTransfo(2)->GetLMatrix()[3][1], 1.0 + 0.5 * (t / 2.0), 1e-5);
}

TEST_F(AnimationSceneTest, RootMotionMovesTheObjectAndTheRootJointStaysAtRest)
{
    ASSERT_EQ(Mgr().Play(4, 0, 0.0f), 1u);
    for (int frame = 1; frame <= 4; ++frame)
    {
        Frame(0.2f);
        // The root's animated translation moved the object's own transform; joint 0 holds no offset.
        EXPECT_NEAR(Arm().mpTransfo->GetLMatrix()[3][0], 2.0 * 0.2 * frame, 1e-5) << frame;
        EXPECT_NEAR(Arm().mpModel->GetJointTransfo(0)->GetLMatrix()[3][0], 0.0, 1e-6);
        EXPECT_NEAR(Arm().mpModel->GetJointTransfo(1)->GetWMatrix()[3][0], 2.0 * 0.2 * frame, 1e-5);
    }
}

TEST_F(AnimationSceneTest, ACrossFadeBlendsFromTheOldPoseToTheNewOverItsDuration)
{
    Mgr().Play(0, 0, 0.0f);
    Frame(0.1f);
    ASSERT_EQ(Mgr().Play(1, AnimFlags::kCrossFade, 0.5f), 1u);
    EFHAnimBaseNode* top = Mgr().GetRootNode().FirstChild();
    ASSERT_EQ(top->meType, ANIM_TYPE_BLEND);
    EXPECT_EQ(static_cast<EFHAnimBlendNode*>(top)->GetMode(), EFHAnimBlendNode::kCrossFade);
    for (int frame = 1; frame <= 4; ++frame)
    {
        Frame(0.1f);
        const double f = 0.1 * frame / 0.5;
        EXPECT_NEAR(static_cast<EFHAnimBlendNode*>(top)->GetFactor(), f, 1e-5);
        // mid's translation: "wave" holds (0, 1, 0), "reach" (0, 2, 0).
        EXPECT_NEAR(Arm().mpModel->GetAnimatedJoints()[1].mTranslation.y, 1.0 + f, 1e-5) << frame;
    }
    Frame(0.1f);
    Frame(0.1f);  // the time to live has run out: "reach" stands alone in its place
    EXPECT_EQ(Mgr().GetRootNode().FirstChild(), &Leaf(1));
    EXPECT_EQ(Mgr().GetRootNode().FirstChild()->NextSibling(), nullptr);
    EXPECT_TRUE(Leaf(0).IsStopped());
    EXPECT_NEAR(Arm().mpModel->GetJointTransfo(1)->GetLMatrix()[3][1], 2.0, 1e-6);
}

TEST_F(AnimationSceneTest, ALayerFollowsItsEnvelopeAndLeavesTheBaseAlone)
{
    Mgr().Play(0, 0, 0.0f);
    EFBlendParams request;
    request.muiId = 0xBB000042u;
    request.mfWeight = 0.5f;
    request.mfTransition = 0.2f;
    request.mfFadeOut = 0.3f;
    ASSERT_EQ(Mgr().PlayBlend(2, 0, 0.0f, &request), 1u);  // "nod", group 1, over "wave", group 0
    EFHAnimBlendNode* layer = static_cast<EFHAnimBlendNode*>(Mgr().FindBlendNode(Mgr().GetRootNode().FirstChild(), request.muiId));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(Mgr().GetPlayingGroups(), 0x3u);
    const double dt = 0.05;
    for (int frame = 1; frame <= 30; ++frame)
    {
        Frame(float(dt));
        const double t = dt * frame;
        if (t > 1.3 + 1e-6)
        {
            // Removed: the base plays alone again.
            EXPECT_EQ(Mgr().GetRootNode().FirstChild(), &Leaf(0)) << t;
            break;
        }
        const double want = t < 1.0 - 1e-6 ? 0.5 * std::min(t / 0.2, 1.0) : 0.5 * (1 - (t - 1.0) / 0.3);
        EXPECT_NEAR(layer->GetFactor(), want, 2e-4) << t;
        // The root's Euler z blends between the base's 0 and the layer's own turn (0.5 t).
        const DTQuaternion& q = Arm().mpModel->GetAnimatedJoints()[0].mQuatRotation;
        EXPECT_NEAR(2 * std::atan2(q.z, q.w), layer->GetFactor() * 0.5 * std::min(t, 1.0), 2e-3) << t;
    }
}

TEST_F(AnimationSceneTest, EventsFireOncePerCrossing)
{
    Listen(Arm().GetUid());
    Mgr().Play(3, 0, 0.0f);
    const uint32_t plain1 = 99 * 1000 + 1, plain2 = 98 * 1000 + 2, table = 9 * 1000 + 7, end = 1;
    auto heard = [end](bool clear = true) {
        std::vector<uint32_t> out;
        for (const auto& h : gHeard)
            out.push_back(h[1] * 1000 + h[2]);
        if (!gEnds.empty())
            out.push_back(end);
        if (clear)
        {
            gHeard.clear();
            gEnds.clear();
        }
        return out;
    };
    const struct
    {
        float speed;
        float dt;
        std::vector<uint32_t> want;
    } steps[] = {
        {1.0f, 0.4f, {}},                            // 0.4
        {1.0f, 0.1f, {plain1}},                      // exactly on 0.5
        {1.0f, 0.2f, {}},                            // 0.7
        {1.0f, 0.9f, {table, plain2}},               // 1.6: two events in one step
        {1.0f, 0.6f, {end}},                         // 0.2 over the wrap: the end, no event yet
        {0.0f, 0.5f, {}},                            // speed 0: the wrap is not seen again
        {1.0f, 2.0f, {plain1, table, plain2, end}},  // a whole cycle in one step: each event once
        {-1.0f, 0.0f, {}},                           // turning back at 0.2 passes nothing
        {-1.0f, 0.5f, {end}},                        // 1.7 over the wrap backwards
        {-1.0f, 0.8f, {plain2}},                     // 0.9 (table-A events play forwards only)
        {-1.0f, 0.4f, {plain1}},                     // exactly on 0.5, backwards
        {1.0f, 0.0f, {}},                            // turning forwards on 0.5 does not fire it again
    };
    for (const auto& s : steps)
    {
        Leaf(3).SetSpeed(s.speed);
        Frame(s.dt);
        Frame(0.0f);  // the deferred notifications of the step reach logic
        EXPECT_EQ(heard(), s.want) << "speed " << s.speed << " dt " << s.dt << " time " << Leaf(3).GetTime();
    }
    // The table-A record reported is the resource's own.
    Leaf(3).SetSpeed(1.0f);
    Leaf(3).SetTime(0.9f);
    Frame(0.2f);
    Frame(0.0f);
    ASSERT_EQ(gHeard.size(), 1u);
    const database::JointAnimationResource* r = Leaf(3).GetJointResource();
    EXPECT_EQ(gHeard[0][3], uint32_t(reinterpret_cast<uintptr_t>(&r->mpTableA[0])));
    EXPECT_EQ(gHeard[0][0], 3u);
}

TEST_F(AnimationSceneTest, ClocksThatCannotAdvanceSanelyStopWithADefinedTime)
{
    Mgr().Play(0, 0, 0.0f);
    EFHAnimNode& wave = Leaf(0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float time, dt;
    } cases[] = {{1e30f, 0.1f}, {-1e30f, 0.1f}, {0.5f, nan}, {0.5f, inf}, {nan, 0.1f}, {inf, 0.1f}, {0.5f, 3e38f}};
    for (const auto& c : cases)
    {
        wave.SetTime(c.time);
        Frame(c.dt);
        EXPECT_TRUE(wave.GetTime() >= 0.0f && wave.GetTime() <= 2.0f) << c.time << " " << c.dt << " -> " << wave.GetTime();
    }
    // A duration of 0 or less keeps the clock where it is.
    for (float duration : {0.0f, -1.0f, nan})
    {
        wave.mfDuration = duration;
        wave.SetTime(0.25f);
        Frame(0.1f);
        EXPECT_EQ(wave.GetTime(), 0.25f);
    }
}

TEST_F(AnimationSceneTest, RequestsThatNameNothingChangeNothing)
{
    uint32_t flags = 0;
    EXPECT_EQ(Mgr().Play(99, 0, 0.0f), 0u);
    EXPECT_EQ(Mgr().Play(0x12345678u, 0, 0.0f), 0u);
    EXPECT_EQ(Mgr().Play(0x51000003u, 0, 0.0f), 0u);
    EXPECT_EQ(Mgr().GetAnim(0x7777u, flags), nullptr);
    EXPECT_EQ(Mgr().PlayBlend(7, 0, 0.0f, nullptr), 0u);
    EXPECT_EQ(Mgr().PlayBlendConnect(0, 0xBB000001u, 0, nullptr), 0u);
    Mgr().Stop(42);
    Mgr().Stop(0xBB000001u);
    Mgr().ChangeBlendParam(EFBlendParams());
    EXPECT_EQ(Mgr().PlayState(0, 0), EFAnimationMgr::kNoState);
    EXPECT_EQ(Mgr().GetRootNode().FirstChild(), nullptr);
    EXPECT_EQ(Mgr().GetStatus() & EFAnimationMgr::kStatusNeedsUpdate, 0u);
}

TEST_F(AnimationSceneTest, StoppingOneSideOfACrossFadeKeepsWhatThePartsSay)
{
    // Outgoing stopped: the incoming animation stands alone at the top. Incoming stopped: the whole
    // cross-fade goes.
    for (bool outgoing : {true, false})
    {
        Mgr().StopAll();
        Mgr().Play(0, 0, 0.0f);
        Frame(0.1f);
        Mgr().Play(1, AnimFlags::kCrossFade, 0.5f);
        ASSERT_EQ(Mgr().GetRootNode().FirstChild()->meType, ANIM_TYPE_BLEND);
        Mgr().Stop(outgoing ? 0 : 1);
        EFHAnimBaseNode* top = Mgr().GetRootNode().FirstChild();
        if (outgoing)
        {
            EXPECT_EQ(top, &Leaf(1));
            EXPECT_FALSE(Leaf(1).IsStopped());
        }
        else
        {
            EXPECT_EQ(top, nullptr);
            EXPECT_TRUE(Leaf(0).IsStopped());
        }
        Frame(0.1f);  // the survivor binds to the model again
        if (outgoing)
        {
            EXPECT_NEAR(Arm().mpModel->GetJointTransfo(1)->GetLMatrix()[3][1], 2.0, 1e-6);
        }
    }
}

TEST_F(AnimationSceneTest, PlayBlendOfTheSameGroupBlendsFromThePoseOrReplacesAtOnce)
{
    Mgr().Play(0, 0, 0.0f);
    Frame(0.5f);
    // With 0x10: a pose blend (mode 1) from the pose shown now, not a cross-fade.
    ASSERT_EQ(Mgr().PlayBlend(1, AnimFlags::kCrossFade, 0.4f, nullptr), 1u);
    EFHAnimBaseNode* top = Mgr().GetRootNode().FirstChild();
    ASSERT_EQ(top->meType, ANIM_TYPE_BLEND);
    EXPECT_EQ(static_cast<EFHAnimBlendNode*>(top)->GetMode(), EFHAnimBlendNode::kPoseBlend);
    EXPECT_TRUE(Leaf(0).IsStopped());
    Frame(0.1f);
    // mid's translation: a quarter of the way from the frozen 1 to "reach"'s 2.
    EXPECT_NEAR(Arm().mpModel->GetAnimatedJoints()[1].mTranslation.y, 1.25, 1e-5);
    // Without transition bits: "wave" replaces "reach" at once.
    Frame(0.4f);
    ASSERT_EQ(Mgr().PlayBlend(0, 0, 0.0f, nullptr), 1u);
    EXPECT_EQ(Mgr().GetRootNode().FirstChild(), &Leaf(0));
    EXPECT_TRUE(Leaf(1).IsStopped());
    // A connection over a named layer keeps the layer's place under its parent.
    EFBlendParams request;
    request.muiId = 0xBB000001u;
    request.mfFadeOut = 0.0f;
    ASSERT_EQ(Mgr().PlayBlendConnect(2, 0, 0, &request), 1u);
    EFBlendParams second;
    second.muiId = 0xBB000002u;
    second.mfFadeOut = 0.0f;
    ASSERT_EQ(Mgr().PlayBlendConnect(3, 0xBB000001u, 0, &second), 1u);
    EFHAnimBaseNode* outer = Mgr().GetRootNode().FirstChild();
    EXPECT_EQ(outer->muiId, 0xBB000002u);
    EXPECT_EQ(outer->FirstChild()->muiId, 0xBB000001u);
    EXPECT_EQ(outer->FirstChild()->FirstChild(), &Leaf(0));
    EXPECT_EQ(Mgr().GetPlayingGroups(), 0x7u);
}

namespace
{
std::string gReported;
void Report(const char* text)
{
    gReported += text;
}
}  // namespace

TEST_F(AnimationSceneTest, AnAnimationForMoreJointsThanTheModelIsReportedAndWritesOnlyTheModelsJoints)
{
    gReported.clear();
    dtsystem::SetReportSink(&Report);
    EFAnimationMgr* again = EFAnimationGameObjectServices::Get().CreateAnimationMgr(Arm());
    dtsystem::SetReportSink(nullptr);
    EFAnimationGameObjectServices::Get().DestroyAnimationMgr(again);
    EXPECT_NE(gReported.find("animation \"wide\" drives 5 joints, its model has 3"), std::string::npos) << gReported;
    ASSERT_EQ(Mgr().Play(6, 0, 0.0f), 1u);
    Frame(0.1f);
    EXPECT_NEAR(Arm().mpModel->GetAnimatedJoints()[1].mTranslation.y, 3.0, 1e-6);
    for (uint32_t j = 0; j < 3; ++j)
        EXPECT_NE(Arm().mpModel->GetAnimatedJoints()[j].mTranslation.x, 9.0f) << j;
}
