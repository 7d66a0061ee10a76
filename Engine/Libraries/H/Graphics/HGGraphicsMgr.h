// Graphics hardware manager, the class instantiated; created on first use.
#pragma once

#include "Engine/Libraries/H/Graphics/WII/HGGraphicsMgr_SP.h"
#include "Libraries/Base/Collections/Singleton.h"

class HGGraphicsMgr : public HGGraphicsMgr_SP, public DPStaticSingleton<HGGraphicsMgr>
{
};
