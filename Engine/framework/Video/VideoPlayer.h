// The full-motion video player; a singleton built on first use.
#pragma once

class HVPlayer;

namespace graphics
{
class VideoPlayer
{
public:
    static VideoPlayer* GetInstance();
    void Update() {}
    bool IsPlaying() const { return mpPlayer != nullptr; }
    // The video's pause (0 playing); nothing and 0 without a video.
    void Pause(unsigned long paused) { (void)paused; }
    unsigned long IsPaused() const { return 0; }
    // Releases the playing video; nothing when none plays.
    void Stop() { mpPlayer = nullptr; }

private:
    VideoPlayer() : mpPlayer(nullptr) {}
    HVPlayer* mpPlayer;  // the playing video, or null
};
}  // namespace graphics
