/*
 * Sets up the video mode and the GPU, then moves finished frames from the EFB to one of two XFBs
 * and on to the screen. Start picks a mode, allocates the buffers and installs four interrupt
 * callbacks; these share the frame queue and the sbVI flags with the main thread, so both sides
 * change that state in a fixed order. A plain frame ends with one Flip. An anti-aliased frame is
 * drawn twice, in the order StartAATop, EndAATop, StartAABottom, Flip with flag 2, and both halves
 * go to the same XFB. Stop drains the GPU before the buffers are freed.
 */
#include "Engine/Libraries/H/Graphics/WII/HGGraphicsMgr_SP.h"

#include <cstring>

#include "Engine/Libraries/H/Graphics/HGGPUBuffer.h"
#include "Engine/Libraries/H/Graphics/HGLight.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/Libraries/H/Graphics/WII/HGPipelineWII.h"
#include "Engine/Libraries/H/Kernel/WII/HKErrorWII.h"
#include "Libraries/Base/Debug/DTAssert.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Memory/MMMemory.h"
#include "Libraries/Base/Stream/DTIniFile.h"
#include "Platform/GX/GX.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSThread.h"
#include "Platform/SC/SC.h"
#include "Platform/VI/VI.h"

GXRenderModeObj HGGraphicsMgr_SP::g_rmode;
const GXColor HGGraphicsMgr_SP::soVIClearBlack = {0, 0, 0, 0};
OSThreadQueue HGGraphicsMgr_SP::sRenderThreadQueue;
// Set when the GPU is held at a frame whose XFB is on screen; the post-retrace callback clears it
// as it releases that frame.
uint8_t HGGraphicsMgr_SP::sbVIWait = 0;
// Set when the expected draw-sync token arrives, cleared when the pre-retrace callback swaps the
// XFBs.
uint8_t HGGraphicsMgr_SP::sbVIReady = 0;
// Set by that swap, cleared when the post-retrace callback releases a held frame.
uint8_t HGGraphicsMgr_SP::sbVIDone = 0;
// One ahead of suVILastCBToken, so that the first token issued is the one the draw-sync callback
// expects. Start restores both values.
uint16_t HGGraphicsMgr_SP::suVINewToken = 1;
uint16_t HGGraphicsMgr_SP::suVILastCBToken = 0;
HGGraphicsMgr_SP* HGGraphicsMgr_SP::spStarted = nullptr;

