#include "Engine/framework/LogicApi/EFApiReport.h"

#include <cstring>

#include "Libraries/Base/Debug/DTPrintf.h"

namespace
{
// Entries that have reported, by name; more than this many distinct entries still report each time.
const unsigned kMaxReported = 128;
const char* gaReported[kMaxReported];
unsigned guiReported = 0;
}  // namespace

void ApiReportOnce(const char* entry, const char* what)
{
    for (unsigned i = 0; i < guiReported; ++i)
    {
        if (std::strcmp(gaReported[i], entry) == 0)
        {
            return;
        }
    }
    if (guiReported < kMaxReported)
    {
        gaReported[guiReported++] = entry;
    }
    DTPrintf("logic API: %s: %s\n", entry, what);
}

void ApiForgetReports()
{
    guiReported = 0;
}
