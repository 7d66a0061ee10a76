// gApiGraphics' palette-transition and motion-trail entries reach their managers through the table.
#include <gtest/gtest.h>

#include "Engine/Libraries/H/Kernel/HKAssembly_BC.h"
#include "Engine/framework/Graphics/EFMotionTrailMgr.h"
#include "Engine/framework/Graphics/EFPaletteMgr.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"

namespace
{
// Init_graphics runs before the table is read, because the test calls straight through the
// function pointers in it.
const ApiGraphics_& Gfx()
{
    Init_graphics();
    return *reinterpret_cast<const ApiGraphics_*>(gApiGraphics);
}

TEST(ApiTrailsTest, EntriesPassTheirArgumentsToTheManagers)
{
    const ApiGraphics_& g = Gfx();
    // The second value must arrive as muiToSet and the third as mfDuration; three different values
    // would show a mix-up.
    const _sPaletteTransitionData data = {2, 3, 1.5f};
    EXPECT_EQ(g.StartPaletteTransition(&data), 0);
    EXPECT_EQ(goPaletteMgr.muiToSet, 3u);
    EXPECT_EQ(goPaletteMgr.mfDuration, 1.5f);
    // goPaletteMgr is a global, so the transition begun here is ended before the trail part
    // starts.
    goPaletteMgr.Terminate();

    const unsigned long id = g.MTCreateSystem(2, 5, EFMotionTrailMgr::kFixedPositions);
    // ASSERT stops the test here, since every call below needs a real id.
    ASSERT_NE(id, EFMotionTrailMgr::kNoSystem);
    EXPECT_EQ(g.MTCreateSystem(0, 5, 0), EFMotionTrailMgr::kNoSystem);
    const DTVector3d p(1.0f, 2.0f, 3.0f);
    // Index 1 is the last of the two points, so a call that dropped p and wrote to point 0 would
    // be noticed.
    g.MTSetPosition(id, 1, &p);
    g.MTSetRGB(id, 1, 1.0f, 0.5f, 0.0f);
    g.MTSetLifeSpan(id, 1, 2.0f);
    g.MTSetFrequency(id, 0.25f);
    g.MTSetV(id, 1, 0.75f);
    g.MTSetTextureTiling(id, 3);
    g.MTSetAlphaWeight(id, 0.5f);
    g.MTStart(id);
    const EFMotionTrailMgr::_sSystem* s = goMotionTrailMgr.Find(id);
    // s is dereferenced from here on, so a null must end the test rather than just be recorded.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mpVertices[1].mPos.z, 3.0f);
    // 0.5 * 255 is 127.5, and the fraction is dropped.
    EXPECT_EQ(s->mpControlPoints[1].maRGB[1], 127);
    // The life span of 2 is kept as 1 / 2.
    EXPECT_EQ(s->mpControlPoints[1].mfInvLifeSpan, 0.5f);
    EXPECT_EQ(s->mfPeriod, 0.25f);
    EXPECT_EQ(s->mpControlPoints[1].mfV, 0.75f);
    EXPECT_EQ(s->muiTextureTiling, 3u);
    EXPECT_EQ(s->mfAlphaWeight, 0.5f);
    // The mask leaves out higher flag bits, such as those that may come from creation, and looks
    // at the two run bits alone.
    EXPECT_EQ(s->muiFlags & 3u, 3u);
    g.MTStopTracking(id);
    // Tracking has ended but the trail still draws: 3 without bit 0 is 2.
    EXPECT_EQ(s->muiFlags & 3u, 2u);
    g.MTStopDraw(id);
    EXPECT_EQ(s->muiFlags & 3u, 0u);
    g.MTDestroySystem(id);
    // The id no longer finds a system, so s must not be read after the destroy call.
    EXPECT_EQ(goMotionTrailMgr.Find(id), nullptr);
    HKAssembly_BC::Terminate();
}
}  // namespace