namespace
{
const uint32_t kDefaultFifoSize = 0x100000;
const uint32_t kMinFifoSize = 64 * 1024;
// The largest 24-bit depth: each copy that clears the EFB leaves it at the far plane.
const uint32_t kZClear = 0x00FFFFFF;
const uint32_t kEFBHeight = 456;
const uint32_t kFrameBufferWidth = 640;

// GX keeps writing into its FIFO after a stop; a buffer of our own that is never freed takes the writes.
alignas(32) uint8_t gParkedFifo[kMinFifoSize];

// Rounds a width up to a multiple of 16 pixels, the line pitch an XFB needs: 640 stays 640, 670
// becomes 672.
uint32_t Stride(uint32_t width)
{
    return (width + 15u) & ~15u;
}

uint32_t Even(int32_t v)
{
    return (uint32_t)v & ~1u;
}

// Borrowed, not copied: a store given through SetSettings has to outlive each Start that reads it.
// A new store changes nothing on screen until the next Start.
const DTIniFile* gSettings = nullptr;

// The fallback covers a missing key only; range checks are left to VIWidth and VIOrigin.
int32_t SettingInt(const char* key, int32_t fallback)
{
    const IniListNode* node = (gSettings != nullptr ? *gSettings : DTIniFile::GetInstance()).FindEntry(key);
    return node ? node->GetIntValue() : fallback;
}

// A width key: 2 to 720 even pixels; anything else is reported and the default kept.
uint32_t VIWidth(const char* key, uint32_t fallback)
{
    const int32_t w = SettingInt(key, (int32_t)fallback);
    if (w < 2 || w > 720)
    {
        DTPrintf("HGGraphicsMgr: %s = %d is refused (2 to 720 pixels); the width stays %u\n", key, w, fallback);
        return fallback;
    }
    return (uint32_t)w;
}

// An origin with its delta key, kept inside the TV picture; a delta that would push the picture out is
// reported and ignored.
uint32_t VIOrigin(const char* deltaKey, int32_t base, uint32_t size, uint32_t limit)
{
    const int32_t delta = SettingInt(deltaKey, 0);
    const int32_t origin = base + delta;
    if (origin < 0 || (uint32_t)origin + size > limit)
    {
        DTPrintf("HGGraphicsMgr: %s = %d is refused: the picture would leave the screen\n", deltaKey, delta);
        return (uint32_t)(base < 0 ? 0 : base);
    }
    return (uint32_t)origin;
}

// One TV mode's sizes and setting keys. ApplyRow overwrites the sizes of the library's predefined
// mode with these, so plain and aa supply the rest: TV mode, sample pattern and filter.
struct ModeRow
{
    const GXRenderModeObj* plain;
    const GXRenderModeObj* aa;
    uint32_t xfbHeight;
    // Defaults for the 4:3 and 16:9 console settings. The single width key replaces whichever of
    // the two applies.
    uint32_t width43, width169;
    const char* widthKey;
    const char* deltaXKey;
    const char* deltaYKey;
    bool evenX;  // X origin = even((720 - w) / 2) + 1 instead of (720 - w) / 2
    int32_t yBase;
    uint32_t lines;  // the TV mode's picture height
};

const ModeRow kProgressivePal = {&GXEurgb60Hz480Prog, &GXEurgb60Hz480ProgAa, 456, 670, 686, "WiiVIPAL60HzPWidth",
                                 "WiiVIPAL60HzPDeltaX", "WiiVIPAL60HzPDeltaY", false, 12, 480};
const ModeRow kProgressiveNtsc = {&GXNtsc480Prog, &GXNtsc480ProgAa, 456, 670, 686, "WiiVINtscPWidth",
                                  "WiiVINtscPDeltaX", "WiiVINtscPDeltaY", true, 12, 480};
const ModeRow kInterlacedPal50 = {&GXPal528IntDf, &GXPal524IntAa, 542, 666, 682, "WiiVIPAL50HzWidth",
                                  "WiiVIPAL50HzDeltaX", "WiiVIPAL50HzDeltaY", true, 15, 574};
const ModeRow kInterlacedEuRgb60 = {&GXEurgb60Hz480IntDf, &GXEurgb60Hz480IntAa, 456, 670, 686, "WiiVIPAL60HzWidth",
                                    "WiiVIPAL60HzDeltaX", "WiiVIPAL60HzDeltaY", true, 12, 480};
const ModeRow kInterlacedNtsc = {&GXNtsc480IntDf, &GXNtsc480IntAa, 456, 670, 686, "WiiVINtscWidth",
                                 "WiiVINtscDeltaX", "WiiVINtscDeltaY", true, 12, 480};

// Builds the mode from a copy of the predefined one, then replaces sizes and origins. The width
// has to be settled first, because the X origin and its limit check derive from it.
void ApplyRow(GXRenderModeObj& mode, const ModeRow& row, const GXRenderModeObj* predefined, bool aa, bool widescreen,
              uint32_t bandOverlap)
{
    mode = *predefined;
    const uint32_t width = VIWidth(row.widthKey, widescreen ? row.width169 : row.width43);
    // A width of 670 centres at 25, and both formulas give 25. They differ when the centre is
    // even: a width of 640 centres at 40, which evenX turns into 41.
    const int32_t centred = (720 - (int32_t)width) / 2;
    const int32_t xBase = row.evenX ? (int32_t)Even(centred) + 1 : centred;
    mode.fbWidth = (uint16_t)kFrameBufferWidth;
    mode.efbHeight = (uint16_t)kEFBHeight;
    mode.xfbHeight = (uint16_t)row.xfbHeight;
    mode.viWidth = (uint16_t)width;
    // The same height as the XFB, so the picture takes one TV line per XFB line; any vertical
    // stretch happens earlier, in the copy from the EFB.
    mode.viHeight = (uint16_t)row.xfbHeight;
    mode.viXOrigin = (uint16_t)VIOrigin(row.deltaXKey, xBase, width, 720);
    mode.viYOrigin = (uint16_t)VIOrigin(row.deltaYKey, row.yBase, row.xfbHeight, row.lines);
    if (aa)
    {
        // Each anti-aliased pass draws half the picture and the overlap, so that both copies stay inside
        // the XFB.
        mode.efbHeight = (uint16_t)(row.xfbHeight / 2 + bandOverlap);
    }
}
}  // namespace

