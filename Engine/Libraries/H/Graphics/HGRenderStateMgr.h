// The render-state manager, the class instantiated: the global goHGRenderStateMgr, built with the
// program's static objects.
#pragma once

#include "Engine/Libraries/H/Graphics/WII/HGRenderStateMgr_SP.h"

class HGRenderStateMgr : public HGRenderStateMgr_SP
{
};

extern HGRenderStateMgr goHGRenderStateMgr;
