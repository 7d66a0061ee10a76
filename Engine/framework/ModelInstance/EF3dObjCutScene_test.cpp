#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"
#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Engine/Libraries/H/Kernel/ASYNCIOMGR/HKAsyncIOMgr.h"
#include "Engine/Libraries/H/Kernel/HKFileMgr.h"
#include "Engine/framework/Audio/AudioMgr.h"
#include "Engine/framework/CutScene/EFCutSceneStreamer.h"
#include "Engine/framework/CutScene/StreamedCutscene.h"
#include "Engine/framework/Database/GameObjectAnimationServices.h"
#include "Engine/framework/ModelInstance/ModelScene_testutil.h"
#include "Engine/framework/Notification/EFAnimEventNotification.h"
#include "Engine/framework/Notification/EFNotificationMgr.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Stream/DTMemoryCursor.h"
#include "Platform/DVD/DVDTestDisc.h"
#include "Platform/FMOD/FMOD.h"
#include "Platform/GX/GX.h"
#include "Platform/OS/OS.h"
#include "Tools/LoadUnitBuilder/CutSceneWriters.h"

namespace
{
// A block as the cut-scene stream carries it (host byte order).
class Block
{
public:
    Block& U16(uint16_t v) { return Put(&v, 2); }
    Block& U32(uint32_t v) { return Put(&v, 4); }
    Block& F32(float v) { return Put(&v, 4); }
    Block& Vec(float x, float y, float z) { return F32(x).F32(y).F32(z); }
    const std::vector<uint8_t>& Bytes() const { return mBytes; }
    uint32_t Size() const { return uint32_t(mBytes.size()); }

private:
    Block& Put(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        mBytes.insert(mBytes.end(), b, b + n);
        return *this;
    }
    std::vector<uint8_t> mBytes;
};

struct Heard
{
    uint32_t id, type, value;
    float extra[2];
    bool hasExtra;
};
std::vector<Heard> gHeard;
long Hear(const EFLogicCallbackData*, void* data)
{
    const EFAnimEventNotification* n = static_cast<const EFAnimEventNotification*>(data);
    Heard h = {n->muiAnimationId, n->muiType, n->muiParameter, {0, 0}, n->muiRecord != 0};
    if (h.hasExtra)
        std::memcpy(h.extra, reinterpret_cast<const void*>(uintptr_t(n->muiRecord)), sizeof(h.extra));
    gHeard.push_back(h);
    return 0;
}

class CutSceneModelTest : public modeltest::ModelSceneTest
{
protected:
    EF3dObj& Rig() { return Model("rig0"); }
    DTAnimTransfo& Joint(uint32_t j) { return Rig().GetAnimatedJoints()[j]; }
    bool Apply(const Block& b, uint32_t& position)
    {
        DTMemoryCursor cursor(b.Bytes().data(), b.Size());
        const bool ok = Rig().ApplyCutSceneJointAnimation(cursor);
        position = cursor.GetPosition();
        return ok;
    }
};

// Each record's size follows from its flags: the cursor ends just past the block (4 + 4 per record + 12
// per vector + 4 for visibility); the values land in the animated joint of the record's index.
TEST_F(CutSceneModelTest, JointRecordsTakeTheBytesTheirFlagsName)
{
    struct Case
    {
        uint16_t joint, flags;
        uint32_t valueBytes;
    };
    const Case cases[] = {{1, 0x3, 24}, {2, 0x807, 40}, {3, 0x4, 12}, {1, 0x400, 0}, {2, 0x800, 4}, {3, 0x0, 0},
                          {9, 0x7, 36}};  // joint 9 is not the model's: read and dropped
    for (const Case& c : cases)
    {
        Block b;
        b.U16(1).U16(0).U16(c.joint).U16(c.flags);
        float v = 0.25f;
        for (uint32_t i = 0; i < c.valueBytes / 4; ++i, v += 0.5f)
            b.F32(v);
        b.U32(0xDEADBEEF);  // the next block's first word
        uint32_t at = 0;
        ASSERT_TRUE(Apply(b, at));
        EXPECT_EQ(at, 8u + c.valueBytes) << c.flags;
        if (c.joint >= Rig().GetNbJoints())
            continue;
        const DTAnimTransfo& t = Joint(c.joint);
        if (c.flags & 0x1)
        {
            EXPECT_EQ(t.mEulerRotation.x, 0.25f);
            EXPECT_EQ(t.muFlags & (DTAnimTransfo::kEulerRotation | DTAnimTransfo::kQuatRotation),
                      DTAnimTransfo::kEulerRotation);
        }
        if (c.flags == 0x3)
        {
            EXPECT_EQ(t.mTranslation.z, 0.25f + 5 * 0.5f);
        }
        if (c.flags == 0x807)
        {
            EXPECT_EQ(t.mScale.x, 0.25f + 6 * 0.5f);
        }
    }
}

TEST_F(CutSceneModelTest, VisibilityRootMotionAndInverseScale)
{
    EF3dObj& rig = Rig();
    const uint32_t shown = EF3dObj::kFlagVisible | EF3dObj::kFlagCastsShadows;
    for (const float v : {0.51f, 0.5f, 1.0f, 0.0f})
    {
        Block b;
        b.U16(1).U16(0).U16(2).U16(0x800).F32(v);
        uint32_t at = 0;
        ASSERT_TRUE(Apply(b, at));
        EXPECT_EQ(rig.GetFlags() & shown, v > 0.5f ? shown : 0u) << v;
    }
    // Joint 0 keeps both root-motion bits; spine (parent root) takes root's current scale inversely, and
    // head (parent spine) the scale spine had before this block, whose record comes later.
    Joint(1).mScale = DTVector3d(5.0f, 5.0f, 5.0f);
    Block b;
    b.U16(3).U16(0);
    b.U16(0).U16(0x4).Vec(2.0f, 4.0f, 0.0f);
    b.U16(2).U16(0x400);
    b.U16(1).U16(0x404).Vec(8.0f, 8.0f, 8.0f);
    uint32_t at = 0;
    ASSERT_TRUE(Apply(b, at));
    EXPECT_EQ(at, b.Size());
    EXPECT_EQ(Joint(0).muFlags & (DTAnimTransfo::kRootMotion | DTAnimTransfo::kRootMotionKept),
              DTAnimTransfo::kRootMotion | DTAnimTransfo::kRootMotionKept);
    EXPECT_EQ(Joint(2).mInvScale.x, 0.2f);
    EXPECT_NE(Joint(2).muFlags & DTAnimTransfo::kInvScale, 0u);
    EXPECT_EQ(Joint(1).mInvScale.x, 0.5f);
    EXPECT_EQ(Joint(1).mInvScale.y, 0.25f);
    EXPECT_EQ(Joint(1).mInvScale.z, 1.0f) << "a zero scale gives no infinite inverse";
}

// Emitter commands send nothing; every other type reaches the owner as notification 13 at once, a type-10
// record with a pointer to its two floats.
TEST_F(CutSceneModelTest, EventsGoToTheOwner)
{
    const unsigned long owner = Placed("rig0")->GetUid();
    EFNotificationMgr* registry = EFNotificationMgr::GetEngineRegistry();
    ASSERT_NE(registry, nullptr);
    registry->RegisterNotify(EF_NOTIFY_ANIM_EVENT, owner, owner, Hear, nullptr);
    gHeard.clear();
    Block b;
    b.U16(0).U16(5);
    b.U32(6).U32(77);  // start emitter
    b.U32(10).U32(5).F32(1.5f).F32(-2.0f);
    b.U32(2).U32(0);  // stop all emitters
    b.U32(99).U32(3);
    b.U32(7).U32(77);  // stop emitter
    uint32_t at = 0;
    ASSERT_TRUE(Apply(b, at));
    EXPECT_EQ(at, b.Size());
    ASSERT_EQ(gHeard.size(), 2u);
    EXPECT_EQ(gHeard[0].type, 10u);
    EXPECT_EQ(gHeard[0].value, 5u);
    EXPECT_EQ(gHeard[0].id, 0u);
    EXPECT_EQ(gHeard[0].extra[0], 1.5f);
    EXPECT_EQ(gHeard[0].extra[1], -2.0f);
    EXPECT_EQ(gHeard[1].type, 99u);
    EXPECT_EQ(gHeard[1].value, 3u);
    registry->UnregisterNotify(EF_NOTIFY_ANIM_EVENT, owner, owner);
}

// A block cut short is refused where it ends: what came before it stays applied, the cursor stands at the
// data's end, and nothing reads past it.
TEST_F(CutSceneModelTest, ABlockCutShortStopsAtTheEndOfItsData)
{
    Block whole;
    whole.U16(2).U16(1).U16(1).U16(0x2).Vec(1.0f, 2.0f, 3.0f).U16(2).U16(0x2).Vec(4.0f, 5.0f, 6.0f).U32(4).U32(1);
    for (uint32_t cut = 0; cut < whole.Size(); ++cut)
    {
        Joint(1).mTranslation = Joint(2).mTranslation = DTVector3d(0, 0, 0);
        std::vector<uint8_t> bytes(whole.Bytes().begin(), whole.Bytes().begin() + cut);
        DTMemoryCursor cursor(bytes.data(), cut);
        EXPECT_FALSE(Rig().ApplyCutSceneJointAnimation(cursor)) << cut;
        EXPECT_EQ(cursor.GetPosition(), cut);
        EXPECT_EQ(Joint(1).mTranslation.x, cut >= 20 ? 1.0f : 0.0f) << cut;
        EXPECT_EQ(Joint(2).mTranslation.x, cut >= 36 ? 4.0f : 0.0f) << cut;
    }
}

// The morph block's level becomes the current one and its records feed the items they name; a record that
// names no item stops the block.
TEST_F(CutSceneModelTest, MorphBlocksFeedTheNamedItems)
{
    EF3dObj& rig = Rig();
    // Level 0: rigid, skinned, rigid. A skinned surface's payload with no data: a skipped word, then a 0
    // word per mesh (one mesh each).
    Block b;
    b.U16(0).U16(2);
    b.U16(0).U16(0).U32(0).U32(0);  // the first rigid item
    b.U16(3).U16(0).U32(0).U32(0);  // the first skinned item
    b.U32(0xDEADBEEF);
    rig.ForceLod(1);
    DTMemoryCursor cursor(b.Bytes().data(), b.Size());
    EXPECT_TRUE(rig.ApplyCutSceneMorphAnimation(cursor));
    EXPECT_EQ(cursor.GetPosition(), b.Size() - 4);
    EXPECT_EQ(rig.GetCurrentLod(), 0u);

    Block missing;
    missing.U16(0).U16(2).U16(3).U16(1).U32(0).U32(0).U16(0).U16(0).U32(0).U32(0);  // no second skinned item
    DTMemoryCursor c2(missing.Bytes().data(), missing.Size());
    EXPECT_FALSE(rig.ApplyCutSceneMorphAnimation(c2));
    EXPECT_EQ(c2.GetPosition(), 8u) << "stopped after the record's head";

    Block beyond;
    beyond.U16(7).U16(0);
    DTMemoryCursor c3(beyond.Bytes().data(), beyond.Size());
    EXPECT_FALSE(rig.ApplyCutSceneMorphAnimation(c3));
    EXPECT_EQ(rig.GetCurrentLod(), 0u);
}

// A morph block cut anywhere inside an item's stream data (vertex offsets of the skinned item's mesh) is
// refused before that item reads a byte past the cut: the cut-scene file is outside input.
TEST_F(CutSceneModelTest, AMorphBlockCutShortIsRefusedBeforeItsItemReads)
{
    EF3dObj& rig = Rig();
    lub::CutSceneMeshOffsets offsets;
    offsets.mHasData = true;
    offsets.mScale = 1.0f;
    offsets.mValues.assign(12, 100);
    const std::vector<uint8_t> block = lub::CutSceneMorphPayload(0, {{3, 0, lub::CutSceneStreamData({offsets})}});
    ASSERT_EQ(block.size(), 8u + 4 + 4 + 4 + 4 * 6);
    for (uint32_t cut = 8; cut < block.size(); ++cut)
    {
        std::vector<uint8_t> bytes(block.begin(), block.begin() + cut);
        DTMemoryCursor cursor(bytes.data(), cut);
        EXPECT_FALSE(rig.ApplyCutSceneMorphAnimation(cursor)) << cut;
        EXPECT_EQ(cursor.GetPosition(), cut) << "the rest is dropped";
    }
    DTMemoryCursor whole(block.data(), uint32_t(block.size()));
    EXPECT_TRUE(rig.ApplyCutSceneMorphAnimation(whole));
    EXPECT_EQ(whole.GetPosition(), block.size());
    HGDynamicSurface_SP::EndStream();
}

// A streamed cut-scene played by the player on the rig: each record's joint values reach the model's joints
// (the root's as the object's own motion), its morph block the skinned item's vertex offsets, and the frame
// draws the moved model. The expected matrices are composed here in double precision from the keys.
const uint32_t kCutFrames[4] = {0, 12, 24, 36};  // one record per buffer, at 60 frames per second
const float kVertexOffsets[12] = {32767, 0, -32767, 16384, 1, 2, -3, 8192, 0, 0, 0, -16384};

struct Keys
{
    double root[3];  // the root's translation: the object's motion
    double spineTurn;
    double headScale;
};
Keys KeysOf(uint32_t k)
{
    return {{0.25 * k, 0.0, -0.5 * k}, 0.2 * (k + 1), 1.0 + 0.5 * k};
}

class CutScenePlayTest : public modeltest::ModelSceneTest
{
protected:
    void SetUp() override
    {
        goAsyncIOMgr.mbDelayErrors = false;
        platform::os::UseManualClock(0);
        platform::fmod::SetOutput("none");
        database::RegisterCutSceneTypes();
        ModelSceneTest::SetUp();
        std::vector<std::vector<uint8_t>> buffers;
        for (uint32_t k = 0; k < 4; ++k)
        {
            buffers.push_back(lub::ChainCutSceneRecords({Record(k)}));
        }
        const std::vector<uint8_t> data = lub::CutSceneDataFile(buffers);
        mDisc.Write("CUTS/RIG.CSD", std::string(data.begin(), data.end()));  // no sound track: it plays silent
        mCamera = Graphics().CreateCamera(&mEye);
        mEye.GetLMatrix().GetPos() = DTVector3d(0.0f, 1.0f, -5.0f);
        mEye.SetDirty();
        Graphics().GetCamera(mCamera)->SetClipPlanes(0.5f, 100.0f);
        Graphics().ActivateCamera(mCamera, true);
    }
    void TearDown() override
    {
        EFCutSceneStreamer::mInstance.DeleteCutScenesSetupData();
        HGDynamicSurface_SP::EndStream();
        Graphics().DestroyCamera(mCamera);
        ModelSceneTest::TearDown();
        audio_::AudioMgr::DestroyInstance();
        HALibrary::HAMgr::DestroyInstance();
        platform::fmod::SetOutput(nullptr);
        platform::os::SetTestClock(nullptr);
    }
    void AddMoreContent(lub::LoadUnitBuilder& lu) override
    {
        lub::StreamedCutsceneDesc desc;
        desc.mPath = "CUTS\\RIG.CSD";
        desc.mDuration = 0.6f;
        desc.mBufferSize = 0x1000;
        desc.mObjects = {"rig0"};
        lub::AddStreamedCutscene(lu, "rigscene", desc);
    }
    static uint32_t RigUid() { return uint32_t(gotest::ItemUid(UIDTYPE_GAME_OBJECT_INSTANCE, "rig0")); }
    // Record k: every joint keyed (the root translated, the spine turned about y, the head scaled along
    // x), and at record 1 a morph block for the level's skinned item.
    static std::vector<uint8_t> Record(uint32_t k)
    {
        const Keys v = KeysOf(k);
        std::vector<lub::CutSceneJointKey> keys(4);
        keys[0].mFlags = 0x2;
        for (int i = 0; i < 3; ++i)
            keys[0].mTranslation[i] = float(v.root[i]);
        keys[1].mJoint = 1, keys[1].mFlags = 0x3, keys[1].mEuler[1] = float(v.spineTurn), keys[1].mTranslation[1] = 1;
        keys[2].mJoint = 2, keys[2].mFlags = 0x6, keys[2].mTranslation[1] = 0.5f, keys[2].mScale[0] = float(v.headScale);
        keys[3].mJoint = 3, keys[3].mFlags = 0x2, keys[3].mTranslation[0] = 1;
        lub::CutSceneObjectBlock block;
        block.mReference = RigUid();
        block.mTracks.push_back({0, lub::CutSceneJointPayload(keys)});
        if (k == 1)
        {
            lub::CutSceneMeshOffsets offsets;
            offsets.mHasData = true;
            offsets.mScale = 2.0f;
            offsets.mValues.assign(std::begin(kVertexOffsets), std::end(kVertexOffsets));
            block.mTracks.push_back({2, lub::CutSceneMorphPayload(0, {{3, 0, lub::CutSceneStreamData({offsets})}})});
        }
        return lub::CutSceneRecord(int16_t(kCutFrames[k]), {block});
    }
    // One frame of the cut-scene as the engine runs it: the clock, the file manager, the player.
    void Step()
    {
        platform::os::AdvanceManualTime(OS_TIMER_CLOCK / 60);
        goHKFileMgr.Update();
        EFCutSceneStreamer::mInstance.Update(1.0f / 60.0f);
    }
    // Steps until the scene's clock passes the frame (a bounded number of steps).
    void StepPast(uint32_t frame)
    {
        for (int i = 0; i < 600 && !(EFCutSceneStreamer::mInstance.GetState() == EFCutSceneStreamer::STATE_PLAYING &&
                                     EFCutSceneStreamer::mInstance.GetCursor().GetTime() * 60.0f >= frame + 0.5f);
             ++i)
        {
            Step();
        }
    }
    // The position matrix loaded for the rig's opaque item in a drawn frame (empty when it is not drawn).
    std::vector<double> RigMatrixInTheFrame()
    {
        const EFDeltaTime times = {0.02f, 0.02f, 0.02f, 1.0f};
        mpWorld->mWorld->PreRender(times);
        Graphics().Render(0.02f);
        mpWorld->mWorld->PostRender();
        std::map<uint32_t, std::vector<double>> loaded;  // by matrix slot
        uint32_t current = GX_PNMTX0;
        std::vector<double> rig;
        for (const platform::gx::Command& c : platform::gx::LastFrameCommands())
        {
            if (c.name == "GXLoadPosMtxImm" && c.args.size() == 13)
            {
                std::vector<double>& m = loaded[c.args[0]];
                m.clear();
                for (int i = 0; i < 12; ++i)
                {
                    float f;
                    std::memcpy(&f, &c.args[1 + i], 4);
                    m.push_back(f);
                }
            }
            if (c.name == "GXSetCurrentMtx" && !c.args.empty())
                current = c.args[0];
            if (c.name == "GXCallDisplayList" && c.args.size() > 2 && c.args[2] == modeltest::kRigOpaqueVertices)
                rig = loaded[current];
        }
        return rig;
    }

