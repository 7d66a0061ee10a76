// The cut-scene player over a world of placed game objects and a data file with its sound track on a test
// disc, driven through gApiCutscene: the objects are under cut-scene control while the scene plays, the
// buffers come in paced by the sound track (heard in the mix), speed 0 pauses the sound voice, and the
// end gives every object back and releases the engine's sound pause.
#include "Engine/framework/CutScene/EFCutSceneStreamer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Audio/HAVoice.h"
#include "Engine/Libraries/H/CutScene/HSCutSceneStreamer.h"
#include "Engine/Libraries/H/Kernel/ASYNCIOMGR/HKAsyncIOMgr.h"
#include "Engine/framework/Audio/AudioMgr.h"
#include "Engine/framework/CutScene/StreamedCutscene.h"
#include "Engine/framework/World/CutScenePlayerSeam.h"
#include "Engine/framework/World/GameObjectWorld_testutil.h"
#include "Platform/FMOD/FMOD.h"
#include "Platform/FMOD/FMODSampleImage.h"
#include "Platform/OS/OS.h"
#include "Tools/LoadUnitBuilder/CutSceneWriters.h"
#include "Tools/LoadUnitBuilder/SoundWriters.h"

namespace
{
const ApiCutscene_& Api()
{
    return *reinterpret_cast<const ApiCutscene_*>(gApiCutscene);
}

// Six buffers of 1/6 s each (ten records at 60 per second), 1.0 s in all; the sound track is 1.5 s of a
// 1 kHz tone, so its position passes the last buffer before it ends.
const uint32_t kBuffers = 6;
const uint32_t kAdpcmBytesPerBuffer = 32000 / 6 * 8 / 7;

class CutScenePlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        goAsyncIOMgr.mbDelayErrors = false;
        platform::os::UseManualClock(0);
        platform::fmod::SetOutput("none");
        platform::fmod::RecordOutput(true);
        database::RegisterCutSceneTypes();
        InitCutsceneEntries();
        std::vector<std::vector<uint8_t>> buffers;
        for (uint32_t b = 0; b < kBuffers; ++b)
        {
            std::vector<lub::CutSceneCameraKey> keys(10);
            for (uint32_t k = 0; k < 10; ++k)
            {
                keys[k].mFrame = static_cast<int16_t>(b * 10 + k);
            }
            buffers.push_back(lub::CutSceneBuffer(keys));
        }
        const std::vector<uint8_t> data = lub::CutSceneDataFile(buffers);
        disc.Write("CUTS/INTRO.CSD", std::string(data.begin(), data.end()));
        std::vector<int16_t> tone(2 * 48000);
        for (size_t f = 0; f < tone.size() / 2; ++f)
        {
            tone[2 * f] = tone[2 * f + 1] = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * 1000.0 * f / 32000.0));
        }
        const std::vector<uint8_t> track = lub::SampleImage(tone, 2, 32000, true);
        disc.Write("CUTS/INTRO.STR", std::string(track.begin(), track.end()));
        world.reset(new gotest::TestWorld(3, {}, 64, [](lub::LoadUnitBuilder& lu) {
            lub::StreamedCutsceneDesc desc;
            desc.mPath = "CUTS\\INTRO.CSD";
            desc.mDuration = 1.0f;
            desc.mBufferSize = 0x8000;
            desc.mSoundBytesPerBuffer = kAdpcmBytesPerBuffer;
            desc.mObjects = {"p0", "p2"};
            lub::AddStreamedCutscene(lu, "intro", desc);
        }));
        id = gotest::ItemUid(UIDTYPE_STREAMED_CUTSCENE, "intro");
    }
    void TearDown() override
    {
        EFCutSceneStreamer::mInstance.DeleteCutScenesSetupData();
        world.reset();
        audio_::AudioMgr::DestroyInstance();
        HALibrary::HAMgr::DestroyInstance();
        platform::fmod::RecordOutput(false);
        platform::fmod::SetOutput(nullptr);
        platform::os::SetTestClock(nullptr);
    }
    // One frame as the engine runs it: the clock, the file manager, the sound, the world's cut-scene update.
    void Frame()
    {
        platform::os::AdvanceManualTime(OS_TIMER_CLOCK / 60);
        goHKFileMgr.Update();
        audio_::AudioMgr::GetInstance()->Update(1.0f / 60.0f);
        EFCutSceneStreamer::mInstance.Update(1.0f / 60.0f);
    }
    database::GameObjectInstance* Placed(const char* name)
    {
        return world->Get(gotest::ItemUid(UIDTYPE_GAME_OBJECT_INSTANCE, name));
    }
    double RecordedPeak(uint32_t from)
    {
        uint32_t frames = 0;
        const int16_t* mix = platform::fmod::RecordedFrames(&frames);
        double peak = 0.0;
        for (uint32_t f = from; f < frames; ++f)
        {
            peak = std::max(peak, std::fabs(double(mix[2 * f])));
        }
        return peak;
    }
    uint32_t RecordedCount()
    {
        uint32_t frames = 0;
        platform::fmod::RecordedFrames(&frames);
        return frames;
    }

    platform::dvd::TestDisc disc;
    std::unique_ptr<gotest::TestWorld> world;
    unsigned long id = 0;
};

