// Fuzz target of the sample-bank image: any bytes as a sound in memory, checked, then (when accepted)
// played looping and not looping through the mixer for a quarter of a second each; then the same bytes as
// a disc stream.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/DVD/DVD.h"
#include "Platform/FMOD/FMOD.h"
#include "Platform/FMOD/FMODSampleImage.h"
#include "Platform/OS/OS.h"
#include "Testing/FuzzTarget.h"
#include "Testing/TempFolder.h"

namespace
{
// Refused images are the normal case here, and their reports would flood the run.
void QuietReport(const char*) {}

// One system serves every input, built on the first call. The output must be chosen before init,
// which reads it, and the manual clock makes time pass only in Run.
FMOD::System* System()
{
    static FMOD::System* system = [] {
        platform::os::SetReportSink(QuietReport);
        platform::os::UseManualClock(0);
        platform::fmod::SetOutput("none");
        FMOD::System* s = nullptr;
        FMOD_System_Create(&s);
        s->init(8, FMOD_INIT_3D_RIGHTHANDED, nullptr);
        s->update();
        return s;
    }();
    return system;
}

// Each turn moves the clock by a sixtieth of a second and lets update mix the frames that fall
// due, so 15 turns are a quarter of a second.
void Run(FMOD::System* s, int updates)
{
    for (int i = 0; i < updates; ++i)
    {
        platform::os::AdvanceManualTime(OS_TIMER_CLOCK / 60);
        s->update();
    }
}

// The sound points into bytes without a copy, so it is released before the caller's vector can go.
void PlayFromMemory(FMOD::System* s, const std::vector<uint8_t>& bytes, FMOD_MODE loop)
{
    FMOD_CREATESOUNDEXINFO info = {};
    info.length = static_cast<uint32_t>(bytes.size());
    FMOD::Sound* parent = nullptr;
    if (s->createSound(reinterpret_cast<const char*>(bytes.data()), FMOD_OPENMEMORY_POINT | FMOD_3D | loop, &info,
                       &parent) != FMOD_OK)
    {
        return;
    }
    int count = 0;
    parent->getNumSubSounds(&count);
    // Four sub-sounds at most, within the 8 channels of init, keep one input short.
    for (int i = 0; i < count && i < 4; ++i)
    {
        FMOD::Sound* sub = nullptr;
        FMOD::Channel* channel = nullptr;
        if (parent->getSubSound(i, &sub) == FMOD_OK && s->playSound(FMOD_CHANNEL_FREE, sub, false, &channel) == FMOD_OK)
        {
            // Off-centre on purpose, to run the 3D path: with the default listener the pan is 3 /
            // sqrt(13), about 0.83.
            FMOD_VECTOR p = {3.0f, 0.0f, -2.0f};
            channel->set3DAttributes(&p, nullptr);
        }
    }
    Run(s, 15);
    parent->release();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FMOD::System* s = System();
    const std::vector<uint8_t> bytes(data, data + size);
    PlayFromMemory(s, bytes, FMOD_LOOP_OFF);
    PlayFromMemory(s, bytes, FMOD_LOOP_NORMAL);
    // The same bytes streamed from the disc in pieces.
    static testutil::TempFolder folder("fmodfuzz_");
    // The stream name below is looked up under this folder; the root is put back at the end.
    platform::dvd::SetRootFolder(folder.Path().c_str());
    FILE* f = std::fopen((folder.Path() + "/S.STR").c_str(), "wb");
    if (f != nullptr)
    {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        FMOD_CREATESOUNDEXINFO info = {};
        FMOD::Sound* stream = nullptr;
        if (s->createSound("S.STR", FMOD_CREATESTREAM | FMOD_NONBLOCKING | FMOD_2D, &info, &stream) == FMOD_OK)
        {
            FMOD_OPENSTATE state = FMOD_OPENSTATE_LOADING;
            // A non-blocking stream opens only as update advances it. The limit of 20 turns ends
            // the wait for one that stays in loading.
            for (int i = 0; i < 20 && state == FMOD_OPENSTATE_LOADING; ++i)
            {
                Run(s, 1);
                stream->getOpenState(&state, nullptr, nullptr);
            }
            FMOD::Sound* sub = nullptr;
            FMOD::Channel* channel = nullptr;
            if (state == FMOD_OPENSTATE_READY && stream->getSubSound(0, &sub) == FMOD_OK &&
                s->playSound(FMOD_CHANNEL_FREE, sub, false, &channel) == FMOD_OK)
            {
                Run(s, 15);
            }
            // Released before the root changes and before the next input rewrites the file.
            stream->release();
        }
    }
    platform::dvd::SetRootFolder(nullptr);
    return 0;
}

namespace
{
// The samples are taken as interleaved, so the frame count is their number divided by the
// channels.
std::vector<uint8_t> Image(const std::vector<int16_t>& pcm, uint32_t channels, uint32_t rate, bool adpcm)
{
    return platform::fmod::BuildSampleImage(pcm.data(), channels, static_cast<uint32_t>(pcm.size() / channels), rate,
                                            adpcm ? 6 : 2);
}
}  // namespace

void WriteFuzzSeeds(testutil::FuzzSeeds& seeds)
{
    std::vector<int16_t> tone(700);
    for (size_t i = 0; i < tone.size(); ++i)
    {
        // A sawtooth of 50 samples rising from -12000 to 12500.
        tone[i] = static_cast<int16_t>((i % 50) * 500 - 12000);
    }
    seeds.Add("pcm_mono", Image(tone, 1, 22050, false));
    seeds.Add("adpcm_stereo", Image(tone, 2, 32000, true));
    // 600 samples over six channels make 100 whole frames.
    seeds.Add("adpcm_six", Image(std::vector<int16_t>(tone.begin(), tone.begin() + 600), 6, 48000, true));
    std::vector<uint8_t> cut = Image(tone, 1, 16000, true);
    // 700 mono frames are 50 blocks, 496 bytes with the header; the 248 left keep a good header
    // whose data no longer fits.
    cut.resize(cut.size() / 2);
    seeds.Add("adpcm_cut", cut);
}
