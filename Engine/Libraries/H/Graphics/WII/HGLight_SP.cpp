/*
 * Converts a light's colour, matrix, radius and cone into a GX light object in view space and
 * loads it into a hardware light. The view transform of the camera is read at the time of the
 * call, so it must be set before, and a light has to be built again once the camera moves. Row 2
 * of the light's matrix is its direction and row 3 its position.
 */
#include "Engine/Libraries/H/Graphics/WII/HGLight_SP.h"

#include <cmath>

#include "Engine/Libraries/H/Graphics/WII/HGCamera_SP.h"
#include "Engine/Libraries/H/Graphics/WII/HGMtx.h"
#include "Platform/GX/GX.h"

static_assert(HGLightObjStorage::Fits(), "a light keeps room for one light object");

namespace
{
// trunc(255 x c), kept inside a byte.
uint8_t ColorByte(float c)
{
    // The clamp comes before the cast: 0.5 gives 127, while 1.5 gives 255 instead of wrapping.
    const float v = 255.0f * c;
    return v <= 0.0f ? 0 : v >= 255.0f ? 255 : (uint8_t)v;
}
}  // namespace

uint32_t HGLight_SP::BuildLight(uint32_t index)
{
    // A light skipped here still uses up its index, and that hardware light keeps what was loaded
    // before.
    if (meType != kDirectional && meType != kPoint && meType != kSpot)
    {
        return index + 1;
    }
    const GXColor color = {ColorByte(moColor.r), ColorByte(moColor.g), ColorByte(moColor.b), ColorByte(moColor.a)};
    GXInitLightColor(moLightObj.Get(), color);
    const Mtx& view = HGCamera_SP::sMtxViewTransform;
    Mtx normal;
    if (!hg::MtxInvXpose(normal, view))
    {
        hg::MtxIdentity(normal);
    }
    const DTMatrix& m = mpMatrix != nullptr ? *mpMatrix : DTMatrix::Identity();
    float d[3] = {m[2][0], m[2][1], m[2][2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A zero-length direction is left at zero, avoiding a division by zero.
    if (length > 0.0f)
    {
        d[0] /= length, d[1] /= length, d[2] /= length;
    }
    if (meType == kDirectional)
    {
        // A directional light is placed very far away against its direction, so its rays arrive
        // practically parallel; constant attenuation then makes its strength just mfIntensity.
        const float far[3] = {d[0] * 1e18f, d[1] * 1e18f, d[2] * 1e18f};
        float p[3];
        hg::MtxMultVec(p, normal, far, 0.0f);
        GXInitLightPos(moLightObj.Get(), -p[0], -p[1], -p[2]);
        GXInitLightAttn(moLightObj.Get(), mfIntensity, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    }
    else
    {
        const float position[3] = {m[3][0], m[3][1], m[3][2]};
        float p[3];
        hg::MtxMultVec(p, view, position, 1.0f);
        GXInitLightPos(moLightObj.Get(), p[0], p[1], p[2]);
        if (meType == kPoint)
        {
            GXInitLightSpot(moLightObj.Get(), 0.0f, GX_SP_OFF);
        }
        else
        {
            float dir[3];
            hg::MtxMultVec(dir, normal, d, 0.0f);
            GXInitLightDir(moLightObj.Get(), dir[0], dir[1], dir[2]);
            // Dividing by 2 pi halves the full cone angle while turning radians into degrees: 1.0
            // gives about 28.6 and the cosine falloff, 1.5708 gives 45 and the sharp one.
            const float cutoff = mfConeAngle * 180.0f / 6.2831855f;
            GXInitLightSpot(moLightObj.Get(), cutoff, cutoff <= 30.0f ? GX_SP_COS : GX_SP_SHARP);
        }
        // With radius 10 and intensity 1, brightness falls to 0.3 at distance 5.
        GXInitLightDistAttn(moLightObj.Get(), 0.5f * mfRadius, 0.3f * mfIntensity, GX_DA_STEEP);
    }
    GXLoadLightObjImm(moLightObj.Get(), (GXLightID)(1u << index));
    return index + 1;
}
