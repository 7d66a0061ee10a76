#include "Engine/framework/Database/DatabaseManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "Engine/Libraries/H/Audio/HAMemorySlot.h"
#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/framework/Database/DatabaseCommands.h"
#include "Engine/framework/Database/DatabaseFixture_testutil.h"
#include "Engine/framework/Database/DatabaseServices.h"
#include "Engine/Libraries/H/Audio/HARefCounter.h"
#include "Engine/framework/Database/LoadInPlaceBase.h"
#include "Engine/framework/Database/LoadUnitStreamer.h"
#include "Engine/framework/Database/MemorySlot.h"
#include "Engine/framework/Resources/EFStaticRes_SP.h"
#include "Libraries/Base/Collections/HashServer.h"
#include "Libraries/Base/LoadInPlace/LoadUnit.h"
#include "Libraries/Base/Memory/MMMemory.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace database
{
namespace
{
using dbtest::Event;
using dbtest::Events;
using dbtest::Log;

const MemorySlotParams_ kFromTable = {0xFFFFFFFEu, 0xFFFFFFFEu, 0xFFFFFFFEu};

uint32_t Uid(uint32_t type, uint32_t lu, uint32_t item)
{
    return (type << 24) | (lu << 12) | item;
}

// The name hash computed here from the hash function itself, not through the manager.
uint32_t Hash(uint32_t type, const char* name)
{
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    return (type << 24) | (HashServer::HashSz(lower.c_str()) & 0xFFFFFF);
}

class DatabaseManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mDb = DatabaseManager::GetInstance();
        Log() = dbtest::ItemLog();
        Events().clear();
        dbtest::UseSteppingClock(0.0001);
        mFreeHeap = MMGetFreeHeapSize();
    }
    void TearDown() override
    {
        dbtest::RemoveClient();
        mDb->Reset();
        dbtest::UseHostClock();
        dbtest::CaptureReports(false);
    }

    // Runs the queue frame by frame; returns the number of frames.
    int RunQueue(int maxFrames = 100000)
    {
        int frames = 0;
        while (!mDb->IsCommandQueueEmpty() && frames < maxFrames)
        {
            const double start = dbtest::ClockSeconds();
            mDb->ProcessCommandQueue();
            mLongestFrame = std::max(mLongestFrame, dbtest::ClockSeconds() - start);
            services::PumpAudioAndFiles();
            ++frames;
        }
        return frames;
    }

    std::vector<int> StatesHeard() const
    {
        std::vector<int> states;
        for (const Event& e : Events())
        {
            if (e.mEntry == 2)
            {
                states.push_back(e.mState);
            }
        }
        return states;
    }

    DatabaseManager* mDb = nullptr;
    uint32_t mFreeHeap = 0;
    double mLongestFrame = 0.0;
};

