// Light of this platform: turns the light record into a GX light object in one of the eight hardware
// lights.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGLight_BC.h"
#include "Engine/Libraries/H/Graphics/WII/HGGXTypes.h"

class HGLight_SP : public HGLight_BC
{
public:
    explicit HGLight_SP(eHGLightType type) : HGLight_BC(type) {}
    explicit HGLight_SP(const lip::RelocationContext& ctx) : HGLight_BC(ctx) {}

    // Builds the light in the current camera's view space and loads it as hardware light `index` (mask
    // 1 << index); ambient lights and unknown types load nothing. Returns index + 1 in every case.
    uint32_t BuildLight(uint32_t index);

    HGLightObjStorage moLightObj;
};
