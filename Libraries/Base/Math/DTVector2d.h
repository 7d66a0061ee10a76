// Plain two-component float vector.
#pragma once

// Holds two floats in eight bytes; default construction leaves both unset.
struct DTVector2d
{
    float x, y;

    DTVector2d() = default;
    constexpr DTVector2d(float fx, float fy) : x(fx), y(fy) {}
};

static_assert(sizeof(DTVector2d) == 8, "DTVector2d is two floats");
