/*
 * Checks the settings store from a single entry up to whole texts: parsing and cutting of one
 * node, filling by SetNode, then Read with its reports and limits. The tests that call Read run in
 * a fixture that routes the platform's reports into gReports, so they can check wording as well as
 * entries. Separate texts get separate stores, because a filled one refuses another Read.
 */
#include "Libraries/Base/Stream/DTIniFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/OS/OS.h"

namespace
{
struct ViewCase
{
    const char* value;
    DTConfigDataType type;
    int32_t integer;
    double real;
    int32_t boolean;
};

IniListNode MakeNode(const std::string& line)
{
    // SetNode takes the value up to a line end, so one is added; it also stops the loop below when
    // the value is blanks only. The line must hold a '='.
    std::string text = line + "\n";
    IniListNode node;
    std::string::size_type eq = text.find('=');
    std::string::size_type v = eq + 1;
    while (text[v] == ' ' || text[v] == '\t')
    {
        ++v;
    }
    node.SetNode(&text[0], &text[v]);
    return node;
}
}  // namespace

TEST(IniListNode, ValueViews)
{
    // 0x1F is 1 * 16 + 15 = 31, and 0xFFFFFFFF sets all 32 bits, which reads as -1 in an int32_t.
    // The texts 1 and 0 are typed as integers yet still answer the boolean view.
    const ViewCase cases[] = {
        {"0x1F", DTConfigDataType_Integer, 31, 0.0, -1},
        {"0XfF", DTConfigDataType_Integer, 255, 0.0, -1},
        {"0xG", DTConfigDataType_Integer, 0, 0.0, -1},  // hexadecimal without digits
        {"0x", DTConfigDataType_Text, 0, 0.0, -1},      // too short to be hexadecimal
        {"0xFFFFFFFF", DTConfigDataType_Integer, -1, 0.0, -1},
        {"-12", DTConfigDataType_Integer, -12, 0.0, -1},
        {"1-2", DTConfigDataType_Text, 0, 0.0, -1},
        {"--1", DTConfigDataType_Text, 0, 0.0, -1},
        {"1.5", DTConfigDataType_Float, 0, 1.5, -1},
        {"-0.25", DTConfigDataType_Float, 0, -0.25, -1},
        {"1.2.3", DTConfigDataType_Text, 0, 0.0, -1},
        {"1", DTConfigDataType_Integer, 1, 0.0, 1},
        {"0", DTConfigDataType_Integer, 0, 0.0, 0},
        {"yes", DTConfigDataType_Bool, 0, 0.0, 1},
        {"No", DTConfigDataType_Bool, 0, 0.0, 0},
        {"TRUE", DTConfigDataType_Bool, 0, 0.0, 1},
        {"hello world", DTConfigDataType_Text, 0, 0.0, -1},
    };
    for (const ViewCase& c : cases)
    {
        IniListNode node = MakeNode(std::string("KEY=") + c.value);
        EXPECT_STREQ(node.GetValue(), c.value);
        EXPECT_EQ(node.GetType(), c.type) << c.value;
        EXPECT_EQ(node.GetIntValue(), c.integer) << c.value;
        EXPECT_EQ(node.GetFloatValue(), static_cast<float>(c.real)) << c.value;
        EXPECT_EQ(node.GetBoolValue(), c.boolean) << c.value;
    }
}

TEST(IniListNode, TrimsKeyAndValue)
{
    IniListNode node = MakeNode("MAXFPS \t= 30\t\t  ");
    EXPECT_STREQ(node.GetKey(), "MAXFPS");
    EXPECT_STREQ(node.GetValue(), "30");
    EXPECT_EQ(node.GetIntValue(), 30);

    IniListNode blank = MakeNode("KEY=   ");
    EXPECT_STREQ(blank.GetValue(), "");
    EXPECT_EQ(blank.GetBoolValue(), -1);
}

TEST(IniListNode, DirectCallsAreCutToTheFields)
{
    // The value has no line end, only the string's terminating zero. Cutting at 35 and 67 leaves
    // the last byte of the 36- and 68-byte arrays for the terminator.
    std::string key(100, 'K');
    std::string value(100, 'V');
    key += "=";
    IniListNode node;
    node.SetNode(&key[0], &value[0]);
    EXPECT_EQ(std::string(node.GetKey()), std::string(35, 'K'));
    EXPECT_EQ(std::string(node.GetValue()), std::string(67, 'V'));
}

