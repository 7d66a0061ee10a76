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
    // Releases the playing video; nothing when none plays.
    void Stop() { mpPlayer = nullptr; }

private:
    VideoPlayer() : mpPlayer(nullptr) {}
    HVPlayer* mpPlayer;  // the playing video, or null
};
}  // namespace graphics