TEST_F(CutScenePlayerTest, PlaysPacedByItsSoundTrackAndGivesItsObjectsBackAtTheEnd)
{
    ASSERT_NE(id, 0u);
    EXPECT_EQ(Api().CutSceneStreamGetSlotSize(id), 0x20000u) << "4 x 0x8000 rounded up to 4096";
    EXPECT_EQ(Api().CutSceneStreamGetAudioSize(id), 0u);
    EXPECT_EQ(Api().CutSceneStreamGetSlotSize(id + 1), 0u);
    long code = -1;
    EXPECT_EQ(Api().CutSceneStreamGetTime(&code), 0.0f);
    EXPECT_EQ(code, 1) << "nothing plays";
    EXPECT_EQ(Api().CutSceneStreamSetVolume(1.01f), static_cast<long>(0xC0000001u));
    EXPECT_EQ(Api().CutSceneStreamSetVolume(NAN), static_cast<long>(0xC0000001u));
    EXPECT_EQ(Api().CutSceneStreamSetVolume(0.8f), 0);
    EXPECT_EQ(EFCutSceneStreamer::mInstance.GetVolume(), 0.8f) << "kept for the next play";

    const uint32_t pauses = audio_::AudioMgr::GetInstance()->GetPauseCounter();
    ASSERT_EQ(Api().CutSceneStreamPlay(id, "EN", nullptr), 0);
    EXPECT_EQ(audio_::AudioMgr::GetInstance()->GetPauseCounter(), pauses + 1) << "the engine's sounds paused";
    EXPECT_EQ(Api().CutSceneStreamPlay(id, "EN", nullptr), 0) << "a second play does nothing";
    EXPECT_EQ(audio_::AudioMgr::GetInstance()->GetPauseCounter(), pauses + 1);
    EXPECT_TRUE(Placed("p0")->IsInCutScene());
    EXPECT_FALSE(Placed("p1")->IsInCutScene());
    EXPECT_TRUE(Placed("p2")->IsInCutScene());
    EXPECT_EQ(Api().CutSceneIsGameObjectInCurrentCutScene(Placed("p2")->GetUid(), 1, &code), 1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Api().CutSceneIsGameObjectInCurrentCutScene(Placed("p1")->GetUid(), 1, &code), 0);
    EXPECT_EQ(Api().CutSceneIsGameObjectInCurrentCutScene(Placed("p2")->GetUid(), 0, &code), 0) << "not asked";

    // The scene runs: more than the four prebuffered buffers come in as the sound track plays.
    int frames = 0;
    for (; frames < 30 && EFCutSceneStreamer::mInstance.GetState() != EFCutSceneStreamer::STATE_PLAYING; ++frames)
    {
        Frame();
    }
    ASSERT_EQ(EFCutSceneStreamer::mInstance.GetState(), EFCutSceneStreamer::STATE_PLAYING);
    // Buffer 4 is due once the sound track plays buffer 3 (half a second in).
    for (int i = 0; i < 40; ++i)
    {
        Frame();
    }
    EXPECT_EQ(goHSStreamer.GetBuffersHandedOut(), 5u) << "paced beyond the prebuffered ring";
    const float t = Api().CutSceneStreamGetTime(nullptr);
    EXPECT_NEAR(t, 40.0 / 60.0, 1.5 / 60.0);
    EXPECT_EQ(Api().CutSceneStreamGetDuration(&code), 1.0f);
    EXPECT_GT(RecordedPeak(0), 2000.0) << "the sound track is heard";

    // Speed 0 pauses the sound voice (until the player's next update sets the speed again).
    Api().CutSceneStreamSetSpeed(0.0f);
    ASSERT_NE(goHSStreamer.GetVoice(), nullptr);
    EXPECT_TRUE(goHSStreamer.GetVoice()->mbPaused);
    EXPECT_EQ(Api().CutSceneStreamSetPause(1), 0);
    const float held = Api().CutSceneStreamGetTime(nullptr);
    const uint32_t before = RecordedCount();
    for (int i = 0; i < 10; ++i)
    {
        Frame();
    }
    EXPECT_EQ(Api().CutSceneStreamGetTime(nullptr), held) << "a paused scene's clock stands";
    EXPECT_LT(RecordedPeak(before + 800), 1.0) << "and its sound track is silent";
    EXPECT_EQ(Api().CutSceneStreamSetPause(0), 0);

    // The end: the sound track passes the last buffer; the objects come back, the pause is released.
    for (int i = 0; i < 120 && EFCutSceneStreamer::mInstance.IsPlaying(); ++i)
    {
        Frame();
    }
    EXPECT_FALSE(EFCutSceneStreamer::mInstance.IsPlaying());
    EXPECT_FALSE(Placed("p0")->IsInCutScene());
    EXPECT_FALSE(Placed("p2")->IsInCutScene());
    EXPECT_EQ(audio_::AudioMgr::GetInstance()->GetPauseCounter(), pauses);
    EXPECT_EQ(Api().CutSceneIsGameObjectInCurrentCutScene(Placed("p2")->GetUid(), 1, &code), 0);
    EXPECT_EQ(code, 1) << "no scene plays";
    EXPECT_EQ(Api().CutSceneStreamSkip(), 0) << "nothing to skip";
}

