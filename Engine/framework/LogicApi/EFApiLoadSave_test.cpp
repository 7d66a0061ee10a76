/*
 * Drives the load/save entries of the logic API table against the load/save manager, with the
 * platform's NAND rooted in a temporary folder. Entries called through the table queue actions,
 * Drain pumps the manager until it is idle, and the two callbacks record in globals what was
 * reported, which the tests then check. SetUp has to fill the table before it registers the
 * callbacks, because they are registered through it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "Engine/framework/HardwareLayer/EFHardwareAbstractionLayer.h"
#include "Engine/framework/LoadSave/EFLoadSaveMgr.h"
#include "Engine/framework/LogicApi/EFApiTables.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Platform/NAND/NAND.h"
#include "Testing/TempFolder.h"

namespace
{
struct Heard
{
    // 'c' when the completion callback ran, 'e' when the error callback did.
    char kind;
    uint32_t command;
    int32_t error;
};
std::vector<Heard> gHeard;
long OnError(void* data)
{
    const EFLoadSaveCallbackData* d = static_cast<const EFLoadSaveCallbackData*>(data);
    gHeard.push_back({'e', d->muiLastCommand, d->miErrorCode});
    return 0;
}
// Copy of the read buffer made inside the completion callback; once the manager is idle again
// GetReadBuffer answers null, so a test could not look at the data afterwards.
std::vector<uint8_t> gRead;
long OnComplete(void* data)
{
    const EFLoadSaveCallbackData* d = static_cast<const EFLoadSaveCallbackData*>(data);
    gHeard.push_back({'c', d->muiLastCommand, d->miErrorCode});
    const ApiLoadSave_& api = *reinterpret_cast<const ApiLoadSave_*>(gApiLoadSave);
    const uint8_t* p = static_cast<const uint8_t*>(api.GetReadBuffer());
    // With a null buffer the range is empty and gRead ends up empty, which is what a finished
    // write or delete leaves behind.
    gRead.assign(p, p + (p != nullptr ? goLoadSaveMgr.GetReadBufferSize() : 0));
    return 0;
}

class ApiLoadSaveTest : public ::testing::Test
{
protected:
    ApiLoadSaveTest() : mFolder("apinand"), api(*reinterpret_cast<const ApiLoadSave_*>(gApiLoadSave)) {}
    void SetUp() override
    {
        platform::nand::Reset();
        platform::nand::SetRootFolder(mFolder.Path());
        goLoadSaveMgr.ResetPlatformState();
        // The stub goes in before the real entries; the other order would overwrite them.
        InitAPI(gApiLoadSave, sizeof(gApiLoadSave), reinterpret_cast<EFApiSlot>(ApiLoadSaveNotInit));
        InitLoadSaveEntries();
        api.SetErrorCallBack(OnError);
        api.SetCompleteCallBack(OnComplete);
        // Anything still pending reports now and is then cleared, so the first record a test sees
        // is its own.
        Drain();
        gHeard.clear();
        gRead.clear();
    }
    void TearDown() override
    {
        Drain();
        api.SetErrorCallBack(nullptr);
        api.SetCompleteCallBack(nullptr);
        goLoadSaveMgr.ResetPlatformState();
        platform::nand::Reset();
        EFHardwareAbstractionLayer::DestroyHardwareLayer();
    }
    void Drain()
    {
        // The limit of 500 updates turns a manager that never goes idle into a failed assertion
        // instead of a hang.
        for (int i = 0; i < 500 && goLoadSaveMgr.IsAction(); ++i)
        {
            goLoadSaveMgr.Update();
        }
    }

    testutil::TempFolder mFolder;
    const ApiLoadSave_& api;
};
}  // namespace

TEST_F(ApiLoadSaveTest, ASaveAndALoadAsLogicDoesThem)
{
    const char data[] = "frame 1234";
    // sizeof counts the terminator, 10 characters + 1 = 11 bytes, so the data read back can be
    // compared as a string.
    ASSERT_EQ(api.Write("game.sav", data, sizeof(data), 0, 515), 1);
    Drain();
    ASSERT_EQ(gHeard.size(), 1u);
    EXPECT_EQ(gHeard[0].kind, 'c');
    EXPECT_EQ(api.GetStatus(), 2u);
    EXPECT_EQ(api.GetError(), 0);
    ASSERT_EQ(api.Read("game.sav", 0, 0), 1);
    Drain();
    ASSERT_EQ(gHeard.size(), 2u);
    ASSERT_EQ(gRead.size(), 16384u) << "the whole file: the data padded to a block";
    EXPECT_STREQ(reinterpret_cast<const char*>(gRead.data()), data);
    EXPECT_EQ(api.GetReadBuffer(), nullptr);
    ASSERT_EQ(api.Delete("game.sav"), 1);
    Drain();
    EXPECT_FALSE(std::filesystem::exists(mFolder.Path() + "/title/data/game.sav"));
}

TEST_F(ApiLoadSaveTest, ActionsThisConsoleLacksFailWithErrorZero)
{
    char name[] = "d";
    // Wrapped in lambdas so that each call runs inside the loop, after the records were cleared.
    std::function<long()> calls[] = {
        [&] { return api.CreateDirectory(name); },    [&] { return api.ChangeDirectory(name); },
        [&] { return api.DeleteDirectory(name); },    [&] { return api.WriteSaveGame(name, name, name); },
        [&] { return api.ReadSaveGame(name, name); }, [&] { return api.DeleteAllFiles(); },
    };
    for (auto& call : calls)
    {
        gHeard.clear();
        // The request itself is accepted with 1; the refusal arrives later, through the error
        // callback.
        ASSERT_EQ(call(), 1);
        Drain();
        ASSERT_EQ(gHeard.size(), 1u);
        EXPECT_EQ(gHeard[0].kind, 'e');
        EXPECT_EQ(gHeard[0].error, 0);
    }
}

TEST_F(ApiLoadSaveTest, AFullQueueRefusesAndTheBannerIsWrittenAtOnce)
{
    // 64 words of appended actions: a 4-word space check fits 16 times.
    int stored = 0;
    // Each successful check takes queue space itself and nothing drains the queue here, so the
    // loop ends at the 17th call.
    while (api.IsMyFileFit(1, 1) == 1)
    {
        ++stored;
    }
    EXPECT_EQ(stored, 16);
    EXPECT_EQ(api.GetDirectory(nullptr), 0);
    // The banner does not wait for the queue.
    api.InitBanner("T", "S", 0);
    EXPECT_EQ(api.WriteBannerFile(0), 0);
    EXPECT_TRUE(std::filesystem::exists(mFolder.Path() + "/title/data/banner.bin"));
    EXPECT_TRUE(goLoadSaveMgr.IsAction());
}

TEST_F(ApiLoadSaveTest, ThePlatformSaveInterfaceIsANullService)
{
    EXPECT_EQ(api.StartLoadSave(kLoadSaveTypeNone), 0);
    EXPECT_EQ(api.DoMultiCallLoadSave(kMCLoadSaveTypeNone, kMCLoadSaveStateNone, 1), 0);
    EXPECT_EQ(api.SetLoadSaveCallFinishedCallback(nullptr), 1);
    EXPECT_EQ(api.SetSaveData("x", 1), 2);
    EXPECT_EQ(api.SetUserId(3), 2);
    EXPECT_EQ(api.GetLoadSaveResult(), 3);
    EXPECT_EQ(api.IsMemoryStickPresent(), 0);
    EXPECT_STREQ(api.GetProductCode(), "") << "no ProductCode setting";
    EXPECT_EQ(api.GetSlotActuel(), 0u);
    EXPECT_EQ(api.GetLastAction(), 0u);
    EXPECT_EQ(api.GetPort1CardInfoBuffer(), nullptr);
    void* temp = api.GetTempBuffer(64);
    ASSERT_NE(temp, nullptr);
    // The larger request gets the first block back, so the size asked for is not the size held.
    EXPECT_EQ(api.GetTempBuffer(4096), temp) << "not grown";
    api.DestroyTempBuffer();
}
