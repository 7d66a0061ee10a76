#include "Libraries/Base/Debug/DTPrintf.h"

#include "Libraries/Base/System/DTSystem.h"

int DTVPrintf(const char* format, va_list args)
{
    dtsystem::VReport(format, args);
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
