#include "Engine/framework/Controller/EFEngineController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "Engine/Libraries/H/HomeMenu/HomeMenu.h"
#include "Engine/Libraries/H/Input/HIInputMgr.h"
#include "Engine/Libraries/H/Kernel/ASYNCIOMGR/HKAsyncIOMgr.h"
#include "Engine/Libraries/H/Kernel/HKAssembly_BC.h"
#include "Engine/Libraries/H/Network/HKDatagramserviceUDP.h"
#include "Engine/Libraries/H/Network/HKReplicationLayer.h"
#include "Engine/framework/Audio/AudioMgr.h"
#include "Engine/framework/Console/EFCommand.h"
#include "Engine/framework/Controller/EFControllerServices.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/EngineControllerInterface.h"
#include "Engine/framework/GameLogic/EFGameLogicMgr.h"
#include "Engine/framework/HardwareLayer/EFHardwareAbstractionLayer.h"
#include "Engine/framework/Graphics/EFCamera.h"
#include "Engine/framework/Graphics/EFGraphicsMgr.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/Networking/EFNetworkingMgr.h"
#include "Engine/framework/World/WorldManager.h"
#include "Engine/framework/ParticleEngine/ParticleEngine.h"
#include "Libraries/Base/Math/DTMatrix.h"
#include "Libraries/Base/Memory/WorkMemory.h"
#include "Libraries/Base/Stream/DTIniFile.h"
#include "Libraries/Base/Stream/DTIniFile_testutil.h"
#include "Libraries/Base/Stream/DTLUSizesFile.h"
#include "Platform/HBM/HBM.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSReset.h"
#include "Platform/VI/VI.h"

namespace
{
const double kTick = 1.0 / (double)OS_TIMER_CLOCK;

OSTime Seconds(double s)
{
    return (OSTime)(s * (double)OS_TIMER_CLOCK + 0.5);
}

EFAppContext MakeContext()
{
    EFAppContext context;
    std::strcpy(context.mszStartingGameName, "DEMO");
    std::strcpy(context.mszStartingLuName, "START");
    std::strcpy(context.mszAudioLanguage, "en");
    std::strcpy(context.mszTextLanguage, "fr");
    return context;
}

// Each test drives the loop through the database's per-frame call: the frame's scenario step runs there.
struct Scenario
{
    std::function<void(uint32_t frame)> mStep;  // frame: 1 for the first frame
    uint32_t muiFrame = 0;
    bool mbQueueBusy = false;
    uint32_t muiResets = 0;
    uint32_t muiStartups = 0;
    uint32_t muiResetFrame = 0;
    uint32_t muiLogicFrames = 0;
    std::vector<float> mLogicTimes;  // the logic frame time of every frame in which logic ran
};
Scenario* gScenario = nullptr;

long CountLogic(const EFLogicCallbackData*, void*)
{
    ++gScenario->muiLogicFrames;
    gScenario->mLogicTimes.push_back(gpoGameLogicMgr->GetLogicFrameTime());
    return 0;
}

std::vector<uintptr_t> gEndOfGame;
long RecordEndOfGame(const EFLogicCallbackData*, void* data)
{
    gEndOfGame.push_back((uintptr_t)data);
    return 0;
}

class ControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::os::UseManualClock(0);
        EFEngineController::ResetFrameSampleRing();
        gScenario = &mScenario;
        EFControllerServices::DatabaseHooks hooks;
        hooks.mpfnIsCommandQueueEmpty = [] { return !gScenario->mbQueueBusy; };
        hooks.mpfnProcessCommandQueue = []
        {
            ++gScenario->muiFrame;
            if (gScenario->mStep)
            {
                gScenario->mStep(gScenario->muiFrame);
            }
            // Every frame lasts 20 ms of console time.
            platform::os::AdvanceManualTime(OSMillisecondsToTicks(20LL));
        };
        hooks.mpfnReset = []
        {
            ++gScenario->muiResets;
            gScenario->muiResetFrame = gScenario->muiFrame + 1;  // the hook runs before this frame's step
        };
        hooks.mpfnStartup = []
        {
            ++gScenario->muiStartups;
            return true;
        };
        hooks.mpfnLoadStaticResources = [] { return true; };
        EFControllerServices::SetDatabaseHooks(hooks);
        mContext = MakeContext();
        mController = new EFEngineController(mContext);
    }

    void TearDown() override
    {
        delete mController;
        // Released by the framework's termination, which not every test reaches.
        HKAssembly_BC::Terminate();
        EFControllerServices::SetDatabaseHooks(EFControllerServices::DatabaseHooks());
        platform::os::SetTestClock(nullptr);
        gScenario = nullptr;
        gEndOfGame.clear();
    }

    void ListenToLogic()
    {
        gpoGameLogicMgr->GetNotificationMgr().RegisterNotify(EF_NOTIFY_LOGIC_BEGIN, 7, 7, CountLogic,
                                                             nullptr);
    }

    // Every frame's measured time goes to measured; the game quits in frame `frames`.
    void RecordFrameTimesAndQuitAfter(uint32_t frames, std::vector<float>& measured)
    {
        mScenario.mStep = [this, frames, &measured](uint32_t frame)
        {
            measured.push_back(mController->GetLastDeltaTime().mfUnalteredDeltaTime);
            if (frame == frames)
            {
                mController->QuitGame(0);
            }
        };
    }

    // Runs the loop; the scenario must quit.
    void Run()
    {
        ASSERT_TRUE(mController->InitializeFramework());
        EXPECT_TRUE(mController->MainLoop());
    }

    Scenario mScenario;
    EFAppContext mContext;
    EFEngineController* mController = nullptr;
};
}  // namespace