TEST_F(DatabaseManagerTest, ParentAndChildLoadInSlicesAndUnloadBackToEmpty)
{
    dbtest::InstallClient();
    MemorySlot* root = mDb->GetRootSlot();
    ASSERT_NE(nullptr, root->GetAudioSlot());
    const uint32_t audioUsed = root->GetAudioSlot()->muiUsed;
    const DatabaseSchedulingParams_ sched = {0.0005f, 0};
    mDb->AddCommandToQueue(
        new PushChildSlotAndLoadFromDiscDbCmd(root, kFromTable, dbtest::Params("parent"), sched));
    mDb->AddCommandToQueue(
        new PushChildSlotAndLoadFromDiscDbCmd(root, kFromTable, dbtest::Params("child"), sched));
    const int frames = RunQueue();
    EXPECT_GT(frames, 10) << "the loads ran in slices";
    // A slice starts no step once its budget is used; one step may overrun it by a little.
    // (Every reading of the time base, the file layer's included, moves the test clock by 0.1 ms.)
    EXPECT_LE(mLongestFrame, 0.0005 + 0.002);

    // Every state of both loads, in order, then the completion (entry 1, success) of each. The parent
    // has both sound banks (states 11 and 13 wait for them); the child has none.
    const std::vector<int> build = {19, 20, 22, 23, 24, 25, 26, 27, 29, 28, 30, 31, 32, 33, 34};
    std::vector<int> both = {2, 3, 4, 5, 8, 9, 10, 11, 12, 13};
    both.insert(both.end(), build.begin(), build.end());
    both.insert(both.end(), {2, 3, 4, 5, 8, 9, 10, 12});
    both.insert(both.end(), build.begin(), build.end());
    EXPECT_EQ(both, StatesHeard());
    std::vector<int32_t> completions;
    std::vector<float> finalProgress;
    float previous = 0.0f;
    for (const Event& e : Events())
    {
        if (e.mEntry == 1)
        {
            completions.push_back(e.mResult);
            finalProgress.push_back(previous);
            previous = 0.0f;
        }
        if (e.mEntry == 0)
        {
            EXPECT_GE(e.mProgress, previous) << "progress never goes back";
            previous = e.mProgress;
        }
    }
    EXPECT_EQ((std::vector<int32_t>{0, 0}), completions);
    // The load-unit index the client hears is the slot's image header's, also while the slot is loading.
    std::vector<uint16_t> completedIndexes;
    std::vector<uint16_t> relocationIndexes;
    for (const Event& e : Events())
    {
        if (e.mEntry == 1)
        {
            completedIndexes.push_back(e.mLuIndex);
        }
        if (e.mEntry == 2 && e.mState == 19)
        {
            relocationIndexes.push_back(e.mLuIndex);
        }
    }
    const std::vector<uint16_t> indexes = {dbtest::kParentIndex, dbtest::kChildIndex};
    EXPECT_EQ(indexes, completedIndexes);
    EXPECT_EQ(indexes, relocationIndexes);
    // The weights of the states run: images 0.75 + 0.05, banks 2 x 0.05, five construction states 0.02.
    ASSERT_EQ(2u, finalProgress.size());
    EXPECT_NEAR(0.75 + 0.05 + 2 * 0.05 + 5 * 0.02, finalProgress[0], 1e-5);
    EXPECT_NEAR(0.75 + 0.05 + 5 * 0.02, finalProgress[1], 1e-5);
    // Both banks lie in the parent's audio memory, the language bank behind the general one.
    MemorySlot* parentSlot = root->GetFirstChild()->GetNextSibling();
    ASSERT_NE(nullptr, parentSlot->GetAudioSlot());
    const HALibrary::HAMemorySlot* banks = parentSlot->GetAudioSlot();
    EXPECT_EQ(96u + 64u, banks->muiUsed);
    const uint8_t* bankBytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(banks->muiBase));
    EXPECT_EQ(0x5B, bankBytes[0]);
    EXPECT_EQ(0x5B, bankBytes[95]);
    EXPECT_EQ(0x5C, bankBytes[96]);
    EXPECT_EQ(0x5C, bankBytes[159]);

    // Items were constructed through the registry in ascending type, each table in index order.
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < 12; ++i)
    {
        expected.push_back(Uid(dbtest::kTypeA, dbtest::kParentIndex, i));
    }
    for (uint32_t i = 0; i < 3; ++i)
    {
        expected.push_back(Uid(dbtest::kTypeB, dbtest::kParentIndex, i));
    }
    for (uint32_t i = 0; i < 3; ++i)
    {
        expected.push_back(Uid(dbtest::kTypeC, dbtest::kParentIndex, i));
    }
    for (uint32_t i = 0; i < 2; ++i)
    {
        expected.push_back(Uid(dbtest::kTypeA, dbtest::kChildIndex, i));
    }
    expected.push_back(Uid(dbtest::kTypeB, dbtest::kChildIndex, 0));
    expected.push_back(Uid(dbtest::kTypeC, dbtest::kChildIndex, 0));
    EXPECT_EQ(expected, Log().mConstructed);

    // Queries by unique id, in every image of the load unit (language and logic-code items included).
    const uint32_t pa3 = Uid(dbtest::kTypeA, dbtest::kParentIndex, 3);
    void* pa3Item = mDb->QueryItemByUid(pa3);
    ASSERT_NE(nullptr, pa3Item);
    uint32_t word = 0;
    std::memcpy(&word, static_cast<uint8_t*>(pa3Item) + 56, 4);
    EXPECT_EQ(0xA3u, word);
    EXPECT_NE(nullptr, mDb->QueryItemByUid(Uid(dbtest::kTypeB, dbtest::kParentIndex, 2)));
    EXPECT_NE(nullptr, mDb->QueryItemByUid(Uid(dbtest::kTypeC, dbtest::kParentIndex, 2)));
    EXPECT_EQ(nullptr, mDb->QueryItemByUid(Uid(dbtest::kTypeA, dbtest::kParentIndex, 12)));
    EXPECT_TRUE(mDb->ValidateUid(Uid(dbtest::kTypeA, dbtest::kParentIndex, 11)));
    EXPECT_FALSE(mDb->ValidateUid(Uid(dbtest::kTypeA, dbtest::kParentIndex, 12)));
    EXPECT_FALSE(mDb->ValidateUid(Uid(15, dbtest::kParentIndex, 0)));
    // The child's reference to a parent item was found among its parents while it was loading; its
    // reference to its own item in its own image.
    void* ca0 = mDb->QueryItemByUid(Uid(dbtest::kTypeA, dbtest::kChildIndex, 0));
    void* ca1 = mDb->QueryItemByUid(Uid(dbtest::kTypeA, dbtest::kChildIndex, 1));
    ASSERT_NE(nullptr, ca0);
    EXPECT_EQ(pa3Item, dbtest::ResolvedRef(ca0));
    EXPECT_EQ(ca0, dbtest::ResolvedRef(ca1));
    // By name hash: own load unit, with and without parents, then every loaded load unit.
    EXPECT_EQ(Hash(dbtest::kTypeA, "PA3"), DatabaseManager::HashString(dbtest::kTypeA, "pa3"));
    EXPECT_EQ(pa3, mDb->GetUIDFromHashInLU(dbtest::kChildIndex, Hash(dbtest::kTypeA, "pa3"), true));
    EXPECT_EQ(0u, mDb->GetUIDFromHashInLU(dbtest::kChildIndex, Hash(dbtest::kTypeA, "pa3"), false));
    EXPECT_EQ(Uid(dbtest::kTypeB, dbtest::kParentIndex, 2),
              mDb->GetUIDFromHashInLU(dbtest::kParentIndex, Hash(dbtest::kTypeB, "pb_lang1"), false));
    EXPECT_EQ(0u, mDb->GetUIDFromHashInLU(9, Hash(dbtest::kTypeA, "pa3"), true));
    EXPECT_EQ(pa3Item, mDb->QueryItemByHash(Hash(dbtest::kTypeA, "pa3")));
    EXPECT_NE(nullptr, mDb->QueryItemByHash(Hash(dbtest::kTypeC, "cc_logic")));
    EXPECT_EQ(nullptr, mDb->QueryItemByHash(Hash(7, "pa3")));
    ASSERT_NE(nullptr, mDb->GetLoadUnit(pa3));
    EXPECT_EQ(dbtest::kParentIndex, mDb->GetLoadUnit(pa3)->GetIndex());
    EXPECT_EQ(nullptr, mDb->GetLoadUnit(Uid(dbtest::kTypeA, 2047, 0)));
    // Each load unit's sound reference counter is its item 0 of type 19; no sound plays.
    const auto* counter =
        static_cast<const HALibrary::HARefCounter*>(mDb->QueryItemByUid(Uid(19, dbtest::kChildIndex, 0)));
    ASSERT_NE(nullptr, counter);
    EXPECT_EQ(0u, counter->GetCount());

    // Unload both (child first: it is the first child) and pop their slots.
    Events().clear();
    mDb->AddCommandToQueue(new UnloadAndPopChildSlotDbCmd(root, sched));
    mDb->AddCommandToQueue(new UnloadAndPopChildSlotDbCmd(root, sched));
    RunQueue();
    const std::vector<int> unload = {36, 37, 38, 39, 40, 41, 43, 45, 47};
    std::vector<int> bothUnloads = unload;
    bothUnloads.insert(bothUnloads.end(), unload.begin(), unload.end());
    EXPECT_EQ(bothUnloads, StatesHeard());
    for (const Event& e : Events())
    {
        EXPECT_NE(4, e.mEntry) << "an unload-and-pop of a child reports no completion";
        if (e.mEntry == 2)
        {
            EXPECT_EQ(0, e.mResult);
        }
    }
    std::vector<uint32_t> destroyed = Log().mDestroyed;
    std::vector<uint32_t> constructed = Log().mConstructed;
    std::sort(destroyed.begin(), destroyed.end());
    std::sort(constructed.begin(), constructed.end());
    EXPECT_EQ(constructed, destroyed);
    EXPECT_EQ(MemorySlot::MEMSLOT_EMPTY, root->GetType());
    EXPECT_EQ(nullptr, root->GetFirstChild());
    EXPECT_EQ(0u, root->GetUsed());
    EXPECT_EQ(0u, root->GetLogicUsed());
    EXPECT_EQ(0u, DatabaseCommandBase::msuiDbClientGameObjId) << "the client goes with the last load unit";
    EXPECT_EQ(mFreeHeap, MMGetFreeHeapSize());
    EXPECT_EQ(audioUsed, root->GetAudioSlot()->muiUsed) << "audio memory given back";
    EXPECT_EQ(nullptr, mDb->GetLoadUnit(pa3));
}

