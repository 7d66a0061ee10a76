/*
 * Runs the registered devices on the one engine thread and builds sleeping on top of them. A sleep
 * records its queue and keeps the devices running through WaitForDevices until one of their
 * callbacks wakes the same queue. A shared flag marks the time spent inside device functions, so a
 * nested delivery does nothing and a nested wait stops the program.
 */
#include "Platform/OS/OSThread.h"

#include "Platform/OS/OS.h"

namespace
{
const int kMaxDevices = 4;
const platform::os::Device* gDevices[kMaxDevices];
int gDeviceCount = 0;
bool gDelivering = false;  // interrupt callbacks do not nest
OSThreadQueue* gSleepingOn = nullptr;

bool DeliverAll()
{
    if (gDelivering)
    {
        return false;
    }
    gDelivering = true;
    bool any = false;
    for (int i = 0; i < gDeviceCount; ++i)
    {
        // The call stands before the || so that a device still delivers when an earlier one has
        // already reported something.
        any = gDevices[i]->mDeliver() || any;
    }
    gDelivering = false;
    return any;
}

bool IsAwake(void*)
{
    return gSleepingOn == nullptr;
}
}  // namespace

extern "C"
{
    void OSInitThreadQueue(OSThreadQueue* queue)
    {
        queue->head = nullptr;
        queue->tail = nullptr;
    }

    void OSSleepThread(OSThreadQueue* queue)
    {
        if (gDelivering)
        {
            OSPanic(__FILE__, __LINE__, "OSSleepThread: called from an interrupt callback");
        }
        gSleepingOn = queue;
        platform::os::WaitForDevices(&IsAwake, nullptr, "OSSleepThread");
    }

    void OSWakeupThread(OSThreadQueue* queue)
    {
        // Only the queue's address is compared; waking a queue that nobody sleeps on changes
        // nothing.
        if (gSleepingOn == queue)
        {
            gSleepingOn = nullptr;
        }
    }
}

namespace platform
{
namespace os
{
void AddDevice(const Device* device)
{
    for (int i = 0; i < gDeviceCount; ++i)
    {
        if (gDevices[i] == device)
        {
            return;
        }
    }
    if (gDeviceCount == kMaxDevices)
    {
        OSPanic(__FILE__, __LINE__, "AddDevice: more than %d devices", kMaxDevices);
    }
    gDevices[gDeviceCount++] = device;
}

void DeliverInterrupts()
{
    // The disable depth is checked only here. WaitForDevices calls DeliverAll directly, so a wait
    // takes interrupts even while they are disabled.
    if (InterruptDisableDepth() == 0)
    {
        DeliverAll();
    }
}

void WaitForDevices(bool (*done)(void*), void* arg, const char* what)
{
    while (!done(arg))
    {
        if (gDelivering)
        {
            OSPanic(__FILE__, __LINE__, "%s: waits inside an interrupt callback", what);
        }
        // Due events may already satisfy done, so it is asked again before a device is made to
        // bring its next event.
        if (DeliverAll())
        {
            continue;
        }
        bool advanced = false;
        gDelivering = true;
        for (int i = 0; i < gDeviceCount && !advanced; ++i)
        {
            advanced = gDevices[i]->mAdvance();
        }
        gDelivering = false;
        if (!advanced)
        {
            OSPanic(__FILE__, __LINE__, "%s: waits for an event that no device will bring", what);
        }
    }
}

const OSThreadQueue* SleepingOn()
{
    return gSleepingOn;
}
}  // namespace os
}  // namespace platform
