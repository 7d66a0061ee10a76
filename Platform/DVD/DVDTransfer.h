// The drive's transfer engine (inside the disc stand-in only): a worker moves the bytes of one queued read into
// its destination while the caller works on, as the console's drive does by DMA, and the caller reads the
// pieces the worker has not begun once it needs the bytes. What a caller sees does not change: the stand-in
// still completes commands only in its polls, on the caller's thread. A poll whose read still has a piece
// moving waits for it only as long as the caller would take to read that piece itself: then the read
// completes at a later poll, as a drive's read that is not done yet. The worker is no library thread: the process still counts as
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
// one only when the worker still polls). Only while TransferIdle(). A worker kept from its processor while
// it holds the engine's lock leaves the read to the caller: no transfer is held then.
void StartTransfer(const TransferJob& job);
// Completes the held transfer and takes its result (*got: the bytes read before the file's end or an error
// stopped it; bytes past the file's end are left to the caller). False, with the transfer still held, when
// the worker is still reading a piece after the time the caller would have taken to read it itself: a later
// call completes it. Only while a transfer is held.
bool TryTakeTransfer(uint32_t* got);
// Waits until the held transfer, if any, has stopped writing, and forgets it. After this no byte lands in its
// destination.
void DropTransfer();

// Test seam: where a held worker stops, as a worker kept from a processor does: after it has taken a piece
// and before its read starts, inside its read (half of the piece read), or while it takes a piece, under
// the lock it shares with the caller. WorkerHeld: it is stopped so, or still settling the piece it stopped
// on (false again once it has read it or left it to the caller).
enum HoldPoint : int32_t
{
    kHoldNone = 0,
    kHoldPieceTaken = 1,
    kHoldReadBegun = 2,
    kHoldUnderLock = 3,
};
// HoldWorker(true): held after taking a piece.
void HoldWorker(bool hold);
void HoldWorkerAt(HoldPoint point);
bool WorkerHeld();
// Test seam: the worker has polled its time after its last piece and sleeps, or is about to.
bool WorkerAsleep();
// Test seam: how many times TryTakeTransfer has left a read to a later call, the worker still moving its piece
// (a busy machine kept it from its processor).
uint32_t LateTakes();
}  // namespace dvd
}  // namespace platform