TEST_F(DatabaseManagerTest, StartupLoadsSynchronouslyAndResetUnloadsEverything)
{
    dbtest::InstallClient();
    ASSERT_TRUE(mDb->Startup("fixt", "parent", {"child"}));
    EXPECT_TRUE(Events().empty()) << "start-up notifies no client";
    EXPECT_EQ(22u, Log().mConstructed.size());
    EXPECT_NE(nullptr, mDb->QueryItemByUid(Uid(dbtest::kTypeA, dbtest::kChildIndex, 1)));
    MemorySlot* first = mDb->GetRootSlot()->GetFirstChild();
    EXPECT_FALSE(mDb->Startup("fixt", "missing", {}));
    EXPECT_EQ(first, mDb->GetRootSlot()->GetFirstChild()) << "the failed load's slot is popped again";
    mDb->Reset();
    EXPECT_EQ(22u, Log().mDestroyed.size());
    EXPECT_EQ(MemorySlot::MEMSLOT_EMPTY, mDb->GetRootSlot()->GetType());
    EXPECT_EQ(nullptr, mDb->GetRootSlot()->GetFirstChild());
    EXPECT_EQ(mFreeHeap, MMGetFreeHeapSize());
}

// The common item head: a run-time object's id carries the run-time flag; a load-unit item destroyed while
// its load unit is loaded takes its data entry with it, so no query finds it any more.
TEST_F(DatabaseManagerTest, ItemHeadOfRunTimeObjectsAndLoadUnitItems)
{
    {
        const char name[] = "a name of thirty-two characters!and more";
        LoadInPlaceBase object(0x2A001005u, name);
        EXPECT_EQ(0x2A801005u, object.GetUid());
        EXPECT_EQ(0, std::memcmp(name, object.GetName(), 32));
        LoadInPlaceBase unnamed(0x2A001006u, nullptr);
        EXPECT_EQ('\0', unnamed.GetName()[0]);
    }
    ASSERT_TRUE(mDb->Startup("fixt", "parent", {}));
    const uint32_t uid = Uid(19, dbtest::kParentIndex, 0);
    auto* counter = static_cast<HALibrary::HARefCounter*>(mDb->QueryItemByUid(uid));
    ASSERT_NE(nullptr, counter);
    EXPECT_EQ(uid, counter->GetUid());
    EXPECT_STREQ("parent", counter->GetName());
    counter->~HARefCounter();
    EXPECT_EQ(nullptr, mDb->QueryItemByUid(uid));
    EXPECT_TRUE(mDb->ValidateUid(uid)) << "the entry stays, without its item";
    EXPECT_NE(nullptr, mDb->QueryItemByUid(Uid(dbtest::kTypeA, dbtest::kParentIndex, 0)));
}

