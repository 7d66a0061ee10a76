/*
 * Exercises the engine's start-up piece by piece: choosing the start language, comparing the build
 * stamp, reading the options, setting the quantisation registers and loading files from a test
 * disc. Small helpers build a settings store or an argument list, call the start-up function and
 * hand back its answer with its message. Much of the state involved outlives a test: the console
 * language, the report sink, gReport, the hardware layer and the sizes table. Tests therefore
 * reset it, or compare with its earlier value, and install a report sink just around the calls
 * they want to hear or silence.
 */
#include "Executable/EngineStartup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/framework/Controller/EFEngineController.h"
#include "Engine/framework/HardwareLayer/EFHardwareAbstractionLayer.h"
#include "Libraries/Base/Stream/CommandLineParser.h"
#include "Libraries/Base/Stream/DTIniFile.h"
#include "Libraries/Base/Stream/DTIniFile_testutil.h"
#include "Libraries/Base/Stream/DTLUSizesFile.h"
#include "Platform/DVD/DVDTestDisc.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSQuantize.h"
#include "Platform/SC/SC.h"

namespace
{
// Puts the console settings and the recorded console language back when a test body ends. Both are
// process-wide, so a test that calls Language declares a guard first; otherwise its last console
// language would carry over into later tests.
struct ConsoleGuard
{
    ~ConsoleGuard()
    {
        platform::sc::ResetSettings();
        EFEngineController::SetConsoleLanguage("");
    }
};

// Runs the language choice on a store made of the given entries, with the console set to the given
// language code. The recorded console language stays set afterwards, so a test can check it right
// after the call.
std::string Language(const std::vector<std::pair<std::string, std::string>>& entries, uint8_t console)
{
    platform::sc::SetLanguage(console);
    // Clears what an earlier call recorded, so that an empty mszConsoleLanguage afterwards means
    // this call recorded nothing.
    EFEngineController::SetConsoleLanguage("");
    DTIniFile store;
    testutil::FillSettings(store, entries);
    char out[4] = "??";
    GetEngineStartupLanguage(store, out);
    return out;
}

// Builds a stamp store and checks it against buildTime. An empty linked or stamp leaves that entry
// out of the store altogether, which is how the tests express a missing entry. The reason replaces
// whatever the caller's why held before.
bool Check(const std::string& linked, const std::string& stamp, const char* buildTime, std::string* why)
{
    DTIniFile store;
    std::vector<std::pair<std::string, std::string>> entries;
    if (!linked.empty())
    {
        entries.push_back({"LinkedAgainstEngine", linked});
    }
    if (!stamp.empty())
    {
        entries.push_back({"RelTimeStamp", stamp});
    }
    testutil::FillSettings(store, entries);
    // Starts as an empty string so that copying it into why is valid even if the check writes no
    // text.
    char text[512] = "";
    bool ok = CheckRelTimeStamp(store, buildTime, text, sizeof(text));
    *why = text;
    return ok;
}
}  // namespace

TEST(EngineStartupLanguage, ConsoleLanguageWinsWhenTheGameListsIt)
{
    ConsoleGuard guard;
    EXPECT_EQ(Language({{"AvailableLanguages", "EN-FR-DE"}}, SC_LANG_FRENCH), "FR");
    EXPECT_STREQ(EFEngineController::mszConsoleLanguage, "FR");
    // Written in lower case in the file: still matches (the reader folds case; so does the split).
    EXPECT_EQ(Language({{"AvailableLanguages", "en-fr-de"}}, SC_LANG_GERMAN), "DE");
    // Not listed: the default language, else EN.
    EXPECT_EQ(Language({{"AvailableLanguages", "EN-FR-DE"}, {"DefaultLanguage", "it"}}, SC_LANG_JAPANESE),
              "IT");
    // Japanese is not in the list and there is no DefaultLanguage, so the built-in EN is the
    // result.
    EXPECT_EQ(Language({{"AvailableLanguages", "EN-FR-DE"}}, SC_LANG_JAPANESE), "EN");
    // What is recorded is the console's own language, not the chosen one: the call above started
    // in EN and still recorded JA.
    EXPECT_STREQ(EFEngineController::mszConsoleLanguage, "JA");
    // Empty codes between dashes stay in the list and never match; the last code counts.
    EXPECT_EQ(Language({{"AvailableLanguages", "EN--KO"}}, SC_LANG_KOREAN), "KO");
    // Both Chinese settings map to ZH.
    EXPECT_EQ(Language({{"AvailableLanguages", "ZH"}}, SC_LANG_TRAD_CHINESE), "ZH");
}

