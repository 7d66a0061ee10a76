// Boost is built without exceptions (BOOST_NO_EXCEPTIONS on every target): it calls the engine's hook
// instead.
#include <boost/throw_exception.hpp>

#include "Libraries/Base/Debug/DTAssert.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Libraries/Base/Debug/DTPrintf.h"
#include "Platform/OS/OS.h"

namespace
{
// The sink is a plain function with no context argument, so the captured text has to live in a
// global.
std::string sCaptured;
void Capture(const char* text)
{
    // Appending keeps the whole text even if one print arrives in several pieces.
    sCaptured += text;
}
}  // namespace

TEST(DTPrintf, WritesToTheDebugReportAndReturnsZero)
{
    sCaptured.clear();
    platform::os::SetReportSink(Capture);
    const int result = DTPrintf("%d %s %04X\n", 12, "heap", 0xBEEFu);
    // Removed before the checks, so that nothing printed later lands in sCaptured.
    platform::os::SetReportSink(nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(sCaptured, "12 heap BEEF\n");
}

TEST(DTAssert, PassingConditionsDoNothing)
{
    InitializeAssertionHandlers();
    int evaluated = 0;
    // The increment exposes repeated evaluation: a macro that used its condition twice would leave
    // 2 here.
    DTASSERT(++evaluated == 1);
    DTASSERT_MSG(evaluated == 1, "never shown %d", evaluated);
    EXPECT_EQ(evaluated, 1);  // evaluated exactly once
}

TEST(DTAssertDeathTest, FailuresStopWithWhatAndWhere)
{
    // The expected text is a regular expression, hence the escaped plus signs; matching the line
    // number as digits lets the test move within the file.
    EXPECT_DEATH(DTASSERT(1 + 1 == 3), "DTAssert_test.cpp:[0-9]+: assertion failed: 1 \\+ 1 == 3");
    EXPECT_DEATH(DTASSERT_MSG(false, "slot %u of %u", 7u, 4u), "slot 7 of 4");
    EXPECT_DEATH(DTFATAL("heap %s exhausted", "main"), "heap main exhausted");
}

TEST(DTAssertDeathTest, BoostExceptionHookStopsWithTheExceptionText)
{
    EXPECT_DEATH(boost::throw_exception(std::runtime_error("bad weak ptr")), "boost exception: bad weak ptr");
    // The located form reports where Boost raised it.
    EXPECT_DEATH(BOOST_THROW_EXCEPTION(std::length_error("too long")),
                 "DTAssert_test.cpp:[0-9]+: boost exception: too long");
}
