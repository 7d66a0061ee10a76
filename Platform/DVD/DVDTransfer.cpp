#include "Platform/DVD/DVDTransfer.h"

#include <pthread.h>
#include <unistd.h>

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
// The caller's thread writes the job while kIdle; whichever side claims it out of kPending moves its bytes
// (the worker: to kRunning, then kDone with the result; the caller: back to kIdle). mState's release and
// acquire hand the job and the result over.
enum SlotState
{
    kIdle,
    kPending,
    kRunning,
    kDone,
};

// A transfer of 128 KiB takes some twenty microseconds, more on a busy machine. The caller polls for several
// times that before it sleeps, and the worker, between the reads of a streamed file, for as long as the
// caller takes to issue the next one: a hand-over then costs no wake-up. Neither yields while it polls (that
// would hand the processor to other programs); a read the worker has not begun is taken back by the caller.
constexpr std::chrono::microseconds kCallerPolls(200);
constexpr std::chrono::microseconds kWorkerPolls(20);

struct Engine
{
    std::atomic<int> mState{kIdle};
    TransferJob mJob{};
    uint32_t mGot = 0;
    bool mHeld = false;  // caller's side: a job was started and not yet taken or dropped
    uint64_t mHeldSeq = 0;

    std::mutex mMutex;
    std::condition_variable mWorkerWake;
    std::condition_variable mCallerWake;
    bool mWorkerSleeping = false;  // under mMutex
    bool mCallerSleeping = false;  // under mMutex
    bool mStarted = false;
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

// Polls for a while, then sleeps on wake, until state is one of the wanted ones.
template <typename Wanted>
int WaitFor(Engine& e, Wanted wanted, std::chrono::microseconds polls, std::condition_variable& wake,
            bool Engine::*sleeping)
{
    const auto until = std::chrono::steady_clock::now() + polls;
    for (unsigned i = 1;; ++i)
    {
        const int s = e.mState.load(std::memory_order_acquire);
        if (wanted(s))
        {
            return s;
        }
        if ((i & 15u) == 0 && std::chrono::steady_clock::now() >= until)
        {
            break;
        }
        Relax();
    }
    std::unique_lock<std::mutex> lock(e.mMutex);
    e.*sleeping = true;
    int s;
    while (!wanted(s = e.mState.load(std::memory_order_acquire)))
    {
        wake.wait(lock);
    }
    e.*sleeping = false;
    return s;
}

void Run(Engine* e)
{
    for (;;)
    {
        WaitFor(
            *e, [](int s) { return s == kPending; }, kWorkerPolls, e->mWorkerWake, &Engine::mWorkerSleeping);
        int pending = kPending;
        if (!e->mState.compare_exchange_strong(pending, kRunning, std::memory_order_acquire))
        {
            continue;  // the caller came for it first and moves the bytes itself
        }
        const TransferJob job = e->mJob;
        e->mGot = ReadFully(job.fd, job.dst, job.length, job.offset);
        e->mState.store(kDone, std::memory_order_release);
        std::lock_guard<std::mutex> lock(e->mMutex);
        if (e->mCallerSleeping)
        {
            e->mCallerWake.notify_one();
        }
    }
}

// A forked child has no worker: the prepare handler lets the transfer in flight finish, and the child starts
// afresh with what the parent held (a finished transfer's bytes are in the child's copy of memory).
void BeforeFork()
{
    if (gEngine != nullptr && gEngine->mStarted)
    {
        WaitFor(
            *gEngine, [](int s) { return s == kIdle || s == kDone; }, kCallerPolls, gEngine->mCallerWake,
            &Engine::mCallerSleeping);
    }
}

void InChild()
{
    if (gEngine == nullptr)
    {
        return;
    }
    // The parent's mutex and condition variables may show waiters that do not exist here.
    Engine* fresh = new Engine;
    fresh->mState.store(gEngine->mState.load());
    fresh->mJob = gEngine->mJob;
    fresh->mGot = gEngine->mGot;
    fresh->mHeld = gEngine->mHeld;
    fresh->mHeldSeq = gEngine->mHeldSeq;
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
    if (!e.mStarted)
    {
        std::call_once(gForkHandlers, [] { ::pthread_atfork(BeforeFork, nullptr, InChild); });
        std::thread(Run, &e).detach();
        e.mStarted = true;
    }
    e.mJob = job;
    e.mHeld = true;
    e.mHeldSeq = job.seq;
    e.mState.store(kPending, std::memory_order_release);
    std::lock_guard<std::mutex> lock(e.mMutex);
    if (e.mWorkerSleeping)
    {
        e.mWorkerWake.notify_one();
    }
}

namespace
{
// Takes the held transfer back if the worker has not begun it (true), else waits until it is done.
bool Reclaim(Engine& e)
{
    e.mHeld = false;
    int pending = kPending;
    if (e.mState.compare_exchange_strong(pending, kIdle, std::memory_order_relaxed))
    {
        return true;
    }
    WaitFor(
        e, [](int s) { return s == kDone; }, kCallerPolls, e.mCallerWake, &Engine::mCallerSleeping);
    e.mState.store(kIdle, std::memory_order_relaxed);
    return false;
}
}  // namespace

uint32_t TakeTransfer()
{
    Engine& e = E();
    // A worker kept from a processor (a busy machine) costs no more than a transfer on the caller's thread.
    const TransferJob job = e.mJob;
    return Reclaim(e) ? ReadFully(job.fd, job.dst, job.length, job.offset) : e.mGot;
}

void DropTransfer()
{
    if (gEngine != nullptr && gEngine->mHeld)
    {
        Reclaim(*gEngine);
    }
}
}  // namespace dvd
}  // namespace platform
