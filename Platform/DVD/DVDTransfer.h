// The drive's transfer engine (inside the disc stand-in only): a worker moves the bytes of one queued read into
// its destination while the caller works on, as the console's drive does by DMA, and the caller reads the
// pieces the worker has not begun once it needs the bytes. What a caller sees does not change: the stand-in
// still completes commands only in its polls, on the caller's thread; a poll that completes a read whose
// bytes are still moving waits for them. The worker is no library thread: the process still counts as
// single-threaded (see DVDTransfer.cpp).
//
// Not thread-safe for callers: every function is called from the thread that uses the disc library.
#pragma once

#include <cstdint>

namespace platform
{
namespace dvd
{
struct TransferJob
{
    uint64_t seq;  // the command's issue number
    int fd;
    uint8_t* dst;
    uint32_t length;
    uint32_t offset;
};

// Reads length bytes at offset into dst, as far as the file goes; returns how many came.
uint32_t ReadFully(int fd, uint8_t* dst, uint32_t length, uint32_t offset);

// True when a transfer (started, running or finished but not taken) is held for the command seq.
bool TransferHeldFor(uint64_t seq);
// True when no transfer is held: a new one may start.
bool TransferIdle();
// Starts moving the bytes of job in the background (a job under 1 MiB that comes a while after the last
// one only when the worker still polls). Only while TransferIdle().
void StartTransfer(const TransferJob& job);
// Waits for the held transfer and takes its result: the bytes read before the file's end or an error
// stopped it. Bytes past the file's end are left to the caller. Only while a transfer is held.
uint32_t TakeTransfer();
// Waits until the held transfer, if any, has stopped writing, and forgets it. After this no byte lands in its
// destination.
void DropTransfer();

// Test seam: while hold is set, the worker stops after it has taken a piece and before its read starts, as a
// worker kept from a processor does. WorkerHeld: it is stopped so, or still settling the piece it stopped
// on (false again once it has read it or left it to the caller).
void HoldWorker(bool hold);
bool WorkerHeld();
// Test seam: the worker has polled its time after its last piece and sleeps, or is about to.
bool WorkerAsleep();
}  // namespace dvd
}  // namespace platform
