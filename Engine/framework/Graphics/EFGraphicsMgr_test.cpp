/*
 * Drives the graphics manager and compares what it did with expected event names, GX command logs
 * and camera indexes. Most tests share a fixture that records the frame events and the world's
 * calls in one trace, so a single list shows how phases and world drawing interleave. A test sets
 * up cameras and settings, calls Render or single phases, then reads the trace, the count of
 * completed frames or the last effect records. The event listener, the callback runner and the
 * trace pointer are global, so the fixture sets them up and puts them back around each test.
 */
#include "Engine/framework/Graphics/EFGraphicsMgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Libraries/H/Graphics/GPUScopedFrameEvent_BC.h"
#include "Engine/Libraries/H/Graphics/HGFXMgr.h"
#include "Engine/framework/Controller/EFAppContext.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Graphics/EFCamera.h"
#include "Engine/framework/Graphics/EFGraphicsTest_testutil.h"
#include "Engine/framework/Graphics/EFWorldRenderInterface.h"
#include "Engine/framework/Notification/EFNotificationMgr.h"
#include "Libraries/Base/Stream/DTIniFile.h"
#include "Libraries/Base/Stream/DTIniFile_testutil.h"
#include "Platform/GX/GX.h"
#include "Platform/OS/OS.h"
#include "Platform/SC/SC.h"
#include "Platform/VI/VI.h"

TEST(EFGraphicsMgrOptions, StartOptionsFromTheSettings)
{
    // One row: the settings to write, then the options expected from them. A setting left out of a
    // row must give its default, so the "FifoSize" rows still expect refresh mode 0, the result
    // for 120 frames.
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> settings;
        uint32_t refreshMode;
        uint32_t fifoSize;
        bool antiAlias;
        bool deepZ;
        bool mem2;
    };
    // The "MaxFPS" rows sit on both sides of each limit: 61 is above 60 and gives 0, 60 and 50
    // give 1 as exact values, and 59, although between them, gives 2.
    const Case cases[] = {
        {{}, 0, 0x100000, false, false, false},  // 120 frames a second when "MaxFPS" is absent
        {{{"MaxFPS", "120"}}, 0, 0x100000, false, false, false},
        {{{"MaxFPS", "61"}}, 0, 0x100000, false, false, false},
        {{{"MaxFPS", "60"}}, 1, 0x100000, false, false, false},
        {{{"MaxFPS", "50"}}, 1, 0x100000, false, false, false},
        {{{"MaxFPS", "59"}}, 2, 0x100000, false, false, false},
        {{{"MaxFPS", "30"}}, 2, 0x100000, false, false, false},
        {{{"MaxFPS", "25"}}, 2, 0x100000, false, false, false},
        {{{"FifoSize", "0x200000"}}, 0, 0x200000, false, false, false},
        {{{"FifoSize", "131072"}}, 0, 131072, false, false, false},
        {{{"AntiAliasMode", "1"}, {"DeepZBuffer", "true"}}, 0, 0x100000, true, true, false},
        {{{"AntiAliasMode", "0"}, {"WiiFBMem2", "true"}}, 0, 0x100000, false, false, true},
    };
    for (const Case& c : cases)
    {
        // Made anew for each row, so that no setting of an earlier row stays in force.
        DTIniFile settings;
        testutil::FillSettings(settings, c.settings);
        // Labels a failure with the row's first setting. The check for an empty row must come
        // first, because settings[0] does not exist there.
        const std::string what = c.settings.empty() ? "no settings" : c.settings[0].first + "=" + c.settings[0].second;
        const HGGraphicsMgr_SP::sOptions o = EFGraphicsMgr::ReadStartOptions(settings);
        EXPECT_EQ(o.muRefreshMode, c.refreshMode) << what;
        EXPECT_EQ(o.muFifoSize, c.fifoSize) << what;
        EXPECT_EQ(o.mbAntiAlias, c.antiAlias) << what;
        EXPECT_EQ(o.mbDeepZBuffer, c.deepZ) << what;
        EXPECT_EQ(o.mbFrameBuffersInMem2, c.mem2) << what;
    }
}

