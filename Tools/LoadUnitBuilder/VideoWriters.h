// Test and demo videos: Theora in Ogg, coded by the video library's stand-in's own coder.
#pragma once

#include <cstdint>
#include <vector>

namespace lub
{
// Frames of width x height RGB bytes (rows top to bottom) at fpsNumerator / fpsDenominator frames a
// second, every frame a key frame (seeks land exactly), at the coder's best quality.
std::vector<uint8_t> TheoraVideo(const std::vector<std::vector<uint8_t>>& rgbFrames, uint32_t width, uint32_t height,
                                 uint32_t fpsNumerator, uint32_t fpsDenominator);

// A video's sound track: interleaved 16-bit frames of `channels` channels at `rate` Hz.
struct VideoSoundTrack
{
    uint32_t channels;
    uint32_t rate;
    std::vector<int16_t> pcm;
};
// The same with sound tracks (Vorbis), track i the i-th the file starts.
std::vector<uint8_t> TheoraVideo(const std::vector<std::vector<uint8_t>>& rgbFrames, uint32_t width, uint32_t height,
                                 uint32_t fpsNumerator, uint32_t fpsDenominator,
                                 const std::vector<VideoSoundTrack>& tracks);
}  // namespace lub
