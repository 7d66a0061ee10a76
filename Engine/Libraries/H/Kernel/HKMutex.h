// Mutex of the kernel library: an interface, its platform implementation over the base library's
// recursive mutex (itself over the OS mutex), and the final class that the engine instantiates. The mutex
// is recursive: the owning thread may lock it again and must unlock as often.
#pragma once

#include "Libraries/Base/System/DTSystem.h"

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

class HKMutex_SP : public HKMutex_BC
{
public:
    HKMutex_SP() = default;
    ~HKMutex_SP() override;
    void Lock() override;
    void Unlock() override;
    bool TryLock() override;

protected:
    dtsystem::Mutex mMutex;
};

class HKMutex final : public HKMutex_SP
{
public:
    HKMutex() = default;
    ~HKMutex() override;
};
