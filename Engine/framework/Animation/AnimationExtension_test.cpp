#include "Engine/framework/Animation/AnimationExtension.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Engine/framework/Animation/AnimationResources.h"
#include "Engine/framework/Animation/EFCameraAnim.h"
#include "Engine/framework/Animation/EFHAnimNode.h"
#include "Engine/framework/Animation/EFUVMatrixAnim.h"
#include "Engine/framework/Animation/MaterialAnimScene_testutil.h"
#include "Engine/framework/Database/GameObjectDefinition.h"

namespace
{
// BASE: the material-animation scene, and two definitions with extension slots: "hosta" (model "pane",
// three empty joint slots, one empty UV-matrix slot; extension slots joint 0 "jump", UV-matrix 0 "shine")
// and "hostb" (model "crate", one empty joint slot; joint 0 "jump"), one placed object of each.
// EXT: the animations "jumpanim" (joint), "camanim" (camera) and "shineanim" (UV matrix, auto-play, the
// "stripes" materials), and an extension: joint "jump" -> jumpanim, UV-matrix "shine" -> shineanim, an
// unknown slot name, and in the second joint list "jump" -> camanim (the later record for the same slot).
// LATE: a definition "hostc" (one empty joint slot, extension slot joint 0 "jump"), loaded after EXT.
void AddHosts(lub::LoadUnitBuilder& lu)
{
    animtest::AddMaterialAnimContent(lu);
    lub::GameObjectDefinitionDesc a;
    a.mModels = {"pane"};
    a.mJointAnims = {"nothing0", "nothing1", "nothing2"};
    a.mUVMatrixAnims = {"nothing3"};
    a.mExtJointSlots = {{0, "jump"}};
    a.mExtUVMatrixSlots = {{0, "shine"}};
    lub::GameObjectDefinitionDesc b;
    b.mModels = {"crate"};
    b.mJointAnims = {"nothing0"};
    b.mExtJointSlots = {{0, "jump"}};
    for (const auto& d : {std::make_pair("hosta", a), std::make_pair("hostb", b)})
    {
        lub::AddGameObjectDefinition(lu, d.first, d.second);
        lub::AddGameObjectDefinitionProxy(lu, d.first, d.first);
        lub::GameObjectInstanceDesc placed;
        placed.mProxy = d.first;
        lub::AddGameObjectInstance(lu, std::string(d.first) + "0", placed);
    }
}

void AddExtension(lub::LoadUnitBuilder& lu)
{
    lub::JointAnimationDesc jump;
    jump.mJointCount = 1;
    lub::AddJointAnimation(lu, "jumpanim", jump);
    lub::AddJointAnimation(lu, "camanim", jump, UIDTYPE_CAMERA_ANIMATION_RESOURCE);
    lub::UVMatrixAnimationDesc shine;
    shine.mAutoPlay = 1;
    shine.mEntries = {{"stripes", 0}};
    shine.mTracks = {lub::ScalarTrack(0, 3, {0.0f, 1.0f}, {0.0f, 1.0f}, 1.0f)};
    lub::AddUVMatrixAnimation(lu, "shineanim", shine);
    lub::AnimationExtensionDesc ext;
    ext.mJoint = {{"jump", "jumpanim", UIDTYPE_JOINT_ANIMATION_RESOURCE}, {"nowhere", "jumpanim", UIDTYPE_JOINT_ANIMATION_RESOURCE}};
    ext.mUVMatrix = {{"shine", "shineanim", UIDTYPE_UV_MATRIX_ANIMATION_RESOURCE}};
    ext.mSecondJoint = {{"jump", "camanim", UIDTYPE_CAMERA_ANIMATION_RESOURCE}};
    lub::AddAnimationExtension(lu, "ext", ext);
}

void AddLate(lub::LoadUnitBuilder& lu)
{
    lub::GameObjectDefinitionDesc c;
    c.mJointAnims = {"nothing0"};
    c.mExtJointSlots = {{0, "jump"}};
    lub::AddGameObjectDefinition(lu, "hostc", c);
}

class AnimationExtensionTest : public animtest::SeamedWorldTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        StartWorld(&AddHosts, {{"EXT", 2, 0, &AddExtension}, {"LATE", 3, 0, &AddLate}});
    }
    static database::GameObjectDefinition* Def(const char* name)
    {
        return static_cast<database::GameObjectDefinition*>(database::DatabaseManager::GetInstance()->QueryItemByHash(
            database::DatabaseManager::HashString(UIDTYPE_GAME_OBJECT_DEFINITION, name)));
    }
    static void* Item(uint32_t type, const char* name)
    {
        return database::DatabaseManager::GetInstance()->QueryItemByHash(database::DatabaseManager::HashString(type, name));
    }
    EFAnim* Local(database::GameObjectInstance& o, uint32_t index) const
    {
        return o.mpAnimationMgr != nullptr ? o.mpAnimationMgr->GetLocalAnim(index) : nullptr;
    }
};

