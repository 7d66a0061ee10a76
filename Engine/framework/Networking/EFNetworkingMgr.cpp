/*
 * Runs deferred calls in the order they were queued and keeps the current manager reachable
 * through a global pointer. Constructing a manager also points the disc-error hooks at its static
 * flag setters, and destroying it takes them away.
 */
#include "Engine/framework/Networking/EFNetworkingMgr.h"

#include "Engine/Libraries/H/Kernel/ASYNCIOMGR/HKDiscErrorHooks.h"

EFNetworkingMgr* gpoNetworkingMgr = nullptr;
hn::dwchelpers::CommandQueue gCmdQueue;
uint8_t EFNetworkingMgr::sbDiscError = 0;
uint8_t EFNetworkingMgr::sbDiscErrorReset = 0;

EFNetworkingMgr::EFNetworkingMgr() : muiFlushes(0)
{
    gpoNetworkingMgr = this;
    GetDiscErrorHooks().mpOnFreeze = &EFNetworkingMgr::SetDiscError;
    GetDiscErrorHooks().mpOnResume = &EFNetworkingMgr::ResetDiscError;
}

EFNetworkingMgr::~EFNetworkingMgr()
{
    // A manager constructed later has taken over the pointer and the hooks, so an older one leaves
    // them alone.
    if (gpoNetworkingMgr == this)
    {
        gpoNetworkingMgr = nullptr;
        GetDiscErrorHooks().mpOnFreeze = nullptr;
        GetDiscErrorHooks().mpOnResume = nullptr;
    }
}

EFNetworkingMgr* EFNetworkingMgr::GetInstance()
{
    return gpoNetworkingMgr;
}

void EFNetworkingMgr::Queue(const std::shared_ptr<hn::Function>& function)
{
    if (!function)
    {
        return;
    }
    moQueueLock.Lock();
    moQueue.push_back(function);
    moQueueLock.Unlock();
}

void EFNetworkingMgr::Flush()
{
    ++muiFlushes;
    moFlushLock.Lock();
    if (moQueueLock.TryLock())
    {
        while (!moQueue.empty())
        {
            // Taken on top of TryLock's hold, and once more by Queue inside a running call, so the
            // mutex must let its owner re-enter.
            moQueueLock.Lock();
            std::shared_ptr<hn::Function> front = moQueue.front();
            (*front)();
            moQueue.pop_front();
            front.reset();
            moQueueLock.Unlock();
        }
        moQueueLock.Unlock();
    }
    moFlushLock.Unlock();
}
