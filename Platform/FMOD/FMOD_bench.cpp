// Voices mixed per second: 64 looping ADPCM voices at several rates, 3D with a roll-off curve and moving,
// mixed one second of output per iteration through the library (on its mixer thread, waited for), against
// a minimal loop that decodes, resamples, weights and sums the same voices. Items = voice-frames of output.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Platform/FMOD/FMOD.h"
#include "Platform/FMOD/FMODSampleImage.h"
#include "Platform/OS/OS.h"

namespace
{
constexpr int kVoices = 64;
constexpr uint32_t kFrames = 28000;  // per sound: 2000 ADPCM blocks

std::vector<uint8_t> Image(uint32_t rate, uint32_t seed)
{
    std::vector<int16_t> pcm(kFrames);
    for (uint32_t i = 0; i < kFrames; ++i)
    {
        pcm[i] = static_cast<int16_t>(9000.0 * std::sin(i * (0.01 + 0.001 * seed)));
    }
    std::vector<uint8_t> image = platform::fmod::BuildSampleImage(pcm.data(), 1, kFrames, rate, 6);
    return image;
}

struct Scene
{
    Scene()
    {
        for (int v = 0; v < kVoices; ++v)
        {
            rates.push_back(16000 + 1000 * (v % 17));
            images.push_back(Image(rates.back(), static_cast<uint32_t>(v)));
        }
    }
    std::vector<uint32_t> rates;
    std::vector<std::vector<uint8_t>> images;
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

void MixerThroughTheLibrary(benchmark::State& state)
{
    Scene& scene = TheScene();
    platform::os::UseManualClock(0);
    platform::fmod::SetOutput("none");
    FMOD::System* system = nullptr;
    FMOD_System_Create(&system);
    system->init(kVoices, FMOD_INIT_3D_RIGHTHANDED, nullptr);
    system->update();
    std::vector<FMOD::Channel*> channels;
    FMOD_VECTOR rolloff[4] = {{0, 1, 0}, {5, 1, 0}, {40, 0.3f, 0}, {80, 0, 0}};
    for (int v = 0; v < kVoices; ++v)
    {
        FMOD_CREATESOUNDEXINFO info = {};
        info.length = static_cast<uint32_t>(scene.images[v].size());
        FMOD::Sound* parent = nullptr;
        FMOD::Sound* sub = nullptr;
        system->createSound(reinterpret_cast<const char*>(scene.images[v].data()),
                            FMOD_OPENMEMORY_POINT | FMOD_3D | FMOD_3D_CUSTOMROLLOFF | FMOD_LOOP_NORMAL, &info, &parent);
        parent->getSubSound(0, &sub);
        FMOD::Channel* c = nullptr;
        system->playSound(FMOD_CHANNEL_FREE, sub, false, &c);
        c->set3DCustomRolloff(rolloff, 4);
        c->set3DDopplerLevel(1.0f);
        channels.push_back(c);
    }
    float t = 0.0f;
    for (auto _ : state)
    {
        for (int v = 0; v < kVoices; ++v)
        {
            FMOD_VECTOR p = {static_cast<float>(20.0 * std::sin(t + v)), 0.0f, static_cast<float>(-10.0 - v % 30)};
            channels[v]->set3DAttributes(&p, nullptr);
        }
        t += 0.1f;
        platform::os::AdvanceManualTime(OS_TIMER_CLOCK);
        system->update();
        benchmark::DoNotOptimize(platform::fmod::MixedFrames());  // waits for the second to be mixed
    }
    state.SetItemsProcessed(state.iterations() * kVoices * platform::fmod::kOutputRate);
    system->release();
    platform::fmod::SetOutput(nullptr);
    platform::os::SetTestClock(nullptr);
}
// The mixing runs on the mixer's thread: wall time, not this thread's processor time.
BENCHMARK(MixerThroughTheLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: per voice, decode block by block, interpolate linearly at the voice's step, weight left and
// right, add into the stereo sum; then round to 16 bits.
void MinimalDecodeResampleSum(benchmark::State& state)
{
    Scene& scene = TheScene();
    const uint32_t out = platform::fmod::kOutputRate;
    std::vector<float> sum(out * 2);
    std::vector<int16_t> pcm(out * 2);
    std::vector<double> position(kVoices, 0.0);
    std::vector<int16_t> decoded(kFrames);
    float t = 0.0f;
    for (auto _ : state)
    {
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int v = 0; v < kVoices; ++v)
        {
            const uint8_t* data = scene.images[v].data() + 96;
            int16_t h1 = 0, h2 = 0;
            // A voice needs at most its whole sound per second of output here: decode it once.
            for (uint32_t b = 0; b * 14 < kFrames; ++b)
            {
                platform::fmod::DecodeAdpcmBlock(data + b * 8, platform::fmod::kDefaultAdpcmCoefs, &h1, &h2,
                                                 &decoded[b * 14]);
            }
            const float x = static_cast<float>(20.0 * std::sin(t + v)), z = static_cast<float>(-10.0 - v % 30);
            const float d = std::sqrt(x * x + z * z);
            const float g = d <= 5 ? 1.0f : (d <= 40 ? 1.0f - 0.7f * (d - 5) / 35 : 0.3f - 0.3f * (d - 40) / 40);
            const float pan = x / d;
            const float gl = g * (pan > 0 ? 1 - pan : 1), gr = g * (pan < 0 ? 1 + pan : 1);
            const double step = scene.rates[v] / static_cast<double>(out);
            double p = position[v];
            for (uint32_t f = 0; f < out; ++f)
            {
                const uint32_t i = static_cast<uint32_t>(p);
                const float frac = static_cast<float>(p - i);
                const float s0 = decoded[i], s1 = decoded[i + 1 < kFrames ? i + 1 : 0];
                const float s = s0 + (s1 - s0) * frac;
                sum[f * 2] += s * gl;
                sum[f * 2 + 1] += s * gr;
                p += step;
                if (p >= kFrames)
                {
                    p -= kFrames;
                }
            }
            position[v] = p;
        }
        for (uint32_t i = 0; i < out * 2; ++i)
        {
            const float s = sum[i];
            pcm[i] = static_cast<int16_t>(s > 32767 ? 32767 : (s < -32768 ? -32768 : s));
        }
        benchmark::DoNotOptimize(pcm.data());
        t += 0.1f;
    }
    state.SetItemsProcessed(state.iterations() * kVoices * out);
}
BENCHMARK(MinimalDecodeResampleSum)->Unit(benchmark::kMillisecond);
}  // namespace
