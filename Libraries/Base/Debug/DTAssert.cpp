/*
 * Both fatal entries end in one formatter, which passes the finished text to the system halt.
 */
#include "Libraries/Base/Debug/DTAssert.h"

#include <cstdio>

#include "Libraries/Base/System/DTSystem.h"

void DBVFatal(const char* file, int line, const char* fmt, va_list args)
{
    // Longer messages are cut to 1023 characters.
    char text[1024];
    std::vsnprintf(text, sizeof(text), fmt, args);
    dtsystem::Halt(file, line, text);
}

void DBFatal(const char* file, int line, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    DBVFatal(file, line, fmt, args);
}

void InitializeAssertionHandlers() {}
