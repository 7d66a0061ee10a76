// gApiLight through its table over a world's light manager: lights made, changed and destroyed by logic,
// a light placed in a load unit, and every entry given a handle that names no light.
#include <gtest/gtest.h>

#include <memory>

#include "Engine/Libraries/H/Kernel/HKAssembly_BC.h"
#include "Engine/framework/LogicApi/EFApiReport.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/World/GameObjectWorld_testutil.h"
#include "Engine/framework/World/LightManager.h"
#include "Tools/LoadUnitBuilder/LightWriter.h"

namespace
{
// Checks the light entries through the function table against a real light manager in a small test
// world. The world's base load unit holds one placed light, "lamp", and the tests make others
// through the table. They follow a made light from creation to destruction, show that the placed
// one refuses to be destroyed, and run entries with handles that name no light. A new world is
// built for each test, so lights do not carry over.
const ApiLight_& L()
{
    return *reinterpret_cast<const ApiLight_*>(gApiLight);
}

class ApiLightTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mWorld.reset(new gotest::TestWorld(0, {}, 16, [](lub::LoadUnitBuilder& base)
                                           { lub::AddLightInstance(base, "lamp", lub::LightInstanceDesc()); }));
        Init_light();
        // Reports are given once and remembered, so they are forgotten here to keep one test from
        // silencing another's.
        ApiForgetReports();
    }
    void TearDown() override { mWorld.reset(); }
    std::unique_ptr<gotest::TestWorld> mWorld;
};

TEST_F(ApiLightTest, ALightMadeByLogicIsChangedAndDestroyedByHandle)
{
    const unsigned long light = L().LightCreateLight(HGLight_BC::kPoint, 0);
    // The upper 20 bits mark a light made at run time. LightDestroyLight relies on this pattern to
    // tell it from a placed one.
    ASSERT_EQ(light & 0xFFFFF000ul, 0x12FFF000ul);
    EXPECT_EQ(L().LightGetFlags(light), 0x4u) << "made changed, visible, lighting nothing yet";
    const unsigned long hud = L().LightCreateLight(HGLight_BC::kPoint, 1);
    // The same as the plain light's 0x4 with bit 0x1 added for the hud argument.
    EXPECT_EQ(L().LightGetFlags(hud), 0x5u);
    EXPECT_NE(hud, light);

    // Red and alpha are above the range, green is below it and blue is inside, so both ends of the
    // clamp and an unchanged value are covered.
    CColor_ colour = {1.5f, -0.2f, 0.5f, 2.0f};
    L().LightSetColor(light, &colour);
    EXPECT_EQ(colour.mfRed, 1.0f);
    EXPECT_EQ(colour.mfGreen, 0.0f);
    EXPECT_EQ(colour.mfBlue, 0.5f);
    EXPECT_EQ(colour.mfAlpha, 1.0f) << "the caller's record is clamped in place";
    // Starts with 9 everywhere, so a component that LightGetColor failed to write would show.
    CColor_ back = {9, 9, 9, 9};
    L().LightGetColor(light, &back);
    EXPECT_EQ(back.mfRed, 1.0f);
    EXPECT_EQ(back.mfGreen, 0.0f);
    EXPECT_EQ(back.mfBlue, 0.5f);
    EXPECT_EQ(back.mfAlpha, 1.0f);

    L().LightSetFlags(light, 0x10008);
    EXPECT_EQ(L().LightGetFlags(light) & ~0x4u, 0x8u) << "the low 16 bits";
    // Writing 0x8 clears the changed bit 0x4, so when the flags read 0xC afterwards the radius
    // setter must have set it. The cone angle is checked the same way below.
    L().LightSetFlags(light, 0x8);
    L().LightSetRadius(light, 7.5f);
    EXPECT_EQ(L().LightGetFlags(light), 0xCu) << "a radius change marks the light changed";
    EXPECT_EQ(L().LightGetRadius(light), 7.5f);
    L().LightSetFlags(light, 0x8);
    L().LightSetConeAngle(light, 0.7f);
    EXPECT_EQ(L().LightGetConeAngle(light), 0.7f);
    EXPECT_EQ(L().LightGetFlags(light), 0xCu);
    L().LightSetIntensity(light, 3.0f);
    EXPECT_EQ(L().LightGetIntensity(light), 3.0f);
    // Uses the highest and the lowest of the 64 bits, so a mask cut to 32 bits anywhere on the way
    // would fail.
    L().LightSetAffectedGroupMask(light, 0x8000000000000001ull);
    EXPECT_EQ(L().LightGetAffectedGroupMask(light), 0x8000000000000001ull);

    L().LightSetVisible(light, 0);
    EXPECT_NE(L().LightGetFlags(light) & 0x2u, 0u);
    EXPECT_EQ(L().LightIsVisible(light), 0);
    // Any non-zero number means visible, not just 1.
    L().LightSetVisible(light, 5);
    EXPECT_EQ(L().LightGetFlags(light) & 0x2u, 0u);
    EXPECT_EQ(L().LightIsVisible(light), 1);

    const uint32_t before = gpoEFLightMgr->GetLightCount();
    L().LightDestroyLight(light);
    EXPECT_EQ(gpoEFLightMgr->GetLightCount(), before - 1);
    EXPECT_EQ(L().LightGetFlags(light), 0u) << "a destroyed light is no light";
    EXPECT_EQ(L().LightIsVisible(light), 0);
    L().LightDestroyLight(hud);
}

