#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"

HGGraphicsMgr* HGGraphicsMgr::msInstance = nullptr;

HGGraphicsMgr* HGGraphicsMgr::GetInstance()
{
    if (!msInstance)
    {
        msInstance = new HGGraphicsMgr();
    }
    return msInstance;
}
