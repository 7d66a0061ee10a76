// The HOME-button menu: the library's data record for the console's language, TV format, screen and
// settings; opening and closing pauses and restores the engine's sound, the cut-scene sound track, the
// video and the 30 Hz lock, once; each scripted answer comes back after the menu's own frames; the
// prohibit icon's fade keeps the menu closed and ends by itself.
#include "Engine/Libraries/H/HomeMenu/HomeMenu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Libraries/H/CutScene/HSCutSceneStreamer.h"
#include "Engine/Libraries/H/Graphics/GraphicsTestUtil.h"
#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Libraries/Base/Stream/DTIniFile.h"
#include "Libraries/Base/Stream/DTIniFile_testutil.h"
#include "Platform/DVD/DVDTestDisc.h"
#include "Platform/HBM/HBM.h"
#include "Platform/OS/OS.h"
#include "Platform/SC/SC.h"
#include "Platform/VI/VI.h"
#include "Platform/VI/VIPresent.h"

namespace
{
struct FakeEngine : HomeMenuEngineServices
{
    void PushSoundPause() override { ++pushes; }
    void PopSoundPause() override { ++pops; }
    void UpdateAudio() override { ++audioUpdates; }
    bool HasVideo() const override { return video; }
    uint32_t IsVideoPaused() const override { return videoPaused; }
    void PauseVideo(uint32_t p) override { videoPaused = p; }
    void PauseUserInterface(bool paused) override { uiPauses.push_back(paused); }
    int pushes = 0, pops = 0, audioUpdates = 0;
    std::vector<bool> uiPauses;
    bool video = true;
    uint32_t videoPaused = 0;
};

class HomeMenuTest : public GraphicsTest
{
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        platform::hbm::Reset();
        platform::os::UseManualClock(0);
        HomeMenu::InstallEngineServices(&engine);
    }
    void TearDown() override
    {
        HomeMenu::InstallEngineServices(nullptr);
        HomeMenu::UseSettings(nullptr);
        platform::sc::SetLanguage(1);
        platform::sc::SetAspectRatio(0);
        platform::vi::SetTvFormat(VI_TVFORMAT_NTSC);
        platform::os::SetTestClock(nullptr);
        platform::hbm::Reset();
        platform::vi::KeepPictures(false);
        GraphicsTest::TearDown();
    }
    const HBMDataInfo& Info(const HomeMenu& menu) { return *static_cast<const HBMDataInfo*>(menu.GetInfo()); }
    FakeEngine engine;
    platform::dvd::TestDisc disc;
};

TEST_F(HomeMenuTest, TheDataRecordFollowsLanguageTvFormatScreenAndSettings)
{
    disc.Write("HomeButton2/homeBtn.arc", "neutral");
    disc.Write("HomeButton2/homeBtn_KOR.arc", "korean");
    disc.Write("HomeButton2/home.csv", "warn");
    disc.Write("HomeButton2/home_nosave.csv", "nosave");
    disc.Write("HomeButton2/config.txt", "config!");
    disc.Write("HomeButton2/homeBtnIcon.tpl", "icon");
    const struct
    {
        uint8_t language;
        uint32_t tv;
        uint8_t aspect;
        const char* widescreen;  // the setting, null: absent
        const char* warnings;
        const char* layout;
        int32_t region;
        int32_t cursor;
        const char* messages;
        float frame, adjustX;
    } cases[] = {
        {8, VI_TVFORMAT_NTSC, 0, nullptr, nullptr, "neutral", 0, 0, "warn", 1.0f, 1.0f},
        {9, VI_TVFORMAT_NTSC, 0, nullptr, nullptr, "korean", 9, 0, "warn", 1.0f, 1.0f},
        {1, VI_TVFORMAT_PAL, 1, nullptr, "false", nullptr, 1, -1, "nosave", 1.2f, 1.3684211f},
        {0, VI_TVFORMAT_NTSC, 1, "false", "true", "neutral", 0, 0, "warn", 1.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.language));
        DTIniFile settings;
        if (c.widescreen != nullptr)
        {
            testutil::FillSettings(settings, {{"SupportWidescreen", c.widescreen}});
        }
        if (c.warnings != nullptr)
        {
            testutil::FillSettings(settings, {{"WiiHBMDisplayDataLossWarnings", c.warnings}});
        }
        HomeMenu::UseSettings(&settings);
        platform::sc::SetLanguage(c.language);
        platform::sc::SetAspectRatio(c.aspect);
        platform::vi::SetTvFormat(c.tv);
        std::unique_ptr<HomeMenu> menu(new HomeMenu());
        menu->Init();
        const HBMDataInfo& info = Info(*menu);
        if (c.layout == nullptr)
        {
            EXPECT_EQ(info.layoutBuf, nullptr) << "a missing archive leaves its word null";
        }
        else
        {
            ASSERT_NE(info.layoutBuf, nullptr);
            EXPECT_STREQ(static_cast<const char*>(info.layoutBuf), c.layout);
        }
        EXPECT_EQ(info.region, c.region);
        EXPECT_EQ(info.cursor, c.cursor);
        ASSERT_NE(info.msgBuf, nullptr);
        EXPECT_STREQ(static_cast<const char*>(info.msgBuf), c.messages);
        EXPECT_EQ(info.configBufSize, 7u);
        EXPECT_EQ(info.memSize, 0x80000u);
        EXPECT_NE(info.mem, nullptr);
        EXPECT_EQ(info.frameDelta, c.frame);
        EXPECT_EQ(info.adjustX, c.adjustX);
        EXPECT_EQ(info.adjustY, 1.0f);
        EXPECT_EQ(info.spkSeBuf, nullptr);
        HomeMenu::UseSettings(nullptr);
    }
    // Without the icon file the record stays empty.
    disc.Write("HomeButton2/homeBtnIcon.tpl", "");
    HomeMenu bare;
    bare.Init();
    const uint8_t* words = static_cast<const uint8_t*>(bare.GetInfo());
    EXPECT_EQ(std::count(words, words + 64, 0), 64);
}

