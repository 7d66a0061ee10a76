/*
 * Runs the graphics manager against a simulated console and checks what reaches the GPU and the
 * screen. A test sets the TV format and options, starts the manager, flips frames and then reads
 * back the recorded GX commands, the GX state and the manager's own queue fields. The retrace,
 * breakpoint and draw-sync callbacks are static and share flags and tokens through
 * HGGraphicsMgr_SP, so some tests set those by hand and call the callbacks directly. Settings and
 * TV format must be in place before Start, because the render mode is fixed there.
 */
#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Graphics/GraphicsTestUtil.h"
#include "Engine/Libraries/H/Graphics/HGLight.h"
#include "Libraries/Base/Stream/DTIniFile.h"
#include "Platform/OS/OS.h"

namespace
{
typedef HGGraphicsMgr_SP SP;

// Matches the whole recorded name and gives 0 when the call was never made.
uint32_t CountCalls(const std::vector<platform::gx::Command>& commands, const char* name)
{
    uint32_t n = 0;
    for (const auto& c : commands)
    {
        n += c.name == name ? 1 : 0;
    }
    return n;
}
}  // namespace

TEST_F(GraphicsTest, VideoStartUpFollowsTheFormatScanAndAspect)
{
    // Expected values worked out from the video-mode table: XFB and VI heights, VI width and origin.
    const struct
    {
        // Inputs come first, up to aa; the fields from tvMode on are the expected results.
        uint32_t format, bootScan, progressive, cable, aspect, euRgb60;
        bool aa;
        // Width and origin go together: in each row viWidth + 2 * x is 720, so 670 gives 25 and
        // 686 gives 17. The rows with aspect 1 are 16 wider than their 4:3 counterparts.
        uint32_t tvMode, xfb, efb, viWidth, x, y;
    } cases[] = {
        {VI_TVFORMAT_NTSC, 0, 0, 0, 0, 0, false, VI_TVMODE_NTSC_INT, 456, 456, 670, 25, 12},
        {VI_TVFORMAT_NTSC, 0, 0, 0, 1, 0, false, VI_TVMODE_NTSC_INT, 456, 456, 686, 17, 12},
        {VI_TVFORMAT_PAL, 0, 0, 0, 0, 0, false, VI_TVMODE_PAL_INT, 542, 456, 666, 27, 15},
        {VI_TVFORMAT_PAL, 0, 0, 0, 1, 0, false, VI_TVMODE_PAL_INT, 542, 456, 682, 19, 15},
        {VI_TVFORMAT_EURGB60, 0, 0, 0, 0, 0, false, VI_TVMODE_EURGB60_INT, 456, 456, 670, 25, 12},
        {VI_TVFORMAT_PAL, 0, 0, 0, 0, 1, false, VI_TVMODE_EURGB60_INT, 456, 456, 670, 25, 12},
        {VI_TVFORMAT_NTSC, 2, 1, 1, 0, 0, false, VI_TVMODE_NTSC_PROG, 456, 456, 670, 25, 12},
        {VI_TVFORMAT_NTSC, 2, 1, 1, 1, 0, false, VI_TVMODE_NTSC_PROG, 456, 456, 686, 17, 12},
        {VI_TVFORMAT_PAL, 2, 1, 1, 0, 0, false, VI_TVMODE_EURGB60_PROG, 456, 456, 670, 25, 12},
        {VI_TVFORMAT_EURGB60, 2, 1, 1, 1, 0, false, VI_TVMODE_EURGB60_PROG, 456, 456, 686, 17, 12},
        {VI_TVFORMAT_NTSC, 2, 1, 0, 0, 0, false, VI_TVMODE_NTSC_INT, 456, 456, 670, 25, 12},  // no cable
        {VI_TVFORMAT_NTSC, 2, 0, 1, 0, 0, false, VI_TVMODE_NTSC_INT, 456, 456, 670, 25, 12},  // not allowed
        {VI_TVFORMAT_NTSC, 0, 0, 0, 0, 0, true, VI_TVMODE_NTSC_INT, 456, 240, 670, 25, 12},
    };
    for (const auto& c : cases)
    {
        // The reset comes before the settings so that it cannot undo them, and Start comes last
        // because it reads them.
        ResetAll();
        platform::vi::SetTvFormat(c.format);
        platform::vi::SetScanMode(c.bootScan);
        platform::vi::SetDTVStatus(c.cable);
        platform::sc::SetProgressiveMode((uint8_t)c.progressive);
        platform::sc::SetAspectRatio((uint8_t)c.aspect);
        platform::sc::SetEuRgb60Mode((uint8_t)c.euRgb60);
        HGGraphicsMgr& mgr = Start(Options(c.aa));
        const GXRenderModeObj& m = *SP::GetRenderMode();
        SCOPED_TRACE("format " + std::to_string(c.format) + " scan " + std::to_string(c.bootScan) + " aspect " +
                     std::to_string(c.aspect) + (c.aa ? " aa" : ""));
        EXPECT_EQ(m.viTVmode, c.tvMode);
        EXPECT_EQ(m.fbWidth, 640u);
        EXPECT_EQ(m.efbHeight, c.efb);
        EXPECT_EQ(m.xfbHeight, c.xfb);
        // The video interface shows the XFB line for line. PAL's stretch from 456 to 542 lines
        // therefore has to happen in the copy from the EFB, not at the display.
        EXPECT_EQ(m.viHeight, c.xfb);
        EXPECT_EQ(m.viWidth, c.viWidth);
        EXPECT_EQ(m.viXOrigin, c.x);
        EXPECT_EQ(m.viYOrigin, c.y);
        EXPECT_EQ(m.aa, c.aa ? 1u : 0u);
        EXPECT_EQ(mgr.GetWidth(), 640u);
        EXPECT_EQ(mgr.GetHeight(), c.efb);
        EXPECT_EQ(mgr.GetXFBHeight(), c.xfb);
        EXPECT_EQ(mgr.muFifoSize, 0x100000u);
        // The video interface shows what was configured, black until the first frame.
        ASSERT_NE(platform::vi::ConfiguredMode(), nullptr);
        // Comparing the whole structure also covers the mode fields that the table does not list.
        EXPECT_EQ(std::memcmp(platform::vi::ConfiguredMode(), &m, sizeof(m)), 0);
        EXPECT_TRUE(platform::vi::IsBlack());
        const platform::gx::State& gx = platform::gx::GetState();
        EXPECT_EQ(gx.dispCopyDst[0], 640u);
        // An anti-aliased EFB holds 240 lines, so a single copy cannot fill the 456 lines of the
        // XFB and the height is not compared.
        if (!c.aa)
        {
            EXPECT_EQ(gx.dispCopyDst[1], c.xfb);  // 456 EFB lines become the XFB's lines
        }
        // Multisampling on GX needs 16-bit colour and depth, so pixel and depth format change
        // together with aa.
        EXPECT_EQ(gx.pixelFmt, c.aa ? (uint32_t)GX_PF_RGB565_Z16 : (uint32_t)GX_PF_RGBA6_Z24);
        EXPECT_EQ(gx.zFmt, c.aa ? (uint32_t)GX_ZC_NEAR : (uint32_t)GX_ZC_LINEAR);
        // With anti-aliasing the viewport keeps the full 456 lines although the EFB has 240: a
        // band is a window onto the whole picture, not a squashed copy of it.
        EXPECT_EQ(gx.viewport[3], (float)(c.aa ? c.xfb : c.efb));
        EXPECT_EQ(gx.cullMode, (uint32_t)GX_CULL_NONE);
        // The next row must begin with a fresh instance, not with a manager already running in
        // this row's mode.
        HGGraphicsMgr::DestroyInstance();
    }
}

