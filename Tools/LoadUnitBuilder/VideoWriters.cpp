/*
 * Turns lists of RGB frames, with or without sound tracks, into the bytes of a video by handing
 * them to the platform layer's coder.
 */
#include "Tools/LoadUnitBuilder/VideoWriters.h"

#include "Platform/BINK/BINKCoder.h"

namespace lub
{
std::vector<uint8_t> TheoraVideo(const std::vector<std::vector<uint8_t>>& rgbFrames, uint32_t width, uint32_t height,
                                 uint32_t fpsNumerator, uint32_t fpsDenominator)
{
    return platform::bink::CodeTheoraVideo(rgbFrames, width, height, fpsNumerator, fpsDenominator);
}

std::vector<uint8_t> TheoraVideo(const std::vector<std::vector<uint8_t>>& rgbFrames, uint32_t width, uint32_t height,
                                 uint32_t fpsNumerator, uint32_t fpsDenominator,
                                 const std::vector<VideoSoundTrack>& tracks)
{
    std::vector<platform::bink::SoundTrack> coded;
    for (const VideoSoundTrack& t : tracks)
    {
        // Each track is rebuilt in the coder's own type, samples included, and pushed in list
        // order, so track i stays the i-th.
        coded.push_back({t.channels, t.rate, t.pcm});
    }
    return platform::bink::CodeTheoraVideo(rgbFrames, width, height, fpsNumerator, fpsDenominator, coded);
}
}  // namespace lub
