#include "Libraries/Base/Stream/DTIniFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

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
    char entry[16];
    for (int i = 0; i < 64; ++i)
    {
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
