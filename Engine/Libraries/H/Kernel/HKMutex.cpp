#include "Engine/Libraries/H/Kernel/HKMutex.h"

HKMutex_BC::~HKMutex_BC() {}
void HKMutex_BC::Lock() {}
void HKMutex_BC::Unlock() {}
bool HKMutex_BC::TryLock()
{
    return false;
}

HKMutex_SP::HKMutex_SP()
{
    OSInitMutex(&mMutex);
}
// The platform has no call that destroys a mutex; it lives as long as the process.
HKMutex_SP::~HKMutex_SP() {}
void HKMutex_SP::Lock()
{
    OSLockMutex(&mMutex);
}
void HKMutex_SP::Unlock()
{
    OSUnlockMutex(&mMutex);
}
bool HKMutex_SP::TryLock()
{
    return OSTryLockMutex(&mMutex) != 0;
}

HKMutex::~HKMutex() {}