namespace
{
using testutil::SceneTest;

// Reduces a camera list to its indexes in list order, so that one comparison with a literal checks
// both membership and sorting.
std::vector<unsigned> Indexes(const std::vector<EFCamera*>& cameras)
{
    std::vector<unsigned> out;
    for (const EFCamera* c : cameras)
    {
        out.push_back(c->GetIndex());
    }
    return out;
}

// A world that writes each call into the frame's trace, between the phases' frame events.
class TraceWorld : public EFWorldRenderInterface
{
public:
    // Keeps a reference, not a copy: the vector must outlive this object, and the entries land
    // among those that OnEvent adds.
    explicit TraceWorld(std::vector<std::string>& trace) : mTrace(trace) {}
    void PrepareRender(EFCamera&) override { mTrace.push_back("world prepare"); }
    void PreRenderOTGameObjects(EFCamera&, unsigned long long mask) override { Add("world pre-render", mask); }
    void RenderOpaqueGameObjects(EFCamera&, unsigned long long mask) override { Add("world opaque", mask); }
    void RenderTransparentGameObjects(EFCamera&, unsigned long long mask) override
    {
        Add("world transparent", mask);
    }
    // Records the number of the light set, so the trace shows which set was chosen before each
    // world pass.
    void UpdateHGLights(EFCamera&, uint32_t set) override { mTrace.push_back("lights " + std::to_string(set)); }
    void RenderOpaqueEnvMap(EFCamera&) override { mTrace.push_back("world env opaque"); }
    void RenderTransparentEnvMap(EFCamera&) override { mTrace.push_back("world env transparent"); }

private:
    // Shortens the mask to a word: every bit set gives " all", bit 63 alone (kDomeGroup) gives "
    // dome", and anything else gives " some", including bit 63 together with other bits.
    void Add(const char* what, unsigned long long mask)
    {
        mTrace.push_back(std::string(what) + (mask == ~0ull ? " all" : mask == 1ull << 63 ? " dome" : " some"));
    }
    std::vector<std::string>& mTrace;
};

// The listener is a plain function with no access to the fixture, so it finds the running test's
// trace through this pointer. It is null outside a test of the fixture.
std::vector<std::string>* gpTrace = nullptr;
void OnEvent(const char* text)
{
    // Needs gpTrace to be set; the fixture therefore installs this listener after setting the
    // pointer and removes it before clearing it.
    gpTrace->push_back(text);
}

class EFGraphicsMgrTest : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        // Set before the listener is installed, because OnEvent writes through it without a check.
        gpTrace = &mTrace;
        GPUScopedFrameEvent_BC::SetListener(&OnEvent);
        Graphics().SetWorldRenderer(&mWorld);
    }
    void TearDown() override
    {
        // Removed before gpTrace becomes null, so that an event raised during the rest of the
        // teardown does not reach OnEvent.
        GPUScopedFrameEvent_BC::SetListener(nullptr);
        // The runner is static and would carry over into the next test; null brings back the
        // game-logic manager's call.
        EFGraphicsMgr::SetCallbackRunner(nullptr);
        gpTrace = nullptr;
        SceneTest::TearDown();
    }
    // Makes a camera and activates it, since CreateCamera leaves a new one inactive and Render
    // would draw nothing. The pointer belongs to the manager.
    EFCamera* ActiveCamera()
    {
        const unsigned long handle = Graphics().CreateCamera(nullptr);
        Graphics().ActivateCamera(handle, true);
        return Graphics().GetCamera(handle);
    }
    // The graphics layer started again with anti-aliasing on, and an active camera.
    EFCamera* AntiAliasedCamera()
    {
        HGGraphicsMgr& hardware = *HGGraphicsMgr::GetInstance();
        // Anti-aliasing is chosen when the layer starts, so the running layer is stopped and
        // started again with new options.
        hardware.Stop();
        // Apart from the one true value, these are the options that ReadStartOptions gives for
        // empty settings.
        HGGraphicsMgr_SP::sOptions aa = {0, 0x100000, true, false, false};
        hardware.Start(&aa);
        return ActiveCamera();
    }
    // Declared before mWorld, which holds a reference to it, so the vector is constructed first
    // and destroyed last.
    std::vector<std::string> mTrace;
    TraceWorld mWorld{mTrace};
};