TEST_F(ControllerTest, FrameTimeRingSmoothsAndClamps)
{
    // Model in double precision: ten samples starting at 0.02 s, each clamped to [0.0001, 0.05].
    std::deque<double> ring(10, 0.02);
    const double samples[] = {0.03,    2.0,  0.0,  0.016, 0.05, 0.0499, 0.07,
                              0.00005, 0.01, 0.02, 0.03,  1.0,  0.004};
    EFDeltaTime times = {};
    for (double s : samples)
    {
        platform::os::AdvanceManualTime(Seconds(s));
        mController->ComputeDeltaTime(times);
        double measured = (double)Seconds(s) * kTick;
        double clamped = measured > 0.05 ? 0.05 : (measured < 0.0001 ? 0.0001 : measured);
        ring.pop_front();
        ring.push_back(clamped);
        double mean = 0.0;
        for (double r : ring)
        {
            mean += r;
        }
        mean /= 10.0;
        EXPECT_NEAR(times.mfUnalteredDeltaTime, measured, 1e-6) << "sample " << s;
        EXPECT_NEAR(times.mfRealDeltaTime, mean, 1e-6) << "sample " << s;
        EXPECT_FLOAT_EQ(times.mfDeltaTime, times.mfRealDeltaTime);
        EXPECT_FLOAT_EQ(times.mfGlobalSpeedFactor, 1.0f);
    }
    EXPECT_EQ(std::memcmp(&times, &mController->GetLastDeltaTime(), sizeof(times)), 0);
}

TEST_F(ControllerTest, FirstFrameAndTwoSecondHitch)
{
    EFDeltaTime times = {};
    platform::os::AdvanceManualTime(Seconds(0.03));
    mController->ComputeDeltaTime(times);
    EXPECT_NEAR(times.mfRealDeltaTime, (9 * 0.02 + 0.03) / 10.0, 1e-6);
    // A 2-second load moves the smoothed time by at most 5 ms; the measured time shows it all.
    platform::os::AdvanceManualTime(Seconds(2.0));
    mController->ComputeDeltaTime(times);
    EXPECT_NEAR(times.mfUnalteredDeltaTime, 2.0, 1e-6);
    EXPECT_NEAR(times.mfRealDeltaTime, (8 * 0.02 + 0.03 + 0.05) / 10.0, 1e-6);
    EXPECT_FLOAT_EQ(EFEngineController::GetFrameSample(1), 0.05f);
}

TEST_F(ControllerTest, ScaledTimeFollowsTheSpeedFactor)
{
    EFDeltaTime times = {};
    mController->SetGlobalSpeedFactor(0.25f);
    platform::os::AdvanceManualTime(Seconds(0.02));
    mController->ComputeDeltaTime(times);
    EXPECT_NEAR(times.mfRealDeltaTime, 0.02, 1e-6);
    EXPECT_NEAR(times.mfDeltaTime, 0.005, 1e-7);
    EXPECT_FLOAT_EQ(times.mfGlobalSpeedFactor, 0.25f);
    mController->SetGlobalSpeedFactor(0.0f);
    platform::os::AdvanceManualTime(Seconds(0.02));
    mController->ComputeDeltaTime(times);
    EXPECT_FLOAT_EQ(times.mfDeltaTime, 0.0f);
    EXPECT_NEAR(mController->GetAccumulatedGameTime(), 0.005, 1e-6);
}

TEST_F(ControllerTest, AudioFollowingCorrectsTheSample)
{
    EFDeltaTime times = {};
    EFControllerServices::SetAudioFollowSwitch(true);
    platform::os::AdvanceManualTime(Seconds(0.02));
    mController->ComputeDeltaTime(times);  // following starts: game time restarts at 0
    EXPECT_TRUE(mController->GetRunFlags() & EFEngineController::RUN_FOLLOW_AUDIO);
    const double t = 0.01, m = 0.2;
    mController->SetAudioFollowParams((float)t, (float)m, 0.0f);
    // Drift = game time - audio clock: behind the audio lengthens the frame, ahead shortens it.
    const double drifts[] = {-0.3, -0.1, -0.005, 0.005, 0.1, 0.3};
    for (double drift : drifts)
    {
        mController->SetAudioClock(mController->GetAccumulatedGameTime() - (float)drift);
        double actualDrift = (double)mController->GetAccumulatedGameTime() -
                             (double)(mController->GetAccumulatedGameTime() - (float)drift);
        const double s = 0.016;
        double expected = s;
        if (actualDrift < -m)
        {
            expected = s + (m - actualDrift);
        }
        else if (actualDrift < -t)
        {
            expected = s * (1.0 + (actualDrift + t) / (t - m));
        }
        else if (actualDrift > m)
        {
            expected = 0.0;
        }
        else if (actualDrift > t)
        {
            expected = s * (1.0 - (actualDrift - t) / (m - t));
        }
        platform::os::AdvanceManualTime(Seconds(s));
        mController->ComputeDeltaTime(times);
        EXPECT_NEAR(times.mfUnalteredDeltaTime, expected, 1e-5) << "drift " << drift;
    }
    EFControllerServices::SetAudioFollowSwitch(false);
    platform::os::AdvanceManualTime(Seconds(0.02));
    mController->ComputeDeltaTime(times);
    EXPECT_FALSE(mController->GetRunFlags() & EFEngineController::RUN_FOLLOW_AUDIO);
}

