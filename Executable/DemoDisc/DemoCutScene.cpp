#include "Executable/DemoDisc/DemoCutScene.h"

#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

#include "Tools/LoadUnitBuilder/CutSceneWriters.h"
#include "Tools/LoadUnitBuilder/SoundWriters.h"

namespace
{
// Four buffers of 0.1 s (six records each, one a frame at 60 per second): 0.4 s of flight. The sound
// track is 0.8 s, so its position passes the last buffer before it ends.
const uint32_t kBuffers = 4;
const uint32_t kRecordsPerBuffer = 6;
const uint32_t kAdpcmBytesPerBuffer = 3200 * 8 / 7;
const float kPi = 3.14159265f;

// The camera's pose at frame f (the director carries it: its own pose): from the director's place behind
// the field (-4, 5, -12), tilted down by atan2(0.28, 0.96), up over the field, turning and looking down
// more, and back. A record's rotation is that of (-x, pi + y, z).
lub::CutSceneCameraKey Key(uint32_t f)
{
    const float s = std::sin(kPi * f / float(kBuffers * kRecordsPerBuffer));
    lub::CutSceneCameraKey key;
    key.mFrame = static_cast<int16_t>(f);
    key.mEuler[0] = -(std::atan2(0.28f, 0.96f) + 0.5f * s);
    key.mEuler[1] = -kPi + 0.4f * s;
    key.mPosition[0] = -4.0f + 8.0f * s;
    key.mPosition[1] = 5.0f + 6.0f * s;
    key.mPosition[2] = -12.0f + 10.0f * s;
    return key;
}
}  // namespace

void AddDemoCutScene(lub::LoadUnitBuilder& start)
{
    lub::StreamedCutsceneDesc desc;
    desc.mPath = "CUTS\\FLYOVER.CSD";
    desc.mDuration = kBuffers * kRecordsPerBuffer / 60.0f;
    desc.mBufferSize = 0x8000;  // 4 x 0x8000 holds the header block as well
    desc.mSoundBytesPerBuffer = kAdpcmBytesPerBuffer;
    // The scene ends on the director's own view, where it started.
    desc.mLastFrame = lub::CutSceneCameraRecord(Key(0), 0);
    lub::AddStreamedCutscene(start, "flyover", desc);
}

bool WriteDemoCutSceneFiles(const std::string& disc, std::string* error)
{
    std::vector<std::vector<uint8_t>> buffers;
    for (uint32_t b = 0; b < kBuffers; ++b)
    {
        std::vector<lub::CutSceneCameraKey> keys;
        for (uint32_t r = 0; r < kRecordsPerBuffer; ++r)
        {
            keys.push_back(Key(b * kRecordsPerBuffer + r));
        }
        buffers.push_back(lub::CutSceneBuffer(keys));
    }
    // A rising whoosh: a tone sweeping from 200 Hz to 800 Hz that fades out.
    std::vector<int16_t> pcm(2 * 25600);
    double phase = 0.0;
    for (size_t f = 0; f < pcm.size() / 2; ++f)
    {
        const double t = f / 25600.0;
        phase += 2.0 * M_PI * (200.0 + 600.0 * t) / 32000.0;
        pcm[2 * f] = pcm[2 * f + 1] = static_cast<int16_t>(6000.0 * (1.0 - t) * std::sin(phase));
    }
    std::error_code ec;
    std::filesystem::create_directories(disc + "/CUTS", ec);
    return lub::WriteFileBytes(disc + "/CUTS/FLYOVER.CSD", lub::CutSceneDataFile(buffers), error) &&
           lub::WriteFileBytes(disc + "/CUTS/FLYOVER.STR", lub::SampleImage(pcm, 2, 32000, true), error);
}
