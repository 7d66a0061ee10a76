/*
 * Gives a texture layer its defaults: all zero but muAnisotropy, where 0 means four-fold, and
 * muMipmap.
 */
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
