/*
 * Checks the networking manager's deferred queue, its online command record and the path from the
 * drive watch to the disc-error flags, and then the idle state of the GBA link manager. The flag
 * tests script drive states, let the async I/O manager check for errors and read the static flags
 * afterwards. Those flags outlive any one manager, so these tests clear them on both sides.
 */
#include "Engine/framework/Networking/EFNetworkingMgr.h"

#include <gtest/gtest.h>

#include <vector>

#include "Engine/Libraries/H/Kernel/ASYNCIOMGR/HKAsyncIOMgr.h"
#include "Engine/framework/GBALink/EFGBALinkMgr.h"
#include "Platform/DVD/DVD.h"

namespace
{
// A call that records itself and may queue more work from inside the flush.
class Recorder : public hn::Function
{
public:
    Recorder(std::vector<int>& log, int id, EFNetworkingMgr* requeue) : mLog(log), mId(id), mpRequeue(requeue) {}
    void operator()() override
    {
        mLog.push_back(mId);
        // The requeued call gets a null manager and queues nothing more; otherwise the flush,
        // which runs until the queue is empty, would not end.
        if (mpRequeue != nullptr)
        {
            mpRequeue->Queue(std::make_shared<Recorder>(mLog, mId * 10, nullptr));
        }
    }

private:
    std::vector<int>& mLog;
    int mId;
    EFNetworkingMgr* mpRequeue;
};

// Declared before the manager in each test, so it is destroyed after it and the next test starts
// with clear flags and a reset drive.
struct Flags
{
    Flags() { EFNetworkingMgr::ClearDiscErrorFlags(); }
    ~Flags()
    {
        EFNetworkingMgr::ClearDiscErrorFlags();
        platform::dvd::Reset();
    }
};
}  // namespace

TEST(NetworkingMgr, FlushRunsTheQueueInOrderWithCallsQueuedOnTheWay)
{
    EFNetworkingMgr mgr;
    EXPECT_EQ(EFNetworkingMgr::GetInstance(), &mgr);
    EXPECT_EQ(mgr.Initialize(), 1u);
    mgr.Flush();  // empty: both locks taken and released
    EXPECT_TRUE(mgr.GetQueueLock().TryLock());
    mgr.GetQueueLock().Unlock();

    std::vector<int> log;
    mgr.Queue(std::make_shared<Recorder>(log, 1, &mgr));
    mgr.Queue(std::make_shared<Recorder>(log, 2, nullptr));
    mgr.Queue(nullptr);
    mgr.Flush();
    // Call 1 queues 10 while it runs, which lands behind the waiting 2. The null call was ignored
    // by Queue.
    EXPECT_EQ(log, (std::vector<int>{1, 2, 10}));
    EXPECT_EQ(mgr.GetQueueSize(), 0u);
    EXPECT_TRUE(gCmdQueue.empty()) << "no online command is ever queued";
}

TEST(NetworkingMgr, AnOnlineCommandKeepsItsNameByPointerAndItsResult)
{
    char name[] = "login";
    hn::dwchelpers::CommandR<int> command(name);
    EXPECT_EQ(command.GetName(), name);
    EXPECT_EQ(command.GetResult(), 0) << "no result before one is set";
    command.SetResult(-7);
    EXPECT_EQ(command.GetResult(), -7);
}

TEST(NetworkingMgr, DiscErrorFreezeAndResumeReachTheFlags)
{
    Flags flags;
    EFNetworkingMgr mgr;
    // A healthy drive leaves them alone.
    goAsyncIOMgr.CheckErrors(0);
    EXPECT_EQ(EFNetworkingMgr::GetDiscError(), 0);
    EXPECT_EQ(EFNetworkingMgr::GetDiscErrorReset(), 0);
    const platform::dvd::DriveStep steps[] = {{DVD_STATE_COVER_OPEN, 3}, {DVD_STATE_NO_DISK, 2}};
    platform::dvd::ScriptDriveStates(steps, 2);
    goAsyncIOMgr.CheckErrors(0);
    EXPECT_EQ(EFNetworkingMgr::GetDiscError(), 1);
    EXPECT_EQ(EFNetworkingMgr::GetDiscErrorReset(), 1);
    EXPECT_FALSE(goAsyncIOMgr.mbErrorMode);
}

TEST(NetworkingMgr, WithoutTheManagerTheDriveWatchStillRuns)
{
    Flags flags;
    {
        // The manager is gone at the end of this block and its destructor has cleared the hooks,
        // so the open cover below must leave the error flag at 0.
        EFNetworkingMgr mgr;
    }
    const platform::dvd::DriveStep steps[] = {{DVD_STATE_COVER_OPEN, 2}};
    platform::dvd::ScriptDriveStates(steps, 1);
    goAsyncIOMgr.CheckErrors(0);
    EXPECT_EQ(EFNetworkingMgr::GetDiscError(), 0);
    EXPECT_EQ(EFNetworkingMgr::GetInstance(), nullptr);
}

TEST(GBALinkMgr, AbsentLinkStartsStopsAndHoldsEmptyQueues)
{
    EFGBALinkMgr link;
    EXPECT_EQ(link.GetState(), 0u);
    EXPECT_EQ(link.Initialize(), 1u);
    link.Disable();
    EXPECT_EQ(link.Terminate(), 1u);
    EXPECT_TRUE(EFGBALinkMgr::m_DataStackOut.empty());
    EXPECT_TRUE(EFGBALinkMgr::m_DataStackIn.empty());
    EXPECT_TRUE(EFGBALinkMgr::m_VerifiedDataStackIn.empty());
    EXPECT_TRUE(EFGBALinkMgr::m_QuickDataStackOut.empty());
}
