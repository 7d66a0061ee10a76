// The walks over a model instance's materials, shared by its binding and its drawing.
#pragma once

#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"
#include "Engine/framework/Database/ModelResource.h"
#include "Engine/framework/ModelInstance/EF3dObj.h"

// The callback gets a reference to the surface's own record, so it can write to it. A level the
// model lacks, or one at or past muiLevelCount, visits nothing, and a part without a surface is
// skipped.
template <class Fn>
void EF3dObj::ForEachMaterialOfLevel(uint32_t lod, Fn fn) const
{
    const database::ModelGeometryResource* level = mpModel != nullptr ? mpModel->GetLevel(lod) : nullptr;
    if (level == nullptr || lod >= muiLevelCount)
    {
        return;
    }
    for (uint32_t p = 0; p < level->muiPartCount; ++p)
    {
        HGDynamicSurface* surface = level->mppParts[p]->mpSurface;
        for (uint32_t m = 0; surface != nullptr && m < surface->GetMaterialCount(); ++m)
        {
            fn(*surface->GetMaterialRecord(m));
        }
    }
}

// Nothing filters duplicates: a record reached through two levels is passed twice.
template <class Fn>
void EF3dObj::ForEachMaterial(Fn fn) const
{
    for (uint32_t l = 0; l < muiLevelCount; ++l)
    {
        ForEachMaterialOfLevel(l, fn);
    }
}