namespace
{
// The error screens' view of the graphics manager.
class HGErrorScreenDisplay final : public HKErrorScreenDisplay
{
public:
    bool IsStarted() const override { return mpMgr->IsStarted(); }
    void StartForErrorScreen() override
    {
        // 999 is simply not 2, so the 30 Hz lock stays off. The FIFO has the default size,
        // anti-aliasing is off and the frame buffers go to MEM2.
        HGGraphicsMgr_SP::sOptions options = {999, 0x100000, false, false, true};
        mpMgr->Start(&options);
    }
    bool IsFirstFrame() const override { return mpMgr->mbFirstFrame; }
    void SetFirstFrame(bool first) override { mpMgr->SetFirstFrame(first); }
    float GetSoftwareAspectRatio() const override { return mpMgr->GetSoftwareAspectRatio(); }
    void Flush() override { mpMgr->Flush(); }
    uint8_t* GetXFB(uint32_t index) const override { return index < 2 ? mpMgr->mpXFB[index] : nullptr; }
    uint32_t GetFrameBufferWidth() const override { return mpMgr->muEFBWidth; }
    uint32_t GetXFBHeight() const override { return mpMgr->muXFBHeight; }
    uint32_t GetHardwareDisplayMode() const override { return mpMgr->GetHardwareDisplayMode(); }

    HGGraphicsMgr_SP* mpMgr = nullptr;
};
HGErrorScreenDisplay& ErrorScreenDisplay()
{
    static HGErrorScreenDisplay sDisplay;
    return sDisplay;
}
}  // namespace

HGGraphicsMgr_SP::HGGraphicsMgr_SP()
    : muEFBWidth(0),
      muEFBHeight(0),
      muXFBHeight(0),
      mpActiveLights{},
      muNbActiveLights(0),
      muFifoSize(kDefaultFifoSize),
      mpFifo(nullptr),
      mpXFB{nullptr, nullptr},
      mpDisplayedXFB(nullptr),
      mpBackXFB(nullptr),
      maFrameQueue{},
      muQueueTop(kQueueEmpty),
      muQueueBottom(0),
      mbBreakPointArmed(false),
      mb30HzLock(false),
      muAAHalfHeight(0),
      muAABottomHeight(0),
      muAABandOverlap(12),
      muAABottomOffset(0),
      mpAAStrip(nullptr),
      mbFirstFrame(true),
      mbAATopRendering(false),
      mePixelFmt(GX_PF_RGBA6_Z24),
      mbDither(true),
      mbVFilter(true),
      mbStarted(false)
{
    // One adapter serves the whole program, so the manager constructed last is the one the error
    // screens use.
    ErrorScreenDisplay().mpMgr = this;
    HKErrorScreenDisplay::Install(&ErrorScreenDisplay());
}

HGGraphicsMgr_SP::~HGGraphicsMgr_SP()
{
    // Uninstalls the adapter only if it still points here, since a manager constructed later may
    // have taken it over. This comes before Stop, so that the error screens cannot reach a manager
    // being torn down.
    if (ErrorScreenDisplay().mpMgr == this)
    {
        HKErrorScreenDisplay::Install(nullptr);
        ErrorScreenDisplay().mpMgr = nullptr;
    }
    Stop();
    FreeBuffers();
}

void HGGraphicsMgr_SP::FreeBuffers()
{
    HGFreeGPUBuffer(mpXFB[0]);
    HGFreeGPUBuffer(mpXFB[1]);
    HGFreeGPUBuffer(mpAAStrip);
    mpXFB[0] = mpXFB[1] = mpAAStrip = nullptr;
    if (mpFifo != nullptr)
    {
        // Must come before the free: GX has to be pointed at the parked buffer while the old FIFO
        // memory still belongs to this class.
        GXInit(gParkedFifo, sizeof(gParkedFifo));
        HGFreeGPUBuffer(mpFifo);
        mpFifo = nullptr;
    }
}

void HGGraphicsMgr_SP::SetSettings(const DTIniFile* settings)
{
    // Keeps the pointer only; the keys are read when Start builds the mode.
    gSettings = settings;
}

// A null entry keeps its place in the list and in the count but loads no hardware light. With a
// light, a null and a second light, the count is 3 and the second light starts at the slot the
// first BuildLight returned.
void HGGraphicsMgr_SP::SetActiveLights(HGLight** lights, unsigned long count)
{
    const uint32_t n = count < 8 ? (uint32_t)count : 8u;
    uint32_t slot = 0;
    for (uint32_t i = 0; i < 8; ++i)
    {
        mpActiveLights[i] = i < n ? lights[i] : nullptr;
        if (i < n && lights[i] != nullptr)
        {
            slot = lights[i]->BuildLight(slot);
        }
    }
    muNbActiveLights = n;
}

