// The material records of the graphics layer: a texture layer's sampling parameters and the 256-byte
// material that meshes, billboards and HUD quads are drawn with.
#pragma once

#include <cstddef>
#include <cstdint>

class HGTexture;
class HGPipeline;

// One texture layer of a material (48 bytes, stored in load units).
class HGTextureParam
{
public:
    // The defaults: linear filtering, clamp, LOD bias 0, no anisotropy, mipmapping on, no texture.
    HGTextureParam();

    uint32_t muReserved0;       // 0
    uint32_t muReserved4;       // 4
    uint32_t muBlendMode;       // 8: how layers 1 and 2 combine with the layers below
    float mfLodBias;            // 12
    uint32_t muMinFilter;       // 16: 0 linear, 1 nearest
    uint32_t muMagFilter;       // 20: 0 linear, 1 nearest
    uint32_t muNearestMip;      // 24: non-zero: the nearest level instead of a blend of two
    uint32_t muAnisotropy;      // 28: 0 four-fold, 1 two-fold, 2 none
    uint32_t muWrapS;           // 32: 0 clamp, 1 repeat, 2 mirror, 3 clamp
    uint32_t muWrapT;           // 36
    uint32_t muMipmap;          // 40: mipmaps used when non-zero
    HGTexture* mpTexture;       // 44: a name hash in the file, the texture after loading; 0 none
};
static_assert(sizeof(HGTextureParam) == 48, "a texture layer is 48 bytes");
static_assert(offsetof(HGTextureParam, muBlendMode) == 8, "layer blend mode");
static_assert(offsetof(HGTextureParam, muWrapS) == 32, "layer wrap");
static_assert(offsetof(HGTextureParam, mpTexture) == 44, "layer texture");

// A material (256 bytes, stored in load units or built by code).
struct sHGMaterial
{
    uint8_t maColor[4];          // 0: R, G, B, A
    float mfFactor4;             // 4: carried with the colour
    float mfIntensity;           // 8: multiplies R, G and B
    float mfFactor12;            // 12: carried with the colour
    uint32_t muCulling;          // 16: 0 front faces, 1 back faces, other none
    uint32_t muBlendType;        // 20
    HGPipeline* mpPipeline;      // 24
    uint32_t muLayerCount;       // 28
    HGTextureParam maLayers[4];  // 32
    uint32_t muCodeHigh;         // 224: the 64-bit pipeline code, high word first
    uint32_t muCodeLow;          // 228
    uint8_t maReserved[24];      // 232
};
static_assert(sizeof(sHGMaterial) == 256, "a material is 256 bytes");
static_assert(offsetof(sHGMaterial, muBlendType) == 20, "material blend type");
static_assert(offsetof(sHGMaterial, mpPipeline) == 24, "material pipeline");
static_assert(offsetof(sHGMaterial, muLayerCount) == 28, "material layer count");
static_assert(offsetof(sHGMaterial, maLayers) == 32, "material layers");
static_assert(offsetof(sHGMaterial, muCodeHigh) == 224, "material pipeline code");
