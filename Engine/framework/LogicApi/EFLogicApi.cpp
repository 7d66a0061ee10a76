/*
 * Storage for the logic API's function tables is defined here, together with the code that fills
 * and publishes them. Init_cons drives everything: for gApiCons and then each registered group it
 * writes the group's stub into every slot, registers the table by name, and calls the functions
 * that store the real entries. That order matters, because the stub pass overwrites whole tables.
 * A slot that no entry function stores keeps a callable stub returning 0. GetLogicApiLifeCycle
 * wraps start, stop and destroy in one object for the game-logic manager.
 */
#include "Engine/framework/LogicApi/EFLogicApi.h"

#include "Engine/Libraries/H/Kernel/HKAssembly_BC.h"
#include "Engine/framework/Database/EFDynamicLibrary.h"
#include "Engine/framework/Database/LogicCodeResource.h"

// Static storage keeps these addresses fixed for the whole program. The symbol registry and the
// getters in gApiCons hand out the tables themselves, so a store into a slot is seen by whoever
// already holds the table.
EFApiSlot gApiCons[kApiConsSlots];
EFApiSlot gApiAnim[kApiAnimSlots];
EFApiSlot gApiCamera[kApiCameraSlots];
EFApiSlot gApiConsole[kApiConsoleSlots];
EFApiSlot gApiCutscene[kApiCutsceneSlots];
EFApiSlot gApiDatabase[kApiDatabaseSlots];
EFApiSlot gApiExtra[kApiExtraSlots];
EFApiSlot gApiFBEffects[kApiFBEffectsSlots];
EFApiSlot gApiGame[kApiGameSlots];
EFApiSlot gApiGameObj[kApiGameObjSlots];
EFApiSlot gApiGraphics[kApiGraphicsSlots];
EFApiSlot gApiHud[kApiHudSlots];
EFApiSlot gApiInput[kApiInputSlots];
EFApiSlot gApiLight[kApiLightSlots];
EFApiSlot gApiLoadSave[kApiLoadSaveSlots];
EFApiSlot gApiMath[kApiMathSlots];
EFApiSlot gApiMetrics[kApiMetricsSlots];
EFApiSlot gApiNetwork[kApiNetworkSlots];
EFApiSlot gApiReplication[kApiReplicationSlots];
EFApiSlot gApiParticle[kApiParticleSlots];
EFApiSlot gApiPhysic[kApiPhysicSlots];
EFApiSlot gApiPrimitive[kApiPrimitiveSlots];
EFApiSlot gApiProjector[kApiProjectorSlots];
EFApiSlot gApiLogicLib[kApiLogicLibSlots];
EFApiSlot gApiSound[kApiSoundSlots];
EFApiSlot gApiSpline[kApiSplineSlots];
EFApiSlot gApiStdio[kApiStdioSlots];
EFApiSlot gApiStdlib[kApiStdlibSlots];
EFApiSlot gApiString[kApiStringSlots];
EFApiSlot gApiTransfo[kApiTransfoSlots];
EFApiSlot gApiDllExemple[kApiDllExempleSlots];
EFApiSlot gApiDllScaleform[kApiDllScaleformSlots];
EFApiSlot gApiTesmora[kApiTesmoraSlots];
EFApiSlot gApiWiiDsComm[kApiWiiDsCommSlots];
// Never filled or registered: their groups offer nothing, so every slot stays null.
EFApiSlot gApiEyetoy[kApiEyetoySlots];
EFApiSlot gApiGamespy[kApiGamespySlots];
EFApiSlot gApiHair2[kApiHair2Slots];
EFApiSlot gApiMicrophone[kApiMicrophoneSlots];

// Each stub is a function of its own (noipa: identical bodies must keep distinct addresses; the fuzz
// build's compiler lacks it and folds no functions).
#if defined(__clang__)
#define EF_API_STUB_ATTRIBUTE __attribute__((noinline))
#else
#define EF_API_STUB_ATTRIBUTE __attribute__((noipa))
#endif
#define EF_API_STUB(name)             \
    EF_API_STUB_ATTRIBUTE long name() \
    {                                 \
        return 0;                     \
    }