// Creation, activation order, lookup by the low 12 bits and destruction.
TEST_F(EFGraphicsMgrTest, CameraRegistryKeepsBothListsSortedByIndex)
{
    EFGraphicsMgr& g = Graphics();
    EXPECT_EQ(g.CreateCamera(nullptr), 0x69FFF001ul);
    g.ActivateCamera(0x69FFF001, true);
    EXPECT_EQ(g.CreateCamera(nullptr), 0x69FFF002ul);  // the active camera's index counts too
    EXPECT_EQ(g.CreateCamera(nullptr), 0x69FFF003ul);
    g.ActivateCamera(0x69FFF001, false);
    // Activated in the order 3, 1, 2, so the sorted result below can only come from insertion by
    // index, not from appending.
    for (unsigned long h : {3ul, 1ul, 2ul})
    {
        g.ActivateCamera(0x69FFF000 | h, true);
    }
    EXPECT_EQ(Indexes(g.GetActiveCameras()), (std::vector<unsigned>{1, 2, 3}));
    EXPECT_EQ(g.GetFirstActiveCamera()->GetIndex(), 1u);
    // Starts with one null entry: that one plus the three active cameras makes four.
    std::vector<EFCamera*> out(1, nullptr);
    g.GetActiveCameras(out);
    EXPECT_EQ(out.size(), 4u) << "appended, not cleared";

    g.ActivateCamera(0x69FFF002, true);  // already active: nothing
    g.ActivateCamera(0x69FFF002, false);
    g.ActivateCamera(0x69FFF002, false);  // already inactive: nothing
    EXPECT_EQ(Indexes(g.GetActiveCameras()), (std::vector<unsigned>{1, 3}));
    EXPECT_EQ(Indexes(g.GetInactiveCameras()), (std::vector<unsigned>{2}));
    // A bare index works as a handle, because the upper bits are ignored. In the same way
    // 0x12345002 keeps only 0x002 and finds camera 2.
    EXPECT_EQ(g.GetCamera(1), g.GetFirstActiveCamera());
    EXPECT_EQ(g.GetCamera(0x12345002)->GetIndex(), 2u);
    // No camera has index 9. The lookup gives null, the widescreen call gives false, and
    // destroying or activating that handle must simply do nothing.
    EXPECT_EQ(g.GetCamera(0x69FFF009), nullptr);
    EXPECT_FALSE(g.SetWidescreenMode(0x69FFF009, true));
    g.DestroyCamera(0x69FFF009);
    g.ActivateCamera(0x69FFF009, true);

    // Cameras 1 and 2 remain, so the largest index in use is 2 and the next camera gets 3 again.
    // It starts inactive, which leaves camera 1 as the one active camera.
    g.DestroyCamera(0x69FFF003);
    EXPECT_EQ(g.GetCamera(3), nullptr);
    EXPECT_EQ(g.CreateCamera(nullptr), 0x69FFF003ul) << "the largest index is reused";
    EXPECT_EQ(g.GetActiveCameraCount(), 1u);
}