// Writes all eight entries whatever the count is, so the caller's array needs room for eight.
void HGGraphicsMgr_SP::GetActiveLights(HGLight** lights, unsigned long& count) const
{
    for (uint32_t i = 0; i < 8; ++i)
    {
        lights[i] = mpActiveLights[i];
    }
    count = muNbActiveLights;
}

// Drops the GPU's cached vertices and textures, so that data the CPU has rewritten since the last
// frame is fetched again from memory.
void HGGraphicsMgr_SP::InitFrame()
{
    GXInvalidateVtxCache();
    GXInvalidateTexAll();
}

// Both European formats share the 60 Hz row; every other format falls to the NTSC row.
void HGGraphicsMgr_SP::SetProgressiveMode(uint32_t format, bool aa, bool widescreen)
{
    const ModeRow& row = (format == VI_TVFORMAT_PAL || format == VI_TVFORMAT_EURGB60) ? kProgressivePal
                                                                                       : kProgressiveNtsc;
    ApplyRow(g_rmode, row, aa ? row.aa : row.plain, aa, widescreen, muAABandOverlap);
}

void HGGraphicsMgr_SP::SetInterlaceMode(uint32_t format, bool aa, bool widescreen)
{
    if (format == VI_TVFORMAT_PAL && SCGetEuRgb60Mode() == 1)
    {
        // A 60 Hz mode shows 480 lines: the EuRGB60 sizes, not the 542 lines of the 50 Hz mode.
        ApplyRow(g_rmode, kInterlacedEuRgb60, &GXEurgb60Hz480Int, aa, widescreen, muAABandOverlap);
        return;
    }
    const ModeRow& row = format == VI_TVFORMAT_PAL ? kInterlacedPal50
                         : format == VI_TVFORMAT_EURGB60 ? kInterlacedEuRgb60
                                                         : kInterlacedNtsc;
    ApplyRow(g_rmode, row, aa ? row.aa : row.plain, aa, widescreen, muAABandOverlap);
}