TEST_F(GraphicsTest, VideoKeysMoveThePictureAndBadOnesAreRefused)
{
    DTIniFile settings;
    // Strings instead of literals, since &k1[0] hands SetNode writable characters.
    std::string k1 = "WIIVINTSCWIDTH", v1 = "700", k2 = "WIIVINTSCDELTAX", v2 = "4", k3 = "WIIVINTSCDELTAY",
                v3 = "-2";
    settings.SetNode(&k1[0], &v1[0]);
    settings.SetNode(&k2[0], &v2[0]);
    settings.SetNode(&k3[0], &v3[0]);
    // Has to precede Start, which works the keys into the render mode.
    SP::SetSettings(&settings);
    Start();
    EXPECT_EQ(SP::GetRenderMode()->viWidth, 700u);
    // (720 - 700) / 2 is 10, already even, so the origin before the delta is 11. The default width
    // 670 gives 25, cut to 24, plus 1: 25 again.
    EXPECT_EQ(SP::GetRenderMode()->viXOrigin, 11u + 4u);  // even(10) + 1, then the delta
    // The default origin 12 moved by -2.
    EXPECT_EQ(SP::GetRenderMode()->viYOrigin, 10u);
    HGGraphicsMgr::DestroyInstance();

    DTIniFile bad;
    // Both values leave the picture area: 900 exceeds the 720 pixels of a line, and an origin of
    // 12 + 40 = 52 would put the end of 456 lines at 508, past NTSC's 480.
    std::string w = "WIIVINTSCWIDTH", wv = "900", d = "WIIVINTSCDELTAY", dv = "40";
    bad.SetNode(&w[0], &wv[0]);
    bad.SetNode(&d[0], &dv[0]);
    SP::SetSettings(&bad);
    HGGraphicsMgr_SP::sOptions options = Options();
    options.muFifoSize = 1000;  // not a FIFO the GPU can take
    Start(options);
    // A refused key leaves the default in place, and start-up goes on.
    EXPECT_EQ(SP::GetRenderMode()->viWidth, 670u);
    EXPECT_EQ(SP::GetRenderMode()->viYOrigin, 12u);
    // 1000 is not a multiple of 32 and is below the 64 KB minimum of a GX FIFO, so the default of
    // 1 MB is used.
    EXPECT_EQ(HGGraphicsMgr::GetInstance()->muFifoSize, 0x100000u);
}

