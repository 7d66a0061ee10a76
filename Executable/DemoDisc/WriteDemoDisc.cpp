// Writes the demo disc folder: the demo game's starting load unit with its sizes table, a copy of the
// engine settings, and the logic modules' build stamp "RELTIMESTAMP.INI", one second after the engine's
// build time (read from the file the build wrote when it stamped the engine).
//   write_demo_disc <disc folder> <ENGINE.INI to copy, or - to leave the folder's own> <engine build time
//                   file (seconds since 1970, UTC)>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace
{
int Fail(const std::string& message)
{
    std::fprintf(stderr, "write_demo_disc: %s\n", message.c_str());
    return 1;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        return Fail("usage: write_demo_disc <disc folder> <ENGINE.INI> <build time file>");
    }
    const std::string disc = argv[1];
    std::string error;

    if (std::string(argv[2]) != "-")
    {
        std::vector<uint8_t> settings;
        if (!lub::ReadFileBytes(argv[2], &settings))
        {
            return Fail(std::string("cannot read ") + argv[2]);
        }
        if (!lub::WriteFileBytes(disc + "/ENGINE.INI", settings, &error))
        {
            return Fail(error);
        }
    }

    std::vector<uint8_t> epochText;
    long long epoch = 0;
    if (!lub::ReadFileBytes(argv[3], &epochText) ||
        std::sscanf(std::string(epochText.begin(), epochText.end()).c_str(), "%lld", &epoch) != 1)
    {
        return Fail(std::string("cannot read the build time from ") + argv[3]);
    }
    std::time_t stampTime = (std::time_t)(epoch + 1);
    std::tm utc;
    gmtime_r(&stampTime, &utc);
    char stamp[64];
    std::strftime(stamp, sizeof(stamp), "%a %b %d %H:%M:%S %Y", &utc);
    std::string stampFile =
        std::string("# Build stamp of the demo's logic modules, written by the build.\n") +
        "LinkedAgainstEngine = eitesmora_ret.elf\n" + "RelTimeStamp = " + stamp + "\n";
    if (!lub::WriteFileBytes(disc + "/RELTIMESTAMP.INI",
                             std::vector<uint8_t>(stampFile.begin(), stampFile.end()), &error))
    {
        return Fail(error);
    }

    // The demo game: one load unit that holds only its sound reference counter.
    lub::GameBuilder game("DEMO");
    lub::LoadUnitBuilder& start = game.AddLoadUnit("START", 1);
    start.AddSoundRefCounter("START");
    if (!game.WriteGame(disc, &error))
    {
        return Fail(error);
    }
    return 0;
}
