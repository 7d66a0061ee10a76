// Stand-in for the console's thread queues, and the host's model of the devices that interrupt the one
// engine thread.
//
// The console's GPU and video interface raise interrupts at their own pace; here they are "devices" of the
// stand-ins (GX, VI) that deliver their events at interrupt points: when interrupts are enabled again
// (OSRestoreInterrupts, OSEnableInterrupts), and while the thread waits (OSSleepThread, VIWaitForRetrace,
// GXDrawDone, a full command FIFO). A wait that no device can end stops loudly instead of hanging.
#pragma once

#include <cstdint>

extern "C"
{
    // Threads that sleep until woken; the engine's one thread is the only sleeper here.
    struct OSThreadQueue
    {
        void* head;
        void* tail;
    };
    void OSInitThreadQueue(OSThreadQueue* queue);
    // Sleeps until OSWakeupThread(queue). Interrupts are taken while asleep, whatever the caller disabled.
    void OSSleepThread(OSThreadQueue* queue);
    // Wakes every thread sleeping on the queue (callable from interrupt callbacks).
    void OSWakeupThread(OSThreadQueue* queue);
}

namespace platform
{
namespace os
{
// A device of the stand-ins. Both functions run the device's interrupt callbacks.
struct Device
{
    // Delivers what has become due by now; true when anything happened.
    bool (*mDeliver)();
    // Brings the device's next event about (waiting for it in real time when the device is paced) and
    // delivers it; false when the device has nothing coming.
    bool (*mAdvance)();
};
// Devices are asked in the order they were added. Adding one twice changes nothing.
void AddDevice(const Device* device);
// An interrupt point: every device delivers what is due (not while interrupts are disabled or already
// being delivered).
void DeliverInterrupts();
// Runs the devices until done(arg) holds: what is due first, then each device's next event in turn. When
// no device has anything coming, stops the program naming `what`.
void WaitForDevices(bool (*done)(void*), void* arg, const char* what);
// The queue the thread sleeps on, null when awake.
const OSThreadQueue* SleepingOn();
}  // namespace os
}  // namespace platform
