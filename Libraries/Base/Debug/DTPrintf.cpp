#include "Libraries/Base/Debug/DTPrintf.h"

#include "Platform/OS/OS.h"

int DTVPrintf(const char* format, va_list args)
{
    OSVReport(format, args);
    return 0;
}

int DTPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    DTVPrintf(format, args);
    va_end(args);
    return 0;
}
