/*
 * Exercises the registry through small callbacks that write what they saw into a global log, while
 * a release function logs the tag of each destroyed callback data. The tests then compare both
 * logs with the expected order. Covered are direct, broadcast and deferred delivery, changes to
 * the registry from inside a callback, ownership of data, and the pool limit. The callbacks that
 * alter the registry reach it through a global pointer, which the fixture sets for each test.
 */
#include "Engine/framework/Notification/EFNotificationMgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// What the callbacks saw, as "owner/source:data" (user value = owner*100 + source).
std::vector<std::string> gCalls;
std::vector<uintptr_t> gReleased;
EFNotificationMgr* gRegistry = nullptr;

void Release(void* userData)
{
    gReleased.push_back((uintptr_t)userData);
}

// Packs both ids into the user value, so owner 1 with source 10 becomes 110 and Record splits it
// into 1 and 10 again; sources must stay below 100. A tag of 0 means no release function, so its
// destruction is not logged. The registry deletes the result.
EFLogicCallbackData* Data(uint32_t owner, uint32_t source, uintptr_t tag = 0)
{
    EFLogicCallbackData* d = new EFLogicCallbackData();
    d->muiUserValue = owner * 100 + source;
    d->mpUserData = (void*)tag;
    d->mpfnRelease = tag ? Release : nullptr;
    return d;
}

void Record(const EFLogicCallbackData* data, void* notification)
{
    gCalls.push_back(std::to_string(data->muiUserValue / 100) + "/" +
                     std::to_string(data->muiUserValue % 100) + ":" +
                     std::to_string((uintptr_t)notification));
}

long Stay(const EFLogicCallbackData* data, void* notification)
{
    Record(data, notification);
    return 0;
}

long Leave(const EFLogicCallbackData* data, void* notification)
{
    Record(data, notification);
    return 1;
}

// Unregisters itself and says so with 0.
long UnregisterSelf(const EFLogicCallbackData* data, void* notification)
{
    Record(data, notification);
    // This destroys the callback data, so it must not be read afterwards. The ids are taken out of
    // it before the call begins.
    gRegistry->UnregisterNotify(EF_NOTIFY_AFTER_RENDER, data->muiUserValue / 100, data->muiUserValue % 100);
    return 0;
}

// Unregisters owner 2 while the broadcast walks.
long UnregisterOwnerTwo(const EFLogicCallbackData* data, void* notification)
{
    Record(data, notification);
    gRegistry->UnregisterAllOwnerNotify(2);
    return 0;
}

// Queues another deferred notification while the queue is delivered.
long Requeue(const EFLogicCallbackData* data, void* notification)
{
    Record(data, notification);
    gRegistry->Notify(EF_NOTIFY_ANIM_PLAY, 1, 1, (void*)99, true);
    return 0;
}

// GoogleTest builds a new fixture for each test, so each starts with an empty registry. The
// registry is destroyed after TearDown, when its release functions may still write to the global
// log.
class NotificationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gCalls.clear();
        gReleased.clear();
        gRegistry = &mRegistry;
    }
    void TearDown() override { gRegistry = nullptr; }
    EFNotificationMgr mRegistry;
};

const EFNotifyType_e_ kType = EF_NOTIFY_AFTER_RENDER;
}  // namespace

TEST_F(NotificationTest, DirectNotifyReachesOneSource)
{
    mRegistry.RegisterNotify(kType, 1, 10, Stay, Data(1, 10));
    mRegistry.RegisterNotify(kType, 1, 11, Stay, Data(1, 11));
    mRegistry.RegisterNotify(kType, 2, 10, Stay, Data(2, 10));
    mRegistry.Notify(kType, 1, 11, (void*)5, false);
    mRegistry.Notify(kType, 1, 12, (void*)5, false);  // no such source
    mRegistry.Notify(kType, 3, 10, (void*)5, false);  // no such owner
    mRegistry.Notify(EF_NOTIFY_TIMER, 1, 11, (void*)5, false);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"1/11:5"}));
}

