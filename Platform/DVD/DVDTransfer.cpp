#include "Platform/DVD/DVDTransfer.h"
#include "Platform/OS/OSArena.h"

#include "Platform/OS/OSKernelThread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

// The worker is a bare kernel thread (OSKernelThread.h): its code touches no thread-local storage and is
// kept out of the sanitizers' reach.
#define DVD_WORKER_CODE __attribute__((noinline, no_sanitize("address", "undefined")))

namespace platform
{
namespace dvd
{
namespace
{
// A transfer is handed out in pieces to whichever side asks: the worker, which starts at once, and the
// caller, once it needs the bytes. A worker that a busy machine keeps from a processor then costs no more
// than reading on the caller's thread: the caller reads every piece the worker has not begun, the one the
// worker took but has not started reading included (exactly one of them reads it, settled by the worker's
// claim word). A read the worker has started and not finished by the time the caller would have read that
// piece itself is not waited for: the poll leaves the transfer held and a later poll completes it, so a
// worker that a busy machine takes off its processor inside a read holds up the read's completion, never
// the caller. (The caller cannot read such a piece itself: the worker's late write of it could land after
// the destination has been handed on and changed.)
constexpr uint32_t kPiece = 64 * 1024;

// A piece of 64 KiB takes some ten microseconds, more on a busy machine. The caller polls for many times
// that before it sleeps, and the worker, between the reads of a streamed file, for as long as the caller
// takes to issue the next one: a hand-over then costs no wake-up. Between two reads of a load the caller
// also steps the sound library and checks what came, often more than 20 us on a busy machine: a worker
// that slept by then cost each read a wake-up (a system call and a switch, on both sides). Neither yields
// while it polls (that would hand the processor to other programs).
constexpr int64_t kCallerPollNs = 200000;
constexpr int64_t kWorkerPollNs = 200000;
// A worker that sleeps is woken for a transfer of at least kWakeBytes, or for one that follows the last
// within kChainUs (the next chunk of a long read, issued as the last completes: the worker then keeps
// polling through the rest). The wake-up is a system call that cost the caller 10 us on a quiet machine
// and 100-200 us on a busy one, where the caller reads a 128 KiB chunk in about 25 us itself: a chunk that
// comes a while after the last (a compressed image, inflated between its chunks) is left to the caller.
// A worker still polling takes any transfer.
constexpr uint32_t kWakeBytes = 1024 * 1024;
constexpr uint64_t kChainUs = 50;
// A worker woken less than this ago is not woken again: on a busy machine a woken worker may wait long
// for a processor, and each chunk of a long read woke it once more (a system call each time).
constexpr uint64_t kRewakeUs = 200;
constexpr uint32_t kStackBytes = 64 * 1024;

struct Piece
{
    int fd;
    uint8_t* dst;
    uint32_t start;  // within the transfer
    uint32_t length;
    uint32_t offset;  // in the file
};

// The worker's claim on the piece it took: taken, the caller may still read it instead; reading, the
// worker's read has started and the caller waits for it.
enum WorkerClaim : int32_t
{
    kNoClaim = 0,
    kTaken = 1,
    kReading = 2,
};

struct Engine
{
    // Under mLock (a spin lock: it is held for a few instructions). mOpen and mBusy are also futex words,
    // polled without the lock.
    int32_t mLock = 0;
    TransferJob mJob{};
    uint32_t mNext = 0;  // bytes of the job handed out
    uint32_t mEnd = 0;   // where the bytes read stop: the job's length, or a file's end or error before it
                         // (lowered atomically, without mLock)
    int32_t mOpen = 0;   // pieces are left to hand out
    int32_t mBusy = 0;   // pieces being read
    // The piece the worker took (under mLock) and the state of its claim on it.
    Piece mWorkerPiece{};
    int32_t mWorkerClaim = 0;  // a WorkerClaim value
    int32_t mWorkerSleeping = 0;
    int32_t mCallerSleeping = 0;
    // The caller's thread only.
    bool mHeld = false;  // a transfer was started and not yet taken or dropped
    bool mStarted = false;
    bool mForked = false;  // a forked child starts no worker: the caller reads every piece
    bool mClosed = false;  // the held transfer hands out no more pieces; what is left is the worker's read
    uint64_t mOwnTicksPerKiB = 0;  // how long the caller's own reads take, smoothed
    uint64_t mPolledTicks = 0;     // how long the polls of the held transfer have waited for the worker
    uint64_t mLastEnd = 0;   // when the last transfer was taken or dropped, in ticks
    uint64_t mLastWake = 0;  // when the caller last woke the worker, in ticks
};

Engine gEngine;
std::once_flag gForkHandlers;

DVD_WORKER_CODE int32_t Load(const int32_t* p)
{
    return __atomic_load_n(p, __ATOMIC_SEQ_CST);
}

DVD_WORKER_CODE void Store(int32_t* p, int32_t v)
{
    __atomic_store_n(p, v, __ATOMIC_SEQ_CST);
}

DVD_WORKER_CODE int32_t Add(int32_t* p, int32_t v)
{
    return __atomic_add_fetch(p, v, __ATOMIC_SEQ_CST);
}


// Polls measure time on the processor's time-stamp counter: a read of it is one instruction, where a clock
// read made by a system call would cost each poll a kernel entry. Its rate is measured once on the
// caller's thread, with the C library's clock, before the worker starts; 0 until then.
uint64_t gTicksPerUs = 0;

DVD_WORKER_CODE uint64_t Ticks()
{
    return __builtin_ia32_rdtsc();
}

void MeasureTicks()
{
    if (gTicksPerUs != 0)
    {
        return;
    }
    timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    const uint64_t t0 = Ticks();
    int64_t ns = 0;
    do
    {
        clock_gettime(CLOCK_MONOTONIC, &b);
        ns = int64_t(b.tv_sec - a.tv_sec) * 1000000000 + (b.tv_nsec - a.tv_nsec);
    } while (ns < 100000);
    const uint64_t perUs = (Ticks() - t0) * 1000 / uint64_t(ns);
    // A counter that does not tick at a steady rate of some hundred MHz or more is not used: the polls
    // then count their iterations instead.
    gTicksPerUs = perUs >= 100 && perUs <= 100000 ? perUs : 1;
}

// The end of a poll of ns nanoseconds, in ticks; without a measured rate, in iterations (one per 50 ns).
DVD_WORKER_CODE uint64_t PollEnd(int64_t ns, uint64_t* step)
{
    const uint64_t perUs = __atomic_load_n(&gTicksPerUs, __ATOMIC_RELAXED);
    if (perUs > 1)
    {
        *step = 0;
        return Ticks() + uint64_t(ns) * perUs / 1000;
    }
    *step = 1;
    return uint64_t(ns) / 50;
}

DVD_WORKER_CODE void Relax()
{
    __builtin_ia32_pause();
}

DVD_WORKER_CODE void Lock(Engine& e)
{
    while (__atomic_exchange_n(&e.mLock, 1, __ATOMIC_ACQUIRE) != 0)
    {
        while (__atomic_load_n(&e.mLock, __ATOMIC_RELAXED) != 0)
        {
            Relax();
        }
    }
}

// The caller's lock, bounded: false once `until` (in ticks) has passed with the lock still held (by a worker
// taken off its processor inside its few instructions under it).
bool LockUntil(Engine& e, uint64_t until)
{
    while (__atomic_exchange_n(&e.mLock, 1, __ATOMIC_ACQUIRE) != 0)
    {
        while (__atomic_load_n(&e.mLock, __ATOMIC_RELAXED) != 0)
        {
            if (Ticks() >= until)
            {
                return false;
            }
            Relax();
        }
    }
    return true;
}

DVD_WORKER_CODE void Unlock(Engine& e)
{
    __atomic_store_n(&e.mLock, 0, __ATOMIC_RELEASE);
}

DVD_WORKER_CODE void Wake(int32_t* word, int32_t* sleeping)
{
    if (Load(sleeping) != 0)
    {
        os::FutexWake(word);
    }
}

// Polls *word for a while, then sleeps on it, until it equals wanted. The while is the thread's own
// polling: time the thread spent kept from its processor (a gap of more than kDescheduledUs between two
// looks at the clock) does not count. A worker that a busy machine took off its processor used to find
// its time over as soon as it ran again, and slept between two chunks of a long read, which then went on
// without it.
constexpr uint64_t kDescheduledUs = 20;

DVD_WORKER_CODE void WaitUntil(int32_t* word, int32_t wanted, int64_t pollNs, int32_t* sleeping)
{
    uint64_t step = 0;
    uint64_t until = PollEnd(pollNs, &step);
    uint64_t polled = 0;
    uint64_t looked = step != 0 ? 0 : Ticks();
    const uint64_t gap = kDescheduledUs * __atomic_load_n(&gTicksPerUs, __ATOMIC_RELAXED);
    for (unsigned i = 1; Load(word) != wanted; ++i)
    {
        polled += step;
        bool over = false;
        if ((i & 15u) == 0)
        {
            if (step != 0)
            {
                over = polled >= until;
            }
            else
            {
                const uint64_t now = Ticks();
                if (now - looked > gap)
                {
                    until += now - looked;
                }
                looked = now;
                over = now >= until;
            }
        }
        if (over)
        {
            for (;;)
            {
                Store(sleeping, 1);
                const int32_t seen = Load(word);
                if (seen == wanted)
                {
                    break;
                }
                os::FutexWait(word, seen);
            }
            Store(sleeping, 0);
            return;
        }
        Relax();
    }
}

// Hands out the next piece of the job; false when none is left. Under mLock.
DVD_WORKER_CODE bool Claim(Engine& e, Piece& p)
{
    if (Load(&e.mOpen) == 0)
    {
        return false;
    }
    p.fd = e.mJob.fd;
    p.start = e.mNext;
    p.length = e.mJob.length - e.mNext < kPiece ? e.mJob.length - e.mNext : kPiece;
    p.dst = e.mJob.dst + p.start;
    p.offset = e.mJob.offset + p.start;
    e.mNext += p.length;
    if (e.mNext >= e.mJob.length)
    {
        Store(&e.mOpen, 0);
    }
    Add(&e.mBusy, 1);
    return true;
}

// The piece's bytes, as far as the file goes (ReadFully without the C library).
DVD_WORKER_CODE uint32_t WorkerRead(const Piece& p)
{
    uint32_t got = 0;
    while (got < p.length)
    {
        const uint64_t at = uint64_t(p.offset) + got;
        const long n = os::KernelCall(SYS_pread64, p.fd, long(p.dst + got), long(p.length - got), long(uint32_t(at)),
                               long(uint32_t(at >> 32)));
        if (n == -4)  // EINTR
        {
            continue;
        }
        if (n <= 0)
        {
            break;
        }
        got += uint32_t(n);
    }
    return got;
}

// Books a piece read (n of its bytes came). Without mLock.
DVD_WORKER_CODE void Book(Engine& e, const Piece& p, uint32_t n)
{
    if (n < p.length)
    {
        uint32_t end = __atomic_load_n(&e.mEnd, __ATOMIC_SEQ_CST);
        while (p.start + n < end &&
               !__atomic_compare_exchange_n(&e.mEnd, &end, p.start + n, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
        {
        }
    }
    if (Add(&e.mBusy, -1) == 0)
    {
        Wake(&e.mBusy, &e.mCallerSleeping);
    }
}

DVD_WORKER_CODE bool ChangeClaim(Engine& e, int32_t from, int32_t to)
{
    return __atomic_compare_exchange_n(&e.mWorkerClaim, &from, to, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

// Test seam: while set, the worker stops after taking a piece and before claiming it for reading.
int32_t gHoldWorker = 0;
int32_t gWorkerHeld = 0;  // the worker is held, or still settling the piece it was held on

// The caller's own reads, smoothed: how long it would take to read a piece itself.
void NoteOwnRead(Engine& e, uint32_t bytes, uint64_t ticks)
{
    if (bytes < 1024)
    {
        return;
    }
    const uint64_t perKiB = ticks / (bytes / 1024);
    e.mOwnTicksPerKiB = e.mOwnTicksPerKiB == 0 ? perKiB : (e.mOwnTicksPerKiB * 7 + perKiB) / 8;
}

uint64_t OwnReadDeadline(const Engine& e);

// Reads pieces of the job until none is left to hand out (either side). The worker marks the piece it
// takes, so that the caller can read it instead until the worker's read starts. The caller waits for the
// lock only as long as it would take to read a piece itself when bounded: false when it could not take it.
DVD_WORKER_CODE bool ReadPieces(Engine& e, bool worker, bool bounded = false)
{
    for (;;)
    {
        Piece p;
        if (worker && Load(&e.mOpen) == 0)
        {
            return true;
        }
        const uint64_t until = worker || !bounded ? 0 : OwnReadDeadline(e);
        if (until == 0)
        {
            Lock(e);
        }
        else if (!LockUntil(e, until))
        {
            return false;
        }
        const bool claimed = Claim(e, p);
        bool heldUnderLock = false;
        if (claimed && worker)
        {
            e.mWorkerPiece = p;
            Store(&e.mWorkerClaim, kTaken);
            if (Load(&gHoldWorker) == kHoldUnderLock)
            {
                heldUnderLock = true;
                Store(&gWorkerHeld, 1);
                while (Load(&gHoldWorker) == kHoldUnderLock)
                {
                    Relax();
                }
            }
        }
        Unlock(e);
        if (!claimed)
        {
            return true;
        }
        if (!worker)
        {
            const uint64_t t0 = Ticks();
            Book(e, p, WorkerRead(p));
            NoteOwnRead(e, p.length, Ticks() - t0);
            continue;
        }
        bool held = heldUnderLock || Load(&gHoldWorker) == kHoldPieceTaken;
        if (held && !heldUnderLock)
        {
            Store(&gWorkerHeld, 1);
            while (Load(&gHoldWorker) == kHoldPieceTaken)
            {
                Relax();
            }
        }
        if (ChangeClaim(e, kTaken, kReading))
        {
            uint32_t n = 0;
            if (Load(&gHoldWorker) == kHoldReadBegun)
            {
                // Half the piece, then the hold: a worker taken off its processor inside its read.
                Piece first = p;
                first.length = p.length / 2;
                n = WorkerRead(first);
                if (!held)
                {
                    held = true;
                    Store(&gWorkerHeld, 1);
                }
                while (Load(&gHoldWorker) == kHoldReadBegun)
                {
                    Relax();
                }
                if (n == first.length)
                {
                    Piece rest = p;
                    rest.start += n;
                    rest.length -= n;
                    rest.dst += n;
                    rest.offset += n;
                    n += WorkerRead(rest);
                }
            }
            else
            {
                n = WorkerRead(p);
            }
            Store(&e.mWorkerClaim, kNoClaim);
            Book(e, p, n);
        }
        if (held)
        {
            Store(&gWorkerHeld, 0);
        }
    }
}

// The caller takes over the piece the worker took and has not started: it reads it (or, dropping the
// transfer, lets it go unread) and books it in the worker's place.
void TakeOverWorkerPiece(Engine& e, bool read)
{
    if (!ChangeClaim(e, kTaken, kNoClaim))
    {
        return;
    }
    const Piece p = e.mWorkerPiece;
    if (read)
    {
        Book(e, p, WorkerRead(p));
    }
    else if (Add(&e.mBusy, -1) == 0)
    {
        Wake(&e.mBusy, &e.mCallerSleeping);
    }
}

DVD_WORKER_CODE int Run(void* arg)
{
    Engine& e = *static_cast<Engine*>(arg);
    // A batch thread: the caller's wake-up does not hand it the caller's processor (a woken worker used to
    // take it, and the two then took turns on one processor); the caller reads the pieces the worker has
    // not taken.
    const sched_param batch = {0};
    os::KernelCall(SYS_sched_setscheduler, 0, SCHED_BATCH, long(&batch), 0, 0);
    for (;;)
    {
        WaitUntil(&e.mOpen, 1, kWorkerPollNs, &e.mWorkerSleeping);
        ReadPieces(e, true);
    }
    return 0;
}

bool StartWorker(Engine& e)
{
    return os::StartKernelThread(Run, &e, kStackBytes);
}

// Waits until no piece is being read.
void WaitUntilQuiet(Engine& e)
{
    WaitUntil(&e.mBusy, 0, kCallerPollNs, &e.mCallerSleeping);
}

// How long a poll waits for the worker: as long as the caller would take to read the worker's piece itself
// (40 us at least, about a file read's whole chunk). In ticks from now; 0 without a clock to bound it by.
constexpr uint64_t kLeastOwnReadUs = 40;

uint64_t OwnReadDeadline(const Engine& e)
{
    const uint64_t perUs = gTicksPerUs;
    if (perUs <= 1)
    {
        return 0;
    }
    const uint64_t own = e.mOwnTicksPerKiB * (kPiece / 1024);  // a piece is at most this long
    return Ticks() + std::max(kLeastOwnReadUs * perUs, own);
}

// Polls until no piece is being read, until the deadline; false when a piece is still being read then.
// Once the polls of a transfer have found the worker's piece unfinished for kCallerPollNs in all, the
// caller sleeps until the deadline instead (woken when the piece is read): a worker that waits for the
// caller's own processor then gets it, where polls in a row kept it from it.
bool QuietUntil(Engine& e, uint64_t until)
{
    if (until == 0)
    {
        WaitUntilQuiet(e);
        return true;
    }
    const uint64_t start = Ticks();
    const bool sleep = e.mPolledTicks >= uint64_t(kCallerPollNs) * gTicksPerUs / 1000;
    while (Load(&e.mBusy) != 0)
    {
        const uint64_t now = Ticks();
        if (now >= until)
        {
            e.mPolledTicks += now - start;
            return false;
        }
        if (sleep)
        {
            Store(&e.mCallerSleeping, 1);
            const int32_t busy = Load(&e.mBusy);
            if (busy != 0)
            {
                os::FutexWaitFor(&e.mBusy, busy, (until - now) * 1000 / gTicksPerUs);
            }
            Store(&e.mCallerSleeping, 0);
            continue;
        }
        Relax();
    }
    return true;
}

// A forked child (a death test's) has no worker and starts none. The prepare handler lets the pieces being
// read finish and keeps the lock until the fork is done; the child goes on with what is left of the job and
// reads it on its own thread.
void BeforeFork()
{
    if (gEngine.mStarted)
    {
        Lock(gEngine);
        while (Load(&gEngine.mBusy) != 0)
        {
            Unlock(gEngine);
            WaitUntilQuiet(gEngine);
            Lock(gEngine);
        }
    }
}

void AfterForkInParent()
{
    if (gEngine.mStarted)
    {
        Unlock(gEngine);
    }
}

void AfterForkInChild()
{
    gEngine.mLock = 0;
    gEngine.mWorkerSleeping = 0;
    gEngine.mCallerSleeping = 0;
    gEngine.mStarted = false;
    gEngine.mForked = true;
}

// Ends the held transfer: the caller reads what is left (or, dropping it, no more is handed out), takes
// over the piece the worker took and has not begun, then waits for a piece the worker is reading: for as
// long as it would take to read it itself when wait is false (false then if the piece is still being read:
// the transfer stays held, with nothing left for the caller), else until it is read. *end: where the bytes
// read stop.
bool Finish(Engine& e, bool read, bool wait, uint32_t* end)
{
    if (!e.mClosed)
    {
        if (read && !ReadPieces(e, false, !wait))
        {
            return false;
        }
        if (!read)
        {
            Lock(e);
            Store(&e.mOpen, 0);
            Unlock(e);
        }
        TakeOverWorkerPiece(e, read);
        e.mClosed = true;
    }
    if (wait)
    {
        WaitUntilQuiet(e);
    }
    else if (!QuietUntil(e, OwnReadDeadline(e)))
    {
        return false;
    }
    e.mHeld = false;
    e.mClosed = false;
    const uint32_t stop = __atomic_load_n(&e.mEnd, __ATOMIC_SEQ_CST);
    platform::os::DeviceWriteEnds(e.mJob.dst, e.mJob.length);
    e.mLastEnd = Ticks();
    *end = stop;
    return true;
}
}  // namespace

uint32_t ReadFully(int fd, uint8_t* dst, uint32_t length, uint32_t offset)
{
    platform::os::DeviceWriteBegins(dst, length);
    uint32_t got = 0;
    while (got < length)
    {
        const ssize_t n = ::pread(fd, dst + got, length - got, static_cast<off_t>(offset) + got);
        if (n <= 0)
        {
            break;
        }
        got += static_cast<uint32_t>(n);
    }
    platform::os::DeviceWriteEnds(dst, length);
    return got;
}

bool TransferHeldFor(uint64_t seq)
{
    return gEngine.mHeld && gEngine.mJob.seq == seq;
}

bool TransferIdle()
{
    return !gEngine.mHeld;
}

void StartTransfer(const TransferJob& job)
{
    Engine& e = gEngine;
    if (!e.mStarted && !e.mForked)
    {
        std::call_once(gForkHandlers,
                       [] { ::pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild); });
        MeasureTicks();
        os::FindKernelEntry();  // the caller reads pieces too
        e.mStarted = StartWorker(e);  // without one, the caller reads every piece
    }
    // A worker kept from its processor under the lock leaves this transfer to the poll that completes it.
    const uint64_t until = gTicksPerUs > 1 ? Ticks() + kLeastOwnReadUs * gTicksPerUs : 0;
    if (until == 0)
    {
        Lock(e);
    }
    else if (!LockUntil(e, until))
    {
        return;
    }
    platform::os::DeviceWriteBegins(job.dst, job.length);
    e.mHeld = true;
    e.mPolledTicks = 0;
    e.mJob = job;
    e.mNext = 0;
    __atomic_store_n(&e.mEnd, job.length, __ATOMIC_SEQ_CST);
    Store(&e.mOpen, job.length != 0 ? 1 : 0);
    Unlock(e);
    const uint64_t perUs = gTicksPerUs;
    const uint64_t now = Ticks();
    if ((job.length >= kWakeBytes || perUs <= 1 || now - e.mLastEnd < kChainUs * perUs) &&
        Load(&e.mWorkerSleeping) != 0 && (perUs <= 1 || now - e.mLastWake >= kRewakeUs * perUs))
    {
        os::FutexWake(&e.mOpen);
        e.mLastWake = now;
    }
}

uint32_t gLateTakes = 0;  // the caller's own count: TryTakeTransfer runs on its thread only

bool TryTakeTransfer(uint32_t* got)
{
    if (Finish(gEngine, true, false, got))
    {
        return true;
    }
    ++gLateTakes;
    return false;
}

void DropTransfer()
{
    uint32_t end = 0;
    if (gEngine.mHeld)
    {
        Finish(gEngine, false, true, &end);
    }
}

void HoldWorker(bool hold)
{
    HoldWorkerAt(hold ? kHoldPieceTaken : kHoldNone);
}

void HoldWorkerAt(HoldPoint point)
{
    Store(&gHoldWorker, point);
}

bool WorkerHeld()
{
    return Load(&gWorkerHeld) != 0;
}

bool WorkerAsleep()
{
    return Load(&gEngine.mWorkerSleeping) != 0;
}

uint32_t LateTakes()
{
    return gLateTakes;
}
}  // namespace dvd
}  // namespace platform