// Past the top index the lowest free one is taken: indexes stay unique and both lists stay sorted, and
// creation fails plainly when every index is in use.
TEST_F(EFGraphicsMgrTest, CameraIndexesStayUniqueAfterTheTopIndex)
{
    EFGraphicsMgr& g = Graphics();
    const uint32_t last = EFGraphicsMgr::kLastCameraIndex;
    // Takes all 4095 indexes from 1 to 0xFFF. The assertion ends the test at the first wrong
    // handle, since everything after it relies on a full range.
    for (uint32_t i = 1; i <= last; ++i)
    {
        ASSERT_EQ(g.CreateCamera(nullptr), EFGraphicsMgr::kCameraHandleBase | i);
    }
    // Static because a lambda without captures can use it then; cleared because its text would
    // survive a repeated run of the test.
    static std::string reports;
    reports.clear();
    platform::os::SetReportSink([](const char* text) { reports += text; });
    EXPECT_EQ(g.CreateCamera(nullptr), 0ul) << "every index is in use";
    platform::os::SetReportSink(nullptr);
    EXPECT_NE(reports.find("no camera index is free"), std::string::npos) << reports;
    // Moves camera 7 to the active list, so the indexes freed below come from both lists and the
    // search for a free one has to look at both.
    g.ActivateCamera(EFGraphicsMgr::kCameraHandleBase | 7, true);
    for (uint32_t freed : {5u, 3u, 7u})
    {
        g.DestroyCamera(EFGraphicsMgr::kCameraHandleBase | freed);
    }
    // The top index is still in use: the freed ones come back lowest first, then none is left.
    for (uint32_t expected : {3u, 5u, 7u})
    {
        EXPECT_EQ(g.CreateCamera(nullptr), EFGraphicsMgr::kCameraHandleBase | expected);
    }
    EXPECT_EQ(g.CreateCamera(nullptr), 0ul);
    // Camera 7 was destroyed while active and made again as inactive, so this list now holds every
    // camera.
    std::vector<unsigned> all = Indexes(g.GetInactiveCameras());
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    // Looks at neighbours only, so it proves that indexes are unique because the list was just
    // shown to be sorted.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "no index twice";
    EXPECT_EQ(all.size(), size_t(last));
    EXPECT_EQ(g.GetCamera(5)->GetIndex(), 5u);
}

TEST_F(EFGraphicsMgrTest, WidescreenModeRescalesTheViewWindow)
{
    EFCamera* camera = Graphics().GetCamera(Graphics().CreateCamera(nullptr));
    float w, h;
    camera->GetViewWindow(w, h);
    EXPECT_TRUE(Graphics().SetWidescreenMode(camera->GetHandle(), false));
    float w2, h2;
    camera->GetViewWindow(w2, h2);
    // Leaving widescreen narrows the width alone: a window 0.5 wide would become 0.375, with its
    // height unchanged.
    EXPECT_FLOAT_EQ(w2, w / 1.333333f);
    EXPECT_FLOAT_EQ(h2, h);
}

// The ordinary sequence, written out from the order of the frame's phases.
TEST_F(EFGraphicsMgrTest, OrdinaryFrameRunsThePhasesInOrder)
{
    ActiveCamera();
    const uint32_t frames = platform::gx::CompletedFrameCount();
    Graphics().Render(0.02f);
    // The world's objects are drawn in two rounds: the dome group first, before the environment,
    // then all groups. Each opaque or transparent world pass has its light set chosen just before
    // it. The world is prepared a second time after "Render End", ahead of the HUD. Effects that
    // are switched off leave no entry.
    const std::vector<std::string> expected = {
        "Render Clear", "Render Begin", "world prepare", "Generates Dropdown Shadow Textures", "Render Dome",
        "PreRender OT Game Objects", "world pre-render dome", "Render Opaque Game Objects", "lights 8",
        "world opaque dome", "Render Transparent Game Objects", "lights 8", "world transparent dome",
        "Render Opaque Env Map", "lights 16", "world env opaque", "Render Coll Map", "Render Opaque Env Clones",
        "PreRender OT Game Objects", "world pre-render all", "Render Opaque Game Objects", "lights 8",
        "world opaque all", "Render Opaque Dynamic Geometries", "Render Transparent Game Objects", "lights 8",
        "world transparent all", "Render Transparent Dynamic Geometries", "Render Water",
        "Render Transparent Env Map", "lights 16", "world env transparent", "Render Transparent Env Clones",
        "Render Particles", "Render Opaque Billboards", "Render Transparent Billboards", "Render Motion Trails",
        "Render Debug Graphics", "Render End", "world prepare", "Render Hud", "Render Flip"};
    EXPECT_EQ(mTrace, expected);
    EXPECT_EQ(platform::gx::CompletedFrameCount(), frames + 1);
    // Cleared at the end of the frame, so that a phase called between frames finds no render
    // camera.
    EXPECT_EQ(Graphics().mpoRenderCamera, nullptr);
}

