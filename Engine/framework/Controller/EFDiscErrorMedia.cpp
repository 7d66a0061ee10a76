/*
 * Freeze saves the cut-scene track's state and Resume uses it up, so the two belong in pairs: a
 * second Freeze in between would save speed 0 as the track's own. CleanUp saves nothing to return
 * to.
 */
#include "Engine/framework/Controller/EFDiscErrorMedia.h"

#include "Engine/Libraries/H/CutScene/HSCutSceneStreamer.h"
#include "Engine/Libraries/H/Video/HVPlayer.h"
#include "Engine/framework/Controller/EFControllerServices.h"
#include "Engine/framework/Video/VideoPlayer.h"

namespace
{
float gfSavedCutSceneSpeed = 1.0f;
bool gbCutSceneFrozen = false;
}  // namespace

namespace EFDiscErrorMedia
{
void Freeze()
{
    gbCutSceneFrozen = goHSStreamer.IsStarted();
    if (gbCutSceneFrozen)
    {
        // A track played at another speed than 1.0 gets its own speed back, not 1.0.
        gfSavedCutSceneSpeed = goHSStreamer.GetSpeed();
        goHSStreamer.SetSpeed(0.0f, false);
    }
    if (HVPlayer* video = graphics::VideoPlayer::GetInstance()->GetPlayer())
    {
        video->SwitchVolume(false);
    }
    EFControllerServices::PauseUserInterfaceMovies(true);
}

void Resume()
{
    // Both tests count: a track that was not running at Freeze keeps its present speed, and one
    // that has ended since is left alone.
    if (gbCutSceneFrozen && goHSStreamer.IsStarted())
    {
        goHSStreamer.SetSpeed(gfSavedCutSceneSpeed, false);
    }
    gbCutSceneFrozen = false;
    EFControllerServices::PauseUserInterfaceMovies(false);
}

void CleanUp()
{
    if (goHSStreamer.IsStarted())
    {
        goHSStreamer.SetSpeed(0.0f, false);
    }
    graphics::VideoPlayer::GetInstance()->Stop();
}
}  // namespace EFDiscErrorMedia
