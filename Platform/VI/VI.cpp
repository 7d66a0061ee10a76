/*
 * Models the video interface as a device that produces retraces. Callers set the next frame buffer
 * and blackness, VIFlush makes them pending, and the following retrace makes them current,
 * presents the picture and runs the callbacks. Retraces come at the TV rate in real time, or at
 * once whenever a wait asks for one; in virtual time each also moves the manual clock by one
 * field. All of this lives in one state object, whose settings come from the environment on first
 * use unless Reset came first.
 */
#include "Platform/VI/VI.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Platform/GX/GX.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSReset.h"
#include "Platform/OS/OSThread.h"
#include "Platform/VI/VIPresent.h"

namespace
{
typedef std::chrono::steady_clock Clock;

// Frame buffer and blackness each exist three times: "next" is written by the setters, "pending"
// by VIFlush and "current" (or plain black) by Retrace. Code that skips a stage would show changes
// that were not flushed. The mode member means something only while configured is true, and
// nextDue only matters with real-time retraces.
struct State
{
    bool initialized = false;
    bool settingsRead = false;
    bool realTime = true;
    bool virtualTime = false;  // the time base moves one field per retrace
    bool black = true;
    bool nextBlack = true;
    bool pendingBlack = true;
    uint32_t tvFormat = VI_TVFORMAT_NTSC;
    uint32_t dtvStatus = 0;
    uint32_t scanMode = VI_SCANMODE_INTERLACE;
    bool configured = false;
    GXRenderModeObj mode;
    uint32_t retraceCount = 0;
    uint32_t flushCount = 0;
    void* nextFrameBuffer = nullptr;
    void* currentFrameBuffer = nullptr;
    void* pendingFrameBuffer = nullptr;
    VIRetraceCallback pre = nullptr;
    VIRetraceCallback post = nullptr;
    Clock::time_point nextDue;
};
State gVI;

[[noreturn]] void Refuse(const char* name, const char* value, const char* allowed)
{
    OSReport("%s=\"%s\" is refused: give %s\n", name, value, allowed);
    std::exit(1);
}

// One of the words, by index; the environment is the stand-in's settings file.
uint32_t ReadChoice(const char* name, const char* const* words, const uint32_t* values, int count,
                    uint32_t fallback, const char* allowed)
{
    const char* text = std::getenv(name);
    if (text == nullptr)
    {
        return fallback;
    }
    for (int i = 0; i < count; ++i)
    {
        if (std::strcmp(text, words[i]) == 0)
        {
            return values[i];
        }
    }
    // Refuse ends the program, so no return value is needed for an unknown word.
    Refuse(name, text, allowed);
}

void ReadSettings()
{
    if (gVI.settingsRead)
    {
        return;
    }
    gVI.settingsRead = true;
    static const char* const kFormats[] = {"NTSC", "PAL", "MPAL", "EURGB60"};
    static const uint32_t kFormatValues[] = {VI_TVFORMAT_NTSC, VI_TVFORMAT_PAL, VI_TVFORMAT_MPAL,
                                             VI_TVFORMAT_EURGB60};
    gVI.tvFormat = ReadChoice("PLATFORM_VI_TVFORMAT", kFormats, kFormatValues, 4, VI_TVFORMAT_NTSC,
                              "NTSC, PAL, MPAL or EURGB60");
    static const char* const kScans[] = {"interlace", "progressive"};
    static const uint32_t kScanValues[] = {VI_SCANMODE_INTERLACE, VI_SCANMODE_PROGRESSIVE};
    gVI.scanMode = ReadChoice("PLATFORM_VI_SCANMODE", kScans, kScanValues, 2, VI_SCANMODE_INTERLACE,
                              "interlace or progressive");
    static const char* const kCables[] = {"composite", "component"};
    static const uint32_t kCableValues[] = {0, 1};
    gVI.dtvStatus = ReadChoice("PLATFORM_VI_CABLE", kCables, kCableValues, 2, 0, "composite or component");
    static const char* const kPacing[] = {"realtime", "immediate", "virtual"};
    static const uint32_t kPacingValues[] = {1, 0, 2};
    const uint32_t pacing =
        ReadChoice("PLATFORM_VI_RETRACE", kPacing, kPacingValues, 3, 1, "realtime, immediate or virtual");
    // "immediate" is 0 and leaves both flags false: retraces then come at once and the clock is
    // not touched.
    gVI.realTime = pacing == 1;
    gVI.virtualTime = pacing == 2;
    if (gVI.virtualTime)
    {
        // Retraces at once, and time that only they move: every run sees the same frame times.
        platform::os::UseManualClock(OS_TIMER_CLOCK);
    }
}

uint32_t ModeFormat(uint32_t tvMode)
{
    // The scan mode sits in the low two bits and the format above them: a viTVmode of 6 is format
    // 1 with scan mode 2.
    return tvMode >> 2;
}

Clock::duration Period()
{
    // One field lasts 20 ms at 50 Hz and about 16.68 ms at 60000/1001 Hz.
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / platform::vi::RetraceRate()));
}