// An id is answered by the slot that holds its load unit now: after an unload nothing answers, and a
// reload into another place of load memory answers from there.
TEST_F(DatabaseManagerTest, IdsFollowTheirLoadUnitThroughUnloadAndReload)
{
    const uint32_t uid = Uid(dbtest::kTypeA, dbtest::kParentIndex, 3);
    const auto inSlot = [](const void* item, const MemorySlot* slot)
    {
        const uint8_t* at = static_cast<const uint8_t*>(item);
        return slot != nullptr && at >= slot->GetBase() && at < slot->GetBase() + slot->GetSize();
    };
    ASSERT_TRUE(mDb->Startup("fixt", "parent", {}));
    void* first = mDb->QueryItemByUid(uid);
    ASSERT_TRUE(inSlot(first, mDb->GetRootSlot()->GetFirstChild()));
    EXPECT_EQ(mDb->GetLoadUnit(uid), mDb->FindLoadedLoadUnit(dbtest::kParentIndex));

    mDb->Reset();
    EXPECT_EQ(nullptr, mDb->QueryItemByUid(uid));
    EXPECT_EQ(nullptr, mDb->FindLoadedLoadUnit(dbtest::kParentIndex));

    // A filler in front moves the reload further into load memory.
    const MemorySlotParams_ filler = {4096, 0, 0};
    ASSERT_EQ(kResultOk, mDb->GetRootSlot()->PushChildSlot(&filler, nullptr));
    EXPECT_EQ(nullptr, mDb->QueryItemByUid(uid)) << "an empty slot answers nothing";
    ASSERT_TRUE(mDb->Startup("fixt", "parent", {}));
    void* second = mDb->QueryItemByUid(uid);
    EXPECT_TRUE(inSlot(second, mDb->GetRootSlot()->GetFirstChild()));
    EXPECT_NE(first, second);

    // Unloaded, then its slot popped: the filler is first again and nothing answers.
    MemorySlot* slot = mDb->GetRootSlot()->GetFirstChild();
    mDb->AddCommandToQueue(new UnloadAndPopChildSlotDbCmd(mDb->GetRootSlot(), {1000.0f, 0}));
    RunQueue();
    EXPECT_NE(slot, mDb->GetRootSlot()->GetFirstChild());
    EXPECT_EQ(nullptr, mDb->QueryItemByUid(uid));
    EXPECT_EQ(nullptr, mDb->GetLoadUnit(uid));
}

TEST_F(DatabaseManagerTest, UnloadAndVideoSlotCommandsReportTheirCompletion)
{
    ASSERT_TRUE(mDb->Startup("fixt", "parent", {"child"}));
    MemorySlot* root = mDb->GetRootSlot();
    MemorySlot* child = root->GetFirstChild();
    MemorySlot* parent = child->GetNextSibling();
    dbtest::InstallClient();
    mDb->AddCommandToQueue(new UnloadAndPopSlotDbCmd(child, {1000.0f, 1}));
    mDb->ProcessCommandQueue();
    ASSERT_LE(2u, Events().size());
    EXPECT_EQ(3, Events()[Events().size() - 2].mEntry) << "unload progress before the completion";
    EXPECT_FLOAT_EQ(1.0f, Events()[Events().size() - 2].mProgress);
    EXPECT_EQ(4, Events().back().mEntry);
    EXPECT_EQ(0, Events().back().mResult);
    EXPECT_EQ(parent, root->GetFirstChild());
    EXPECT_NE(0u, DatabaseCommandBase::msuiDbClientGameObjId) << "a load unit is still loaded";
    // The last load unit takes the client with it: nobody hears that completion.
    Events().clear();
    mDb->AddCommandToQueue(new UnloadAndPopSlotDbCmd(parent, {1000.0f, 1}));
    mDb->ProcessCommandQueue();
    EXPECT_EQ(nullptr, root->GetFirstChild());
    EXPECT_EQ(0u, DatabaseCommandBase::msuiDbClientGameObjId);
    EXPECT_NE(4, Events().back().mEntry);

    dbtest::InstallClient();
    Events().clear();
    MemorySlot* video = nullptr;
    const MemorySlotParams_ sizes = {1024, 0, 0};
    ASSERT_EQ(0, root->PushChildSlot(&sizes, &video));
    ASSERT_EQ(0, video->SetType(MemorySlot::MEMSLOT_VIDEO));
    mDb->AddCommandToQueue(new FreeVideoSlotDbCmd(video, nullptr));
    mDb->ProcessCommandQueue();
    EXPECT_EQ(MemorySlot::MEMSLOT_EMPTY, video->GetType());
    ASSERT_EQ(1u, Events().size());
    EXPECT_EQ(4, Events()[0].mEntry);
    EXPECT_EQ(kResultVideoSlotFreed, Events()[0].mResult);
    EXPECT_EQ(0, root->PopChildSlot());
}

