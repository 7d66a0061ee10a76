// Host queries about the calling thread, for locks that stay cheap while the process has one thread.
#pragma once

#include <sched.h>
#include <sys/single_threaded.h>

#include <cstdint>

// Non-zero token of the calling thread, unique among live threads: the address of a thread-local byte.
inline thread_local char gOSThreadTokenByte;
inline uintptr_t OSGetCurrentThreadToken(void)
{
    return reinterpret_cast<uintptr_t>(&gOSThreadTokenByte);
}

// True while the process runs a single thread. Only the running thread can start another, so the
// answer stays true until that thread itself starts one.
inline bool OSIsSingleThreaded(void)
{
    return __libc_single_threaded != 0;
}

inline void OSYieldThread(void)
{
    sched_yield();
}
