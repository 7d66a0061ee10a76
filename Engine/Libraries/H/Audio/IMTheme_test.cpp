// Interactive-music themes: their items' volumes, state changes at once and faded, and a six-channel theme
// stream heard through the mixer with only the tracks of its state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/Libraries/H/Audio/IMTheme.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Platform/DVD/DVDTestDisc.h"
#include "Platform/FMOD/FMOD.h"
#include "Platform/FMOD/FMODSampleImage.h"
#include "Platform/OS/OS.h"
#include "Libraries/Base/LoadInPlace/HashContext_testutil.h"

namespace
{
using Context = liptest::HashContext;

// Builds one theme and two states as raw item bytes, then constructs them in place as a loader
// would. The clock is moved by hand and the mixed output is recorded, so results do not depend on
// real time or a sound device.
class Themes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::os::UseManualClock(0);
        platform::fmod::SetOutput("none");
        platform::fmod::RecordOutput(true);
        // The states come first: State() enters each uid in the context, where the theme's
        // construction looks up its state list.
        state[0] = State(0x33000001u, {1.0f, 0.0f, 0.0f});
        state[1] = State(0x33000002u, {0.0f, 1.0f, -6.0206f});
        // The theme: three tracks (0 dB), track 0 fading over 2 s, the others at once.
        themeBytes.assign(140 + 3 * 176 + 8, 0);
        uint8_t* b = themeBytes.data();
        // The three track records take 3 * 176 = 528 bytes after the 140-byte item, so the two
        // state uids start at 668 and the item ends at 676.
        const uint32_t uid = 0x32000001u, rate = 32000, tracks = 3, states = 2, trackAt = 140, stateAt = 140 + 528;
        std::memcpy(b + 12, &uid, 4);
        std::memcpy(b + 56, &rate, 4);
        std::strcpy(reinterpret_cast<char*>(b + 92), "MUSIC/THEME");
        std::memcpy(b + 124, &tracks, 4);
        std::memcpy(b + 128, &states, 4);
        // Both lists are stored as offsets from the item's start, which construction turns into
        // pointers.
        std::memcpy(b + 132, &trackAt, 4);
        std::memcpy(b + 136, &stateAt, 4);
        const uint32_t fade = 2000;
        // Byte 16 of a track record is muiFadeMs, after two floats and two unread words.
        std::memcpy(b + trackAt + 16, &fade, 4);
        const uint32_t hashes[2] = {0x33000001u, 0x33000002u};
        std::memcpy(b + stateAt, hashes, 8);
        // A copy takes the base address and extent of this item, so the shared context keeps only
        // the uid table.
        Context ctx = context;
        ctx.SetBaseAddress(b);
        ctx.SetDataExtent(b, b + themeBytes.size());
        theme = new (b) HALibrary::IMThemeData(ctx);
    }
    void TearDown() override
    {
        // The items live in memory owned by the byte vectors, so only their destructors are run;
        // delete would free memory it does not own.
        theme->~IMThemeData();
        for (HALibrary::IMStateData* s : state)
        {
            s->~IMStateData();
        }
        HALibrary::HAMgr::DestroyInstance();
        platform::fmod::RecordOutput(false);
        platform::fmod::SetOutput(nullptr);
        platform::os::SetTestClock(nullptr);
    }
    HALibrary::IMStateData* State(uint32_t uid, std::vector<float> volumes)
    {
        // Growing the outer vector moves the inner ones without moving their bytes, so state items
        // already constructed stay where they are.
        stateBytes.push_back(std::vector<uint8_t>(56 + 16 * volumes.size(), 0));
        uint8_t* b = stateBytes.back().data();
        const uint32_t count = static_cast<uint32_t>(volumes.size()), at = 56;
        std::memcpy(b + 12, &uid, 4);
        std::memcpy(b + 48, &count, 4);
        std::memcpy(b + 52, &at, 4);
        // Entries are 16 bytes apart and only the leading volume is written; the other 12 bytes
        // stay 0.
        for (size_t i = 0; i < volumes.size(); ++i)
        {
            std::memcpy(b + 56 + 16 * i, &volumes[i], 4);
        }
        Context ctx = context;
        ctx.SetBaseAddress(b);
        ctx.SetDataExtent(b, b + stateBytes.back().size());
        auto* s = new (b) HALibrary::IMStateData(ctx);
        context.mHashes[uid] = s;
        return s;
    }
    // One game frame: the clock moves first, then the fades, then the theme's own voice and last
    // the manager, all by the same dt.
    void Frame(HALibrary::IMTheme& t, float dt = 1.0f / 60.0f)
    {
        platform::os::AdvanceManualTime(static_cast<OSTime>(dt * OS_TIMER_CLOCK));
        t.ProcessNewVolumes(1.0f, dt);
        t.Update(dt);
        HALibrary::HAMgr::GetInstance()->Update(dt);
    }

    Context context;
    std::vector<std::vector<uint8_t>> stateBytes;
    std::vector<uint8_t> themeBytes;
    HALibrary::IMStateData* state[2] = {};
    HALibrary::IMThemeData* theme = nullptr;
    platform::dvd::TestDisc disc;
};

