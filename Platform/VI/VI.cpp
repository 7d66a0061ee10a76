#include "Platform/VI/VI.h"

#include "Platform/OS/OSReset.h"

namespace
{
struct State
{
    bool initialized = false;
    bool black = true;
    bool pendingBlack = true;
    uint32_t tvFormat = VI_TVFORMAT_NTSC;
    uint32_t dtvStatus = 0;
    uint32_t scanMode = VI_SCANMODE_INTERLACE;
    uint32_t retraceCount = 0;
    uint32_t flushCount = 0;
    void* nextFrameBuffer = nullptr;
    void* currentFrameBuffer = nullptr;
    void* pendingFrameBuffer = nullptr;
    VIRetraceCallback pre = nullptr;
    VIRetraceCallback post = nullptr;
};
State gVI;
}  // namespace

extern "C"
{
    void VIInit(void)
    {
        gVI.initialized = true;
    }
    void VIConfigure(const _GXRenderModeObj*) {}

    // Settings reach the "hardware" at the next retrace, as on the console.
    void VIFlush(void)
    {
        ++gVI.flushCount;
        gVI.pendingFrameBuffer = gVI.nextFrameBuffer;
    }

    void VIWaitForRetrace(void)
    {
        if (gVI.pre)
        {
            gVI.pre(gVI.retraceCount);
        }
        ++gVI.retraceCount;
        gVI.black = gVI.pendingBlack;
        gVI.currentFrameBuffer = gVI.pendingFrameBuffer;
        if (gVI.post)
        {
            gVI.post(gVI.retraceCount);
        }
        platform::os::OnRetrace();
    }

    void VISetBlack(int black)
    {
        gVI.pendingBlack = black != 0;
    }
    void VISetNextFrameBuffer(void* frameBuffer)
    {
        gVI.nextFrameBuffer = frameBuffer;
    }
    void* VIGetCurrentFrameBuffer(void)
    {
        return gVI.currentFrameBuffer;
    }
    uint32_t VIGetRetraceCount(void)
    {
        return gVI.retraceCount;
    }
    uint32_t VIGetNextField(void)
    {
        return gVI.retraceCount & 1u;
    }
    uint32_t VIGetTvFormat(void)
    {
        return gVI.tvFormat;
    }
    uint32_t VIGetDTVStatus(void)
    {
        return gVI.dtvStatus;
    }
    uint32_t VIGetScanMode(void)
    {
        return gVI.scanMode;
    }

    VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback callback)
    {
        VIRetraceCallback old = gVI.pre;
        gVI.pre = callback;
        return old;
    }

    VIRetraceCallback VISetPostRetraceCallback(VIRetraceCallback callback)
    {
        VIRetraceCallback old = gVI.post;
        gVI.post = callback;
        return old;
    }
}

namespace platform
{
namespace vi
{
void Reset()
{
    gVI = State();
}
void SetTvFormat(uint32_t format)
{
    gVI.tvFormat = format;
}
void SetDTVStatus(uint32_t status)
{
    gVI.dtvStatus = status;
}
void SetScanMode(uint32_t mode)
{
    gVI.scanMode = mode;
}
bool IsInitialized()
{
    return gVI.initialized;
}
bool IsBlack()
{
    return gVI.black;
}
uint32_t FlushCount()
{
    return gVI.flushCount;
}
}  // namespace vi
}  // namespace platform
