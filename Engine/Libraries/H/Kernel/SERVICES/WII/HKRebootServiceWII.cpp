/*
 * Restarts into another program, with the argument list held in the service object while OSExecv
 * reads it.
 */
#include "Engine/Libraries/H/Kernel/SERVICES/WII/HKRebootServiceWII.h"

#include <cstdio>

#include "Platform/OS/OSExec.h"
#include "Platform/VI/VI.h"

const char* const* HKRebootServiceWII::BuildArguments(const char** arguments)
{
    std::snprintf(maszRestart, sizeof(maszRestart), "-%s", "R");
    uint32_t n = 0;
    mapArguments[n++] = maszRestart;
    // Since n starts at 1, arguments[0] lands in slot 1; given 20 arguments, the loop stops at n =
    // 15 and slot 15 takes the null.
    while (arguments != nullptr && n < kMaxArguments && arguments[n - 1] != nullptr)
    {
        mapArguments[n] = arguments[n - 1];
        ++n;
    }
    mapArguments[n] = nullptr;
    return mapArguments;
}

int HKRebootServiceWII::Reboot(const char* path, const char** arguments)
{
    const char* const* list = BuildArguments(arguments);
    VISetBlack(1);
    OSExecv(path, list);
    return 0;
}
