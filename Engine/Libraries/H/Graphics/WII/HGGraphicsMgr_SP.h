// Graphics manager of this platform: video and GPU start-up (video mode from the console settings and the
// cable, frame buffers, command FIFO), the active hardware lights, and the frame queue through which
// every finished frame reaches the screen.
//
// Frame queue: Flip queues the frame (the FIFO position of its copy and the XFB it writes), arms a GPU
// breakpoint there and issues a draw-sync token. The GPU stops at a frame whose XFB is still on screen;
// the pre-retrace callback shows the next XFB once the GPU has passed its token, and the post-retrace
// callback then lets the held copy go. The main thread sleeps in Flip while more than one frame (three in
// the anti-aliased passes) waits.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGGraphicsMgr_BC.h"
#include "Engine/Libraries/H/Graphics/WII/HGGXTypes.h"

class DTIniFile;

class HGGraphicsMgr_SP : public HGGraphicsMgr_BC
{
public:
    struct sOptions
    {
        uint32_t muRefreshMode;  // 2: frames change on one video field of two (30 Hz)
        uint32_t muFifoSize;     // bytes
        bool mbAntiAlias;
        bool mbDeepZBuffer;        // with anti-aliasing only
        bool mbFrameBuffersInMem2;
    };
    struct sHGRenderContext
    {
        uint32_t muReserved;  // left as the caller had it
        uint32_t muWidth;
        uint32_t muHeight;
        uint32_t muConstant;  // 1000
        uint32_t muBandOverlap;
    };
    struct sFrameQueueEntry
    {
        uint32_t muFifoPtr;
        void* mpXFB;
    };
    static constexpr uint32_t kQueueSize = 5;
    static constexpr uint16_t kQueueEmpty = 5;
    static constexpr uint16_t kLastToken = 160;

    HGGraphicsMgr_SP();
    ~HGGraphicsMgr_SP() override;

    uint32_t GetDefaultFrameBufferHeight() override { return 456; }
    uint32_t GetDefaultFrameBufferWidth() override { return 640; }
    // Keeps at most 8 lights and loads each into the next hardware light.
    void SetActiveLights(HGLight** lights, unsigned long count) override;
    void GetActiveLights(HGLight** lights, unsigned long& count) const override;
    void InitFrame() override;
    void Flush() override;
    uint32_t GetXFBHeight() const override { return muXFBHeight; }

    uint32_t Start(sOptions* options);
    // The store the video-mode keys ("WiiVI...") are read from; null: the engine's settings.
    static void SetSettings(const DTIniFile* settings);
    void Stop();
    uint32_t Flip(uint32_t flags);
    void StartAATop();
    void EndAATop();
    void StartAABottom();
    bool IsAATopRendering() const { return mbAATopRendering; }
    void SetFirstFrame(bool first);

    void GetRenderContext(sHGRenderContext& context) const;
    static GXRenderModeObj* GetRenderMode() { return &g_rmode; }
    uint32_t GetWidth() const { return muEFBWidth; }
    uint32_t GetHeight() const { return muEFBHeight; }
    // 1 for the PAL and EuRGB60 formats, 0 otherwise.
    uint32_t GetHardwareDisplayMode() const;
    float GetHardwareRefreshRate() const;
    void SetGammaCorrection(uint32_t gamma);
    bool IsAAEnabled() const;
    // The console's aspect-ratio setting is wide (16:9).
    static bool IsConsoleWidescreen();
    void SetPixelFmt(GXPixelFmt format);
    bool IsStarted() const { return mbStarted; }
    // Frames queued and not yet released.
    uint32_t GetQueuedFrameCount() const;

    // Interrupt callbacks (GPU breakpoint and draw sync, video retraces).
    static void FifoBreakPointCB();
    static void DrawSyncManagerCB(uint16_t token);
    static void VIPreRetraceCB(uint32_t retraceCount);
    static void VIPostRetraceCB(uint32_t retraceCount);

    uint32_t muEFBWidth, muEFBHeight, muXFBHeight;
    HGLight* mpActiveLights[8];
    uint32_t muNbActiveLights;
    uint32_t muFifoSize;
    uint8_t* mpFifo;
    uint8_t* mpXFB[2];
    uint8_t* mpDisplayedXFB;
    uint8_t* mpBackXFB;
    sFrameQueueEntry maFrameQueue[kQueueSize];
    uint16_t muQueueTop;
    uint16_t muQueueBottom;
    bool mbBreakPointArmed;
    bool mb30HzLock;
    uint32_t muAAHalfHeight;
    uint32_t muAABottomHeight;
    uint32_t muAABandOverlap;
    uint32_t muAABottomOffset;
    uint8_t* mpAAStrip;
    bool mbFirstFrame;
    bool mbAATopRendering;
    GXPixelFmt mePixelFmt;
    bool mbDither;
    bool mbVFilter;
    bool mbStarted;

    static GXRenderModeObj g_rmode;
    static const GXColor soVIClearBlack;
    static OSThreadQueue sRenderThreadQueue;
    static uint8_t sbVIWait;
    static uint8_t sbVIReady;
    static uint8_t sbVIDone;
    static uint16_t suVINewToken;
    static uint16_t suVILastCBToken;

private:
    void SetProgressiveMode(uint32_t format, bool aa, bool widescreen);
    void SetInterlaceMode(uint32_t format, bool aa, bool widescreen);
    void QueueFrame();
    void ReleaseOldestFrame();
    void SleepWhileMoreThan(uint32_t limit);
    void FreeBuffers();
    uint8_t* OtherXFB(const uint8_t* xfb) const { return xfb == mpXFB[0] ? mpXFB[1] : mpXFB[0]; }

    static HGGraphicsMgr_SP* spStarted;  // the instance whose callbacks are installed
};
