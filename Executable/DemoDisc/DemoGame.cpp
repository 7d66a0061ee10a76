#include "Executable/DemoDisc/DemoGame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Executable/DemoDisc/DemoCutScene.h"
#include "Executable/DemoDisc/DemoHud.h"
#include "Executable/DemoDisc/DemoLevel.h"
#include "Executable/DemoDisc/DemoAnimations.h"
#include "Executable/DemoDisc/DemoMaterialAnimations.h"
#include "Executable/DemoDisc/DemoModels.h"
#include "Executable/DemoDisc/DemoParticles.h"
#include "Executable/DemoDisc/DemoPhysics.h"
#include "Executable/DemoDisc/DemoSound.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Tools/LoadUnitBuilder/GameObjectWriter.h"
#include "Tools/LoadUnitBuilder/LightWriter.h"
#include "Tools/LoadUnitBuilder/LogicCodeWriter.h"

void AddDemoLoadUnits(lub::GameBuilder& game, const std::vector<uint8_t>& logicModule)
{
    lub::LoadUnitBuilder& start = game.AddLoadUnit("START", 1);
    start.AddSoundRefCounter("START");
    start.SetLogicModule(logicModule);
    lub::AddLogicCodeResource(start, "DemoLogic");
    lub::AddLogicLibrary(start, "demologic", "DemoLogic");
    AddDemoModels(start);
    std::string hudError;
    if (!AddDemoHud(start, &hudError))
    {
        std::fprintf(stderr, "demo disc: no HUD font: %s\n", hudError.c_str());
    }
    AddDemoAnimations(start);
    AddDemoMaterialAnimations(start);
    AddDemoPhysics(start);
    AddDemoLevel(start);
    AddDemoParticles(start);
    AddDemoCutScene(start);
    lub::ObjectSoundsDesc droneSounds, directorSounds;
    AddDemoSounds(start, &droneSounds, &directorSounds);
    // The director, made by the library at run time, and the drones: four placed here, more made by the
    // director.
    lub::AddLogicCodeResource(start, "Drone", lub::kLogicEntryByName, lub::kLogicEntryNone, lub::kLogicEntryNone);
    lub::GameObjectDefinitionDesc director;
    director.mCodeResource = "DemoLogic";
    director.mJointAnims = {kDemoDirectorZoom};  // its camera's zoom, played by its logic
    director.mJointAnimTypes = {UIDTYPE_CAMERA_ANIMATION_RESOURCE};
    director.mSounds = directorSounds;
    lub::AddGameObjectDefinition(start, "director", director);
    lub::AddGameObjectDefinitionProxy(start, "director", "director");
    lub::GameObjectDefinitionDesc drone;
    drone.mCodeResource = "Drone";
    drone.mGameObjFlags = 0x100;  // lit
    // A dropped silhouette shadow; the drone's logic gives it the smallest texture (Demo/Logic/DemoShadows).
    drone.mShadowMode = 0x12;
    drone.mModels = {"crate"};
    drone.mJointAnims = {"hover", "spin"};
    drone.mSounds = droneSounds;
    lub::AddGameObjectDefinition(start, "drone", drone);
    lub::AddGameObjectDefinitionProxy(start, "drone", "drone");
    // Scenery without logic: each of the other models, placed along the drones' way.
    const char* const scenery[] = {"pyramid", "snake", "pane", "screen"};
    for (int i = 0; i < 4; ++i)
    {
        lub::GameObjectDefinitionDesc still;
        still.mGameObjFlags = 0x100;
        still.mModels = {scenery[i]};
        if (i == 1)
        {
            still.mJointAnims = {"ribbonwave"};  // the director plays it
        }
        if (i == 2)
        {
            still.mUVMatrixAnims = {kDemoPaneScroll};
        }
        lub::AddGameObjectDefinition(start, scenery[i], still);
        lub::AddGameObjectDefinitionProxy(start, scenery[i], scenery[i]);
        lub::GameObjectInstanceDesc placed;
        placed.mGameObjFlags = 0x100;
        placed.mProxy = scenery[i];
        placed.mMatrix[12] = float(2 + i * 7);
        placed.mMatrix[14] = 6.0f;
        if (i == 1)
        {
            // The ribbon straight ahead of the camera, where its sweep keeps it in view most of the time.
            placed.mMatrix[12] = -4.0f;
            placed.mMatrix[14] = 2.0f;
        }
        if (i == 2)
        {
            // The pane hangs above the field's far side, where the camera sees it against the sky and the wall.
            placed.mMatrix[12] = -6.0f;
            placed.mMatrix[13] = 4.0f;
            placed.mMatrix[14] = 10.0f;
        }
        if (i == 3)
        {
            // The screen shows the demo's video: upright in front of the ribbon, where the camera looks first.
            placed.mMatrix[12] = -2.5f;
            placed.mMatrix[13] = 1.5f;
            placed.mMatrix[14] = 0.0f;
        }
        lub::AddGameObjectInstance(start, std::string(scenery[i]) + "0", placed);
    }
    for (int i = 0; i < 4; ++i)
    {
        lub::GameObjectInstanceDesc placed;
        placed.mProxy = "drone";
        placed.mCodeResource = "Drone";
        placed.mGameObjFlags = 0x100;
        placed.mMatrix[12] = float(i * 4);
        placed.mSounds = droneSounds;  // a stored sound manager
        lub::AddGameObjectInstance(start, "drone" + std::to_string(i), placed);
    }

    // Lights along the drones' way across the camera's view: a point light on each side of it, a spot
    // light from above in the middle, and an ambient light.
    const float lights[3][3] = {{-8, 2, 12}, {8, 2, 12}, {0, 10, 16}};
    for (int i = 0; i < 3; ++i)
    {
        lub::LightInstanceDesc light;
        light.mType = i < 2 ? 0x80 : 0x81;
        light.mRadius = 8.0f;
        std::copy(lights[i], lights[i] + 3, light.mMatrix + 12);
        if (i == 2)
        {
            const float down[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 10, 16, 1};  // axis 2 points down
            std::copy(down, down + 16, light.mMatrix);
        }
        lub::AddLightInstance(start, "lamp" + std::to_string(i), light);
    }
    lub::LightInstanceDesc ambient;
    ambient.mType = 2;
    ambient.mIntensity = 0.3f;
    lub::AddLightInstance(start, "ambient", ambient);

    lub::LoadUnitBuilder& level = game.AddLoadUnit("LEVEL", 2);
    level.AddSoundRefCounter("LEVEL");
    const float waypoints[4][3] = {{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}};
    std::vector<uint8_t> bytes(sizeof(waypoints));
    std::memcpy(bytes.data(), waypoints, sizeof(waypoints));
    lub::AddSceneArray(level, UIDTYPE_SCENE_VECTOR_ARRAY, "waypoints", 0, bytes);
}