// With the check on, what a load unit's load and unload make and its unload does not give back is a
// leak of that unload, named and counted; blocks made by others while it was loaded, and the load units
// still loaded, are not its own.
TEST_F(DatabaseManagerTest, AnUnloadThatLeavesBlocksHeldIsReported)
{
    struct Case
    {
        dbtest::ItemLeak mLeak;
        uint32_t mAfterChild;   // leaking unloads once the child is unloaded
        uint32_t mAfterParent;  // and once the parent is, with the fault put right before
    };
    const Case cases[] = {
        {dbtest::ItemLeak::kNone, 0, 0},
        {dbtest::ItemLeak::kMadeOnDestroy, 1, 1},
        {dbtest::ItemLeak::kNotFreedOnDestroy, 1, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.mLeak));
        struct Cleanup
        {
            ~Cleanup()
            {
                dbtest::SetItemLeak(dbtest::ItemLeak::kNone);
                LoadUnitStreamer::SetHeldMemoryCheck(false);
                dbtest::FreeLeakedBlocks();
            }
        } cleanup;
        LoadUnitStreamer::SetHeldMemoryCheck(true);
        dbtest::SetItemLeak(c.mLeak);
        dbtest::CaptureReports(true);
        ASSERT_TRUE(mDb->Startup("fixt", "parent", {"child"}));
        void* others = MMMalloc(1000);  // made while both are loaded, held past both unloads
        MemorySlot* child = mDb->GetRootSlot()->GetFirstChild();
        MemorySlot* parent = child->GetNextSibling();
        mDb->AddCommandToQueue(new UnloadAndPopSlotDbCmd(child, {1000.0f, 1}));
        RunQueue();
        EXPECT_EQ(c.mAfterChild, LoadUnitStreamer::GetLeakingUnloadCount());
        const std::string reports = dbtest::TakeReports();
        EXPECT_EQ(c.mAfterChild != 0, reports.find("the unload of load unit \"CHILD\" left") != std::string::npos)
            << reports;
        dbtest::SetItemLeak(dbtest::ItemLeak::kNone);
        mDb->AddCommandToQueue(new UnloadAndPopSlotDbCmd(parent, {1000.0f, 1}));
        RunQueue();
        EXPECT_EQ(c.mAfterParent, LoadUnitStreamer::GetLeakingUnloadCount());
        EXPECT_EQ(nullptr, mDb->GetRootSlot()->GetFirstChild());
        MMFree(others);
    }
}

TEST_F(DatabaseManagerTest, NullEntriesOfTheClientTableAreNotCalled)
{
    dbtest::InstallClient();
    dbtest::ClientTable().LoadProgress = nullptr;
    MemorySlot* root = mDb->GetRootSlot();
    const DatabaseSchedulingParams_ sched = {1000.0f, 1};
    mDb->AddCommandToQueue(
        new PushChildSlotAndLoadFromDiscDbCmd(root, kFromTable, dbtest::Params("parent"), sched));
    mDb->AddCommandToQueue(
        new PushChildSlotAndLoadFromDiscDbCmd(root, kFromTable, dbtest::Params("child"), sched));
    mDb->ProcessCommandQueue();
    MemorySlot* child = root->GetFirstChild();
    ASSERT_NE(nullptr, child);
    EXPECT_EQ(2,
              std::count_if(Events().begin(), Events().end(), [](const Event& e) { return e.mEntry == 1; }));
    mDb->AddCommandToQueue(new UnloadAndPopSlotDbCmd(child, sched));
    mDb->ProcessCommandQueue();
    EXPECT_EQ(1,
              std::count_if(Events().begin(), Events().end(), [](const Event& e) { return e.mEntry == 3; }));
    EXPECT_EQ(1,
              std::count_if(Events().begin(), Events().end(), [](const Event& e) { return e.mEntry == 4; }));
    EXPECT_EQ(0,
              std::count_if(Events().begin(), Events().end(), [](const Event& e) { return e.mEntry == 0; }));
}

TEST_F(DatabaseManagerTest, TwoLoadsCompleteInOneCallEachWithItsOwnBudget)
{
    dbtest::InstallClient();
    const DatabaseSchedulingParams_ sched = {1000.0f, 1};
    MemorySlot* root = mDb->GetRootSlot();
    mDb->AddCommandToQueue(
        new PushChildSlotAndLoadFromDiscDbCmd(root, kFromTable, dbtest::Params("parent"), sched));
    mDb->AddCommandToQueue(
        new PushChildSlotAndLoadFromDiscDbCmd(root, kFromTable, dbtest::Params("child"), sched));
    mDb->ProcessCommandQueue();
    EXPECT_TRUE(mDb->IsCommandQueueEmpty());
    EXPECT_EQ(2, std::count_if(Events().begin(), Events().end(),
                               [](const Event& e) { return e.mEntry == 1 && e.mResult == 0; }));
}

TEST_F(DatabaseManagerTest, AFailingCommandEmptiesTheQueueAfterTellingTheClient)
{
    dbtest::InstallClient();
    const DatabaseSchedulingParams_ sched = {1000.0f, 1};
    MemorySlot* root = mDb->GetRootSlot();
    mDb->AddCommandToQueue(
        new PushChildSlotAndLoadFromDiscDbCmd(root, kFromTable, dbtest::Params("parent"), sched));
    mDb->AddCommandToQueue(
        new PushChildSlotAndLoadFromDiscDbCmd(root, kFromTable, dbtest::Params("missing"), sched));
    mDb->AddCommandToQueue(
        new PushChildSlotAndLoadFromDiscDbCmd(root, kFromTable, dbtest::Params("child"), sched));
    dbtest::CaptureReports(true);
    mDb->ProcessCommandQueue();
    EXPECT_TRUE(mDb->IsCommandQueueEmpty());
    std::vector<int32_t> completions;
    for (const Event& e : Events())
    {
        if (e.mEntry == 1)
        {
            completions.push_back(e.mResult);
        }
    }
    EXPECT_EQ((std::vector<int32_t>{0, kResultFailure}), completions);
    // The parent stays loaded; the failed load's slot was given back; the child never started.
    ASSERT_NE(nullptr, root->GetFirstChild());
    EXPECT_EQ(MemorySlot::MEMSLOT_LOAD_UNIT, root->GetFirstChild()->GetType());
    EXPECT_EQ(nullptr, root->GetFirstChild()->GetNextSibling());
    EXPECT_EQ(nullptr, mDb->GetLoadUnit(Uid(dbtest::kTypeA, dbtest::kChildIndex, 0)));
}