TEST_F(HomeMenuTest, OpeningPausesTheEngineOnceAndEachAnswerComesBackAfterTheMenusFrames)
{
    HGGraphicsMgr* gfx = &Start();
    for (int answer : {0, 1, 2})
    {
        SCOPED_TRACE(answer);
        HomeMenu menu;
        gfx->mb30HzLock = true;
        engine.videoPaused = 1;  // a video the game had paused stays paused
        engine.pushes = engine.pops = 0;
        engine.uiPauses.clear();
        goHSStreamer.SetSpeed(1.0f, false);
        EXPECT_EQ(menu.Update(), -1) << "not asked for";
        platform::hbm::ScriptAnswer(answer, 5);
        menu.mbMenuAllowed = 1;
        const uint32_t draws = platform::hbm::GetDrawCount();
        EXPECT_EQ(menu.Update(), answer);
        EXPECT_EQ(platform::hbm::GetDrawCount() - draws, 5u) << "five menu frames drawn";
        EXPECT_TRUE(platform::hbm::IsCreated());
        EXPECT_EQ(menu.mbMenuAllowed, 0) << "the request is over";
        EXPECT_EQ(engine.pushes, 1);
        EXPECT_GE(engine.audioUpdates, 6);
        EXPECT_FALSE(gfx->mb30HzLock);
        EXPECT_EQ(goHSStreamer.GetSpeed(), 0.0f) << "the cut-scene sound track stands";
        EXPECT_EQ(engine.videoPaused, 1u);
        menu.PauseEngineSoundAndVideo();
        EXPECT_EQ(engine.pushes, 1) << "paused once";
        menu.ResumeEngineSoundAndVideo();
        EXPECT_EQ(engine.pops, 1);
        EXPECT_TRUE(gfx->mb30HzLock) << "the lock comes back";
        EXPECT_EQ(engine.videoPaused, 1u) << "the video keeps the pause it had";
        menu.ResumeEngineSoundAndVideo();
        EXPECT_EQ(engine.pops, 1) << "resumed once";
        EXPECT_EQ(engine.uiPauses, (std::vector<bool>{true, false})) << "the user-interface movies, once each way";
    }
    gfx->mb30HzLock = false;
    goHSStreamer.SetSpeed(0.0f, false);
}

