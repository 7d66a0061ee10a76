#include "Executable/DemoDisc/DemoSound.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "Tools/LoadUnitBuilder/SoundWriters.h"

namespace
{
const double kPi = 3.14159265358979323846;

std::vector<int16_t> Tone(double hz, double amplitude, uint32_t rate, uint32_t frames, uint32_t channels)
{
    std::vector<int16_t> pcm(size_t(frames) * channels);
    for (uint32_t i = 0; i < frames; ++i)
    {
        const int16_t v = static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * kPi * hz * i / rate)));
        for (uint32_t c = 0; c < channels; ++c)
        {
            pcm[size_t(i) * channels + c] = v;
        }
    }
    return pcm;
}
}  // namespace

void AddDemoSounds(lub::LoadUnitBuilder& lu, lub::ObjectSoundsDesc* drone, lub::ObjectSoundsDesc* director)
{
    std::vector<uint8_t> bank;
    // The hum: a looped ADPCM tone of 16 kHz, 32 periods long; heard by distance from the camera.
    lub::SoundBodyDesc hum;
    hum.mSampleName = "hum";
    hum.mFrequency = 16000;
    hum.mLoop = true;
    hum.mData = lub::AppendSampleImage(bank, Tone(demosound::kHumHz, demosound::kHumAmplitude, 16000, 4096, 1), 1,
                                       16000, true);
    lub::AddSoundBody(lu, "hum_body", hum);
    lub::AddSound(lu, "hum", "hum_body", lu.GetName(), lub::SoundDesc());
    lub::SoundEventDesc humEvent;
    humEvent.mAttenuationMode = 2;
    humEvent.mPositionalMode = 2;
    humEvent.mMinDistance = 4.0f;
    humEvent.mMaxDistance = 30.0f;
    humEvent.mEntries.push_back({89, "hum", 100});
    lub::AddSoundEvent(lu, "hum", humEvent);
    // The chime: 16-bit PCM at the mix's rate, in the middle.
    lub::SoundBodyDesc chime;
    chime.mSampleName = "chime";
    chime.mFrequency = 32000;
    const uint32_t chimeFrames = static_cast<uint32_t>(demosound::kChimeSeconds * 32000);
    chime.mData = lub::AppendSampleImage(
        bank, Tone(demosound::kChimeHz, demosound::kChimeAmplitude, 32000, chimeFrames, 1), 1, 32000, false);
    lub::AddSoundBody(lu, "chime_body", chime);
    lub::AddSound(lu, "chime", "chime_body", lu.GetName(), lub::SoundDesc());
    lub::SoundEventDesc chimeEvent;
    chimeEvent.mEntries.push_back({89, "chime", 100});
    lub::AddSoundEvent(lu, "chime", chimeEvent);
    lu.SetSoundBank(bank);

    // The music: one theme of two tracks; "calm" plays the low one, "busy" both (the high one fades in).
    lub::AddThemeState(lu, "calm", {1.0f, 0.0f});
    lub::AddThemeState(lu, "busy", {1.0f, 1.0f});
    lub::ThemeDesc theme;
    theme.mFileName = demosound::kThemeFile;
    theme.mTracks = {{0.0f, 0}, {0.0f, 1000}};
    theme.mStates = {"calm", "busy"};
    lub::AddTheme(lu, "demotheme", theme);
    lub::AddInteractiveMusic(lu, "demomusic", 0, {"demotheme"});

    drone->mSoundEvents.push_back({"hum", 1, 0, 1.0f});
    director->mSoundEvents.push_back({"chime", 2, 1, 1.0f});
    director->mMusics.push_back("demomusic");
}

bool WriteDemoSoundFiles(const std::string& disc, std::string* error)
{
    // Eight seconds: the theme is a stream that plays to its end (the director starts it again).
    std::vector<std::vector<int16_t>> tracks;
    for (int t = 0; t < 2; ++t)
    {
        tracks.push_back(Tone(demosound::kThemeHz[t], demosound::kThemeAmplitude[t], 32000, 32000 * 8, 2));
    }
    return lub::WriteFileBytes(disc + "/" + demosound::kThemeFile + ".THE", lub::ThemeStreamImage(tracks, 32000),
                               error);
}
