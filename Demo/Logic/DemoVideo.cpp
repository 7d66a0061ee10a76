#include "DemoVideo.h"

#include <cstdio>

#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

namespace
{
enum Phase
{
    kNone,
    kWaiting,    // for the save to be read (saves wait while a video plays)
    kStarted,    // playing, the screen not yet given the video
    kOnThePane,  // the screen shows it
    kOver,
};
Phase gPhase = kNone;
unsigned gSteps = 0;
const unsigned kStartStep = 5;  // 0.5 s: the save read at start-up is in by then
unsigned long gPane = 0;
unsigned long gOwnTexture = 0;
unsigned long gVideoTexture = 0;

const ApiGraphics_& Gfx(const ApiCons_& cons)
{
    return *reinterpret_cast<const ApiGraphics_*>(cons.GetApiGraphics());
}
}  // namespace

void DemoVideoStart(const ApiCons_& cons)
{
    const ApiDatabase_& db = *reinterpret_cast<const ApiDatabase_*>(cons.GetApiDatabase());
    gVideoTexture = Gfx(cons).MakeTextureUid(0x1D);
    gPane = db.GetUIDFromHash(db.GenerateHash(UIDTYPE_GAME_OBJECT_INSTANCE, "screen0"));
    gOwnTexture = db.GetUIDFromHash(db.GenerateHash(UIDTYPE_TEXTURE, "scales"));
    gPhase = kWaiting;
}

void DemoVideoStep(const ApiCons_& cons)
{
    if (gPhase == kWaiting && ++gSteps >= kStartStep)
    {
        if (Gfx(cons).PlayVideo("MOVIES\\PANE.OGV", 0, gVideoTexture, nullptr, 0x2) != 0)
        {
            std::printf("demo: no video on the screen\n");
            gPhase = kOver;
        }
        else
        {
            std::printf("demo: video \"MOVIES/PANE.OGV\" plays on the screen from t=0.5s to t=2s (%lu frames at %.0f a "
                        "second, looping)\n",
                        Gfx(cons).GetVideoTotalFrames(), double(Gfx(cons).GetVideoFrameRate()));
            // The video's texture is registered now: the screen shows it in place of its own.
            Gfx(cons).ReplaceTexture(gPane, 0, 0, gOwnTexture, gVideoTexture);
            gPhase = kOnThePane;
        }
        std::fflush(stdout);
    }
}

void DemoVideoReport(const ApiCons_& cons, unsigned seconds)
{
    if (gPhase != kOnThePane || seconds < 2)
    {
        return;
    }
    // Saves wait while a video plays: at t=2s the screen gets its own texture back and the video stops.
    std::printf("demo: t=%us the screen showed video frame %lu; the video stops\n", seconds,
                Gfx(cons).GetVideoCurrentFrame());
    std::fflush(stdout);
    Gfx(cons).ReplaceTexture(gPane, 0, 0, gOwnTexture, gOwnTexture);
    Gfx(cons).StopVideo();
    gPhase = kOver;
}
