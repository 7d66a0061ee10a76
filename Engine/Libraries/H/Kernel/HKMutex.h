// Mutex of the kernel library: an interface, its platform implementation over the OS mutex, and the
// final class that the engine instantiates. The mutex is recursive: the owning thread may lock it
// again and must unlock as often.
#pragma once

#include <atomic>
#include <cstdint>

#include "Platform/OS/OS.h"
#include "Platform/OS/OSThreadQuery.h"

class HKMutex_BC
{
public:
    HKMutex_BC() = default;
    virtual ~HKMutex_BC();
    virtual void Lock();
    virtual void Unlock();
    // True when the lock was taken; the base has no lock and answers false.
    virtual bool TryLock();

    HKMutex_BC(const HKMutex_BC&) = delete;
    HKMutex_BC& operator=(const HKMutex_BC&) = delete;
};

// While the process has a single thread the lock is only recorded (owner and depth); once other threads
// exist it is taken through the OS mutex, and a thread that gets the OS mutex first waits for a holder
// from the single-threaded time to release.
class HKMutex_SP : public HKMutex_BC
{
public:
    HKMutex_SP();
    ~HKMutex_SP() override;
    void Lock() override;
    void Unlock() override;
    bool TryLock() override;

    // False while the process has a single thread: until then a critical section that starts no thread
    // needs no lock, as a holder can only be the calling thread itself.
    static bool IsShared() { return !OSIsSingleThreaded(); }

protected:
    OSMutex mMutex;
    std::atomic<uintptr_t> muiOwner;  // token of the holding thread, 0 when free
    uint32_t muiDepth;                // written by the holder only
    bool mbOSHeld;                    // the holder took the OS mutex
};

class HKMutex final : public HKMutex_SP
{
public:
    HKMutex() = default;
    ~HKMutex() override;

    // Same as the virtual operations; inline for the allocator's hot path.
    void LockFast()
    {
        const uintptr_t self = OSGetCurrentThreadToken();
        if (muiOwner.load(std::memory_order_relaxed) == self)
        {
            ++muiDepth;
        }
        else if (OSIsSingleThreaded())
        {
            muiOwner.store(self, std::memory_order_relaxed);
            muiDepth = 1;
            mbOSHeld = false;
        }
        else
        {
            HKMutex_SP::Lock();
        }
    }
    // For a critical section that starts no thread: while the process has a single thread nothing is
    // taken (a holder can only be this thread), and the answer is false; otherwise it locks as LockFast
    // and answers true. Pair a true answer with UnlockFast.
    bool LockIfShared()
    {
        if (!IsShared())
        {
            return false;
        }
        LockFast();
        return true;
    }
    void UnlockFast()
    {
        if (muiDepth > 1 || !mbOSHeld)
        {
            if (--muiDepth == 0)
            {
                muiOwner.store(0, std::memory_order_release);
            }
        }
        else
        {
            HKMutex_SP::Unlock();
        }
    }
};