TEST_F(CutScenePlayerTest, SkipEndsTheSceneAndAMissingDataFileIsRefused)
{
    const uint32_t pauses = audio_::AudioMgr::GetInstance()->GetPauseCounter();
    ASSERT_EQ(Api().CutSceneStreamPlay(id, nullptr, nullptr), 0);
    for (int i = 0; i < 20; ++i)
    {
        Frame();
    }
    EXPECT_EQ(Api().CutSceneStreamSkip(), 0);
    for (int i = 0; i < 60 && EFCutSceneStreamer::mInstance.IsPlaying(); ++i)
    {
        Frame();
    }
    EXPECT_FALSE(EFCutSceneStreamer::mInstance.IsPlaying());
    EXPECT_FALSE(Placed("p0")->IsInCutScene());
    EXPECT_EQ(audio_::AudioMgr::GetInstance()->GetPauseCounter(), pauses);

    disc.Write("CUTS/INTRO.CSD", "");
    EXPECT_EQ(Api().CutSceneStreamPlay(id, "EN", nullptr), static_cast<long>(0xC0138002u));
    EXPECT_FALSE(EFCutSceneStreamer::mInstance.IsPlaying());
    EXPECT_FALSE(Placed("p0")->IsInCutScene());
    EXPECT_EQ(audio_::AudioMgr::GetInstance()->GetPauseCounter(), pauses) << "every failure releases the pause";
    EXPECT_EQ(Api().CutSceneStreamPlay(0x2A000001u, "EN", nullptr), 0) << "not a cut-scene: nothing";
}

// The world's termination reaches the player through its seam: every object of the scene leaves cut-scene
// control (these objects have no model to show).
TEST_F(CutScenePlayerTest, TheWorldsEndGivesTheScenesObjectsBack)
{
    EFCutSceneStreamer::Install(true);
    ASSERT_NE(world::CutScenePlayerSeam::Get(), nullptr);
    ASSERT_EQ(Api().CutSceneStreamPlay(id, "EN", nullptr), 0);
    ASSERT_TRUE(Placed("p0")->IsInCutScene());
    world::CutScenePlayerSeam::Get()->ResetAllGameObjects();
    EXPECT_FALSE(Placed("p0")->IsInCutScene());
    EXPECT_FALSE(Placed("p2")->IsInCutScene());
    EFCutSceneStreamer::Install(false);
    EXPECT_EQ(world::CutScenePlayerSeam::Get(), nullptr);
}
}  // namespace
