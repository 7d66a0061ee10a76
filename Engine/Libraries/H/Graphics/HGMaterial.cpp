#include "Engine/Libraries/H/Graphics/HGMaterial.h"

HGTextureParam::HGTextureParam()
    : muReserved0(0),
      muReserved4(0),
      muBlendMode(0),
      mfLodBias(0.0f),
      muMinFilter(0),
      muMagFilter(0),
      muNearestMip(0),
      muAnisotropy(2),
      muWrapS(0),
      muWrapT(0),
      muMipmap(1),
      mpTexture(nullptr)
{
}

void HGGetMaterialData(const sHGMaterial& material, sHGMaterialData& data)
{
    for (int i = 0; i < 4; ++i)
    {
        data.maColor[i] = material.maColor[i];
    }
    data.mfFactor4 = material.mfFactor4;
    data.mfIntensity = material.mfIntensity;
    data.mfFactor12 = material.mfFactor12;
    data.mpTexture = material.maLayers[0].mpTexture;
}

void HGSetMaterialData(sHGMaterial& material, const sHGMaterialData& data)
{
    for (int i = 0; i < 4; ++i)
    {
        material.maColor[i] = data.maColor[i];
    }
    material.mfFactor4 = data.mfFactor4;
    material.mfIntensity = data.mfIntensity;
    material.mfFactor12 = data.mfFactor12;
    material.maLayers[0].mpTexture = data.mpTexture;
}
