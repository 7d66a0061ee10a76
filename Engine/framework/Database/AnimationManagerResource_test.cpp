// The animation-manager resource of a definition: the load checks (a table of damaged words, each with the
// refusal it must give), the fix-up in place through the run-time type registry, and the child choice of
// states against an independent model of the draw.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Engine/framework/Database/AnimationManagerResource.h"
#include "Engine/framework/Database/AnimationManagerResource_testutil.h"
#include "Engine/framework/Database/DatabaseFixture_testutil.h"
#include "Engine/framework/Database/GameObjectDefinition.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Math/DTRandom.h"
#include "Tools/LoadUnitBuilder/GameObjectWriter.h"

namespace
{
using database::AnimationManagerResource;

// The sample, and a second state machine of edge cases of the child choice:
//   0 no sets, random {10: 30 %, 11: 30 %}, default 99;  1 one set, random {20: 40 %};
//   2 sets {21}, {defer};  3 one set, random {22: 0 %, 23: 0 %};  4 nothing but its default 24;
//   5 two records for target 1: the first has output 1, the second output 2.
lub::AnimationManagerDesc Desc()
{
    // The tests address these states by index, so the order matters: the sample's machine stays at
    // 0, "draws" becomes 1 with its states 0 to 5, and "empty" becomes 2.
    lub::AnimationManagerDesc d = animres::SampleAnimationManager();
    lub::AnimStateMachineDesc m;
    m.mName = "draws";
    lub::AnimStateDesc s;
    s.mDefaultChild = 99;
    // The weights end at 60, so 40 of the 100 possible draws reach no record: r = 45 gives 11,
    // while r = 75 falls through to the default 99.
    s.mRandom = {{10, 30}, {11, 30}};
    m.mStates.push_back(s);
    // A fresh description replaces the last one here and before the later states, so that no
    // child, list or name carries over.
    s = lub::AnimStateDesc();
    s.mSets = {{0xFFFFFFFFu, {{20, 40}}}};
    m.mStates.push_back(s);
    s = lub::AnimStateDesc();
    s.mSets = {{21, {}}, {0xFFFFFFFFu, {}}};
    m.mStates.push_back(s);
    s = lub::AnimStateDesc();
    s.mSets = {{0xFFFFFFFFu, {{22, 0}, {23, 0}}}};
    m.mStates.push_back(s);
    s = lub::AnimStateDesc();
    s.mDefaultChild = 24;
    // With its terminator the name fills the 32 bytes of macName exactly; the refusal test relies
    // on this when it overwrites the last word of the field.
    s.mName = "a-name-of-thirty-one-characters";
    m.mStates.push_back(s);
    s = lub::AnimStateDesc();
    // The two records differ in output, input step, type and duration, so a lookup that took the
    // second one would show. The default record holds output 0 and input step 0, which keeps it
    // distinct from the 0xFFFFFFFF reported for a target without a record.
    s.mTransitions = {{1, 1, 4, 2, 0.5f}, {1, 2, 5, 3, 0.75f}};
    s.mDefaultTransition = {0, 0, 0, 1, 0.125f};
    m.mStates.push_back(s);
    d.mStateMachines.push_back(m);
    d.mStateMachines.push_back({"empty", 0, {}});
    return d;
}

// Builds the image afresh at each call, so a test can damage its own copy without affecting
// another test.
std::vector<uint8_t> BuildImage()
{
    lub::LoadUnitBuilder lu("ANIMRES", 1);
    lub::GameObjectDefinitionDesc def;
    def.mAnimationManager = Desc();
    lub::AddGameObjectDefinition(lu, "def", def);
    return lu.BuildImage(lub::kGeneralImage);
}

class AnimationManagerResourceTest : public ::testing::Test
{
protected:
    // The types must be registered before a resource is fixed up, because the polymorphic records
    // get their dispatch pointers through the registry. The tests that do not call Load need this
    // too.
    void SetUp() override { database::RegisterRuntimeTypes(); }

