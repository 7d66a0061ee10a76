// Palette transitions over the palettes of a loaded load unit, against the blend computed here.
#include <cmath>
#include <vector>

#include "Engine/Libraries/H/Graphics/HGPalette.h"
#include "Engine/framework/Graphics/EFPaletteMgr.h"
#include "Engine/framework/World/GameObjectWorld_testutil.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace
{
// Each inner vector is one colour set. The second colour has channels that rise by 255 and
// channels that fall by 255, so rounding is checked in both directions.
const std::vector<std::vector<uint32_t>> kTwoSets = {{0x10204080u, 0xFF00FF00u}, {0x90A0C0F0u, 0x00FF00FFu}};
const std::vector<std::vector<uint32_t>> kThreeSets = {{0x00000000u}, {0x40404040u}, {0xC8C8C8C8u}};

// Each test gets a new database and world with both palettes. goPaletteMgr is a global and
// outlives them, so it is terminated before and after each test to keep a transition from leaking
// into the next.
class PaletteTransitionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The world fixture sets the database up itself when none exists yet.
        database::DatabaseManager::DestroyInstance();
        mWorld.reset(new gotest::TestWorld(0, {}, 64, [](lub::LoadUnitBuilder& base) {
            lub::AddPalette(base, "two", kTwoSets, {0, 0});
            lub::AddPalette(base, "three", kThreeSets, {0});
        }));
        mTwo = Find("two");
        mThree = Find("three");
        goPaletteMgr.Terminate();
    }
    void TearDown() override
    {
        goPaletteMgr.Terminate();
        mWorld.reset();
        database::DatabaseManager::DestroyInstance();
    }
    static HGPalette* Find(const char* name)
    {
        return static_cast<HGPalette*>(database::DatabaseManager::GetInstance()->QueryItemByHash(
            database::DatabaseManager::HashString(UIDTYPE_PALETTE, name)));
    }
    // Each 8-bit channel from + trunc(t (to - from)), or the to set itself from t = 1 on.
    static std::vector<uint32_t> Blend(const std::vector<std::vector<uint32_t>>& sets, uint32_t from, uint32_t to,
                                       double t)
    {
        if (t >= 1.0)
        {
            return sets[to];
        }
        std::vector<uint32_t> out;
        for (size_t i = 0; i < sets[from].size(); ++i)
        {
            uint32_t c = 0;
            for (int shift = 0; shift < 32; shift += 8)
            {
                // The channels become int so that the difference can be negative. At t = 0.25, 255
                // to 0 gives 255 + trunc(-63.75) = 192, where rounding down would give 191.
                const int a = (int)((sets[from][i] >> shift) & 0xFF), b = (int)((sets[to][i] >> shift) & 0xFF);
                c |= (uint32_t)(a + (int)std::trunc(t * (b - a))) << shift;
            }
            out.push_back(c);
        }
        return out;
    }
    static std::vector<uint32_t> Shown(const HGPalette* p)
    {
        return std::vector<uint32_t>(p->GetColors(), p->GetColors() + p->GetColorsPerFrame());
    }
    std::unique_ptr<gotest::TestWorld> mWorld;
    HGPalette* mTwo = nullptr;
    HGPalette* mThree = nullptr;
};

TEST_F(PaletteTransitionTest, ProgressRunsFromTheStartToTheEndAndTheLastUpdateEndsIt)
{
    ASSERT_NE(mTwo, nullptr);
    ASSERT_NE(mThree, nullptr);
    const _sPaletteTransitionData data = {0, 1, 2.0f};
    goPaletteMgr.StartTransition(&data);
    // An update applies the time gathered before it, so the five updates of 0.5 see 0, 0.5, 1.0,
    // 1.5 and 2.0 of the 2.0 duration.
    const double progress[] = {0.0, 0.25, 0.5, 0.75, 1.0};
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_TRUE(goPaletteMgr.IsRunning()) << k;
        goPaletteMgr.Update(0.5f);
        EXPECT_EQ(Shown(mTwo), Blend(kTwoSets, 0, 1, progress[k])) << "update " << k;
        EXPECT_EQ(Shown(mThree), Blend(kThreeSets, 0, 1, progress[k])) << "update " << k;
    }
    EXPECT_FALSE(goPaletteMgr.IsRunning());
    EXPECT_EQ(goPaletteMgr.muiFromSet, 1u);
    // With no transition running, Update returns before it reaches the palettes, and the end
    // colours have to stay.
    goPaletteMgr.Update(0.5f);
    EXPECT_EQ(Shown(mTwo), kTwoSets[1]);
}

TEST_F(PaletteTransitionTest, SetsAPaletteLacksLeaveItAloneAndARestartBeginsAgain)
{
    const _sPaletteTransitionData toThird = {1, 2, 1.0f};
    goPaletteMgr.StartTransition(&toThird);
    goPaletteMgr.Update(0.5f);
    // The second update applies 0.5: the channel goes from 64 to 64 + 68 = 132.
    goPaletteMgr.Update(0.5f);
    EXPECT_EQ(Shown(mThree), Blend(kThreeSets, 1, 2, 0.5));
    EXPECT_EQ(Shown(mTwo), kTwoSets[0]) << "a palette of two sets has no set 2";

    // This starts while the previous transition is still running with 1.0 elapsed. If that time
    // were kept, the next update would not show set 2 unblended.
    const _sPaletteTransitionData back = {2, 0, 4.0f};
    goPaletteMgr.StartTransition(&back);
    EXPECT_EQ(goPaletteMgr.mfElapsed, 0.0f);
    goPaletteMgr.Update(1.0f);
    EXPECT_EQ(Shown(mThree), kThreeSets[2]);
    goPaletteMgr.Update(1.0f);
    // One of four time units has passed, so each channel is 200 - 50 = 150.
    EXPECT_EQ(Shown(mThree), Blend(kThreeSets, 2, 0, 0.25));

    goPaletteMgr.Terminate();
    goPaletteMgr.Update(1.0f);
    EXPECT_EQ(Shown(mThree), Blend(kThreeSets, 2, 0, 0.25)) << "after Terminate nothing moves";
}

TEST_F(PaletteTransitionTest, DurationsThatAreNotPositiveSwitchAtTheFirstUpdate)
{
    // Not-a-number fails the comparison with zero just as 0 and -1 do, so all three take the path
    // that reports progress 1.
    for (const float duration : {0.0f, -1.0f, std::nanf("")})
    {
        goPaletteMgr.Terminate();
        const _sPaletteTransitionData data = {0, 1, duration};
        goPaletteMgr.StartTransition(&data);
        goPaletteMgr.Update(0.02f);
        EXPECT_EQ(Shown(mTwo), kTwoSets[1]) << duration;
        EXPECT_FALSE(goPaletteMgr.IsRunning()) << duration;
        const _sPaletteTransitionData back = {1, 0, 1.0f};
        goPaletteMgr.StartTransition(&back);
        goPaletteMgr.Update(2.0f);
        // The update before this one applied progress 0 and then added 2.0. This one sees 2.0 / 1
        // and must show the plain end set, even with a frame time of zero. It also puts set 0
        // back, so that the next duration has a visible change to make.
        goPaletteMgr.Update(0.0f);
        EXPECT_EQ(Shown(mTwo), kTwoSets[0]);
    }
}
}  // namespace
