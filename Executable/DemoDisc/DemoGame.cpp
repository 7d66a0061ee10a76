#include "Executable/DemoDisc/DemoGame.h"

#include <cstring>

#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Tools/LoadUnitBuilder/LogicCodeWriter.h"

void AddDemoLoadUnits(lub::GameBuilder& game, const std::vector<uint8_t>& logicModule)
{
    lub::LoadUnitBuilder& start = game.AddLoadUnit("START", 1);
    start.AddSoundRefCounter("START");
    start.SetLogicModule(logicModule);
    lub::AddLogicCodeResource(start, "DemoLogic");
    lub::AddLogicLibrary(start, "demologic", "DemoLogic");

    lub::LoadUnitBuilder& level = game.AddLoadUnit("LEVEL", 2);
    level.AddSoundRefCounter("LEVEL");
    const float waypoints[4][3] = {{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}};
    std::vector<uint8_t> bytes(sizeof(waypoints));
    std::memcpy(bytes.data(), waypoints, sizeof(waypoints));
    lub::AddSceneArray(level, UIDTYPE_SCENE_VECTOR_ARRAY, "waypoints", 0, bytes);
}
