// The dynamic surface, the class instantiated (built in place by the items that hold one).
#pragma once

#include "Engine/Libraries/H/Graphics/WII/HGDynamicSurface_SP.h"

class HGDynamicSurface : public HGDynamicSurface_SP
{
public:
    explicit HGDynamicSurface(const lip::RelocationContext& ctx) : HGDynamicSurface_SP(ctx) {}
};
