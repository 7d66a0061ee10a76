// Fuzz target of the start-up's outside input as the engine reads it: "ENGINE.INI" (the settings, the
// options it supplies and the start language), "RELTIMESTAMP.INI" (the logic modules' build stamp,
// checked against the engine's build time) and the command line (the input split at its zero bytes),
// with every report the start-up makes of them.
#include <cstring>
#include <string>

#include "Engine/framework/Controller/EFAppContext.h"
#include "Executable/EngineStartup.h"
#include "Libraries/Base/Stream/CommandLineParser.h"
#include "Libraries/Base/Stream/DTIniFile.h"
#include "Platform/OS/OS.h"
#include "Testing/FuzzTarget.h"

namespace
{
const bool kQuiet = (platform::os::SetReportSink(testutil::RequirePrintableReport), true);

// A store as the start-up fills one from a file's bytes: upper-cased, at most the read buffer.
void Fill(DTIniFile& store, const std::string& bytes)
{
    const size_t limit = DTIniFile::kReadBufferSize;
    const size_t size = bytes.size() < limit ? bytes.size() : limit;
    store.Read("ENGINE.INI", bytes.data(), static_cast<unsigned long>(size), false);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    testutil::FuzzInput input(data, size);
    const std::string engineIni = input.Piece();
    const std::string stampIni = input.Piece();
    const std::string line = input.Rest();

    DTIniFile settings;
    Fill(settings, engineIni);
    char why[512];
    DescribeUnreadSettings(settings, "ENGINE.INI", true, why, sizeof(why));
    char language[4];
    GetEngineStartupLanguage(settings, language);

    testutil::FuzzArguments arguments("eitesmora_ret.elf", line);
    kyv::CommandLineParser parser;
    DeclareEngineOptions(parser);
    parser.ParseCommandLine(arguments.Count(), arguments.Argv(), true);
    ReportUnknownOptions(parser);
    parser.ParseIniFile(settings, false);
    EFAppContext context;
    RetreiveCommandLineOptions(parser, context);

    DTIniFile stamps;
    Fill(stamps, stampIni);
    if (!DescribeUnreadSettings(stamps, "RELTIMESTAMP.INI", true, why, sizeof(why)))
    {
        CheckRelTimeStamp(stamps, "Apr 18 2011 17:22:28", why, sizeof(why));
    }
    return 0;
}

void WriteFuzzSeeds(testutil::FuzzSeeds& seeds)
{
    const std::string engineIni =
        "# Engine settings of the demo disc.\n"
        "StartingGameName = DEMO\nStartingLuName = START\nDefaultLanguage = EN\n"
        "AvailableLanguages = EN-FR-DE\nDisableSoundEngine = false\nStartingLevelName = L1\n";
    const std::string stamp =
        "LinkedAgainstEngine = eitesmora_ret.elf\nRelTimeStamp = Mon Apr 18 17:22:29 2011\n";
    const char arguments[] =
        "-g\0demo\0-l\0START\0-x\0-e\0--level\0"
        "3";
    seeds.Add("demo", testutil::FuzzPiece(engineIni) + testutil::FuzzPiece(stamp) +
                          std::string(arguments, sizeof(arguments) - 1));
    seeds.Add("no_equals", testutil::FuzzPiece("StartingGameName DEMO\nStartingLuName START\n") +
                               testutil::FuzzPiece("RelTimeStamp = Mon Feb 29 24:61:00 2013\n") + "-gDEMO");
    seeds.Add("stamp_only", testutil::FuzzPiece("") +
                                testutil::FuzzPiece("LinkedAgainstEngine=EITESMORA_RET.ELF\r\n"
                                                    "RelTimeStamp=Thu Dec 31 23:59:60 2015\r\n") +
                                std::string("-g\0-l\0LU", 8));
}
