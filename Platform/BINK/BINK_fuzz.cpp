// Fuzz target of video files as the video library's stand-in reads them: the input is opened as a file of
// the disc (its sound tracks decoded), every frame decoded in order and after jumps, and its picture copied
// out.
#include <cstdio>
#include <string>
#include <vector>

#include "Platform/BINK/BINK.h"
#include "Platform/DVD/DVD.h"
#include "Testing/FuzzTarget.h"
#include "Testing/TempFolder.h"
#include "Platform/BINK/BINKCoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static testutil::TempFolder folder("binkfuzz_");
    platform::dvd::SetRootFolder(folder.Path().c_str());
    if (FILE* f = std::fopen((folder.Path() + "/F.OGV").c_str(), "wb"))
    {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    if (HBINK b = BinkOpen("F.OGV", 0x4400))
    {
        std::vector<uint8_t> rgba(size_t(b->Width < 4096 ? b->Width : 4096) * 4 * 16);
        for (uint32_t i = 0; i < b->Frames && i < 64; ++i)
        {
            BinkDoFrame(b);
            BinkCopyToBufferRGBA(b, rgba.data(), static_cast<uint32_t>(rgba.size() / 16), b->Width < 4096 ? b->Width : 4096, 16);
            BinkNextFrame(b);
        }
        BinkGoto(b, b->Frames / 2, 1);
        BinkDoFrame(b);
        BinkClose(b);
    }
    platform::dvd::SetRootFolder(nullptr);
    return 0;
}

void WriteFuzzSeeds(testutil::FuzzSeeds& seeds)
{
    std::vector<std::vector<uint8_t>> frames;
    for (int f = 0; f < 4; ++f)
    {
        frames.push_back(std::vector<uint8_t>(32 * 16 * 3, static_cast<uint8_t>(40 * f)));
    }
    seeds.Add("video", platform::bink::CodeTheoraVideo(frames, 32, 16, 25, 1));
    platform::bink::SoundTrack tone = {1, 8000, std::vector<int16_t>(1200)};
    for (size_t i = 0; i < tone.pcm.size(); ++i)
    {
        tone.pcm[i] = static_cast<int16_t>((i % 16) * 1000 - 8000);
    }
    seeds.Add("video-with-sound", platform::bink::CodeTheoraVideo(frames, 32, 16, 25, 1, {tone}));
}
