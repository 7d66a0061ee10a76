/*
 * Runs the engine from start-up to shutdown: StartEngine builds the controller, initialises the
 * subsystems in a fixed order, stays in MainLoop until a quit request is honoured, then terminates
 * and deletes what was built. The constructor creates the managers and installs hooks, and
 * InitializeFramework brings them to life and loads the starting load unit. A pass of the loop
 * measures time, pumps file I/O and either updates and renders the game or, while paused, just
 * draws it. Pause, step, reset and quit are bits in muiRunFlags, set from elsewhere and acted on
 * at fixed points of the loop. Small link objects hand the live controller to the database,
 * replication and console code.
 */
#include "Engine/framework/Controller/EFEngineController.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/Libraries/H/HomeMenu/HomeMenu.h"
#include "Engine/Libraries/H/Kernel/HKClock.h"
#include "Engine/Libraries/H/Input/HIInputMgr.h"
#include "Engine/Libraries/H/Kernel/ASYNCIOMGR/HKDiscErrorHooks.h"
#include "Engine/Libraries/H/Network/HKNetwork.h"
#include "Engine/Libraries/H/Network/HKReplicationHost.h"
#include "Engine/Libraries/H/Network/HKReplicationLayer.h"
#include "Engine/Libraries/Tesmora/Tesmora.h"
#include "Engine/framework/Animation/EFAnimationSeams.h"
#include "Engine/framework/Animation/EFSplineMgr.h"
#include "Engine/framework/Audio/AudioMgr.h"
#include "Engine/framework/Console/EFCommand.h"
#include "Engine/framework/Console/EFDipSwitchMgr.h"
#include "Engine/framework/Controller/EFApiEngineLink.h"
#include "Engine/framework/Controller/EFControllerServices.h"
#include "Engine/framework/Controller/EFDiscErrorMedia.h"
#include "Engine/framework/Controller/EFHomeMenuLink.h"
#include "Engine/framework/CutScene/EFCutSceneStreamer.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/EngineControllerInterface.h"
#include "Engine/framework/Database/LoadUnitFiles.h"
#include "Engine/framework/GBALink/EFGBALinkMgr.h"
#include "Engine/framework/GameLogic/EFGameLogicMgr.h"
#include "Engine/framework/LogicStack/EFLogicStack.h"
#include "Engine/framework/Graphics/EF3dObjEffectMgr.h"
#include "Engine/framework/Graphics/EFBillboardMgr.h"
#include "Engine/framework/Graphics/EFDynamicGeometryMgr.h"
#include "Engine/framework/Graphics/EFWorldRenderer.h"
#include "Engine/framework/ModelInstance/EF3dObjSeams.h"
#include "Engine/framework/Graphics/EFGraphicsMgr.h"
#include "Engine/framework/Graphics/EFProjectorMgr.h"
#include "Engine/framework/Graphics/EFMotionTrailMgr.h"
#include "Engine/framework/Graphics/EFPaletteMgr.h"
#include "Engine/framework/Graphics/EFTexFader.h"
#include "Engine/framework/HardwareLayer/EFHardwareAbstractionLayer.h"
#include "Engine/framework/LoadSave/EFLoadSaveMgr.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/Networking/EFDatagramSettings.h"
#include "Engine/framework/Networking/EFNetworkingMgr.h"
#include "Engine/framework/ParticleEngine/ParticleEngine.h"
#include "Engine/framework/Video/VideoPlayer.h"
#include "Engine/framework/World/WorldManager.h"
#include "Libraries/Base/Debug/DTAssert.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Memory/MMMemory.h"
#include "Libraries/Base/Stream/DTIniFile.h"
#include "Libraries/Base/Stream/DTIniSetting.h"

// Set by the constructor itself and cleared by the destructor, so it is non-null just while a
// controller exists.
EFEngineController* gpoEngineController = nullptr;

// Copied into the home menu at a HOME press in HandleWiiHomeMenu; a change made between presses
// has no effect there until the next one.
bool EFEngineController::bHomeMenuAllowed = false;
bool EFEngineController::bProhibitIcon = true;
unsigned long EFEngineController::muiQuitReason = 0;
// Called when start-up has finished, and again at the end of each ResetFramework. At start-up the
// starting load unit is already loaded by then; after a reset it is not, because MainLoop loads it
// once ResetFramework has returned.
void (*EFEngineController::mspfnFrameworkReady)() = nullptr;
// Receives the frame counter after it was incremented, so the first frame reports 1.
void (*EFEngineController::mspfnFrameEnd)(unsigned long) = nullptr;
unsigned long EFEngineController::msuiStaticResLuNeutralId = 0;
unsigned long EFEngineController::msuiStaticResLuLocaleId = 0;
// Two letters and a terminator, the size CopyLanguage requires of its destination.
char EFEngineController::mszConsoleLanguage[3] = "";
// Ring of the latest frame times, averaged by ComputeDeltaTime. It starts full of a plausible
// value so that the first averages are not dragged down by empty entries.
float EFEngineController::msafFrameSamples[kFrameSampleCount] = {
    kInitialFrameSample, kInitialFrameSample, kInitialFrameSample, kInitialFrameSample, kInitialFrameSample,
    kInitialFrameSample, kInitialFrameSample, kInitialFrameSample, kInitialFrameSample, kInitialFrameSample};
uint32_t EFEngineController::msuiFrameSampleIndex = 0;