TEST(DTIniFile, SetNodeAppendsUntilFull)
{
    DTIniFile store;
    char entry[32];
    for (int i = 0; i < 64; ++i)
    {
        // The same buffer is rewritten for each entry, so the lookups after the loop succeed only
        // if the store copied the text instead of keeping the pointers.
        std::snprintf(entry, sizeof(entry), "K%d=%d", i, i);
        char* value = entry;
        while (*value != '=')
        {
            ++value;
        }
        EXPECT_EQ(store.SetNode(entry, value + 1), i);
    }
    EXPECT_EQ(store.SetNode(entry, entry), -1);
    EXPECT_EQ(store.GetEntryCount(), 64u);
    ASSERT_NE(store.FindEntry("k63"), nullptr);
    EXPECT_EQ(store.FindEntry("k63")->GetIntValue(), 63);
    // Prefix rule: "K1" matches the first key that starts with it, which is "K1" itself here.
    EXPECT_EQ(store.FindEntry("K1")->GetIntValue(), 1);
    EXPECT_EQ(store.FindEntry("MISSING"), nullptr);
}

namespace
{
// The sink is a plain function that gets only the text, so the captured reports live outside the
// fixture; SetUp clears them before each of its tests.
std::vector<std::string> gReports;
void CaptureReport(const char* text)
{
    gReports.push_back(text);
}

class IniFromText : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gReports.clear();
        platform::os::SetReportSink(&CaptureReport);
    }
    void TearDown() override { platform::os::SetReportSink(nullptr); }

    bool Reported(const char* what) const
    {
        for (const std::string& r : gReports)
        {
            if (r.find(what) != std::string::npos)
            {
                return true;
            }
        }
        return false;
    }

    // The store filled from the text of a file.
    static bool Read(DTIniFile& store, const std::string& text, bool keepCase = false)
    {
        return store.Read("TEST.INI", text.data(), text.size(), keepCase);
    }
};
}  // namespace

TEST_F(IniFromText, ReadsEngineIni)
{
    // Eleven lines hold a '=' and ten become entries: "Empty=" ends right at its '=' and makes
    // none, while "Blank=   " makes one with an empty value. Both StartingGameName lines count.
    // The last line has no line end and must still be read.
    const std::string engineIni =
        "# settings\r\n"
        "MaxFPS = 30\r\n"
        "maxfpslimit=99\n"
        "StartingGameName=Demo\n"
        "StartingGameName=Other\n"
        "Empty=\n"
        "# a comment right after an empty value\n"
        "Blank=   \n"
        "Tabs=\t7\t\t\n"
        "  # spaced=comment\n"
        "\n\n"
        "Hex=0x1F\n"
        "Speed=1.5\n"
        "Enabled=yes";
    DTIniFile store;
    EXPECT_TRUE(store.Read("ENGINE.INI", engineIni.data(), engineIni.size(), false, 32, 64));
    ASSERT_NE(store.FindEntry("MaxFPS"), nullptr);
    // Gives 30 and not 99 because MaxFPS stands before maxfpslimit in this text; the prefix store
    // below has them the other way round.
    EXPECT_EQ(store.FindEntry("maxfps")->GetIntValue(), 30);
    EXPECT_STREQ(store.FindEntry("STARTINGGAMENAME")->GetValue(), "DEMO");  // the first wins, upper-cased
    EXPECT_EQ(store.FindEntry("Empty"), nullptr);
    EXPECT_STREQ(store.FindEntry("Blank")->GetValue(), "");
    EXPECT_EQ(store.FindEntry("Tabs")->GetIntValue(), 7);
    EXPECT_STREQ(store.FindEntry("SPACED")->GetValue(), "COMMENT");  // '#' after spaces starts no comment
    EXPECT_EQ(store.FindEntry("# A COMMENT"), nullptr);
    EXPECT_EQ(store.FindEntry("hex")->GetIntValue(), 31);
    EXPECT_EQ(store.FindEntry("SPEED")->GetFloatValue(), 1.5f);
    EXPECT_EQ(store.FindEntry("ENABLED")->GetBoolValue(), 1);
    EXPECT_EQ(store.GetEntryCount(), 10u);

    // The request covers its own length only: MaxFPS also matches an earlier MAXFPSLIMIT.
    DTIniFile prefix;
    EXPECT_TRUE(Read(prefix, "MaxFPSLimit=99\nMaxFPS=30\n"));
    EXPECT_EQ(prefix.FindEntry("MaxFPS")->GetIntValue(), 99);

    // A store is filled once.
    EXPECT_FALSE(Read(store, "MaxFPSLimit=99\nMaxFPS=30\n"));
    EXPECT_EQ(store.GetEntryCount(), 10u);
}