// Items build their records in the general and language images, past each one's header and table
// directory: a part over the language image's directory would rewrite its tables.
TEST_F(DatabaseManagerTest, ItemsReachTheLanguageImagesRecordsButNotItsDirectory)
{
    dbtest::InstallClient();
    MemorySlot* root = mDb->GetRootSlot();
    mDb->AddCommandToQueue(
        new PushChildSlotAndLoadFromDiscDbCmd(root, kFromTable, dbtest::Params("partlng"), {1000.0f, 1}));
    RunQueue();
    ASSERT_FALSE(Events().empty());
    EXPECT_EQ(0, Events().back().mResult);
    EXPECT_EQ((std::vector<bool>{false, true}), Log().mPartsReachable);
    mDb->AddCommandToQueue(new UnloadAndPopChildSlotDbCmd(root, {1000.0f, 1}));
    RunQueue();
    EXPECT_EQ(nullptr, root->GetFirstChild());
}

// Each damaged or missing input fails the load with a failure code, tells the client, gives the slot back
// and leaves every byte outside the slot as it was.
TEST_F(DatabaseManagerTest, BadInputFailsTheLoadAndReleasesTheSlot)
{
    struct Case
    {
        const char* loadUnit;
        const char* report;  // part of the reason written to the debug output
    };
    const Case cases[] = {{"damtab", "beyond"},
                          {"damoff", "beyond"},
                          {"shortcp", "language"},
                          {"corrupt", "damaged"},
                          {"trunc", "cut short"},
                          {"bigblk", "damaged"},
                          {"empty", "empty"},
                          {"missing", "not found"},
                          {"orphan", "parent"},
                          {"console", "byte order"},
                          {"tailitm", "reaches beyond"},
                          {"overtab", "over one of its tables"},
                          {"overdir", "table directory"},
                          // Once read as a copy word (a table relocated over the other's null).
                          {"overtbl", "two item tables that overlap"},
                          {"misalgn", "not a multiple of 4"},
                          // Once built and destroyed twice.
                          {"dupitem", "names one item in two table entries"},
                          {"overitm", "two items whose records or parts overlap"},
                          {"oddgen", "the language image behind it would lie misaligned"},
                          // A fault of the language or logic-code image names that file.
                          {"damlang",
                           "\"FIXT\\DAMLANG\\DAMLANG_EN.WII\": load-unit image has an item offset "
                           "that is not a multiple of 4"},
                          {"damlogc",
                           "\"FIXT\\DAMLOGC\\DAMLOGC.WIL\": load-unit image has an item offset "
                           "that is not"}};
    dbtest::InstallClient();
    dbtest::CaptureReports(true);
    MemorySlot* root = mDb->GetRootSlot();
    uint8_t* memory = reinterpret_cast<uint8_t*>(DatabaseManager::mspi8LoadMemory);
    for (const Case& c : cases)
    {
        Events().clear();
        dbtest::TakeReports();
        uint32_t sizes[5] = {0, 0, 0, 0, 0};
        LoadUnitParams_ p = dbtest::Params(c.loadUnit);
        for (char* ch = p.mszLoadUnitName; *ch; ++ch)
        {
            *ch = static_cast<char>(toupper(*ch));
        }
        ASSERT_TRUE(services::GetLoadUnitSizes("FIXT", p.mszLoadUnitName, sizes));
        const uint32_t slotSize = sizes[0] + sizes[1];
        std::memset(memory, 0xEE, DatabaseManager::msuiLoadMemorySize);
        const DatabaseSchedulingParams_ sched = {0.001f, 0};
        mDb->AddCommandToQueue(new PushChildSlotAndLoadFromDiscDbCmd(root, kFromTable, p, sched));
        RunQueue();
        ASSERT_FALSE(Events().empty()) << c.loadUnit;
        EXPECT_EQ(1, Events().back().mEntry) << c.loadUnit;
        EXPECT_EQ(kResultFailure, Events().back().mResult) << c.loadUnit;
        EXPECT_EQ(MemorySlot::MEMSLOT_EMPTY, root->GetType()) << c.loadUnit;
        EXPECT_EQ(nullptr, root->GetFirstChild()) << c.loadUnit;
        const std::string reports = dbtest::TakeReports();
        EXPECT_NE(std::string::npos, reports.find(c.report)) << c.loadUnit << ": " << reports;
        for (uint32_t i = slotSize; i < DatabaseManager::msuiLoadMemorySize; ++i)
        {
            ASSERT_EQ(0xEE, memory[i]) << c.loadUnit << " wrote outside its slot at " << i;
        }
        EXPECT_TRUE(Log().mConstructed.empty()) << c.loadUnit;
        if (std::strcmp(c.loadUnit, "empty") == 0)
        {
            // An empty general image starts the load over (the client hears state 1) a few times.
            const std::vector<int> states = StatesHeard();
            EXPECT_EQ(3, std::count(states.begin(), states.end(), 1));
        }
    }
    EXPECT_EQ(mFreeHeap, MMGetFreeHeapSize());
}

