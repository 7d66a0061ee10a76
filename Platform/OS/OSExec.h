// Stand-in for the console's program start (OSExecv): the host restarts its own executable.
//
// The new process replaces this one: same executable (/proc/self/exe), same working folder and
// environment, with argv[0] = the path asked for and the given arguments after it. The path is also
// handed over in PLATFORM_EXEC_PATH. OSExecv returns only when the start failed.
#pragma once

#include <cstdint>

extern "C"
{
    void OSExecv(const char* path, const char* const* arguments);
    // The console restarts the program (a reset): the host starts its own executable again with the
    // arguments it was started with. Returns only when the start failed.
    void OSRestart(uint32_t resetCode);
}

namespace platform
{
namespace os
{
// Tests: the handler sees the call in place of the restart; null restores the restart.
typedef void (*ExecHandler)(const char* path, const char* const* arguments);
ExecHandler SetExecHandler(ExecHandler handler);
}  // namespace os
}  // namespace platform
