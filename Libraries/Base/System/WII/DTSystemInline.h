// The inline part of the base library's system view on this platform: the thread queries and the
// mutex paths that take no platform lock.
#pragma once

#include <sys/single_threaded.h>

#include <cstdint>

namespace dtsystem
{
// Non-zero token of the calling thread, unique among live threads: the address of a thread-local byte.
inline thread_local char tThreadTokenByte;
inline uintptr_t CurrentThreadToken()
{
    return reinterpret_cast<uintptr_t>(&tThreadTokenByte);
}

// True while the process runs a single thread. Only the running thread can start another, so the answer
// stays true until that thread itself starts one.
inline bool IsSingleThreaded()
{
    return __libc_single_threaded != 0;
}

inline bool Mutex::IsShared()
{
    return !IsSingleThreaded();
}

inline void Mutex::Lock()
{
    const uintptr_t self = CurrentThreadToken();
    if (muiOwner.load(std::memory_order_relaxed) == self)
    {
        ++muiDepth;
    }
    else if (IsSingleThreaded())
    {
        muiOwner.store(self, std::memory_order_relaxed);
        muiDepth = 1;
        mbPlatformHeld = false;
    }
    else
    {
        LockPlatform();
    }
}

inline void Mutex::Unlock()
{
    if (muiDepth > 1 || !mbPlatformHeld)
    {
        if (--muiDepth == 0)
        {
            muiOwner.store(0, std::memory_order_release);
        }
    }
    else
    {
        UnlockPlatform();
    }
}

inline bool Mutex::TryLock()
{
    const uintptr_t self = CurrentThreadToken();
    if (muiOwner.load(std::memory_order_relaxed) == self)
    {
        ++muiDepth;
        return true;
    }
    if (IsSingleThreaded())
    {
        muiOwner.store(self, std::memory_order_relaxed);
        muiDepth = 1;
        mbPlatformHeld = false;
        return true;
    }
    return TryLockPlatform();
}

inline bool Mutex::LockIfShared()
{
    if (!IsShared())
    {
        return false;
    }
    Lock();
    return true;
}
}  // namespace dtsystem
