#include "Platform/OS/OSExec.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
platform::os::ExecHandler gHandler = nullptr;
}

extern "C"
{
    void OSExecv(const char* path, const char* const* arguments)
    {
        if (gHandler != nullptr)
        {
            gHandler(path, arguments);
            return;
        }
        const char* name = path != nullptr && path[0] != '\0' ? path : "engine";
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(name));
        for (const char* const* a = arguments; a != nullptr && *a != nullptr; ++a)
        {
            argv.push_back(const_cast<char*>(*a));
        }
        argv.push_back(nullptr);
        ::setenv("PLATFORM_EXEC_PATH", name, 1);
        std::fflush(nullptr);
        ::execv("/proc/self/exe", argv.data());
        std::fprintf(stderr, "OSExecv: the program could not be restarted\n");
    }
}

namespace platform
{
namespace os
{
ExecHandler SetExecHandler(ExecHandler handler)
{
    ExecHandler old = gHandler;
    gHandler = handler;
    return old;
}
}  // namespace os
}  // namespace platform
