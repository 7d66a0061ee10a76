#include "Engine/Libraries/H/Graphics/WII/HGGraphicsMgr_SP.h"

#include "Platform/VI/VI.h"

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
