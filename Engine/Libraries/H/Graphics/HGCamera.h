// The graphics-layer camera, the class instantiated; each engine camera embeds one.
#pragma once

#include "Engine/Libraries/H/Graphics/WII/HGCamera_SP.h"

class HGCamera : public HGCamera_SP
{
};
