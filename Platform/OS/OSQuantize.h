// Stand-in for the processor's paired-single quantisation registers GQR0 to GQR7. Each register word
// holds the load type in bits 16-18 and the load scale in bits 24-29, the store type in bits 0-2 and the
// store scale in bits 8-13 (types: 0 float, 4 unsigned 8-bit, 5 unsigned 16-bit, 6 signed 8-bit,
// 7 signed 16-bit). The host has no paired-single unit: the words are kept for code that packs or
// unpacks quantised data and for tests.
#pragma once

#include <cstdint>

#define OS_GQR_COUNT 8u

#define OS_GQR_U8 4u
#define OS_GQR_U16 5u
#define OS_GQR_S8 6u
#define OS_GQR_S16 7u

extern "C"
{
    // An index of 8 or more is a fatal stop.
    void OSSetGQR(uint32_t index, uint32_t value);
    uint32_t OSGetGQR(uint32_t index);
}

namespace platform
{
namespace os
{
// Tests: every register back to 0 (float, scale 0), as at power-on.
void ResetQuantizationRegisters();
}  // namespace os
}  // namespace platform
