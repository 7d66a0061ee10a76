#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/framework/ModelInstance/ModelScene_testutil.h"
#include "Engine/framework/Notification/EFAnimEventNotification.h"
#include "Engine/framework/Notification/EFNotificationMgr.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Stream/DTMemoryCursor.h"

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
}  // namespace
