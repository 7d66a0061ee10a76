#include "Platform/NAND/NAND.h"

namespace
{
bool gInitialized = false;
}

extern "C"
{
    int32_t NANDInit(void)
    {
        gInitialized = true;
        return NAND_RESULT_OK;
    }
}

namespace platform
{
namespace nand
{
bool IsInitialized()
{
    return gInitialized;
}
}  // namespace nand
}  // namespace platform
