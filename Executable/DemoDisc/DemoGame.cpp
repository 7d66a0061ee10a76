#include "Executable/DemoDisc/DemoGame.h"

#include <cstring>
#include <string>

#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Tools/LoadUnitBuilder/GameObjectWriter.h"
#include "Tools/LoadUnitBuilder/LogicCodeWriter.h"

void AddDemoLoadUnits(lub::GameBuilder& game, const std::vector<uint8_t>& logicModule)
{
    lub::LoadUnitBuilder& start = game.AddLoadUnit("START", 1);
    start.AddSoundRefCounter("START");
    start.SetLogicModule(logicModule);
    lub::AddLogicCodeResource(start, "DemoLogic");
    lub::AddLogicLibrary(start, "demologic", "DemoLogic");
    // The director, made by the library at run time, and the drones: four placed here, more made by the
    // director.
    lub::AddLogicCodeResource(start, "Drone", lub::kLogicEntryByName, lub::kLogicEntryNone, lub::kLogicEntryNone);
    lub::GameObjectDefinitionDesc director;
    director.mCodeResource = "DemoLogic";
    lub::AddGameObjectDefinition(start, "director", director);
    lub::AddGameObjectDefinitionProxy(start, "director", "director");
    lub::GameObjectDefinitionDesc drone;
    drone.mCodeResource = "Drone";
    lub::AddGameObjectDefinition(start, "drone", drone);
    lub::AddGameObjectDefinitionProxy(start, "drone", "drone");
    for (int i = 0; i < 4; ++i)
    {
        lub::GameObjectInstanceDesc placed;
        placed.mProxy = "drone";
        placed.mCodeResource = "Drone";
        placed.mMatrix[12] = float(i * 4);
        lub::AddGameObjectInstance(start, "drone" + std::to_string(i), placed);
    }

    lub::LoadUnitBuilder& level = game.AddLoadUnit("LEVEL", 2);
    level.AddSoundRefCounter("LEVEL");
    const float waypoints[4][3] = {{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}};
    std::vector<uint8_t> bytes(sizeof(waypoints));
    std::memcpy(bytes.data(), waypoints, sizeof(waypoints));
    lub::AddSceneArray(level, UIDTYPE_SCENE_VECTOR_ARRAY, "waypoints", 0, bytes);
}
