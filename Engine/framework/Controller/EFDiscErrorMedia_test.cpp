// A disc error's freeze as the engine installs it reaches the media beside the game: while the drive watch
// holds the game, the cut-scene sound track stands (speed 0), the video is silent and the user-interface
// module's movies are paused; after it the track goes on at the speed it had, the movies go on, and the
// video's next update switches its sound on and reads its file again. The clean-up before the console
// leaves stops the track and the video.
#include "Engine/framework/Controller/EFDiscErrorMedia.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Libraries/H/CutScene/HSCutSceneStreamer.h"
#include "Engine/Libraries/H/Graphics/GraphicsTestUtil.h"
#include "Engine/Libraries/H/Kernel/ASYNCIOMGR/HKAsyncIOMgr.h"
#include "Engine/Libraries/H/Kernel/ASYNCIOMGR/HKDiscErrorHooks.h"
#include "Engine/Libraries/H/Video/HVPlayer.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/Video/VideoPlayer.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Platform/DVD/DVD.h"
#include "Platform/DVD/DVDTestDisc.h"
#include "Tools/LoadUnitBuilder/CutSceneWriters.h"
#include "Tools/LoadUnitBuilder/VideoWriters.h"

namespace
{
const uint32_t kTextureId = 0x06000000u | lip::kUidRuntimeFlag | 0x78;

struct Seen
{
    bool videoSoundOn = true;
    float cutSceneSpeed = -1.0f;
    std::vector<bool> moviePauses;
};
Seen gSeen;
void RecordFrozenRound()
{
    gSeen.videoSoundOn = graphics::VideoPlayer::GetInstance()->GetPlayer()->IsSoundOn();
    gSeen.cutSceneSpeed = goHSStreamer.GetSpeed();
}

class DiscErrorMedia : public GraphicsTest
{
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        Start();
        goAsyncIOMgr.mbDelayErrors = false;
        gSeen = Seen();
        gApiDllScaleform[kApiDllScaleformIsLoaded] = reinterpret_cast<EFApiSlot>(+[]() -> long { return 1; });
        gApiDllScaleform[kApiDllScaleformMovieSetPauseAll] =
            reinterpret_cast<EFApiSlot>(+[](bool paused) { gSeen.moviePauses.push_back(paused); });
        GetDiscErrorHooks().mpOnFreezeGame = EFDiscErrorMedia::Freeze;
        GetDiscErrorHooks().mpOnResumeGame = EFDiscErrorMedia::Resume;
        GetDiscErrorHooks().mpOnFrozenRound = RecordFrozenRound;
    }
    void TearDown() override
    {
        GetDiscErrorHooks().mpOnFreezeGame = GetDiscErrorHooks().mpOnResumeGame = nullptr;
        GetDiscErrorHooks().mpOnFrozenRound = nullptr;
        gApiDllScaleform[kApiDllScaleformIsLoaded] = nullptr;
        gApiDllScaleform[kApiDllScaleformMovieSetPauseAll] = nullptr;
        graphics::VideoPlayer::GetInstance()->Stop();
        goHSStreamer.Stop();
        goHSStreamer.CleanUp();
        platform::dvd::Reset();
        goAsyncIOMgr.mbNoDiscSeen = goAsyncIOMgr.mbReadRetrySeen = 0;
        GraphicsTest::TearDown();
    }
    platform::dvd::TestDisc disc;
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x20000 + 4, 0);
};

TEST_F(DiscErrorMedia, TheFreezeReachesTheCutSceneTrackTheVideoAndTheUserInterface)
{
    std::vector<std::vector<uint8_t>> frames(6, std::vector<uint8_t>(32 * 16 * 3, 90));
    const std::vector<uint8_t> video = lub::TheoraVideo(frames, 32, 16, 25, 1);
    disc.Write("MOVIES/M.OGV", std::string(video.begin(), video.end()));
    std::vector<lub::CutSceneCameraKey> keys(2);
    keys[1].mFrame = 10;
    const std::vector<uint8_t> data = lub::CutSceneDataFile({lub::CutSceneBuffer(keys), lub::CutSceneBuffer(keys)});
    disc.Write("CUTS/C.CSD", std::string(data.begin(), data.end()));

    graphics::VideoPlayer& player = *graphics::VideoPlayer::GetInstance();
    ASSERT_EQ(player.Play("MOVIES/M.OGV", 0, kTextureId, nullptr, 1), 0);
    player.Update();
    ASSERT_TRUE(player.GetPlayer()->IsSoundOn());
    goHSStreamer.Init(0x8000, 0, 4096, 1, reinterpret_cast<signed char*>(memory.data()), memory.size(), nullptr);
    ASSERT_EQ(goHSStreamer.Play("CUTS\\C.CSD", "CUTS\\C.STR", 1.0f, 0), 0);  // a silent play
    goHSStreamer.ContinueCutscene();
    ASSERT_TRUE(goHSStreamer.IsStarted());
    goHSStreamer.SetSpeed(0.5f, false);

    const platform::dvd::DriveStep missing[] = {{DVD_STATE_NO_DISK, 3}};
    platform::dvd::ScriptDriveStates(missing, 1);
    goAsyncIOMgr.CheckErrors(0);
    EXPECT_FALSE(gSeen.videoSoundOn) << "the video is silent while the game is frozen";
    EXPECT_EQ(gSeen.cutSceneSpeed, 0.0f) << "the cut-scene track stands";
    EXPECT_EQ(gSeen.moviePauses, (std::vector<bool>{true, false}));
    EXPECT_EQ(goHSStreamer.GetSpeed(), 0.5f) << "its own speed again, not 1.0";
    EXPECT_EQ(goAsyncIOMgr.mbNoDiscSeen, 1u);
    player.Update();
    EXPECT_TRUE(player.GetPlayer()->IsSoundOn()) << "the video's own update switches it on again";
    EXPECT_EQ(goAsyncIOMgr.mbNoDiscSeen, 0u) << "and reads its file again";
    EXPECT_TRUE(player.IsPlaying());

    EFDiscErrorMedia::CleanUp();
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(goHSStreamer.GetSpeed(), 0.0f);
}
}  // namespace
