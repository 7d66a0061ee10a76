// Sound banks read from the disc into audio-memory slots: every load status, and what each refuses.
#include <gtest/gtest.h>

#include <string>

#include "Engine/Libraries/H/Audio/HAMemorySlot.h"
#include "Engine/Libraries/H/Kernel/HKFileMgr.h"
#include "Libraries/Base/Stream/DTLUSizesFile.h"
#include "Platform/DVD/DVDTestDisc.h"

namespace
{
using HALibrary::HAMemorySlot;

// The slots under test point into mRam and read from mDisc, while the bank sizes go into the
// shared DTLUSizesFile instance, so SetUp reloads that table before each test.
class SoundBankSlot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mDisc.Write("AUDS/A.SBK", std::string(256, 'a'));
        mDisc.Write("AUDS/A_EN.SBK", std::string(96, 'e'));
        mDisc.Write("AUDS/BIG.SBK", std::string(2048, 'b'));
        // GONE.SBK is listed here but never written to the disc, so its size is known and only the
        // read can fail. NOTLISTED.SBK, used further down, is in neither place.
        const std::string table =
            "\"AUDS/A.SBK\" = 256\n\"AUDS/A_EN.SBK\" = 96\n\"AUDS/BIG.SBK\" = 2048\n\"AUDS/GONE.SBK\" = 64\n";
        DTLUSizesFile::GetInstance().Load(table.c_str(), static_cast<unsigned long>(table.size()));
        // The 32 spare bytes pay for rounding the start up to a multiple of 32. An address ending
        // in 0x08 becomes 0x20, which skips 24 bytes; at most 31 are skipped, so 1024 bytes remain
        // behind mBase.
        mRam.assign(1024 + 32, 0);
        mBase = (reinterpret_cast<uintptr_t>(mRam.data()) + 31) & ~uintptr_t(31);
    }
    // Pumps the slot and the file layer until its load settles (done, too large, not found).
    uint32_t Settle(HAMemorySlot& slot)
    {
        // The limit of 1000 rounds turns a load that never settles into a failed status check
        // instead of a hanging test.
        for (int i = 0; i < 1000 && (slot.muiStatus == HALibrary::SNDBANK_LOADING ||
                                      slot.muiStatus == HALibrary::SNDBANK_APPENDING);
             ++i)
        {
            slot.Update();
            goHKFileMgr.Update();
        }
        return slot.muiStatus;
    }
    platform::dvd::TestDisc mDisc;
    std::vector<uint8_t> mRam;
    uintptr_t mBase = 0;
};

TEST_F(SoundBankSlot, LoadThenAppendFillsTheSlotBackToBack)
{
    HAMemorySlot slot(nullptr, static_cast<unsigned long>(mBase), 1024);
    ASSERT_TRUE(slot.LoadFromDiscAsync("AUDS/A.SBK"));
    EXPECT_EQ(slot.muiStatus, static_cast<uint32_t>(HALibrary::SNDBANK_LOADING));
    EXPECT_EQ(Settle(slot), static_cast<uint32_t>(HALibrary::SNDBANK_DONE));
    EXPECT_EQ(slot.muiUsed, 256u);
    EXPECT_FALSE(slot.LoadFromDiscAsync("AUDS/A.SBK")) << "a second general bank into a slot that holds one";
    ASSERT_TRUE(slot.AppendFromDiscAsync("AUDS/A_EN.SBK"));
    EXPECT_EQ(slot.muiStatus, static_cast<uint32_t>(HALibrary::SNDBANK_APPENDING));
    EXPECT_EQ(Settle(slot), static_cast<uint32_t>(HALibrary::SNDBANK_DONE));
    EXPECT_EQ(slot.muiUsed, 256u + 96u);
    const uint8_t* ram = reinterpret_cast<const uint8_t*>(mBase);
    EXPECT_EQ(ram[0], 'a');
    // Offsets 255 and 256 are the two sides of the seam. An append that began one byte early would
    // put 'e' at 255, and one that began late would leave the initial 0 at 256.
    EXPECT_EQ(ram[255], 'a');
    EXPECT_EQ(ram[256], 'e') << "the language bank right behind the general one";
    EXPECT_TRUE(slot.Unload());
    EXPECT_EQ(slot.muiUsed, 0u);
}

TEST_F(SoundBankSlot, FailuresAndUnlistedBanks)
{
    struct Case
    {
        const char* path;
        unsigned long size;
        int started;  // 1 the read starts, 0 it does not, -1 either (a missing file may be seen at once)
        uint32_t status;
    };
    const Case cases[] = {
        {"AUDS/BIG.SBK", 1024, 1, HALibrary::SNDBANK_DOES_NOT_FIT},
        {"AUDS/GONE.SBK", 1024, -1, HALibrary::SNDBANK_NOT_FOUND},
        {"AUDS/NOTLISTED.SBK", 1024, 0, HALibrary::SNDBANK_DONE},
    };
    for (const Case& k : cases)
    {
        // A fresh slot for each case, because a failed status stays and would make the next load
        // refuse.
        HAMemorySlot slot(nullptr, static_cast<unsigned long>(mBase), k.size);
        const bool started = slot.LoadFromDiscAsync(k.path);
        if (k.started >= 0 && started != (k.started == 1))
        {
            ADD_FAILURE() << k.path;
            continue;
        }
        EXPECT_EQ(Settle(slot), k.status) << k.path;
        EXPECT_EQ(slot.muiUsed, 0u) << k.path << ": nothing read";
        // The unlisted bank is left out: it ends as done, so the slot is not in a failed state
        // that should refuse more banks.
        if (k.status != HALibrary::SNDBANK_DONE)
        {
            EXPECT_FALSE(slot.AppendFromDiscAsync("AUDS/A_EN.SBK")) << k.path << ": a failure stays";
            EXPECT_FALSE(slot.LoadFromDiscAsync("AUDS/A.SBK")) << k.path;
        }
    }
    // A child that does not fit has size 0 and refuses every listed bank as too large.
    HAMemorySlot parent(nullptr, static_cast<unsigned long>(mBase), 512);
    // 1024 bytes are asked of a 512-byte parent. The child still exists and is linked, but takes
    // nothing from the parent, so the first pop below succeeds and the second finds no child.
    HAMemorySlot* child = parent.PushChildSlot(1024);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->muiSize, 0u);
    EXPECT_EQ(child->muiStatus, static_cast<uint32_t>(HALibrary::SNDBANK_DOES_NOT_FIT));
    EXPECT_EQ(parent.muiUsed, 0u);
    EXPECT_FALSE(child->LoadFromDiscAsync("AUDS/A.SBK"));
    EXPECT_TRUE(parent.PopChildSlot());
    EXPECT_FALSE(parent.PopChildSlot());
}

TEST_F(SoundBankSlot, ClearStopsALoadInProgress)
{
    HAMemorySlot slot(nullptr, static_cast<unsigned long>(mBase), 1024);
    ASSERT_TRUE(slot.LoadFromDiscAsync("AUDS/A.SBK"));
    // No Update has run since the load began, so Clear meets the bank while its status is still
    // loading.
    slot.Clear();
    EXPECT_EQ(slot.muiStatus, static_cast<uint32_t>(HALibrary::SNDBANK_NONE));
    EXPECT_EQ(slot.muiUsed, 0u);
    ASSERT_TRUE(slot.LoadFromDiscAsync("AUDS/A.SBK")) << "the slot takes a bank again";
    EXPECT_EQ(Settle(slot), static_cast<uint32_t>(HALibrary::SNDBANK_DONE));
}
}  // namespace
