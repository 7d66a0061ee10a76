/*
 * Keeps the register words in one zero-initialised array, read and written by index behind a
 * shared bounds check; the bits are stored as given, never interpreted.
 */
#include "Platform/OS/OSQuantize.h"

#include "Platform/OS/OS.h"

namespace
{
uint32_t gauiGQR[OS_GQR_COUNT] = {};

void CheckIndex(uint32_t index)
{
    // Being unsigned, a negative argument arrives as a huge index and is caught here too.
    if (index >= OS_GQR_COUNT)
    {
        OSPanic(__FILE__, __LINE__, "quantisation register %u does not exist (0 to %u)", (unsigned)index,
                (unsigned)(OS_GQR_COUNT - 1));
    }
}
}  // namespace

extern "C"
{
    void OSSetGQR(uint32_t index, uint32_t value)
    {
        CheckIndex(index);
        gauiGQR[index] = value;
    }

    uint32_t OSGetGQR(uint32_t index)
    {
        CheckIndex(index);
        return gauiGQR[index];
    }
}

namespace platform
{
namespace os
{
void ResetQuantizationRegisters()
{
    for (uint32_t& word : gauiGQR)
    {
        word = 0;
    }
}
}  // namespace os
}  // namespace platform
