// The material manager, the class instantiated: the global goHGMaterialMgr, built with the program's
// static objects.
#pragma once

#include "Engine/Libraries/H/Graphics/WII/HGMaterialMgr_SP.h"

class HGMaterialMgr : public HGMaterialMgr_SP
{
};

extern HGMaterialMgr goHGMaterialMgr;