// A load unit that cannot be loaded because it does not exist, "lusizes.tbl" lacks it, or its slot
// cannot be made: the report says which of these, naming the file, the table entries and the slot.
TEST_F(DatabaseManagerTest, LoadUnitsThatCannotBeSizedSayWhy)
{
    dbtest::CaptureReports(true);
    dbtest::TakeReports();
    EXPECT_FALSE(mDb->Startup("FIXT", "NOSUCH", {}));
    std::string reports = dbtest::TakeReports();
    EXPECT_NE(reports.find("\"FIXT\\NOSUCH\\NOSUCH.WII\": the file is missing (so is "
                           "\"FIXT\\NOSUCH\\NOSUCH.Wcp\") and \"lusizes.tbl\" does not list it"),
              std::string::npos)
        << reports;

    // On the disc, but not in the table.
    std::vector<uint8_t> image;
    ASSERT_TRUE(lub::ReadFileBytes(dbtest::DiscPath("FIXT/PARENT/PARENT.WII"), &image));
    std::filesystem::create_directories(dbtest::DiscPath("FIXT/UNLISTED"));
    ASSERT_TRUE(lub::WriteFileBytes(dbtest::DiscPath("FIXT/UNLISTED/UNLISTED.WII"), image, nullptr));
    EXPECT_FALSE(mDb->Startup("FIXT", "UNLISTED", {}));
    reports = dbtest::TakeReports();
    EXPECT_NE(reports.find("the file is absent from \"lusizes.tbl\""), std::string::npos) << reports;
    EXPECT_NE(reports.find("list \"FIXT\\UNLISTED\\UNLISTED.WII\" there"), std::string::npos) << reports;
    std::filesystem::remove_all(dbtest::DiscPath("FIXT/UNLISTED"));

    // Listed, but larger than what the root slot has left.
    MemorySlot* root = mDb->GetRootSlot();
    MemorySlot* filler = nullptr;
    const MemorySlotParams_ most = {static_cast<uint32_t>(root->GetSize() - 64), 0, 0};
    ASSERT_EQ(kResultOk, root->PushChildSlot(&most, &filler));
    EXPECT_FALSE(mDb->Startup("FIXT", "PARENT", {}));
    reports = dbtest::TakeReports();
    EXPECT_NE(reports.find("load unit FIXT\\PARENT does not fit: it asks for"), std::string::npos) << reports;
    EXPECT_NE(reports.find("\"FIXT\\PARENT\\PARENT.WII\" with"), std::string::npos) << reports;
    EXPECT_NE(reports.find("and the root slot has 64 left"), std::string::npos) << reports;
    ASSERT_EQ(kResultOk, root->PopChildSlot());

    // A load into a child slot too small in both its main and its logic-code memory.
    MemorySlot* node = nullptr;
    const MemorySlotParams_ small = {1024, 0, 0};
    ASSERT_EQ(kResultOk, root->PushChildSlot(&small, &node));
    const DatabaseSchedulingParams_ sched = {1000.0f, 1};
    mDb->AddCommandToQueue(
        new PushChildSlotAndLoadFromDiscDbCmd(node, kFromTable, dbtest::Params("parent"), sched));
    RunQueue();
    reports = dbtest::TakeReports();
    EXPECT_NE(reports.find("of main memory"), std::string::npos) << reports;
    EXPECT_NE(reports.find("its parent slot has 1024 left"), std::string::npos) << reports;
    EXPECT_NE(reports.find("bytes of logic-code memory (\"lusizes.tbl\" lists \"FIXT\\PARENT\\PARENT.WIL\""),
              std::string::npos)
        << reports;
    EXPECT_NE(reports.find("its parent slot has 0 left"), std::string::npos) << reports;
    ASSERT_EQ(kResultOk, root->PopChildSlot());
}

// A slot sized below what the images need: the image is not read past the slot's memory.
TEST_F(DatabaseManagerTest, ImagesLargerThanTheirSlotAreRefused)
{
    dbtest::InstallClient();
    dbtest::CaptureReports(true);
    MemorySlot* root = mDb->GetRootSlot();
    const DatabaseSchedulingParams_ sched = {1000.0f, 1};
    struct Case
    {
        MemorySlotParams_ sizes;
        const char* report;
    };
    const Case cases[] = {
        {{1024, 0xFFFFFFFEu, 0xFFFFFFFEu}, "larger than the slot"},
        {{0xFFFFFFFEu, 0xFFFFFFFEu, 32}, "larger than the slot's logic memory"},
    };
    for (const Case& c : cases)
    {
        Events().clear();
        dbtest::TakeReports();
        mDb->AddCommandToQueue(
            new PushChildSlotAndLoadFromDiscDbCmd(root, c.sizes, dbtest::Params("parent"), sched));
        mDb->ProcessCommandQueue();
        ASSERT_FALSE(Events().empty());
        EXPECT_EQ(1, Events().back().mEntry);
        EXPECT_EQ(kResultFailure, Events().back().mResult);
        EXPECT_NE(std::string::npos, dbtest::TakeReports().find(c.report)) << c.report;
        EXPECT_EQ(nullptr, root->GetFirstChild());
    }
}

TEST_F(DatabaseManagerTest, CancelOfAQueuedLoadGivesTheSlotBack)
{
    dbtest::InstallClient();
    MemorySlot* root = mDb->GetRootSlot();
    MemorySlot* child = nullptr;
    const MemorySlotParams_ all = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    ASSERT_EQ(0, root->PushChildSlot(&all, &child));
    const DatabaseSchedulingParams_ sched = {0.0f, 0};
    LoadFromDiscDbCmd* load = new LoadFromDiscDbCmd(dbtest::Params("parent"), sched);
    load->FinalConstruct(child);
    mDb->AddCommandToQueue(load);
    mDb->ProcessCommandQueue();  // a first slice: the load is reading
    EXPECT_EQ(MemorySlot::MEMSLOT_LOADING, child->GetType());
    // A push-and-load command refuses; the plain load agrees.
    mDb->AddCommandToQueue(
        new PushChildSlotAndLoadFromDiscDbCmd(root, kFromTable, dbtest::Params("child"), sched));
    mDb->CancelLoadFromDiscCommand(child);
    ASSERT_FALSE(mDb->IsCommandQueueEmpty());
    EXPECT_EQ(MemorySlot::MEMSLOT_EMPTY, child->GetType());
    ASSERT_FALSE(Events().empty());
    EXPECT_EQ(5, Events().back().mEntry);
    EXPECT_EQ(0, Events().back().mResult);
    mDb->CancelLoadFromDiscCommand(child);
    EXPECT_FALSE(mDb->IsCommandQueueEmpty()) << "the push-and-load command is not cancelled";
    RunQueue();
    EXPECT_EQ(0, root->PopChildSlot());
}

