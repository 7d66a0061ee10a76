// gApiGame, gApiConsole and gApiMetrics through their tables: the frame times against what the engine
// controller's frame loop measured, the pause flags on a world of objects, languages, the language table,
// and the placeholders.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Libraries/H/HomeMenu/HomeMenu.h"
#include "Engine/Libraries/H/Kernel/HKAssembly_BC.h"
#include "Engine/Libraries/H/Kernel/LogicModuleTestUtil.h"
#include "Engine/framework/Controller/EFEngineController.h"
#include "Engine/framework/LogicApi/EFApiReport.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/World/GameObjectWorld_testutil.h"
#include "Libraries/Base/Stream/DTIniFile.h"
#include "Platform/OS/OS.h"

namespace
{
// Lays the ApiGame_ struct over the raw slot array, so every check below calls through the table
// by member position. The cast checks nothing: the member order of ApiGame_ must match the slot
// order.
const ApiGame_& G()
{
    return *reinterpret_cast<const ApiGame_*>(gApiGame);
}

// The entries that read the engine controller run against a real one, whose frames last 20 ms of console
// time (the manual clock). A controller builds and tears down the engine's managers, the audio library
// among them, which the other tests of this program keep: each such test runs in a process of its own and
// reports its checks through its exit code and its error output.
class ControllerProcess
{
public:
    // The order matters: the manual clock, the static sample ring and the start-up record must be
    // set before the controller is built from them. The language codes are lower case on purpose,
    // so that a later check can see them upper-cased. Reports are dropped last, which leaves out
    // whatever start-up reported.
    ControllerProcess()
    {
        platform::os::UseManualClock(0);
        EFEngineController::ResetFrameSampleRing();
        std::strcpy(mContext.mszStartingGameName, "DEMO");
        std::strcpy(mContext.mszStartingLuName, "START");
        std::strcpy(mContext.mszStartingLevelName, "L7");
        std::strcpy(mContext.mszAudioLanguage, "en");
        std::strcpy(mContext.mszTextLanguage, "fr");
        // Nothing deletes the controller: Finish leaves through _exit, so it lives until the
        // process ends.
        mpController = new EFEngineController(mContext);
        ApiForgetReports();
    }
    EFEngineController& Controller() { return *mpController; }
    // Counts a failure and carries on, so one run prints every failed check. The parent process
    // sees only the exit code and the error output, which is why the checks are not googletest
    // macros.
    void Check(bool ok, const std::string& what)
    {
        if (!ok)
        {
            std::fprintf(stderr, "check failed: %s\n", what.c_str());
            ++muiFailures;
        }
    }
    // Ends the process: 0 when every check held.
    [[noreturn]] void Finish()
    {
        // The parent searches this line for "0 checks failed". That text is also part of "10
        // checks failed", so the exit code is what really separates success from failure.
        std::fprintf(stderr, "%u checks failed\n", muiFailures);
        std::fflush(stderr);
        // _exit runs no static destructors or exit handlers and flushes no stdio buffers, hence
        // the flush before it.
        _exit(muiFailures == 0 ? 0 : 1);
    }

private:
    EFAppContext mContext;
    EFEngineController* mpController = nullptr;
    unsigned muiFailures = 0;
};

// The tolerance is inclusive. A NaN on either side, or two equal infinities, gives a NaN
// difference and so false.
bool Near(double a, double b, double tolerance)
{
    return std::fabs(a - b) <= tolerance;
}

void FrameTimesAreWhatTheFrameLoopMeasured()
{
    ControllerProcess p;
    // A double-precision model of the ring: ten samples starting at 20 ms, the first frame's 0 s clamped
    // to 0.1 ms, every later frame 20 ms; the speed factor set through the table from the second frame on.
    std::vector<double> ring(10, 0.02);
    // Fourteen frames are more than the ten slots, so the ring wraps: frame 11 overwrites slot 0
    // and with it the clamped first sample.
    for (uint32_t i = 0; i < 14; ++i)
    {
        EFDeltaTime times;
        p.Controller().ComputeDeltaTime(times);  // the frame loop's time step
        const double sample = i == 0 ? 0.0 : 0.02;
        // Samples are held between 0.1 ms and 50 ms. After frame 1 the mean is (0.0001 + 9 * 0.02)
        // / 10 = 0.01801 s; it stays there through frame 10 and becomes 0.02 s in frame 11.
        ring[i % 10] = std::min(0.05, std::max(0.0001, sample));
        double mean = 0.0;
        for (double s : ring)
            mean += s;
        mean /= 10.0;
        const double factor = i == 0 ? 1.0 : 0.5;
        const std::string at = " in frame " + std::to_string(i + 1);
        // These three compare exactly, because the table should hand out the very values the frame
        // loop stored. The model below is computed in double precision and needs a tolerance.
        p.Check(G().GetFrameRealDeltaTime() == times.mfRealDeltaTime, "smoothed time as measured" + at);
        p.Check(G().GetFrameDeltaTime() == times.mfDeltaTime, "scaled time as measured" + at);
        p.Check(G().GetFrameUnalteredDeltaTime() == times.mfUnalteredDeltaTime, "unclamped time as measured" + at);
        p.Check(Near(G().GetFrameRealDeltaTime(), mean, 1e-6), "smoothed time against the model" + at);
        p.Check(Near(G().GetFrameDeltaTime(), mean * factor, 1e-6), "scaled time against the model" + at);
        // The raw sample skips both clamp and mean: in frame 1 it is 0 while the smoothed time is
        // already 0.01801 s.
        p.Check(Near(G().GetFrameUnalteredDeltaTime(), sample, 1e-6), "unclamped time against the model" + at);
        // Set after the checks of frame 1, so the factor first shows in frame 2: 0.01801 * 0.5 =
        // 0.009005 s.
        if (i == 0)
        {
            p.Check(G().SetGlobalSpeedFactor(0.5f) == EFR_OK, "speed factor 0.5");
        }
        // The clock moves only here, after the time step was taken, which is why the first frame
        // measures 0 s and each later one 20 ms.
        platform::os::AdvanceManualTime(OSMillisecondsToTicks(20LL));
    }
    float factor = 0.0f;
    p.Check(G().GetGlobalSpeedFactor(&factor) == EFR_OK && factor == 0.5f, "the factor reads back");
    p.Check(G().GetGlobalSpeedFactor(nullptr) == EFR_NULL_POINTER, "a null out");
    // Factors that would make frame times negative or not finite are refused and reported.
    logictest::ReportCapture report;
    // NaN needs its own case: it compares false with everything, so a plain test for less than
    // zero would let it pass.
    for (float bad : {-1.0f, NAN, INFINITY})
    {
        p.Check(G().SetGlobalSpeedFactor(bad) == EFR_OUT_OF_RANGE, "a bad factor refused");
    }
    p.Check(report.Says("SetGlobalSpeedFactor"), "a message");
    p.Check(G().GetGlobalSpeedFactor(&factor) == EFR_OK && factor == 0.5f, "the factor kept");
    p.Check(G().SetGlobalSpeedFactor(0.0f) == EFR_OK, "a stopped game is a valid one");
    p.Finish();
}

void LanguagesResetQuitAndStartUpRecord()
{
    ControllerProcess p;
    p.Check(std::strcmp(G().GetAudioLanguage(), "EN") == 0, "audio language from the start-up record");
    p.Check(std::strcmp(G().GetTextLanguage(), "FR") == 0, "text language from the start-up record");
    G().SetLanguages("fr", "de");
    p.Check(std::strcmp(G().GetAudioLanguage(), "FR") == 0 && std::strcmp(G().GetTextLanguage(), "DE") == 0,
            "upper-cased");
    G().SetLanguages("ita", "es");
    p.Check(std::strcmp(G().GetAudioLanguage(), "IT") == 0, "two letters kept");
    // Both calls pair a missing audio code with a valid text code. The text language must stay
    // "ES" from the call before, which shows that the pair is taken whole or not at all.
    G().SetLanguages(nullptr, "en");
    G().SetLanguages("", "en");
    p.Check(std::strcmp(G().GetTextLanguage(), "ES") == 0, "a missing code changes neither");
    p.Check(std::strcmp(G().GetStartupLevelName(), "L7") == 0, "starting level");
    G().ResetGame();
    // Tested with a mask, since the run flags are a bit set and other bits may be on as well.
    p.Check((p.Controller().GetRunFlags() & EFEngineController::RUN_RESET) != 0, "reset requested");
    G().QuitGame(4);
    p.Check((p.Controller().GetRunFlags() & EFEngineController::RUN_QUIT) != 0, "quit requested");
    p.Check(EFEngineController::muiQuitReason == 4, "quit reason");
    const ApiDemoLaunchParams_ launch = G().GetDemoLaunchData();
    for (uint32_t w : launch.mauiWords)
    {
        p.Check(w == 0xFFFFFFFFu, "demo-launch record");
    }
    // The frame-rate entries of gApiGraphics act on the same controller: "MaxFPS" is absent (30).
    const ApiGraphics_& gfx = *reinterpret_cast<const ApiGraphics_*>(gApiGraphics);
    gfx.SetFPS(120);
    p.Check(Near(p.Controller().GetFramePeriod(), 1.0 / 30.0, 1e-7) && gfx.GetFPS() == 30, "capped at 30");
    gfx.SetFPS(25);
    p.Check(gfx.GetFPS() == 25, "25 frames a second");
    gfx.SetFPS(0);
    // The negated comparison accepts an infinite period as well as a huge finite one; Near could
    // not compare infinities.
    p.Check(!(p.Controller().GetFramePeriod() < 1.0e30f) && gfx.GetFPS() == 0, "0: no limit, not 1 / 0");
    // Only the difference of two readings is checked, so the clock time already used up does not
    // matter.
    const float before = G().GetSecondsFromTick();
    platform::os::AdvanceManualTime(OSMillisecondsToTicks(1500LL));
    p.Check(Near(G().GetSecondsFromTick() - before, 1.5, 1e-4), "seconds from the tick counter");
    p.Finish();
}

// gApiGame's and gApiHud's HOME-button menu switches reach the controller's switches and the menu's flags.
void HomeMenuSwitchesOfBothTables()
{
    ControllerProcess p;
    const ApiHud_& hud = *reinterpret_cast<const ApiHud_*>(gApiHud);
    // Each switch is set through one table and read through the other or from the controller,
    // which proves that both tables share one state.
    G().SetAllowedHomeMenuFlag(1);
    p.Check(EFEngineController::IsHomeMenuAllowed() && hud.GetAllowHomeMenuFlag() == 1, "allowed through gApiGame");
    hud.SetAllowHomeMenuFlag(0);
    p.Check(!EFEngineController::IsHomeMenuAllowed() && hud.GetAllowHomeMenuFlag() == 0, "forbidden through gApiHud");
    hud.SetAllowHomeMenuFlag(7);
    p.Check(hud.GetAllowHomeMenuFlag() == 1, "any non-zero value allows");
    // Assigned directly to start from a known word. The checks that follow compare the whole word,
    // so a stray or lost bit fails them too.
    goHomeMenu.muiOptions = HomeMenu::kOptionHomeButton2;
    G().SetHomeMenuClassicCtr(1);
    p.Check(goHomeMenu.muiOptions == (HomeMenu::kOptionHomeButton2 | HomeMenu::kOptionClassicController),
            "classic support set, the variant kept");
    hud.SetHomeMenuClassicCtrSupport(0);
    p.Check(goHomeMenu.muiOptions == HomeMenu::kOptionHomeButton2, "classic support cleared");
    // The two variants exclude each other: choosing the second must clear the flag of the first,
    // and the other way round.
    hud.UseHomeButton2();
    hud.UseHomeButton3();
    p.Check(goHomeMenu.muiOptions == HomeMenu::kOptionHomeButton3, "only the second variant's flag");
    hud.UseHomeButton2();
    p.Check(goHomeMenu.muiOptions == HomeMenu::kOptionHomeButton2, "back to the first");
    p.Finish();
}
}  // namespace

