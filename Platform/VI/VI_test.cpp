#include "Platform/VI/VI.h"

#include <gtest/gtest.h>

#include "Platform/OS/OSReset.h"
#include "Platform/SC/SC.h"
#include "Platform/SI/SI.h"

namespace
{
uint32_t gPre = 0;
uint32_t gPost = 0;
}  // namespace

TEST(VIStandIn, SettingsTakeEffectAtTheRetraceWithCallbacks)
{
    platform::vi::Reset();
    platform::os::ResetButtons();
    gPre = 0;
    gPost = 0;
    VIInit();
    EXPECT_TRUE(platform::vi::IsInitialized());
    VISetPreRetraceCallback([](uint32_t) { ++gPre; });
    VISetPostRetraceCallback([](uint32_t count) { gPost = count; });
    int buffer = 0;
    VISetBlack(0);
    VISetNextFrameBuffer(&buffer);
    VIFlush();
    EXPECT_TRUE(platform::vi::IsBlack());
    EXPECT_EQ(VIGetCurrentFrameBuffer(), nullptr);
    VIWaitForRetrace();
    EXPECT_FALSE(platform::vi::IsBlack());
    EXPECT_EQ(VIGetCurrentFrameBuffer(), &buffer);
    EXPECT_EQ(gPre, 1u);
    EXPECT_EQ(gPost, 1u);
    EXPECT_EQ(VIGetRetraceCount(), 1u);
    platform::vi::SetTvFormat(VI_TVFORMAT_EURGB60);
    EXPECT_EQ(VIGetTvFormat(), VI_TVFORMAT_EURGB60);
    platform::vi::Reset();
}

TEST(SCStandIn, SettableConsoleSettings)
{
    platform::sc::SetLanguage(SC_LANG_FRENCH);
    platform::sc::SetAspectRatio(SC_ASPECT_RATIO_16x9);
    platform::sc::SetProgressiveMode(1);
    platform::sc::SetEuRgb60Mode(1);
    platform::sc::SetSoundMode(SC_SOUND_MODE_SURROUND);
    EXPECT_EQ(SCGetLanguage(), SC_LANG_FRENCH);
    EXPECT_EQ(SCGetAspectRatio(), SC_ASPECT_RATIO_16x9);
    EXPECT_EQ(SCGetProgressiveMode(), 1);
    EXPECT_EQ(SCGetEuRgb60Mode(), 1);
    EXPECT_EQ(SCGetSoundMode(), SC_SOUND_MODE_SURROUND);
    platform::sc::ResetSettings();
    EXPECT_EQ(SCGetLanguage(), SC_LANG_ENGLISH);
    SISetSamplingRate(5);
    EXPECT_EQ(SIGetSamplingRate(), 5u);
    SISetSamplingRate(40);
    EXPECT_EQ(SIGetSamplingRate(), 11u);
    platform::si::Reset();
}