TEST_F(Themes, VolumesFromDecibelsAndFadesLandOnTheTarget)
{
    EXPECT_FLOAT_EQ(theme->mpTracks[0].mfVolume, 1.0f) << "0 dB in a theme track is full";
    EXPECT_FLOAT_EQ(state[1]->GetVolume(0), 0.0f) << "0.0 in a state stays silent";
    // 10 to the power of -6.0206 / 20 is 0.5.
    EXPECT_NEAR(state[1]->GetVolume(2), 0.5, 1e-4);
    ASSERT_EQ(theme->GetState(1), state[1]);
    HALibrary::IMTheme t;
    // Qualified to reach the base version, which needs neither a voice nor a stream file.
    ASSERT_TRUE(t.IMTheme_BC::Initialize(theme));
    EXPECT_EQ(t.GetTracks()[0].mfCurrent, 1.0f) << "the first state's volumes";
    EXPECT_FALSE(t.SetState(0x33000099u));
    ASSERT_TRUE(t.FadeToState(0x33000002u));
    EXPECT_FLOAT_EQ(t.GetTracks()[1].mfCurrent, 1.0f) << "a track without a fade time jumps";
    // FadeToState only sets the fade going; this step takes 0.5 / 2 of the way from 1.0 to 0.0.
    t.ProcessNewVolumes(1.0f, 0.5f);
    EXPECT_NEAR(t.GetTracks()[0].mfCurrent, 0.75, 1e-6) << "a quarter of the way after 0.5 s of 2 s";
    // Three more half seconds complete the 2 s. The checks that follow are exact, so the end value
    // must be assigned and not just approached.
    for (int i = 0; i < 3; ++i)
    {
        t.ProcessNewVolumes(1.0f, 0.5f);
    }
    EXPECT_EQ(t.GetTracks()[0].mfCurrent, 0.0f) << "the last step lands on the target";
    EXPECT_EQ(t.GetTracks()[0].mfFadeLeft, 0.0f);
}

TEST_F(Themes, SixChannelThemeSoundsOnlyTheTracksOfItsState)
{
    // Channel c holds the constant 1000 * (c + 1): what each speaker hears names its channels.
    std::vector<int16_t> pcm(6 * 32000);
    for (size_t i = 0; i < pcm.size(); ++i)
    {
        pcm[i] = static_cast<int16_t>(1000 * (i % 6 + 1));
    }
    const std::vector<uint8_t> image = platform::fmod::BuildSampleImage(pcm.data(), 6, 32000, 32000, 2);
    // The name in the item plus the extension that Initialize adds.
    disc.Write("MUSIC/THEME.THE", std::string(image.begin(), image.end()));
    // The creation record left by another sound's request (64 bytes at 4096): the theme's stream is still
    // its whole file.
    HALibrary::HAMgr::GetInstance()->SetFMODSndInfo(64, 16000, 1, 4096);
    HALibrary::IMTheme t;
    char name[] = "music";
    ASSERT_TRUE(t.Initialize(theme, name));
    // The count limits the wait to 200 frames, so a stream that never becomes ready fails the test
    // and does not hang it.
    int waited = 0;
    while (!t.HasSoundCompletedPreBuffering() && waited++ < 200)
    {
        Frame(t);
    }
    ASSERT_TRUE(t.HasSoundCompletedPreBuffering());
    ASSERT_TRUE(t.SetState(0x33000001u));
    ASSERT_EQ(t.PlaySound(0, 0, 0, 0, 1.0f, 0, false, false), 1ul);
    // Ten frames before and ten after the change last a third of a second, well within the one
    // second of sound in the stream, which does not loop.
    for (int f = 0; f < 10; ++f)
    {
        Frame(t);
    }
    EXPECT_TRUE(t.IsPlaying());
    // Marks the place in the recording where the state changes; samples 100 frames before it still
    // belong to the first state.
    const uint64_t change = platform::fmod::MixedFrames();
    ASSERT_TRUE(t.SetState(0x33000002u));
    for (int f = 0; f < 10; ++f)
    {
        Frame(t);
    }
    // The recording is interleaved stereo: frame f has its left sample at 2 * f and its right one
    // at 2 * f + 1.
    uint32_t n = 0;
    const int16_t* out = platform::fmod::RecordedFrames(&n);
    // State 1: track 0 only (channels 0 and 1). State 2: track 1 full, track 2 at half.
    EXPECT_EQ(out[(change - 100) * 2], 1000);
    EXPECT_EQ(out[(change - 100) * 2 + 1], 2000);
    // Left hears channels 2 and 4, 3000 + 2500 = 5500, and right hears channels 3 and 5, 4000 +
    // 3000 = 7000. The tolerance is there because the decibel value gives only about 0.5.
    EXPECT_NEAR(out[(n - 100) * 2], 3000 + 0.5 * 5000, 1.0);
    EXPECT_NEAR(out[(n - 100) * 2 + 1], 4000 + 0.5 * 6000, 1.0);
    t.StopSound(0, 0xFFFFFFFFu, false);
    EXPECT_FALSE(t.IsPlaying()) << "a stopped theme counts as stopped at once";
    // Gives the voice back while the manager still exists; TearDown destroys it.
    t.ResetSound(0, 0);
}
}  // namespace