TEST_F(ControllerTest, ForcedFrameTimeAffectsExactlyOneFrame)
{
    ListenToLogic();
    mController->SetGlobalSpeedFactor(0.5f);
    mScenario.mStep = [this](uint32_t frame)
    {
        if (frame == 2)
        {
            mController->ForceEngineDeltaTime(0.25f);
        }
        if (frame == 3)
        {
            EXPECT_FLOAT_EQ(mController->GetLastDeltaTime().mfRealDeltaTime, 0.25f);
            EXPECT_FLOAT_EQ(mController->GetLastDeltaTime().mfDeltaTime, 0.125f);
        }
        if (frame == 5)
        {
            mController->QuitGame(3);
        }
    };
    Run();
    ASSERT_EQ(mScenario.mLogicTimes.size(), 5u);
    // The first frame's sample is 0 s (clamped to 0.1 ms), every later one 20 ms, replacing a 20 ms entry.
    const double normal = 0.5 * (9 * 0.02 + 0.0001) / 10.0;
    EXPECT_NEAR(mScenario.mLogicTimes[1], normal, 1e-6);
    EXPECT_FLOAT_EQ(mScenario.mLogicTimes[2], 0.125f);
    EXPECT_NEAR(mScenario.mLogicTimes[3], normal, 1e-6);
    EXPECT_EQ(mController->GetForcedDeltaTime(), 0.0f);
    EXPECT_EQ(EFEngineController::muiQuitReason, 3u);
    EXPECT_EQ(mController->GetFrameCounter(), 5u);
}

TEST_F(ControllerTest, PauseAndSingleStep)
{
    ListenToLogic();
    EFCommand* pause = EFCommandLineInterface::mCommandLineInterface.GetCommand(1);
    EFCommand* step = EFCommandLineInterface::mCommandLineInterface.GetCommand(2);
    ASSERT_STREQ(pause->GetName(), "pause");
    ASSERT_STREQ(step->GetName(), "step");
    std::vector<std::string> none;
    std::vector<uint32_t> logicAt;  // logic frames seen at the end of each frame
    std::vector<uint32_t> worldAt;  // world updates by then
    std::vector<float> nearAt;      // the camera's world near-plane distance culling left
    std::vector<float> pausedTimes;
    EFCamera* camera = nullptr;  // made and activated at the end of the first frame
    mScenario.mStep = [&](uint32_t frame)
    {
        logicAt.push_back(mScenario.muiLogicFrames);
        worldAt.push_back(gpoWorldMgr->GetUpdateCount());
        if (camera == nullptr)
        {
            camera = gpoGraphicsMgr->GetCamera(gpoGraphicsMgr->CreateCamera(nullptr));
            camera->Activate(1);
        }
        nearAt.push_back(camera->GetWorldFrustum().mPlanes[EGFrustum::kNear].mfDistance);
        camera->GetTransfo()->GetLMatrix().m[3][2] = -float(frame);  // moved back a unit a frame
        camera->GetTransfo()->SetDirty();
        if (frame >= 3 && frame <= 6)
        {
            pausedTimes.push_back(mController->GetLastDeltaTime().mfRealDeltaTime);
        }
        switch (frame)
        {
            case 2:
                pause->Execute(none);
                break;
            case 4:
                step->Execute(none);
                break;
            case 6:
                pause->Execute(none);
                break;
            case 8:
                mController->QuitGame(0);
                break;
        }
    };
    Run();
    // The frame in which "pause" is given ends normally; the next one still runs (its run flag was set)
    // and clears it; "step" runs exactly one more frame; "pause" again resumes at once.
    EXPECT_EQ(logicAt, (std::vector<uint32_t>{1, 2, 3, 3, 4, 4, 5, 6}));
    // No frame period is set, so a paused frame and the frame a step runs keep the frame time measured
    // (the first frame's sample is 0 s, clamped to 0.1 ms, every later one 20 ms): logic, the world and
    // physics never see "no limit" as a time.
    const double measured = (9 * 0.02 + 0.0001) / 10.0;
    for (float t : pausedTimes)
    {
        EXPECT_NEAR(t, measured, 1e-6);
    }
    ASSERT_EQ(mScenario.mLogicTimes.size(), 6u);
    for (float t : mScenario.mLogicTimes)
    {
        EXPECT_NEAR(t, measured, 1e-6);
    }
    // Culling and drawing went on while paused: the world's update ran with logic only, the camera's
    // planes followed it every frame.
    EXPECT_EQ(gpoGraphicsMgr->GetRenderedFrameCount(), 8u);
    EXPECT_EQ(worldAt, logicAt);
    for (size_t i = 1; i < nearAt.size(); ++i)
    {
        EXPECT_FLOAT_EQ(nearAt[i], -1.0f + float(i)) << "frame " << i + 1;
    }
    gpoGraphicsMgr->DestroyCamera(camera->GetHandle());
}

TEST_F(ControllerTest, PausedFramesTakeTheFramePeriodWhenOneIsSet)
{
    static OSTime sNow;
    sNow = 0;
    platform::os::SetTestClock([] { return sNow += OSMillisecondsToTicks(1LL); });
    mController->SetFPS(25);
    std::vector<float> times;
    mScenario.mStep = [&](uint32_t frame)
    {
        times.push_back(mController->GetLastDeltaTime().mfRealDeltaTime);
        if (frame == 1)
        {
            mController->SetRunFlags(EFEngineController::RUN_PAUSED);
        }
        if (frame == 4)
        {
            mController->QuitGame(0);
        }
    };
    Run();
    ASSERT_EQ(times.size(), 4u);
    EXPECT_FLOAT_EQ(times[2], 0.04f);
    EXPECT_FLOAT_EQ(times[3], 0.04f);
}