    platform::dvd::TestDisc mDisc;
    DTTransfo mEye;
    unsigned long mCamera = 0;
};

// The object's animations as the scene sees them: how often everything was stopped.
class CountingAnimation final : public database::GameObjectAnimationServices
{
public:
    EFAnimationMgr* CreateAnimationMgr(database::GameObjectInstance&) const override { return nullptr; }
    void DestroyAnimationMgr(EFAnimationMgr*) const override {}
    void StopAll(EFAnimationMgr&) const override { ++mStops; }
    void SetPaused(EFAnimationMgr&, bool) const override {}
    void SetClipFlags(EFAnimationMgr&, uint32_t) const override {}
    mutable int mStops = 0;
};

// Row-vector 4x4 in double: rotation rows then the translation row.
struct M4
{
    double m[4][4];
};
M4 Compose(double turnY, const double scale[3], const double t[3])
{
    const double c = std::cos(turnY), s = std::sin(turnY);
    M4 r = {{{c * scale[0], 0, -s * scale[0], 0}, {0, scale[1], 0, 0}, {s * scale[2], 0, c * scale[2], 0},
             {t[0], t[1], t[2], 1}}};
    return r;
}
M4 Mul(const M4& a, const M4& b)
{
    M4 r = {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}
void ExpectMatrix(const DTMatrix& actual, const M4& expected, const char* what, uint32_t k)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(actual[i][j], expected.m[i][j], 1e-5) << what << " [" << i << "][" << j << "] at record " << k;
}

TEST_F(CutScenePlayTest, EachRecordsJointsAndMorphReachTheModel)
{
    EF3dObj& rig = Model("rig0");
    database::GameObjectInstance& object = *Placed("rig0");
    ASSERT_EQ(object.GetUid(), RigUid());
    rig.SetClippingBSphereFromAnim(EGSphere{DTVector3d(0, 0, 0), 7.0f});
    // An animation manager of the test's own (never read through): the first frame stops it, once.
    CountingAnimation animation;
    const database::GameObjectAnimationServices* savedAnimation = database::GameObjectAnimationServices::Get();
    database::GameObjectAnimationServices::Install(&animation);
    alignas(8) static uint8_t sManager[16];
    object.mpAnimationMgr = reinterpret_cast<EFAnimationMgr*>(sManager);
    struct Restore
    {
        database::GameObjectInstance& object;
        const database::GameObjectAnimationServices* services;
        ~Restore()
        {
            object.mpAnimationMgr = nullptr;
            database::GameObjectAnimationServices::Install(services);
        }
    } restore{object, savedAnimation};
    const unsigned long id = gotest::ItemUid(UIDTYPE_STREAMED_CUTSCENE, "rigscene");
    ASSERT_EQ(EFCutSceneStreamer::mInstance.SendPlayCommand(id, "EN", nullptr), 0);
    const database::ModelGeometryPart& skinned = *rig.GetResource()->GetLevel(0)->mppParts[1];
    ASSERT_EQ(skinned.muiKind, database::ModelGeometryPart::kSkinned);
    const sHGMesh& mesh = *skinned.mpSurface->GetMesh(0);
    ASSERT_EQ(mesh.muiVertexCount, 4u);

    const double one[3] = {1, 1, 1};
    const double rootBindT[3] = {1, 2, 3};
    const M4 rootBind = Compose(0.5, one, rootBindT);  // as the scene's rig joint "root" is placed
    for (uint32_t k = 0; k < 4; ++k)
    {
        StepPast(kCutFrames[k]);
        const Keys v = KeysOf(k);
        const double spineT[3] = {0, 1, 0}, headT[3] = {0, 0.5, 0};
        const double headScale[3] = {v.headScale, 1, 1};
        const M4 objectL = Compose(0, one, v.root);
        const M4 spineL = Compose(v.spineTurn, one, spineT);
        const M4 headL = Compose(0, headScale, headT);
        ExpectMatrix(object.GetTransfo()->GetLMatrix(), objectL, "the object (the root's motion)", k);
        ExpectMatrix(rig.GetJoints()[1].GetLMatrix(), spineL, "the spine", k);
        ExpectMatrix(rig.GetJoints()[2].GetLMatrix(), headL, "the head", k);
        ExpectMatrix(rig.GetJoints()[2].GetWMatrix(), Mul(Mul(Mul(headL, spineL), rootBind), objectL),
                     "the head in the world", k);
        EXPECT_NE(rig.GetFlags() & EF3dObj::kFlagAnimated, 0u);
        if (k == 0)
        {
            EXPECT_EQ(rig.GetLocalClippingBSphere().mfRadius, 2.0f) << "the first frame re-bases the sphere";
            EXPECT_EQ(animation.mStops, 1) << "and stops the object's animations";
            rig.SetClippingBSphereFromAnim(EGSphere{DTVector3d(0, 0, 0), 7.0f});
            EXPECT_EQ(mesh.mpStreamedOffsets, nullptr);
        }
        else
        {
            EXPECT_EQ(rig.GetLocalClippingBSphere().mfRadius, 7.0f) << "only the first frame re-bases it";
            EXPECT_EQ(animation.mStops, 1);
        }
        if (k == 1)
        {
            ASSERT_NE(mesh.mpStreamedOffsets, nullptr);
            for (uint32_t i = 0; i < 12; ++i)
            {
                EXPECT_NEAR((&mesh.mpStreamedOffsets[i / 3].x)[i % 3], 2.0 * kVertexOffsets[i] / 32767.0, 1e-6) << i;
            }
        }
    }
    EXPECT_EQ(EFCutSceneStreamer::mInstance.SendSkipCommand(), 0);
    for (int i = 0; i < 10 && EFCutSceneStreamer::mInstance.IsPlaying(); ++i)
        Step();
    EXPECT_FALSE(EFCutSceneStreamer::mInstance.IsPlaying());
    EXPECT_EQ(mesh.mpStreamedOffsets, nullptr) << "the end of the scene gives the streamed offsets back";
    EXPECT_FALSE(object.IsInCutScene());
    // The joints go back to the model's own animation: no root motion, no inverse scale left.
    EXPECT_EQ(rig.GetAnimatedJoints()[0].muFlags & (DTAnimTransfo::kRootMotion | DTAnimTransfo::kRootMotionKept), 0u);
    for (uint32_t j = 0; j < rig.GetNbJoints(); ++j)
        EXPECT_EQ(rig.GetAnimatedJoints()[j].muFlags & DTAnimTransfo::kInvScale, 0u) << j;
}

// The drawn frame follows the scene: the rig's rigid item, on the root, is loaded with its world matrix
// under the camera; after a record moves the object by T, the loaded matrix keeps its rotation and its
// translation moves by the camera's rotation of T (the view's rotation taken from the frame before).
TEST_F(CutScenePlayTest, TheFrameDrawsTheModelWhereTheSceneMovedIt)
{
    const std::vector<double> before = RigMatrixInTheFrame();
    ASSERT_EQ(before.size(), 12u) << "the rig is drawn";
    const unsigned long id = gotest::ItemUid(UIDTYPE_STREAMED_CUTSCENE, "rigscene");
    ASSERT_EQ(EFCutSceneStreamer::mInstance.SendPlayCommand(id, "EN", nullptr), 0);
    StepPast(kCutFrames[2]);
    const std::vector<double> after = RigMatrixInTheFrame();
    ASSERT_EQ(after.size(), 12u);
    // Column-vector 3x4 rows; the root's bind rotation R (row form) about y by 0.5: view = before x R.
    const double c = std::cos(0.5), s = std::sin(0.5);
    const double R[3][3] = {{c, 0, -s}, {0, 1, 0}, {s, 0, c}};
    double view[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                view[i][j] += before[i * 4 + k] * R[k][j];
    const Keys v = KeysOf(2);
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(after[i * 4 + j], before[i * 4 + j], 1e-5) << "rotation [" << i << "][" << j << "]";
        const double shift = view[i][0] * v.root[0] + view[i][1] * v.root[1] + view[i][2] * v.root[2];
        EXPECT_NEAR(after[i * 4 + 3], before[i * 4 + 3] + shift, 1e-4) << "translation " << i;
    }
}
}  // namespace
