/*
 * Restarts the process in place by running its own executable again with execv. OSRestart rebuilds
 * the present command line from /proc/self/cmdline and passes it to OSExecv, so a handler set for
 * tests sees both kinds of start.
 */
#include "Platform/OS/OSExec.h"

#include "Platform/OS/OS.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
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
        // execv discards whatever stdio still holds in its buffers, so the output streams are
        // written out first.
        std::fflush(nullptr);
        ::execv("/proc/self/exe", argv.data());
        std::fprintf(stderr, "OSExecv: the program could not be restarted\n");
    }

    void OSRestart(uint32_t)
    {
        // The arguments of this run, as the kernel kept them: NUL-separated, argv[0] first.
        std::vector<std::string> args;
        if (FILE* f = std::fopen("/proc/self/cmdline", "rb"))
        {
            std::string arg;
            for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f))
            {
                if (c == 0)
                {
                    // Each NUL closes one argument, so an empty argument is kept as an empty
                    // string.
                    args.push_back(arg);
                    arg.clear();
                }
                else
                {
                    arg.push_back(static_cast<char>(c));
                }
            }
            std::fclose(f);
        }
        std::vector<const char*> rest;
        // argv[0] is left out because OSExecv puts the path there itself: a run as "engine -a"
        // gives the path "engine" and the rest "-a", null.
        for (size_t i = 1; i < args.size(); ++i)
        {
            rest.push_back(args[i].c_str());
        }
        rest.push_back(nullptr);
        OSReport("OS: the console restarts the program\n");
        // If nothing could be read, the null path makes OSExecv fall back to its default name.
        OSExecv(args.empty() ? nullptr : args[0].c_str(), rest.data());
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