// Feature word 0 and dt 0: every phase still opens its event, only the camera-only ones act; no HUD.
TEST_F(EFGraphicsMgrTest, FeatureWordZeroDrawsNoWorldAndDtZeroNoHud)
{
    // With no feature bit set, the camera fails the test of every phase that asks for one, so
    // those phases stop after opening their event.
    ActiveCamera()->muiRenderFlags = 0;
    Graphics().mbHDREnabled = 1;
    Graphics().mbPaintEnabled = 1;
    Graphics().Render(0.0f);
    for (const std::string& entry : mTrace)
    {
        // compare returns 0 on a match, so this accepts an entry that does not start with "world",
        // or the preparation call, which does not depend on the feature word.
        EXPECT_TRUE(entry.compare(0, 5, "world") != 0 || entry == "world prepare") << entry;
        EXPECT_NE(entry.compare(0, 6, "lights"), 0) << entry;
        EXPECT_NE(entry, "Render Hud");
    }
    const std::vector<std::string> effects = {"Render High Dynamic Range", "Render Paint Effect"};
    auto hdr = std::find(mTrace.begin(), mTrace.end(), effects[0]);
    // Stops here if the event is absent, because the next line reads the entry after it.
    ASSERT_NE(hdr, mTrace.end());
    EXPECT_EQ(*(hdr + 1), effects[1]) << "HDR, blur (off), then paint";
    EXPECT_EQ(mTrace.back(), "Render Flip");
}

TEST_F(EFGraphicsMgrTest, NoActiveCameraStartsNoFrame)
{
    // Left inactive on purpose: cameras exist, but there is no first active one to draw.
    Graphics().CreateCamera(nullptr);  // inactive
    const uint32_t frames = platform::gx::CompletedFrameCount();
    const size_t commands = platform::gx::CurrentFrameCommands().size();
    Graphics().Render(0.02f);
    EXPECT_TRUE(mTrace.empty());
    EXPECT_EQ(platform::gx::CompletedFrameCount(), frames);
    // The count of completed frames alone would miss commands left waiting in an unfinished frame,
    // so the pending log is compared too.
    EXPECT_EQ(platform::gx::CurrentFrameCommands().size(), commands);
}

TEST_F(EFGraphicsMgrTest, OnlyTheLowestActiveIndexIsRendered)
{
    const unsigned long a = Graphics().CreateCamera(nullptr);
    const unsigned long b = Graphics().CreateCamera(nullptr);
    Graphics().GetCamera(a)->muiRenderFlags = 0;  // index 1: no world passes
    // The camera with index 2 is activated first and keeps its feature flags. If activation order
    // decided, it would be drawn and "world opaque all" would appear; index 1 has no features, so
    // a count of 0 shows that it was chosen.
    Graphics().ActivateCamera(b, true);
    Graphics().ActivateCamera(a, true);
    Graphics().Render(0.02f);
    EXPECT_EQ(std::count(mTrace.begin(), mTrace.end(), "world opaque all"), 0);
}

// Phases called outside a frame open their events and do nothing; switched-off effects not even that.
TEST_F(EFGraphicsMgrTest, PhasesWithoutRenderCameraOnlyOpenTheirEvent)
{
    // An active camera is not enough for a phase to act: the render camera is set during a frame
    // and is null here.
    ActiveCamera();
    const size_t commands = platform::gx::CurrentFrameCommands().size();
    Graphics().RenderDome();
    Graphics().RenderOpaqueGameObjects(~0ull);
    // Blur is off, so this call adds no entry to the expected trace, unlike the three calls around
    // it.
    Graphics().RenderBlurEffect();
    Graphics().FlipRender(0.0f);
    EXPECT_EQ(mTrace, (std::vector<std::string>{"Render Dome", "Render Opaque Game Objects", "Render Flip"}));
    EXPECT_EQ(platform::gx::CurrentFrameCommands().size(), commands);
}