TEST_F(IniFromText, KeepCaseTextEndAndEmptyText)
{
    DTIniFile keep;
    EXPECT_TRUE(Read(keep, "Stamp=Dec 18 2026\n", true));
    EXPECT_STREQ(keep.FindEntry("stamp")->GetValue(), "Dec 18 2026");
    // Only the bytes handed over count: the text needs no terminator.
    const char text[] = {'A', '=', '1', '\n', 'B', '=', '2', '\n'};
    DTIniFile cut;
    EXPECT_TRUE(cut.Read("CUT.INI", text, 4, false));
    EXPECT_EQ(cut.GetEntryCount(), 1u);
    EXPECT_EQ(cut.FindEntry("B"), nullptr);
    DTIniFile none;
    EXPECT_FALSE(Read(none, ""));
    EXPECT_EQ(none.GetFirstEntry(), nullptr);
}

TEST_F(IniFromText, LinesWithoutEqualsLoseNothingElse)
{
    DTIniFile store;
    // Each bare line is followed by a line with a '=' that it must not borrow, even from the
    // comment. Read still answers true, since nothing was dropped at a limit.
    EXPECT_TRUE(Read(store, "JustAKey\nNext=1\nOther\n# comment=x\nLast=2\n"));
    EXPECT_EQ(store.GetEntryCount(), 2u);
    EXPECT_EQ(store.FindEntry("NEXT")->GetIntValue(), 1);
    EXPECT_EQ(store.FindEntry("LAST")->GetIntValue(), 2);
    EXPECT_TRUE(Reported("without '='"));
}

TEST_F(IniFromText, RepeatedKeysLinesWithoutEqualsAndBinaryBytesAreReported)
{
    DTIniFile store;
    EXPECT_TRUE(Read(store, "MaxFPS=30\r\nMaxFPSLimit=2\r\n\r\nmaxfps = 60\r\nJust a key\nCR only\rAlso\n"));
    EXPECT_EQ(store.FindEntry("MaxFPS")->GetIntValue(), 30);
    EXPECT_EQ(store.GetEntryCount(), 3u);
    EXPECT_EQ(store.GetLinesWithoutEquals(), 3u);
    // Lines count from 1, blank ones and lone carriage returns included; a longer key is no repeat.
    EXPECT_TRUE(Reported("line 4: key MAXFPS given again; its first value \"30\" is used")) << gReports[0];
    EXPECT_FALSE(Reported("key MAXFPSLIMIT given again"));
    EXPECT_TRUE(Reported("line 5 without '='"));
    EXPECT_TRUE(Reported("line 7 without '='"));

    gReports.clear();
    DTIniFile binary;
    // The literal is split after \x07 because a hexadecimal escape takes in the hex digits that
    // follow it, and the b and e of bell are such digits.
    const char bytes[] =
        "\x1B[2J\x07"
        "bell\xFE\x80\nKey=\x01\x1B\nLongKey\x9B";
    EXPECT_TRUE(Read(binary, std::string(bytes, sizeof(bytes) - 1)));
    EXPECT_EQ(binary.GetEntryCount(), 1u);
    EXPECT_TRUE(Reported("\\x1B[2J\\x07BELL\\xFE\\x80"));
    for (const std::string& report : gReports)
    {
        for (char c : report)
        {
            EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "raw byte in: " << report;
        }
    }
}

TEST_F(IniFromText, LimitsAreBounded)
{
    // Key of 35 and value of 67 characters fit; one more does not.
    const std::string key35(35, 'K'), key36(36, 'L'), value67(67, 'v'), value68(68, 'w');
    DTIniFile store;
    // Lines two and three are each one character over a limit. They make no entry and turn the
    // answer to false, but reading goes on to OK=1.
    EXPECT_FALSE(Read(store, key35 + "=" + value67 + "\n" + key36 + "=1\nSHORT=" + value68 + "\nOK=1\n"));
    EXPECT_TRUE(Reported("over the limits"));
    ASSERT_NE(store.FindEntry(key35.c_str()), nullptr);
    EXPECT_EQ(std::string(store.FindEntry(key35.c_str())->GetValue()), std::string(67, 'V'));
    EXPECT_EQ(store.FindEntry(key36.c_str()), nullptr);
    EXPECT_EQ(store.FindEntry("SHORT"), nullptr);
    EXPECT_EQ(store.FindEntry("OK")->GetIntValue(), 1);

    // 65 entries: the first 64 stay.
    std::string many;
    for (int i = 0; i < 65; ++i)
    {
        many += "KEY" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    }
    DTIniFile full;
    EXPECT_FALSE(Read(full, many));
    EXPECT_EQ(full.GetEntryCount(), 64u);
    EXPECT_EQ(full.FindEntry("KEY63")->GetIntValue(), 63);
    EXPECT_EQ(full.FindEntry("KEY64"), nullptr);

    // A file over the read size: whole lines before the limit are kept, the cut line is not.
    std::string big;
    int lines = 0;
    while (big.size() < 5000)
    {
        // A line takes 45 bytes with a one-digit number and 47 with two digits, so the 4,095
        // usable bytes hold 87 whole lines: 10 * 45 + 77 * 47 = 4069.
        big += "K" + std::to_string(lines) + "=" + std::string(40, 'x') + std::to_string(lines) + "\n";
        ++lines;
    }
    DTIniFile large;
    EXPECT_FALSE(Read(large, big));
    EXPECT_TRUE(Reported("over the limit"));
    // Searches back from index 4094, the last usable byte, to the line feed that ends the last
    // whole line, here at 4068.
    const size_t kept = big.rfind('\n', 4094);
    EXPECT_EQ(large.GetFileSize(), kept + 1);
    const int keptLines = static_cast<int>(std::count(big.begin(), big.begin() + kept + 1, '\n'));
    EXPECT_EQ(large.GetEntryCount(), static_cast<unsigned long>(std::min(keptLines, 64)));
    for (const IniListNode* n = large.GetFirstEntry(); n != nullptr; n = n->GetNext())
    {
        // The value is 40 letters plus the number and the key is K plus the number, so K12 needs
        // 40 + 3 - 1 = 42. A shorter value would mean that a cut line became an entry.
        EXPECT_EQ(std::strlen(n->GetValue()), 40 + std::strlen(n->GetKey()) - 1) << n->GetKey();
    }
}