// The stubs have external linkage and are declared in the header, so other code can compare a slot
// with its group's stub to learn whether an entry has been stored.
EF_API_STUB(ApiConsNotInit)
EF_API_STUB(ApiAnimNotInit)
EF_API_STUB(ApiCameraNotInit)
EF_API_STUB(ApiConsoleNotInit)
EF_API_STUB(ApiCutSceneNotInit)
EF_API_STUB(ApiDatabaseNotInit)
EF_API_STUB(ApiExtraNotInit)
EF_API_STUB(ApiFBEffectsNotInit)
EF_API_STUB(ApiGameNotInit)
EF_API_STUB(ApiGameObjNotInit)
EF_API_STUB(ApiGraphicsNotInit)
EF_API_STUB(ApiHudNotInit)
EF_API_STUB(ApiInputNotInit)
EF_API_STUB(ApiLightNotInit)
EF_API_STUB(ApiLoadSaveNotInit)
EF_API_STUB(ApiMathNotInit)
EF_API_STUB(ApiMetricsNotInit)
EF_API_STUB(ApiNetworkNotInit)
EF_API_STUB(ApiReplicationNotInit)
EF_API_STUB(ApiParticleNotInit)
EF_API_STUB(ApiPhysicNotInit)
EF_API_STUB(ApiPrimitiveNotInit)
EF_API_STUB(ApiProjectorNotInit)
EF_API_STUB(ApiLogicLibNotInit)
EF_API_STUB(ApiSoundNotInit)
EF_API_STUB(ApiSplineLibNotInit)
EF_API_STUB(ApiStdioNotInit)
EF_API_STUB(ApiStdLibNotInit)
EF_API_STUB(ApiStringNotInit)
EF_API_STUB(APITransfoNotInit)
EF_API_STUB(ApiTesmoraNotInit)
EF_API_STUB(ApiWiiDsCommNotInit)
namespace dllexemple
{
EF_API_STUB(ApiNotInit)
}
namespace dllscaleform
{
EF_API_STUB(ApiNotInit)
}
#undef EF_API_STUB

namespace
{
// Every slot on the group's stub, then the table under its name in the symbol registry: what each group
// does first. Entries are stored afterwards.
template <unsigned long kSlots>
void InitGroup(EFApiSlot (&table)[kSlots], long (*stub)(), const char* name)
{
    // kSlots is deduced from the array reference, so the size passed on always matches the table;
    // a plain pointer would not compile. For gApiCons, 60 slots become 60 * sizeof(EFApiSlot)
    // bytes, which InitAPI divides back into 60. Running this again on a filled table wipes its
    // entries until the group's entry functions run once more.
    InitAPI(table, kSlots * sizeof(EFApiSlot), reinterpret_cast<EFApiSlot>(stub));
    // Registration may precede the entries because the registry records the table's address, not
    // the contents of its slots.
    HKAssembly_BC::AddUserSymbol(name, table);
}

// Both ends of a range count: 18 to 19 is two slots, 150 to 152 is three. While a row stands here
// its slots must still hold the stub. Storing such an entry means removing or narrowing the row
// and updating BuiltInAGroupToCome in the test, which compares the two slot by slot.
const EFApiPendingEntries kPendingEntries[] = {
    {"gApiExtra", 51, 51, "extras: the calendar clock (no kernel calendar service yet)"},
    {"gApiGame", 29, 29, "game: the disc manager's delay-error switch (disc-error screens)"},
    {"gApiGraphics", 18, 19, "graphics: sphere mapping and contours (model effects)"},
    {"gApiGraphics", 150, 152, "graphics: render states of the current camera"},
    {"gApiGraphics", 155, 155, "graphics: render states of the current camera"},
};
}  // namespace

// The count is written unconditionally, so the pointer must be valid. The returned rows are static
// and the caller must not free them; with the present list the count is 5.
const EFApiPendingEntries* GetPendingApiEntries(unsigned long* count)
{
    *count = sizeof(kPendingEntries) / sizeof(kPendingEntries[0]);
    return kPendingEntries;
}

// The size is in bytes and the division rounds down, so a remainder smaller than one slot is left
// untouched and a size of 0 writes nothing.
void InitAPI(EFApiSlot* table, unsigned long sizeInBytes, EFApiSlot stub)
{
    for (unsigned long i = 0; i < sizeInBytes / sizeof(EFApiSlot); ++i)
    {
        table[i] = stub;
    }
}