    // The definition of a built, relocated and constructed image.
    const database::GameObjectDefinition& Load(const std::vector<uint8_t>& image = BuildImage())
    {
        // The order is fixed: the image is mapped, its items are constructed, and only then is the
        // definition looked up by uid. Call this once per test, since the fixture holds a single
        // memory block and a single unit; the returned reference is good until TearDown.
        lip::LoadUnit* lu = dbtest::MapImage(image, mMemory);
        dbtest::SingleUnitContext ctx(lu);
        database::CreateAllItems(*lu, ctx);
        mpUnit = lu;
        return *static_cast<const database::GameObjectDefinition*>(
            lu->InternalQueryByUid(lip::MakeUid(UIDTYPE_GAME_OBJECT_DEFINITION, 1, 0)));
    }
    // Tests that never call Load leave mpUnit null and have nothing to destroy. The items go here,
    // while mMemory still exists, because the fixture's members are destroyed after TearDown.
    void TearDown() override
    {
        if (mpUnit != nullptr)
            database::DestroyAllItems(*mpUnit);
    }

    std::vector<uint8_t> mMemory;
    lip::LoadUnit* mpUnit = nullptr;
};

TEST_F(AnimationManagerResourceTest, DamagedRecordsAreRefusedBeforeConstruction)
{
    const std::vector<uint8_t> built = BuildImage();
    const uint32_t size = static_cast<uint32_t>(built.size());
    const uint32_t def = dbtest::ItemOffset(built, UIDTYPE_GAME_OBJECT_DEFINITION, 0);
    // Turns a stored offset, which counts from the definition's first byte, into an offset in the
    // whole image. Nested calls follow a chain of stored offsets the way the fixed-up pointers
    // would be followed.
    auto at = [&](uint32_t offset) { return def + dbtest::ImageWord(built, offset); };
    const uint32_t res = at(def + 124);
    // The inner call gives the state-machine table and the outer one its first entry, the sample's
    // machine; its state table is named by the word at byte 8.
    const uint32_t machine = at(at(res + 4));
    const uint32_t states = at(machine + 8);
    const uint32_t idle = at(states);
    // Second machine, then its state table, then entry 4 (4 * 4 = 16 bytes in): the state with the
    // 31-character name. Its macName covers bytes 24 to 55, so the word at 52 holds the
    // terminator.
    const uint32_t longName = at(at(at(at(res + 4) + 4) + 8) + 16);
    // State 3 of the sample's machine; the word at byte 64 of a state names its animation-set
    // table.
    const uint32_t pickSets = at(at(states + 12) + 64);
    const uint32_t steps = at(at(at(res + 12)) + 8);
    const uint32_t step1 = at(steps + 4);
    const uint32_t nodes = at(at(at(res + 20)) + 4);
    const uint32_t root = at(nodes);
    // Rows give a word's place, its damaged value and part of the expected refusal. In the blend
    // node's word the low half is the first child: 0x00010000 means children 0 and 1, and node 0
    // is the root itself. The wrapping count 0x40000001 times 4 bytes is 4 in 32 bits, so a check
    // that multiplied without care would accept it. The damaged link starts 4 bytes before the
    // image's end but needs 12. Types 33 and 28 are known ids in the wrong place, while 36 is past
    // the last id.
    dbtest::ExpectEachRefused(built, {
        {"a blend node that is its own child", root + 20, 0x00010000u, "loop back or share a child"},
        {"a blend node with one child twice", root + 20, 0x00010001u, "loop back or share a child"},
        {"a blend node's child beyond the tree", root + 20, 0x00090001u, "names a child outside its tree"},
        {"a tree that names an empty node", nodes + 4, 0xFFFFFFFFu, "names an empty node"},
        {"a tree node of another type", root, 33, "blend-tree node has an unknown type"},
        {"a state of another type", idle, 36, "state record has an unknown type"},
        {"a state name of 32 characters", longName + 52, 0x41414141u, "state's name is not terminated"},
        {"a step of another type", step1, 28, "sequence step has an unknown type"},
        {"a state table beyond the image", machine + 8, size - def, "state table lies outside"},
        {"a state count that wraps", machine + 4, 0x40000001u, "state table lies outside"},
        {"an empty animation-set entry", pickSets + 4, 0xFFFFFFFFu, "animation-set table has an empty entry"},
        {"a step link beyond the image", step1 + 16, size - def - 4, "step's link lies outside"},
        {"two states on one record", states + 4, dbtest::ImageWord(built, states), "share one part"},
        {"the resource off its word", def + 124, dbtest::ImageWord(built, def + 124) + 2,
         "animation-manager resource lies outside"},
        {"the resource beyond the image", def + 124, 0x7FFFFFF0u, "animation-manager resource lies outside"},
    });
}

TEST_F(AnimationManagerResourceTest, FixUpBuildsEveryRecordInPlace)
{
    const database::GameObjectDefinition& def = Load();
    EXPECT_EQ(def.GetAnimStateMachineResCount(), 3u);
    EXPECT_EQ(def.GetAnimSequenceResCount(), 4u);
    EXPECT_EQ(def.GetAnimTreeResCount(), 4u);
    const AnimationManagerResource& r = *def.GetAnimationMgrResource();
    const database::AnimStateMachineResource& arm = *r.GetAnimStateMachine(0);
    EXPECT_STREQ(arm.GetName(), "arm");
    ASSERT_EQ(arm.GetNbState(), 4u);
    const uint32_t types[4] = {34, 34, 35, 34};
    // The types checked here are what make the later static_cast of state 2 to the additive class
    // valid.
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(arm.GetState(i)->GetType(), types[i]) << i;
    EXPECT_EQ(arm.GetState(3)->mppAnimSets[1]->GetType(), 33u);
    EXPECT_STREQ(arm.GetState(1)->macName, "act");
    const auto* additive = static_cast<const database::AnimAdditiveStateResource*>(arm.GetState(2));
    EXPECT_FLOAT_EQ(additive->mfWeight, 0.5f);
    EXPECT_FLOAT_EQ(additive->mfFadeIn, 0.2f);
    // Transitions: the first record naming a target wins; the default record answers for the others,
    // while output and input say "none" for them.
    const auto* edge = static_cast<const database::AnimStateResource*>(r.GetAnimStateMachine(1)->GetState(5));
    // Target 1 has two records, with outputs 1 and 2; target 3 has none. The lookups differ on a
    // miss: GetTransitionTo falls back to the default record, but the output and input lookups do
    // not consult it, or they would return its 0.
    EXPECT_EQ(edge->GetTransitionTo(1).muiOutput, 1u);
    EXPECT_EQ(edge->GetStateOutput(1), 1u);
    EXPECT_EQ(edge->GetStateInput(1), 4u);
    EXPECT_FLOAT_EQ(edge->GetTransitionTo(3).mfDuration, 0.125f);
    EXPECT_EQ(edge->GetStateOutput(3), 0xFFFFFFFFu);
    EXPECT_EQ(edge->GetStateInput(3), 0xFFFFFFFFu);
    EXPECT_EQ(r.GetAnimStateMachine(2)->GetNbState(), 0u);
    // Steps and their links.
    const database::AnimSequenceResource& chain = *r.GetAnimSequence(0);
    EXPECT_STREQ(chain.GetName(), "chain");
    EXPECT_EQ(chain.GetStep(0)->GetType(), 31u);
    EXPECT_EQ(chain.GetStep(0)->GetNbLink(), 1u);
    EXPECT_EQ(chain.GetStep(0)->GetLink(5)->muiTarget, 1u);  // one link, whatever the index
    EXPECT_EQ(chain.GetStep(2)->GetLink(0)->muiType, 3u);
    // A single-link step reports one link even when its pointer is null, so code that walks links
    // must test what GetLink returns as well as the count.
    EXPECT_EQ(chain.GetStep(3)->GetLink(0), nullptr);
    EXPECT_EQ(chain.GetStep(4), nullptr);
    const database::BaseAnimStepResource& loop = *r.GetAnimSequence(1)->GetStep(0);
    EXPECT_EQ(loop.GetType(), 30u);
    EXPECT_EQ(loop.GetNbLink(), 1u);
    // A looping step does check the index against its count, unlike the single-link steps above.
    EXPECT_EQ(loop.GetLink(1), nullptr);
    EXPECT_EQ(r.GetAnimSequence(1)->GetStep(1)->GetChildId(), 7u);
    // Trees.
    const database::AnimTreeResource& nested = *r.GetAnimTree(1);
    EXPECT_STREQ(nested.GetName(), "nested");
    ASSERT_EQ(nested.GetNbChild(), 5u);
    EXPECT_EQ(nested.GetChild(0)->IsBlend(), 1u);
    EXPECT_EQ(nested.GetChild(1)->IsBlend(), 0u);
    const auto* inner = static_cast<const database::TreeBlendNodeResource*>(nested.GetChild(2));
    EXPECT_EQ(inner->muiFirstChild, 3u);
    EXPECT_EQ(inner->muiSecondChild, 4u);
    EXPECT_EQ(inner->mpExposed[1].muiValueId, 8u);
    EXPECT_EQ(static_cast<const database::TreeAnimNodeResource*>(nested.GetChild(3))->muiLoop, 1u);
}

// A looping step whose list is null reads as none, however many links it says it has: the sequence node
// walks every link it is told of.
TEST_F(AnimationManagerResourceTest, ALoopingStepWithoutAListHasNoLinks)
{
    std::vector<uint8_t> image = BuildImage();
    const uint32_t def = dbtest::ItemOffset(image, UIDTYPE_GAME_OBJECT_DEFINITION, 0);
    auto at = [&](uint32_t offset) { return def + dbtest::ImageWord(image, offset); };
    // Read from the inside out: the resource, its sequence table, the second sequence, that
    // sequence's step table, and the first step in it.
    const uint32_t loop = at(at(at(at(at(def + 124) + 12) + 4) + 8));
    // The word at 16 is the link count and the one at 20 the list, where 0xFFFFFFFF stands for
    // null. The largest possible count makes a reader that trusted it run far past the item.
    dbtest::SetImageWord(image, loop + 16, 0xFFFFFFFFu);
    dbtest::SetImageWord(image, loop + 20, 0xFFFFFFFFu);
    const database::BaseAnimStepResource& step = *Load(image).GetAnimationMgrResource()->GetAnimSequence(1)->GetStep(0);
    EXPECT_EQ(step.GetType(), 30u);
    EXPECT_EQ(step.GetNbLink(), 0u);
    EXPECT_EQ(step.GetLink(0), nullptr);
}

TEST_F(AnimationManagerResourceTest, ChildChoiceFollowsTheDrawOverTheWeights)
{
    const AnimationManagerResource& r = *Load().GetAnimationMgrResource();
    const database::AnimStateMachineResource& m = *r.GetAnimStateMachine(1);
    const database::AnimStateMachineResource& arm = *r.GetAnimStateMachine(0);
    struct Case
    {
        const database::AnimBaseStateResource* mState;
        uint32_t mSet;
        // The model is written apart from DrawRandomChild and takes the same r, so an error in the
        // running sum is not repeated in the expected value.
        std::function<uint32_t(uint32_t)> mExpected;  // of r = draw % 100
    };
    const std::vector<Case> cases = {
        {m.GetState(0), 0, [](uint32_t r) { return r < 30 ? 10u : r < 60 ? 11u : 99u; }},  // misses: the default
        {m.GetState(1), 0, [](uint32_t r) { return r < 40 ? 20u : 0u; }},  // misses inside a set: 0
        {m.GetState(2), 1, [](uint32_t) { return 21u; }},                   // defers to set 0
        {m.GetState(2), 7, [](uint32_t) { return 21u; }},                   // a set beyond the count: set 0
        {m.GetState(3), 0, [](uint32_t) { return 0u; }},                    // weights of 0 never reach
        {m.GetState(4), 3, [](uint32_t) { return 24u; }},
        {arm.GetState(3), 0, [](uint32_t) { return 1u; }},
        {arm.GetState(3), 2, [](uint32_t r) { return r < 50 ? 4u : 0u; }},
    };
    for (unsigned seed = 1; seed <= 60; ++seed)
    {
        for (size_t c = 0; c < cases.size(); ++c)
        {
            // Seeding twice with the same value makes the first draw inside GetSubState equal the
            // r taken here. This holds only while GetSubState uses its first draw for the choice;
            // an extra draw before it would break the comparison.
            DTSrand(seed);
            const uint32_t r = static_cast<uint32_t>(DTRand()) % 100u;
            DTSrand(seed);
            EXPECT_EQ(cases[c].mState->GetSubState(cases[c].mSet), cases[c].mExpected(r)) << "case " << c << " seed " << seed;
        }
    }
}

// Damaged copies of the definition: those that pass the check are fixed up and read in full (every read
// inside the item: the sanitizer build sees a stray one), and the intact item passes.
TEST_F(AnimationManagerResourceTest, SeededDamagedCopiesThatPassAreReadInFull)
{
    lub::LoadUnitBuilder lu("ANIMRES", 1);
    lub::GameObjectDefinitionDesc desc;
    desc.mAnimationManager = Desc();
    const std::vector<uint8_t> item = lub::AddGameObjectDefinition(lu, "def", desc).Bytes();
    {
        // The undamaged item must pass first; otherwise refusals in the loop below could not be
        // put down to the damage.
        animres::PlacedAnimationManager intact(item.data(), item.size());
        ASSERT_NE(intact.Get(), nullptr);
        EXPECT_NE(animres::ReadEverything(*intact.Get()), 0u);
    }
    // Only whole words from byte 184 on are damaged, so the word at 124 that locates the resource
    // stays intact and the check gets past it.
    const uint32_t words = static_cast<uint32_t>((item.size() - 184) / 4);
    int passed = 0;
    for (unsigned seed = 1; seed <= 400; ++seed)
    {
        DTSrand(seed);
        std::vector<uint8_t> copy = item;
        // One to three words are changed per copy; the same word may be hit twice, in which case
        // the last value stays.
        for (int n = 1 + DTRand() % 3; n > 0; --n)
        {
            const uint32_t at = 184 + 4 * (static_cast<uint32_t>(DTRand()) % words);
            // The candidates are a null offset, a small number below 512, a value confined to the
            // upper half of the word, and the item's size, which as an offset is the first byte
            // past its end. Both random candidates are drawn even when not picked, which keeps the
            // sequence for a seed fixed.
            const uint32_t kinds[4] = {0xFFFFFFFFu, static_cast<uint32_t>(DTRand()) % 0x200u,
                                       static_cast<uint32_t>(DTRand()) << 16, static_cast<uint32_t>(item.size())};
            const uint32_t value = kinds[DTRand() % 4];
            std::memcpy(&copy[at], &value, 4);
        }
        animres::PlacedAnimationManager placed(copy.data(), copy.size());
        if (placed.Get() != nullptr)
        {
            animres::ReadEverything(*placed.Get());
            ++passed;
        }
    }
    // Both bounds keep the test from becoming empty: at least one copy must reach the fix-up and
    // the full read, and at least one must be refused.
    EXPECT_GT(passed, 0);
    EXPECT_LT(passed, 400);
}
}  // namespace