namespace
{
// Owned here: made by the constructor, deleted by the destructor. It holds a reference to the
// world manager and must go before it.
EFWorldRenderer* gpWorldRenderer = nullptr;
const uint32_t kHomeButtonValue = 10;  // index of the HOME button among a Wii Remote's values
const uint32_t kNbRemoteChannels = 4;

// Copies a language code: at most 2 characters, upper-cased, always terminated.
void CopyLanguage(char (&dst)[3], const char* src)
{
    // "english" gives "EN", "f" gives "F", and a null or empty source gives an empty string. The
    // cast to unsigned char is needed because toupper is undefined for negative char values.
    size_t i = 0;
    for (; src && i < 2 && src[i]; ++i)
    {
        dst[i] = (char)std::toupper((unsigned char)src[i]);
    }
    dst[i] = '\0';
}

// The callers test the result for null to learn whether the key is present, and take that as the
// switch for an optional service.
const IniListNode* Setting(const char* key)
{
    return DTIniFile::GetInstance().FindEntry(key);
}

// The fallback applies when the key gives no value; 0 and max are passed on as the bounds.
int32_t SettingInt(const char* key, int32_t fallback, int32_t max)
{
    return DTIniInteger(DTIniFile::GetInstance(), key, fallback, 0, max);
}

// The controller as the database asks it; handed over while a controller exists.
class DatabaseLink final : public database::EngineControllerInterface
{
public:
    void GetLoadUnitPaths(const char* game, const char* loadUnit, char* general, char* language,
                          char* soundBank, char* languageSoundBank, char* logicCode, char* folder,
                          bool relative) const override
    {
        mpController->GetLoadUnitPaths(game, loadUnit, general, language, soundBank, languageSoundBank,
                                       logicCode, folder, relative);
    }
    bool GetLoadUnitSizes(const char* game, const char* loadUnit, unsigned long* general,
                          unsigned long* language, unsigned long* soundBank, unsigned long* languageSoundBank,
                          unsigned long* logicCode) const override
    {
        return mpController->GetLoadUnitSizes(game, loadUnit, general, language, soundBank, languageSoundBank,
                                              logicCode);
    }
    bool IsResettingOrQuitting() const override
    {
        // A reset counts as well as a quit. MainLoop keeps RUN_RESET set until the starting load
        // unit has been requested again, so this stays true during the whole reset.
        return (mpController->GetRunFlags() &
                (EFEngineController::RUN_RESET | EFEngineController::RUN_QUIT)) != 0;
    }
    bool IsQuitting() const override { return (mpController->GetRunFlags() & EFEngineController::RUN_QUIT) != 0; }
    uint32_t GetFrameCounter() const override { return mpController->GetFrameCounter(); }

    // The methods above use this pointer without testing it. The constructor therefore sets it
    // before installing the link, and the destructor uninstalls the link before clearing it; the
    // two links below follow the same order.
    const EFEngineController* mpController = nullptr;
};
DatabaseLink gDatabaseLink;

// The controller as logic's replication requests find it.
class ReplicationLink final : public HKReplicationHost
{
public:
    // Null until GenerateReplicationLayer has been called, and again after TerminateFramework.
    HKReplicationLayer* GetReplicationLayer() const override { return mpController->GetReplicationLayer(); }
    void GenerateReplicationLayer(int port, int retryMode) override
    {
        mpController->GenerateReplicationLayer(port, retryMode);
    }
    EFEngineController* mpController = nullptr;
};
ReplicationLink gReplicationLink;

// The run flags as the "pause" and "step" commands drive them; handed over while a controller exists.
class CommandRunControl final : public EFRunControl
{
public:
    bool IsPaused() const override
    {
        return (mpController->GetRunFlags() & EFEngineController::RUN_PAUSED) != 0;
    }
    void SetPaused(bool paused) override
    {
        if (paused)
        {
            mpController->SetRunFlags(EFEngineController::RUN_PAUSED);
        }
        else
        {
            mpController->ClearRunFlags(EFEngineController::RUN_PAUSED);
        }
    }
    // Asks for one full frame. While RUN_PAUSED is set, MainLoop clears RUN_THIS_FRAME at the end
    // of that frame, so one call advances the game by one frame and it stands still again.
    void RunOneFrame() override { mpController->SetRunFlags(EFEngineController::RUN_THIS_FRAME); }

    EFEngineController* mpController = nullptr;
};
CommandRunControl gCommandRunControl;

// A round of the drive watch while a disc error freezes the game: the rumble stops, and input and sound
// are updated with no time passing.
void FrozenByDiscError()
{
    for (uint32_t i = 0; i < goHIInputMgr.GetNbDevices(); ++i)
    {
        // A slot below the device count can still be empty, hence the test.
        if (HIInputDevice* device = goHIInputMgr.GetDevice(i))
        {
            device->InputDeviceSetVibration(0, 0.0f);
            device->DeviceSpecificUpdate(0.0f);
        }
    }
    audio_::AudioMgr::GetInstance()->Update(0.0f);
}
// The game's part of the clean-up before the console leaves the program during a disc error.
void CleanUpBeforeTheConsoleLeaves()
{
    EFDiscErrorMedia::CleanUp();
    // Sounds are paused and the rumble is stopped before the save loop below, which may take many
    // rounds.
    audio_::AudioMgr::GetInstance()->PauseSoundsFromGroup(0xFFFFFFFFu);
    for (uint32_t i = 0; i < 4 && i < goHIInputMgr.GetNbDevices(); ++i)
    {
        if (HIInputDevice* device = goHIInputMgr.GetDevice(i))
        {
            device->InputDeviceSetVibration(0, 0.0f);
        }
    }
    goHIInputMgr.Update(0.0f);
    // A save in progress is completed first (bounded: the internal memory answers at its polls).
    for (uint32_t i = 0; i < 100000 && goLoadSaveMgr.IsAction() != 0; ++i)
    {
        goLoadSaveMgr.Update();
    }
}
void FreezeSoundForDiscError()
{
    // The pause pushed here is taken back by PopPause in ResumeSoundAfterDiscError; the two calls
    // must stay paired.
    if (audio_::AudioMgr::Exists())
    {
        audio_::AudioMgr::GetInstance()->PushPause();
    }
    EFDiscErrorMedia::Freeze();
}
void ResumeSoundAfterDiscError()
{
    // Undoes FreezeSoundForDiscError in reverse order: the media resume first, then the sound
    // pause is popped.
    EFDiscErrorMedia::Resume();
    if (audio_::AudioMgr::Exists())
    {
        audio_::AudioMgr::GetInstance()->PopPause();
    }
}

void NotifyAll(EFNotifyType_e_ type, void* data)
{
    // Does nothing when there is no game-logic manager, which is the case before the constructor
    // creates it and after the destructor deletes it.
    if (gpoGameLogicMgr)
    {
        gpoGameLogicMgr->GetNotificationMgr().NotifyAll(type, data);
    }
}

// Reports a failed start-up step; the caller stops the framework's initialisation.
bool Failed(const char* step)
{
    // The result is false in every case, so a caller can report and leave in one statement: return
    // Failed("...").
    DTPrintf("EFEngineController::InitializeFramework: %s failed\n", step);
    return false;
}
}  // namespace