// The runner is a plain function pointer, so its call count and its behaviour switch are globals
// that each test sets before rendering.
long gCallbackCalls = 0;
bool gCallbackFlips = false;
long CountingCallback(const EFLogicCallbackData* data, void*)
{
    ++gCallbackCalls;
    // The id given to SetRenderCB must arrive here as the user value; both callback tests register
    // 7.
    EXPECT_EQ(data->muiUserValue, 7u);
    gpTrace->push_back("callback");
    if (gCallbackFlips)
    {
        // Presents the frame from inside the callback, through the global manager as the callback
        // has no other reference to it.
        gpoGraphicsMgr->FlipRender(0.0f);
    }
    return 0;
}

// With a callback the fixed order never runs; the callback presents the frame itself.
TEST_F(EFGraphicsMgrTest, RenderCallbackTakesTheFrameOver)
{
    ActiveCamera();
    database::GameObjectInstance object(0x2A000001);
    EFGraphicsMgr::SetCallbackRunner(&CountingCallback);
    Graphics().SetRenderCB(&object, 7);
    // Without a flip the number of completed frames stays the same, which shows that Render does
    // not present for a callback in ordinary mode. With the flip it rises by one.
    for (bool flips : {false, true})
    {
        gCallbackCalls = 0;
        gCallbackFlips = flips;
        mTrace.clear();
        const uint32_t frames = platform::gx::CompletedFrameCount();
        Graphics().Render(0.02f);
        EXPECT_EQ(gCallbackCalls, 1);
        const std::vector<std::string> expected =
            flips ? std::vector<std::string>{"callback", "Render Flip"} : std::vector<std::string>{"callback"};
        EXPECT_EQ(mTrace, expected);
        EXPECT_EQ(platform::gx::CompletedFrameCount(), frames + (flips ? 1u : 0u));
    }
    Graphics().Terminate();  // also removes the callback
    EXPECT_EQ(Graphics().mpoRenderCBObject, nullptr);
    // Terminate keeps the cameras, so after this the same active camera is drawn again, now by the
    // fixed order that starts with "Render Clear".
    Graphics().Initialize();
    mTrace.clear();
    Graphics().Render(0.02f);
    EXPECT_EQ(mTrace.front(), "Render Clear");
}

TEST_F(EFGraphicsMgrTest, AntiAliasedCallbackRunsTwiceAndPresentsOnce)
{
    AntiAliasedCamera();
    database::GameObjectInstance object(0x2A000001);
    EFGraphicsMgr::SetCallbackRunner(&CountingCallback);
    Graphics().SetRenderCB(&object, 7);
    gCallbackCalls = 0;
    gCallbackFlips = true;  // its own flips present nothing in anti-aliased mode
    const uint32_t frames = platform::gx::CompletedFrameCount();
    Graphics().Render(0.02f);
    // One run for each half of the anti-aliased picture. The callback asks for a flip in both
    // runs, yet a single frame is completed.
    EXPECT_EQ(gCallbackCalls, 2);
    EXPECT_EQ(platform::gx::CompletedFrameCount(), frames + 1);
}

