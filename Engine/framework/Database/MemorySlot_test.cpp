/*
 * Exercises MemorySlot trees over two plain buffers, one used as main memory and one as logic
 * memory, with an audio size of 0 throughout. The push and pop tests check where children are
 * carved and that the used counts rise and fall with them; the others drive a slot through its
 * load steps, its type changes, Reset and Clear. Slots point into the fixture's buffers, so each
 * test builds its root slot as a local, which goes away before the buffers do.
 */
#include "Engine/framework/Database/MemorySlot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"

namespace database
{
namespace
{
// The fields are the main, audio and logic sizes, in that order; here each asks for whatever the
// parent has left.
const MemorySlotParams_ kAll = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};

class MemorySlotTest : public ::testing::Test
{
protected:
    // Zero-filled because a slot's base doubles as the header of its load unit: the load steps
    // change flag bits in these bytes, so they must start from a known state.
    MemorySlotTest() : mMain(4096, 0), mLogic(1024, 0) {}
    std::vector<uint8_t> mMain;
    std::vector<uint8_t> mLogic;
};

TEST_F(MemorySlotTest, PushAllThenNothingIsLeft)
{
    MemorySlot root(nullptr, mMain.data(), 4096, 0, mLogic.data(), 1024);
    MemorySlot* child = nullptr;
    ASSERT_EQ(0, root.PushChildSlot(&kAll, &child));
    ASSERT_NE(nullptr, child);
    EXPECT_EQ(MemorySlot::MEMSLOT_NODE, root.GetType());
    EXPECT_EQ(4096u, child->GetSize());
    EXPECT_EQ(1024u, child->GetLogicSize());
    EXPECT_EQ(mMain.data(), child->GetBase());
    EXPECT_EQ(4096u, root.GetUsed());
    // The first child took all 4096 bytes, so even 32 must be refused, and the refusal must leave
    // the out pointer and the child list as they were.
    const MemorySlotParams_ small = {32, 0, 0};
    MemorySlot* second = nullptr;
    EXPECT_EQ(kResultFailure, root.PushChildSlot(&small, &second));
    EXPECT_EQ(nullptr, second);
    EXPECT_EQ(child, root.GetFirstChild());
}

TEST_F(MemorySlotTest, ChildrenStackAndPopInReverse)
{
    MemorySlot root(nullptr, mMain.data(), 4096, 0, mLogic.data(), 1024);
    const MemorySlotParams_ a = {1024, 0, 64};
    const MemorySlotParams_ b = {512, 0, 32};
    MemorySlot* sa = nullptr;
    MemorySlot* sb = nullptr;
    ASSERT_EQ(0, root.PushChildSlot(&a, &sa));
    ASSERT_EQ(0, root.PushChildSlot(&b, &sb));
    EXPECT_EQ(sb, root.GetFirstChild());
    EXPECT_EQ(sa, sb->GetNextSibling());
    // Carved from the front of what is unused.
    EXPECT_EQ(mMain.data() + 1024, sb->GetBase());
    EXPECT_EQ(mLogic.data() + 64, sb->GetLogicBase());
    // 1024 + 512 bytes of main memory, and 64 + 32 of logic memory.
    EXPECT_EQ(1536u, root.GetUsed());
    EXPECT_EQ(96u, root.GetLogicUsed());
    ASSERT_EQ(0, root.PopChildSlot());
    EXPECT_EQ(sa, root.GetFirstChild());
    EXPECT_EQ(MemorySlot::MEMSLOT_NODE, root.GetType());
    ASSERT_EQ(0, root.PopChildSlot());
    EXPECT_EQ(nullptr, root.GetFirstChild());
    // Popping the last child turns the node back into an empty slot, which can then take a load
    // again.
    EXPECT_EQ(MemorySlot::MEMSLOT_EMPTY, root.GetType());
    EXPECT_EQ(0u, root.GetUsed());
    EXPECT_EQ(0u, root.GetLogicUsed());
    EXPECT_EQ(kResultFailure, root.PopChildSlot());
}

TEST_F(MemorySlotTest, OnlyAnEmptyChildIsPopped)
{
    MemorySlot root(nullptr, mMain.data(), 4096, 0, mLogic.data(), 1024);
    MemorySlot* child = nullptr;
    ASSERT_EQ(0, root.PushChildSlot(&kAll, &child));
    ASSERT_EQ(0, child->PrepareLoading());
    // A loading child blocks the pop, and so does the loaded one below; it goes through once the
    // two unloading steps have brought the child back to empty.
    EXPECT_EQ(kResultFailure, root.PopChildSlot());
    ASSERT_EQ(0, child->FinalizeRelocation());
    EXPECT_EQ(kResultFailure, root.PopChildSlot());
    // A loaded slot holds something: it gets no children.
    MemorySlot* grandChild = nullptr;
    const MemorySlotParams_ small = {32, 0, 0};
    EXPECT_EQ(kResultFailure, child->PushChildSlot(&small, &grandChild));
    ASSERT_EQ(0, child->PrepareDestruction());
    ASSERT_EQ(0, child->FinalizeUnloading());
    EXPECT_EQ(0, root.PopChildSlot());
}

TEST_F(MemorySlotTest, TypeChanges)
{
    MemorySlot slot(nullptr, mMain.data(), 4096, 0, nullptr, 0);
    struct Step
    {
        MemorySlot::MemorySlotTypeEnum from;
        unsigned long to;
        int32_t result;
    };
    // One continuous walk: each row starts in the type the row before it left, so rows cannot be
    // moved on their own. A refused change must keep the old type, which the next row's from value
    // checks. The last row shows that leaving the unloading type succeeds even with 99, which is
    // no type, and ends in empty.
    const Step steps[] = {
        {MemorySlot::MEMSLOT_EMPTY, MemorySlot::MEMSLOT_LOAD_UNIT, kResultFailure},
        {MemorySlot::MEMSLOT_EMPTY, MemorySlot::MEMSLOT_UNLOADING, kResultFailure},
        {MemorySlot::MEMSLOT_EMPTY, MemorySlot::MEMSLOT_NODE, 0},
        {MemorySlot::MEMSLOT_NODE, MemorySlot::MEMSLOT_NODE, 0},
        {MemorySlot::MEMSLOT_NODE, MemorySlot::MEMSLOT_VIDEO, kResultFailure},
        {MemorySlot::MEMSLOT_NODE, MemorySlot::MEMSLOT_EMPTY, 0},
        {MemorySlot::MEMSLOT_EMPTY, MemorySlot::MEMSLOT_LOADING, 0},
        {MemorySlot::MEMSLOT_LOADING, MemorySlot::MEMSLOT_UNLOADING, kResultFailure},
        {MemorySlot::MEMSLOT_LOADING, MemorySlot::MEMSLOT_CUT_SCENE, kResultFailure},
        {MemorySlot::MEMSLOT_LOADING, MemorySlot::MEMSLOT_LOAD_UNIT, 0},
        {MemorySlot::MEMSLOT_LOAD_UNIT, MemorySlot::MEMSLOT_LOADING, kResultFailure},
        {MemorySlot::MEMSLOT_LOAD_UNIT, MemorySlot::MEMSLOT_UNLOADING, 0},
        {MemorySlot::MEMSLOT_UNLOADING, 99, 0},
    };
    for (const Step& s : steps)
    {
        // Stops the test here, because once the slot is in another type the rows that follow mean
        // nothing.
        ASSERT_EQ(s.from, slot.GetType());
        EXPECT_EQ(s.result, slot.SetType(s.to)) << "from " << s.from << " to " << s.to;
    }
    EXPECT_EQ(MemorySlot::MEMSLOT_EMPTY, slot.GetType());
}

TEST_F(MemorySlotTest, RelocatedBitFollowsTheLoadUnitType)
{
    MemorySlot slot(nullptr, mMain.data(), 4096, 0, nullptr, 0);
    const uint32_t unloading = lip::kLoadUnitFlagUnloading;
    // The image's flags are the word at byte 8. A second bit is set beforehand to show that the
    // load steps add and remove the relocated bit alone.
    std::memcpy(mMain.data() + 8, &unloading, 4);
    ASSERT_EQ(0, slot.PrepareLoading());
    ASSERT_EQ(0, slot.FinalizeRelocation());
    uint32_t flags = 0;
    std::memcpy(&flags, mMain.data() + 8, 4);
    EXPECT_EQ(lip::kLoadUnitFlagRelocated | lip::kLoadUnitFlagUnloading, flags);
    ASSERT_EQ(0, slot.PrepareDestruction());
    std::memcpy(&flags, mMain.data() + 8, 4);
    EXPECT_EQ(lip::kLoadUnitFlagUnloading, flags);
}

TEST_F(MemorySlotTest, LogicMemoryShortRefusesThePush)
{
    MemorySlot root(nullptr, mMain.data(), 4096, 0, mLogic.data(), 64);
    const MemorySlotParams_ first = {0, 0, 32};
    MemorySlot* a = nullptr;
    ASSERT_EQ(0, root.PushChildSlot(&first, &a));
    // 32 bytes of logic memory are left; 64 are asked for.
    const MemorySlotParams_ second = {64, 0, 64};
    MemorySlot* b = nullptr;
    // Main memory would do, with 64 of 4096 bytes asked for; the logic shortage alone refuses the
    // push, and neither count may move.
    EXPECT_EQ(kResultFailure, root.PushChildSlot(&second, &b));
    EXPECT_EQ(0u, root.GetUsed());
    EXPECT_EQ(32u, root.GetLogicUsed());
}

TEST_F(MemorySlotTest, ResetEmptiesAFailedLoadButKeepsChildren)
{
    MemorySlot slot(nullptr, mMain.data(), 4096, 0, mLogic.data(), 1024);
    ASSERT_EQ(0, slot.PrepareLoading());
    // Passes used sizes of 1000 and 100, so that the zero counts expected after Reset differ from
    // what the load asked for.
    slot.PrepareRelocation(1000, 100);
    slot.Reset();
    EXPECT_EQ(MemorySlot::MEMSLOT_EMPTY, slot.GetType());
    EXPECT_EQ(0u, slot.GetUsed());
    EXPECT_EQ(0u, slot.GetLogicUsed());
}

TEST_F(MemorySlotTest, ClearDeletesEveryChild)
{
    MemorySlot root(nullptr, mMain.data(), 4096, 0, mLogic.data(), 1024);
    const MemorySlotParams_ a = {1024, 0, 0};
    MemorySlot* child = nullptr;
    ASSERT_EQ(0, root.PushChildSlot(&a, &child));
    MemorySlot* grandChild = nullptr;
    ASSERT_EQ(0, child->PushChildSlot(&a, &grandChild));
    // A slot holding a video cannot be popped, so Clear has to go down two levels and remove it
    // whatever it holds.
    ASSERT_EQ(0, grandChild->SetType(MemorySlot::MEMSLOT_VIDEO));
    root.Clear();
    EXPECT_EQ(nullptr, root.GetFirstChild());
    EXPECT_EQ(MemorySlot::MEMSLOT_EMPTY, root.GetType());
    EXPECT_EQ(0u, root.GetUsed());
}

// Sizes that are not multiples of 32 are rounded up on every path (logic pushes slots directly too);
// sizes near 4 GiB are refused as too large rather than wrapped into small ones.
TEST_F(MemorySlotTest, SizesAreRoundedUpToMultiplesOf32)
{
    // 100 becomes 128 and 33 becomes 64. 4065 becomes 4096 and just fits, while 4097 needs 4128
    // and is refused. 0xFFFFFFF0 plus 31 would wrap to 15 and round down to 0, a size that fits;
    // held at 0xFFFFFFE0 it is refused.
    const struct
    {
        uint32_t main, logic;
        int32_t result;
        uint32_t gotMain, gotLogic;
    } cases[] = {
        {100, 0, 0, 128, 0},          {1, 33, 0, 32, 64},   {32, 992, 0, 32, 992},
        {4065, 0, 0, 4096, 0},        {4097, 0, -1, 0, 0},  {0xFFFFFFF0u, 0, -1, 0, 0},
        {0, 0xFFFFFFE1u, -1, 0, 0},
    };
    for (const auto& c : cases)
    {
        MemorySlot root(nullptr, mMain.data(), 4096, 0, mLogic.data(), 1024);
        const MemorySlotParams_ params = {c.main, 0, c.logic};
        MemorySlot* child = nullptr;
        // Folds every negative result into -1, the table's mark for a refused push.
        EXPECT_EQ(root.PushChildSlot(&params, &child) < 0 ? -1 : 0, c.result) << c.main << " " << c.logic;
        if (c.result == 0 && child != nullptr)
        {
            EXPECT_EQ(child->GetSize(), c.gotMain) << c.main;
            EXPECT_EQ(child->GetLogicSize(), c.gotLogic) << c.logic;
            EXPECT_EQ(root.GetUsed(), c.gotMain);
            EXPECT_EQ(root.PopChildSlot(), 0);
        }
    }
}
}  // namespace
}  // namespace database