TEST_F(GraphicsTest, RefreshModeTextureDistancesAndDisplayQueries)
{
    // Of the three refresh options, 2 alone turns on the 30 Hz lock.
    const struct
    {
        uint32_t refresh;
        bool lock;
    } modes[] = {{0, false}, {1, false}, {2, true}};
    for (const auto& m : modes)
    {
        EXPECT_EQ(Start(Options(false, m.refresh)).mb30HzLock, m.lock);
        HGGraphicsMgr::DestroyInstance();
    }
    // A new instance that is never started: the distances and the display queries work without
    // video running.
    HGGraphicsMgr& mgr = *HGGraphicsMgr::GetInstance();
    EXPECT_EQ(mgr.mafTextureLODDistance[0], 200.0f);
    // Levels 0 and 4 lie just outside the range on either side and must change nothing; level 3 is
    // the last one accepted.
    mgr.SetTextureLODDistance(0, 7.0f);
    mgr.SetTextureLODDistance(4, 7.0f);
    mgr.SetTextureLODDistance(3, 9.0f);
    EXPECT_EQ(mgr.mafTextureLODDistance[0], 200.0f);
    EXPECT_EQ(mgr.mafTextureLODDistance[1], 400.0f);
    EXPECT_EQ(mgr.mafTextureLODDistance[2], 9.0f);
    // The format changes under one living instance, so both queries have to read it at the call
    // and not keep a start-up value. A rate of -1 means that none is known for the format, here
    // MPAL.
    const struct
    {
        uint32_t format, displayMode;
        float rate;
    } formats[] = {{VI_TVFORMAT_NTSC, 0, 59.94f}, {VI_TVFORMAT_PAL, 1, 50.0f}, {VI_TVFORMAT_EURGB60, 1, 60.0f},
                   {VI_TVFORMAT_MPAL, 0, -1.0f}};
    for (const auto& f : formats)
    {
        platform::vi::SetTvFormat(f.format);
        EXPECT_EQ(mgr.GetHardwareDisplayMode(), f.displayMode);
        EXPECT_EQ(mgr.GetHardwareRefreshRate(), f.rate);
    }
}

TEST_F(GraphicsTest, ActiveLightsAreCutToEightAndLoadedInOrder)
{
    HGGraphicsMgr& mgr = Start();
    std::vector<HGLight> lights;
    for (int i = 0; i < 10; ++i)
    {
        lights.emplace_back(HGLight_BC::kPoint);
        // A different red for each light, so that a light loaded into the wrong slot shows.
        lights.back().moColor.SetRGBA(i / 10.0f, 0.0f, 0.0f, 1.0f);
    }
    // Addresses are taken after the vector has its final size; growing it in the loop above may
    // move the lights and leave earlier pointers dangling.
    HGLight* pointers[10];
    for (int i = 0; i < 10; ++i)
    {
        pointers[i] = &lights[i];
    }
    // Ten are offered, but GX has eight hardware lights; the last two are dropped.
    mgr.SetActiveLights(pointers, 10);
    HGLight* out[8];
    unsigned long count = 0;
    mgr.GetActiveLights(out, count);
    EXPECT_EQ(count, 8u);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(out[i], &lights[i]);
        // The channel is cut, not rounded: light 3 has red 0.3, and 76.5 becomes 76. Intensity is
        // left at its default of 1.
        EXPECT_EQ(platform::gx::GetState().light[i].color.r, (uint8_t)(255.0f * (i / 10.0f))) << i;
    }
    // out still holds eight pointers from the call before, so the nulls found in slots 3 to 7
    // prove that GetActiveLights writes all eight. A caller's array must have room for eight even
    // when fewer lights are active.
    mgr.SetActiveLights(pointers, 3);
    mgr.GetActiveLights(out, count);
    EXPECT_EQ(count, 3u);
    for (int i = 3; i < 8; ++i)
    {
        EXPECT_EQ(out[i], nullptr);
    }
}

