// The light, the class instantiated.
#pragma once

#include "Engine/Libraries/H/Graphics/WII/HGLight_SP.h"

class HGLight : public HGLight_SP
{
public:
    explicit HGLight(eHGLightType type) : HGLight_SP(type) {}
    // Passes straight through: an initialiser here would overwrite values the load unit stored.
    explicit HGLight(const lip::RelocationContext& ctx) : HGLight_SP(ctx) {}
};
