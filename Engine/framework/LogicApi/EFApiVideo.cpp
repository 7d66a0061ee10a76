// gApiGraphics' video entries: thin adaptors over the one video player.
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/Video/VideoPlayer.h"

namespace
{
// Forwards the video calls of game logic to the one VideoPlayer, which is fetched anew for each
// call and must exist by then. InitVideoEntries stores the functions in the gApiGraphics table, so
// it has to run before logic uses these slots.
graphics::VideoPlayer& Video()
{
    return *graphics::VideoPlayer::GetInstance();
}

long PlayVideo(const char* name, unsigned long track, unsigned long textureId, database::MemorySlot* slot,
               unsigned long flags)
{
    // Bit 0 is set on every call, logic's 0x1 becomes 0x4 and its 0x2 becomes 0x8; other bits are
    // dropped. Flags of 3 give 0xD.
    const unsigned long playerFlags = 1 | ((flags & 0x1) != 0 ? 0x4 : 0) | ((flags & 0x2) != 0 ? 0x8 : 0);
    return Video().Play(name, track, textureId, slot, playerFlags);
}
void PrebufferVideo(const char* name)
{
    Video().PrebufferVideo(name);
}
void CancelVideoPrebuffering()
{
    Video().CancelVideoPrebuffering();
}
void PauseVideo(unsigned long paused)
{
    Video().Pause(paused);
}
void StopVideo()
{
    Video().Stop();
}
void GotoVideoFrame(unsigned long frame)
{
    // Frame 0 is sent on as frame 1, so both ask for the same frame.
    Video().GotoFrame(frame == 0 ? 1 : frame);
}
long IsVideoPlaying()
{
    return Video().IsPlaying() ? 1 : 0;
}
unsigned long GetVideoCurrentFrame()
{
    return Video().GetCurrentFrame();
}
unsigned long GetVideoTotalFrames()
{
    return Video().GetTotalFrames();
}
float GetVideoFrameRate()
{
    return Video().GetFrameRate();
}
}  // namespace

void InitVideoEntries()
{
    ApiGraphics_& t = ApiTable<ApiGraphics_>(gApiGraphics);
    t.PlayVideo = PlayVideo;
    t.PrebufferVideo = PrebufferVideo;
    t.CancelVideoPrebuffering = CancelVideoPrebuffering;
    t.PauseVideo = PauseVideo;
    t.StopVideo = StopVideo;
    t.GotoVideoFrame = GotoVideoFrame;
    t.IsVideoPlaying = IsVideoPlaying;
    t.GetVideoCurrentFrame = GetVideoCurrentFrame;
    t.GetVideoTotalFrames = GetVideoTotalFrames;
    t.GetVideoFrameRate = GetVideoFrameRate;
}
