/*
 * Starts the texture LOD distances at defaults; a 1-based level replaces one, level 3 writing
 * index 2.
 */
#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"

HGGraphicsMgr::HGGraphicsMgr() : mafTextureLODDistance{200.0f, 400.0f, 600.0f} {}

void HGGraphicsMgr::SetTextureLODDistance(uint32_t level, float distance)
{
    if (level >= 1 && level <= 3)
    {
        mafTextureLODDistance[level - 1] = distance;
    }
}