void PresentCurrent()
{
    // Retraces can come before VIConfigure; the presenter then gets 640 by 480.
    const uint32_t width = gVI.configured ? gVI.mode.fbWidth : 640;
    const uint32_t height = gVI.configured ? gVI.mode.xfbHeight : 480;
    platform::vi::Present(gVI.currentFrameBuffer, gVI.black, width, height, gVI.retraceCount);
}

void Retrace()
{
    if (gVI.virtualTime)
    {
        // Adding 0.5 before the cast rounds to the nearest tick instead of cutting off.
        platform::os::AdvanceManualTime((OSTime)((double)OS_TIMER_CLOCK / platform::vi::RetraceRate() + 0.5));
    }
    // The pre callback still sees the old count, and a VIFlush made inside it takes effect in this
    // same retrace. The post callback runs with the new count and the new frame buffer, so a flush
    // there waits for the next retrace.
    if (gVI.pre)
    {
        gVI.pre(gVI.retraceCount);
    }
    ++gVI.retraceCount;
    gVI.black = gVI.pendingBlack;
    gVI.currentFrameBuffer = gVI.pendingFrameBuffer;
    PresentCurrent();
    if (gVI.post)
    {
        gVI.post(gVI.retraceCount);
    }
    platform::os::OnRetrace();
}

bool DeliverDue()
{
    // Without real time nothing falls due by itself; retraces then happen only through
    // AdvanceToNextRetrace.
    if (!gVI.realTime || !gVI.initialized)
    {
        return false;
    }
    bool any = false;
    // The time is read once, so slow callbacks cannot keep the loop running forever.
    const Clock::time_point now = Clock::now();
    while (gVI.nextDue <= now)
    {
        // The period is added to the old due time, not to the present, so lateness does not add
        // up. A thread that comes back three periods late gets three retraces in a row.
        gVI.nextDue += Period();
        Retrace();
        any = true;
    }
    return any;
}

bool AdvanceToNextRetrace()
{
    if (gVI.realTime)
    {
        if (!gVI.initialized)
        {
            // Before VIInit there is no schedule, so the due time becomes now and the sleep
            // returns at once.
            gVI.nextDue = Clock::now();
        }
        std::this_thread::sleep_until(gVI.nextDue);
        gVI.nextDue += Period();
    }
    Retrace();
    // Another retrace can be made at any time, so while this device is registered WaitForDevices
    // does not run out of events.
    return true;
}

const platform::os::Device kVideo = {&DeliverDue, &AdvanceToNextRetrace};

bool RetraceCameAfter(void* start)
{
    // Testing for inequality keeps working when the 32-bit count wraps to 0.
    return gVI.retraceCount != *static_cast<uint32_t*>(start);
}

[[noreturn]] void RefuseMode(const char* why, uint32_t a, uint32_t b)
{
    OSPanic(__FILE__, __LINE__, "VIConfigure: %s (%u, %u)", why, a, b);
}
}  // namespace