// With no camera nothing is shown: the loop still paces every frame by a video retrace, counts it against
// the host's frame limit and takes a POWER press (signal or limit) at the frame's end.
TEST_F(ControllerTest, FramesThatShowNothingArePacedAndEndOnPower)
{
    struct Case
    {
        uint32_t frameLimit;   // 0: none
        uint32_t signalFrame;  // 0: none; SIGTERM in that frame
        uint32_t frames;       // frames run
    } cases[] = {{7, 0, 7}, {0, 3, 3}, {20, 4, 4}};
    for (const Case& c : cases)
    {
        platform::os::ResetButtons();
        OSSetPowerCallback([] { gpoEngineController->QuitGame(0); });
        platform::os::RouteTerminationSignals();
        platform::os::SetPowerAfterFrames(c.frameLimit);
        mScenario.muiFrame = 0;
        mScenario.mStep = [&](uint32_t frame)
        {
            if (frame == c.signalFrame)
            {
                std::raise(SIGTERM);
            }
            if (frame == 100)
            {
                ADD_FAILURE() << "the run did not end";
                mController->QuitGame(0);
            }
        };
        const uint32_t retraces = VIGetRetraceCount();
        Run();
        platform::os::ResetButtons();
        EXPECT_EQ(mController->GetFrameCounter(), c.frames) << c.frameLimit << " " << c.signalFrame;
        EXPECT_GE(VIGetRetraceCount() - retraces, c.frames - 1) << "frames ran unpaced";
        delete mController;
        HKAssembly_BC::Terminate();
        mController = new EFEngineController(mContext);
    }
}

TEST_F(ControllerTest, PauseTwiceResumesAndRunsAtOnce)
{
    std::vector<std::string> none;
    EFCommandPause pause;
    EFCommandStep step;
    step.Execute(none);
    EXPECT_EQ(mController->GetRunFlags(), (uint32_t)EFEngineController::RUN_THIS_FRAME);
    pause.Execute(none);
    EXPECT_TRUE(mController->GetRunFlags() & EFEngineController::RUN_PAUSED);
    mController->ClearRunFlags(EFEngineController::RUN_THIS_FRAME);
    pause.Execute(none);
    EXPECT_EQ(mController->GetRunFlags(), (uint32_t)EFEngineController::RUN_THIS_FRAME);
}

// The logic API's tables, which a controller registers, are released by the framework's termination: a test
// whose controller never starts the framework releases them itself.
struct SymbolRegistryRelease
{
    ~SymbolRegistryRelease() { HKAssembly_BC::Terminate(); }
};

TEST(ControllerLinks, HandedOverWhileTheControllerExists)
{
    EFAppContext context = MakeContext();
    SymbolRegistryRelease release;
    {
        EFEngineController controller(context);
        const database::EngineControllerInterface* asked = database::DatabaseManager::GetEngineController();
        ASSERT_NE(asked, nullptr);
        ASSERT_NE(EFCommandLineInterface::GetRunControl(), nullptr);
        EXPECT_FALSE(asked->IsResettingOrQuitting());
        controller.ResetGame();
        EXPECT_TRUE(asked->IsResettingOrQuitting());
        controller.ClearRunFlags(EFEngineController::RUN_RESET);
        controller.QuitGame(0);
        EXPECT_TRUE(asked->IsResettingOrQuitting());
    }
    EXPECT_EQ(database::DatabaseManager::GetEngineController(), nullptr);
    EXPECT_EQ(EFCommandLineInterface::GetRunControl(), nullptr);
}

TEST_F(ControllerTest, ResetWaitsForTheCommandQueue)
{
    ASSERT_TRUE(mController->InitializeFramework());
    gpoGameLogicMgr->GetNotificationMgr().RegisterNotify(EF_NOTIFY_END_OF_GAME, 9, 9, RecordEndOfGame,
                                                         nullptr);
    mScenario.muiStartups = 0;
    mScenario.mbQueueBusy = true;
    mScenario.mStep = [&](uint32_t frame)
    {
        if (frame == 1)
        {
            mController->ResetGame();
        }
        if (frame == 4)
        {
            mScenario.mbQueueBusy = false;  // the last queued load is done
        }
        if (frame == 8)
        {
            mController->QuitGame(0);
        }
    };
    EXPECT_TRUE(mController->MainLoop());
    EXPECT_EQ(mScenario.muiResets, 1u);
    EXPECT_EQ(mScenario.muiResetFrame, 5u);
    EXPECT_EQ(mScenario.muiStartups, 1u);  // the starting load unit is loaded again
    EXPECT_FALSE(mController->GetRunFlags() & EFEngineController::RUN_RESET);
    EXPECT_EQ(gEndOfGame, (std::vector<uintptr_t>{1}));
}

TEST_F(ControllerTest, QuitWaitsUntilTheQueueHasDrained)
{
    mScenario.mbQueueBusy = true;
    mScenario.mStep = [&](uint32_t frame)
    {
        if (frame == 2)
        {
            mController->QuitGame(1);
        }
        if (frame == 6)
        {
            mScenario.mbQueueBusy = false;
        }
    };
    Run();
    EXPECT_EQ(mController->GetFrameCounter(), 6u);
    EXPECT_EQ(gpoNetworkingMgr->GetFlushCount(), 6u);
}

TEST_F(ControllerTest, FrameRateLimit)
{
    // "MaxFPS" is absent: the logic API's limit is 30 frames per second.
    mController->SetFPS(60);
    EXPECT_NEAR(mController->GetFramePeriod(), 1.0 / 30.0, 1e-7);
    EXPECT_EQ(mController->GetFPS(), 30u);
    mController->SetFPS(20);
    EXPECT_NEAR(mController->GetFramePeriod(), 0.05, 1e-7);
    EXPECT_EQ(mController->GetFPS(), 20u);
    mController->SetFPS(0);
    EXPECT_EQ(mController->GetFramePeriod(), DT_MAX_FLOAT);
    EXPECT_EQ(mController->GetFPS(), 0u);

    // With a period, every frame lasts at least that long: the limiter waits on the console clock,
    // which here moves 1 ms per reading.
    static OSTime sNow;
    sNow = 0;
    platform::os::SetTestClock([] { return sNow += OSMillisecondsToTicks(1LL); });
    mController->SetFPS(25);
    std::vector<float> measured;
    RecordFrameTimesAndQuitAfter(5, measured);
    Run();
    ASSERT_EQ(measured.size(), 5u);
    for (size_t i = 1; i < measured.size(); ++i)
    {
        EXPECT_GE(measured[i], 0.04f) << "frame " << i + 1;
        EXPECT_LT(measured[i], 0.05f) << "frame " << i + 1;
    }
}