TEST(EngineStartupLanguage, WithoutAvailableLanguagesTheConsoleIsNotRecorded)
{
    ConsoleGuard guard;
    // Without a list the French console plays no part: the default "de" is used, upper-cased to
    // DE, and nothing is recorded.
    EXPECT_EQ(Language({{"DefaultLanguage", "de"}}, SC_LANG_FRENCH), "DE");
    EXPECT_STREQ(EFEngineController::mszConsoleLanguage, "");
    EXPECT_EQ(Language({}, SC_LANG_FRENCH), "EN");
    // A console language without a code is recorded as none and matches nothing.
    EXPECT_EQ(Language({{"AvailableLanguages", "EN-FR"}}, 42), "EN");
    EXPECT_STREQ(EFEngineController::mszConsoleLanguage, "");
}

TEST(EngineStartupLanguage, ALongDefaultLanguageIsBounded)
{
    ConsoleGuard guard;
    // The buffer of 4 leaves room for three characters and the terminator, so "english" is cut to
    // "ENG" instead of running past the end.
    EXPECT_EQ(Language({{"DefaultLanguage", "english"}}, SC_LANG_ENGLISH), "ENG");
}

// The fields are compared from the year down to the second, and the first difference decides. Each
// case sets a lower field against a higher one: 17:23:00 has fewer seconds than 17:22:28 but a
// later minute, and May 01 has a smaller day than Apr 18 but a later month. The weekday is not
// matched with the date: "Tue May 01" passes for 2011, where that day was a Sunday.
TEST(RelTimeStamp, MustBeStrictlyLaterThanTheBuildTime)
{
    const char* build = "Apr 18 2011 17:22:28";
    std::string why;
    struct Case
    {
        const char* stamp;
        bool ok;
    } cases[] = {
        {"Mon Apr 18 17:22:28 2011", false},  // equal
        {"Mon Apr 18 17:22:29 2011", true},   // one second later
        {"Mon Apr 18 17:22:27 2011", false},  // one second earlier
        {"Mon Apr 18 17:23:00 2011", true},   // a later minute beats an earlier second
        {"Mon Apr 18 18:00:00 2010", false},  // the year decides first
        {"Tue May 01 00:00:00 2011", true},   // month before day
        {"Sun Mar 31 23:59:59 2011", false}, {"Wed apr 19 00:00:00 2011", true},  // month names ignore case
        {"Thu Jan 01 00:00:00 2012", true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Check("eitesmora_ret.elf", c.stamp, build, &why), c.ok) << c.stamp << ": " << why;
    }
    // The loop above checks just the answer; this repeats the equal stamp to check the reason as
    // well.
    EXPECT_FALSE(Check("eitesmora_ret.elf", "Mon Apr 18 17:22:28 2011", build, &why));
    EXPECT_NE(why.find("not newer"), std::string::npos) << why;
}

