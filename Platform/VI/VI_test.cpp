#include "Platform/VI/VI.h"

#include <gtest/gtest.h>

#include <chrono>

#include "Platform/GX/GX.h"
#include "Platform/OS/OSReset.h"
#include "Platform/SC/SC.h"
#include "Platform/SI/SI.h"

namespace
{
// Globals, because a lambda without captures cannot reach the test's locals. gPre counts calls,
// while gPost keeps the count it was handed.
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
    // The flush alone must change nothing: the picture stays black and no buffer is current until
    // the retrace below.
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
    // French was set above, so reading English shows that the reset took hold.
    EXPECT_EQ(SCGetLanguage(), SC_LANG_ENGLISH);
    SISetSamplingRate(5);
    EXPECT_EQ(SIGetSamplingRate(), 5u);
    // 5 reads back unchanged, but 40 must come back as 11.
    SISetSamplingRate(40);
    EXPECT_EQ(SIGetSamplingRate(), 11u);
    platform::si::Reset();
}

TEST(VIStandIn, RetracesComeAtTheTvRateOrAtOnce)
{
    using Clock = std::chrono::steady_clock;
    platform::vi::Reset();
    VIInit();
    const auto start = Clock::now();
    for (int i = 0; i < 30; ++i)
    {
        VIWaitForRetrace();
    }
    // Thirty retraces at 50 Hz would last 0.6 s, so staying under 0.1 s shows that nothing waits
    // by default.
    const double immediate = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_LT(immediate, 0.1);
    EXPECT_EQ(VIGetRetraceCount(), 30u);

    platform::vi::SetTvFormat(VI_TVFORMAT_PAL);
    platform::vi::SetRealTimeRetraces(true);
    EXPECT_DOUBLE_EQ(platform::vi::RetraceRate(), 50.0);
    // The bound below is 4 * 0.02 - 0.002 = 0.078 s, which leaves 2 ms for timer error.
    const auto paced = Clock::now();
    for (int i = 0; i < 5; ++i)
    {
        VIWaitForRetrace();
    }
    // Five retraces of a 50 Hz set take at least four periods (the first may come at once).
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - paced).count(), 4 * 0.02 - 0.002);
    platform::vi::Reset();
}

TEST(VIStandIn, ConfigureRefusesWhatTheSetCannotShow)
{
    platform::vi::Reset();
    // EXPECT_DEATH runs its statement in a child process, so a refused call leaves this process's
    // video state as it was.
    EXPECT_DEATH(VIConfigure(&GXNtsc480Prog), "progressive scan needs the component cable");
    EXPECT_DEATH(VIConfigure(&GXPal528IntDf), "the mode's TV format is not the console's");
    GXRenderModeObj wide = GXNtsc480IntDf;
    // 100 + 640 = 740 pixels, 20 past the end of the line.
    wide.viXOrigin = 100;
    wide.viWidth = 640;
    EXPECT_DEATH(VIConfigure(&wide), "wider than the 720-pixel line");
    GXRenderModeObj tall = GXNtsc480IntDf;
    tall.viYOrigin = 8;
    EXPECT_DEATH(VIConfigure(&tall), "taller than the TV mode's lines");
    // With this flag set, the progressive mode refused at the top of the test is accepted.
    platform::vi::SetDTVStatus(1);
    VIConfigure(&GXNtsc480Prog);
    EXPECT_EQ(VIGetScanMode(), VI_SCANMODE_PROGRESSIVE);
    platform::vi::SetTvFormat(VI_TVFORMAT_PAL);
    VIConfigure(&GXEurgb60Hz480IntDf);  // a PAL set takes the 60 Hz modes too
    EXPECT_EQ(VIGetScanMode(), VI_SCANMODE_INTERLACE);
    // An MPAL set shows the NTSC modes at their rate, and no PAL mode.
    platform::vi::SetTvFormat(VI_TVFORMAT_MPAL);
    VIConfigure(&GXNtsc480IntDf);
    EXPECT_DOUBLE_EQ(platform::vi::RetraceRate(), 60000.0 / 1001.0);
    EXPECT_DEATH(VIConfigure(&GXPal528IntDf), "the mode's TV format is not the console's");
    platform::vi::Reset();
}
