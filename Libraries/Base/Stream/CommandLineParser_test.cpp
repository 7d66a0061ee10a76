/*
 * Checks how keys get their values, what is ignored, which source wins and what goes to the game's
 * parser after "-e". Each case declares options on a new parser, passes strings through a made-up
 * argv and compares the stored values. Null and empty are told apart throughout: a required option
 * is null until given, and "" when its key came without a value.
 */
#include "Libraries/Base/Stream/CommandLineParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Libraries/Base/Stream/DTIniFile.h"

namespace
{
// The engine's own declarations.
void Declare(kyv::CommandLineParser& p)
{
    p.AddRequiredOption("g", "StartingGameName", "game");
    p.AddRequiredOption("l", "StartingLuName", "load unit");
    // One option has a default and the next has none, so an untouched default can be told from a
    // null value.
    p.AddOption("d", "DebugLevel", "debug", "0", false);
    p.AddOption("q", "Quiet", "quiet", nullptr, false);
}

// Puts a program name in front because parsing starts at entry 1. The argv pointers aim into args,
// which ends with this call; the parser keeps copies, so its values outlive them.
void Parse(kyv::CommandLineParser& p, std::vector<std::string> args, bool override = true)
{
    args.insert(args.begin(), "engine.elf");
    std::vector<char*> argv;
    for (std::string& a : args)
    {
        argv.push_back(&a[0]);
    }
    p.ParseCommandLine(argv.size(), argv.data(), override);
}

// The marker string keeps an undeclared option distinct from a declared one whose value is null.
const char* ValueOf(const kyv::CommandLineParser& p, const char* name)
{
    const kyv::CommandLineOption* o = p.GetOption(name);
    return o != nullptr ? o->GetValue() : "<no option>";
}
}  // namespace

// In the fourth case g is empty because another key follows it, in the last because nothing does.
// Neither counts as missing, since only a null value would.
TEST(CommandLineParser, KeyForms)
{
    struct Case
    {
        std::vector<std::string> args;
        const char* g;
        const char* l;
    };
    const Case cases[] = {
        {{"-gGAME", "-lLU"}, "GAME", "LU"},           {{"-g", "GAME", "-l", "LU"}, "GAME", "LU"},
        {{"--g", "GAME", "--l", "LU"}, "GAME", "LU"}, {{"-g", "-l", "LU"}, "", "LU"},
        {{"stray", "-l", "LU", "-g"}, "", "LU"},
    };
    for (const Case& c : cases)
    {
        kyv::CommandLineParser p;
        Declare(p);
        std::vector<std::string> args = c.args;
        Parse(p, args);
        EXPECT_STREQ(ValueOf(p, "g"), c.g) << c.args[0];
        EXPECT_STREQ(ValueOf(p, "l"), c.l) << c.args[0];
        EXPECT_TRUE(p.GetMissingRequiredOptions().IsEmpty());
        EXPECT_STREQ(ValueOf(p, "d"), "0");
        EXPECT_EQ(ValueOf(p, "q"), nullptr);
        EXPECT_EQ(p.GetGameSpecificParser(), nullptr);
    }
}

// "--StartingGameName" is read as an unknown key that takes GAME as its value, so g stays null.
// "-" and "--" name nothing, yet the "-lLU" behind them is still parsed.
TEST(CommandLineParser, LongNamesAndUnknownKeysAreIgnored)
{
    kyv::CommandLineParser p;
    Declare(p);
    Parse(p, {"--StartingGameName", "GAME", "-x", "1", "-", "--", "-lLU"});
    EXPECT_EQ(ValueOf(p, "g"), nullptr);
    EXPECT_STREQ(ValueOf(p, "l"), "LU");
    EXPECT_EQ(p.GetOption("StartingGameName"), nullptr);
    EXPECT_EQ(p.GetOption("G"), nullptr);  // short names are case-sensitive
    const DTVector<kyv::CommandLineOption>& missing = p.GetMissingRequiredOptions();
    ASSERT_EQ(missing.GetSize(), 1u);
    EXPECT_STREQ(missing[0].GetShortName(), "g");
    EXPECT_STREQ(missing[0].GetLongName(), "StartingGameName");
}

TEST(CommandLineParser, OverrideAndSettings)
{
    kyv::CommandLineParser keep;
    Declare(keep);
    Parse(keep, {"-gA", "-gB"}, false);
    EXPECT_STREQ(ValueOf(keep, "g"), "A");
    kyv::CommandLineParser replace;
    Declare(replace);
    Parse(replace, {"-gA", "-gB"}, true);
    EXPECT_STREQ(ValueOf(replace, "g"), "B");

    const std::string settings = "StartingGameName=Demo\nSTARTINGLUNAME=Start\nDebugLevel=3\n";
    DTIniFile store;
    // keepCase is false, so the text is stored in upper case and Demo comes back as DEMO.
    ASSERT_TRUE(store.Read("ENGINE.INI", settings.data(), settings.size(), false));
    // The command line wins over the settings; the settings fill what it did not give.
    kyv::CommandLineParser p;
    Declare(p);
    Parse(p, {"-lLEVEL1"}, true);
    p.ParseIniFile(store, false);
    EXPECT_STREQ(ValueOf(p, "g"), "DEMO");
    EXPECT_STREQ(ValueOf(p, "l"), "LEVEL1");
    EXPECT_STREQ(ValueOf(p, "d"), "3");
    EXPECT_TRUE(p.GetOption("g")->IsGiven());
    // With override set, the settings replace even a value from the command line: LEVEL1 becomes
    // START.
    p.ParseIniFile(store, true);
    EXPECT_STREQ(ValueOf(p, "l"), "START");
}

// Values after "-e" pile up per key in the order given, and "--cheat" gets "" because a key
// follows it.
TEST(CommandLineParser, GameSpecificArguments)
{
    kyv::CommandLineParser p;
    Declare(p);
    Parse(p, {"-gG", "-e", "--level", "3", "--level", "4", "--cheat", "-level", "3", "-lNOT"});
    EXPECT_STREQ(ValueOf(p, "g"), "G");
    EXPECT_EQ(ValueOf(p, "l"), nullptr);  // after -e nothing is the engine's
    kyv::CommandLineParser* game = p.GetGameSpecificParser();
    ASSERT_NE(game, nullptr);
    const kyv::CommandLineOption* level = game->GetOption("level");
    ASSERT_NE(level, nullptr);
    // Fatal on a wrong size, as the next lines index the list.
    ASSERT_EQ(level->GetValues().GetSize(), 2u);
    EXPECT_STREQ(level->GetValues()[0], "3");
    EXPECT_STREQ(level->GetValues()[1], "4");
    const kyv::CommandLineOption* cheat = game->GetOption("cheat");
    ASSERT_NE(cheat, nullptr);
    ASSERT_EQ(cheat->GetValues().GetSize(), 1u);
    EXPECT_STREQ(cheat->GetValues()[0], "");
    // A one-letter key with its value attached; the stray 3 is ignored.
    ASSERT_NE(game->GetOption("l"), nullptr);
    ASSERT_EQ(game->GetOption("l")->GetValues().GetSize(), 2u);
    EXPECT_STREQ(game->GetOption("l")->GetValues()[0], "evel");
    EXPECT_STREQ(game->GetOption("l")->GetValues()[1], "NOT");

    kyv::CommandLineParser last;
    Declare(last);
    // "-e" as the last argument leaves nothing to hand over, so no game parser is made.
    Parse(last, {"-gG", "-e"});
    EXPECT_EQ(last.GetGameSpecificParser(), nullptr);
}
