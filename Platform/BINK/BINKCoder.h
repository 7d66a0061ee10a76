// The coder of the videos the stand-in plays: Theora in Ogg (libtheora). The builder writes test and demo
// videos with it.
#pragma once

#include <cstdint>
#include <vector>

namespace platform
{
namespace bink
{
// Frames of width x height RGB bytes (rows top to bottom) at fpsNumerator / fpsDenominator frames a
// second, every frame a key frame (seeks land exactly), at the coder's best quality. Sizes must be even.
std::vector<uint8_t> CodeTheoraVideo(const std::vector<std::vector<uint8_t>>& rgbFrames, uint32_t width,
                                     uint32_t height, uint32_t fpsNumerator, uint32_t fpsDenominator);

// A sound track of a video: interleaved 16-bit frames of `channels` channels at `rate` Hz.
struct SoundTrack
{
    uint32_t channels;
    uint32_t rate;
    std::vector<int16_t> pcm;
};
// The same with sound: each track a Vorbis stream (libvorbis, quality 0.9), track i the i-th the file
// starts.
std::vector<uint8_t> CodeTheoraVideo(const std::vector<std::vector<uint8_t>>& rgbFrames, uint32_t width,
                                     uint32_t height, uint32_t fpsNumerator, uint32_t fpsDenominator,
                                     const std::vector<SoundTrack>& tracks);
}  // namespace bink
}  // namespace platform