// Without a callback the ordinary sequence runs once for each half and the frame is presented, frame after
// frame, with the command log closed each time.
TEST_F(EFGraphicsMgrTest, AntiAliasedOrdinaryFramesArePresented)
{
    AntiAliasedCamera();
    const uint32_t frames = platform::gx::CompletedFrameCount();
    // Commands left pending after the first frame, taken as the measure for the later ones. If a
    // frame were not closed, its commands would add to the next and the count would grow.
    size_t firstFrameCommands = 0;
    for (uint32_t i = 1; i <= 3; ++i)
    {
        mTrace.clear();
        Graphics().Render(0.02f);
        EXPECT_EQ(platform::gx::CompletedFrameCount(), frames + i);
        EXPECT_EQ(std::count(mTrace.begin(), mTrace.end(), "Render Clear"), 2);
        EXPECT_EQ(std::count(mTrace.begin(), mTrace.end(), "world opaque all"), 2);
        // The HUD is drawn in both halves. This counts drawing and says nothing about how often
        // the HUD is advanced.
        EXPECT_EQ(std::count(mTrace.begin(), mTrace.end(), "Render Hud"), 2);
        EXPECT_EQ(std::count(mTrace.begin(), mTrace.end(), "Render Flip"), 1);
        EXPECT_EQ(mTrace.back(), "Render Flip");
        const size_t pending = platform::gx::CurrentFrameCommands().size();
        if (i == 1)
        {
            firstFrameCommands = pending;
        }
        EXPECT_EQ(pending, firstFrameCommands) << "the log does not grow from frame to frame";
    }
    EXPECT_EQ(Graphics().mpoRenderCamera, nullptr);
}

TEST_F(EFGraphicsMgrTest, EffectRecordsCarryTheSettings)
{
    EFGraphicsMgr& g = Graphics();
    // Set by hand so that single effect phases act outside a frame. It is reset to null below,
    // before the test ends.
    g.mpoRenderCamera = ActiveCamera();
    g.mbFrameBlurEnabled = 1;
    // The low byte of 0x100 is zero, so plain narrowing to eight bits would turn the flag off; the
    // record must hold 1.
    g.mbFrameBlurFlag = 0x100;  // any non-zero value is the flag
    g.miBlurMode = 3;           // passed on as 0
    g.RenderBlurEffect();
    EXPECT_EQ(HGFXMgr::msLastBlur.mucFlag, 1);
    EXPECT_EQ(HGFXMgr::msLastBlur.muiMode, 0u);
    // The test sets neither the far value nor the constant below, so these are the values the
    // manager holds from the start.
    EXPECT_FLOAT_EQ(HGFXMgr::msLastBlur.mfFar, 100.0f);
    EXPECT_EQ(HGFXMgr::msLastBlur.muiConst3, 5u);
    g.mbDofEnabled = 1;
    g.mbWrapEnabled = 0;
    // Stores mode 2 while wrap is off. The depth-of-field pass must still pass on mode 0, so the
    // switch wins over the stored mode.
    g.SetWrapParams(2, 0.5f, 1, 2, 3.0f);
    g.RenderDofEffect();
    EXPECT_EQ(HGFXMgr::msLastWrap.mucMode, 0) << "wrap off: mode 0 in the depth-of-field pass";
    EXPECT_FLOAT_EQ(HGFXMgr::msLastDof.mfFarFocus, 10.0f);
    g.mbPaintEnabled = 1;
    g.SetPaintParams(0xDEAD, 1.0f, 2.0f, 3.0f);
    g.RenderPaintEffect();
    EXPECT_EQ(HGFXMgr::msLastPaint.mpTexture, nullptr) << "an unknown texture id gives no texture";
    g.mpoRenderCamera = nullptr;

    // Taken after the effect calls above, so that the differences below come from SetDofPlanes
    // alone.
    const uint32_t updates = HGFXMgr::msuiDofFocusUpdates;
    g.SetDofPlanes(1.0f, 10.0f, 1.0f, 10.0f);  // the stored values: not passed on
    EXPECT_EQ(HGFXMgr::msuiDofFocusUpdates, updates);
    // One changed plane, near focus from 1 to 2, is enough to pass the planes on, once.
    g.SetDofPlanes(2.0f, 10.0f, 1.0f, 10.0f);
    EXPECT_EQ(HGFXMgr::msuiDofFocusUpdates, updates + 1);
}

