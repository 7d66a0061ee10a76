// Stand-in for the console's internal-memory library: start-up only so far.
#pragma once

#include <cstdint>

#define NAND_RESULT_OK 0

extern "C"
{
    int32_t NANDInit(void);
}

namespace platform
{
namespace nand
{
bool IsInitialized();
}  // namespace nand
}  // namespace platform
