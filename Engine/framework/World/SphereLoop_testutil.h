// For the world's benchmarks (header only): the minimal loop they are measured against, every sphere
// against six planes, counting those outside none.
#pragma once

#include <cstdint>
#include <vector>

#include "Libraries/Base/Math/EGFrustum.h"
#include "Libraries/Base/Math/EGSphere.h"

namespace benchtest
{
inline uint32_t CountSpheresInside(const std::vector<EGSphere>& spheres, const EGPlane* planes)
{
    uint32_t visible = 0;
    for (const EGSphere& s : spheres)
    {
        bool out = false;
        for (int k = 0; k < EGFrustum::kNbPlanes && !out; ++k)
        {
            const EGPlane& p = planes[k];
            out = p.mNormal.x * s.mCenter.x + p.mNormal.y * s.mCenter.y + p.mNormal.z * s.mCenter.z - p.mfDistance >
                  s.mfRadius;
        }
        visible += out ? 0 : 1;
    }
    return visible;
}
}  // namespace benchtest
