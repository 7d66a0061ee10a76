// The standard-library tables: the standard functions themselves, the silent print functions, the
// engine's generator and its character classes.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "Engine/Libraries/H/Kernel/HKAssembly_BC.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Libraries/Base/Math/DTRandom.h"

namespace
{
// Fixture that gives each test tables freshly set up by Init_cons, and reads them either as raw
// slots or through the typed records.
class ApiStdlibTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HKAssembly_BC::Terminate();
        Init_cons();
    }
    void TearDown() override { HKAssembly_BC::Terminate(); }
    // The cast works because ApiStdio_ is asserted to be exactly as large as the table, one member
    // per slot, so slot n is the record's nth word.
    static const ApiStdio_& Stdio() { return *reinterpret_cast<const ApiStdio_*>(gApiStdio); }
    static const ApiStdlib_& Stdlib() { return *reinterpret_cast<const ApiStdlib_*>(gApiStdlib); }
    static const ApiString_& String() { return *reinterpret_cast<const ApiString_*>(gApiString); }
};

// F is deduced from the argument, so a name with two C++ overloads, such as strchr, strstr or
// memchr, cannot be passed plainly; those are checked below by calling them.
template <class F>
EFApiSlot Slot(F f)
{
    return reinterpret_cast<EFApiSlot>(f);
}
}  // namespace

TEST_F(ApiStdlibTest, TheSlotsHoldTheStandardFunctionsThemselves)
{
    // Ten null slots (0 to 9) and printf (10) come first in ApiStdio_, which puts sprintf at 11.
    EXPECT_EQ(gApiStdio[11], Slot(&std::sprintf));
    EXPECT_EQ(gApiStdio[12], Slot(&std::snprintf));
    EXPECT_EQ(gApiStdio[15], Slot(&std::vsprintf));
    EXPECT_EQ(gApiStdio[16], Slot(&std::vsnprintf));
    EXPECT_EQ(gApiStdlib[2], Slot(&std::atoi));
    EXPECT_EQ(gApiStdlib[13], Slot(&std::qsort));
    EXPECT_EQ(gApiStdlib[16], Slot(&std::localeconv));
    EXPECT_EQ(gApiString[2], Slot(&std::memcpy));
    EXPECT_EQ(gApiString[10], Slot(&std::strlen));
    EXPECT_EQ(gApiString[19], Slot(&std::strcoll));
    EXPECT_EQ(gApiStdlib[8], Slot(&DTRand)) << "the engine's generator, not the C library's";
    EXPECT_EQ(gApiStdlib[9], Slot(&DTSrand));
    // Called as logic calls them.
    char text[32];
    EXPECT_EQ(Stdio().snprintf(text, sizeof(text), "%d-%s", 7, "x"), 3);
    EXPECT_STREQ(text, "7-x");
    EXPECT_STREQ(String().strchr("abc", 'b'), "bc");
    EXPECT_STREQ(String().strstr("abcabc", "ca"), "cabc");
    const char* abc = "abc";
    EXPECT_EQ(String().memchr(abc, 'c', 3), abc + 2);
    EXPECT_EQ(Stdlib().div(7, 2).rem, 1);
    EXPECT_EQ(Stdlib().strtoul("ff", nullptr, 16), 255u);
    // Seeding through the table and then directly must give the same first number, which ties both
    // routes to one generator.
    Stdlib().srand(5);
    const int first = Stdlib().rand();
    DTSrand(5);
    EXPECT_EQ(DTRand(), first);
    EXPECT_LE(first, 32767);
}

TEST_F(ApiStdlibTest, LogicPrintsNothingThroughEitherTable)
{
    EXPECT_EQ(gApiStdio[10], gApiExtra[0]) << "the extras' print function is the silent one";
    EXPECT_EQ(gApiExtra[1], Slot(&std::sprintf));
    EXPECT_EQ(gApiExtra[2], Slot(&std::snprintf));
    testing::internal::CaptureStdout();
    // The standard printf would return 10 here, the length of "nothing 1" with its newline.
    EXPECT_EQ(Stdio().printf("%s %d\n", "nothing", 1), 0);
    EXPECT_EQ(reinterpret_cast<const ApiExtraPrint_*>(gApiExtra)->printf("more"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Both ends of the leading null run, then the two single null slots.
    for (unsigned long slot : {0ul, 9ul, 14ul, 17ul})
    {
        EXPECT_EQ(gApiStdio[slot], nullptr) << slot;
    }
    // Slot 18 is the first spare one and holds the group's stub, not null.
    EXPECT_EQ(gApiStdio[18], reinterpret_cast<EFApiSlot>(ApiStdioNotInit));
}

TEST_F(ApiStdlibTest, CharacterClassesGiveTheirClassBitsForBytesOnly)
{
    const ApiStdlib_& s = Stdlib();
    EXPECT_EQ(s.isspace(' '), 0x100);
    // The result is the bit of the class that matched, so a digit and a letter differ.
    EXPECT_EQ(s.isalnum('7'), 0x8);
    EXPECT_EQ(s.isalnum('q'), 0x1);
    EXPECT_EQ(s.iscntrl('\n'), 0x4);
    EXPECT_EQ(s.isdigit(-1), 0);
    EXPECT_EQ(s.isalpha(256), 0);
    // 0x135 would pass as '5' if the argument were cut to a byte.
    EXPECT_EQ(s.isdigit(0x100 + '5'), 0);
    // The default locale's classes, byte by byte.
    std::setlocale(LC_CTYPE, "C");
    // Only zero or nonzero is compared, as the standard fixes no other value; it also leaves
    // arguments outside 0 to 255, except EOF, undefined.
    for (int c = 0; c < 256; ++c)
    {
        EXPECT_EQ(s.iscntrl(c) != 0, std::iscntrl(c) != 0) << c;
        EXPECT_EQ(s.isdigit(c) != 0, std::isdigit(c) != 0) << c;
        EXPECT_EQ(s.isalnum(c) != 0, std::isalnum(c) != 0) << c;
        EXPECT_EQ(s.isspace(c) != 0, std::isspace(c) != 0) << c;
        EXPECT_EQ(s.isalpha(c) != 0, std::isalpha(c) != 0) << c;
    }
}
