// Interactive music: a state of another theme keeps the old theme playing until the new one's stream has
// prebuffered; then the new theme starts at that state and the old one stops.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/Libraries/H/Audio/IMTheme.h"
#include "Engine/framework/Audio/AudioMgr.h"
#include "Engine/framework/Audio/InteractiveMusic.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Platform/DVD/DVDTestDisc.h"
#include "Platform/FMOD/FMOD.h"
#include "Platform/FMOD/FMODSampleImage.h"
#include "Platform/OS/OS.h"
#include "Libraries/Base/LoadInPlace/HashContext_testutil.h"

namespace
{
using Context = liptest::HashContext;

// Constructs an item in place over its raw bytes and registers it under its hash. The item lives
// inside the buffer, so the buffer must outlast it and must not be resized.
template <class T>
T* Build(std::vector<uint8_t>& bytes, Context& context, uint32_t hash)
{
    // The base address and extent belong to this one buffer, so they are set on a copy and the
    // shared context keeps just the hash table.
    Context ctx = context;
    ctx.SetBaseAddress(bytes.data());
    ctx.SetDataExtent(bytes.data(), bytes.data() + bytes.size());
    T* item = new (bytes.data()) T(ctx);
    // Later items look up earlier ones here, which is why states are built first, then the themes
    // that name them, then the music item.
    context.mHashes[hash] = item;
    return item;
}

TEST(InteractiveMusicTest, ChangeToAnotherThemeWaitsForItsPrebuffering)
{
    // Time stands still unless frame() advances it, so the number of frames each step takes does
    // not depend on the machine.
    platform::os::UseManualClock(0);
    platform::fmod::SetOutput("none");
    platform::dvd::TestDisc disc;
    Context context;
    std::vector<std::vector<uint8_t>> bytes;
    // Five buffers are added in all, so the outer vector does not reallocate while items point
    // into them.
    bytes.reserve(16);
    // Two states (one per theme), one track each.
    for (uint32_t s = 0; s < 2; ++s)
    {
        bytes.push_back(std::vector<uint8_t>(72, 0));
        // The value at byte 52 is an offset from the item's start: 56, where the single track
        // volume is written.
        const uint32_t uid = 0x33000001u + s, count = 1, at = 56;
        const float volume = 1.0f;
        std::memcpy(bytes.back().data() + 12, &uid, 4);
        std::memcpy(bytes.back().data() + 48, &count, 4);
        std::memcpy(bytes.back().data() + 52, &at, 4);
        std::memcpy(bytes.back().data() + 56, &volume, 4);
        Build<HALibrary::IMStateData>(bytes.back(), context, uid);
    }
    std::vector<HALibrary::IMThemeData*> themes;
    for (uint32_t t = 0; t < 2; ++t)
    {
        // Two channels of 64000 samples at 32000 a second make two seconds of sound, longer than
        // the one second a wait loop below may take.
        std::vector<int16_t> pcm(2 * 64000, static_cast<int16_t>(1000 * (t + 1)));
        const std::vector<uint8_t> image = platform::fmod::BuildSampleImage(pcm.data(), 2, 64000, 32000, 2);
        const std::string file = "T" + std::to_string(t);
        disc.Write(file + ".THE", std::string(image.begin(), image.end()));
        bytes.push_back(std::vector<uint8_t>(140 + 176 + 4, 0));
        uint8_t* b = bytes.back().data();
        // The block is laid out back to back: 140 bytes of header, one 176-byte track at 140, and
        // one 4-byte state hash at 140 + 176 = 316, for 320 bytes in all.
        const uint32_t uid = 0x32000001u + t, rate = 32000, tracks = 1, states = 1, trackAt = 140, stateAt = 316,
                       state = 0x33000001u + t;
        std::memcpy(b + 12, &uid, 4);
        std::memcpy(b + 56, &rate, 4);
        std::strcpy(reinterpret_cast<char*>(b + 92), file.c_str());
        std::memcpy(b + 124, &tracks, 4);
        std::memcpy(b + 128, &states, 4);
        std::memcpy(b + 132, &trackAt, 4);
        std::memcpy(b + 136, &stateAt, 4);
        std::memcpy(b + stateAt, &state, 4);
        themes.push_back(Build<HALibrary::IMThemeData>(bytes.back(), context, uid));
    }
    // A 64-byte item followed by two 4-byte theme hashes, which is what the offset 64 stored at
    // byte 60 refers to.
    bytes.push_back(std::vector<uint8_t>(64 + 8, 0));
    uint8_t* m = bytes.back().data();
    const uint32_t uid = 0x58000001u, count = 2, at = 64, hashes[2] = {0x32000001u, 0x32000002u};
    std::memcpy(m + 12, &uid, 4);
    std::memcpy(m + 52, &count, 4);
    std::memcpy(m + 60, &at, 4);
    std::memcpy(m + 64, hashes, 8);
    auto* data = Build<database::InteractiveMusicData>(bytes.back(), context, uid);
    // Shows that the hash in the second slot was replaced by a pointer to the theme built above.
    ASSERT_EQ(data->mpThemes[1], themes[1]);

    audio_::AudioMgr* mgr = audio_::AudioMgr::GetInstance();
    HALibrary::HAMgr::GetInstance()->SetFMODSndInfo(0, 32000, 2, 0);
    // The cast relies on the requested kind, UIDDATA_INTERACTIVE_MUSIC, which is the one the
    // InteractiveMusic constructor passes on.
    auto* music = static_cast<audio_::InteractiveMusic*>(
        mgr->GetSoundInstance(audio_::UIDDATA_INTERACTIVE_MUSIC, nullptr, data));
    ASSERT_NE(music, nullptr);
    ASSERT_TRUE(music->Play(0, nullptr));
    EXPECT_EQ(music->GetMusicState(), 0x33000001u) << "the first theme's first state";
    // The clock and the update step move by the same sixtieth of a second, so timers and fades see
    // the same time.
    auto frame = [&] {
        platform::os::AdvanceManualTime(OS_TIMER_CLOCK / 60);
        mgr->Update(1.0f / 60.0f);
    };
    // The limit of 60 frames, one second, makes a theme that does not start fail the check below
    // instead of hanging the test.
    for (int f = 0; f < 60 && music->GetThemeStates()[0].muiState != audio_::InteractiveMusic::PLAYING; ++f)
    {
        frame();
    }
    ASSERT_EQ(music->GetThemeStates()[0].muiState, audio_::InteractiveMusic::PLAYING);
    // This state is listed by the second theme alone, so the request has to switch themes.
    music->SetMusicState(0x33000002u);
    EXPECT_EQ(music->GetCurrentTheme(), 1u);
    EXPECT_EQ(music->GetThemeStates()[1].muiState, audio_::InteractiveMusic::PREBUFFERING_THEN_START);
    EXPECT_EQ(music->GetThemeStates()[0].muiState, audio_::InteractiveMusic::PLAYING)
        << "the old theme plays on while the new one prebuffers";
    for (int f = 0; f < 60 && music->GetThemeStates()[1].muiState != audio_::InteractiveMusic::PLAYING; ++f)
    {
        frame();
    }
    EXPECT_EQ(music->GetThemeStates()[1].muiState, audio_::InteractiveMusic::PLAYING);
    // Checks just that the old theme has left PLAYING; it may still be on its way to silence.
    EXPECT_NE(music->GetThemeStates()[0].muiState, audio_::InteractiveMusic::PLAYING) << "the old theme stops";
    EXPECT_TRUE(music->IsPlaying(nullptr));
    music->SetMusicState(0x33000002u);  // the current state: nothing
    music->Stop(nullptr);
    // Stop may take some frames to finish, so up to half a second is allowed.
    for (int f = 0; f < 30 && music->IsPlaying(nullptr); ++f)
    {
        frame();
    }
    EXPECT_FALSE(music->IsPlaying(nullptr));
    // Has to come before the two pool checks, which expect nothing to be in use any more.
    music->Release(nullptr);
    EXPECT_EQ(mgr->GetMusicPoolUsed(), 0u);
    EXPECT_EQ(HALibrary::HAMgr::GetInstance()->GetVoicePool().GetUsed(), 0u) << "every theme's voice given back";
    audio_::AudioMgr::DestroyInstance();
    HALibrary::HAMgr::DestroyInstance();
    platform::fmod::SetOutput(nullptr);
    platform::os::SetTestClock(nullptr);
}
}  // namespace
