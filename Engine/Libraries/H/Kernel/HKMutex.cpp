/*
 * Gives the base mutex empty lock operations, while the platform class forwards each call to its
 * base-library mutex.
 */
#include "Engine/Libraries/H/Kernel/HKMutex.h"

HKMutex_BC::~HKMutex_BC() {}
void HKMutex_BC::Lock() {}
void HKMutex_BC::Unlock() {}
bool HKMutex_BC::TryLock()
{
    return false;
}

HKMutex_SP::~HKMutex_SP() {}

void HKMutex_SP::Lock()
{
    mMutex.Lock();
}

void HKMutex_SP::Unlock()
{
    mMutex.Unlock();
}

bool HKMutex_SP::TryLock()
{
    return mMutex.TryLock();
}

HKMutex::~HKMutex() {}