TEST(RelTimeStamp, BadStampsSayWhatIsWrong)
{
    const char* build = "Apr 18 2011 17:22:28";
    std::string why;
    // The stamp itself is good here, so the missing engine name alone must make the check fail.
    EXPECT_FALSE(Check("", "Mon Apr 18 17:22:29 2011", build, &why));
    EXPECT_NE(why.find("no LinkedAgainstEngine"), std::string::npos) << why;
    EXPECT_FALSE(Check("eitesmora_dbg.elf", "Mon Apr 18 17:22:29 2011", build, &why));
    EXPECT_NE(why.find("EITESMORA_DBG.ELF"), std::string::npos) << why;
    // Upper and lower case spellings of the engine's file name are both accepted.
    EXPECT_TRUE(Check("EITESMORA_RET.ELF", "Mon Apr 18 17:22:29 2011", build, &why)) << why;
    EXPECT_FALSE(Check("eitesmora_ret.elf", "Mon Xyz 18 17:22:29 2011", build, &why));
    EXPECT_NE(why.find("unknown month"), std::string::npos) << why;
    // An empty stamp means no RelTimeStamp entry at all, and it gets the same reason as text that
    // does not parse.
    EXPECT_FALSE(Check("eitesmora_ret.elf", "", build, &why));
    EXPECT_NE(why.find("not a time stamp"), std::string::npos) << why;
    // The engine's own build time is parsed too. An unknown month there fails the check with a
    // reason that points at the build time, although the stamp is good.
    EXPECT_FALSE(Check("eitesmora_ret.elf", "Mon Apr 18 17:22:29 2011", "Foo 18 2011 17:22:28", &why));
    EXPECT_NE(why.find("build time"), std::string::npos) << why;
}

// The day's upper limit follows from the month and year: 30 for April, 28 for February 2013, and
// 28 for 2100, which divides by 100 but not by 400. Day 0 would also make the stamp older than the
// build, yet the impossible day is what must be reported. The accepted stamps all lie after the
// build time, since they have to pass the comparison too.
TEST(RelTimeStamp, ImpossibleFieldsAreRefusedByName)
{
    const char* build = "Apr 18 2011 17:22:28";
    struct Case
    {
        const char* stamp;
        const char* why;  // empty: accepted
    } cases[] = {
        {"Mon Apr 99 17:22:29 2011", "impossible day, 99 (1 to 30)"},
        {"Mon Apr 18 -3:22:29 2011", "impossible hour, -3 (0 to 23)"},
        {"Mon Apr 00 17:22:29 2011", "impossible day, 0"},
        {"Mon Apr 31 17:22:29 2011", "impossible day, 31 (1 to 30)"},
        {"Tue Feb 29 00:00:00 2013", "impossible day, 29 (1 to 28)"},
        {"Mon Feb 29 00:00:00 2100", "impossible day, 29 (1 to 28)"},  // no leap year
        {"Tue Feb 29 00:00:00 2400", ""},                              // a leap year
        {"Wed Feb 29 00:00:00 2012", ""},
        {"Mon Apr 18 24:00:00 2011", "impossible hour, 24"},
        {"Mon Apr 18 17:60:00 2011", "impossible minute, 60"},
        {"Mon Apr 18 17:22:61 2011", "impossible second, 61"},
        {"Thu Dec 31 23:59:60 2015", ""},  // a leap second
        {"Mon Apr 18 17:22:29 0", "impossible year, 0"},
        // Numbers longer than their fields do not parse (none can overflow).
        {"Mon Apr 123456789012 17:22:29 2011", "is not a time stamp"},
    };
    for (const Case& c : cases)
    {
        std::string why;
        const bool ok = Check("eitesmora_ret.elf", c.stamp, build, &why);
        if (c.why[0] == '\0')
        {
            EXPECT_TRUE(ok) << c.stamp << ": " << why;
        }
        else
        {
            EXPECT_FALSE(ok) << c.stamp;
            // The expected text is looked for as a part of the reason, so some cases can leave out
            // the range in brackets.
            EXPECT_NE(why.find(c.why), std::string::npos) << c.stamp << ": " << why;
        }
    }
}

