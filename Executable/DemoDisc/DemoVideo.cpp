/*
 * Makes the demo's looping video from code: Frame draws a picture, and WriteDemoVideoFiles gathers
 * the pictures, computes a tone for the sound track and writes the encoded result into the disc's
 * MOVIES folder.
 */
#include "Executable/DemoDisc/DemoVideo.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"
#include "Tools/LoadUnitBuilder/VideoWriters.h"

namespace demovideo
{
std::vector<uint8_t> Frame(uint32_t f)
{
    std::vector<uint8_t> rgb(size_t(kSize) * kSize * 3);
    for (uint32_t y = 0; y < kSize; ++y)
    {
        for (uint32_t x = 0; x < kSize; ++x)
        {
            uint8_t* p = &rgb[(size_t(y) * kSize + x) * 3];
            // Adding kSize first keeps the unsigned difference from going below zero. In frame 29
            // the bar starts at 58 and covers pixels 58 to 63 and 0 to 9.
            const bool bar = (x + kSize - (2 * f) % kSize) % kSize < 16;
            p[0] = 230;
            p[1] = bar ? 230 : 20;
            p[2] = bar ? 20 : 230;
        }
    }
    return rgb;
}
}  // namespace demovideo

bool WriteDemoVideoFiles(const std::string& disc, std::string* error)
{
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t f = 0; f < demovideo::kFrames; ++f)
    {
        frames.push_back(demovideo::Frame(f));
    }
    // A second of tone, mono at 32 kHz, faded in and out over 10 ms so that the loop does not click.
    lub::VideoSoundTrack track = {1, 32000, std::vector<int16_t>(32000)};
    for (size_t i = 0; i < track.pcm.size(); ++i)
    {
        // 320 samples are 10 ms. The nearer end sets the gain: 0 at the first and last sample, 0.5
        // at sample 160, 1 from sample 320.
        const double fade = std::fmin(1.0, std::fmin(double(i), double(track.pcm.size() - 1 - i)) / 320.0);
        track.pcm[i] = static_cast<int16_t>(std::lround(32767.0 * demovideo::kToneAmplitude * fade *
                                                        std::sin(2.0 * M_PI * demovideo::kToneHz * double(i) / 32000.0)));
    }
    std::error_code ec;
    // This overload reports through ec instead of throwing, and a folder that already exists is no
    // error.
    std::filesystem::create_directories(disc + "/MOVIES", ec);
    return lub::WriteFileBytes(disc + "/MOVIES/PANE.OGV",
                               lub::TheoraVideo(frames, demovideo::kSize, demovideo::kSize, demovideo::kFps, 1, {track}),
                               error);
}