// Must be called before InitializeMemory, which passes both ids on when it carves the memory;
// until then they are 0.
void EFEngineController::SetStaticResLoadUnitId(unsigned long neutralId, unsigned long localeId)
{
    msuiStaticResLuNeutralId = neutralId;
    msuiStaticResLuLocaleId = localeId;
}

bool EFEngineController::InitializeMemory()
{
    // The layout is read with the current audio switch as input and may ask for audio to be off.
    // The global is only ever raised here: audio that was already disabled stays disabled.
    EFMemoryLayout layout =
        EFControllerServices::ReadMemoryLayout(DTIniFile::GetInstance(), audio_::gbDisableAudio);
    if (layout.mbDisableAudio)
    {
        audio_::gbDisableAudio = true;
    }
    return EFControllerServices::CarveMemory(layout, msuiStaticResLuNeutralId, msuiStaticResLuLocaleId);
}

void EFEngineController::ReleaseMemory()
{
    EFControllerServices::DestroyAudioLibrary();  // the database made it, with its host buffers
}

bool EFEngineController::StartEngine(const EFAppContext& context)
{
    InitializeAssertionHandlers();
    // The result of new is not kept because the constructor publishes the object in
    // gpoEngineController.
    new EFEngineController(context);
    if (!gpoEngineController->InitializeFramework())
    {
        return false;
    }
    if (mspfnFrameworkReady)
    {
        mspfnFrameworkReady();
    }
    // Returns once RUN_QUIT is set and the command queue is empty.
    gpoEngineController->MainLoop();
    // The counter has to be read before the controller is deleted below.
    const unsigned frames = (unsigned)gpoEngineController->GetFrameCounter();
    DTPrintf("EFEngineController: %u %s ran\n", frames, frames == 1 ? "frame" : "frames");
    // Termination comes before the delete because it calls into managers that the destructor
    // frees.
    gpoEngineController->TerminateFramework();
    delete gpoEngineController;
    gpoEngineController = nullptr;
    // Comes last, when the managers that lived in the pools are gone.
    EFControllerServices::ForgetPools();
    return true;
}

// Keeps a pointer to the context, not a copy. The context must outlive the controller, since its
// names are read again whenever a reset reloads the starting load unit. A frame period of
// DT_MAX_FLOAT means no frame limit, and RUN_THIS_FRAME is set so that the game runs from the
// first frame.
EFEngineController::EFEngineController(const EFAppContext& context)
    : mpAppContext(&context),
      mfForcedDeltaTime(0.0f),
      muiRunFlags(RUN_THIS_FRAME),
      mfAccumulatedGameTime(0.0f),
      mfAudioClock(0.0f),
      mfAudioFollowTolerance(0.0f),
      mfAudioFollowMaxCorrection(1.0f),
      mfAudioFollowOffset(0.0f),
      moLastDeltaTime{0.0f, 0.0f, 0.0f, 1.0f},
      mfFramePeriod(DT_MAX_FLOAT),
      mfGlobalSpeedFactor(1.0f),
      muiFrameCounter(0),
      mpReplicationLayer(nullptr)
{
    if (context.mszStartingGameName[0] == '\0' || context.mszStartingLuName[0] == '\0')
    {
        DTFATAL("EFEngineController: the starting game name and load-unit name must be set");
    }
    // The codes are normalised first, so the video player and the later load-unit paths get the
    // same upper-case form.
    CopyLanguage(mszAudioLanguage, context.mszAudioLanguage);
    graphics::VideoPlayer::SetAudioLanguage(mszAudioLanguage);
    CopyLanguage(mszTextLanguage, context.mszTextLanguage);
    // Fills the launch words with all bits set; GetDemoLaunchData returns exactly this pattern
    // unless they are changed later.
    for (uint32_t& word : mauiDemoLaunchData)
    {
        word = 0xFFFFFFFFu;
    }

    // Published before the managers are built, so that code reached from their constructors can
    // already find the controller through the global and the links.
    gpoEngineController = this;
    gDatabaseLink.mpController = this;
    database::DatabaseManager::SetEngineController(&gDatabaseLink);
    LinkLogicApiToController(this);
    gReplicationLink.mpController = this;
    HKReplicationHost::Install(&gReplicationLink);
    gCommandRunControl.mpController = this;
    EFCommandLineInterface::SetRunControl(&gCommandRunControl);
    gpoLogicStack = EFLogicStack::Create();
    gpoSplineMgr = new EFSplineMgr();
    gpoGraphicsMgr = new EFGraphicsMgr(context);
    // Built with placement new in memory from MMBackMalloc. A plain delete would not match that,
    // so the destructor calls ~WorldManager and MMFree itself.
    gpoWorldMgr = new (MMBackMalloc(sizeof(world::WorldManager))) world::WorldManager();
    // The world manager is handed the graphics manager as its camera source, which is why the
    // graphics manager is deleted after it.
    gpoWorldMgr->SetCameraSource(gpoGraphicsMgr);
    gpoWorldMgr->SetProjectorSource(&goProjectorMgr);
    InstallModelInstanceSeams(true);
    InstallAnimationSeams(true);
    GetDiscErrorHooks().mpOnFrozenRound = &FrozenByDiscError;
    GetDiscErrorHooks().mpOnFreezeGame = &FreezeSoundForDiscError;
    GetDiscErrorHooks().mpOnResumeGame = &ResumeSoundAfterDiscError;
    GetDiscErrorHooks().mpOnShutdownCleanup = &CleanUpBeforeTheConsoleLeaves;
    EFCutSceneStreamer::Install(true);
    LinkHomeMenuToEngine(true);
    // The render phases draw the world through its passes.
    gpWorldRenderer = new EFWorldRenderer(*gpoWorldMgr);
    gpoGraphicsMgr->SetWorldRenderer(gpWorldRenderer);
    gpoGBALinkMgr = new EFGBALinkMgr();
    // Takes the life-cycle object of the logic API, which was linked to this controller further
    // up.
    gpoGameLogicMgr = new EFGameLogicMgr(&GetLogicApiLifeCycle());
    gpoBillboardMgr = new EFBillboardMgr();
    gpo3DBillboardMgr = new EF3DBillboardMgr();
    gpoDipSwitchMgr = new EFDipSwitchMgr();
    gpoNetworkingMgr = new EFNetworkingMgr();
}