// Groups whose entries are still to come: stub and registration only.
void Init_anim()
{
    InitGroup(gApiAnim, ApiAnimNotInit, "gApiAnim");
    InitAnimEntries();
}
void Init_camera()
{
    InitGroup(gApiCamera, ApiCameraNotInit, "gApiCamera");
    InitCameraEntries();
}
void Init_console()
{
    InitGroup(gApiConsole, ApiConsoleNotInit, "gApiConsole");
    InitConsoleEntries();
}
void Init_cutscene()
{
    InitGroup(gApiCutscene, ApiCutSceneNotInit, "gApiCutscene");
    InitCutsceneEntries();
}
void Init_extra()
{
    InitGroup(gApiExtra, ApiExtraNotInit, "gApiExtra");
    // Three functions share this one table, so all of them have to follow the stub pass. Slot 51,
    // the calendar clock, is still on the pending list and keeps the stub after they have run.
    InitExtraTimerEntries();
    InitExtraEntries();
    InitExtraServiceEntries();
}
void Init_fbeffects()
{
    InitGroup(gApiFBEffects, ApiFBEffectsNotInit, "gApiFBEffects");
    InitFBEffectsEntries();
}
void Init_game()
{
    InitGroup(gApiGame, ApiGameNotInit, "gApiGame");
    InitGameEntries();
}
void Init_gameobj()
{
    InitGroup(gApiGameObj, ApiGameObjNotInit, "gApiGameObj");
    InitGameObjEntries();
}
void Init_graphics()
{
    InitGroup(gApiGraphics, ApiGraphicsNotInit, "gApiGraphics");
    // The group's entries are spread over eight functions. Slots 18, 19, 150 to 152 and 155 are
    // pending and still hold the stub once all eight have run.
    InitGraphicsEntries();
    InitGraphicsSettingEntries();
    InitDynamicGeometryEntries();
    InitEnvironmentEntries();
    InitTrailEntries();
    InitShadowOptionEntries();
    InitWaterEntries();
    InitVideoEntries();
}
void Init_hud()
{
    InitGroup(gApiHud, ApiHudNotInit, "gApiHud");
    InitHudEntries();
}
void Init_Input()
{
    InitGroup(gApiInput, ApiInputNotInit, "gApiInput");
    InitInputEntries();
}
void Init_light()
{
    InitGroup(gApiLight, ApiLightNotInit, "gApiLight");
    InitLightEntries();
}
void Init_loadsave()
{
    InitGroup(gApiLoadSave, ApiLoadSaveNotInit, "gApiLoadSave");
    InitLoadSaveEntries();
}
void Init_math()
{
    InitGroup(gApiMath, ApiMathNotInit, "gApiMath");
    // This has a counterpart in DestroyMath, which Destroy_cons runs to release the logic work
    // matrix.
    InitMathEntries();
}
void Init_metrics()
{
    InitGroup(gApiMetrics, ApiMetricsNotInit, "gApiMetrics");
    InitMetricsEntries();
}
void Init_network()
{
    InitGroup(gApiNetwork, ApiNetworkNotInit, "gApiNetwork");
    InitNetworkEntries();
}
void Init_replication()
{
    InitGroup(gApiReplication, ApiReplicationNotInit, "gApiReplication");
    InitReplicationEntries();
}
void Init_particle()
{
    InitGroup(gApiParticle, ApiParticleNotInit, "gApiParticle");
    InitParticleEntries();
}
void Init_Physic()
{
    InitGroup(gApiPhysic, ApiPhysicNotInit, "gApiPhysic");
    InitPhysicEntries();
}
void Init_Primitive()
{
    InitGroup(gApiPrimitive, ApiPrimitiveNotInit, "gApiPrimitive");
    InitPrimitiveEntries();
}
void Init_projector()
{
    InitGroup(gApiProjector, ApiProjectorNotInit, "gApiProjector");
    InitProjectorEntries();
}
void Init_Sound()
{
    InitGroup(gApiSound, ApiSoundNotInit, "gApiSound");
    InitSoundEntries();
}
void Init_SplineAPI()
{
    InitGroup(gApiSpline, ApiSplineLibNotInit, "gApiSpline");
    // Slot 0 of this table is not an entry: the entries run from 1 to 16, so slot 0 keeps the stub
    // like the spare slots at the end.
    InitSplineEntries();
}
void Init_Transfo()
{
    InitGroup(gApiTransfo, APITransfoNotInit, "gApiTransfo");
    InitTransfoEntries();
}
void Init_dllexemple()
{
    InitGroup(gApiDllExemple, dllexemple::ApiNotInit, "gApiDllExemple");
    InitDllExempleEntries();
}
void Init_dllscaleform()
{
    InitGroup(gApiDllScaleform, dllscaleform::ApiNotInit, "gApiDllScaleform");
    InitDllScaleformEntries();
}
void Init_Tesmora()
{
    InitGroup(gApiTesmora, ApiTesmoraNotInit, "gApiTesmora");
    InitTesmoraEntries();
    InitTesmoraProxyEntries();
}
void InitWiiDsComm()
{
    InitGroup(gApiWiiDsComm, ApiWiiDsCommNotInit, "gApiWiiDsComm");
    InitWiiDsCommEntries();
}