// Aspect ratios as the console's setting gives them.
TEST(EFGraphicsMgrAspect, SoftwareAspectFollowsTheConsoleSetting)
{
    for (uint8_t wide : {0, 1})
    {
        testutil::SceneTest::ResetAll();
        // Set before the manager is constructed, because its constructor starts the graphics layer
        // whose ratios are checked here.
        platform::sc::SetAspectRatio(wide);
        {
            // The inner block ends the lives of the camera and the manager before DestroyInstance,
            // since the manager's destructor still stops video.
            EFAppContext context;
            EFGraphicsMgr graphics(context);
            const HGGraphicsMgr& hw = *HGGraphicsMgr::GetInstance();
            EXPECT_EQ(hw.GetSoftwareAspectRatio(), wide ? 1.777777f : 1.333333f);
            EXPECT_EQ(hw.GetAspectScaleFactor(), wide ? 1.333333f : 1.0f);
            // The same for both settings, about 1.404: the hardware ratio comes from the picture
            // size, not from the console's aspect setting.
            EXPECT_EQ(hw.GetHardwareAspectRatio(), 640.0f / 456.0f);
            EFCamera camera(0x69FFF001, nullptr);
            float w, h;
            camera.GetViewWindow(w, h);
            // The width is the height times the software ratio: 0.375 gives about 0.667 when wide
            // and 0.5 otherwise, while the height stays the same.
            EXPECT_FLOAT_EQ(w, 0.375f * (wide ? 1.777777f : 1.333333f));
            EXPECT_FLOAT_EQ(h, 0.375f);
        }
        HGGraphicsMgr::DestroyInstance();
    }
    testutil::SceneTest::ResetAll();
}
}  // namespace

namespace
{
// The calls named `name` in a frame's log whose argument `at` is `value`.
size_t CallsWith(const std::vector<platform::gx::Command>& log, const char* name, size_t at, uint32_t value)
{
    // The length test must precede the access, since commands differ in their number of arguments.
    // Positions count from 0, so 1 means the second argument.
    return (size_t)std::count_if(log.begin(), log.end(),
                                 [&](const platform::gx::Command& c)
                                 { return c.name == name && c.args.size() > at && c.args[at] == value; });
}
}  // namespace

// An ordinary frame with the glow on draws its passes: the frame is copied, the bright pass compares the
// texels by their blue-green-red value, and the glow's event stands where the render order puts it.
TEST_F(EFGraphicsMgrTest, AnOrdinaryFrameDrawsTheGlowWhenItIsOn)
{
    ActiveCamera();
    Graphics().Render(0.02f);
    // Copied before the next frame is rendered, because the log then describes that frame instead.
    const std::vector<platform::gx::Command> plain = platform::gx::LastFrameCommands();
    // The ordinary frame must not hold this call, otherwise finding it once in the second frame
    // would prove nothing about the glow.
    EXPECT_EQ(CallsWith(plain, "GXSetTevColorOp", 1, 12), 0u);
    Graphics().mbHDREnabled = 1;
    Graphics().mfHDRBlurFactor = 0.0f;
    mTrace.clear();
    Graphics().Render(0.02f);
    const std::vector<platform::gx::Command> glow = platform::gx::LastFrameCommands();
    EXPECT_EQ(CallsWith(glow, "GXSetTevColorOp", 1, 12), 1u) << "stage 0 of the bright pass";
    EXPECT_GT(std::count_if(glow.begin(), glow.end(),
                            [](const platform::gx::Command& c) { return c.name == "GXCopyTex"; }),
              0);
    const auto at = std::find(mTrace.begin(), mTrace.end(), "Render High Dynamic Range");
    ASSERT_NE(at, mTrace.end());
    // In the ordinary order "Render Debug Graphics" follows the motion trails directly; with the
    // glow on, its event comes between them.
    EXPECT_EQ(*(at - 1), "Render Motion Trails");
    Graphics().mbHDREnabled = 0;
    HGFXMgr::Terminate();
}
