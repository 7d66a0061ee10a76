// The video player on a Theora test video the builder codes: the "videostream" texture under logic's id
// holds each frame (its pixels, read back from GX's RGBA8 layout, against the coder's source frame:
// mean absolute difference at most 3 per channel), frames advance once per update, pause holds the
// picture, a jump lands on library frame n + 1, a looping video never ends (and never calls itself), a
// video without the loop flag is released at its end, the sound tracks and volume follow the calls, and
// missing, damaged or truncated files are refused with a clean stop.
#include "Engine/framework/Video/VideoPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Graphics/GraphicsTestUtil.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/Libraries/H/Kernel/ASYNCIOMGR/HKAsyncIOMgr.h"
#include "Engine/Libraries/H/Video/HVPlayer.h"
#include "Engine/framework/Graphics/TextureDictionary.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Platform/BINK/BINK.h"
#include "Platform/DVD/DVDTestDisc.h"
#include "Tools/LoadUnitBuilder/VideoWriters.h"

namespace
{
const uint32_t kW = 64, kH = 48, kFrames = 8;
const uint32_t kTextureId = 0x06000000u | lip::kUidRuntimeFlag | 0x77;

// Frame f: ramps in red and green, and a blue level that steps with f.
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
            p[2] = static_cast<uint8_t>(20 + f * 25);
        }
    }
    return rgb;
}

// Mean absolute difference of the texture (GX RGBA8: 4 x 4 tiles, alpha-red then green-blue pairs) from
// source frame f.
double TextureError(HGTexture* texture, uint32_t f)
{
    GXDrawDone();  // the copy has landed
    const uint8_t* t = texture->GetPixels(false);
    const std::vector<uint8_t> src = Source(f);
    double sum = 0.0;
    for (uint32_t y = 0; y < kH; ++y)
    {
        for (uint32_t x = 0; x < kW; ++x)
        {
            const uint8_t* tile = t + ((y / 4) * (kW / 4) + x / 4) * 64;
            const uint32_t i = (y % 4) * 4 + x % 4;
            const uint8_t rgb[3] = {tile[2 * i + 1], tile[32 + 2 * i], tile[32 + 2 * i + 1]};
            for (int c = 0; c < 3; ++c)
            {
                sum += std::abs(int(rgb[c]) - int(src[(y * kW + x) * 3 + c]));
            }
        }
    }
    return sum / (kW * kH * 3);
}

class VideoPlayerTest : public GraphicsTest
{
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        Start();
        std::vector<std::vector<uint8_t>> frames;
        for (uint32_t f = 0; f < kFrames; ++f)
        {
            frames.push_back(Source(f));
        }
        video = lub::TheoraVideo(frames, kW, kH, 25, 1);
        disc.Write("MOVIES/INTRO.OGV", std::string(video.begin(), video.end()));
    }
    void TearDown() override
    {
        graphics::VideoPlayer::GetInstance()->Stop();
        GraphicsTest::TearDown();
    }
    graphics::VideoPlayer& P() { return *graphics::VideoPlayer::GetInstance(); }
    HGTexture* Shown() { return graphics::TextureDictionary::GetInstance().GetTexture(kTextureId); }

    platform::dvd::TestDisc disc;
    std::vector<uint8_t> video;
};

TEST_F(VideoPlayerTest, FramesReachTheTextureOncePerUpdateAndPauseAndJumpsHoldOrMoveThem)
{
    EXPECT_EQ(P().GetFrameRate(), 0.0f) << "no video";
    ASSERT_EQ(P().Play("movies\\intro.ogv", 0, kTextureId, nullptr, 1), 0);
    ASSERT_TRUE(P().IsPlaying());
    HGTexture* texture = Shown();
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->GetTextureName(), "videostream");
    EXPECT_EQ(texture->GetWidth(), kW);
    EXPECT_EQ(texture->GetHeight(), kH);
    EXPECT_EQ(P().GetTotalFrames(), kFrames);
    EXPECT_EQ(P().GetFrameRate(), 25.0f);
    EXPECT_LE(TextureError(texture, 0), 3.0) << "the first frame is in the texture after Play";
    for (uint32_t f = 0; f < 4; ++f)
    {
        P().Update();
        EXPECT_LE(TextureError(Shown(), f), 3.0) << "update " << f;
        EXPECT_GT(TextureError(Shown(), f + 1), 6.0) << "and not the next frame (blue 25 apart: 8.3)";
    }
    EXPECT_EQ(P().GetCurrentFrame(), 5u);
    P().Pause(1);
    EXPECT_EQ(P().IsPaused(), 1u);
    P().Update();
    EXPECT_EQ(P().GetCurrentFrame(), 5u) << "a paused video holds";
    EXPECT_LE(TextureError(Shown(), 3), 3.0) << "the texture keeps the last frame";
    P().Pause(0);
    P().GotoFrame(1);
    EXPECT_EQ(P().GetCurrentFrame(), 2u) << "library frame n + 1";
    P().Update();
    EXPECT_LE(TextureError(Shown(), 1), 3.0);
    // The sound: track 0's mask, volume switched off at the start and on with the first update.
    const HVPlayer* player = P().GetPlayer();
    ASSERT_EQ(player->GetTrackCount(), 1u);
    EXPECT_EQ(player->GetTracks()[0], 0u);
    EXPECT_TRUE(player->IsSoundOn());
    P().Stop();
    EXPECT_FALSE(P().IsPlaying());
    EXPECT_EQ(Shown(), nullptr) << "the id is released with the video";
    P().Stop();  // nothing to stop
}