EFEngineController::~EFEngineController()
{
    delete gpoBillboardMgr;
    gpoBillboardMgr = nullptr;
    delete gpo3DBillboardMgr;
    gpo3DBillboardMgr = nullptr;
    EFLogicStack::Destroy();
    gpoLogicStack = nullptr;
    delete gpoSplineMgr;
    gpoSplineMgr = nullptr;
    // Detaches the renderer before deleting it, so the graphics manager does not keep a dangling
    // pointer.
    gpoGraphicsMgr->SetWorldRenderer(nullptr);
    delete gpWorldRenderer;
    gpWorldRenderer = nullptr;
    // The pointer is saved and the global cleared first; code that runs during the world's
    // destruction then sees no world instead of a half-destroyed one.
    world::WorldManager* world = gpoWorldMgr.Get();
    gpoWorldMgr.Set(nullptr);
    world->~WorldManager();
    MMFree(world);
    InstallModelInstanceSeams(false);  // after the last game object
    InstallAnimationSeams(false);
    GetDiscErrorHooks().mpOnFrozenRound = nullptr;
    GetDiscErrorHooks().mpOnFreezeGame = nullptr;
    GetDiscErrorHooks().mpOnResumeGame = nullptr;
    GetDiscErrorHooks().mpOnShutdownCleanup = nullptr;
    EFCutSceneStreamer::Install(false);
    LinkHomeMenuToEngine(false);
    graphics::VideoPlayer::GetInstance()->Stop();  // its sound plays through the audio library
    // The audio manager goes before the library beneath it, and after the video player has stopped
    // playing sound.
    audio_::AudioMgr::DestroyInstance();
    EFControllerServices::DestroyAudioLibrary();
    // Freed after the world renderer and the world manager, both of which were connected to it.
    delete gpoGraphicsMgr;
    gpoGraphicsMgr = nullptr;
    delete gpoGBALinkMgr;
    gpoGBALinkMgr = nullptr;
    delete gpoGameLogicMgr;
    gpoGameLogicMgr = nullptr;
    delete gpoDipSwitchMgr;
    gpoDipSwitchMgr = nullptr;
    delete gpoNetworkingMgr;
    gpoNetworkingMgr = nullptr;
    // After a normal shutdown this pointer is already null, since TerminateFramework deletes the
    // layer, and deleting null does nothing.
    delete mpReplicationLayer;
    mpReplicationLayer = nullptr;
    // The comparisons from here on make sure that just this controller's own registrations are
    // removed; a link that points to another controller is left alone.
    if (gpoEngineController == this)
    {
        gpoEngineController = nullptr;
    }
    UnlinkLogicApiFromController(this);
    if (gDatabaseLink.mpController == this)
    {
        database::DatabaseManager::SetEngineController(nullptr);
        gDatabaseLink.mpController = nullptr;
    }
    if (gReplicationLink.mpController == this)
    {
        HKReplicationHost::Install(nullptr);
        gReplicationLink.mpController = nullptr;
    }
    if (gCommandRunControl.mpController == this)
    {
        EFCommandLineInterface::SetRunControl(nullptr);
        gCommandRunControl.mpController = nullptr;
    }
}

// Stops at the first failed step and returns false, leaving the later steps undone. The order
// matters: services and managers come up first, then the built-in load units, and last the
// starting load unit, whose content needs them.
bool EFEngineController::InitializeFramework()
{
    if (!gpoGraphicsMgr->Initialize())
    {
        return Failed("the graphics manager");
    }
    if (!audio_::AudioMgr::GetInstance()->Initialize())
    {
        return Failed("the audio manager");
    }
    EFHardwareAbstractionLayer* hardware = EFHardwareAbstractionLayer::GetHardwareLayer();
    // Without this setting no datagram service is generated here. When it is present, the default
    // configuration has to be set before the service is created; GenerateReplicationLayer later
    // fetches that service from the hardware layer.
    if (const IniListNode* product = Setting("DatagramProductID"))
    {
        HKDatagramserviceUDP::SetDefaultConfig(DatagramConfigFromSettings(DTIniFile::GetInstance()));
        hardware->GenerateDatagramservice(product->GetValue());
    }
    hardware->GenerateMessageService(mszTextLanguage);
    // The save service is likewise generated just when a product code is configured.
    if (const IniListNode* code = Setting("ProductCode"))
    {
        hardware->GenerateLoadSaveService(mszTextLanguage, code->GetValue());
    }
    hardware->GenerateKeyboardService(mszTextLanguage);
    if (!EFControllerServices::InitPhysics())
    {
        return Failed("the physics layer (Tesmora::Init)");
    }
    if (!EFDynamicGeometryMgr::GetInstance()->Initialize())
    {
        return Failed("the dynamic geometry manager");
    }
    // Success is 0 here, unlike the bool results of the neighbouring steps.
    if (goHIInputMgr.Initialise() != 0)
    {
        return Failed("the input manager");
    }
    if (!gpoGameLogicMgr->Initialize())
    {
        return Failed("the game-logic manager");
    }
    if (!goLoadSaveMgr.Initialize())
    {
        return Failed("the save-data manager");
    }
    gpoDipSwitchMgr->Initialize();
    gpoNetworkingMgr->Initialize();
    if (!gpoGBALinkMgr->Initialize())
    {
        return Failed("the GBA-link manager");
    }
    hk::Network::GetInstance()->Initialize();
    if (!EFControllerServices::LoadStaticResources())
    {
        return Failed("loading the built-in load units");
    }
    // The budget is set before the particle engine initialises, so that the engine starts with the
    // configured value; 256 is the fallback.
    particle_engine::ParticleEngine::msuiEmitterBudget =
        (uint32_t)SettingInt("ParticleEmitterPoolSize", 256, INT32_MAX);
    if (!particle_engine::ParticleEngine::GetInstance()->Initialize())
    {
        return Failed("the particle engine");
    }
    // Prints its own message instead of calling Failed because the text includes the game and
    // load-unit names.
    if (!EFControllerServices::StartupDatabase(*mpAppContext))
    {
        DTPrintf("EFEngineController::InitializeFramework: loading the starting load unit %s\\%s failed\n",
                 mpAppContext->mszStartingGameName, mpAppContext->mszStartingLuName);
        return false;
    }
    goHomeMenu.Init();
    return true;
}