TEST_F(GraphicsTest, FramesReachTheScreenThroughTheQueueWithoutTearing)
{
    HGGraphicsMgr& mgr = Start();
    uint8_t* xfb0 = mgr.mpXFB[0];
    uint8_t* xfb1 = mgr.mpXFB[1];
    EXPECT_EQ(mgr.mpDisplayedXFB, xfb0);
    EXPECT_EQ(mgr.mpBackXFB, xfb1);
    const uint32_t retracesAtStart = VIGetRetraceCount();

    // The first frame: queue entry 0, token 1, the black screen cleared; no sleep.
    mgr.Flip(0);
    EXPECT_EQ(mgr.muQueueBottom, 0u);
    const std::vector<platform::gx::Command> first = platform::gx::LastFrameCommands();
    ASSERT_GE(CountCalls(first, "GXSetDrawSync"), 1u);
    for (const auto& c : first)
    {
        if (c.name == "GXSetDrawSync")
        {
            EXPECT_EQ(c.args[0], 1u);
        }
    }
    // Holds the token for the next frame: token 1 has just been issued.
    EXPECT_EQ(SP::suVINewToken, 2u);
    // The buffers have changed roles: the next frame is copied into the one shown at start-up.
    EXPECT_EQ(mgr.mpBackXFB, xfb0);
    EXPECT_EQ(VIGetRetraceCount(), retracesAtStart);
    EXPECT_FALSE(mgr.mbFirstFrame);

    for (int i = 0; i < 30; ++i)
    {
        mgr.Flip(0);
        // The message adds 2 because frame 1 was flipped before the loop.
        EXPECT_LE(mgr.GetQueuedFrameCount(), 1u) << "after frame " << i + 2;
        EXPECT_TRUE(mgr.mpDisplayedXFB == xfb0 || mgr.mpDisplayedXFB == xfb1);
    }
    // From the third frame on each frame waits for one retrace; the screen shows frames, never a copy
    // in progress.
    const uint32_t retraces = VIGetRetraceCount() - retracesAtStart;
    // Frames 3 to 31 wait once each, which makes 29 retraces; the bounds leave a little room on
    // both sides.
    EXPECT_GE(retraces, 28u);
    EXPECT_LE(retraces, 31u);
    EXPECT_FALSE(platform::vi::IsBlack());
    EXPECT_EQ(platform::gx::TornCopies(), 0u);
    EXPECT_EQ(platform::gx::DisplayCopies(), 2u + 30u);  // both start-up copies and all but the last frame
    EXPECT_EQ(VIGetCurrentFrameBuffer(), mgr.mpDisplayedXFB);
    // Lets the last frame through, which was still held in the FIFO: afterwards the queue is
    // empty, the breakpoint is off and the GPU has read everything written.
    mgr.Flush();
    EXPECT_EQ(mgr.GetQueuedFrameCount(), 0u);
    EXPECT_FALSE(platform::gx::IsBreakPointEnabled());
    EXPECT_EQ(platform::gx::FifoRead(), platform::gx::FifoWritten());
}

TEST_F(GraphicsTest, ThirtyHertzLockShowsFramesOnEveryOtherRetrace)
{
    HGGraphicsMgr& mgr = Start(Options(false, 2));
    const uint32_t start = VIGetRetraceCount();
    for (int i = 0; i < 20; ++i)
    {
        mgr.Flip(0);
    }
    const uint32_t retraces = VIGetRetraceCount() - start;
    // The first two frames need not wait; the other 18 take two retraces each, less one because
    // the run may begin in the middle of a pair.
    EXPECT_GE(retraces, 2u * 18u - 1u);
    EXPECT_LE(retraces, 2u * 20u);
    EXPECT_EQ(platform::gx::TornCopies(), 0u);
}