uint32_t HGGraphicsMgr_SP::Start(sOptions* options)
{
    // A restart goes through Stop, which frees the buffers; the allocations below then follow the
    // new mode and options.
    if (mbStarted)
    {
        Stop();
    }
    mb30HzLock = options->muRefreshMode == 2;
    muFifoSize = options->muFifoSize;
    if (muFifoSize < kMinFifoSize || (muFifoSize & 31) != 0)
    {
        DTPrintf("HGGraphicsMgr: FifoSize %u is refused (a multiple of 32 of at least %u bytes); using %u\n",
                 muFifoSize, kMinFifoSize, kDefaultFifoSize);
        muFifoSize = kDefaultFifoSize;
    }

    VIInit();
    const uint32_t format = VIGetTvFormat();
    const uint32_t cable = VIGetDTVStatus();
    const uint32_t progressive = SCGetProgressiveMode();
    const bool widescreen = SCGetAspectRatio() != 0;
    const bool aa = options->mbAntiAlias;
    // Progressive output needs all three: the video hardware's scan mode, the console setting and
    // a component cable. Otherwise the interlaced mode is used.
    if (VIGetScanMode() == VI_SCANMODE_PROGRESSIVE && progressive == 1 && cable == 1)
    {
        SetProgressiveMode(format, aa, widescreen);
    }
    else
    {
        SetInterlaceMode(format, aa, widescreen);
    }

    if (mpFifo == nullptr)
    {
        mpFifo = HGAllocGPUBuffer(muFifoSize);
    }
    GXInit(mpFifo, muFifoSize);

    const uint32_t fbWidth = g_rmode.fbWidth, efbHeight = g_rmode.efbHeight, xfbHeight = g_rmode.xfbHeight;
    if (mpXFB[0] == nullptr)
    {
        memory::HeapChange heap(options->mbFrameBuffersInMem2 ? memory::GetExpendedHeap() : nullptr);
        // An XFB pixel takes 2 bytes: 640 x 456 x 2 = 583,680 bytes for each buffer. The size
        // depends on the mode, so the mode is chosen before this point.
        const uint32_t xfbSize = Stride(fbWidth) * xfbHeight * 2;
        mpXFB[0] = HGAllocGPUBuffer(xfbSize);
        mpXFB[1] = HGAllocGPUBuffer(xfbSize);
        mpAAStrip = HGAllocGPUBuffer(Stride(fbWidth) * muAABandOverlap * 2);
    }

    muEFBWidth = fbWidth;
    muEFBHeight = efbHeight;
    muXFBHeight = xfbHeight;
    GXSetViewport(0.0f, 0.0f, (float)fbWidth, (float)efbHeight, 0.0f, 1.0f);
    GXSetScissor(0, 0, fbWidth, efbHeight);
    // The copy's line count follows from its source, so the source is set first.
    GXSetDispCopySrc(0, 0, (uint16_t)fbWidth, (uint16_t)efbHeight);
    const float yScale = GXGetYScaleFactor((uint16_t)efbHeight, (uint16_t)xfbHeight);
    const uint32_t lines = GXSetDispCopyYScale(yScale);
    GXSetDispCopyDst((uint16_t)fbWidth, (uint16_t)lines);
    GXSetCopyFilter(g_rmode.aa, g_rmode.sample_pattern, GX_TRUE, g_rmode.vfilter);
    GXSetDispCopyGamma(GX_GM_1_0);
    GXSetClipMode(GX_CLIP_ENABLE);
    GXSetZCompLoc(GX_TRUE);

    // With 456 lines and an overlap of 12, each pass draws 228 + 12 = 240 EFB lines. The half
    // height is 228, the bottom copy has 240 - 12 = 228 lines, and it starts 640 x 228 x 2 =
    // 291,840 bytes into the XFB.
    muAAHalfHeight = xfbHeight / 2;
    muAABottomHeight = efbHeight - muAABandOverlap;
    muAABottomOffset = Stride(fbWidth) * muAABottomHeight * 2;

    SetPixelFmt(GX_PF_RGBA6_Z24);
    if (aa)
    {
        // Set directly because SetPixelFmt would select linear depth, while the 16-bit depth
        // buffer here takes a compressed format.
        mePixelFmt = GX_PF_RGB565_Z16;
        GXSetPixelFmt(GX_PF_RGB565_Z16, options->mbDeepZBuffer ? GX_ZC_FAR : GX_ZC_NEAR);
        // The viewport spans the whole picture, not the shorter EFB, since both passes draw parts
        // of one image. Their lines are copied one to one, so the scale set above returns to 1.
        GXSetViewport(0.0f, 0.0f, (float)fbWidth, (float)xfbHeight, 0.0f, 1.0f);
        GXSetDispCopyYScale(1.0f);
    }

    goHGRenderStateMgr.SetCullingMode(GX_CULL_NONE);
    goHGRenderStateMgr.DisableTransparency();
    GXSetDither(mbDither ? GX_TRUE : GX_FALSE);
    GXSetMisc(GX_MT_XF_FLUSH, 8);
    GXSetCopyClear(soVIClearBlack, kZClear);
    // The first copy clears the EFB as it goes, so the second XFB receives the clear colour.
    // Whatever the first one picked up stays hidden, as the screen is blanked before it is shown.
    GXCopyDisp(mpXFB[0], GX_TRUE);
    GXCopyDisp(mpXFB[1], GX_TRUE);

    OSInitThreadQueue(&sRenderThreadQueue);
    muQueueTop = kQueueEmpty;
    muQueueBottom = 0;
    mbBreakPointArmed = false;
    sbVIWait = sbVIReady = sbVIDone = 0;
    suVINewToken = 1;
    suVILastCBToken = 0;
    mpDisplayedXFB = mpXFB[0];
    mpBackXFB = mpXFB[1];
    mbFirstFrame = true;
    mbAATopRendering = false;
    spStarted = this;
    // The screen stays black until the first Flip that queues a frame lifts it. Video register
    // changes take effect at a retrace after VIFlush, hence the flushes and the wait.
    VISetBlack(1);
    VIFlush();
    VIConfigure(&g_rmode);
    VISetNextFrameBuffer(mpDisplayedXFB);
    VIFlush();
    VIWaitForRetrace();

    // Installed after the queue, the flags and spStarted are set, because the callbacks can run
    // from here on and read all of them.
    VISetPreRetraceCallback(&VIPreRetraceCB);
    VISetPostRetraceCallback(&VIPostRetraceCB);
    if ((g_rmode.viTVmode & 1u) != 0)
    {
        VIWaitForRetrace();
    }
    GXSetBreakPtCallback(&FifoBreakPointCB);
    GXSetDrawSyncCallback(&DrawSyncManagerCB);
    GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
    HGPipelineWII::eTevSetup = HGPipelineWII::kTevSetupNone;  // the GPU starts with no set-up of ours
    mbStarted = true;
    return 0;
}

