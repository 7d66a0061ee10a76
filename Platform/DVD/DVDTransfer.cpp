#include "Platform/DVD/DVDTransfer.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform
{
namespace dvd
{
namespace
{
// A transfer is handed out in pieces to whichever side asks: the worker, which starts at once, and the
// caller, once it needs the bytes. A worker that a busy machine keeps from a processor then costs no more
// than reading on the caller's thread.
constexpr uint32_t kPiece = 64 * 1024;

// A piece of 64 KiB takes some ten microseconds, more on a busy machine. The caller polls for many times
// that before it sleeps, and the worker, between the reads of a streamed file, for as long as the caller
// takes to issue the next one: a hand-over then costs no wake-up. Neither yields while it polls (that would
// hand the processor to other programs).
constexpr std::chrono::microseconds kCallerPolls(200);
constexpr std::chrono::microseconds kWorkerPolls(20);

struct Piece
{
    int fd;
    uint8_t* dst;
    uint32_t start;  // within the transfer
    uint32_t length;
    uint32_t offset;  // in the file
};

struct Engine
{
    std::mutex mMutex;
    std::condition_variable mWorkerWake;
    std::condition_variable mCallerWake;
    // Under mMutex (mOpen and mBusy are also polled without it).
    TransferJob mJob{};
    uint32_t mNext = 0;  // bytes of the job handed out
    uint32_t mEnd = 0;   // where the bytes read stop: the job's length, or a file's end or error before it
    std::atomic<bool> mOpen{false};  // pieces are left to hand out
    std::atomic<int> mBusy{0};       // pieces being read
    bool mWorkerSleeping = false;
    bool mCallerSleeping = false;
    // The caller's thread only.
    bool mHeld = false;  // a transfer was started and not yet taken or dropped
    uint64_t mHeldSeq = 0;
    bool mStarted = false;
    bool mForked = false;  // a forked child starts no thread: the caller reads every piece
};

// Never destroyed: the detached worker may still sleep on it while the process exits.
Engine* gEngine = nullptr;
Engine* gForkedAway = nullptr;  // a child's copy of its parent's, kept reachable
std::once_flag gForkHandlers;

inline void Relax()
{
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

// Polls ready for a while; false when it did not come true.
template <typename Ready>
bool PollFor(Ready ready, std::chrono::microseconds polls)
{
    const auto until = std::chrono::steady_clock::now() + polls;
    for (unsigned i = 1;; ++i)
    {
        if (ready())
        {
            return true;
        }
        if ((i & 15u) == 0 && std::chrono::steady_clock::now() >= until)
        {
            return false;
        }
        Relax();
    }
}

// Hands out the next piece of the job; false when none is left. Under mMutex.
bool Claim(Engine& e, Piece& p)
{
    if (!e.mOpen.load(std::memory_order_relaxed))
    {
        return false;
    }
    p.fd = e.mJob.fd;
    p.start = e.mNext;
    p.length = std::min(kPiece, e.mJob.length - e.mNext);
    p.dst = e.mJob.dst + p.start;
    p.offset = e.mJob.offset + p.start;
    e.mNext += p.length;
    if (e.mNext >= e.mJob.length)
    {
        e.mOpen.store(false, std::memory_order_relaxed);
    }
    e.mBusy.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// Reads a claimed piece with the mutex let go, and books it.
void ReadPiece(Engine& e, const Piece& p, std::unique_lock<std::mutex>& lock)
{
    lock.unlock();
    const uint32_t n = ReadFully(p.fd, p.dst, p.length, p.offset);
    lock.lock();
    if (n < p.length)
    {
        e.mEnd = std::min(e.mEnd, p.start + n);
    }
    if (e.mBusy.fetch_sub(1, std::memory_order_release) == 1 && e.mCallerSleeping)
    {
        e.mCallerWake.notify_one();
    }
}

// Waits, with lock held, until no piece is being read.
void WaitUntilQuiet(Engine& e, std::unique_lock<std::mutex>& lock)
{
    if (e.mBusy.load(std::memory_order_relaxed) == 0)
    {
        return;
    }
    lock.unlock();
    PollFor([&e] { return e.mBusy.load(std::memory_order_acquire) == 0; }, kCallerPolls);
    lock.lock();
    while (e.mBusy.load(std::memory_order_relaxed) != 0)
    {
        e.mCallerSleeping = true;
        e.mCallerWake.wait(lock);
        e.mCallerSleeping = false;
    }
}

void Run(Engine* e)
{
    std::unique_lock<std::mutex> lock(e->mMutex, std::defer_lock);
    for (;;)
    {
        PollFor([e] { return e->mOpen.load(std::memory_order_relaxed); }, kWorkerPolls);
        lock.lock();
        while (!e->mOpen.load(std::memory_order_relaxed))
        {
            e->mWorkerSleeping = true;
            e->mWorkerWake.wait(lock);
            e->mWorkerSleeping = false;
        }
        Piece p;
        while (Claim(*e, p))
        {
            ReadPiece(*e, p, lock);
        }
        lock.unlock();
    }
}

// A forked child (a death test's) has no worker and starts none. The prepare handler lets the pieces being
// read finish and keeps the mutex until the fork is done; the child starts afresh with what is left of the
// job and reads it on its own thread.
void BeforeFork()
{
    if (gEngine != nullptr && gEngine->mStarted)
    {
        std::unique_lock<std::mutex> lock(gEngine->mMutex);
        WaitUntilQuiet(*gEngine, lock);
        lock.release();
    }
}

void AfterForkInParent()
{
    if (gEngine != nullptr && gEngine->mStarted)
    {
        gEngine->mMutex.unlock();
    }
}

void AfterForkInChild()
{
    if (gEngine == nullptr)
    {
        return;
    }
    // The parent's mutex is held and its condition variables may show waiters that do not exist here.
    Engine* fresh = new Engine;
    fresh->mJob = gEngine->mJob;
    fresh->mNext = gEngine->mNext;
    fresh->mEnd = gEngine->mEnd;
    fresh->mOpen.store(gEngine->mOpen.load());
    fresh->mHeld = gEngine->mHeld;
    fresh->mHeldSeq = gEngine->mHeldSeq;
    fresh->mForked = true;
    gForkedAway = gEngine;
    gEngine = fresh;
}

Engine& E()
{
    if (gEngine == nullptr)
    {
        gEngine = new Engine;
    }
    return *gEngine;
}

// Ends the held transfer: the caller reads what is left (or, dropping it, no more is handed out), then
// waits for the pieces the worker is reading. Returns where the bytes read stop.
uint32_t Finish(Engine& e, bool read)
{
    std::unique_lock<std::mutex> lock(e.mMutex);
    if (read)
    {
        Piece p;
        while (Claim(e, p))
        {
            ReadPiece(e, p, lock);
        }
    }
    else
    {
        e.mOpen.store(false, std::memory_order_relaxed);
    }
    WaitUntilQuiet(e, lock);
    e.mHeld = false;
    return e.mEnd;
}
}  // namespace

uint32_t ReadFully(int fd, uint8_t* dst, uint32_t length, uint32_t offset)
{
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
    return got;
}

bool TransferHeldFor(uint64_t seq)
{
    return gEngine != nullptr && gEngine->mHeld && gEngine->mHeldSeq == seq;
}

bool TransferIdle()
{
    return gEngine == nullptr || !gEngine->mHeld;
}

void StartTransfer(const TransferJob& job)
{
    Engine& e = E();
    if (!e.mStarted && !e.mForked)
    {
        std::call_once(gForkHandlers,
                       [] { ::pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild); });
        std::thread(Run, &e).detach();
        e.mStarted = true;
    }
    e.mHeld = true;
    e.mHeldSeq = job.seq;
    std::lock_guard<std::mutex> lock(e.mMutex);
    e.mJob = job;
    e.mNext = 0;
    e.mEnd = job.length;
    e.mOpen.store(job.length != 0, std::memory_order_relaxed);
    if (e.mWorkerSleeping)
    {
        e.mWorkerWake.notify_one();
    }
}

uint32_t TakeTransfer()
{
    return Finish(E(), true);
}

void DropTransfer()
{
    if (gEngine != nullptr && gEngine->mHeld)
    {
        Finish(*gEngine, false);
    }
}
}  // namespace dvd
}  // namespace platform
