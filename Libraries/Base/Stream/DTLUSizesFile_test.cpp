#include "Libraries/Base/Stream/DTLUSizesFile.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/OS/OS.h"

namespace
{
void Quiet(const char*) {}

class SizesTable : public ::testing::Test
{
protected:
    void SetUp() override { platform::os::SetReportSink(&Quiet); }
    void TearDown() override { platform::os::SetReportSink(nullptr); }
    // The table over the bytes of a file.
    static bool Load(DTLUSizesFile& table, const std::string& text)
    {
        return table.Load(text.data(), text.size());
    }
};
}  // namespace

TEST_F(SizesTable, ReadsEntriesFromTheText)
{
    const std::string text =
        "header text\r\n"
        "\"DEMO/START/START.WII\" = 123456\r\n"
        "\"demo/start/start.wil\"=42\n"
        "\"DEMO/START/START_EN.WII\" = size: 0\n"
        "\"Demo/Start/START.wii\" = 999\n"    // same path in another case: the first stays
        "\"DEMO/END/END.WII\" = 4294967295";  // no line end, the file ends on the digits
    DTLUSizesFile table;
    ASSERT_TRUE(Load(table, text));
    EXPECT_TRUE(table.IsLoaded());
    EXPECT_EQ(table.GetSize("DEMO/START/START.WII"), 123456u);
    EXPECT_EQ(table.GetSize("demo/START/start.wii"), 123456u);
    EXPECT_EQ(table.GetSize("DEMO/START/START.WIL"), 42u);
    EXPECT_EQ(table.GetSize("DEMO/START/START_EN.WII"), 0u);
    EXPECT_EQ(table.GetSize("DEMO/END/END.WII"), 4294967295u);
    EXPECT_EQ(table.GetSize("/DEMO/START/START.WII"), 0u);  // separators and leading characters count
    EXPECT_EQ(table.GetSize("DEMO\\START\\START.WII"), 0u);
    EXPECT_EQ(table.GetSize("MISSING.WII"), 0u);
    EXPECT_EQ(table.GetEntryCount(), 4u);
}

TEST_F(SizesTable, MalformedEntriesNeverTakeANeighboursSize)
{
    const std::string longPath(128, 'P');
    const std::string text =
        "\"NOEQUALS.WII\" 77\n"
        "\"A.WII\" = 10\n"
        "\"NONUMBER.WII\" = none\n"
        "\"B.WII\" = 20\n"
        "\"" +
        longPath +
        "\" = 30\n"
        "\"" +
        std::string(127, 'Q') +
        "\" = 31\n"
        "\"HUGE.WII\" = 4294967296\n"
        "\"DIGITS.WII\" = " +
        std::string(64, '1') +
        "\n"
        "\"C.WII\" = 40\n"
        "\"UNCLOSED.WII = 50\n";
    DTLUSizesFile t;
    ASSERT_TRUE(Load(t, text));
    EXPECT_EQ(t.GetSize("NOEQUALS.WII"), 0u);
    EXPECT_EQ(t.GetSize("A.WII"), 10u);
    EXPECT_EQ(t.GetSize("NONUMBER.WII"), 0u);
    EXPECT_EQ(t.GetSize("B.WII"), 20u);
    EXPECT_EQ(t.GetSize(longPath.c_str()), 0u);
    EXPECT_EQ(t.GetSize(std::string(127, 'q').c_str()), 31u);
    EXPECT_EQ(t.GetSize("HUGE.WII"), 0u);
    EXPECT_EQ(t.GetSize("DIGITS.WII"), 0u);
    EXPECT_EQ(t.GetSize("C.WII"), 40u);
    EXPECT_EQ(t.GetSize("UNCLOSED.WII"), 0u);
    EXPECT_EQ(t.GetEntryCount(), 4u);
    EXPECT_EQ(t.GetRejectedCount(), 5u);
}

TEST_F(SizesTable, EmptyTableAndTheEngineTable)
{
    DTLUSizesFile empty;
    EXPECT_FALSE(Load(empty, ""));
    EXPECT_FALSE(empty.Load(nullptr, 0));
    EXPECT_FALSE(empty.IsLoaded());
    EXPECT_EQ(empty.GetEntryCount(), 0u);
    EXPECT_EQ(empty.GetSize("A.WII"), 0u);
    // Only the bytes handed over count: the text needs no terminator.
    const char cut[] = {'"', 'A', '"', '=', '1', '2'};
    DTLUSizesFile table;
    ASSERT_TRUE(table.Load(cut, 5));
    EXPECT_EQ(table.GetSize("A"), 1u);
    // The engine's table is one object.
    EXPECT_EQ(&DTLUSizesFile::GetInstance(), &DTLUSizesFile::GetInstance());
}
