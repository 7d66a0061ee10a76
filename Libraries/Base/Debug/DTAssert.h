// The engine's fatal stop for broken invariants and exhausted resources.
// A fatal stop never returns: the message (with file and line) goes to the debug output and the
// program halts. It is active in every build: the engine relies on it where going on would corrupt data.
#pragma once

#include <cstdarg>

[[noreturn]] void DBFatal(const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
[[noreturn]] void DBVFatal(const char* file, int line, const char* fmt, va_list args);

// Installs the build's assertion handlers; there is nothing to install in this build.
void InitializeAssertionHandlers();

#define DTFATAL(...) DBFatal(__FILE__, __LINE__, __VA_ARGS__)

// Stops the program when cond is false, naming the condition.
#define DTASSERT(cond)                                                  \
    do                                                                  \
    {                                                                   \
        if (__builtin_expect(!(cond), 0))                               \
            DBFatal(__FILE__, __LINE__, "assertion failed: %s", #cond); \
    } while (0)

// As DTASSERT, with a formatted message instead of the condition's text.
#define DTASSERT_MSG(cond, ...)                       \
    do                                                \
    {                                                 \
        if (__builtin_expect(!(cond), 0))             \
            DBFatal(__FILE__, __LINE__, __VA_ARGS__); \
    } while (0)
