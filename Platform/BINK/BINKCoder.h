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
}  // namespace bink
}  // namespace platform