TEST_F(NotificationTest, RegisteringAgainReplacesCallbackAndReleasesOldData)
{
    mRegistry.RegisterNotify(kType, 1, 10, Stay, Data(1, 10, 111));
    mRegistry.RegisterNotify(kType, 1, 11, Stay, Data(1, 11));
    // Matches the first registration and replaces it in place, so the count stays 2 and tag 111 is
    // released at once.
    mRegistry.RegisterNotify(kType, 1, 10, Leave, Data(1, 10, 222));
    EXPECT_EQ(mRegistry.GetRegistrationCount(), 2u);
    EXPECT_EQ(gReleased, (std::vector<uintptr_t>{111}));
    // It kept its place behind the newer source 11, so a broadcast still reaches source 11.
    mRegistry.NotifyAll(kType, nullptr);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"1/11:0"}));
    mRegistry.Notify(kType, 1, 10, nullptr, false);  // the new callback: returns 1 and goes
    EXPECT_FALSE(mRegistry.HasRegistration(kType, 1, 10));
    EXPECT_EQ(gReleased, (std::vector<uintptr_t>{111, 222}));
}

TEST_F(NotificationTest, BroadcastReachesEachOwnerThroughItsLastRegistration)
{
    mRegistry.RegisterNotify(kType, 1, 10, Stay, Data(1, 10));
    mRegistry.RegisterNotify(kType, 1, 11, Stay, Data(1, 11));
    mRegistry.RegisterNotify(kType, 38, 5, Stay, Data(38, 5));  // same bucket as owner 1
    mRegistry.RegisterNotify(kType, 2, 2, Leave, Data(2, 2));
    mRegistry.NotifyAll(kType, (void*)7);
    // Map order: buckets (owner modulo 37) ascending, the owner that entered a bucket last first.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"38/5:7", "1/11:7", "2/2:7"}));
    // A callback that answered 1 is not called again.
    gCalls.clear();
    // Owner 2 answered 1 in the first round, which removed its only registration and with it the
    // owner.
    mRegistry.NotifyAll(kType, (void*)8);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"38/5:8", "1/11:8"}));
}

TEST_F(NotificationTest, CallbacksMayUnregisterDuringDelivery)
{
    mRegistry.RegisterNotify(kType, 1, 1, UnregisterSelf, Data(1, 1, 11));
    mRegistry.Notify(kType, 1, 1, nullptr, false);
    EXPECT_FALSE(mRegistry.HasRegistration(kType, 1, 1));
    // The release was logged while the callback was still running; its result of 0 then asks for
    // no second removal.
    EXPECT_EQ(gReleased, (std::vector<uintptr_t>{11}));

    // During a broadcast: one callback removes itself, another removes an owner not yet reached.
    mRegistry.RegisterNotify(kType, 1, 1, UnregisterSelf, Data(1, 1));
    mRegistry.RegisterNotify(kType, 3, 3, UnregisterOwnerTwo, Data(3, 3));
    mRegistry.RegisterNotify(kType, 2, 2, Stay, Data(2, 2, 22));
    mRegistry.RegisterNotify(kType, 4, 4, Stay, Data(4, 4));
    gCalls.clear();
    mRegistry.NotifyAll(kType, nullptr);
    // Map order is by owner modulo 37: 1, 2, 3, 4; owner 2 is reached before owner 3 removes it.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"1/1:0", "2/2:0", "3/3:0", "4/4:0"}));
    gCalls.clear();
    mRegistry.NotifyAll(kType, nullptr);
    // Owner 1 removed itself and owner 3 removed owner 2 in the first round. Owner 3 asks for
    // owner 2 again here, which finds nothing.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"3/3:0", "4/4:0"}));
    // The second registration of owner 1 had tag 0, so only 11 and 22 appear.
    EXPECT_EQ(gReleased, (std::vector<uintptr_t>{11, 22}));
}

TEST_F(NotificationTest, OwnerRemovedBeforeItsTurnIsSkipped)
{
    // Owner 1 comes first in map order and removes owner 2, whose key the broadcast has already
    // copied. The fresh lookup at its turn finds no owner and skips it.
    mRegistry.RegisterNotify(kType, 1, 1, UnregisterOwnerTwo, Data(1, 1));
    mRegistry.RegisterNotify(kType, 2, 2, Stay, Data(2, 2));
    mRegistry.NotifyAll(kType, nullptr);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"1/1:0"}));
}