TEST_F(DatabaseManagerTest, BuiltInLoadUnitsFromTheExecutable)
{
    EFStaticRes_SP neutral;
    EFStaticRes_SP locale;
    ASSERT_TRUE(neutral.Init(201));
    ASSERT_TRUE(locale.Init(202));
    EXPECT_FALSE(EFStaticRes_SP().Init(203));
    mDb->SetStaticResInfo(neutral.GetAddress(), neutral.GetSize(), locale.GetAddress(), locale.GetSize());
    ASSERT_TRUE(mDb->LoadStaticResources());
    const lip::LoadUnit* lu = mDb->GetLoadUnit(0x227FE000u);
    ASSERT_NE(nullptr, lu);
    EXPECT_EQ(2046, lu->GetIndex());
    EXPECT_STREQ("engine", lu->GetName());
    // The hashes the built-in images hold.
    EXPECT_EQ(0x1324C9DAu, DatabaseManager::HashString(19, "engine"));
    EXPECT_EQ(0x22FDC522u, database::DatabaseManager::HashString(34, "disabledtexture"));
    EXPECT_EQ(0x222B811Eu, database::DatabaseManager::HashString(34, "__ft_debugfont"));
    EXPECT_EQ(0x3A8AABCAu, DatabaseManager::HashString(58, "debugfont"));
    EXPECT_EQ(0x3B92FDAAu, DatabaseManager::HashString(59, "debugpalette"));
    EXPECT_EQ(0x137FE000u, mDb->GetUIDFromHashInLU(2046, 0x1324C9DAu, false));
    EXPECT_EQ(0x227FE000u, mDb->GetUIDFromHashInLU(2046, 0x22FDC522u, false));
    EXPECT_EQ(0x3B7FE000u, mDb->GetUIDFromHashInLU(2046, 0x3B92FDAAu, false));
    // The engine's sound reference counter is constructed through the registry.
    const auto* counter = static_cast<const HALibrary::HARefCounter*>(mDb->QueryItemByUid(0x137FE000u));
    ASSERT_NE(nullptr, counter);
    EXPECT_STREQ("engine", counter->GetName());
    EXPECT_EQ(0u, counter->GetCount());
    // Items filled from the locale image lie in its part of the slot.
    const uint8_t* base = mDb->GetStaticResSlot()->GetBase();
    const uint8_t* font = static_cast<const uint8_t*>(mDb->QueryItemByUid(0x3A7FE000u));
    const uint8_t* fontTexture = static_cast<const uint8_t*>(mDb->QueryItemByUid(0x227FE001u));
    ASSERT_NE(nullptr, font);
    ASSERT_NE(nullptr, fontTexture);
    EXPECT_GE(font, base + neutral.GetSize());
    EXPECT_LT(font, base + neutral.GetSize() + locale.GetSize());
    EXPECT_GE(fontTexture, base + neutral.GetSize());
    EXPECT_EQ(static_cast<const void*>(font), static_cast<const void*>(gpDebugFont));
    // The images in the executable are copied, never changed.
    uint32_t flags = 0;
    std::memcpy(&flags, static_cast<const uint8_t*>(neutral.GetAddress()) + 8, 4);
    EXPECT_EQ(0u, flags);
    // Found whatever the tree holds; gone after a reset.
    EXPECT_EQ(MemorySlot::MEMSLOT_EMPTY, mDb->GetRootSlot()->GetType());
    mDb->Reset();
    EXPECT_EQ(nullptr, gpDebugFont);
    EXPECT_EQ(nullptr, mDb->GetLoadUnit(0x227FE000u));
    EXPECT_EQ(MemorySlot::MEMSLOT_EMPTY, mDb->GetStaticResSlot()->GetType());
}
}  // namespace
}  // namespace database

// Names that logic hands over are read no further than an item's name and its end: 32 characters hash
// as always, a name with no end among 33 characters names no item, and nothing past them is read (the
// buffer below has no terminator; the sanitizer build watches its end).
TEST(DatabaseHashStringTest, ANameIsReadNoFurtherThanAnItemsName)
{
    const std::string longest(32, 'q');
    EXPECT_EQ(lip::MakeNameHash(34, longest.c_str()), database::DatabaseManager::HashString(34, longest.c_str()));
    std::unique_ptr<char[]> unterminated(new char[33]);
    std::memset(unterminated.get(), 'q', 33);
    dbtest::CaptureReports(true);
    EXPECT_EQ(0u, database::DatabaseManager::HashString(34, unterminated.get()));
    const std::string reports = dbtest::TakeReports();
    dbtest::CaptureReports(false);
    EXPECT_NE(reports.find("names no item"), std::string::npos) << reports;
    EXPECT_EQ(lip::MakeNameHash(34, ""), database::DatabaseManager::HashString(34, nullptr));
}
