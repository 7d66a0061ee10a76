#include "Libraries/Base/Collections/DTString.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(DTString, ConstructionCopiesAtMostMaxLength)
{
    DTString s("abcdef", 3);
    EXPECT_STREQ(s.GetString(), "abc");
    EXPECT_EQ(s.GetLength(), 3u);

    DTString whole("abcdef");
    EXPECT_STREQ(whole.GetString(), "abcdef");
    EXPECT_EQ(whole.GetLength(), 6u);

    // A text shorter than the maximum stops at its terminator.
    DTString shorter("ab", 10);
    EXPECT_EQ(shorter.GetLength(), 2u);
}

TEST(DTString, EmptyResultsOwnNoBuffer)
{
    const DTString fromNull(nullptr, 5);
    const DTString fromEmpty("");
    const DTString zeroMax("abc", 0);
    const DTString def;
    for (const DTString* s : {&fromNull, &fromEmpty, &zeroMax, &def})
    {
        EXPECT_EQ(s->GetLength(), 0u);
        EXPECT_TRUE(s->IsEmpty());
        // The shared empty string stands in for the missing buffer.
        EXPECT_EQ(s->GetString(), DTString::__nullstr);
    }
}

TEST(DTString, AssignmentReusesOrReplacesTheBuffer)
{
    DTString s("abcd");
    const char* buffer = s.GetString();

    s = "xy";  // shorter: same buffer
    EXPECT_EQ(s.GetString(), buffer);
    EXPECT_STREQ(s.GetString(), "xy");
    EXPECT_EQ(s.GetLength(), 2u);

    s = "abc";  // longer than the current length (2): a new buffer of the exact size
    EXPECT_STREQ(s.GetString(), "abc");
    EXPECT_EQ(s.GetLength(), 3u);

    s = "";  // empty: released
    EXPECT_EQ(s.GetString(), DTString::__nullstr);
    EXPECT_EQ(s.GetLength(), 0u);

    s = "again";
    s = static_cast<const char*>(nullptr);
    EXPECT_TRUE(s.IsEmpty());

    DTString other("from another");
    s = other;
    EXPECT_STREQ(s.GetString(), "from another");
    EXPECT_NE(s.GetString(), other.GetString());  // a copy, not a shared buffer
    DTString empty;
    s = empty;
    EXPECT_TRUE(s.IsEmpty());
}

TEST(DTString, AssignmentFromItsOwnBuffer)
{
    // Self-assignment in both forms keeps the text.
    DTString s("path/to/file");
    s = s;
    EXPECT_STREQ(s.GetString(), "path/to/file");
    s = s.GetString();
    EXPECT_STREQ(s.GetString(), "path/to/file");
    EXPECT_EQ(s.GetLength(), 12u);

    // A tail of its own text: overlapping copy inside the buffer.
    s = s.GetString() + 5;
    EXPECT_STREQ(s.GetString(), "to/file");
    EXPECT_EQ(s.GetLength(), 7u);

    // After Remove the buffer still holds the old bytes behind the terminator. Text taken from
    // there is longer than the current length, so the buffer is replaced: the text must be copied
    // out before the old buffer goes.
    DTString r("abcdef");
    r.Remove(0, 5);  // "f", the buffer now reads "f\0cdef\0"
    ASSERT_STREQ(r.GetString(), "f");
    const char* stale = r.GetString() + 2;
    ASSERT_STREQ(stale, "cdef");
    r = stale;
    EXPECT_STREQ(r.GetString(), "cdef");
    EXPECT_EQ(r.GetLength(), 4u);
}

TEST(DTString, CopyConstructionIsDeep)
{
    DTString a("text");
    DTString b(a);
    a = "zz";
    EXPECT_STREQ(b.GetString(), "text");
    EXPECT_STREQ(a.GetString(), "zz");
}

TEST(DTString, InequalityTreatsNullAsEmpty)
{
    DTString abc("abc");
    DTString empty;
    EXPECT_FALSE(abc != "abc");
    EXPECT_TRUE(abc != "abd");
    EXPECT_TRUE(abc != "ab");
    EXPECT_TRUE(abc != nullptr);
    EXPECT_FALSE(empty != nullptr);
    EXPECT_FALSE(empty != "");
    EXPECT_TRUE(empty != "a");
}

TEST(DTString, RemoveInsideTheTextOnly)
{
    struct Case
    {
        uint32_t position, count;
        const char* expected;
    };
    const Case cases[] = {
        {1, 2, "ad"},                              // the middle
        {3, 2, "abcd"},                            // runs past the end: nothing
        {0, 0, "abcd"},                            // count 0: nothing
        {4, 1, "abcd"},                            // position at the end: nothing
        {0, 4, ""},                                // everything
        {3, 1, "abc"},                             // the last character
        {0, 1, "bcd"},  {2, 0xFFFFFFFFu, "abcd"},  // a count that would wrap the range check
    };
    for (const Case& c : cases)
    {
        DTString s("abcd");
        s.Remove(c.position, c.count);
        EXPECT_STREQ(s.GetString(), c.expected) << c.position << "," << c.count;
        EXPECT_EQ(s.GetLength(), std::strlen(c.expected)) << c.position << "," << c.count;
    }
}

TEST(DTString, ConvertSlash)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"Game\\Unit\\File.WII", "Game/Unit/File.WII"},
        {"a\\\\b", "a\\/b"},  // of two in a row only the second turns
        {"a\\\\\\b", "a\\\\/b"},
        {"end\\", "end/"},
        {"no/change", "no/change"},
    };
    for (const Case& c : cases)
    {
        DTString s(c.in);
        s.ConvertSlash();
        EXPECT_STREQ(s.GetString(), c.out) << c.in;
    }
    DTString empty;
    empty.ConvertSlash();
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(DTString, ToUpperLeavesHighBytes)
{
    DTString s("Mixed case_1.\xE9x");
    s.ToUpper();
    EXPECT_STREQ(s.GetString(), "MIXED CASE_1.\xE9X");
    DTString empty;
    empty.ToUpper();
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(DTStringFunctions, StricmpOrdersAsSignedLowerCase)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] =
        {
            {"Abc", "aBC", 0},      {"abc", "abd", -1},    {"abd", "abc", 1},
            {"abc", "ab", 1},       {"ab", "abc", -1},     {"", "", 0},
            {"\xE9t\xE9", "a", -1}, {"a", "\xE9t\xE9", 1},  // bytes of 0x80 and above sort below ASCII
            {"[", "A", -1},  // 'A' is lower-cased to 0x61 before it meets '[' (0x5B)
            {"_", "A", -1},
        };
    for (const Case& c : cases)
        EXPECT_EQ(DTstricmp(c.a, c.b), c.expected) << c.a << " / " << c.b;
    EXPECT_EQ(DTstricmp(nullptr, ""), 0);
    EXPECT_EQ(DTstricmp("a", nullptr), 1);
}

TEST(DTStringFunctions, UpperAndLowerCopies)
{
    char text[] = "Hello, World \xC4!";
    DTStrToUpper(text);
    EXPECT_STREQ(text, "HELLO, WORLD \xC4!");

    char out[32];
    std::memset(out, 0x55, sizeof(out));
    DTStrToLower(out, "MiXeD \xC4Z");
    EXPECT_STREQ(out, "mixed \xC4z");
    EXPECT_EQ(out[8], 0);                                  // terminator written
    EXPECT_EQ(static_cast<unsigned char>(out[9]), 0x55u);  // nothing beyond it
}
