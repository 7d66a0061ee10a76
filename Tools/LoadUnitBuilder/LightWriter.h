// Placed lights for load units (item type 18): the light instance record, its transform and its light
// record, written as the engine's classes read them.
#pragma once

#include <cstdint>
#include <string>

#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace lub
{
// Bytes of the light instance record (the light record and the transform follow it in the item).
const uint32_t kLightInstanceSize = 144;

struct LightInstanceDesc
{
    uint32_t mType = 0x80;         // 1 directional, 2 ambient, 0x80 point, 0x81 spot
    uint16_t mFlags = 0x8 | 0x10;  // lights models and the environment
    uint64_t mGroupMask = ~0ull;   // the render groups it affects
    float mColor[4] = {1, 1, 1, 1};
    float mIntensity = 1.0f;
    float mRadius = 10.0f;
    float mConeAngle = 1.0f;
    float mMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

Item& AddLightInstance(LoadUnitBuilder& lu, const std::string& name, const LightInstanceDesc& desc);
}  // namespace lub
