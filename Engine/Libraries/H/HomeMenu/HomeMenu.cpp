/*
 * Decides when the HOME menu opens and brackets it with a pause of the engine. Update pauses
 * sound, cut-scene track, video and user interface, then stays in RunMenu until there is an
 * answer. It does not resume anything: the caller does that with ResumeEngineSoundAndVideo. The
 * kOptionEnginePaused bit in muiOptions ties the two halves together and guards the saved values.
 */
#include "Engine/Libraries/H/HomeMenu/HomeMenu.h"

#include <cstdlib>

#include "Engine/Libraries/H/CutScene/HSCutSceneStreamer.h"
#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"

HomeMenu goHomeMenu;
HomeMenuEngineServices* HomeMenu::mspServices = nullptr;
const DTIniFile* HomeMenu::mspSettings = nullptr;

HomeMenu::HomeMenu()
    : muiOptions(kOptionHomeButton2),
      mbMenuAllowed(0),
      mbShowProhibitIcon(1),
      mbRequestProhibitIcon(0),
      mbProhibitIconShowing(false),
      mfSavedCutSceneSpeed(0.0f),
      mbSaved30HzLock(false),
      mbLibraryCreated(false),
      muiSavedVideoPause(0),
      mfLastPointerX(0.0f),
      mfLastPointerY(0.0f),
      meIconPhase(ICON_IDLE),
      mlIconClock(0),
      muiIconAlpha(0),
      mbIconClockStarted(false),
      maInfo{},
      mapFiles{},
      miScriptedResult(-1),
      muiDiskChecks(0),
      muiResumes(0)
{
}

HomeMenu::~HomeMenu()
{
    // Each slot holds a calloc block or null, so one loop can free them all.
    for (void*& file : mapFiles)
    {
        std::free(file);
        file = nullptr;
    }
}

int HomeMenu::Update()
{
    // A scripted answer skips the pause too, so a resume that follows finds the paused bit clear
    // and only counts itself.
    if (miScriptedResult != -1)
    {
        const int result = miScriptedResult;
        miScriptedResult = -1;
        mbMenuAllowed = 0;
        return result;
    }
    // The request is not cleared here: one made while the icon shows stays pending and opens the
    // menu once the icon has ended.
    if (!mbMenuAllowed || mbProhibitIconShowing)
    {
        return -1;
    }
    PauseEngineSoundAndVideo();
    const int result = RunMenu();
    mbMenuAllowed = 0;
    return result;
}

void HomeMenu::PauseEngineSoundAndVideo()
{
    // A second pause would save speed 0 and an unlocked frame rate over the real values.
    if ((muiOptions & kOptionEnginePaused) != 0)
    {
        return;
    }
    if (mspServices != nullptr)
    {
        mspServices->PushSoundPause();
    }
    mfSavedCutSceneSpeed = goHSStreamer.GetSpeed();
    goHSStreamer.SetSpeed(0.0f, false);
    HGGraphicsMgr* gfx = HGGraphicsMgr::GetExistingInstance();
    mbSaved30HzLock = gfx != nullptr && gfx->mb30HzLock;
    if (gfx != nullptr)
    {
        gfx->mb30HzLock = false;
    }
    if (mspServices != nullptr && mspServices->HasVideo())
    {
        muiSavedVideoPause = mspServices->IsVideoPaused();
        mspServices->PauseVideo(1);
    }
    if (mspServices != nullptr)
    {
        mspServices->PauseUserInterface(true);
    }
    muiOptions |= kOptionEnginePaused;
}

void HomeMenu::ResumeEngineSoundAndVideo()
{
    ++muiResumes;
    if ((muiOptions & kOptionEnginePaused) == 0)
    {
        return;
    }
    HGGraphicsMgr* gfx = HGGraphicsMgr::GetExistingInstance();
    if (mbSaved30HzLock && gfx != nullptr)
    {
        gfx->mb30HzLock = true;
    }
    // Puts back the state found at the pause, so a video the game had already paused stays paused.
    if (mspServices != nullptr && mspServices->HasVideo())
    {
        mspServices->PauseVideo(muiSavedVideoPause);
    }
    if (goHSStreamer.IsInitialised())
    {
        goHSStreamer.SetSpeed(mfSavedCutSceneSpeed, false);
    }
    if (mspServices != nullptr)
    {
        mspServices->PopSoundPause();
        mspServices->PauseUserInterface(false);
    }
    muiOptions &= ~kOptionEnginePaused;
}