void Init_database()
{
    InitGroup(gApiDatabase, ApiDatabaseNotInit, "gApiDatabase");
    InitDatabaseEntries();
}
void Init_logiclib()
{
    InitGroup(gApiLogicLib, ApiLogicLibNotInit, "gApiLogicLib");
    InitLogicLibEntries();
}
void Init_stdio()
{
    InitGroup(gApiStdio, ApiStdioNotInit, "gApiStdio");
    // Slots 0 to 9, 14 and 17 are expected to be null rather than stubbed. As the stub pass fills
    // the whole table, those nulls have to be stored after it.
    InitStdioEntries();
}
void Init_stdlib()
{
    InitGroup(gApiStdlib, ApiStdLibNotInit, "gApiStdlib");
    InitStdlibEntries();
}
void Init_string()
{
    InitGroup(gApiString, ApiStringNotInit, "gApiString");
    InitStringEntries();
}

// The calls below fix the registration order, which the test checks by index: gApiCons is 0,
// gApiDatabase is 5 and gApiWiiDsComm is 33. A new group needs its call here and a row at the same
// position in the test's table list.
void Init_cons()
{
    InitGroup(gApiCons, ApiConsNotInit, "gApiCons");
    InitConsEntries();
    // Only gApiCons is handed over, with its entries already in place. Its getters return the
    // addresses of the other tables, so those can be filled afterwards.
    database::LogicCodeResource::SetApiTable(gApiCons);
    Init_anim();
    Init_camera();
    Init_console();
    Init_cutscene();
    Init_database();
    Init_extra();
    Init_fbeffects();
    Init_game();
    Init_gameobj();
    Init_graphics();
    Init_hud();
    Init_Input();
    Init_light();
    Init_loadsave();
    Init_math();
    Init_metrics();
    Init_network();
    Init_replication();
    Init_particle();
    Init_Physic();
    Init_Primitive();
    Init_projector();
    Init_logiclib();
    Init_Sound();
    Init_SplineAPI();
    Init_stdio();
    Init_stdlib();
    Init_string();
    Init_Transfo();
    Init_dllexemple();
    Init_dllscaleform();
    Init_Tesmora();
    InitWiiDsComm();
}

// Tables and registrations are left as they are, so a reset of the game-logic manager does not
// require another Init_cons.
void Stop_cons()
{
    // The light group's stop hook has nothing to do.
}

void Destroy_cons()
{
    // The function itself puts no stubs back and unregisters no table; it unloads the code modules
    // and then releases the math group's matrix.
    EFDynamicLibraryUnloadAll();
    DestroyMath();
}

EFLogicApiInterface& GetLogicApiLifeCycle()
{
    // The class has no data and each method forwards to the free function of its hook.
    class LifeCycle final : public EFLogicApiInterface
    {
    public:
        void Init() override { Init_cons(); }
        void Stop() override { Stop_cons(); }
        void Destroy() override { Destroy_cons(); }
    };
    // Constructed on the first call and kept until the program ends, so the manager may hold on to
    // the reference.
    static LifeCycle sLifeCycle;
    return sLifeCycle;
}