// On the host's clock the limiter still ends every frame on its period, but sleeps through the wait:
// the thread uses a small share of the time that the frames take (a spinning wait uses all of it).
TEST_F(ControllerTest, FrameLimiterSleepsThroughTheWait)
{
    platform::os::SetTestClock(nullptr);
    mController->SetFPS(25);
    std::vector<float> measured;
    RecordFrameTimesAndQuitAfter(6, measured);
    ASSERT_TRUE(mController->InitializeFramework());
    timespec cpu0;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
    const auto wall0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(mController->MainLoop());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    timespec cpu1;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
    const double cpu = double(cpu1.tv_sec - cpu0.tv_sec) + double(cpu1.tv_nsec - cpu0.tv_nsec) * 1e-9;
    ASSERT_EQ(measured.size(), 6u);
    for (size_t i = 1; i < measured.size(); ++i)
    {
        // The frame is measured by the delta timer, read a moment before the limiter's frame timer.
        EXPECT_GE(measured[i], 0.04f - 1e-5f) << "frame " << i + 1;
    }
    EXPECT_GE(wall, 5 * 0.04);
    EXPECT_LT(cpu, 0.25 * wall) << "the wait kept the processor: " << cpu << " s of " << wall << " s";
}

TEST_F(ControllerTest, FrameNotificationsInOrder)
{
    static std::vector<int> sOrder;
    sOrder.clear();
    EFNotificationMgr& registry = gpoGameLogicMgr->GetNotificationMgr();
    auto record = [](const EFLogicCallbackData* data, void*) -> long
    {
        sOrder.push_back((int)data->muiUserValue);
        return 0;
    };
    const EFNotifyType_e_ types[] = {EF_NOTIFY_LOGIC_BEGIN,        EF_NOTIFY_LOGIC_END,
                                     EF_NOTIFY_AFTER_WORLD_UPDATE, EF_NOTIFY_AFTER_RENDER,
                                     EF_NOTIFY_BEFORE_REPLICATION, EF_NOTIFY_AFTER_REPLICATION};
    for (EFNotifyType_e_ type : types)
    {
        EFLogicCallbackData* data = new EFLogicCallbackData();
        data->muiUserValue = (uint32_t)type;
        registry.RegisterNotify(type, 1, 1, record, data);
    }
    mController->GenerateReplicationLayer(4, 5);
    HKReplicationLayer* layer = mController->GetReplicationLayer();
    mController->GenerateReplicationLayer(6, 7);
    EXPECT_EQ(mController->GetReplicationLayer(), layer);
    EXPECT_EQ(layer->GetPort(), 4);
    mScenario.mStep = [&](uint32_t) { mController->QuitGame(0); };
    Run();
    EXPECT_EQ(sOrder, (std::vector<int>{27, 29, 23, 24, 25, 26}));
}

TEST_F(ControllerTest, UserInterfaceModuleUpdatesOnlyWhileLoaded)
{
    static long sLoaded;
    static int sUpdates;
    sLoaded = 0;
    sUpdates = 0;
    gApiDllScaleform[kApiDllScaleformIsLoaded] =
        reinterpret_cast<EFApiSlot>(+[]() -> long { return sLoaded; });
    gApiDllScaleform[kApiDllScaleformUpdate] = +[] { ++sUpdates; };
    mScenario.mStep = [&](uint32_t frame)
    {
        if (frame == 2)
        {
            sLoaded = 1;  // loaded by logic during frame 2: updated from frame 3 on
        }
        if (frame == 4)
        {
            mController->QuitGame(0);
        }
    };
    Run();
    gApiDllScaleform[kApiDllScaleformIsLoaded] = nullptr;
    gApiDllScaleform[kApiDllScaleformUpdate] = nullptr;
    EXPECT_EQ(sUpdates, 2);
}

TEST_F(ControllerTest, FailedStartUpStepIsNamed)
{
    static std::string sLog;
    sLog.clear();
    platform::os::SetReportSink([](const char* text) { sLog += text; });
    EFControllerServices::DatabaseHooks hooks;
    hooks.mpfnLoadStaticResources = [] { return false; };
    hooks.mpfnStartup = []
    {
        ++gScenario->muiStartups;
        return true;
    };
    EFControllerServices::SetDatabaseHooks(hooks);
    EXPECT_FALSE(mController->InitializeFramework());
    platform::os::SetReportSink(nullptr);
    EXPECT_NE(sLog.find("loading the built-in load units failed"), std::string::npos) << sLog;
    // Start-up stopped there: the starting load unit was not loaded.
    EXPECT_EQ(mScenario.muiStartups, 0u);
}

