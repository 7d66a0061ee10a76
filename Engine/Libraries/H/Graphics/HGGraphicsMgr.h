// The graphics manager of the hardware layer, the class instantiated: created on first use (GetInstance);
// DestroyInstance stops video first when it is started.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/WII/HGGraphicsMgr_SP.h"
#include "Libraries/Base/Collections/Singleton.h"

class HGGraphicsMgr : public HGGraphicsMgr_SP, public DPStaticSingleton<HGGraphicsMgr>
{
public:
    // Level 1 to 3: the distance of that texture LOD level; other levels are ignored.
    void SetTextureLODDistance(uint32_t level, float distance);

    float mafTextureLODDistance[3];

private:
    friend class DPStaticSingleton<HGGraphicsMgr>;
    // Texture LOD distances 200, 400, 600.
    HGGraphicsMgr();
};
