// The graphics manager of the hardware layer, the class instantiated: created on first use.
#pragma once

#include "Engine/Libraries/H/Graphics/WII/HGGraphicsMgr_SP.h"

class HGGraphicsMgr : public HGGraphicsMgr_SP
{
public:
    // Creates the instance on first use (texture LOD distances 200, 400, 600).
    static HGGraphicsMgr* GetInstance();
    // Destroys the instance (stopping video first when started); the next GetInstance makes a new one.
    static void DestroyInstance();
    ~HGGraphicsMgr() override;

    // Level 1 to 3: the distance of that texture LOD level; other levels are ignored.
    void SetTextureLODDistance(uint32_t level, float distance);

    float mafTextureLODDistance[3];
    static HGGraphicsMgr* msInstance;

private:
    HGGraphicsMgr();
};