void EFEngineController::TerminateFramework()
{
    if (gpoGameLogicMgr)
    {
        // The data pointer tells the listeners which end this is: 0 for the final shutdown, 1 in
        // ResetFramework.
        NotifyAll(EF_NOTIFY_END_OF_GAME, (void*)0);
    }
    // A cut-scene still playing gives its objects back and stops streaming while its item, its objects and
    // its memory slot are loaded: the world's clean-up after the reset would read them unloaded.
    EFCutSceneStreamer::mInstance.ResetAllGameObjects();
    EFCutSceneStreamer::mInstance.DeleteCutScenesSetupData();
    // The database is reset while the managers still exist; their own Terminate calls follow and
    // clean up what remains.
    EFControllerServices::ResetDatabase();
    HGGraphicsMgr::GetInstance()->Flush();
    gpoWorldMgr->Terminate();
    gpoGameLogicMgr->Terminate();
    EFCutSceneStreamer::mInstance.DeleteCutScenesSetupData();
    EFDynamicGeometryMgr::GetInstance()->Terminate();
    gpoGraphicsMgr->Terminate();
    instance::EF3dObjEffectMgr::Terminate();
    gpoGBALinkMgr->Terminate();
    goPaletteMgr.Terminate();
    goMotionTrailMgr.Terminate();
    gpoBillboardMgr->Terminate();
    gpo3DBillboardMgr->Terminate();
    audio_::AudioMgr::GetInstance()->Terminate();
    EFControllerServices::TerminatePhysics();
    hk::Network::DestroyInstance();
    // Deleted while the hardware layer still exists, because the replication layer was built on
    // that layer's datagram service. Setting it to null keeps the destructor from freeing it
    // twice.
    delete mpReplicationLayer;
    mpReplicationLayer = nullptr;
    goLoadSaveMgr.Terminate();
    // Follows the network, replication and save-data shutdown, which come first because they rest
    // on services of this layer.
    EFHardwareAbstractionLayer::DestroyHardwareLayer();
    EFControllerServices::TerminateSymbolRegistry();
    particle_engine::ParticleEngine::GetInstance()->Terminate();
}

// Empties the subsystems and starts them again without deleting the manager objects, so the
// globals keep their addresses. The replication layer, the save-data manager and the hardware
// services are left running. The caller has to load the starting load unit afterwards.
void EFEngineController::ResetFramework()
{
    if (gpoGameLogicMgr)
    {
        NotifyAll(EF_NOTIFY_END_OF_GAME, (void*)1);
    }
    // A cut-scene still playing gives its objects back and stops streaming while its item, its objects and
    // its memory slot are loaded: the world's clean-up after the reset would read them unloaded.
    EFCutSceneStreamer::mInstance.ResetAllGameObjects();
    EFCutSceneStreamer::mInstance.DeleteCutScenesSetupData();
    EFControllerServices::ResetDatabase();
    graphics::VideoPlayer* video = graphics::VideoPlayer::GetInstance();
    // A video is stopped early so that it does not play on while the audio manager and graphics
    // are terminated below.
    if (video->IsPlaying())
    {
        video->Stop();
    }
    goHIInputMgr.SetSkipFlag();
    gpoWorldMgr->Terminate();
    gpoGameLogicMgr->Terminate();
    gpoBillboardMgr->Terminate();
    gpo3DBillboardMgr->Terminate();
    EFCutSceneStreamer::mInstance.DeleteCutScenesSetupData();
    audio_::AudioMgr::GetInstance()->Terminate();
    EFDynamicGeometryMgr::GetInstance()->Terminate();
    gpoGraphicsMgr->Terminate();
    // The light manager is optional at this point, unlike the managers around it.
    if (gpoEFLightMgr)
    {
        gpoEFLightMgr->Terminate();
    }
    instance::EF3dObjEffectMgr::Terminate();
    gpoSplineMgr->Free();
    goPaletteMgr.Terminate();
    goMotionTrailMgr.Terminate();
    // From here the rebuild starts, in the same relative order as at start-up for physics and the
    // built-in load units: physics first, static resources after the managers are initialised.
    EFControllerServices::ResetPhysics();
    EFControllerServices::InitPhysics();
    particle_engine::ParticleEngine* particles = particle_engine::ParticleEngine::GetInstance();
    particles->Terminate();
    particles->Initialize();
    gpoGameLogicMgr->Initialize();
    gpoGraphicsMgr->Initialize();
    EFControllerServices::LoadStaticResources();
    HGGraphicsMgr::GetInstance()->Flush();
    // The same hook as at start-up, so whatever it registers is set up again after the tear-down.
    if (mspfnFrameworkReady)
    {
        mspfnFrameworkReady();
    }
}

