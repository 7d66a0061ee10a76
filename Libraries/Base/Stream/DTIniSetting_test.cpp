/*
 * Runs settings through the readers end to end: a test puts one text in a store, reads it with
 * DTIniInteger or DTIniReal, then compares the returned number and what was reported. A
 * ReportCapture in scope steers the platform's report into gReport, so it has to exist before the
 * read it observes. The whole-number parser is also called directly, because its upper limit lies
 * beyond the int32_t the readers return.
 */
#include "Libraries/Base/Stream/DTIniSetting.h"

#include <gtest/gtest.h>

#include <string>

#include "Libraries/Base/Stream/DTIniFile.h"
#include "Libraries/Base/Stream/DTIniFile_testutil.h"
#include "Platform/OS/OS.h"

namespace
{
std::string gReport;

struct ReportCapture
{
    // Clearing first keeps one case's report out of the next. The sink is a plain function
    // pointer, so the lambda can capture nothing and the text has to live in a global.
    ReportCapture()
    {
        gReport.clear();
        platform::os::SetReportSink([](const char* text) { gReport += text; });
    }
    ~ReportCapture() { platform::os::SetReportSink(nullptr); }
};
}  // namespace

// Values as the store keeps them (upper-cased), each with what the reader must make of it; a refusal
// names the key, the value, the range and the default.
TEST(DTIniSetting, IntegersOutsideTheRangeOrNotNumbersAreReportedAndTheDefaultUsed)
{
    const struct
    {
        const char* value;
        // 7 lies inside -10 to 100, so a stored "7" would look like a refusal; no row may use it.
        // 0X2200000 parses, but as 35651584 it fails the range.
        int32_t expected;  // 7: refused, the default
    } cases[] = {
        {"12", 12},        {"0", 0},          {"100", 100},     {"-5", -5},      {"0X2200000", 7},
        {"0x1F", 31},      {"-10", -10},      {"101", 7},       {"-11", 7},      {"BANANA", 7},
        {"LOTS", 7},       {"12X", 7},        {"1.5", 7},       {"", 7},         {"-", 7},
        {"0X", 7},         {"0XG1", 7},       {"99999999999", 7}, {"--1", 7},
    };
    for (const auto& c : cases)
    {
        DTIniFile store;
        testutil::FillSettings(store, {{"SomeSize", c.value}});
        ReportCapture capture;
        EXPECT_EQ(DTIniInteger(store, "SomeSize", 7, -10, 100), c.expected) << c.value;
        if (c.expected == 7)
        {
            // The refused text is quoted as it stands, so the empty value leaves two spaces before
            // "is refused".
            EXPECT_NE(gReport.find("SomeSize = " + std::string(c.value) + " is refused"), std::string::npos)
                << gReport;
            EXPECT_NE(gReport.find("from -10 to 100"), std::string::npos) << gReport;
            EXPECT_NE(gReport.find("the default, 7, is used"), std::string::npos) << gReport;
        }
        else
        {
            EXPECT_EQ(gReport, "") << c.value;
        }
    }
    DTIniFile empty;
    ReportCapture capture;
    EXPECT_EQ(DTIniInteger(empty, "SomeSize", 7, 0, 1), 7);
    EXPECT_EQ(gReport, "") << "an absent key is not a fault";
}

TEST(DTIniSetting, HexadecimalCoversTheWholeWord)
{
    int64_t v = 0;
    ASSERT_TRUE(DTParseIniInteger("0xFFFFFFFF", &v));
    EXPECT_EQ(v, 0xFFFFFFFFll);
    // 0xFFFFFFFF is 4294967295, too big for int32_t, hence the int64_t result; one more needs a
    // 33rd bit and is refused.
    EXPECT_FALSE(DTParseIniInteger("0x100000000", &v));
    ASSERT_TRUE(DTParseIniInteger("0x2200000", &v));
    EXPECT_EQ(v, 0x2200000);
}

TEST(DTIniSetting, RealsAreFiniteDecimalNumbersInTheRange)
{
    const struct
    {
        const char* value;
        // The default lies outside 0 to 2, so no accepted value can be mistaken for it. The upper
        // bound is inclusive: "2" passes and "2.5" does not.
        float expected;  // -1: refused, the default
    } cases[] = {
        {"0.5", 0.5f}, {"2", 2.0f},  {"1E-1", 0.1f}, {"0", 0.0f},  {"2.5", -1.0f},  {"-0.1", -1.0f},
        {"INF", -1.0f}, {"NAN", -1.0f}, {"0X1P1", -1.0f}, {"1.5.2", -1.0f}, {"", -1.0f}, {"ABC", -1.0f},
    };
    for (const auto& c : cases)
    {
        DTIniFile store;
        testutil::FillSettings(store, {{"Growth", c.value}});
        ReportCapture capture;
        EXPECT_FLOAT_EQ(DTIniReal(store, "Growth", -1.0f, 0.0f, 2.0f), c.expected) << c.value;
        EXPECT_EQ(gReport.empty(), c.expected != -1.0f) << c.value << ": " << gReport;
    }
}