TEST(RelTimeStamp, TheEnginesBuildTimeIsItsFixedText)
{
    // Every build of this engine has the same build time: an equal stamp fails, a second later passes.
    std::string why;
    // Pins the text itself, because the stamps below are chosen around it: 17:22:28 is equal and
    // 17:22:29 is the first that passes. A different build time would need different stamps here.
    EXPECT_STREQ(gszEngineBuildTime, "Apr 18 2011 17:22:28");
    EXPECT_FALSE(Check("eitesmora_ret.elf", "Mon Apr 18 17:22:28 2011", gszEngineBuildTime, &why));
    EXPECT_NE(why.find("not newer"), std::string::npos) << why;
    EXPECT_TRUE(Check("eitesmora_ret.elf", "Mon Apr 18 17:22:29 2011", gszEngineBuildTime, &why)) << why;
}

namespace
{
// Collects report text. The sinks that fill it are lambdas without captures, so they can reach
// just a variable with static storage. Clear it before each capture, since the sinks append.
std::string gReport;

// Takes an argument list and settings entries through the option handling: declare, parse the
// command line, parse the settings, then fill the context. The options are declared before
// anything is parsed. The result is left in mOk and mContext, and the text of the last step in
// gReport.
struct Options
{
    explicit Options(std::vector<std::string> args,
                     const std::vector<std::pair<std::string, std::string>>& ini = {})
        : mArgs(std::move(args))
    {
        // Slot 0 holds the program's name, as in main. It has to go in before the pointers are
        // taken below, because inserting moves the strings.
        mArgs.insert(mArgs.begin(), "eitesmora_ret.elf");
        for (std::string& a : mArgs)
        {
            mArgv.push_back(&a[0]);
        }
        DeclareEngineOptions(mParser);
        mParser.ParseCommandLine((unsigned long)mArgv.size(), mArgv.data(), true);
        testutil::FillSettings(mSettings, ini);
        mParser.ParseIniFile(mSettings, false);
        // Emptied after the parsing, so gReport holds just what RetreiveCommandLineOptions says.
        // The sink comes off again afterwards; a test that wants later reports installs its own.
        gReport.clear();
        platform::os::SetReportSink([](const char* text) { gReport += text; });
        mOk = RetreiveCommandLineOptions(mParser, mContext);
        platform::os::SetReportSink(nullptr);
    }

    std::vector<std::string> mArgs;
    // Points into the strings of mArgs. Changing mArgs after construction, or copying the object,
    // would leave these pointers aimed at the wrong or freed text.
    std::vector<char*> mArgv;
    kyv::CommandLineParser mParser;
    DTIniFile mSettings;
    EFAppContext mContext;
    bool mOk = false;
};
}  // namespace

TEST(EngineOptions, NamesAreUpperCasedAndSwitchesRead)
{
    // Mixes both spellings of a value: attached, as in "-gdemo", and as the next argument, as in
    // "-l start".
    Options o({"-gdemo", "-l", "start", "-s", "lvl1", "-d", "yes", "-q", "0"});
    ASSERT_TRUE(o.mOk) << gReport;
    EXPECT_STREQ(o.mContext.mszStartingGameName, "DEMO");
    EXPECT_STREQ(o.mContext.mszStartingLuName, "START");
    EXPECT_STREQ(o.mContext.mszStartingLevelName, "LVL1");
    EXPECT_TRUE(o.mContext.mbEnableLogicDLLs);
    EXPECT_FALSE(o.mContext.mbQuietAsserts);
    EXPECT_EQ(o.mContext.mpGameSpecificParser, nullptr);
}