bool EFEngineController::MainLoop()
{
    EFDeltaTime times = {0.0f, 0.0f, 0.0f, 1.0f};
    // Restarts the timer so that the time spent on start-up does not count as the first frame.
    moDeltaTimer.Reset();
    graphics::VideoPlayer* video = graphics::VideoPlayer::GetInstance();
    while (true)
    {
        ComputeDeltaTime(times);
        EFControllerServices::PumpFileIO();
        EFControllerServices::UpdateUserInterfaceModule();
        video->Update();
        HandleWiiHomeMenu();
        // Save work waits while a video plays and continues once it has stopped.
        if (!video->IsPlaying())
        {
            goLoadSaveMgr.Update();
        }
        // A paused frame (and the frame a step runs) takes the frame period; with no period set, the
        // frame time just measured stands (never "no limit" taken as a time).
        if ((muiRunFlags & RUN_PAUSED) && mfFramePeriod < DT_MAX_FLOAT)
        {
            times.mfRealDeltaTime = mfFramePeriod;
            times.mfDeltaTime = mfFramePeriod * mfGlobalSpeedFactor;
            times.mfUnalteredDeltaTime = mfFramePeriod;
            times.mfGlobalSpeedFactor = mfGlobalSpeedFactor;
            moLastDeltaTime = times;
        }
        EFControllerServices::PumpFileIO();
        gpoDipSwitchMgr->Update();

        // The full frame: input, network and replication come first so that game logic sees this
        // frame's data; then logic, world and effects, rendering, and finally sound.
        if (muiRunFlags & RUN_THIS_FRAME)
        {
            goHIInputMgr.Update(times.mfRealDeltaTime);
            goHIInputMgr.ClearAllOverwriteFlags();
            hk::Network::GetInstance()->Update();
            EFHardwareAbstractionLayer::GetHardwareLayer()->Heartbeat();
            // Listeners are told before and after the heartbeat, so they can supply their state
            // and then pick up what arrived. Host information goes out in between, on each frame
            // in which the host is known.
            if (mpReplicationLayer)
            {
                NotifyAll(EF_NOTIFY_BEFORE_REPLICATION, nullptr);
                mpReplicationLayer->Heartbeat();
                if (mpReplicationLayer->GetState() == HKReplicationLayer::kStateHostKnown)
                {
                    NotifyAll(EF_NOTIFY_REPLICATION_HOST, mpReplicationLayer->GetHostInformation());
                }
                NotifyAll(EF_NOTIFY_AFTER_REPLICATION, nullptr);
            }
            // A forced time is used for one frame and then cleared; 0 means none is pending. It
            // also overrides the paused frame period set above, while mfUnalteredDeltaTime keeps
            // its earlier value.
            if (mfForcedDeltaTime != 0.0f)
            {
                times.mfRealDeltaTime = mfForcedDeltaTime;
                times.mfDeltaTime = mfForcedDeltaTime * times.mfGlobalSpeedFactor;
                moLastDeltaTime = times;
                mfForcedDeltaTime = 0.0f;
            }
            gpoGameLogicMgr->Update(times);
            gpoWorldMgr->Update(times);
            goPaletteMgr.Update(times.mfDeltaTime);
            gpoGraphicsMgr->mpoTexFader->Update(times);
            goMotionTrailMgr.Update(times);
            NotifyAll(EF_NOTIFY_AFTER_WORLD_UPDATE, nullptr);
            gpoWorldMgr->PreRender(times);
            gpoGraphicsMgr->Render(times.mfRealDeltaTime);
            gpoWorldMgr->PostRender();
            NotifyAll(EF_NOTIFY_AFTER_RENDER, nullptr);
            audio_::AudioMgr::GetInstance()->Update(times.mfRealDeltaTime);
        }
        else
        {
            // The paused frame: input and drawing go on, but logic, world, effects and sound are
            // not updated, so the picture stands still.
            goHIInputMgr.Update(times.mfRealDeltaTime);
            goHIInputMgr.ClearAllOverwriteFlags();
            gpoWorldMgr->PostRender();
            gpoWorldMgr->PreRender(times);
            gpoGraphicsMgr->Render(times.mfRealDeltaTime);
        }
        // A pause set during a full frame lets that frame finish and takes effect on the next one.
        // The same line ends a single step.
        if (muiRunFlags & RUN_PAUSED)
        {
            muiRunFlags &= ~RUN_THIS_FRAME;
        }
        // Waits until the command queue is empty, so that no queued command refers to content the
        // reset unloads. The flag stays set meanwhile and is tested again each frame.
        if ((muiRunFlags & RUN_RESET) && EFControllerServices::IsCommandQueueEmpty())
        {
            ResetFramework();
            EFControllerServices::StartupDatabase(*mpAppContext);
            // Cleared after the reload, so that IsResettingOrQuitting answers true throughout.
            muiRunFlags &= ~RUN_RESET;
        }
        // Runs after the reset test, so commands queued in this frame delay a reset or quit until
        // they are done.
        EFControllerServices::ProcessCommandQueue();
        EFControllerServices::PumpFileIO();
        gpoNetworkingMgr->Flush();

        ++muiFrameCounter;
        // DT_MAX_FLOAT means no limit; waiting for such a period would never end.
        if (mfFramePeriod < DT_MAX_FLOAT)
        {
            WaitOutFramePeriod();
        }
        // Paces a frame that showed nothing, and delivers a POWER press, also when no frame is shown.
        HKEndFrame();
        if (mspfnFrameEnd)
        {
            mspfnFrameEnd(muiFrameCounter);
        }
        // Tested at the end of the pass, so a frame in which the quit was requested is still
        // completed and counted.
        if ((muiRunFlags & RUN_QUIT) && EFControllerServices::IsCommandQueueEmpty())
        {
            return true;
        }
    }
}

