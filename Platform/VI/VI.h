// Stand-in for the console's video interface: TV format, scan mode and cable, the configured video mode,
// the frame buffer scanned out, the black screen, field parity and the pre- and post-retrace callbacks.
//
// Retraces are the interface's interrupts (see Platform/OS/OSThread.h). By default they come at the TV
// mode's rate in real time (59.94 Hz, or 50 Hz for the PAL 50 Hz modes), so a run paces as on the
// console; with the immediate setting a retrace comes at once whenever the engine waits for one; with
// the virtual setting it comes at once too, and the operating system's time base moves one field per
// retrace and not otherwise, so that headless runs see the same frame times whatever the machine's load.
// Settings that a new `VIInit` reads from the environment (a bad value stops the program with a message):
//   PLATFORM_VI_TVFORMAT  NTSC (default), PAL, MPAL or EURGB60: the console's TV format (an MPAL set
//                         shows the NTSC modes: the same lines at the same rate)
//   PLATFORM_VI_SCANMODE  interlace (default) or progressive: the scan mode the console started in
//   PLATFORM_VI_CABLE     composite (default) or component: the digital-cable status (1 for component)
//   PLATFORM_VI_RETRACE   realtime (default), immediate or virtual
// A retrace runs the pre-retrace callback, takes the frame buffer and black setting last flushed, counts
// itself, runs the post-retrace callback and delivers the console buttons (Platform/OS/OSReset.h).
#pragma once

#include <cstdint>

#define VI_TVFORMAT_NTSC 0u
#define VI_TVFORMAT_PAL 1u
#define VI_TVFORMAT_MPAL 2u
#define VI_TVFORMAT_EURGB60 5u

#define VI_SCANMODE_INTERLACE 0u
#define VI_SCANMODE_NON_INTERLACE 1u
#define VI_SCANMODE_PROGRESSIVE 2u

// TV modes of the render-mode record: format in bits 2 and up, scan in bits 0-1 (0 interlaced, 1
// non-interlaced, 2 progressive).
#define VI_TVMODE(format, scan) (((format) << 2) | (scan))
#define VI_TVMODE_NTSC_INT VI_TVMODE(VI_TVFORMAT_NTSC, 0u)
#define VI_TVMODE_NTSC_DS VI_TVMODE(VI_TVFORMAT_NTSC, 1u)
#define VI_TVMODE_NTSC_PROG VI_TVMODE(VI_TVFORMAT_NTSC, 2u)
#define VI_TVMODE_PAL_INT VI_TVMODE(VI_TVFORMAT_PAL, 0u)
#define VI_TVMODE_PAL_DS VI_TVMODE(VI_TVFORMAT_PAL, 1u)
#define VI_TVMODE_MPAL_INT VI_TVMODE(VI_TVFORMAT_MPAL, 0u)
#define VI_TVMODE_EURGB60_INT VI_TVMODE(VI_TVFORMAT_EURGB60, 0u)
#define VI_TVMODE_EURGB60_DS VI_TVMODE(VI_TVFORMAT_EURGB60, 1u)
#define VI_TVMODE_EURGB60_PROG VI_TVMODE(VI_TVFORMAT_EURGB60, 2u)

#define VI_XFBMODE_SF 0u  // single field
#define VI_XFBMODE_DF 1u  // double field

struct _GXRenderModeObj;  // the graphics library's render-mode record (Platform/GX/GX.h)

extern "C"
{
    typedef void (*VIRetraceCallback)(uint32_t retraceCount);

    void VIInit(void);
    // Checks the mode as the interface takes it (TV format of the console, cable, sizes inside the
    // picture); a mode it cannot show stops the program.
    void VIConfigure(const _GXRenderModeObj* mode);
    // Frame buffer and black setting reach the interface at the next retrace.
    void VIFlush(void);
    void VIWaitForRetrace(void);
    void VISetBlack(int black);
    void VISetNextFrameBuffer(void* frameBuffer);
    void* VIGetCurrentFrameBuffer(void);
    uint32_t VIGetRetraceCount(void);
    uint32_t VIGetNextField(void);  // 0 or 1; alternates every retrace
    uint32_t VIGetTvFormat(void);
    uint32_t VIGetDTVStatus(void);  // 1: a component cable is plugged in
    uint32_t VIGetScanMode(void);   // the configured mode's scan; before VIConfigure, the start-up one
    VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback callback);
    VIRetraceCallback VISetPostRetraceCallback(VIRetraceCallback callback);
}

namespace platform
{
namespace vi
{
// Back to power-on state with the test settings: NTSC, composite cable, interlaced, immediate retraces,
// screen black, no callbacks, nothing configured; the environment is not read again.
void Reset();
void SetTvFormat(uint32_t format);
void SetDTVStatus(uint32_t status);
void SetScanMode(uint32_t mode);
// true: retraces at the TV mode's rate in real time; false: at once when waited for.
void SetRealTimeRetraces(bool realTime);
bool IsRealTime();
// Retraces per second of the configured mode (of the TV format before VIConfigure).
double RetraceRate();
bool IsInitialized();
bool IsBlack();
uint32_t FlushCount();
// The last configured mode, null before VIConfigure.
const _GXRenderModeObj* ConfiguredMode();
}  // namespace vi
}  // namespace platform