// EXPECT_EXIT runs the function in a child process, so its clock, controller and menu flags never
// reach the other tests. The function must end through Finish; if it returned, the test would
// fail. Googletest runs suites whose names end in DeathTest before the others.
TEST(ApiGameControllerDeathTest, HomeMenuSwitchesOfBothTables)
{
    EXPECT_EXIT(HomeMenuSwitchesOfBothTables(), ::testing::ExitedWithCode(0), "0 checks failed");
}

TEST(ApiGameControllerDeathTest, FrameTimesAreWhatTheFrameLoopMeasured)
{
    EXPECT_EXIT(FrameTimesAreWhatTheFrameLoopMeasured(), ::testing::ExitedWithCode(0), "0 checks failed");
}

TEST(ApiGameControllerDeathTest, LanguagesResetQuitAndStartUpRecord)
{
    EXPECT_EXIT(LanguagesResetQuitAndStartUpRecord(), ::testing::ExitedWithCode(0), "0 checks failed");
}

TEST(ApiGameTest, LanguageTableSettingsStoredValuesAndPlaceholders)
{
    HKAssembly_BC::Terminate();
    Init_cons();
    ApiForgetReports();
    // Covers the first and last index, the neighbours 28 and 29, and a name with a byte above
    // 0x7F. The hex escape in that name ends after FC because k is not a hex digit.
    struct Case
    {
        unsigned long index;
        const char* name;
        const char* code;
    } cases[] = {{0, "Abkhazian", "AB"}, {28, "English", "EN"}, {29, "English UK", "EK"}, {42, "German", "DE"},
                 {112, "Spanish", "ES"}, {134, "Volap\xFCk", "VO"}, {140, "Zulu", "ZU"}};
    for (const Case& c : cases)
    {
        const IsoLanguageInfo_* info = G().GetLanguageInfo(c.index);
        ASSERT_NE(info, nullptr) << c.index;
        EXPECT_STREQ(info->mszName, c.name);
        EXPECT_STREQ(info->mszCode, c.code);
        // The distance from one record to the next is 23 bytes: a 20-byte name plus two letters
        // and their terminator, without padding.
        EXPECT_EQ(reinterpret_cast<const char*>(info + 1) - reinterpret_cast<const char*>(info), 23);
    }
    for (unsigned long i = 0; i < kIsoLanguageCount; ++i)
    {
        const IsoLanguageInfo_* info = G().GetLanguageInfo(i);
        EXPECT_EQ(std::strlen(info->mszCode), 2u) << i;
        EXPECT_EQ(info->mszName[19], '\0') << i;
    }
    // Index 140 is the last entry, so 141 is the first one out of range.
    EXPECT_EQ(G().GetLanguageInfo(141), nullptr);

    // With the setting present the result would depend on the ini file, so the check runs only
    // without it.
    if (DTIniFile::GetInstance().FindEntry("AvailableLanguages") == nullptr)
    {
        EXPECT_STREQ(G().GetSupportedLanguages(), "") << "no setting: the buffer as it was (empty at start)";
    }

    EXPECT_EQ(G().GetCheatStatus(), 0ul);
    G().SetCheatStatus(0x1234);
    EXPECT_EQ(G().GetCheatStatus(), 0x1234ul);
    // Put back to 0, as the value outlives this test within the process.
    G().SetCheatStatus(0);
    G().SetGameLogicPausedFlag(1);
    EXPECT_EQ(G().GetGameLogicPausedFlag(), 1);
    G().SetGameLogicPausedFlag(0);
    EXPECT_EQ(G().GetSystemRegion(), 0);
    G().GenerateUserMessageError(3);

    const ApiConsole_& console = *reinterpret_cast<const ApiConsole_*>(gApiConsole);
    console.SetPrimDisplayFlag(0xFF);
    EXPECT_EQ(console.GetPrimDisplayFlag(), 0ul);
    const ApiMetrics_& metrics = *reinterpret_cast<const ApiMetrics_*>(gApiMetrics);
    uint8_t record[64];
    // A non-zero fill makes a getter that merely cleared the record show up as well.
    std::memset(record, 0xA5, sizeof(record));
    metrics.MetricsGetAudio(reinterpret_cast<_MetricsAudio*>(record));
    metrics.MetricsGetCollision(reinterpret_cast<_MetricsCollision*>(record));
    for (uint8_t b : record)
    {
        EXPECT_EQ(b, 0xA5) << "the getters write nothing";
    }
    char name[] = "fps";
    EXPECT_EQ(metrics.MetricsAddMetric(name, record, 4), EFR_FAILURE);
    EXPECT_EQ(metrics.MetricsRemoveMetric(name), EFR_FAILURE);
    metrics.RetailMetricsSetHero(1);
    metrics.RetailMetricsSaveFile("x");
    EXPECT_EQ(gApiMetrics[7], reinterpret_cast<EFApiSlot>(ApiMetricsNotInit));
    HKAssembly_BC::Terminate();
}

