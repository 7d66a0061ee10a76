// The palette, the class instantiated (load-unit items of UIDTYPE_PALETTE).
#pragma once

#include "Engine/Libraries/H/Graphics/WII/HGPalette_SP.h"

class HGPalette : public HGPalette_SP
{
public:
    explicit HGPalette(const lip::RelocationContext& ctx) : HGPalette_SP(ctx) {}
};
