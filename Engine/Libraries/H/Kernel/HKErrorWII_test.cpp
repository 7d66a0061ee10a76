// The disc and storage error screens on frame buffers of the test's own: the message chosen by the
// console's language and television format, the game's title placeholders, and the picture checked
// pixel by pixel against a layout computed here from the screen's rules (block centred, 24-pixel lines,
// glyph texels to luma 16 + v x 13.6875) with the console font's glyphs; Japanese left-aligned and
// wrapped at the right limit, never before a no-break character; and the drive watch showing the
// message of each drive state while it waits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Kernel/ASYNCIOMGR/HKAsyncIOMgr.h"
#include "Engine/Libraries/H/Kernel/ASYNCIOMGR/HKDiscErrorHooks.h"
#include "Engine/Libraries/H/Kernel/WII/HKErrorWII.h"
#include "Engine/Libraries/H/Kernel/HKErrorWII_testutil.h"
#include "Platform/DVD/DVD.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSFont.h"
#include "Platform/OS/OSExec.h"
#include "Platform/OS/OSReset.h"
#include "Platform/VI/VI.h"
#include "Platform/SC/SC.h"

namespace
{
const uint32_t kW = 640, kH = 456;

class FakeDisplay final : public HKErrorScreenDisplay
{
public:
    FakeDisplay() : xfb{std::vector<uint8_t>(kW * kH * 2, 0x55), std::vector<uint8_t>(kW * kH * 2, 0x55)} {}
    bool IsStarted() const override { return started; }
    void StartForErrorScreen() override { started = true; }
    bool IsFirstFrame() const override { return first; }
    void SetFirstFrame(bool f) override { first = f; }
    float GetSoftwareAspectRatio() const override { return aspect; }
    void Flush() override {}
    uint8_t* GetXFB(uint32_t i) const override { return i < 2 ? const_cast<uint8_t*>(xfb[i].data()) : nullptr; }
    uint32_t GetFrameBufferWidth() const override { return kW; }
    uint32_t GetXFBHeight() const override { return kH; }
    uint32_t GetHardwareDisplayMode() const override { return european; }