TEST_F(ControllerTest, LanguagesAndLoadUnitPaths)
{
    EXPECT_STREQ(mController->GetAudioLanguage(), "EN");
    EXPECT_STREQ(mController->GetTextLanguage(), "FR");
    char general[256], language[256], bank[256], languageBank[256], logic[256], folder[256];
    mController->GetLoadUnitPaths("G", "L", general, language, bank, languageBank, logic, folder, true);
    EXPECT_STREQ(general, "G\\L\\L.WII");
    EXPECT_STREQ(language, "G\\L\\L_FR.WII");
    EXPECT_STREQ(bank, "G\\L\\L.SBK");
    EXPECT_STREQ(languageBank, "G\\L\\L_EN.SBK");
    EXPECT_STREQ(logic, "G\\L\\L.WIL");
    EXPECT_STREQ(folder, "G\\L\\");
    mController->SetLanguages("de", "itx");
    EXPECT_STREQ(mController->GetAudioLanguage(), "DE");
    EXPECT_STREQ(mController->GetTextLanguage(), "IT");
    mController->GetLoadUnitPaths("G", "L", nullptr, language, nullptr, nullptr, nullptr, nullptr, true);
    EXPECT_STREQ(language, "G\\L\\L_IT.WII");
    // The database asks the controller, and so follows its languages.
    const database::EngineControllerInterface* asked = database::DatabaseManager::GetEngineController();
    ASSERT_NE(asked, nullptr);
    asked->GetLoadUnitPaths("G", "L", nullptr, language, nullptr, languageBank, nullptr, nullptr, true);
    EXPECT_STREQ(language, "G\\L\\L_IT.WII");
    EXPECT_STREQ(languageBank, "G\\L\\L_DE.SBK");
    stlaunchdemoparams demo;
    mController->GetDemoLaunchData(&demo);
    for (uint32_t word : demo.mauiWords)
    {
        EXPECT_EQ(word, 0xFFFFFFFFu);
    }
    EXPECT_STREQ(mController->GetStartupLevelName(), "");
    EXPECT_EQ(mController->GetGameSpecificCmdLineParser(), nullptr);
}

TEST_F(ControllerTest, HomeButtonOpensTheMenuOnItsRisingEdgeOnly)
{
    goHIInputMgr.Initialise();  // the devices, as start-up makes them
    HIInputDevice* remote = goHIInputMgr.GetDevice(0);
    remote->SetNbValues(11);
    remote->SetConnected(true);
    remote->SetValue(10, 0.0f);  // released, whatever an earlier test left
    remote->Latch();
    const uint32_t before = goHIInputMgr.GetHomeMenuEnterCount();
    const uint32_t opened = platform::hbm::GetOpenCount(), resumes = goHomeMenu.GetResumeCount();
    goHomeMenu.EndProhibitIcon();  // an icon still fading from an earlier press keeps the menu closed
    EFEngineController::SetAllowedHomeMenu(true);
    remote->SetValue(10, 1.0f);
    platform::hbm::ScriptAnswer(0, 3);
    mController->HandleWiiHomeMenu();
    EXPECT_EQ(goHIInputMgr.GetHomeMenuEnterCount(), before + 1);
    // The menu ran its frames in the same call, answered "back to the game", and the engine went on.
    EXPECT_EQ(platform::hbm::GetOpenCount(), opened + 1);
    EXPECT_EQ(goHomeMenu.GetResumeCount(), resumes + 1);
    EXPECT_FALSE(goHIInputMgr.IsInHomeMenu());
    EXPECT_EQ(goHomeMenu.muiOptions & HomeMenu::kOptionEnginePaused, 0u);
    remote->Latch();  // held down: no new press
    mController->HandleWiiHomeMenu();
    EXPECT_EQ(goHIInputMgr.GetHomeMenuEnterCount(), before + 1);
    // Not allowed: the menu is asked for its "not available" icon instead.
    remote->SetValue(10, 0.0f);
    remote->Latch();
    remote->SetValue(10, 1.0f);
    EFEngineController::SetAllowedHomeMenu(false);
    goHomeMenu.mbRequestProhibitIcon = 0;
    mController->HandleWiiHomeMenu();
    EXPECT_EQ(goHIInputMgr.GetHomeMenuEnterCount(), before + 1);
    EXPECT_EQ(goHomeMenu.mbRequestProhibitIcon, 1);
    EXPECT_EQ(goHomeMenu.mbMenuAllowed, 0);
    // A device with only 10 values has no HOME button.
    remote->SetNbValues(10);
    remote->Latch();
    EFEngineController::SetAllowedHomeMenu(true);
    mController->HandleWiiHomeMenu();
    EXPECT_EQ(goHIInputMgr.GetHomeMenuEnterCount(), before + 1);
    remote->SetNbValues(0);
    remote->SetConnected(false);
    goHIInputMgr.HomeMenuExit();
    EFEngineController::SetAllowedHomeMenu(false);
    goHomeMenu.EndProhibitIcon();
}

TEST_F(ControllerTest, ClosingTheHomeMenu)
{
    struct Case
    {
        int result;
        uint32_t diskChecks, resumes;
        bool returnToMenu, restart;
    } cases[] = {
        {-1, 0, 0, false, false},  // nothing pending: input stays with the menu
        {0, 1, 1, false, false},   // back to the game
        {1, 0, 0, true, false},    // the disc manager returns to the console menu
        {2, 0, 0, false, true},    // the disc manager restarts the program
    };
    for (const Case& c : cases)
    {
        goHIInputMgr.HomeMenuEnter();
        const uint32_t checks = goHomeMenu.GetDiskCheckCount();
        const uint32_t resumes = goHomeMenu.GetResumeCount();
        goHomeMenu.ScriptUpdateResult(c.result);
        mController->HandleWiiHomeMenu();
        EXPECT_EQ(goHIInputMgr.IsInHomeMenu(), c.result == -1) << c.result;
        EXPECT_EQ(goHomeMenu.GetDiskCheckCount() - checks, c.diskChecks) << c.result;
        EXPECT_EQ(goHomeMenu.GetResumeCount() - resumes, c.resumes) << c.result;
        EXPECT_EQ(goAsyncIOMgr.mbReturnToMenuRequested, c.returnToMenu) << c.result;
        EXPECT_EQ(goAsyncIOMgr.mbResetRequested, c.restart) << c.result;
        goAsyncIOMgr.mbReturnToMenuRequested = false;
        goAsyncIOMgr.mbResetRequested = false;
    }
    goHIInputMgr.HomeMenuExit();
}