void HGGraphicsMgr_SP::Stop()
{
    if (!mbStarted)
    {
        return;
    }
    // Flush returns at once when mbStarted is false, so the flag is cleared last. The GPU has to
    // finish before FreeBuffers takes away the memory it reads and writes.
    Flush();
    GXFlush();
    VISetPreRetraceCallback(nullptr);
    VISetPostRetraceCallback(nullptr);
    GXSetBreakPtCallback(nullptr);
    GXSetDrawSyncCallback(nullptr);
    spStarted = nullptr;
    FreeBuffers();
    mbStarted = false;
}

void HGGraphicsMgr_SP::SetFirstFrame(bool first)
{
    mbFirstFrame = first;
    VISetBlack(first ? 1 : 0);
    VIFlush();
}

void HGGraphicsMgr_SP::GetRenderContext(sHGRenderContext& context) const
{
    context.muWidth = muEFBWidth;
    context.muHeight = muEFBHeight;
    context.muConstant = 1000;
    context.muBandOverlap = muAABandOverlap;
}

bool HGGraphicsMgr_SP::IsAAEnabled() const
{
    // Reads the static render mode, so the answer is that of the mode the last Start built.
    return g_rmode.aa != 0;
}

uint32_t HGGraphicsMgr_SP::GetHardwareDisplayMode() const
{
    const uint32_t format = VIGetTvFormat();
    return format == VI_TVFORMAT_PAL || format == VI_TVFORMAT_EURGB60 ? 1u : 0u;
}

// Formats other than these three yield -1, which a caller has to check before dividing by the
// rate.
float HGGraphicsMgr_SP::GetHardwareRefreshRate() const
{
    switch (VIGetTvFormat())
    {
        case VI_TVFORMAT_NTSC:
            return 59.94f;
        case VI_TVFORMAT_PAL:
            return 50.0f;
        case VI_TVFORMAT_EURGB60:
            return 60.0f;
        default:
            return -1.0f;
    }
}

void HGGraphicsMgr_SP::SetGammaCorrection(uint32_t gamma)
{
    GXSetDispCopyGamma((GXGamma)gamma);
}

void HGGraphicsMgr_SP::SetPixelFmt(GXPixelFmt format)
{
    mePixelFmt = format;
    GXSetPixelFmt(format, GX_ZC_LINEAR);
}

// Both ends are inclusive and indices run from 0 to 4, which leaves 5 free to mean empty. With the
// bottom at 3 and the top at 1, the count is 1 + 5 - 3 + 1 = 4.
uint32_t HGGraphicsMgr_SP::GetQueuedFrameCount() const
{
    if (muQueueTop == kQueueEmpty)
    {
        return 0;
    }
    return muQueueTop >= muQueueBottom ? muQueueTop - muQueueBottom + 1u : muQueueTop + kQueueSize - muQueueBottom + 1u;
}

void HGGraphicsMgr_SP::QueueFrame()
{
    void* readPtr;
    void* writePtr;
    // Taken before the frame's token and copy commands are written, so a stop at this address
    // holds back both.
    GXGetFifoPtrs(GXGetCPUFifo(), &readPtr, &writePtr);
    // The breakpoint and retrace callbacks move the same indices through ReleaseOldestFrame, so
    // the new entry is added with interrupts off.
    const BOOL level = OSDisableInterrupts();
    if (muQueueTop == kQueueEmpty)
    {
        muQueueTop = muQueueBottom = 0;
    }
    else
    {
        muQueueTop = (uint16_t)((muQueueTop + 1) % kQueueSize);
        // Running into the bottom means a sixth entry in a queue of five, which would overwrite a
        // frame still waiting.
        if (muQueueTop == muQueueBottom)
        {
            OSPanic("HGGraphicsMgrWII", __LINE__, "queue overflow");
        }
    }
    maFrameQueue[muQueueTop].muFifoPtr = (uint32_t)(uintptr_t)writePtr;
    maFrameQueue[muQueueTop].mpXFB = mpBackXFB;
    OSRestoreInterrupts(level);
    // Armed only when no breakpoint is set. Otherwise the current one belongs to an older frame,
    // and ReleaseOldestFrame moves it on to this one in turn.
    if (!mbBreakPointArmed)
    {
        mbBreakPointArmed = true;
        GXEnableBreakPt(writePtr);
    }
}

