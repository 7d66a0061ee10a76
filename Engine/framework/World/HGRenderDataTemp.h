// Temporary until the mesh records land: the four render words.
#pragma once
#include <cstdint>
struct sHGRenderData
{
    uint16_t muiFlags;
    uint16_t muiLightMask;
    uint16_t muiProjectorMask;
    uint16_t muiExtra;
};