void EFEngineController::ComputeDeltaTime(EFDeltaTime& times)
{
    // A reference into the ring: the corrections and limits applied below change the stored entry,
    // and so affect the average of later frames too.
    float& sample = msafFrameSamples[msuiFrameSampleIndex];
    sample = moDeltaTimer.Update();
    // Starts the measurement that WaitOutFramePeriod compares with the frame period; the work of
    // the whole pass counts from here.
    moFrameTimer.Reset();

    // Brings the flag into line with the audio library. When following begins, the accumulated
    // time and the parameters return to their defaults: no tolerance, a maximum correction of 0.2
    // s and no offset.
    bool follow = EFControllerServices::AudioLibraryFollowsClock();
    if (follow != ((muiRunFlags & RUN_FOLLOW_AUDIO) != 0))
    {
        if (muiRunFlags & RUN_FOLLOW_AUDIO)
        {
            muiRunFlags &= ~RUN_FOLLOW_AUDIO;
        }
        else
        {
            muiRunFlags |= RUN_FOLLOW_AUDIO;
            mfAccumulatedGameTime = 0.0f;
            mfAudioFollowTolerance = 0.0f;
            mfAudioFollowMaxCorrection = 0.2f;
            mfAudioFollowOffset = 0.0f;
        }
    }
    if (muiRunFlags & RUN_FOLLOW_AUDIO)
    {
        // Positive when the game is ahead of the audio clock, negative when it lags. Inside the
        // tolerance the sample stays as measured.
        float drift = (mfAccumulatedGameTime - mfAudioClock) - mfAudioFollowOffset;
        float t = mfAudioFollowTolerance;
        float m = mfAudioFollowMaxCorrection;
        if (std::fabs(drift) > t)
        {
            if (drift < -m)
            {
                sample = sample + (m - drift);
            }
            else if (drift < 0.0f)
            {
                // Lagging stretches the frame by a factor from 1 at the tolerance to 2 at the
                // maximum: with t = 0, m = 0.2 and drift = -0.1 the factor is 1.5. This branch is
                // reached just when t < |drift| <= m, so the divisor cannot be zero.
                sample = sample * (1.0f + (drift + t) / (t - m));
            }
            else if (drift > m)
            {
                // Too far ahead: the game time is held back until the sound catches up. The lower
                // limit below still applies to this 0.
                sample = 0.0f;
            }
            else
            {
                // Being ahead shrinks the frame by a factor from 1 at the tolerance down to 0 at
                // the maximum: with t = 0, m = 0.2 and drift = 0.1 the factor is 0.5.
                sample = sample * (1.0f - (drift - t) / (m - t));
            }
        }
    }
    // Taken before the limits and the averaging, but after the audio correction.
    times.mfUnalteredDeltaTime = sample;
    // Keeps one long stall, such as a slow load, from turning into a huge time step.
    if (sample > kMaxFrameSample)
    {
        sample = kMaxFrameSample;
    }
    if (sample < kMinFrameSample)
    {
        sample = kMinFrameSample;
    }
    float sum = 0.0f;
    for (float s : msafFrameSamples)
    {
        sum += s;
    }
    // The mean smooths out single uneven frames: in a ring of ten, nine samples of 0.033 and one
    // of 0.066 give 0.0363.
    times.mfRealDeltaTime = sum / (float)kFrameSampleCount;
    msuiFrameSampleIndex = (msuiFrameSampleIndex + 1) % kFrameSampleCount;
    times.mfGlobalSpeedFactor = mfGlobalSpeedFactor;
    times.mfDeltaTime = times.mfRealDeltaTime * mfGlobalSpeedFactor;
    // Adds up the game time scaled by the speed factor, which is what the drift above compares
    // with the audio clock.
    mfAccumulatedGameTime += times.mfDeltaTime;
    moLastDeltaTime = times;
}

void EFEngineController::HandleWiiHomeMenu()
{
    for (uint32_t channel = 0; channel < kNbRemoteChannels; ++channel)
    {
        HIInputDevice* device = goHIInputMgr.GetDevice(channel);
        // A device must have more than 10 values for index 10 to exist; others have no HOME button
        // to read.
        if (!device || device->GetNbValues() <= kHomeButtonValue)
        {
            continue;
        }
        // Down now and up in the previous update, so holding the button counts as one press.
        bool pressed =
            device->GetValue(kHomeButtonValue) != 0.0f && device->GetPreviousValue(kHomeButtonValue) == 0.0f;
        if (!pressed || !device->IsConnected())
        {
            continue;
        }
        // Input enters its home-menu mode just when the menu may open; otherwise the prohibit icon
        // is requested instead.
        if (bHomeMenuAllowed)
        {
            goHIInputMgr.HomeMenuEnter();
        }
        else
        {
            goHomeMenu.mbRequestProhibitIcon = 1;
        }
        goHomeMenu.mbMenuAllowed = bHomeMenuAllowed ? 1 : 0;
        goHomeMenu.mbShowProhibitIcon = bProhibitIcon ? 1 : 0;
    }
    // Called every frame, pressed or not, since an open menu needs its updates. A result of -1
    // means there is nothing to conclude yet; any other value ends the menu.
    int result = goHomeMenu.Update();
    if (result == -1)
    {
        return;
    }
    // Leaves the input's home-menu mode before the choice is carried out, whichever it was.
    goHIInputMgr.HomeMenuExit();
    switch (result)
    {
        case 0:
            // The player goes back to the game: the disc is checked before sound and video resume.
            goHomeMenu.CheckDisk();
            goHomeMenu.ResumeEngineSoundAndVideo();
            break;
        case 1:
            EFControllerServices::RequestReturnToMenu();
            // This and the restart below are just requested here, and carried out outside this
            // function.
            break;
        case 2:
            EFControllerServices::RequestRestart();
            break;
        default:
            break;
    }
}

