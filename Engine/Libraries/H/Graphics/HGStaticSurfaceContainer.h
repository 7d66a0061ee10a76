// The static surface container, the class instantiated (held by the environment).
#pragma once

#include "Engine/Libraries/H/Graphics/WII/HGStaticSurfaceContainer_SP.h"

class HGStaticSurfaceContainer : public HGStaticSurfaceContainer_SP
{
public:
    explicit HGStaticSurfaceContainer(const lip::RelocationContext& ctx) : HGStaticSurfaceContainer_SP(ctx) {}
};
