// Light, platform-independent level: a plain record (no dispatch); lights of load units are stored in
// this form.
#pragma once

#include <cstdint>

#include "Libraries/Base/Math/DTColor.h"
#include "Libraries/Base/Math/DTMatrix.h"

namespace lip
{
class RelocationContext;
}

class HGLight_BC
{
public:
    enum eHGLightType : uint32_t
    {
        kDirectional = 1,
        kAmbient = 2,
        kPoint = 0x80,
        kSpot = 0x81,
    };

    // Run-time light: no matrix, the type, intensity 1.
    explicit HGLight_BC(eHGLightType type);
    // In place: the matrix offset becomes an address (null by the load-in-place rule).
    explicit HGLight_BC(const lip::RelocationContext& ctx);

    void SetRadius(float radius) { mfRadius = radius; }
    void SetConeAngle(float angle) { mfConeAngle = angle; }

    const DTMatrix* mpMatrix;  // the light's world matrix: at row the direction, position row the place
    eHGLightType meType;
    DTColor moColor;      // 0 to 1
    float mfIntensity;
    float mfRadius;       // reach of point and spot lights
    float mfConeAngle;    // full opening of a spot light, radians
};
static_assert(sizeof(HGLight_BC) == 36, "the light record is 36 bytes");