// Runs inside the breakpoint and post-retrace callbacks. It drops the oldest entry, wakes the main
// thread, then disables the breakpoint or moves it to the next frame, which lets the GPU run past
// the released one.
void HGGraphicsMgr_SP::ReleaseOldestFrame()
{
    if (muQueueTop == kQueueEmpty)
    {
        OSPanic("HGGraphicsMgrWII", __LINE__, "queue underflow");
    }
    if (muQueueBottom == muQueueTop)
    {
        muQueueTop = kQueueEmpty;
    }
    else
    {
        muQueueBottom = (uint16_t)((muQueueBottom + 1) % kQueueSize);
    }
    OSWakeupThread(&sRenderThreadQueue);
    if (muQueueTop == kQueueEmpty)
    {
        GXDisableBreakPt();
        mbBreakPointArmed = false;
    }
    else
    {
        GXEnableBreakPt(reinterpret_cast<void*>((uintptr_t)maFrameQueue[muQueueBottom].muFifoPtr));
    }
}

void HGGraphicsMgr_SP::SleepWhileMoreThan(uint32_t limit)
{
    const BOOL level = OSDisableInterrupts();
    // The test and the sleep share one interrupt-off section; a release between them would send
    // its wake-up before the thread was asleep, and the wake-up would be lost.
    if (GetQueuedFrameCount() > limit)
    {
        OSSleepThread(&sRenderThreadQueue);
    }
    OSRestoreInterrupts(level);
}

void HGGraphicsMgr_SP::FifoBreakPointCB()
{
    HGGraphicsMgr_SP* self = spStarted;
    if (self == nullptr)
    {
        return;
    }
    if (self->muQueueTop == kQueueEmpty)
    {
        OSPanic("HGGraphicsMgrWII", __LINE__, "queue_top: queue empty");
    }
    // At start the first XFB is shown and frame 1 writes the second, so frame 1 passes at once.
    // Frame 2 writes the first: if that is still on screen, the GPU stays stopped here until a
    // retrace callback releases it.
    if (self->maFrameQueue[self->muQueueBottom].mpXFB != self->mpDisplayedXFB)
    {
        self->ReleaseOldestFrame();
    }
    else
    {
        sbVIWait = 1;
    }
}

void HGGraphicsMgr_SP::DrawSyncManagerCB(uint16_t token)
{
    if (token > kLastToken)
    {
        return;
    }
    // Tokens run from 0 to 160 and wrap, so 0 follows 160. A value that is not the direct
    // successor of the last one is ignored and marks no frame as ready.
    const uint16_t expected = suVILastCBToken + 1 > kLastToken ? 0 : (uint16_t)(suVILastCBToken + 1);
    if (token != expected)
    {
        return;
    }
    suVILastCBToken = token;
    sbVIReady = 1;
}

void HGGraphicsMgr_SP::VIPreRetraceCB(uint32_t)
{
    HGGraphicsMgr_SP* self = spStarted;
    // Without a ready frame the current XFB simply stays up for another retrace. The 30 Hz lock
    // also skips one field of two, leaving the ready flag set for the next.
    if (self == nullptr || (self->mb30HzLock && VIGetNextField() == 0) || sbVIReady == 0)
    {
        return;
    }
    // Toggling is enough to find the next frame, because Flip alternates the back buffer in the
    // same order.
    self->mpDisplayedXFB = self->mpDisplayedXFB == self->mpXFB[0] ? self->mpXFB[1] : self->mpXFB[0];
    VISetNextFrameBuffer(self->mpDisplayedXFB);
    VIFlush();
    sbVIReady = 0;
    sbVIDone = 1;
}

void HGGraphicsMgr_SP::VIPostRetraceCB(uint32_t)
{
    HGGraphicsMgr_SP* self = spStarted;
    if (self == nullptr || sbVIWait == 0 || (sbVIDone == 0 && !self->mbAATopRendering))
    {
        return;
    }
    sbVIWait = 0;
    sbVIDone = 0;
    // Released after the retrace rather than before it, when the video hardware has already moved
    // to the new XFB and the copy can overwrite the old one unseen.
    self->ReleaseOldestFrame();
}

