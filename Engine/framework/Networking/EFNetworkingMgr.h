// The networking manager: a lock-guarded queue of deferred calls that the engine runs once per frame, and
// the two disc-error flags that the drive watch sets. Created by the engine controller.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "Engine/Libraries/H/Kernel/HKMutex.h"

namespace hn
{
// A deferred call; running it calls its first virtual operation.
class Function
{
public:
    virtual void operator()() = 0;
    virtual ~Function() {}
};

namespace dwchelpers
{
// An online command with a name (kept by pointer) and an integer result.
template <class T>
class CommandR
{
public:
    explicit CommandR(const char* name) : mpName(name), mResult() {}
    const char* GetName() const { return mpName; }
    T GetResult() const { return mResult; }
    void SetResult(T result) { mResult = result; }

private:
    const char* mpName;
    T mResult;
};

// Online commands waiting their turn: nothing queues any on this console, so it stays empty.
typedef std::deque<CommandR<int>*> CommandQueue;
}  // namespace dwchelpers
}  // namespace hn

extern hn::dwchelpers::CommandQueue gCmdQueue;

class EFNetworkingMgr
{
public:
    EFNetworkingMgr();
    ~EFNetworkingMgr();
    EFNetworkingMgr(const EFNetworkingMgr&) = delete;
    EFNetworkingMgr& operator=(const EFNetworkingMgr&) = delete;
    static EFNetworkingMgr* GetInstance();

    uint32_t Initialize() { return 1; }
    // Runs the queue, the calls queued by a call included; skips the frame when another thread holds it.
    void Flush();
    // Queues a call for the next flush.
    void Queue(const std::shared_ptr<hn::Function>& function);

    static void SetDiscError() { sbDiscError = 1; }
    static void ResetDiscError() { sbDiscErrorReset = 1; }
    static uint8_t GetDiscError() { return sbDiscError; }
    static uint8_t GetDiscErrorReset() { return sbDiscErrorReset; }
    static void ClearDiscErrorFlags() { sbDiscError = sbDiscErrorReset = 0; }

    uint32_t GetFlushCount() const { return muiFlushes; }
    size_t GetQueueSize() const { return moQueue.size(); }
    HKMutex& GetQueueLock() { return moQueueLock; }

private:
    HKMutex moQueueLock;
    HKMutex moFlushLock;
    std::deque<std::shared_ptr<hn::Function> > moQueue;
    uint32_t muiFlushes;
    static uint8_t sbDiscError;
    static uint8_t sbDiscErrorReset;
};

extern EFNetworkingMgr* gpoNetworkingMgr;
