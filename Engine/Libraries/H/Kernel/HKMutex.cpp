#include "Engine/Libraries/H/Kernel/HKMutex.h"

#include "Platform/OS/OSThreadQuery.h"

HKMutex_BC::~HKMutex_BC() {}
void HKMutex_BC::Lock() {}
void HKMutex_BC::Unlock() {}
bool HKMutex_BC::TryLock()
{
    return false;
}

HKMutex_SP::HKMutex_SP() : muiOwner(0), muiDepth(0), mbOSHeld(false)
{
    OSInitMutex(&mMutex);
}
// The platform has no call that destroys a mutex; it lives as long as the process.
HKMutex_SP::~HKMutex_SP() {}

void HKMutex_SP::Lock()
{
    const uintptr_t self = OSGetCurrentThreadToken();
    if (muiOwner.load(std::memory_order_relaxed) == self)
    {
        ++muiDepth;
        return;
    }
    if (OSIsSingleThreaded())
    {
        muiOwner.store(self, std::memory_order_relaxed);
        muiDepth = 1;
        mbOSHeld = false;
        return;
    }
    OSLockMutex(&mMutex);
    while (muiOwner.load(std::memory_order_acquire) != 0)
    {
        OSYieldThread();
    }
    muiOwner.store(self, std::memory_order_relaxed);
    muiDepth = 1;
    mbOSHeld = true;
}

void HKMutex_SP::Unlock()
{
    if (--muiDepth != 0)
    {
        return;
    }
    const bool osHeld = mbOSHeld;
    muiOwner.store(0, std::memory_order_release);
    if (osHeld)
    {
        OSUnlockMutex(&mMutex);
    }
}

bool HKMutex_SP::TryLock()
{
    const uintptr_t self = OSGetCurrentThreadToken();
    if (muiOwner.load(std::memory_order_relaxed) == self)
    {
        ++muiDepth;
        return true;
    }
    if (OSIsSingleThreaded())
    {
        muiOwner.store(self, std::memory_order_relaxed);
        muiDepth = 1;
        mbOSHeld = false;
        return true;
    }
    if (!OSTryLockMutex(&mMutex))
    {
        return false;
    }
    if (muiOwner.load(std::memory_order_acquire) != 0)
    {
        OSUnlockMutex(&mMutex);  // held since the single-threaded time
        return false;
    }
    muiOwner.store(self, std::memory_order_relaxed);
    muiDepth = 1;
    mbOSHeld = true;
    return true;
}

HKMutex::~HKMutex() {}