extern "C"
{
    void VIInit(void)
    {
        ReadSettings();
        platform::os::AddDevice(&kVideo);
        // Repeated calls keep the running schedule, and AddDevice ignores the second registration.
        if (!gVI.initialized)
        {
            gVI.initialized = true;
            gVI.nextDue = Clock::now() + Period();
        }
    }

    void VIConfigure(const _GXRenderModeObj* mode)
    {
        const uint32_t format = ModeFormat(mode->viTVmode);
        const uint32_t scan = mode->viTVmode & 3u;
        // A console set to PAL or EURGB60 takes modes of either format.
        const bool palFamily = (gVI.tvFormat == VI_TVFORMAT_PAL || gVI.tvFormat == VI_TVFORMAT_EURGB60) &&
                               (format == VI_TVFORMAT_PAL || format == VI_TVFORMAT_EURGB60);
        // An MPAL console scans 525 lines at 59.94 Hz, as NTSC does: it shows the NTSC modes.
        const bool mpalShowsNtsc = gVI.tvFormat == VI_TVFORMAT_MPAL && format == VI_TVFORMAT_NTSC;
        if (format != gVI.tvFormat && !palFamily && !mpalShowsNtsc)
        {
            RefuseMode("the mode's TV format is not the console's", format, gVI.tvFormat);
        }
        if (scan == 3)
        {
            RefuseMode("no such scan mode", scan, 0);
        }
        if (scan == VI_SCANMODE_PROGRESSIVE && gVI.dtvStatus != 1)
        {
            RefuseMode("progressive scan needs the component cable (status, mode)", gVI.dtvStatus, scan);
        }
        // The low four bits are zero only for multiples of 16: 640 passes, while 650 leaves 10 and
        // is refused.
        if (mode->fbWidth == 0 || mode->fbWidth > 720 || (mode->fbWidth & 15) != 0)
        {
            RefuseMode("frame-buffer width is not a multiple of 16 up to 720", mode->fbWidth, 0);
        }
        // Origin and width count together: 40 + 640 fits the line, 100 + 640 = 740 does not.
        if (mode->viWidth == 0 || mode->viXOrigin + mode->viWidth > 720)
        {
            RefuseMode("the picture is wider than the 720-pixel line (origin, width)", mode->viXOrigin,
                       mode->viWidth);
        }
        // Only the PAL format outside progressive scan has 574 lines; EURGB60 gets 480 like the
        // rest.
        const uint32_t lines = format == VI_TVFORMAT_PAL && scan != VI_SCANMODE_PROGRESSIVE ? 574u : 480u;
        if (mode->viHeight == 0 || mode->viYOrigin + mode->viHeight > lines)
        {
            RefuseMode("the picture is taller than the TV mode's lines (origin, height)", mode->viYOrigin,
                       mode->viHeight);
        }
        // In the non-interlaced mode the frame buffer holds half the VI height: an XFB height of
        // 240 needs a VI height of 480.
        const uint32_t expected = scan == VI_SCANMODE_NON_INTERLACE ? 2u * mode->xfbHeight : mode->xfbHeight;
        if (mode->viHeight != expected)
        {
            RefuseMode("the VI height does not match the XFB height (VI, XFB)", mode->viHeight,
                       mode->xfbHeight);
        }
        if (mode->efbHeight == 0 || mode->efbHeight > 528 || mode->xfbHeight == 0 || mode->xfbHeight > 574)
        {
            RefuseMode("EFB or XFB height out of range", mode->efbHeight, mode->xfbHeight);
        }
        // The mode is copied only after every check has passed, so the caller's object need not
        // outlive the call. From here on it also decides the retrace rate.
        gVI.mode = *mode;
        gVI.configured = true;
        gVI.scanMode = scan;
    }

    void VIFlush(void)
    {
        ++gVI.flushCount;
        // Setter calls made after this flush stay invisible until the next one. Two flushes before
        // a retrace leave only the later values.
        gVI.pendingFrameBuffer = gVI.nextFrameBuffer;
        gVI.pendingBlack = gVI.nextBlack;
    }

    void VIWaitForRetrace(void)
    {
        ReadSettings();
        // Registering here lets the wait work without an earlier VIInit.
        platform::os::AddDevice(&kVideo);
        // A retrace that is already due ends the wait too, because WaitForDevices delivers due
        // events before it sleeps for new ones.
        uint32_t start = gVI.retraceCount;
        platform::os::WaitForDevices(&RetraceCameAfter, &start, "VIWaitForRetrace");
    }

    void VISetBlack(int black)
    {
        gVI.nextBlack = black != 0;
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
        // The field is the parity of the retrace count, so it alternates with each retrace.
        return gVI.retraceCount & 1u;
    }
    uint32_t VIGetTvFormat(void)
    {
        ReadSettings();
        return gVI.tvFormat;
    }
    uint32_t VIGetDTVStatus(void)
    {
        ReadSettings();
        return gVI.dtvStatus;
    }
    uint32_t VIGetScanMode(void)
    {
        ReadSettings();
        return gVI.scanMode;
    }

    VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback callback)
    {
        // The old callback is returned so that the caller can chain or restore it. Null is
        // accepted and turns the callback off, as Retrace tests for it.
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
    ResetPresenter();
    gVI = State();
    // Marked as read so that the environment cannot change the defaults a test starts from. The
    // device stays registered with the OS layer; adding it again is harmless.
    gVI.settingsRead = true;
    gVI.realTime = false;
}
void SetTvFormat(uint32_t format)
{
    // Reading first matters: a later first read would replace the value stored here.
    ReadSettings();
    gVI.tvFormat = format;
}
void SetDTVStatus(uint32_t status)
{
    ReadSettings();
    gVI.dtvStatus = status;
}
void SetScanMode(uint32_t mode)
{
    ReadSettings();
    gVI.scanMode = mode;
}
void SetRealTimeRetraces(bool realTime)
{
    ReadSettings();
    gVI.realTime = realTime;
    // The schedule restarts one period from now, so switching real time on does not deliver a
    // backlog of old retraces.
    gVI.nextDue = Clock::now() + Period();
}
bool IsRealTime()
{
    ReadSettings();
    return gVI.realTime;
}
double RetraceRate()
{
    // A configured mode outranks the console's format: a PAL console showing an EURGB60 mode runs
    // at 59.94 Hz, not 50.
    const uint32_t format = gVI.configured ? ModeFormat(gVI.mode.viTVmode) : gVI.tvFormat;
    return format == VI_TVFORMAT_PAL ? 50.0 : 60000.0 / 1001.0;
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
const _GXRenderModeObj* ConfiguredMode()
{
    // The pointer leads into the live state, so a later VIConfigure or Reset changes what it
    // shows.
    return gVI.configured ? &gVI.mode : nullptr;
}
}  // namespace vi
}  // namespace platform