TEST_F(AnimationExtensionTest, AnExtensionFillsTheSlotsOfLoadedDefinitionsAndTheirObjectsAndLeavesWithItsUnit)
{
    database::GameObjectDefinition* a = Def("hosta");
    database::GameObjectDefinition* b = Def("hostb");
    ASSERT_TRUE(a != nullptr && b != nullptr);
    EXPECT_EQ(a->mppJointAnims[0], nullptr);
    ASSERT_NE(mpWorld->Load("EXT", 256u << 10), nullptr);
    void* jump = Item(UIDTYPE_JOINT_ANIMATION_RESOURCE, "jumpanim");
    void* cam = Item(UIDTYPE_CAMERA_ANIMATION_RESOURCE, "camanim");
    void* shine = Item(UIDTYPE_UV_MATRIX_ANIMATION_RESOURCE, "shineanim");
    ASSERT_TRUE(jump != nullptr && cam != nullptr && shine != nullptr);
    // Both definitions with a "jump" slot take it; the later record for the slot wins.
    EXPECT_EQ(a->mppJointAnims[0], cam);
    EXPECT_EQ(b->mppJointAnims[0], cam);
    EXPECT_EQ(a->mppUVMatrixAnims[0], shine);
    EXPECT_EQ(a->mppJointAnims[1], nullptr) << "a name no slot has changes nothing";
    // The live objects: joint slot 0 at table index 0, UV-matrix slot 0 at 3 (after three joint slots).
    database::GameObjectInstance& ha = Object("hosta0");
    ASSERT_NE(Local(ha, 0), nullptr);
    EXPECT_EQ(Local(ha, 0)->GetType(), ANIM_TYPE_CAMERA) << "the tables keep the later animation";
    EXPECT_EQ(Local(Object("hostb0"), 0)->GetType(), ANIM_TYPE_CAMERA);
    EFAnim* uv = Local(ha, 3);
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(uv->GetType(), ANIM_TYPE_UV_MATRIX);
    EXPECT_FALSE(uv->IsStopped()) << "it auto-plays";
    EXPECT_EQ(uv->muiPlayFlags & AnimFlags::kLoop, AnimFlags::kLoop);
    EXPECT_EQ(ha.mpModel->GetUVMatrixAnimCount(), 1u);
    EXPECT_EQ(ha.mpAnimationMgr->GetPlayingUVMatrixAnims(), uv);

    // A definition loaded afterwards fills its slot when it is built; objects made now get the animations
    // from their definition's tables.
    ASSERT_NE(mpWorld->Load("LATE", 64u << 10), nullptr);
    EXPECT_EQ(Def("hostc")->mppJointAnims[0], cam);
    const unsigned long made = mpWorld->Create("hosta");
    ASSERT_NE(made, 0u);
    ASSERT_NE(Local(*mpWorld->Get(made), 3), nullptr);
    EXPECT_EQ(Local(*mpWorld->Get(made), 3)->GetType(), ANIM_TYPE_UV_MATRIX);
    ASSERT_TRUE(mpWorld->UnloadTop());  // LATE

    // Unloading the extension's unit empties the slots and takes exactly those animations away.
    ASSERT_TRUE(mpWorld->UnloadTop());
    EXPECT_EQ(a->mppJointAnims[0], nullptr);
    EXPECT_EQ(a->mppUVMatrixAnims[0], nullptr);
    EXPECT_EQ(b->mppJointAnims[0], nullptr);
    EXPECT_EQ(Local(ha, 0), nullptr);
    EXPECT_EQ(Local(ha, 3), nullptr);
    EXPECT_EQ(Local(*mpWorld->Get(made), 3), nullptr);
    EXPECT_EQ(ha.mpModel->GetUVMatrixAnimCount(), 0u) << "the stopped animation's entry went";
    EXPECT_EQ(ha.mpAnimationMgr->GetPlayingUVMatrixAnims(), nullptr);
    const unsigned long later = mpWorld->Create("hosta");
    ASSERT_NE(later, 0u);
    EXPECT_EQ(Local(*mpWorld->Get(later), 0), nullptr);
    EXPECT_EQ(Local(*mpWorld->Get(later), 3), nullptr);
}

// The load check: each list's records inside the image, the record itself whole.
TEST(AnimationExtensionCheck, RecordsOutsideTheImageAreRefused)
{
    lub::LoadUnitBuilder lu("EXT", 2);
    lub::AnimationExtensionDesc d;
    d.mJoint = {{"a", "x", UIDTYPE_JOINT_ANIMATION_RESOURCE}};
    d.mTexture = {{"b", "", UIDTYPE_TEXTURE_ANIMATION_RESOURCE}, {"c", "y", UIDTYPE_TEXTURE_ANIMATION_RESOURCE}};
    const std::vector<uint8_t> good = lub::AddAnimationExtension(lu, "ext", d).Bytes();
    EXPECT_EQ(database::AnimationExtension::CheckLipItem(good.data(), good.size()), nullptr);
    auto word = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    struct Case
    {
        const char* what;
        size_t at;
        uint32_t value;
    };
    const Case cases[] = {{"joint count past the image", 48, 1000},
                          {"texture list past the image", 68, uint32_t(good.size()) - 8},
                          {"second list counted without a list", 72, 1},
                          {"UV-matrix count of 2^28 (wraps in 32 bits)", 56, 0x10000000u}};
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = good;
        word(bytes, c.at, c.value);
        EXPECT_STREQ(database::AnimationExtension::CheckLipItem(bytes.data(), bytes.size()),
                     "an animation extension's records lie outside its image")
            << c.what;
    }
    EXPECT_STREQ(database::AnimationExtension::CheckLipItem(good.data(), 64),
                 "an animation extension is shorter than its record");
}
}  // namespace