    std::vector<uint8_t> xfb[2];
    bool started = false, first = true;
    float aspect = 4.0f / 3.0f;
    uint32_t european = 0;
};

class ErrorScreen : public ::testing::Test
{
protected:
    void SetUp() override { HKErrorScreenDisplay::Install(&display); }
    void TearDown() override
    {
        HKErrorScreenDisplay::Install(nullptr);
        platform::sc::SetLanguage(SC_LANG_ENGLISH);
    }
    FakeDisplay display;
};

TEST_F(ErrorScreen, TheConsoleLanguageAndTelevisionFormatChooseTheTexts)
{
    struct Case
    {
        uint8_t console;
        uint32_t european;
        uint32_t language;
    };
    const Case cases[] = {
        {SC_LANG_JAPANESE, 0, 0}, {SC_LANG_ENGLISH, 0, 1}, {SC_LANG_GERMAN, 0, 2},  {SC_LANG_FRENCH, 1, 3},
        {SC_LANG_SPANISH, 0, 1},  {SC_LANG_SPANISH, 1, 4}, {SC_LANG_ITALIAN, 0, 5}, {SC_LANG_DUTCH, 1, 1},
        {SC_LANG_KOREAN, 0, 1},
    };
    for (const Case& c : cases)
    {
        platform::sc::SetLanguage(c.console);
        display.european = c.european;
        HKErrorWII::AutoDetectLanguage();
        EXPECT_EQ(HKErrorWII::muiLanguage, c.language) << int(c.console) << " " << c.european;
    }
    platform::sc::SetLanguage(SC_LANG_ENGLISH);
    display.european = 0;
    HKErrorWII::AutoDetectLanguage();
    EXPECT_STREQ(HKErrorWII::GetLocalizedMessage(HKErrorWII::InsertDisc),
                 "Please insert the\n[GAMENAMEBUFFER_RUN_REPLACEGAMENAME_EN.PY________] disc.");
    display.european = 1;
    EXPECT_STREQ(HKErrorWII::GetLocalizedMessage(HKErrorWII::InsertGame),
                 "Please insert the\n[GAMENAMEBUFFER_RUN_REPLACEGAMENAME_EN_EUR.PY____] disc.");
    HKErrorWII::muiLanguage = 2;
    EXPECT_STREQ(HKErrorWII::GetLocalizedMessage(HKErrorWII::Reading), "Spiel-Disc wird gelesen...");
    EXPECT_STREQ(HKErrorWII::GetLocalizedMessage(HKErrorWII::Nand08),
                 "Der Speicher der Wii-Konsole ist\nbesch\xE4" "digt. Bitte lies die\n"
                 "Wii-Bedienungsanleitung, um weitere\nInformationen zu erhalten.")
        << "ISO 8859-1, the Western font's encoding";
    EXPECT_STREQ(HKErrorWII::GetLocalizedMessage(static_cast<HKErrorWII::enError>(8)), "");
}

TEST_F(ErrorScreen, MessagesAreDrawnCentredInBothFrameBuffers)
{
    ASSERT_NE(platform::os::FontFile(OS_FONT_ENCODE_ANSI)[0], '\0') << "the Western font's file is installed";
    struct Case
    {
        uint8_t console;
        HKErrorWII::enError kind;
        float aspect;
    };
    const Case cases[] = {
        {SC_LANG_ENGLISH, HKErrorWII::Nand08, 4.0f / 3.0f},
        {SC_LANG_ENGLISH, HKErrorWII::GeneralError, 16.0f / 9.0f},  // three quarters wide, no spacing taken off
        {SC_LANG_GERMAN, HKErrorWII::Nand11, 4.0f / 3.0f},
        {SC_LANG_FRENCH, HKErrorWII::ReadError, 16.0f / 9.0f},
    };
    for (const Case& c : cases)
    {
        platform::sc::SetLanguage(c.console);
        display.aspect = c.aspect;
        display.started = false;
        display.first = true;
        ASSERT_TRUE(HKErrorWII::DisplayMessageWithRomFont(c.kind));
        EXPECT_TRUE(display.started) << "the graphics are started for the screen";
        EXPECT_FALSE(display.first) << "and the display unblanked";
        const std::vector<uint8_t> expected = errorscreentest::Expected(kW, kH, HKErrorWII::GetLocalizedMessage(c.kind), c.aspect > 1.5f);
        size_t lit = 0, wrong = 0;
        for (size_t i = 0; i < expected.size(); i += 2)
        {
            lit += expected[i] > 0x10;
            wrong += display.xfb[0][i] != expected[i] || display.xfb[0][i + 1] != expected[i + 1];
        }
        EXPECT_GT(lit, 2000u) << int(c.console) << " " << c.kind;
        EXPECT_EQ(wrong, 0u) << int(c.console) << " " << c.kind;
        EXPECT_TRUE(display.xfb[1] == display.xfb[0]) << "the second frame buffer shows the same";
    }
}

TEST_F(ErrorScreen, JapaneseIsLeftAlignedAndWrappedNeverBeforeANoBreakCharacter)
{
    ASSERT_NE(platform::os::FontFile(OS_FONT_ENCODE_SJIS)[0], '\0') << "the Japanese font's file is installed";
    // Break rules: the ideographic full stop and comma, small kana, the long-vowel sign and half-width
    // punctuation may not begin a line; other characters may.
    const struct
    {
        const char* character;
        bool canBreak;
    } breaks[] = {{"\x81\x42", false}, {"\x81\x41", false}, {"\x82\xC1", false}, {"\x83\x62", false},
                  {"\x81\x5B", false}, {"\xA7", false},     {"\xA4", false},     {"\x82\xA0", true},
                  {"\x83\x5A", true},  {"A", true},         {"\xB1", true}};
    for (const auto& b : breaks)
    {
        EXPECT_EQ(HKErrorWII::CanBreak(b.character), b.canBreak) << std::hex << int(uint8_t(b.character[0]));
    }
    platform::sc::SetLanguage(SC_LANG_JAPANESE);
    ASSERT_TRUE(HKErrorWII::DisplayMessageWithRomFont(HKErrorWII::ReadError));  // one line in the table
    EXPECT_EQ(HKErrorWII::muiLanguage, 0u);
    uint32_t left = kW, right = 0;
    std::vector<bool> rowLit(kH, false);
    for (uint32_t y = 0; y < kH; ++y)
    {
        for (uint32_t x = 0; x < kW; ++x)
        {
            if (display.xfb[0][(y * kW + x) * 2] > 0x10)
            {
                left = x < left ? x : left;
                right = x > right ? x : right;
                rowLit[y] = true;
            }
        }
    }
    EXPECT_GE(left, 75u);
    EXPECT_LT(left, 80u) << "left-aligned at 75";
    EXPECT_LT(right, kW - 75 + 24) << "wrapped at the right limit";
    uint32_t bands = 0;
    for (uint32_t y = 1; y < kH; ++y)
    {
        bands += rowLit[y] && !rowLit[y - 1];
    }
    EXPECT_GE(bands, 2u) << "the one line of the table wraps onto more";
}

TEST_F(ErrorScreen, ATextTooLargeForTheScreenDrawsNothing)
{
    std::string tall;
    for (int i = 0; i < 40; ++i)
    {
        tall += "line\n";
    }
    std::vector<uint8_t> font(OS_FONT_SIZE_ANSI);
    OSInitFont(reinterpret_cast<OSFontHeader*>(font.data()));
    ASSERT_TRUE(HKErrorWII::DisplayMessage(reinterpret_cast<OSFontHeader*>(font.data()), tall.c_str(), 0.5f, false));
    EXPECT_TRUE(std::all_of(display.xfb[0].begin(), display.xfb[0].end(), [](uint8_t b) { return b == 0x55; }))
        << "the frame buffer is left as it was";
}

// The drive watch shows, while the drive reports each state, the message of the console for it.
std::vector<std::string> gShown;
int gFrozen = 0, gResumed = 0;
void IdentifyWhileReading()
{
    if (std::strcmp(HKErrorWII::messageBuffer, "Reading the disc...") == 0)
    {
        platform::dvd::SetDiskIdentified(true);
    }
}
void CountFreeze()
{
    ++gFrozen;
}
void CountResume()
{
    ++gResumed;
}
void RecordShown()
{
    if (gShown.empty() || gShown.back() != HKErrorWII::messageBuffer)
    {
        gShown.push_back(HKErrorWII::messageBuffer);
    }
}

TEST_F(ErrorScreen, TheDriveWatchShowsTheMessageOfEachDriveState)
{
    platform::sc::SetLanguage(SC_LANG_ENGLISH);
    GetDiscErrorHooks().mpOnFrozenRound = RecordShown;
    GetDiscErrorHooks().mpOnFreezeGame = CountFreeze;
    GetDiscErrorHooks().mpOnResumeGame = CountResume;
    gFrozen = gResumed = 0;
    const platform::dvd::DriveStep steps[] = {
        {DVD_STATE_NO_DISK, 3}, {DVD_STATE_WRONG_DISK, 3}, {DVD_STATE_RETRY, 3}, {DVD_STATE_COVER_OPEN, 3}};
    platform::dvd::ScriptDriveStates(steps, 4);
    gShown.clear();
    HKErrorWII::messageBuffer[0] = '\0';
    goAsyncIOMgr.mbNoDiscSeen = goAsyncIOMgr.mbReadRetrySeen = 0;
    goAsyncIOMgr.CheckErrors(0);
    GetDiscErrorHooks().mpOnFrozenRound = nullptr;
    GetDiscErrorHooks().mpOnFreezeGame = GetDiscErrorHooks().mpOnResumeGame = nullptr;
    EXPECT_EQ(gFrozen, 1) << "the game is frozen once for the whole error";
    EXPECT_EQ(gResumed, 1);
    EXPECT_FALSE(goAsyncIOMgr.mbErrorMode);
    EXPECT_EQ(goAsyncIOMgr.mbNoDiscSeen, 1u);
    EXPECT_EQ(goAsyncIOMgr.mbReadRetrySeen, 1u);
    // No disc and a wrong disc share their text; the cover open has none: the last message stays.
    const std::vector<std::string> expected = {"", HKErrorWII::GetLocalizedMessage(HKErrorWII::InsertDisc),
                                               HKErrorWII::GetLocalizedMessage(HKErrorWII::ReadError)};
    EXPECT_EQ(gShown, expected);
    platform::dvd::Reset();

    // A disc put back is identified while "Reading" is up, and read: the message stays up 2 s at least
    // before the game goes on.
    const platform::dvd::DriveStep back[] = {{DVD_STATE_NO_DISK, 2}, {DVD_STATE_BUSY, 8}};
    platform::dvd::ScriptDriveStates(back, 2);
    platform::dvd::SetDiskIdentified(false);
    GetDiscErrorHooks().mpOnFrozenRound = IdentifyWhileReading;
    const OSTime start = OSGetTime();
    goAsyncIOMgr.CheckErrors(0);
    GetDiscErrorHooks().mpOnFrozenRound = nullptr;
    EXPECT_GE(OSTicksToMilliseconds(OSGetTime() - start), 2000);
    EXPECT_STREQ(HKErrorWII::messageBuffer, "Reading the disc...");
    EXPECT_FALSE(goAsyncIOMgr.mbErrorMode);
    platform::dvd::Reset();

    // Suspended, the watch shows nothing.
    goAsyncIOMgr.mbDelayErrors = true;
    platform::dvd::ScriptDriveStates(steps, 1);
    std::fill(display.xfb[0].begin(), display.xfb[0].end(), uint8_t(0x55));
    goAsyncIOMgr.CheckErrors(0);
    EXPECT_EQ(display.xfb[0][0], 0x55);
    goAsyncIOMgr.mbDelayErrors = false;
    platform::dvd::Reset();
}
// POWER and RESET during a disc error act at once, whatever the requests' switch: after the clean-up the
// console turns off, or goes back to its system menu.
void SayCleanedUp()
{
    std::fprintf(stderr, "game cleaned up\n");
}

// A disc missing for good, the button pressed, and the watch: it must not return.
void PressDuringAMissingDisc(void (*press)())
{
    GetDiscErrorHooks().mpOnShutdownCleanup = SayCleanedUp;
    goAsyncIOMgr.mbPowerResetEnabled = false;
    const platform::dvd::DriveStep missing[] = {{DVD_STATE_NO_DISK, 1000000}};
    platform::dvd::ScriptDriveStates(missing, 1);
    press();  // delivered at the watch's first retrace
    goAsyncIOMgr.CheckErrors(0);
    std::fprintf(stderr, "the watch returned\n");
    std::exit(3);
}

using ErrorScreenDeathTest = ErrorScreen;

TEST_F(ErrorScreenDeathTest, PowerOrResetDuringADiscErrorLeaveAfterTheCleanUp)
{
    const struct
    {
        void (*press)();
        const char* leaves;
    } cases[] = {{platform::os::PressPowerButton, "game cleaned up\n.*OS: the console turns off"},
                 {platform::os::PressResetButton, "game cleaned up\n.*OS: back to the system menu"}};
    for (const auto& c : cases)
    {
        EXPECT_EXIT(PressDuringAMissingDisc(c.press), ::testing::ExitedWithCode(0), c.leaves);
    }
}

// Outside a disc error the console's requests are carried out at the disc layer's next pump, after the
// clean-up: power-off and the return to the menu only while logic leaves power and reset enabled, the
// return to the data manager in any case. A request that must wait leaves the pump to return.
void RequestAndPump(bool HKAsyncIOMgr_SP::*request, bool enabled)
{
    GetDiscErrorHooks().mpOnShutdownCleanup = SayCleanedUp;
    goAsyncIOMgr.mbPowerResetEnabled = enabled;
    goAsyncIOMgr.*request = true;
    goAsyncIOMgr.Update();
    std::fprintf(stderr, "the request waits\n");
    std::exit(3);
}

TEST_F(ErrorScreenDeathTest, TheConsolesRequestsLeaveAfterTheCleanUpWhenEnabled)
{
    const struct
    {
        bool HKAsyncIOMgr_SP::*request;
        bool enabled;
        int status;
        const char* leaves;
    } cases[] = {
        {&HKAsyncIOMgr_SP::mbPowerOffRequested, true, 0, "game cleaned up\n.*OS: the console turns off"},
        {&HKAsyncIOMgr_SP::mbReturnToMenuRequested, true, 0, "game cleaned up\n.*OS: back to the system menu"},
        {&HKAsyncIOMgr_SP::mbReturnToDataManagerRequested, false, 0, "game cleaned up\n.*OS: to the data manager"},
        {&HKAsyncIOMgr_SP::mbPowerOffRequested, false, 3, "the request waits"},
        {&HKAsyncIOMgr_SP::mbReturnToMenuRequested, false, 3, "the request waits"},
        {&HKAsyncIOMgr_SP::mbResetRequested, false, 3, "the request waits"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EXIT(RequestAndPump(c.request, c.enabled), ::testing::ExitedWithCode(c.status), c.leaves);
    }
}

// A reset outside a disc error restarts the program with the arguments it was started with (the restart
// is seen by the test in place of the new process); disabled, it waits.
std::vector<std::string> gRestartedWith;
int gCleanUps = 0;
void RecordRestart(const char* path, const char* const* arguments)
{
    gRestartedWith.assign(1, path != nullptr ? path : "");
    for (const char* const* a = arguments; a != nullptr && *a != nullptr; ++a)
    {
        gRestartedWith.push_back(*a);
    }
}

TEST_F(ErrorScreen, AResetRequestRestartsTheProgramWithItsArguments)
{
    const platform::os::ExecHandler previous = platform::os::SetExecHandler(RecordRestart);
    GetDiscErrorHooks().mpOnShutdownCleanup = +[] { ++gCleanUps; };
    gRestartedWith.clear();
    gCleanUps = 0;
    goAsyncIOMgr.mbPowerResetEnabled = false;
    goAsyncIOMgr.mbResetRequested = true;
    goAsyncIOMgr.Update();
    EXPECT_TRUE(gRestartedWith.empty()) << "disabled: the reset waits";
    EXPECT_TRUE(goAsyncIOMgr.mbResetRequested);
    goAsyncIOMgr.mbPowerResetEnabled = true;
    goAsyncIOMgr.Update();
    EXPECT_EQ(gCleanUps, 1);
    EXPECT_EQ(gRestartedWith, ::testing::internal::GetArgvs());
    EXPECT_FALSE(goAsyncIOMgr.mbResetRequested) << "a restart that comes back is not repeated";
    GetDiscErrorHooks().mpOnShutdownCleanup = nullptr;
    platform::os::SetExecHandler(previous);
    VISetBlack(0);  // the clean-up blanked the screen for the restart that did not happen
    VIFlush();
}
}  // namespace
