#include "Engine/Libraries/H/Graphics/WII/HGGraphicsMgr_SP.h"

#include "Platform/VI/VI.h"

HGGraphicsMgr_SP::Options HGGraphicsMgr_SP::sOptions = {0, 0x100000, false, false, false};

void HGGraphicsMgr_SP::Start()
{
    mbFirstFrame = true;
    VISetBlack(1);
    VIFlush();
    VIWaitForRetrace();
}

void HGGraphicsMgr_SP::Flip()
{
    if (mbFirstFrame)
    {
        mbFirstFrame = false;
        VISetBlack(0);
    }
    VIFlush();
    VIWaitForRetrace();
}

void HGGraphicsMgr_SP::Flush() {}
