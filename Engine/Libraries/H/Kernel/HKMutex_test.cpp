#include "Engine/Libraries/H/Kernel/HKMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
bool TakenByAnotherThread(HKMutex_BC& m)
{
    bool taken = false;
    std::thread t(
        [&]
        {
            taken = m.TryLock();
            if (taken)
            {
                m.Unlock();
            }
        });
    t.join();
    return taken;
}
}  // namespace

TEST(HKMutex, RecursiveAndExclusive)
{
    HKMutex m;
    m.Lock();
    EXPECT_TRUE(m.TryLock());  // the owner may lock again
    m.Unlock();
    EXPECT_FALSE(TakenByAnotherThread(m));  // still held once
    m.Unlock();
    EXPECT_TRUE(TakenByAnotherThread(m));
}

TEST(HKMutex, BaseHasNoLock)
{
    HKMutex_BC base;
    base.Lock();
    base.Unlock();
    EXPECT_FALSE(base.TryLock());
    // Calls through the interface reach the platform mutex.
    HKMutex m;
    HKMutex_BC& asBase = m;
    asBase.Lock();
    EXPECT_FALSE(TakenByAnotherThread(m));
    asBase.Unlock();
}

TEST(HKMutex, WaiterGetsTheLockOnlyAfterTheHolderReleasesIt)
{
    HKMutex m;
    m.Lock();  // taken while this may still be the process's only thread
    std::atomic<bool> entered{false};
    std::thread waiter(
        [&]
        {
            m.Lock();
            entered = true;
            m.Unlock();
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());
    m.Unlock();
    waiter.join();
    EXPECT_TRUE(entered.load());
    // Now with other threads around the lock goes through the OS mutex, and still nests.
    m.Lock();
    m.Lock();
    m.Unlock();
    EXPECT_FALSE(TakenByAnotherThread(m));
    m.Unlock();
    EXPECT_TRUE(TakenByAnotherThread(m));
}
