// A disc error's freeze as the engine installs it reaches the media beside the game: while the drive watch
// holds the game, the cut-scene sound track stands (speed 0), the video is silent and the user-interface
// module's movies are paused; after it the track goes on at the speed it had, the movies go on, and the
// video's next update switches its sound on and reads its file again. The clean-up before the console
// leaves stops the track and the video.
#include "Engine/framework/Controller/EFDiscErrorMedia.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Engine/Libraries/H/CutScene/HSCutSceneStreamer.h"
#include "Engine/Libraries/H/Graphics/GraphicsTestUtil.h"
#include "Engine/Libraries/H/Kernel/ASYNCIOMGR/HKAsyncIOMgr.h"
#include "Engine/Libraries/H/Kernel/ASYNCIOMGR/HKDiscErrorHooks.h"
#include "Engine/Libraries/H/Kernel/HKAssembly_BC.h"
#include "Engine/Libraries/H/Kernel/HKErrorWII_testutil.h"
#include "Engine/Libraries/H/Kernel/WII/HKErrorWII.h"
#include "Engine/Libraries/H/Video/HVPlayer.h"
#include "Engine/framework/Controller/EFControllerServices.h"
#include "Engine/framework/Controller/EFEngineController.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/Video/VideoPlayer.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Platform/DVD/DVD.h"
#include "Platform/DVD/DVDTestDisc.h"
#include "Platform/OS/OS.h"
#include "Platform/SC/SC.h"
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

// The same freeze on a running engine: the engine's frames play a video; a drive error scripted in one
// frame holds the engine at the next pump of the file layer, where each round of the wait shows the
// console's message in the frame buffer (the pixels the screen's rules give, HKErrorWII_testutil.h) with
// the video standing at the frame it had; once the drive reads again the frames go on, the video from
// that same frame, however long the wait took.
struct EngineRun
{
    std::function<void(uint32_t frame)> mStep;
    uint32_t muiFrame = 0;
    void (*mpEngineRound)() = nullptr;
    std::vector<unsigned long> mVideoFrames;  // the video's frame at each engine frame
    std::vector<unsigned long> mFrozenVideoFrames;
    std::vector<size_t> mWrongPixels;  // per frozen round: frame-buffer pixels that differ from the message
    size_t muiLit = 0;
};
EngineRun* gRun = nullptr;

unsigned long VideoFrame()
{
    const HVPlayer* player = graphics::VideoPlayer::GetInstance()->GetPlayer();
    return player != nullptr ? player->GetCurrentFrameNb() : ~0ul;
}

void WatchAFrozenRound()
{
    gRun->mpEngineRound();
    platform::os::AdvanceManualTime(OSMillisecondsToTicks(500LL));  // the player takes a while
    gRun->mFrozenVideoFrames.push_back(VideoFrame());
    HKErrorScreenDisplay* display = HKErrorScreenDisplay::Get();
    const uint32_t w = display->GetFrameBufferWidth(), h = display->GetXFBHeight();
    const std::vector<uint8_t> expected =
        errorscreentest::Expected(w, h, HKErrorWII::GetLocalizedMessage(HKErrorWII::InsertDisc), false);
    const uint8_t* xfb = display->GetXFB(0);
    size_t wrong = 0, lit = 0;
    for (size_t i = 0; i < expected.size(); i += 2)
    {
        lit += expected[i] > 0x10;
        wrong += xfb[i] != expected[i] || xfb[i + 1] != expected[i + 1];
    }
    gRun->muiLit = lit;
    gRun->mWrongPixels.push_back(wrong);
}

class DiscErrorOnARunningEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::os::UseManualClock(0);
        platform::sc::SetLanguage(SC_LANG_ENGLISH);
        goAsyncIOMgr.mbDelayErrors = false;
        gRun = &mRun;
        EFControllerServices::DatabaseHooks hooks;
        hooks.mpfnIsCommandQueueEmpty = [] { return true; };
        hooks.mpfnProcessCommandQueue = []
        {
            ++gRun->muiFrame;
            gRun->mStep(gRun->muiFrame);
            platform::os::AdvanceManualTime(OSMillisecondsToTicks(20LL));  // a frame of 20 ms
        };
        hooks.mpfnReset = [] {};
        hooks.mpfnStartup = [] { return true; };
        hooks.mpfnLoadStaticResources = [] { return true; };
        EFControllerServices::SetDatabaseHooks(hooks);
        std::strcpy(mContext.mszStartingGameName, "DEMO");
        std::strcpy(mContext.mszStartingLuName, "START");
        std::strcpy(mContext.mszAudioLanguage, "en");
        std::strcpy(mContext.mszTextLanguage, "en");
        mController = new EFEngineController(mContext);
        // The game's title, as a game writes it: the placeholder's line is wider than the screen.
        std::memcpy(mSavedTitle, HKErrorWII::gGameName[1], sizeof(mSavedTitle));
        std::strcpy(HKErrorWII::gGameName[1], "Demo");
        mRun.mpEngineRound = GetDiscErrorHooks().mpOnFrozenRound;
        GetDiscErrorHooks().mpOnFrozenRound = WatchAFrozenRound;
    }
    void TearDown() override
    {
        GetDiscErrorHooks().mpOnFrozenRound = mRun.mpEngineRound;
        std::memcpy(HKErrorWII::gGameName[1], mSavedTitle, sizeof(mSavedTitle));
        delete mController;
        HKAssembly_BC::Terminate();
        EFControllerServices::SetDatabaseHooks(EFControllerServices::DatabaseHooks());
        platform::dvd::Reset();
        goAsyncIOMgr.mbNoDiscSeen = goAsyncIOMgr.mbReadRetrySeen = 0;
        platform::os::SetTestClock(nullptr);
        gRun = nullptr;
    }

    platform::dvd::TestDisc disc;
    EngineRun mRun;
    char mSavedTitle[HKErrorWII::kTitleBytes];
    EFAppContext mContext;
    EFEngineController* mController = nullptr;
};

TEST_F(DiscErrorOnARunningEngine, TheFramesStandWithTheMessageShownAndGoOnFromWhereTheyStopped)
{
    std::vector<std::vector<uint8_t>> frames;
    for (int f = 0; f < 60; ++f)
    {
        frames.emplace_back(32 * 16 * 3, uint8_t(40 + 3 * f));
    }
    const std::vector<uint8_t> video = lub::TheoraVideo(frames, 32, 16, 25, 1);
    disc.Write("MOVIES/M.OGV", std::string(video.begin(), video.end()));
    const uint32_t kErrorFrame = 12, kLastFrame = 24;
    mRun.mStep = [&](uint32_t frame)
    {
        if (frame == 1)
        {
            ASSERT_EQ(graphics::VideoPlayer::GetInstance()->Play("MOVIES/M.OGV", 0, kTextureId, nullptr, 0), 0);
        }
        mRun.mVideoFrames.push_back(VideoFrame());
        if (frame == kErrorFrame)
        {
            const platform::dvd::DriveStep missing[] = {{DVD_STATE_NO_DISK, 4}};
            platform::dvd::ScriptDriveStates(missing, 1);
        }
        if (frame == kLastFrame)
        {
            mController->QuitGame(0);
        }
    };
    ASSERT_TRUE(mController->InitializeFramework());
    EXPECT_TRUE(mController->MainLoop());
    graphics::VideoPlayer::GetInstance()->Stop();

    ASSERT_EQ(mRun.mVideoFrames.size(), kLastFrame);
    ASSERT_FALSE(mRun.mFrozenVideoFrames.empty()) << "the engine was held by the drive watch";
    const unsigned long stoodAt = mRun.mFrozenVideoFrames.front();
    for (unsigned long f : mRun.mFrozenVideoFrames)
    {
        EXPECT_EQ(f, stoodAt) << "the video stands while the game is frozen";
    }
    EXPECT_GT(stoodAt, mRun.mVideoFrames[2]) << "it was playing before";
    EXPECT_EQ(stoodAt, mRun.mVideoFrames[kErrorFrame - 1]) << "it stands at the frame the error came in";
    // After the error the video goes on from there: one frame a frame again, nothing skipped.
    const unsigned long after = mRun.mVideoFrames[kErrorFrame];
    EXPECT_GE(after, stoodAt);
    EXPECT_LE(after, stoodAt + 1);
    EXPECT_GT(mRun.mVideoFrames[kLastFrame - 1], after) << "and plays on";
    EXPECT_GT(mRun.muiLit, 1000u) << "the message has pixels to show";
    ASSERT_FALSE(mRun.mWrongPixels.empty());
    EXPECT_EQ(mRun.mWrongPixels.back(), 0u) << "the frame buffer shows the console's message";
}
}  // namespace

