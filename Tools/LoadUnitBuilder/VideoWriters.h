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
}  // namespace lub
