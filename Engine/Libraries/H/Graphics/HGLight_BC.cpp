#include "Engine/Libraries/H/Graphics/HGLight_BC.h"

#include "Libraries/Base/LoadInPlace/RelocationContext.h"

HGLight_BC::HGLight_BC(eHGLightType type)
    : mpMatrix(nullptr), meType(type), mfIntensity(1.0f), mfRadius(0.0f), mfConeAngle(0.0f)
{
    moColor.SetRGBA(1.0f, 1.0f, 1.0f, 1.0f);
}

// Members are left out of the initialiser list on purpose: the record keeps the stored values.
HGLight_BC::HGLight_BC(const lip::RelocationContext& ctx)
{
    ctx.RelocateField(mpMatrix);
}
