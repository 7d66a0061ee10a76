#include "Libraries/Base/Stream/DTLUSizesFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <string>

#include "Libraries/Base/Collections/HashServer.h"
#include "Platform/OS/OS.h"

namespace
{
void Quiet(const char*) {}

std::string gReports;
void Capture(const char* text)
{
    gReports += text;
}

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

// A large table against a map of the first size of every path's key (the hash of the upper-cased path:
// two paths of the table may share one). 200,000 entries once took seconds, as
// each entry was inserted in place; now they are sorted once, so the bound below leaves a wide margin
// (sanitizer build included).
TEST_F(SizesTable, ALargeTableMatchesAModelAndIsReadInTime)
{
    std::mt19937 random(77);
    std::map<uint32_t, uint32_t> model;
    std::string text;
    std::vector<std::string> paths;
    for (int i = 0; i < 200000; ++i)
    {
        // One path in eight comes again, in another case, with another size: the first stays.
        std::string path = (i % 8 == 7 && !paths.empty()) ? paths[random() % paths.size()]
                                                          : "GAME\\LU" + std::to_string(i) + "\\F.WII";
        const uint32_t size = static_cast<uint32_t>(random());
        std::string upper = path;
        for (char& c : upper)
        {
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        }
        model.emplace(HashServer::HashSz(upper.c_str()), size);
        paths.push_back(path);
        if (i % 2 == 0)
        {
            for (char& c : path)
            {
                c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            }
        }
        text += "\"" + path + "\" = " + std::to_string(size) + "\n";
    }
    DTLUSizesFile table;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Load(table, text));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 2.0);
    EXPECT_EQ(table.GetEntryCount(), model.size());
    for (const std::string& path : paths)
    {
        std::string upper = path;
        for (char& c : upper)
        {
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        }
        ASSERT_EQ(table.GetSize(path.c_str()), model[HashServer::HashSz(upper.c_str())]) << path;
    }
    // A second table read into the same object adds its paths; those already known keep their size.
    ASSERT_TRUE(Load(table, "\"" + paths[0] + "\" = 5\n\"NEW.WII\" = 6\n"));
    EXPECT_EQ(table.GetSize(paths[0].c_str()), model[HashServer::HashSz(paths[0].c_str())]);
    EXPECT_EQ(table.GetSize("NEW.WII"), 6u);
}

TEST_F(SizesTable, BinaryBytesOfADroppedEntryAreNotReportedRaw)
{
    platform::os::SetReportSink(&Capture);
    gReports.clear();
    DTLUSizesFile table;
    const char bytes[] = "\"BAD\x1B[2J\xFF\0X.WII\" = none\n\"OK.WII\" = 3\n";
    ASSERT_TRUE(Load(table, std::string(bytes, sizeof(bytes) - 1)));
    EXPECT_EQ(table.GetSize("OK.WII"), 3u);
    EXPECT_NE(gReports.find("BAD\\x1B[2J\\xFF\\x00X.WII"), std::string::npos) << gReports;
    for (char c : gReports)
    {
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F))
            << "raw byte " << int(static_cast<unsigned char>(c));
    }
}