// Memory is carved as the engine's settings lay it out, whatever they hold.
TEST(ControllerMemory, CarvesTheLayoutOfTheSettings)
{
    const EFMemoryLayout expected =
        EFControllerServices::ReadMemoryLayout(DTIniFile::GetInstance(), audio_::gbDisableAudio);
    EFEngineController::SetStaticResLoadUnitId(201, 202);
    ASSERT_TRUE(EFEngineController::InitializeMemory());
    const EFMemoryLayout& m = EFControllerServices::GetMemoryLayout();
    EXPECT_EQ(m.muiLoadMemorySize, expected.muiLoadMemorySize);
    EXPECT_EQ(m.muiWorkMemSize, expected.muiWorkMemSize);
    EXPECT_EQ(m.muiEmitterPoolSize, expected.muiEmitterPoolSize);
    EXPECT_EQ(database::DatabaseManager::msuiLoadMemorySize, m.muiLoadMemorySize);
    EXPECT_EQ((uintptr_t)database::DatabaseManager::mspi8LoadMemory % 32, 0u);
    EXPECT_EQ(database::DatabaseManager::mspi8StaticResMemory,
              database::DatabaseManager::mspi8LoadMemory + m.muiLoadMemorySize);
    ASSERT_NE(memory::gpWorkMemory, nullptr);
    EXPECT_EQ(memory::gpWorkMemory->GetSize(), m.muiWorkMemSize);
    ASSERT_NE(gpMatrixPool.Get(), nullptr);
    EXPECT_EQ(gpMatrixPool->GetElementSize(), sizeof(DTInitializedMatrix));
    ASSERT_NE(gpGameObjectInstancePool.Get(), nullptr);
    // An id that names no built-in load unit.
    EFEngineController::SetStaticResLoadUnitId(201, 7);
    EXPECT_FALSE(EFEngineController::InitializeMemory());
}

TEST(ControllerMemory, SettingsAndTheirBounds)
{
    DTIniFile settings;
    testutil::FillSettings(settings, {{"LoadMemorySize", "33"},
                                      {"AudioRamSize", "-5"},
                                      {"AudioReservedRamSize", "4096"},
                                      {"ParticlePoolGrowthFactor", "0.5"},
                                      {"UseDynamicGOIMEM2", "true"}});
    EFMemoryLayout m = EFControllerServices::ReadMemoryLayout(settings, false);
    EXPECT_EQ(m.muiLoadMemorySize, 64ul);  // rounded up to 32
    EXPECT_TRUE(m.mbAudioSizesRead);
    EXPECT_EQ(m.muiAudioRamSize, 0ul);  // a negative size counts as 0
    EXPECT_EQ(m.muiReservedAudioRamSize, 4096ul);
    EXPECT_FLOAT_EQ(m.mfParticlePoolGrowth, 0.5f);
    EXPECT_TRUE(m.mbGameObjectPoolInMem2);
    // Without the setting, the emitter pool holds as many emitters as the particle engine's budget.
    EXPECT_EQ(EFControllerServices::ReadMemoryLayout(DTIniFile(), false).muiEmitterPoolSize,
              particle_engine::ParticleEngine::msuiEmitterBudget);

    // Audio off, by the setting or already at start-up: neither audio size is looked at.
    DTIniFile off;
    testutil::FillSettings(off, {{"DisableSoundEngine", "true"}, {"AudioRamSize", "4096"}});
    m = EFControllerServices::ReadMemoryLayout(off, false);
    EXPECT_TRUE(m.mbDisableAudio);
    EXPECT_FALSE(m.mbAudioSizesRead);
    EXPECT_EQ(m.muiAudioRamSize, 0ul);
    m = EFControllerServices::ReadMemoryLayout(settings, true);
    EXPECT_FALSE(m.mbDisableAudio);
    EXPECT_FALSE(m.mbAudioSizesRead);
    EXPECT_EQ(m.muiReservedAudioRamSize, 0ul);
}

TEST(ControllerDeathTest, EmptyStartingNamesStop)
{
    EFAppContext context = MakeContext();
    context.mszStartingLuName[0] = '\0';
    EXPECT_DEATH({ EFEngineController controller(context); }, "starting game name and load-unit name");
}