TEST_F(ApiLightTest, APlacedLightIsReachedByItsIdAndStaysWithItsLoadUnit)
{
    // A placed light's handle is its item uid, so logic can reach it without having made it.
    const unsigned long lamp = gotest::ItemUid(UIDTYPE_LIGHT_INSTANCE, "lamp");
    ASSERT_NE(lamp, 0u);
    EXPECT_EQ(L().LightGetRadius(lamp), 10.0f);
    L().LightSetIntensity(lamp, 0.25f);
    EXPECT_EQ(L().LightGetIntensity(lamp), 0.25f);
    // The call is refused and reported. The intensity set above would read as 0 if the light had
    // gone.
    L().LightDestroyLight(lamp);
    EXPECT_EQ(L().LightGetIntensity(lamp), 0.25f) << "still there";
}

TEST_F(ApiLightTest, AHandleThatNamesNoLightChangesNothingAndGivesZero)
{
    const unsigned long made = L().LightCreateLight(HGLight_BC::kPoint, 0);
    L().LightDestroyLight(made);
    // Four ways to name no light: zero, a number in the run-time range that was not handed out
    // here, the handle of a light already destroyed, and a number outside that range.
    for (unsigned long handle : {0ul, 0x12FFF123ul, made, 0x55000001ul})
    {
        CColor_ colour = {1.5f, -1.0f, 0.5f, 2.0f};
        L().LightSetColor(handle, &colour);
        // An unclamped 1.5 shows that the entry returned before it touched the record, not only
        // that no light changed.
        EXPECT_EQ(colour.mfRed, 1.5f) << "the record is left as it was";
        EXPECT_EQ(colour.mfGreen, -1.0f);
        L().LightGetColor(handle, &colour);
        EXPECT_EQ(colour.mfAlpha, 2.0f);
        L().LightSetFlags(handle, 0x18);
        L().LightSetRadius(handle, 3.0f);
        L().LightSetVisible(handle, 1);
        L().LightDestroyLight(handle);
        EXPECT_EQ(L().LightGetFlags(handle), 0u);
        EXPECT_EQ(L().LightGetAffectedGroupMask(handle), 0u);
        EXPECT_EQ(L().LightGetIntensity(handle), 0.0f);
        EXPECT_EQ(L().LightGetRadius(handle), 0.0f);
        EXPECT_EQ(L().LightGetConeAngle(handle), 0.0f);
        EXPECT_EQ(L().LightIsVisible(handle), 0);
    }
    // The spare slots keep the group's stub.
    const EFApiSlot* slots = reinterpret_cast<const EFApiSlot*>(gApiLight);
    // The sixteen entries take slots 0 to 15, so 16 is the first spare slot and the later ones are
    // compared with it.
    for (unsigned i = 17; i < kApiLightSlots; ++i)
    {
        EXPECT_EQ(slots[i], slots[16]) << i;
    }
}
}  // namespace