TEST_F(VideoPlayerTest, ALoopingVideoNeverEndsAndAnotherIsReleasedAtItsEnd)
{
    ASSERT_EQ(P().Play("MOVIES/INTRO.OGV", 3, kTextureId, nullptr, 1 | HVPlayer::kFlagLoop), 0);
    EXPECT_EQ(P().GetPlayer()->GetTracks()[0], 3u) << "track 3's mask";
    for (uint32_t i = 0; i < 3 * kFrames; ++i)
    {
        P().Update();
        ASSERT_TRUE(P().IsPlaying()) << i;
    }
    ASSERT_EQ(P().Play("MOVIES/INTRO.OGV", 0, kTextureId, nullptr, 1), 0);
    uint32_t updates = 0;
    while (P().IsPlaying() && updates < 3 * kFrames)
    {
        P().Update();
        ++updates;
    }
    EXPECT_FALSE(P().IsPlaying());
    EXPECT_EQ(updates, kFrames) << "released after its last frame";
    EXPECT_EQ(Shown(), nullptr);
}

TEST_F(VideoPlayerTest, MissingDamagedAndTruncatedVideosAreRefused)
{
    std::vector<uint8_t> junk(video.size(), 0xA5);
    disc.Write("JUNK.OGV", std::string(junk.begin(), junk.end()));
    disc.Write("HEAD.OGV", std::string(video.begin(), video.begin() + 100));
    for (const char* name : {"NONE.OGV", "JUNK.OGV", "HEAD.OGV"})
    {
        EXPECT_EQ(P().Play(name, 0, kTextureId, nullptr, 1), 1) << name;
        EXPECT_FALSE(P().IsPlaying()) << name;
        EXPECT_EQ(Shown(), nullptr) << name;
    }
    EXPECT_EQ(P().Play(nullptr, 0, kTextureId, nullptr, 1), 1);
}

// gApiGraphics' video entries: the flags as the player takes them, frame 0 taken as frame 1.
TEST_F(VideoPlayerTest, TheLogicEntriesMapTheirFlagsAndFrames)
{
    InitVideoEntries();
    const ApiGraphics_& api = *reinterpret_cast<const ApiGraphics_*>(gApiGraphics);
    EXPECT_EQ(api.IsVideoPlaying(), 0);
    ASSERT_EQ(api.PlayVideo("MOVIES/INTRO.OGV", 0, kTextureId, nullptr, 0x2), 0);
    EXPECT_EQ(P().GetPlayer()->GetFlags(), 1u | HVPlayer::kFlagLoop);
    EXPECT_EQ(api.IsVideoPlaying(), 1);
    EXPECT_EQ(api.GetVideoTotalFrames(), kFrames);
    EXPECT_EQ(api.GetVideoFrameRate(), 25.0f);
    api.GotoVideoFrame(0);
    EXPECT_EQ(api.GetVideoCurrentFrame(), 2u) << "frame 0 is frame 1: library frame 2";
    api.PauseVideo(1);
    EXPECT_EQ(P().IsPaused(), 1u);
    api.StopVideo();
    EXPECT_EQ(api.IsVideoPlaying(), 0);
    EXPECT_EQ(api.PlayVideo("NONE.OGV", 0, kTextureId, nullptr, 0), 1);
}

// After the drive watch saw the disc go (or a read retried), the next update reads the file again from the
// disc and goes on at the frame it showed: the file on the disc is replaced by one whose frames run
// backwards, so the texture shows which file it came from. A file gone for good ends the video cleanly.
TEST_F(VideoPlayerTest, ADiscInterruptionReopensTheFileAtItsFrame)
{
    std::vector<std::vector<uint8_t>> backwards;
    for (uint32_t f = 0; f < kFrames; ++f)
    {
        backwards.push_back(Source(kFrames - 1 - f));
    }
    const std::vector<uint8_t> other = lub::TheoraVideo(backwards, kW, kH, 25, 1);
    uint32_t HKAsyncIOMgr_SP::*const flags[] = {&HKAsyncIOMgr_SP::mbNoDiscSeen, &HKAsyncIOMgr_SP::mbReadRetrySeen};
    for (uint32_t HKAsyncIOMgr_SP::*flag : flags)
    {
        disc.Write("MOVIES/INTRO.OGV", std::string(video.begin(), video.end()));
        ASSERT_EQ(P().Play("MOVIES/INTRO.OGV", 0, kTextureId, nullptr, 1), 0);
        for (int i = 0; i < 3; ++i)
        {
            P().Update();
        }
        ASSERT_EQ(P().GetCurrentFrame(), 4u);
        disc.Write("MOVIES/INTRO.OGV", std::string(other.begin(), other.end()));
        P().Update();
        EXPECT_LE(TextureError(Shown(), 3), 3.0) << "no interruption: the open file plays on";
        goAsyncIOMgr.*flag = 1;
        P().Update();
        EXPECT_EQ(goAsyncIOMgr.mbNoDiscSeen, 0u);
        EXPECT_EQ(goAsyncIOMgr.mbReadRetrySeen, 0u);
        EXPECT_LE(TextureError(Shown(), kFrames - 1 - 4), 3.0) << "frame 5 of the file read again";
        EXPECT_EQ(P().GetCurrentFrame(), 6u);
        EXPECT_TRUE(P().GetPlayer()->IsSoundOn());
        P().Stop();
    }
    ASSERT_EQ(P().Play("MOVIES/INTRO.OGV", 0, kTextureId, nullptr, 1), 0);
    P().Update();
    std::remove((disc.Root() + "/MOVIES/INTRO.OGV").c_str());
    goAsyncIOMgr.mbNoDiscSeen = 1;
    P().Update();
    EXPECT_FALSE(P().IsPlaying());
    EXPECT_EQ(Shown(), nullptr);
    goAsyncIOMgr.mbNoDiscSeen = 0;
}
}  // namespace
