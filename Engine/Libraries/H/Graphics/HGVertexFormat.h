// The interleaved vertex of a mesh: which attributes a vertex-format word names, in which order they
// follow one another and how many bytes each takes, as loaded (floats) and once the pipeline has packed
// the mesh (16-bit positions and coordinates, 8-bit normals, 16-bit colours). The pipeline, the surfaces'
// checks and the load-unit builder all lay vertices out from here.
#pragma once

#include <cstdint>

enum HGVertexFormatBits : uint32_t
{
    kHGVertexNormal = 0x2,
    kHGVertexColor0 = 0x4,
    kHGVertexTexCoord0 = 0x8,
    kHGVertexColor1 = 0x10,     // only together with colour 0
    kHGVertexTexCoord1 = 0x20,  // only together with texture coordinates 0
    kHGVertexSkin = 0x200,      // four f32 weights, then four u8 bone indices
};

// Attributes in vertex order; skin weights and bone indices come last and are dropped by packing.
enum HGVertexAttribute : uint32_t
{
    kHGAttrPosition = 0,
    kHGAttrNormal,
    kHGAttrColor0,
    kHGAttrColor1,
    kHGAttrTexCoord0,
    kHGAttrTexCoord1,
    kHGAttrSkinWeights,
    kHGAttrSkinIndices,
    kHGAttrCount
};

constexpr uint32_t kHGSkinBlockSize = 20;  // 4 x f32 weights, 4 x u8 bone indices
constexpr uint32_t kHGMaxStride = 255;     // the hardware takes array strides as 8-bit values

struct HGVertexLayout
{
    bool mbPresent[kHGAttrCount];
    uint8_t maOffset[kHGAttrCount];  // byte offset within a vertex, when present
    uint8_t maSize[kHGAttrCount];    // bytes, when present
    uint32_t muStride;               // the sum, rounded up to a multiple of 4
    uint32_t muIndexedCount;         // attributes a display list indexes (position to texture coordinates 1)
};

inline bool HGHasAttribute(uint32_t format, HGVertexAttribute attr)
{
    switch (attr)
    {
        case kHGAttrPosition:
            return true;
        case kHGAttrNormal:
            return (format & kHGVertexNormal) != 0;
        case kHGAttrColor0:
            return (format & kHGVertexColor0) != 0;
        case kHGAttrColor1:
            return (format & (kHGVertexColor0 | kHGVertexColor1)) == (kHGVertexColor0 | kHGVertexColor1);
        case kHGAttrTexCoord0:
            return (format & kHGVertexTexCoord0) != 0;
        case kHGAttrTexCoord1:
            return (format & (kHGVertexTexCoord0 | kHGVertexTexCoord1)) == (kHGVertexTexCoord0 | kHGVertexTexCoord1);
        default:
            return (format & kHGVertexSkin) != 0;
    }
}

// The layout of a vertex of `format`: plain (as loaded) or packed (no skin block).
inline HGVertexLayout HGGetVertexLayout(uint32_t format, bool packed)
{
    static const uint8_t kPlain[kHGAttrCount] = {12, 12, 4, 4, 8, 8, 16, 4};
    static const uint8_t kPacked[kHGAttrCount] = {6, 3, 2, 2, 4, 4, 0, 0};
    HGVertexLayout l = {};
    uint32_t at = 0;
    for (uint32_t a = 0; a < kHGAttrCount; ++a)
    {
        const uint8_t size = packed ? kPacked[a] : kPlain[a];
        l.mbPresent[a] = size != 0 && HGHasAttribute(format, (HGVertexAttribute)a);
        if (!l.mbPresent[a])
        {
            continue;
        }
        l.maOffset[a] = (uint8_t)at;
        l.maSize[a] = size;
        at += size;
        l.muIndexedCount += a <= kHGAttrTexCoord1 ? 1 : 0;
    }
    l.muStride = (at + 3u) & ~3u;
    return l;
}
