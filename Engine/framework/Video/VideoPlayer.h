// The full-motion video player; a singleton built on first use. One video at a time plays from the disc
// into the texture registered under the id logic gives it (named "videostream"), advanced once per frame
// by the engine's main loop.
#pragma once

#include <cstdint>

class HVPlayer;

namespace database
{
class MemorySlot;
}

namespace graphics
{
class VideoPlayer
{
public:
    static const uint32_t kPrebufferNameSize = 130;

    static VideoPlayer* GetInstance();
    // 0 when the video is open and its first frame is in the texture, 1 on failure. Track 0 takes the
    // setting "VideoAudioTrack_<audio language>" when there is one. Flags: 0x4 24-bit colour frame buffer,
    // 0x8 loop.
    long Play(const char* name, unsigned long track, unsigned long textureId, database::MemorySlot* slot,
              unsigned long flags);
    void Update();
    bool IsPlaying() const { return mpPlayer != nullptr; }
    // The video's pause (0 playing); nothing and 0 without a video.
    void Pause(unsigned long paused);
    unsigned long IsPaused() const;
    // Releases the playing video; nothing when none plays.
    void Stop();
    void GotoFrame(unsigned long frame);
    unsigned long GetCurrentFrame() const;
    unsigned long GetTotalFrames() const;
    float GetFrameRate() const;
    void PrebufferVideo(const char* name);
    void CancelVideoPrebuffering();
    HVPlayer* GetPlayer() const { return mpPlayer; }
    bool IsPrebufferRequested() const { return mbPrebufferRequested; }
    const char* GetPrebufferName() const { return mszPrebufferName; }

    // The engine's audio language (two letters), for the track setting; the controller keeps it.
    static void SetAudioLanguage(const char* language);

private:
    VideoPlayer();
    void ReleaseResources();

    HVPlayer* mpPlayer;  // the playing video, or null
    database::MemorySlot* mpSlot;
    bool mbPrebufferRequested;
    bool mbPrebufferActive;
    char mszPrebufferName[kPrebufferNameSize];
};
}  // namespace graphics