TEST_F(NotificationTest, DeferredNotificationsWaitForTheFlush)
{
    mRegistry.RegisterNotify(EF_NOTIFY_ANIM_PLAY, 1, 1, Requeue, Data(1, 1));
    mRegistry.RegisterNotify(EF_NOTIFY_ANIM_STATE_UPDATE_A, 1, 2, Stay, Data(1, 2));
    mRegistry.Notify(EF_NOTIFY_ANIM_PLAY, 1, 1, (void*)3, true);
    mRegistry.Notify(EF_NOTIFY_ANIM_STATE_UPDATE_A, 1, 2, (void*)4, true);
    // Nobody of owner 5 listens: dropped at once, not at the flush.
    mRegistry.Notify(EF_NOTIFY_ANIM_PLAY, 5, 1, (void*)6, true);
    EXPECT_TRUE(gCalls.empty());
    // Two records are queued; the one for owner 5 never took a record.
    EXPECT_EQ(mRegistry.GetDeferredCount(), 2u);
    mRegistry.FlushNotification();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"1/1:3", "1/2:4"}));
    // What the flush queued waits for the next one.
    EXPECT_EQ(mRegistry.GetDeferredCount(), 1u);
    gCalls.clear();
    // The callback queues 99 once more during this delivery. That record is still waiting at the
    // end of the test and is discarded with the registry.
    mRegistry.FlushNotification();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"1/1:99"}));
}

TEST_F(NotificationTest, DeferredDataOfLargerTypesIsFreedByTheFlush)
{
    mRegistry.RegisterNotify(EF_NOTIFY_VISIBILITY, 1, 1, Stay, Data(1, 1));
    // Type 12 is above 2, so the registry owns the record once it is deferred and the test must
    // not free it. The log holds its address, which differs between runs, so only the number of
    // calls is checked.
    uint32_t* record = static_cast<uint32_t*>(EFNotificationMgr::AllocNotifyData(3 * sizeof(uint32_t)));
    record[0] = 1;
    mRegistry.Notify(EF_NOTIFY_VISIBILITY, 1, 1, record, true);
    mRegistry.FlushNotification();  // would leak or double-free under a sanitizer if the ownership were wrong
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(mRegistry.GetDeferredCount(), 0u);
}

TEST_F(NotificationTest, UnregisterAllOwnerAndClear)
{
    mRegistry.RegisterNotify(kType, 1, 1, Stay, Data(1, 1, 1));
    mRegistry.RegisterNotify(EF_NOTIFY_TIMER, 1, 2, Stay, Data(1, 2, 2));
    mRegistry.RegisterNotify(kType, 2, 1, Stay, Data(2, 1, 3));
    // Removes the owner's registrations under both types and leaves owner 2 alone, which makes two
    // of the three releases counted below; the clear adds the third.
    mRegistry.UnregisterAllOwnerNotify(1);
    EXPECT_FALSE(mRegistry.HasRegistration(kType, 1, 1));
    EXPECT_FALSE(mRegistry.HasRegistration(EF_NOTIFY_TIMER, 1, 2));
    EXPECT_TRUE(mRegistry.HasRegistration(kType, 2, 1));
    EXPECT_EQ(mRegistry.GetRegistrationCount(), 1u);
    mRegistry.UnregisterNotify(kType, 9, 9);  // unknown: nothing
    mRegistry.ClearAllNotification();
    EXPECT_EQ(mRegistry.GetRegistrationCount(), 0u);
    EXPECT_EQ(gReleased.size(), 3u);
    // Pools come back on next use after being freed.
    mRegistry.ClearPoolMemory();
    // The first record taken after the release makes the pool reserve its kept record again, so no
    // separate set-up call is needed.
    mRegistry.RegisterNotify(kType, 1, 1, Stay, Data(1, 1));
    mRegistry.NotifyAll(kType, nullptr);
    EXPECT_EQ(gCalls.size(), 1u);
}

TEST_F(NotificationTest, PoolMemoryFreedWithRegistrationsLeftIsSafe)
{
    mRegistry.RegisterNotify(kType, 1, 1, Stay, Data(1, 1, 5));
    // Finds a registration still in use and clears the maps first, which releases tag 5. The
    // broadcast below then meets an empty map instead of a freed record.
    mRegistry.ClearPoolMemory();
    EXPECT_EQ(gReleased, (std::vector<uintptr_t>{5}));
    mRegistry.NotifyAll(kType, nullptr);
    EXPECT_TRUE(gCalls.empty());
}

TEST(NotificationDeathTest, The801stRegistrationStops)
{
    EXPECT_DEATH(
        {
            EFNotificationMgr registry;
            for (unsigned long i = 0; i <= EFNotificationMgr::kPoolRecords; ++i)
            {
                // The loop runs from 0 to 800 inclusive, which is 801 registrations, each under
                // its own owner so that none replaces another. Null callback data is allowed, and
                // nothing is notified here.
                registry.RegisterNotify(EF_NOTIFY_TIMER, i, i, Stay, nullptr);
            }
        },
        "pool of registrations exhausted");
}