namespace
{
// A store whose read buffer is followed by guard bytes (lower-case letters, then a zero).
class GuardedIni : public DTIniFile
{
public:
    static constexpr size_t kGuard = 64;
    GuardedIni()
    {
        // Upper-casing past the buffer would turn a g into G, and the closing zero stops a string
        // scan that runs over before it leaves mBuffer.
        std::memset(mBuffer + kReadBufferSize, 'g', kGuard - 1);
        mBuffer[kReadBufferSize + kGuard - 1] = 0;
    }
    char* GetFileReadBuffer() override { return mBuffer; }
    bool GuardsIntact() const
    {
        for (size_t i = kReadBufferSize; i + 1 < kReadBufferSize + kGuard; ++i)
        {
            if (mBuffer[i] != 'g')
            {
                return false;
            }
        }
        return mBuffer[kReadBufferSize + kGuard - 1] == 0;
    }

private:
    char mBuffer[kReadBufferSize + kGuard];
};
}  // namespace

// A text that fills the buffer to its last byte but one (4,095 bytes, or a longer file cut back to the line
// end at byte 4,094) has no room for a zero after its line feed: nothing past the buffer is read or written.
TEST_F(IniFromText, ATextThatFillsTheBufferStaysInsideIt)
{
    const size_t kText = DTIniFile::kReadBufferSize - 1;
    std::string exact;
    int lines = 0;
    // Lines are 66 bytes with a one-digit number and 67 with two digits: 10 * 66 + 51 * 67 = 4077,
    // which leaves 18 for the z line. That makes 62 entries, under the limit of 64, so Read can
    // answer true.
    while (exact.size() < kText)
    {
        std::string line = "key" + std::to_string(lines++) + "=" + std::string(60, 'v') + "\n";
        if (exact.size() + line.size() > kText)
        {
            // The last line takes what is left exactly.
            const size_t room = kText - exact.size();
            line = "z=" + std::string(room > 3 ? room - 3 : 0, 'v') + "\n";
            // With less than 3 bytes of room even "z=" and its line feed are too long; keeping the
            // tail still ends the text with the line feed.
            line = line.substr(line.size() - room);
        }
        exact += line;
    }
    ASSERT_EQ(exact.size(), kText);
    ASSERT_EQ(exact.back(), '\n');
    // The line feed at index 4094 is the last one within the limit, so this text is cut back to
    // the same 4,095 bytes and differs only in Read's answer.
    const std::string cut = exact + "after=the limit\n" + std::string(600, '#') + "\n";
    const struct
    {
        const char* what;
        const std::string& text;
        bool complete;
    } cases[] = {{"4,095 bytes", exact, true}, {"cut back to byte 4,094", cut, false}};
    for (const auto& c : cases)
    {
        GuardedIni store;
        EXPECT_EQ(Read(store, c.text), c.complete) << c.what;
        EXPECT_TRUE(store.GuardsIntact()) << c.what;
        EXPECT_EQ(store.GetFileSize(), kText) << c.what;
        ASSERT_NE(store.FindEntry("KEY0"), nullptr) << c.what;
        EXPECT_EQ(std::string(store.FindEntry("KEY0")->GetValue()), std::string(60, 'V')) << c.what;
        EXPECT_EQ(store.FindEntry("AFTER"), nullptr) << c.what;
    }
}
