#include "Platform/FMOD/FMODWorker.h"

#include "Platform/OS/OSKernelThread.h"

#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>

#include <cstdint>
#include <mutex>

namespace platform
{
namespace fmod
{
namespace
{
constexpr unsigned kStackBytes = 64 * 1024;
// The caller spins a while for a job the mixer's thread is running; the mixer's thread sleeps at once
// (the next job comes an update later: spinning for it would only keep another thread, often the
// caller, from the processor).
constexpr int kCallerSpins = 4000;
constexpr int kWorkerSpins = 0;

struct Worker
{
    int32_t pending = 0;  // a futex word: kPosted from the post until a side takes the job, then kTaken until it
                          // has run, then 0
    int32_t workerSleeping = 0;
    int32_t callerSleeping = 0;
    MixJob job = nullptr;
    void* arg = nullptr;
    bool started = false;
    bool failed = false;
    bool forked = false;
};
constexpr int32_t kPosted = 1;
constexpr int32_t kTaken = 2;
Worker gWorker;
std::once_flag gForkHandlers;


FMOD_MIXER_CODE int32_t Load(const int32_t* p)
{
    return __atomic_load_n(p, __ATOMIC_SEQ_CST);
}

FMOD_MIXER_CODE void Store(int32_t* p, int32_t v)
{
    __atomic_store_n(p, v, __ATOMIC_SEQ_CST);
}

// Takes the posted job (for the side that runs it): false when the other side has it.
FMOD_MIXER_CODE bool Take(int32_t* p)
{
    int32_t expected = kPosted;
    return __atomic_compare_exchange_n(p, &expected, kTaken, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

// Waits until *word == wanted: a short spin, then the futex.
FMOD_MIXER_CODE void WaitFor(int32_t* word, int32_t wanted, int32_t* sleeping, int spins)
{
    for (int i = 0; i < spins; ++i)
    {
        if (Load(word) == wanted)
        {
            return;
        }
        __builtin_ia32_pause();
    }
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
}

FMOD_MIXER_CODE void Wake(int32_t* word, int32_t* sleeping)
{
    if (Load(sleeping) != 0)
    {
        os::FutexWake(word);
    }
}

FMOD_MIXER_CODE int Run(void* p)
{
    Worker& w = *static_cast<Worker*>(p);
    // Named, so that its share of a processor can be read from /proc (scripts/mixer-share.sh).
    static const char kName[] = "mixer";
    os::KernelCall(SYS_prctl, PR_SET_NAME, long(kName), 0, 0, 0);
    for (;;)
    {
        WaitFor(&w.pending, kPosted, &w.workerSleeping, kWorkerSpins);
        if (Take(&w.pending))
        {
            w.job(w.arg);
            Store(&w.pending, 0);
            Wake(&w.pending, &w.callerSleeping);
        }
    }
    return 0;
}

void AfterForkInChild()
{
    // The child has no mixer thread: its jobs run on its own thread.
    gWorker.pending = 0;
    gWorker.workerSleeping = 0;
    gWorker.callerSleeping = 0;
    gWorker.started = false;
    gWorker.forked = true;
}

// The caller's wait: a job the mixer's thread has not taken yet (a busy machine keeps it from a processor)
// runs on the caller's thread at once, so the caller never waits longer than mixing would take it.
void Finish(Worker& w)
{
    if (Take(&w.pending))
    {
        w.job(w.arg);
        Store(&w.pending, 0);
        return;
    }
    WaitFor(&w.pending, 0, &w.callerSleeping, kCallerSpins);
}

void BeforeFork()
{
    if (gWorker.started)
    {
        Finish(gWorker);
    }
}

bool Start()
{
    std::call_once(gForkHandlers, [] { ::pthread_atfork(BeforeFork, nullptr, AfterForkInChild); });
    return os::StartKernelThread(Run, &gWorker, kStackBytes);
}
}  // namespace

void PostMixJob(MixJob job, void* arg)
{
    Worker& w = gWorker;
    if (!w.started && !w.failed && !w.forked)
    {
        w.started = Start();
        w.failed = !w.started;
    }
    if (!w.started)
    {
        job(arg);
        return;
    }
    w.job = job;
    w.arg = arg;
    Store(&w.pending, kPosted);
    Wake(&w.pending, &w.workerSleeping);
}

void WaitMixJob()
{
    if (gWorker.started)
    {
        Finish(gWorker);
    }
}
}  // namespace fmod
}  // namespace platform
