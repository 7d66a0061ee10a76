// Temporary: synchronous calls until the disc layer lands.
#include "Engine/Libraries/H/Kernel/HKFileMgr.h"

// No path is looked at; every open yields the same all-ones value.
unsigned long HKFopen(const char*, const char*)
{
    return 0xFFFFFFFFul;
}
long HKFread(void*, unsigned long, unsigned long, unsigned long)
{
    // Returns before touching the buffer, so its contents stay as they were.
    return -1;
}
unsigned long HKFsize(unsigned long)
{
    return 0;
}
long HKFseek(unsigned long, long, long)
{
    return 0;
}
long HKFclose(unsigned long)
{
    return 0;
}
bool HKGetRequestSizeOfOperation(unsigned long, unsigned long* bytes)
{
    // A null pointer is accepted; otherwise the size is set to 0.
    if (bytes != nullptr)
    {
        *bytes = 0;
    }
    return true;
}
const char* HKGetWorkingFolder()
{
    return "";
}