TEST_F(GraphicsTest, FramesArePacedByTheRetraceUnlessImmediate)
{
    using Clock = std::chrono::steady_clock;
    HGGraphicsMgr& mgr = Start();
    // Returns the real seconds that this many flips take.
    auto run = [&](int frames)
    {
        const auto t0 = Clock::now();
        for (int i = 0; i < frames; ++i)
        {
            mgr.Flip(0);
        }
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    // Unpaced: the quickest of three tries, so that a loaded machine's stall is not taken for a wait. The
    // sanitizer build draws a frame in about a retrace's time, so only the plain build can tell.
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(std::min({run(12), run(12), run(12)}), 0.1);
#endif
    // Up to here a retrace cost no real time; from now on waiting for one takes as long as on a
    // television.
    platform::vi::SetRealTimeRetraces(true);
    // Twelve paced frames take at least ten retraces of an NTSC set.
    EXPECT_GE(run(12), 10.0 * 1001.0 / 60000.0 - 0.005);
    EXPECT_EQ(platform::gx::TornCopies(), 0u);
}

TEST_F(GraphicsTest, DrawSyncAcceptsOnlyTheNextTokenInItsCycle)
{
    Start();
    // Tokens run from 0 to 160 and then wrap. Rows cover the successor, a skipped token, a
    // repeated one, the wrap from 160 to 0 and the value 161, which lies outside the cycle.
    const struct
    {
        uint16_t last, token;
        bool accepted;
    } cases[] = {{0, 1, true},  {0, 2, false},   {5, 6, true},    {5, 5, false},
                 {160, 0, true}, {159, 160, true}, {160, 161, false}, {0, 161, false}};
    for (const auto& c : cases)
    {
        SP::suVILastCBToken = c.last;
        // Cleared for each row, or a flag left by an accepted token would hide a later refusal.
        SP::sbVIReady = 0;
        SP::DrawSyncManagerCB(c.token);
        EXPECT_EQ(SP::sbVIReady != 0, c.accepted) << c.last << " then " << c.token;
        // A refused token must not move the last one, or the right successor would be refused in
        // its turn.
        EXPECT_EQ(SP::suVILastCBToken, c.accepted ? c.token : c.last);
    }
    // After token 160 a frame issues token 0.
    HGGraphicsMgr& mgr = *HGGraphicsMgr::GetInstance();
    SP::suVINewToken = 160;
    mgr.Flip(0);
    // The field already names the following frame's token, so it has wrapped to 0 instead of
    // reaching 161.
    EXPECT_EQ(SP::suVINewToken, 0u);
}

TEST_F(GraphicsTest, HeldFrameWaitsForTheSwapThenGoes)
{
    HGGraphicsMgr& mgr = Start();
    // One frame queued whose XFB is on screen: the breakpoint holds it.
    mgr.muQueueTop = mgr.muQueueBottom = 0;
    mgr.maFrameQueue[0].mpXFB = mgr.mpDisplayedXFB;
    SP::FifoBreakPointCB();
    // The GPU may not draw over the picture being shown, so the frame stays queued and the wait
    // flag asks the retrace callbacks to release it.
    EXPECT_EQ(SP::sbVIWait, 1u);
    EXPECT_EQ(mgr.GetQueuedFrameCount(), 1u);
    SP::VIPostRetraceCB(0);  // no swap yet
    EXPECT_EQ(mgr.GetQueuedFrameCount(), 1u);
    // A ready frame swaps at the pre-retrace; with the 30 Hz lock only when the next field is not 0.
    mgr.mb30HzLock = true;
    SP::sbVIReady = 1;
    uint8_t* shown = mgr.mpDisplayedXFB;
    // The lock's refusal shows only while the next field is 0, so it is checked in that case, and
    // one retrace then moves on to the other field.
    if (VIGetNextField() == 0)
    {
        SP::VIPreRetraceCB(0);
        EXPECT_EQ(mgr.mpDisplayedXFB, shown);
        VIWaitForRetrace();
    }
    ASSERT_NE(VIGetNextField(), 0u);
    // Without the lock the ready flag alone decides the swap.
    mgr.mb30HzLock = false;
    SP::VIPreRetraceCB(0);
    EXPECT_NE(mgr.mpDisplayedXFB, shown);
    EXPECT_EQ(SP::sbVIDone, 1u);
    // The release takes two steps: the pre-retrace swaps the buffers and sets sbVIDone, then the
    // post-retrace sees it and drops the waiting frame from the queue.
    SP::VIPostRetraceCB(0);
    EXPECT_EQ(mgr.GetQueuedFrameCount(), 0u);
    EXPECT_EQ(SP::sbVIWait, 0u);
    // The queue was emptied just above. A death test runs its statement in a child process, so the
    // state here survives for the next check.
    EXPECT_DEATH(SP::FifoBreakPointCB(), "HGGraphicsMgrWII.*queue_top: queue empty");
    // Both flags together send the post-retrace callback down its release path with nothing left
    // to release.
    SP::sbVIWait = SP::sbVIDone = 1;
    EXPECT_DEATH(SP::VIPostRetraceCB(0), "HGGraphicsMgrWII.*queue underflow");
}

TEST_F(GraphicsTest, SixthQueuedFrameStops)
{
    HGGraphicsMgr& mgr = Start();
    mgr.muQueueBottom = 0;
    // Entries 0 to 4 are taken, 4 - 0 + 1 = 5, which fills the queue; one more flip has to halt
    // before it overwrites a frame not yet shown.
    mgr.muQueueTop = 4;
    EXPECT_EQ(mgr.GetQueuedFrameCount(), 5u);
    EXPECT_DEATH(mgr.Flip(0), "HGGraphicsMgrWII.*queue overflow");
}

TEST_F(GraphicsTest, AntiAliasedFramesAreCopiedInTwoBands)
{
    HGGraphicsMgr& mgr = Start(Options(true));
    EXPECT_TRUE(mgr.IsAAEnabled());
    // The 456 lines are shown as two halves of 228. The bottom half starts 640 x 228 pixels into
    // the XFB, at 2 bytes a pixel: 291840 bytes.
    EXPECT_EQ(mgr.muAAHalfHeight, 228u);
    EXPECT_EQ(mgr.muAABottomHeight, 228u);
    EXPECT_EQ(mgr.muAABottomOffset, 640u * 228u * 2u);
    // Without the bottom-band flag nothing is queued, copied or slept on.
    const uint64_t before = platform::gx::FifoWritten();
    EXPECT_EQ(mgr.Flip(0), 0u);
    EXPECT_EQ(platform::gx::FifoWritten(), before);
    EXPECT_EQ(mgr.GetQueuedFrameCount(), 0u);

    for (int frame = 0; frame < 10; ++frame)
    {
        // The order matters: the top band is drawn and ended before the bottom one starts, as both
        // use the same 240 EFB lines, and the flip carrying flag 2 finishes the frame.
        mgr.StartAATop();
        EXPECT_TRUE(mgr.IsAATopRendering());
        EXPECT_EQ(platform::gx::GetState().scissor[3], 240u);
        mgr.EndAATop();
        mgr.StartAABottom();
        EXPECT_EQ(platform::gx::GetState().scissor[1], 216u);
        EXPECT_EQ(platform::gx::GetState().scissorOffset[1], 216);
        mgr.Flip(2);
        EXPECT_LE(mgr.GetQueuedFrameCount(), 3u);
    }
    EXPECT_EQ(platform::gx::TornCopies(), 0u);
    // Top band, bottom band, then the overlap rows into the strip; the copy source is whole again after.
    EXPECT_EQ(CountCalls(platform::gx::LastFrameCommands(), "GXCopyDisp"), 3u);
    // The GPU must have run the last frame's copies before their destination and source are read.
    mgr.Flush();
    EXPECT_EQ(platform::gx::LastDisplayCopyDest(), mgr.mpAAStrip);
    EXPECT_EQ(platform::gx::GetState().dispCopySrc[3], 240u);
}

TEST_F(GraphicsTest, StopReleasesAndStartAgainWorks)
{
    HGGraphicsMgr& mgr = Start();
    // Leaves a flipped frame behind, so that Stop does not meet an idle manager.
    mgr.Flip(0);
    mgr.Stop();
    EXPECT_FALSE(mgr.IsStarted());
    EXPECT_EQ(mgr.mpFifo, nullptr);
    EXPECT_EQ(mgr.mpXFB[0], nullptr);
    GXInvalidateTexAll();  // the GPU can still be given commands after a stop
    HGGraphicsMgr_SP::sOptions options = Options();
    mgr.Start(&options);
    // The second call finds the manager running; the frames below must still come out whole.
    mgr.Start(&options);
    EXPECT_TRUE(mgr.IsStarted());
    for (int i = 0; i < 5; ++i)
    {
        mgr.Flip(0);
    }
    EXPECT_EQ(platform::gx::TornCopies(), 0u);
}