// Words and single letters count in either case, as do digits: y, Yes, T, True and 1 are true; no
// and f are false. In {"-d", "-q"} the second argument starts an option, so it is not taken as the
// value of -d and both stay false.
TEST(EngineOptions, BooleanValues)
{
    struct Case
    {
        std::vector<std::string> args;
        bool d;
        bool q;
    } cases[] = {
        {{"-d", "y", "-q", "True"}, true, true},
        {{"-d", "no", "-q", "1"}, false, true},
        {{"-d", "-q"}, false, false},  // no value: the default, false
        {{"-dT"}, true, false},
        {{"-d", "Yes", "-q", "f"}, true, false},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> args = {"-g", "G", "-l", "L"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Options o(args);
        ASSERT_TRUE(o.mOk) << gReport;
        EXPECT_EQ(o.mContext.mbEnableLogicDLLs, c.d) << c.args[0];
        EXPECT_EQ(o.mContext.mbQuietAsserts, c.q) << c.args[0];
    }
}

// A bare -R counts as set, unlike a bare -d or -q, which stays false. Just an explicit "no" keeps
// the first boot. In {"-R", "-d", "1"} the -d is not taken as the value of -R, so the answer is 0.
TEST(EngineOptions, TheRestartOptionEndsTheFirstBoot)
{
    struct Case
    {
        std::vector<std::string> args;
        int first;
    } cases[] = {
        {{}, 1}, {{"-R"}, 0}, {{"-R", "y"}, 0}, {{"-R1"}, 0}, {{"-R", "no"}, 1}, {{"-R", "-d", "1"}, 0},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> args = {"-g", "G", "-l", "L"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Options o(args);
        ASSERT_TRUE(o.mOk) << gReport;
        // Neither 0 nor 1, so an IsFirstBoot that leaves it unwritten fails the comparison below.
        int first = -1;
        EXPECT_EQ(EFHardwareAbstractionLayer::GetHardwareLayer()->GetRebootService()->IsFirstBoot(first), 0);
        EXPECT_EQ(first, c.first) << (c.args.empty() ? "no -R" : c.args.back());
        // The answer is kept in the hardware layer, not in the context. It is torn down after each
        // case because "-R no" expects 1 right after cases that expect 0.
        EFHardwareAbstractionLayer::DestroyHardwareLayer();
    }
}

// Each block builds its own Options, which empties gReport, so a message from one block cannot
// satisfy the next.
TEST(EngineOptions, MissingRequiredOptionsAreNamed)
{
    {
        Options o({"-l", "START"});
        EXPECT_FALSE(o.mOk);
        EXPECT_NE(gReport.find("Missing required option \"g\" (StartingGameName)"), std::string::npos)
            << gReport;
    }
    {
        Options o({"-g", "DEMO"});
        EXPECT_FALSE(o.mOk);
        EXPECT_NE(gReport.find("\"l\""), std::string::npos) << gReport;
    }
    {
        // Given without a value: as good as missing (the controller would stop on an empty name).
        Options o({"-g", "-l", "START"});
        EXPECT_FALSE(o.mOk);
        EXPECT_NE(gReport.find("\"g\": it was given without a value"), std::string::npos) << gReport;
    }
    {
        // 26 letters against a limit of 15: the name is refused with a report, not cut short.
        Options o({"-g", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "-l", "START"});
        EXPECT_FALSE(o.mOk);
        EXPECT_NE(gReport.find("longer than 15"), std::string::npos) << gReport;
        // A too-long name read from the settings file must lead the user there too.
        EXPECT_NE(gReport.find("StartingGameName in ENGINE.INI"), std::string::npos) << gReport;
    }
}

TEST(EngineOptions, SettingsSupplyWhatTheCommandLineLacks)
{
    Options fromIni({}, {{"StartingGameName", "inigame"}, {"StartingLuName", "inilu"}});
    ASSERT_TRUE(fromIni.mOk) << gReport;
    EXPECT_STREQ(fromIni.mContext.mszStartingGameName, "INIGAME");
    // The choice is made option by option: the command line's "cmd" beats "inigame", while the
    // unit name, which the command line lacks, still comes from the settings.
    Options both({"-g", "cmd"}, {{"StartingGameName", "inigame"}, {"StartingLuName", "inilu"}});
    ASSERT_TRUE(both.mOk) << gReport;
    EXPECT_STREQ(both.mContext.mszStartingGameName, "CMD");
    EXPECT_STREQ(both.mContext.mszStartingLuName, "INILU");
}

TEST(EngineOptions, UnknownOptionsAreReportedAndIgnored)
{
    // "-x" is followed by another option, so its value is empty. "-zvalue" splits after one letter
    // into "-z" and "value", and the last argument likewise into "-" with the byte 0x1B, and
    // "[2J". "--StartingGameName" is a settings name, so OTHER must not replace G.
    Options o({"-g", "G", "-x", "-l", "L", "--StartingGameName", "OTHER", "-zvalue", "-\x1B[2J"});
    ASSERT_TRUE(o.mOk) << gReport;
    EXPECT_STREQ(o.mContext.mszStartingGameName, "G");
    gReport.clear();
    platform::os::SetReportSink([](const char* text) { gReport += text; });
    ReportUnknownOptions(o.mParser);
    platform::os::SetReportSink(nullptr);
    EXPECT_NE(gReport.find("Unknown option \"-x\" (value \"\") ignored"), std::string::npos) << gReport;
    EXPECT_NE(gReport.find("Unknown option \"--StartingGameName\" (value \"OTHER\") ignored"),
              std::string::npos)
        << gReport;
    EXPECT_NE(gReport.find("long names serve ENGINE.INI only"), std::string::npos) << gReport;
    EXPECT_NE(gReport.find("Unknown option \"-z\" (value \"value\")"), std::string::npos) << gReport;
    // Binary bytes of an argument are shown escaped.
    EXPECT_NE(gReport.find("\"-\\x1B\" (value \"[2J\")"), std::string::npos) << gReport;
    // The raw escape byte, with which terminal control sequences begin, must not reach the report
    // in any form but the escaped one.
    EXPECT_EQ(gReport.find('\x1B'), std::string::npos);

    Options known({"-g", "G", "-l", "L", "-e", "-x"});
    gReport.clear();
    platform::os::SetReportSink([](const char* text) { gReport += text; });
    ReportUnknownOptions(known.mParser);
    platform::os::SetReportSink(nullptr);
    EXPECT_EQ(gReport, "");  // what follows -e is the game's
}

// What the user typed, as the report names it: "--key=value" as key and value, and every argument that is
// neither an option nor an option's value (never one that is, and nothing after -e).
TEST(EngineOptions, LongOptionsWithValuesAndOtherArgumentsAreReported)
{
    // Each case lists text the report must hold and text it must not. In {"one", "-x", "two",
    // "three"} the unknown -x still takes "two" as its value, so just "one" and "three" are stray.
    // An absent "Argument" rules out any stray-argument line at all.
    const struct
    {
        std::vector<std::string> args;
        std::vector<std::string> reported;
        std::vector<std::string> absent;
    } cases[] = {
        {{"--speed=fast", "stray"},
         {"Unknown option \"--speed\" (value \"fast\")", "Argument \"stray\" ignored"},
         {"speed=fast"}},
        {{"one", "-x", "two", "three"}, {"Argument \"one\"", "Argument \"three\""}, {"Argument \"two\""}},
        {{"-xvalue", "loose"}, {"Argument \"loose\""}, {"Argument \"-xvalue\""}},
        {{"-e", "game", "args"}, {}, {"Argument"}},
        {{"-egame", "args"}, {}, {"Argument"}},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> args = {"-g", "G", "-l", "L"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Options o(args);
        ASSERT_TRUE(o.mOk) << gReport;
        gReport.clear();
        platform::os::SetReportSink([](const char* text) { gReport += text; });
        // Both functions write through the same sink, so the checks below see their reports
        // joined.
        ReportUnknownOptions(o.mParser);
        ReportPositionalArguments((int)o.mArgv.size(), o.mArgv.data());
        platform::os::SetReportSink(nullptr);
        for (const std::string& line : c.reported)
        {
            EXPECT_NE(gReport.find(line), std::string::npos) << c.args[0] << ": " << line << "\n" << gReport;
        }
        for (const std::string& line : c.absent)
        {
            EXPECT_EQ(gReport.find(line), std::string::npos) << c.args[0] << ": " << line << "\n" << gReport;
        }
        EXPECT_EQ(gReport.find("\"G\""), std::string::npos) << "an option's value taken for an argument";
    }
}

// The exact spellings count: "-help" with one dash is no request. Neither is "-h" after -e, where
// the arguments belong to the game.
TEST(EngineOptions, HelpIsAskedByEitherSpellingBeforeTheGamesArguments)
{
    const struct
    {
        std::vector<std::string> args;
        bool help;
    } cases[] = {{{"-h"}, true},          {{"--help"}, true},      {{"-g", "G", "-h"}, true},
                 {{"-e", "-h"}, false},   {{"-help"}, false},      {{"-g", "H"}, false}};
    for (const auto& c : cases)
    {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "eitesmora_ret.elf");
        std::vector<char*> argv;
        for (std::string& a : args)
        {
            argv.push_back(&a[0]);
        }
        EXPECT_EQ(IsHelpRequest((int)argv.size(), argv.data()), c.help) << c.args[0];
    }
    // The usage names every option the engine declares.
    const std::string usage = EngineUsage();
    // The space after "-d", "-q" and "-e" keeps a longer word that merely begins with the same
    // letters from matching.
    for (const char* option : {"-g GAME", "-l UNIT", "-s LEVEL", "-d ", "-q ", "-e ", "-h, --help"})
    {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}

TEST(EngineOptions, GameSpecificOptionsReachTheContext)
{
    Options o({"-g", "G", "-l", "L", "-e", "--level", "3"});
    ASSERT_TRUE(o.mOk) << gReport;
    ASSERT_NE(o.mContext.mpGameSpecificParser, nullptr);
    // The context must point to the very object the parser holds, not to a second one.
    EXPECT_EQ(o.mContext.mpGameSpecificParser, o.mParser.GetGameSpecificParser());
}

TEST(EngineStartup, QuantisationRegistersLoadAndStoreTheSameTypeUnscaled)
{
    // Starts from cleared registers, so the zero checks on GQR0 and GQR6 below show that the
    // set-up leaves those two alone.
    platform::os::ResetQuantizationRegisters();
    SetQuantizationRegisters();
    const uint32_t types[4] = {OS_GQR_U8, OS_GQR_U16, OS_GQR_S8, OS_GQR_S16};
    for (uint32_t i = 0; i < 4; ++i)
    {
        // Each register packs two halves: the load type in bits 16 to 18 with its scale in bits 24
        // to 29, and the store type in bits 0 to 2 with its scale in bits 8 to 13. Index i checks
        // GQR 2 + i, so i = 3 is GQR5.
        uint32_t word = OSGetGQR(2 + i);
        EXPECT_EQ((word >> 16) & 7u, types[i]) << "GQR" << 2 + i << " load type";
        EXPECT_EQ(word & 7u, types[i]) << "GQR" << 2 + i << " store type";
        EXPECT_EQ((word >> 24) & 0x3Fu, 0u) << "load scale";
        EXPECT_EQ((word >> 8) & 0x3Fu, 0u) << "store scale";
    }
    EXPECT_EQ(OSGetGQR(0), 0u);
    EXPECT_EQ(OSGetGQR(6), 0u);
    platform::os::ResetQuantizationRegisters();
}

namespace
{
// Swallows reports in tests that provoke them on purpose.
void Quiet(const char*) {}
}  // namespace

TEST(EngineStartupFiles, SettingsComeFromTheDisc)
{
    platform::dvd::TestDisc disc;
    disc.Write("ENGINE.INI", "MaxFPS = 30\nStartingGameName=Demo\n");
    DTIniFile store;
    EXPECT_TRUE(ReadSettingsFile(store, "ENGINE.INI"));
    EXPECT_EQ(store.FindEntry("MaxFPS")->GetIntValue(), 30);
    EXPECT_STREQ(store.FindEntry("StartingGameName")->GetValue(), "DEMO");
    DTIniFile missing;
    EXPECT_FALSE(ReadSettingsFile(missing, "NOPE.INI"));
    EXPECT_EQ(missing.GetEntryCount(), 0u);

    // A file longer than the store keeps: the whole lines before the limit, and a false answer.
    std::string big;
    // The offset in each key makes it unique: K0, then K44 after the first line's 44 bytes, then
    // K89. The 6000 has to stay above DTIniFile::kReadBufferSize, or nothing would be cut off.
    while (big.size() < 6000)
    {
        big += "K" + std::to_string(big.size()) + "=" + std::string(40, 'x') + "\n";
    }
    disc.Write("BIG.INI", big);
    platform::os::SetReportSink(&Quiet);
    DTIniFile large;
    EXPECT_FALSE(ReadSettingsFile(large, "BIG.INI"));
    platform::os::SetReportSink(nullptr);
    // Finds the end of the last whole line that leaves at least one byte of the buffer free. With
    // a buffer of 100 bytes the search would start at index 98 and find the newline at 88, so 89
    // bytes and two lines would be kept.
    const size_t kept = big.rfind('\n', DTIniFile::kReadBufferSize - 2) + 1;
    EXPECT_EQ(large.GetFileSize(), kept);
    // Each kept line is one entry until the store's 64 are used up; the file size above counts the
    // kept lines beyond that too.
    EXPECT_EQ(large.GetEntryCount(),
              std::min<unsigned long>(64, std::count(big.begin(), big.begin() + kept, '\n')));
}

TEST(EngineStartupFiles, ASettingsFileWithoutEntriesSaysWhy)
{
    platform::dvd::TestDisc disc;
    // One usable line is enough for the store to count as read, as the last case shows. "Key=" has
    // an '=' but no value, so it is grouped with comments and blank lines, not with lines that
    // lack '='.
    struct Case
    {
        const char* file;  // null: not on the disc
        const char* why;   // null: the store has entries
    } cases[] = {
        {nullptr, "MINE.INI is missing from the disc folder"},
        {"", "MINE.INI is empty"},
        {"# only a comment\n\n   \n", "MINE.INI holds no setting (only comments"},
        {"Key=\n", "MINE.INI holds no setting (only comments, blank lines or entries without a value)"},
        {"StartingGameName DEMO\nStartingLuName START\n",
         "none of its lines is \"key = value\" (2 without '='"},
        {"StartingGameName DEMO\nStartingLuName=START\n", nullptr},
    };
    platform::os::SetReportSink(&Quiet);
    for (const Case& c : cases)
    {
        // A written file stays on the disc for the following cases, so the case without a file has
        // to be the first.
        if (c.file != nullptr)
        {
            disc.Write("MINE.INI", c.file);
        }
        DTIniFile store;
        // Starts as true, so the missing-file case shows that ReadSettingsFile really sets it to
        // false.
        bool opened = true;
        ReadSettingsFile(store, "MINE.INI", &opened);
        EXPECT_EQ(opened, c.file != nullptr);
        char why[512] = "";
        EXPECT_EQ(DescribeUnreadSettings(store, "MINE.INI", opened, why, sizeof(why)), c.why != nullptr);
        if (c.why != nullptr)
        {
            EXPECT_NE(std::string(why).find(c.why), std::string::npos) << why;
        }
    }
    platform::os::SetReportSink(nullptr);
}

TEST(EngineStartupFiles, TheSizesTableComesFromTheWorkingFolder)
{
    platform::dvd::TestDisc disc;
    // The table is a single shared object that may already hold entries from elsewhere, so the
    // missing-file check compares with the count before and not with zero.
    DTLUSizesFile& table = DTLUSizesFile::GetInstance();
    // No table on the disc: nothing changes.
    const unsigned long before = table.GetEntryCount();
    LoadLoadUnitSizes();
    EXPECT_EQ(table.GetEntryCount(), before);
    disc.Write("lusizes.tbl", "\"STARTUP\\TEST\\TEST.WII\" = 4160\n");
    LoadLoadUnitSizes();
    EXPECT_TRUE(table.IsLoaded());
    // The quotes around the name in the file are not part of the key, so the lookup leaves them
    // out.
    EXPECT_EQ(table.GetSize("STARTUP\\TEST\\TEST.WII"), 4160u);
}
