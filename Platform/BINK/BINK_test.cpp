// The video library's stand-in on Theora videos the builder codes: each decoded frame against the frame
// the coder was given (tolerance: a mean absolute difference of at most 3 per channel and no pixel off by
// more than 40, the coder's loss at its best quality on smooth pictures), a jump back and forth giving
// the same pictures as the frames played in order, the frame count and rate, and damaged files refused.
#include "Platform/BINK/BINK.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/DVD/DVDTestDisc.h"
#include "Platform/BINK/BINKCoder.h"

namespace
{
const uint32_t kW = 64, kH = 48, kFrames = 12;

// Frame f: a horizontal red ramp, a vertical green ramp and a blue level that moves with f.
std::vector<uint8_t> Source(uint32_t f)
{
    std::vector<uint8_t> rgb(kW * kH * 3);
    for (uint32_t y = 0; y < kH; ++y)
    {
        for (uint32_t x = 0; x < kW; ++x)
        {
            uint8_t* p = &rgb[(y * kW + x) * 3];
            p[0] = static_cast<uint8_t>(40 + x * 2);
            p[1] = static_cast<uint8_t>(30 + y * 3);
            p[2] = static_cast<uint8_t>(20 + f * 15);
        }
    }
    return rgb;
}

std::vector<std::vector<uint8_t>> Sources()
{
    std::vector<std::vector<uint8_t>> frames;
    for (uint32_t f = 0; f < kFrames; ++f)
    {
        frames.push_back(Source(f));
    }
    return frames;
}

std::vector<uint8_t> Picture(HBINK b)
{
    std::vector<uint8_t> rgba(kW * kH * 4);
    BinkCopyToBufferRGBA(b, rgba.data(), kW * 4, kW, kH);
    return rgba;
}

void ExpectNear(const std::vector<uint8_t>& rgba, const std::vector<uint8_t>& rgb, uint32_t frame)
{
    double sum = 0.0;
    int worst = 0;
    for (uint32_t i = 0; i < kW * kH; ++i)
    {
        for (int c = 0; c < 3; ++c)
        {
            const int d = std::abs(int(rgba[i * 4 + c]) - int(rgb[i * 3 + c]));
            sum += d;
            worst = std::max(worst, d);
        }
        ASSERT_EQ(rgba[i * 4 + 3], 255);
    }
    EXPECT_LE(sum / (kW * kH * 3), 3.0) << "frame " << frame;
    EXPECT_LE(worst, 40) << "frame " << frame;
}

TEST(BinkStandInTest, DecodesTheCodersFramesInOrderAndAfterJumps)
{
    platform::dvd::TestDisc disc;
    const std::vector<uint8_t> video = platform::bink::CodeTheoraVideo(Sources(), kW, kH, 30, 1);
    disc.Write("MOVIES/TEST.OGV", std::string(video.begin(), video.end()));
    HBINK b = BinkOpen("MOVIES/TEST.OGV", 0x4400);
    ASSERT_NE(b, nullptr) << BinkGetError();
    EXPECT_EQ(b->Width, kW);
    EXPECT_EQ(b->Height, kH);
    EXPECT_EQ(b->Frames, kFrames);
    EXPECT_EQ(b->FrameNum, 1u);
    EXPECT_EQ(double(b->FrameRate) / b->FrameRateDiv, 30.0);
    std::vector<std::vector<uint8_t>> inOrder;
    for (uint32_t f = 0; f < kFrames; ++f)
    {
        ASSERT_EQ(BinkDoFrame(b), 0);
        inOrder.push_back(Picture(b));
        ExpectNear(inOrder.back(), Source(f), f);
        BinkNextFrame(b);
    }
    EXPECT_EQ(b->FrameNum, 1u) << "after the last frame, the first";
    for (uint32_t frame : {9u, 3u, 12u, 1u})
    {
        BinkGoto(b, frame, 1);
        ASSERT_EQ(BinkDoFrame(b), 0);
        EXPECT_EQ(Picture(b), inOrder[frame - 1]) << "frame " << frame;
    }
    BinkClose(b);
}

TEST(BinkStandInTest, MissingDamagedAndTruncatedFilesAreRefused)
{
    platform::dvd::TestDisc disc;
    const std::vector<uint8_t> video = platform::bink::CodeTheoraVideo(Sources(), kW, kH, 30, 1);
    std::vector<uint8_t> garbage(video.size(), 0x5A);
    disc.Write("JUNK.OGV", std::string(garbage.begin(), garbage.end()));
    disc.Write("HEAD.OGV", std::string(video.begin(), video.begin() + 60));
    EXPECT_EQ(BinkOpen("NONE.OGV", 0), nullptr);
    EXPECT_NE(std::string(BinkGetError()), "");
    EXPECT_EQ(BinkOpen("JUNK.OGV", 0), nullptr);
    EXPECT_EQ(BinkOpen("HEAD.OGV", 0), nullptr);
    // Cut inside its frames: the frames that are there play.
    disc.Write("CUT.OGV", std::string(video.begin(), video.begin() + video.size() * 2 / 3));
    HBINK cut = BinkOpen("CUT.OGV", 0);
    if (cut != nullptr)
    {
        EXPECT_LT(cut->Frames, kFrames);
        for (uint32_t f = 1; f <= cut->Frames; ++f)
        {
            BinkGoto(cut, f, 1);
            BinkDoFrame(cut);
        }
        BinkClose(cut);
    }
}
}  // namespace
