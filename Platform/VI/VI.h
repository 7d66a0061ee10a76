// Stand-in for the console's video interface. Headless: a retrace happens when the engine waits for one
// (VIWaitForRetrace), never on a timer, so runs are deterministic. Each retrace runs the pre- and
// post-retrace callbacks and is the point at which the OS stand-in delivers button presses.
#pragma once

#include <cstdint>

#define VI_TVFORMAT_NTSC 0u
#define VI_TVFORMAT_PAL 1u
#define VI_TVFORMAT_MPAL 2u
#define VI_TVFORMAT_EURGB60 5u

#define VI_SCANMODE_INTERLACE 0u
#define VI_SCANMODE_NON_INTERLACE 1u
#define VI_SCANMODE_PROGRESSIVE 2u

struct _GXRenderModeObj;  // the graphics library's render-mode record

extern "C"
{
    typedef void (*VIRetraceCallback)(uint32_t retraceCount);

    void VIInit(void);
    void VIConfigure(const _GXRenderModeObj* mode);
    void VIFlush(void);
    void VIWaitForRetrace(void);
    void VISetBlack(int black);
    void VISetNextFrameBuffer(void* frameBuffer);
    void* VIGetCurrentFrameBuffer(void);
    uint32_t VIGetRetraceCount(void);
    uint32_t VIGetNextField(void);  // 0 or 1; alternates every retrace
    uint32_t VIGetTvFormat(void);
    uint32_t VIGetDTVStatus(void);  // 1: a component cable is plugged in
    uint32_t VIGetScanMode(void);
    VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback callback);
    VIRetraceCallback VISetPostRetraceCallback(VIRetraceCallback callback);
}

namespace platform
{
namespace vi
{
// Back to power-on state: NTSC, no component cable, interlaced, screen black, no callbacks.
void Reset();
void SetTvFormat(uint32_t format);
void SetDTVStatus(uint32_t status);
void SetScanMode(uint32_t mode);
bool IsInitialized();
bool IsBlack();
uint32_t FlushCount();
}  // namespace vi
}  // namespace platform
