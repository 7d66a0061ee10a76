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
// The slot's owner: the caller's thread while kIdle or kDone, the worker while kPending or kRunning. The job
// and its result are handed over by the release/acquire of mState.
enum SlotState
{
    kIdle,
    kPending,
    kRunning,
    kDone,
};

// A transfer of 128 KiB takes some tens of microseconds: both sides spin that long before they sleep, so a
// hand-over does not cost a wake-up each time.
constexpr std::chrono::microseconds kSpin(200);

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

// Spins, then sleeps on wake, until state is one of the wanted ones.
template <typename Wanted>
int WaitFor(Engine& e, Wanted wanted, std::condition_variable& wake, bool Engine::*sleeping)
{
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (unsigned i = 0;; ++i)
    {
        const int s = e.mState.load(std::memory_order_acquire);
        if (wanted(s))
        {
            return s;
        }
        if ((i & 63u) == 63u && std::chrono::steady_clock::now() >= until)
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
        WaitFor(*e, [](int s) { return s == kPending; }, e->mWorkerWake, &Engine::mWorkerSleeping);
        e->mState.store(kRunning, std::memory_order_relaxed);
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
        WaitFor(*gEngine, [](int s) { return s == kIdle || s == kDone; }, gEngine->mCallerWake,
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

uint32_t TakeTransfer()
{
    Engine& e = E();
    WaitFor(e, [](int s) { return s == kDone; }, e.mCallerWake, &Engine::mCallerSleeping);
    const uint32_t got = e.mGot;
    e.mHeld = false;
    e.mState.store(kIdle, std::memory_order_relaxed);
    return got;
}

void DropTransfer()
{
    if (gEngine != nullptr && gEngine->mHeld)
    {
        TakeTransfer();
    }
}
}  // namespace dvd
}  // namespace platform
