// DTColor: an RGBA colour of four floats, normally each in 0..1.
#pragma once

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