void EFEngineController::GenerateReplicationLayer(int port, int retryMode)
{
    // The first call decides: while a layer exists, later calls with another port or retry mode
    // change nothing. The layer survives ResetFramework and is deleted in TerminateFramework.
    if (!mpReplicationLayer)
    {
        mpReplicationLayer = new HKReplicationLayer(
            EFHardwareAbstractionLayer::GetHardwareLayer()->GetDatagramservice(), port, retryMode);
    }
}

void EFEngineController::GetDemoLaunchData(stlaunchdemoparams* params) const
{
    // A null pointer is ignored. The copy has the size of the controller's own array, so the words
    // in params must be at least as large.
    if (params)
    {
        std::memcpy(params->mauiWords, mauiDemoLaunchData, sizeof(mauiDemoLaunchData));
    }
}

const char* EFEngineController::GetStartupLevelName() const
{
    return mpAppContext->mszStartingLevelName;
}

kyv::CommandLineParser* EFEngineController::GetGameSpecificCmdLineParser() const
{
    return mpAppContext->mpGameSpecificParser;
}

// Affects the load-unit paths and sizes asked for from now on and the video player's audio
// language. The message, keyboard and save services received their text language at start-up and
// are not generated anew here.
void EFEngineController::SetLanguages(const char* audio, const char* text)
{
    CopyLanguage(mszAudioLanguage, audio);
    CopyLanguage(mszTextLanguage, text);
    graphics::VideoPlayer::SetAudioLanguage(mszAudioLanguage);
}

void EFEngineController::SetConsoleLanguage(const char* code)
{
    // Stored in a static, so it can be set without a controller and outlives one.
    CopyLanguage(mszConsoleLanguage, code);
}

void EFEngineController::ClassicCtrSupportHomeMenu(bool on)
{
    goHomeMenu.SetClassicControllerSupport(on);
}

void EFEngineController::UseHomeButton2()
{
    goHomeMenu.UseHomeButton2();
}

void EFEngineController::UseHomeButton3()
{
    goHomeMenu.UseHomeButton3();
}

// Does not stop at once: MainLoop finishes its frame and leaves when the command queue is empty.
void EFEngineController::QuitGame(unsigned long reason)
{
    muiQuitReason = reason;
    SetRunFlags(RUN_QUIT);
}

// The console's limiter spun on its clock; on a PC that takes a whole core, so the wait sleeps between
// its reads of the frame timer. A host sleep overruns by about 0.1 ms (under load sometimes 0.5 ms): the
// last quarter of a millisecond is spun so that the frame still ends on its period.
void EFEngineController::WaitOutFramePeriod()
{
    const float kSpinSeconds = 0.00025f;
    for (float elapsed = moFrameTimer.GetElapsed(); elapsed < mfFramePeriod; elapsed = moFrameTimer.GetElapsed())
    {
        // With a period of 0.03333 s and 0.02 s elapsed, the rest is 0.01333 and the sleep lasts
        // about 0.01308 s. The loop then reads the timer again, sleeps once more if the host woke
        // early, and spins through the last 0.00025 s. A frame that already ran over its period
        // does not wait at all.
        const float rest = mfFramePeriod - elapsed;
        if (rest > kSpinSeconds)
        {
            HKSleepTicks((int64_t)((rest - kSpinSeconds) * (float)HKGetTicksPerSecond()));
        }
    }
}

// The request is capped by the MaxFPS setting, 30 if absent: asking for 60 then gives 30 and a
// period of 1/30 s. A rate of 0 removes the limit.
void EFEngineController::SetFPS(unsigned long fps)
{
    unsigned long maxFps = (unsigned long)SettingInt("MaxFPS", 30, 1000);
    unsigned long n = fps < maxFps ? fps : maxFps;
    mfFramePeriod = n == 0 ? DT_MAX_FLOAT : 1.0f / (float)n;
}

// Rounded: 1 / (1 / 30.0f) is 29.99998 in float, which truncation would report as 29.
unsigned long EFEngineController::GetFPS() const
{
    // Without a limit the quotient is practically 0, so the result is 0, the same value that
    // SetFPS takes for no limit.
    return (unsigned long)(1.0f / mfFramePeriod + 0.5f);
}

// Call it once following is active: ComputeDeltaTime puts its defaults back whenever
// RUN_FOLLOW_AUDIO switches on, which overwrites values set earlier.
void EFEngineController::SetAudioFollowParams(float tolerance, float maxCorrection, float offset)
{
    mfAudioFollowTolerance = tolerance;
    mfAudioFollowMaxCorrection = maxCorrection;
    mfAudioFollowOffset = offset;
}

void EFEngineController::ResetFrameSampleRing()
{
    // Discards the measured history, so that old frame times do not weigh on the next averages.
    for (float& s : msafFrameSamples)
    {
        s = kInitialFrameSample;
    }
    msuiFrameSampleIndex = 0;
}

void EFEngineController::GetLoadUnitPaths(const char* game, const char* loadUnit, char* general,
                                          char* language, char* soundBank, char* languageSoundBank,
                                          char* logicCode, char* folder, bool relative) const
{
    // Both languages are passed, so the paths always match the controller's current settings.
    database::FormatLoadUnitPaths(game, loadUnit, mszTextLanguage, mszAudioLanguage, general, language,
                                  soundBank, languageSoundBank, logicCode, folder, relative);
}

bool EFEngineController::GetLoadUnitSizes(const char* game, const char* loadUnit, unsigned long* general,
                                          unsigned long* language, unsigned long* soundBank,
                                          unsigned long* languageSoundBank, unsigned long* logicCode) const
{
    // Looks up the sizes with the same language pair as GetLoadUnitPaths, so the two answers
    // describe the same files.
    return database::GetListedLoadUnitSizes(game, loadUnit, mszTextLanguage, mszAudioLanguage, general,
                                            language, soundBank, languageSoundBank, logicCode);
}
