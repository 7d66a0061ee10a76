// Fuzz target of the option parser: any arguments (the input split at its zero bytes), with the engine's
// kind of options declared (required, optional, multi-valued), parsed with and without override, then
// completed from a settings store and queried, the game's own options after "-e" included.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Libraries/Base/Stream/CommandLineParser.h"
#include "Libraries/Base/Stream/DTIniFile.h"
#include "Libraries/Base/System/DTSystem.h"
#include "Testing/FuzzTarget.h"

namespace
{
// The initialiser installs the report sink through the comma operator before any input is run; the
// bool only gives that call a place to stand.
const bool kQuiet = (dtsystem::SetReportSink(testutil::RequirePrintableReport), true);

// Aborts instead of returning, since the fuzzer takes a crash as its finding and keeps the input
// that caused it.
void Require(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "command-line fuzz: %s\n", what);
        std::abort();
    }
}

// Checks rules that hold for any input, on the engine's parser and the game's alike. The names mix
// declared keys with undeclared ones, the empty string and a long name, so lookups that fail are
// exercised too.
void QueryAll(const kyv::CommandLineParser& parser)
{
    for (const char* name : {"g", "l", "d", "s", "q", "m", "e", "", "StartingGameName"})
    {
        const kyv::CommandLineOption* option = parser.GetOption(name);
        if (option != nullptr)
        {
            Require(std::strcmp(option->GetShortName(), name) == 0, "an option found by another name");
            for (const char* value : option->GetValues())
            {
                Require(value != nullptr, "a null value kept");
            }
        }
    }
    for (const kyv::CommandLineOption& missing : parser.GetMissingRequiredOptions())
    {
        Require(missing.GetValue() == nullptr, "a given option reported missing");
    }
    for (const kyv::CommandLineOption& unknown : parser.GetUnknownOptions())
    {
        Require(parser.GetOption(unknown.GetShortName()) == nullptr, "a known option reported unknown");
    }
}
}  // namespace

// Takes the input apart in a fixed order: one byte whose low bit is the override flag, a settings
// piece, then the arguments. Parser and store are new for each input, so no option carries over
// between runs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    testutil::FuzzInput input(data, size);
    const bool override = (input.Byte() & 1) != 0;
    const std::string settings = input.Piece();
    const std::string line = input.Rest();
    testutil::FuzzArguments arguments("eitesmora_ret.elf", line);
    kyv::CommandLineParser parser;
    parser.AddRequiredOption("g", "StartingGameName", "game name");
    parser.AddRequiredOption("l", "StartingLuName", "starting LU name");
    parser.AddOption("d", "EnableLogicDLLs", "logic modules", nullptr, false);
    parser.AddOption("s", "StartingLevelName", "level", "", false);
    parser.AddOption("m", "Mods", "a multi-valued option", nullptr, true);
    parser.ParseCommandLine(arguments.Count(), arguments.Argv(), override);
    DTIniFile store;
    store.Read("ENGINE.INI", settings.data(), static_cast<unsigned long>(settings.size()), false);
    // Uses the opposite flag, so an input that keeps first values on the command line lets the
    // settings replace them, and the other way round.
    parser.ParseIniFile(store, !override);
    QueryAll(parser);
    if (const kyv::CommandLineParser* game = parser.GetGameSpecificParser())
    {
        QueryAll(*game);
    }
    return 0;
}

// Each seed follows the order in which the target reads: flag byte, settings piece, arguments.
void WriteFuzzSeeds(testutil::FuzzSeeds& seeds)
{
    const std::string settings = testutil::FuzzPiece("StartingGameName = DEMO\nStartingLuName = START\n");
    // Puts zero bytes between arguments only, where the target splits them.
    auto line = [](std::vector<std::string> args)
    {
        std::string out;
        for (size_t i = 0; i < args.size(); ++i)
        {
            out += (i != 0 ? std::string(1, '\0') : std::string()) + args[i];
        }
        return out;
    };
    seeds.Add("engine", "\x01" + settings + line({"-g", "DEMO", "-lSTART", "--s", "L1", "-d", "-q", "0"}));
    // The flag byte here is zero, so its length is passed explicitly; as a plain C string it would
    // be empty and the flag would be lost.
    seeds.Add("game_options",
              std::string("\x00", 1) + settings +
                  line({"-g", "-l", "LU", "-e", "--level", "3", "--level", "4", "--cheat", "-xyz"}));
    seeds.Add("unknown",
              "\x01" + settings + line({"--StartingGameName", "X", "-m", "a", "-m", "-", "--", "stray"}));
}