TEST(ControllerSizes, LoadUnitSizesComeFromTheTableRoundedUp)
{
    const std::string table =
        "\"G\\L\\L.WII\" = 100\n\"G\\L\\L_FR.WII\" = 64\n\"G\\L\\L.SBK\" = 1\n"
        "\"G\\L\\L_EN.SBK\" = 0\n\"G\\L\\L.WIL\" = 33\n";
    ASSERT_TRUE(DTLUSizesFile::GetInstance().Load(table.data(), table.size()));
    EFAppContext context = MakeContext();
    SymbolRegistryRelease release;
    EFEngineController controller(context);
    unsigned long general = 9, language = 9, bank = 9, languageBank = 9, logic = 9;
    ASSERT_TRUE(controller.GetLoadUnitSizes("G", "L", &general, &language, &bank, &languageBank, &logic));
    EXPECT_EQ(general, 128ul);
    EXPECT_EQ(language, 64ul);
    EXPECT_EQ(bank, 32ul);
    EXPECT_EQ(languageBank, 0ul);
    EXPECT_EQ(logic, 64ul);
    // Not in the table: 0.
    ASSERT_TRUE(controller.GetLoadUnitSizes("G", "OTHER", &general, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(general, 0ul);
}

// The engine as a replication slave against a master in a forked process, over loopback UDP: logic drives
// the layer through gApiReplication, hears the master in notification 28 and picks it by the record's id;
// then both sides exchange a counter frame by frame. Bounded: the engine quits after 15 s at most,
// the master ends itself by an alarm.
TEST_F(ControllerTest, ReplicationSlaveHearsTheMasterInNotification28AndExchangesFrames)
{
    static HKHostInformation_ sHost;
    static char sHostName[64];
    static char sHostNickname[64];
    static int sReports;
    sReports = 0;
    std::memset(&sHost, 0, sizeof(sHost));
    const int port = 42000 + static_cast<int>((static_cast<unsigned>(getpid()) * 13u) % 8000u) * 2;
    const uint32_t kFrames = 20;
    const pid_t master = fork();
    ASSERT_GE(master, 0);
    if (master == 0)
    {
        alarm(20);
        HKDatagramConfig config = HKDatagramserviceUDP::GetDefaultConfig();
        std::snprintf(config.nickname, sizeof(config.nickname), "boss");
        HKDatagramserviceUDP service("master", config);
        HKReplicationLayer layer(&service, port, 0);
        uint32_t thing = 0, ghost = 0;
        layer.RegisterPairThingGhost(2, &thing, &ghost, 4);
        layer.SetProgressId(5);
        layer.InitiateSearch(1);
        uint32_t done = 0;
        bool matched = true;
        while (done < kFrames)
        {
            const bool exchanging = layer.GetState() >= HKReplicationLayer::kStateConnected;
            thing = 0xC0DE0000u + done + 1;
            if (layer.Heartbeat() == HKReplicationLayer::kResultDone && exchanging)
            {
                ++done;
                matched = matched && ghost == 0xE0000000u + done;
            }
            if (layer.GetState() == HKReplicationLayer::kStateIdle)
            {
                _exit(2);
            }
            usleep(exchanging ? 0 : 1000);
        }
        _exit(matched ? 0 : 1);
    }

    EFHardwareAbstractionLayer::GetHardwareLayer()->GenerateDatagramservice("engine");
    ASSERT_TRUE(mController->InitializeFramework());
    const ApiReplication_& rep = *reinterpret_cast<const ApiReplication_*>(gApiReplication);
    EXPECT_EQ(rep.GetReplicationLayerState(), 7);
    rep.RequestReplicationService(port, 0);
    rep.RequestReplicationService(port + 100, 2);
    ASSERT_NE(mController->GetReplicationLayer(), nullptr);
    EXPECT_EQ(mController->GetReplicationLayer()->GetPort(), port);
    static uint32_t sThing, sGhost;
    sThing = 0;
    sGhost = 0;
    EXPECT_EQ(rep.RegisterPairThingGhost(2, &sThing, &sGhost, 4), 5);
    EXPECT_EQ(rep.RegisterPairThingGhost(2, &sThing, &sGhost, 4), 3);
    EXPECT_EQ(rep.SetProgressId(5), 5);
    EXPECT_EQ(rep.SetTiming(7, 0.05f, 0.3f, 1.2f), 5);
    EXPECT_EQ(rep.InitiateSearch(0), 5);
    EXPECT_EQ(rep.RegisterPairThingGhost(3, &sThing, &sGhost, 4), 0);

    EFNotificationMgr& registry = gpoGameLogicMgr->GetNotificationMgr();
    auto hear = [](const EFLogicCallbackData*, void* notification) -> long
    {
        const HKHostInformation_* host = static_cast<const HKHostInformation_*>(notification);
        if (host != nullptr && host->id != 0 && sReports++ == 0)
        {
            sHost = *host;
            std::snprintf(sHostName, sizeof(sHostName), "%s", host->name);
            std::snprintf(sHostNickname, sizeof(sHostNickname), "%s", host->nickname);
            const ApiReplication_& r = *reinterpret_cast<const ApiReplication_*>(gApiReplication);
            r.ConnectToMaster(static_cast<int>(host->id));
        }
        return 0;
    };
    registry.RegisterNotify(EF_NOTIFY_REPLICATION_HOST, 1, 1, hear, new EFLogicCallbackData());
    static uint32_t sExchanged;
    sExchanged = 0;
    const auto start = std::chrono::steady_clock::now();
    bool matched = true;
    mScenario.mStep = [&](uint32_t frame)
    {
        const ApiReplication_& r = *reinterpret_cast<const ApiReplication_*>(gApiReplication);
        if (r.GetReplicationLayerState() == 5 && sGhost == 0xC0DE0000u + sExchanged + 1)
        {
            ++sExchanged;
        }
        else if (r.GetReplicationLayerState() == 5)
        {
            matched = false;
        }
        sThing = 0xE0000000u + sExchanged + 1;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (sExchanged >= kFrames || seconds > 15.0)
        {
            mController->QuitGame(0);
        }
        if (r.GetReplicationLayerState() < 4)
        {
            usleep(1000);  // searching frames at a pace the master can answer
        }
        (void)frame;
    };
    EXPECT_TRUE(mController->MainLoop());
    int status = 0;
    for (int i = 0; i < 2000 && waitpid(master, &status, WNOHANG) != master; ++i)
    {
        usleep(10000);
    }
    if (kill(master, 0) == 0 && waitpid(master, &status, WNOHANG) == 0)
    {
        kill(master, SIGKILL);
        waitpid(master, &status, 0);
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 25.0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(sExchanged, kFrames);
    EXPECT_TRUE(matched);
    ASSERT_GT(sReports, 0);
    char expected[64];
    HKDatagramserviceUDP::FormatSender(0x7F000001u, static_cast<uint16_t>(port), expected, sizeof(expected));
    EXPECT_STREQ(sHostName, expected);
    EXPECT_STREQ(sHostNickname, "boss");
    EXPECT_EQ(sHost.id, hkreplication::HostId(expected));
    EXPECT_EQ(rep.DisconnectFromNetwork(1), 5);
    EXPECT_EQ(rep.GetReplicationLayerState(), 0);
    registry.UnregisterNotify(EF_NOTIFY_REPLICATION_HOST, 1, 1);
    delete mController;
    mController = nullptr;
    EFHardwareAbstractionLayer::DestroyHardwareLayer();
}