void HGGraphicsMgr_SP::Flush()
{
    if (!mbStarted)
    {
        return;
    }
    // The breakpoint goes first: a GPU stopped at it would never reach the end that GXDrawDone
    // waits for. Queued frames are forgotten, though their copies still run.
    GXDisableBreakPt();
    muQueueTop = kQueueEmpty;
    mbBreakPointArmed = false;
    sbVIWait = 0;
    GXDrawDone();
}

uint32_t HGGraphicsMgr_SP::Flip(uint32_t flags)
{
    const bool bottomBand = (flags & 2) != 0;
    // In anti-aliased mode, a call without flag 2 does nothing, since EndAATop has already queued
    // and copied the top band.
    if (IsAAEnabled() && !bottomBand)
    {
        return 0;
    }
    QueueFrame();
    GXSetDrawSync(suVINewToken);
    GXSetCopyFilter(g_rmode.aa, g_rmode.sample_pattern, mbVFilter ? GX_TRUE : GX_FALSE, g_rmode.vfilter);
    GXSetCopyClear(soVIClearBlack, kZClear);
    if (bottomBand)
    {
        GXSetCopyClamp(GX_CLAMP_BOTTOM);
        // Skips the 12 overlap lines at the top of the EFB. Only the bottom edge is clamped, so
        // the copy filter can read those lines and the seam between the bands blends.
        GXSetDispCopySrc(0, (uint16_t)muAABandOverlap, (uint16_t)muEFBWidth, (uint16_t)muAABottomHeight);
        GXCopyDisp(mpBackXFB + muAABottomOffset, GX_TRUE);
        GXSetCopyClamp(GX_CLAMP_BOTH);
        // The copy above did not clear the overlap lines. Copying them to the strip, which is not
        // displayed, clears them for the next pass.
        GXSetDispCopySrc(0, 0, (uint16_t)muEFBWidth, (uint16_t)muAABandOverlap);
        GXCopyDisp(mpAAStrip, GX_TRUE);
        GXFlush();
        // Restores the full source, which EndAATop relies on and does not set itself.
        GXSetDispCopySrc(0, 0, (uint16_t)muEFBWidth, (uint16_t)muEFBHeight);
    }
    else
    {
        GXCopyDisp(mpBackXFB, GX_TRUE);
        GXFlush();
    }
    suVINewToken = suVINewToken + 1 > kLastToken ? 0 : (uint16_t)(suVINewToken + 1);
    if (mbFirstFrame)
    {
        mbFirstFrame = false;
        VISetBlack(0);
        VIFlush();
    }
    // An anti-aliased frame takes two queue entries, one per band, hence the higher limit.
    SleepWhileMoreThan(bottomBand ? 3 : 1);
    // Swapped here and not in EndAATop, so that both bands of a frame land in the same XFB.
    mpBackXFB = OtherXFB(mpBackXFB);
    return 0;
}

void HGGraphicsMgr_SP::StartAATop()
{
    GXSetViewport(0.0f, 0.0f, (float)muEFBWidth, (float)muXFBHeight, 0.0f, 1.0f);
    GXSetScissor(0, 0, muEFBWidth, muAAHalfHeight + muAABandOverlap);
    GXSetScissorBoxOffset(0, 0);
    mbAATopRendering = true;
}

void HGGraphicsMgr_SP::EndAATop()
{
    // Queued like a whole frame but without a draw-sync token: the picture is not ready to show
    // until the bottom band has followed.
    QueueFrame();
    GXSetCopyFilter(g_rmode.aa, g_rmode.sample_pattern, GX_TRUE, g_rmode.vfilter);
    GXCopyDisp(mpBackXFB, GX_TRUE);
    GXFlush();
    SleepWhileMoreThan(3);
}

void HGGraphicsMgr_SP::StartAABottom()
{
    const uint32_t top = muAAHalfHeight - muAABandOverlap;
    GXSetViewport(0.0f, 0.0f, (float)muEFBWidth, (float)muXFBHeight, 0.0f, 1.0f);
    GXSetScissor(0, top, muEFBWidth, muAAHalfHeight + muAABandOverlap);
    GXSetScissorBoxOffset(0, (int32_t)top);
    mbAATopRendering = false;
}

bool HGGraphicsMgr_SP::IsConsoleWidescreen()
{
    return SCGetAspectRatio() == 1;
}