// Two objects differ only in logic flag 0x1, which makes an object follow the global pause; the
// second one shows that the others are left alone.
TEST(ApiGamePauseTest, PauseFlagsPauseTheObjectsThatFollowThem)
{
    gotest::TestWorld world(2, {}, 16);
    const unsigned long follows = world.Create();
    const unsigned long ignores = world.Create();
    gotest::Api().SetLogicFlag(follows, 0x1);
    G().SetGlobalPauseFlag(0x4);
    EXPECT_EQ(gotest::Api().GetLogicFlags(follows) & 0x7C, 0ul) << "only bit 0x1 touches objects";
    // One shared bit is enough: only 0x4 is set, yet the query for 0x5 answers 1.
    EXPECT_EQ(G().IsGlobalPauseFlagSet(0x5), 1);
    G().ResetGlobalPauseFlag(0x4);
    G().Pause(1);
    EXPECT_EQ(G().GetGlobalPauseFlag(), 0xFFFFFFFFul);
    // Pause(1) sets all 32 bits, bit 0x1 among them, so the following object is paused. The mask
    // 0x74 is 0x7C without 0x8, the physics pause bit, which an object without a physics object
    // does not take.
    EXPECT_EQ(gotest::Api().GetLogicFlags(follows) & 0x74, 0x74ul);
    EXPECT_EQ(gotest::Api().GetLogicFlags(ignores) & 0x7C, 0ul);
    G().Pause(0);
    EXPECT_EQ(G().GetGlobalPauseFlag(), 0ul);
    EXPECT_EQ(G().IsGlobalPauseFlagSet(0x1), 0);
    EXPECT_EQ(gotest::Api().GetLogicFlags(follows) & 0x7C, 0ul);
}
