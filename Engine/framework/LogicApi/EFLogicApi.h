// The logic API's tables on the engine's side: their storage, the not-initialised stub of each group,
// their filling and registration by name in the engine symbol registry (once, when the game-logic manager
// is built, before any logic code is loaded), and the teardown hooks. What logic sees of the tables is
// EFApiTables.h.
#pragma once

#include "Engine/framework/GameLogic/EFGameLogicMgr.h"
#include "Engine/framework/LogicApi/EFApiTables.h"

// Writes the stub into each of the sizeInBytes / 4 slots of the table.
void InitAPI(EFApiSlot* table, unsigned long sizeInBytes, EFApiSlot stub);

// Fills and registers gApiCons, then every other group in the order of the registry.
void Init_cons();
// Run by each termination of the game-logic manager (shut-down and reset).
void Stop_cons();
// Run when the game-logic manager is destroyed: every engine-side code module is unloaded.
void Destroy_cons();
// The three hooks above as the game-logic manager runs them (one object for the program).
EFLogicApiInterface& GetLogicApiLifeCycle();

// The tables (zero until Init_cons).
extern EFApiSlot gApiCons[kApiConsSlots];
extern EFApiSlot gApiAnim[kApiAnimSlots];
extern EFApiSlot gApiCamera[kApiCameraSlots];
extern EFApiSlot gApiConsole[kApiConsoleSlots];
extern EFApiSlot gApiCutscene[kApiCutsceneSlots];
extern EFApiSlot gApiDatabase[kApiDatabaseSlots];
extern EFApiSlot gApiExtra[kApiExtraSlots];
extern EFApiSlot gApiFBEffects[kApiFBEffectsSlots];
extern EFApiSlot gApiGame[kApiGameSlots];
extern EFApiSlot gApiGameObj[kApiGameObjSlots];
extern EFApiSlot gApiGraphics[kApiGraphicsSlots];
extern EFApiSlot gApiHud[kApiHudSlots];
extern EFApiSlot gApiInput[kApiInputSlots];
extern EFApiSlot gApiLight[kApiLightSlots];
extern EFApiSlot gApiLoadSave[kApiLoadSaveSlots];
extern EFApiSlot gApiMath[kApiMathSlots];
extern EFApiSlot gApiMetrics[kApiMetricsSlots];
extern EFApiSlot gApiNetwork[kApiNetworkSlots];
extern EFApiSlot gApiReplication[kApiReplicationSlots];
extern EFApiSlot gApiParticle[kApiParticleSlots];
extern EFApiSlot gApiPhysic[kApiPhysicSlots];
extern EFApiSlot gApiPrimitive[kApiPrimitiveSlots];
extern EFApiSlot gApiProjector[kApiProjectorSlots];
extern EFApiSlot gApiLogicLib[kApiLogicLibSlots];
extern EFApiSlot gApiSound[kApiSoundSlots];
extern EFApiSlot gApiSpline[kApiSplineSlots];
extern EFApiSlot gApiStdio[kApiStdioSlots];
extern EFApiSlot gApiStdlib[kApiStdlibSlots];
extern EFApiSlot gApiString[kApiStringSlots];
extern EFApiSlot gApiTransfo[kApiTransfoSlots];
extern EFApiSlot gApiDllExemple[kApiDllExempleSlots];
extern EFApiSlot gApiDllScaleform[kApiDllScaleformSlots];
extern EFApiSlot gApiTesmora[kApiTesmoraSlots];
extern EFApiSlot gApiWiiDsComm[kApiWiiDsCommSlots];
extern EFApiSlot gApiEyetoy[kApiEyetoySlots];
extern EFApiSlot gApiGamespy[kApiGamespySlots];
extern EFApiSlot gApiHair2[kApiHair2Slots];
extern EFApiSlot gApiMicrophone[kApiMicrophoneSlots];

// The user-interface module's slots that the engine itself calls: 2 ApiIsLoaded (long ()), 6
// ScaleformUpdate (void ()), 32 MovieSetPauseAll (void (bool)).
const unsigned long kApiDllScaleformIsLoaded = 2;
const unsigned long kApiDllScaleformUpdate = 6;
const unsigned long kApiDllScaleformMovieSetPauseAll = 32;

