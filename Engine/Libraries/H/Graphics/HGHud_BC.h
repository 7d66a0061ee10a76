// 2D HUD drawing, platform-independent level: the vertex the HUD hands over.
#pragma once

#include <cstdint>

class HGHud_BC
{
public:
    struct sHGHudVertex
    {
        float u, v;
        uint32_t color;  // red in the top byte, alpha in the low byte
        float x, y;      // frame-buffer pixels, y downwards
        uint32_t depth;  // depth layer (the HUD's render priority)
    };
};
static_assert(sizeof(HGHud_BC::sHGHudVertex) == 24, "a HUD vertex is 24 bytes");
