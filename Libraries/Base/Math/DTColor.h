// DTColor: an RGBA colour of four floats, normally each in 0..1.
#pragma once

#include <cmath>
#include <cstdint>

class DTColor
{
public:
    // Leaves the components unset: the users fill all four.
    DTColor() {}

    void SetRGBA(float red, float green, float blue, float alpha)
    {
        r = red;
        g = green;
        b = blue;
        a = alpha;
    }
    // Brings each component into 0..1.
    void Clamp();

    float r, g, b, a;
};

static_assert(sizeof(DTColor) == 16, "DTColor is four floats");

// The low 8 bits of a value truncated toward zero, the byte stored formats keep of 255 x a component.
// Any value too large for 32 bits is a multiple of 256 as a float (low bits 0); so is nothing, NaN.
inline uint8_t DTLowByteOfTruncated(float v)
{
    return std::fabs(v) < 2147483648.0f ? uint8_t(int32_t(v) & 0xFF) : 0;
}