TEST_F(HomeMenuTest, TheProhibitIconFadesInHoldsFadesOutAndKeepsTheMenuClosedMeanwhile)
{
    HGGraphicsMgr& gfx = Start();
    platform::vi::KeepPictures(true);
    HomeMenu menu;
    menu.mbRequestProhibitIcon = 1;
    menu.mbShowProhibitIcon = 1;
    const struct
    {
        int64_t ms;
        HomeMenu::IconPhase phase;
        uint32_t alpha;
    } steps[] = {
        {0, HomeMenu::ICON_FADE_IN, 0},     {125, HomeMenu::ICON_FADE_IN, 127}, {250, HomeMenu::ICON_HOLD, 255},
        {1000, HomeMenu::ICON_HOLD, 255},   {1250, HomeMenu::ICON_FADE_OUT, 255}, {1375, HomeMenu::ICON_FADE_OUT, 127},
        {1500, HomeMenu::ICON_IDLE, 0},
    };
    int64_t at = 0;
    for (const auto& s : steps)
    {
        platform::os::AdvanceManualTime(OSMillisecondsToTicks(s.ms - at));
        at = s.ms;
        gfx.InitFrame();
        menu.RenderProhibitIcon();
        GXDrawDone();
        EXPECT_EQ(menu.GetIconPhase(), s.phase) << s.ms;
        EXPECT_EQ(menu.GetIconAlpha(), s.alpha) << s.ms;
        // The icon's white field (menu units (-248, 180) to (-208, 140): pixels 59-101 by 48-88 of the
        // 640 x 456 frame) lies on its red square (0xE0, 0x20, 0x20), each blended over what is under it by
        // the icon's alpha; far from the icon the frame is untouched.
        const uint32_t outside = platform::gx::EfbPixel(300, 200) >> 8;
        const uint32_t field = platform::gx::EfbPixel(80, 56) >> 8;
        const double red[3] = {0xE0, 0x20, 0x20};
        for (int shift : {16, 8, 0})
        {
            const double a = s.alpha / 255.0, o = (outside >> shift) & 0xFF;
            const double under = o + (red[(16 - shift) / 8] - o) * a;
            const double want = under + (255.0 - under) * a;
            EXPECT_NEAR(double((field >> shift) & 0xFF), want, 6.0) << s.ms << " ms, channel " << shift;
        }
        gfx.Flip(0);
        if (s.ms == 125)
        {
            // HOME pressed while the icon fades: the menu stays closed.
            menu.mbMenuAllowed = 1;
            EXPECT_EQ(menu.Update(), -1);
            menu.mbMenuAllowed = 0;
        }
    }
    EXPECT_FALSE(menu.IsIconShowing());
    EXPECT_EQ(menu.mbRequestProhibitIcon, 0) << "the icon has ended";
    EXPECT_EQ(menu.mbShowProhibitIcon, 1) << "and is allowed again";
    EXPECT_EQ(engine.pushes, 0);
}

// The menu's keys as the window's keyboard gives them, one set a menu frame (U up, D down, C choose, B back);
// the first set is what is held as the menu opens. Past the end, Back, so that a broken case cannot hold
// the menu open.
std::vector<std::string> gKeyFrames;
size_t gKeyFrame = 0;
bool ScriptedKeys(platform::hbm::Key key)
{
    if (key == platform::hbm::kKeyUp)
    {
        ++gKeyFrame;  // the first key asked each time the menu looks
    }
    if (gKeyFrame > gKeyFrames.size())
    {
        return key == platform::hbm::kKeyBack;
    }
    const char letter = "UDCB"[key];
    return gKeyFrames[gKeyFrame - 1].find(letter) != std::string::npos;
}

TEST_F(HomeMenuTest, WithTheWindowsKeyboardTheKeysChooseTheAnswer)
{
    Start();
    platform::hbm::UseKeys(ScriptedKeys);
    const struct
    {
        std::vector<std::string> frames;
        int answer;
        uint32_t drawn;  // menu frames before the answer
    } cases[] = {
        {{"", "C"}, 0, 0},                  // back to the game is lit first
        {{"", "D", "", "C"}, 1, 2},         // the console's menu
        {{"", "D", "D", "C"}, 1, 2},        // a key held down moves once
        {{"", "U", "C"}, 2, 1},             // up from the first: restart
        {{"", "D", "", "D", "", "D", "C"}, 0, 5},  // round again
        {{"", "D", "B"}, 0, 1},             // Escape goes back whatever is lit
        {{"C", "C", "", "C"}, 0, 2},        // the key held as it opens counts once let go
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.frames.size());
        HomeMenu menu;
        gKeyFrames = c.frames;
        gKeyFrame = 0;
        menu.mbMenuAllowed = 1;
        const uint32_t draws = platform::hbm::GetDrawCount();
        EXPECT_EQ(menu.Update(), c.answer);
        EXPECT_EQ(platform::hbm::GetDrawCount() - draws, c.drawn);
        EXPECT_EQ(gKeyFrame, c.frames.size()) << "answered at the last set of keys";
        menu.ResumeEngineSoundAndVideo();
    }
    // A script for the opening wins over the keys (headless runs and tests).
    HomeMenu menu;
    gKeyFrames = {"", "C"};
    gKeyFrame = 0;
    platform::hbm::ScriptAnswer(2, 3);
    menu.mbMenuAllowed = 1;
    EXPECT_EQ(menu.Update(), 2);
    menu.ResumeEngineSoundAndVideo();
    platform::hbm::UseKeys(nullptr);
}
}  // namespace