// The not-initialised stubs: no effect, result 0. A slot without an entry holds its group's stub.
long ApiConsNotInit();
long ApiAnimNotInit();
long ApiCameraNotInit();
long ApiConsoleNotInit();
long ApiCutSceneNotInit();
long ApiDatabaseNotInit();
long ApiExtraNotInit();
long ApiFBEffectsNotInit();
long ApiGameNotInit();
long ApiGameObjNotInit();
long ApiGraphicsNotInit();
long ApiHudNotInit();
long ApiInputNotInit();
long ApiLightNotInit();
long ApiLoadSaveNotInit();
long ApiMathNotInit();
long ApiMetricsNotInit();
long ApiNetworkNotInit();
long ApiReplicationNotInit();
long ApiParticleNotInit();
long ApiPhysicNotInit();
long ApiPrimitiveNotInit();
long ApiProjectorNotInit();
long ApiLogicLibNotInit();
long ApiSoundNotInit();
long ApiSplineLibNotInit();
long ApiStdioNotInit();
long ApiStdLibNotInit();
long ApiStringNotInit();
long APITransfoNotInit();
long ApiTesmoraNotInit();
long ApiWiiDsCommNotInit();
// The two code-module groups each have a stub of this name.
namespace dllexemple
{
long ApiNotInit();
}
struct SDllImportInfo;
namespace dllexemple
{
extern SDllImportInfo go_ImportDll;  // the code-module loader's record of the group's module
}
namespace dllscaleform
{
long ApiNotInit();
}

// Entries whose groups are not built yet: their slots keep the group's stub until the group's own
// functions store them. Each group that arrives takes its rows off this list.
struct EFApiPendingEntries
{
    const char* mszTable;  // registered name
    unsigned long muiFirst;
    unsigned long muiLast;  // inclusive
    const char* mszGroup;   // what the entries drive
};
const EFApiPendingEntries* GetPendingApiEntries(unsigned long* count);

// The group functions of the registry, in the order Init_cons runs them.
void Init_anim();
void Init_camera();
void Init_console();
void Init_cutscene();
void Init_database();
void Init_extra();
void Init_fbeffects();
void Init_game();
void Init_gameobj();
void Init_graphics();
void Init_hud();
void Init_Input();
void Init_light();
void Init_loadsave();
void Init_math();
void Init_metrics();
void Init_network();
void Init_replication();
void Init_particle();
void Init_Physic();
void Init_Primitive();
void Init_projector();
void Init_logiclib();
void Init_Sound();
void Init_SplineAPI();
void Init_stdio();
void Init_stdlib();
void Init_string();
void Init_Transfo();
void Init_dllexemple();
void Init_dllscaleform();
void Init_Tesmora();
void InitWiiDsComm();

// The stores of the groups whose entries are built, run by their group functions after the stubs.
// HOME-button menu switches of gApiGame, also in gApiHud's table.
void ApiSetAllowedHomeMenu(long allowed);
void ApiSetHomeMenuClassicCtr(long on);
void InitConsEntries();
void InitCutsceneEntries();
void InitVideoEntries();
void InitDatabaseEntries();
void InitGameObjEntries();
void InitCameraEntries();
void InitAnimEntries();
void InitSoundEntries();
void InitGraphicsEntries();
void InitHudEntries();
void InitInputEntries();
void InitGraphicsSettingEntries();
void InitParticleEntries();
void InitTrailEntries();
void InitFBEffectsEntries();
void InitWaterEntries();
void InitExtraTimerEntries();
void InitExtraEntries();
void InitMathEntries();
void InitTransfoEntries();
void InitSplineEntries();
void InitLightEntries();
void InitDynamicGeometryEntries();
void InitEnvironmentEntries();
void InitGameEntries();
void InitDllExempleEntries();
void InitDllScaleformEntries();
void InitConsoleEntries();
void InitMetricsEntries();
void InitExtraServiceEntries();
void InitLoadSaveEntries();
void InitTesmoraEntries();
void InitTesmoraProxyEntries();
void InitPhysicEntries();
void InitPrimitiveEntries();
void InitLogicLibEntries();
void InitStdioEntries();
void InitStdlibEntries();
void InitStringEntries();
void InitNetworkEntries();
void InitReplicationEntries();
void InitWiiDsCommEntries();
void InitProjectorEntries();
void InitShadowOptionEntries();

// gApiMath's teardown: the logic work matrix is released (a later Init_math makes a new one).
void DestroyMath();

// A record view of a table whose entries are declared in EFApiTables.h.
template <class Record, unsigned long kSlots>
Record& ApiTable(EFApiSlot (&table)[kSlots])
{
    static_assert(sizeof(Record) <= sizeof(table), "the record covers slots of this table only");
    return *reinterpret_cast<Record*>(table);
}
