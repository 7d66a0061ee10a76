// What the demo sounds like: the engine runs on a copy of the demo disc on virtual time with its mix
// written to a WAV file, and the mix is measured window by window against the tones the demo's sounds are
// made of (the amplitude of each tone's frequency, computed here in double precision over windows that
// hold whole periods of every tone): the director's chime each second at its full amplitude and silent
// between, the music's low track from its start and its high track only once the director has made it
// busy, and the drones' hum, heard while they are near.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Executable/DemoDisc/DemoSound.h"
#include "Testing/TempFolder.h"

namespace
{
const uint32_t kRate = 32000;
const uint32_t kWindow = 6400;  // 0.2 s: whole periods of every tone of the demo

struct Mix
{
    std::vector<int16_t> samples;  // interleaved left, right
    size_t Frames() const { return samples.size() / 2; }
};

bool ReadWav(const std::string& path, Mix* mix, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    {
        *error = "not a WAV file";
        return false;
    }
    uint16_t channels = 0, bits = 0;
    uint32_t rate = 0;
    for (size_t at = 12; at + 8 <= b.size();)
    {
        uint32_t size;
        std::memcpy(&size, b.data() + at + 4, 4);
        if (at + 8 + size > b.size())
        {
            size = static_cast<uint32_t>(b.size() - at - 8);  // a mix cut short by the end of the run
        }
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && size >= 16)
        {
            std::memcpy(&channels, b.data() + at + 10, 2);
            std::memcpy(&rate, b.data() + at + 12, 4);
            std::memcpy(&bits, b.data() + at + 22, 2);
        }
        else if (std::memcmp(b.data() + at, "data", 4) == 0)
        {
            mix->samples.resize(size / 2);
            std::memcpy(mix->samples.data(), b.data() + at + 8, mix->samples.size() * 2);
        }
        at += 8 + size + (size & 1);
    }
    if (channels != 2 || bits != 16 || rate != kRate)
    {
        *error = "not 16-bit stereo at 32 kHz";
        return false;
    }
    return true;
}

// The amplitude of a tone of hz in one channel over the window starting at frame `from`.
double Amplitude(const Mix& mix, size_t from, uint32_t channel, double hz)
{
    double re = 0.0, im = 0.0;
    for (uint32_t i = 0; i < kWindow; ++i)
    {
        const double phase = 2.0 * 3.14159265358979323846 * hz * double(from + i) / kRate;
        const double v = mix.samples[(from + i) * 2 + channel];
        re += v * std::cos(phase);
        im += v * std::sin(phase);
    }
    return 2.0 * std::sqrt(re * re + im * im) / kWindow;
}

TEST(DemoSound, TheMixHoldsTheChimeTheMusicInItsStatesAndTheHum)
{
    testutil::TempFolder folder("demosound");
    const std::string disc = folder.File("disc");
    std::filesystem::copy(DEMO_DISC, disc, std::filesystem::copy_options::recursive);
    const std::string wav = folder.File("mix.wav");
    const std::string command = "cd '" + disc +
                                "' && PLATFORM_GX_RASTER=off PLATFORM_POWER_AFTER_FRAMES=300 PLATFORM_VI_RETRACE=virtual "
                                "PLATFORM_AUDIO_OUT='" + wav + "' timeout -k 5 60 '" + ENGINE_EXECUTABLE + "' > '" +
                                folder.File("out.txt") + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    Mix mix;
    std::string error;
    ASSERT_TRUE(ReadWav(wav, &mix, &error)) << error;
    const size_t windows = mix.Frames() / kWindow;
    ASSERT_GE(windows, 20u) << "five seconds of virtual time hold 25 windows";

    unsigned chimeWindows = 0, quietWindows = 0, humWindows = 0;
    int firstMusic = -1;
    for (size_t w = 0; w < windows; ++w)
    {
        const size_t from = w * kWindow;
        for (uint32_t c = 0; c < 2; ++c)
        {
            const double chime = Amplitude(mix, from, c, demosound::kChimeHz);
            EXPECT_LT(chime, demosound::kChimeAmplitude * 1.02) << "window " << w;
            if (c == 0)
            {
                chimeWindows += chime > demosound::kChimeAmplitude * 0.98;
                quietWindows += chime < demosound::kChimeAmplitude * 0.02;
            }
            EXPECT_LT(Amplitude(mix, from, c, demosound::kHumHz), 24 * demosound::kHumAmplitude);
        }
        humWindows += Amplitude(mix, from, 0, demosound::kHumHz) > demosound::kHumAmplitude * 0.05;
        const double low = Amplitude(mix, from, 0, demosound::kThemeHz[0]);
        if (firstMusic < 0 && low > demosound::kThemeAmplitude[0] * 0.98)
        {
            firstMusic = static_cast<int>(w);
        }
    }
    // A chime of 0.6 s each second covers two whole windows at least, four times in five seconds.
    EXPECT_GE(chimeWindows, 6u);
    EXPECT_GE(quietWindows, 6u) << "the chime ends between rings";
    EXPECT_GE(humWindows, windows / 2) << "the drones hum";
    ASSERT_GE(firstMusic, 0) << "the music's low track plays at its full volume";
    ASSERT_LT(firstMusic, 5) << "the music starts within its first second";
    // Calm at its start (the high track silent; seen in the last window before t=1s, as the start-up
    // cut-scene's whoosh sweeps through the high track's pitch in the first 0.8 s), busy from t=1s with a
    // fade of one second: by the end both tracks play at their full volume in both speakers.
    EXPECT_LT(Amplitude(mix, (kRate / kWindow - 1) * kWindow, 0, demosound::kThemeHz[1]),
              demosound::kThemeAmplitude[1] * 0.02);
    const size_t last = (windows - 1) * kWindow;
    for (uint32_t c = 0; c < 2; ++c)
    {
        EXPECT_NEAR(Amplitude(mix, last, c, demosound::kThemeHz[0]), demosound::kThemeAmplitude[0],
                    demosound::kThemeAmplitude[0] * 0.02);
        EXPECT_NEAR(Amplitude(mix, last, c, demosound::kThemeHz[1]), demosound::kThemeAmplitude[1],
                    demosound::kThemeAmplitude[1] * 0.02);
    }
}
}  // namespace
