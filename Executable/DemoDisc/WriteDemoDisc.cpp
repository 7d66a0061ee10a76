// Writes the demo disc folder: the demo game with its sizes table, a copy of the engine settings and of
// the logic modules' build stamp "RELTIMESTAMP.INI" (a fixed file of the source tree).
//   write_demo_disc <disc folder> <ENGINE.INI to copy, or -> <RELTIMESTAMP.INI to copy> <demo logic module>
#include <cstdio>
#include <string>
#include <vector>

#include "Executable/DemoDisc/DemoCutScene.h"
#include "Executable/DemoDisc/DemoGame.h"
#include "Executable/DemoDisc/DemoSound.h"
#include "Executable/DemoDisc/DemoVideo.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace
{
int Fail(const std::string& message)
{
    std::fprintf(stderr, "write_demo_disc: %s\n", message.c_str());
    return 1;
}

bool Copy(const std::string& from, const std::string& to, std::string* error)
{
    std::vector<uint8_t> bytes;
    if (!lub::ReadFileBytes(from, &bytes))
    {
        *error = "cannot read " + from;
        return false;
    }
    return lub::WriteFileBytes(to, bytes, error);
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
    {
        return Fail(
            "usage: write_demo_disc <disc folder> <ENGINE.INI> <RELTIMESTAMP.INI> <demo logic module>");
    }
    const std::string disc = argv[1];
    std::string error;
    if (std::string(argv[2]) != "-" && !Copy(argv[2], disc + "/ENGINE.INI", &error))
    {
        return Fail(error);
    }
    if (!Copy(argv[3], disc + "/RELTIMESTAMP.INI", &error))
    {
        return Fail(error);
    }
    std::vector<uint8_t> logic;
    if (!lub::ReadFileBytes(argv[4], &logic) || logic.empty())
    {
        return Fail(std::string("cannot read the demo's logic module ") + argv[4]);
    }
    lub::GameBuilder game("DEMO");
    AddDemoLoadUnits(game, logic);
    if (!game.WriteGame(disc, &error) || !WriteDemoCutSceneFiles(disc, &error) || !WriteDemoSoundFiles(disc, &error) ||
        !WriteDemoVideoFiles(disc, &error))
    {
        return Fail(error);
    }
    return 0;
}
