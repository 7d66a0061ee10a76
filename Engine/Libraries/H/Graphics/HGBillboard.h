// The records billboard owners fill into the shared batch buffers: the contract between them and the
// billboard and trail paths of the mesh pipeline.
#pragma once

#include <cstddef>
#include <cstdint>

// A screen-aligned billboard (36 bytes).
struct sHGBillboardNormal
{
    enum : uint32_t
    {
        kUpright = 0x80,         // turns about the world y axis
        kRotatedSquare = 0x100,  // corners on the camera's axes at the half width
    };
    float maCentre[3];    // model space of the current transform
    uint8_t maColor[4];   // R, G, B, A
    float mfCos, mfSin;   // of the rotation angle
    float mfHalfWidth;
    float mfHalfHeight;
    uint32_t muiFlags;
};
static_assert(sizeof(sHGBillboardNormal) == 36, "a screen-aligned billboard is 36 bytes");
static_assert(offsetof(sHGBillboardNormal, maColor) == 12, "billboard colour");
static_assert(offsetof(sHGBillboardNormal, mfCos) == 16, "billboard cosine");
static_assert(offsetof(sHGBillboardNormal, mfHalfWidth) == 24, "billboard half width");
static_assert(offsetof(sHGBillboardNormal, muiFlags) == 32, "billboard flags");

// A 3D billboard (144 bytes): four corners placed by the caller.
struct sHGBillboard3D
{
    struct Corner
    {
        float maPos[3];
        uint32_t maColor[4];  // the low 8 bits of R, G, B, A
        float maUV[2];
    };
    Corner maCorners[4];
};
static_assert(sizeof(sHGBillboard3D::Corner) == 36, "a 3D billboard corner is 36 bytes");
static_assert(sizeof(sHGBillboard3D) == 144, "a 3D billboard is 144 bytes");

// A motion-trail vertex (24 bytes).
struct sHGTrailVertex
{
    float maPos[3];
    uint8_t maColor[4];  // R, G, B, A
    float maUV[2];
};
static_assert(sizeof(sHGTrailVertex) == 24, "a trail vertex is 24 bytes");
static_assert(offsetof(sHGTrailVertex, maUV) == 16, "trail vertex coordinates");

class HGBillboard_BC
{
public:
    // Alpha blend types; 1, 2 and 3 set the material's blend type of the same value, others 0.
    enum eHGAlphaBlendType : uint32_t
    {
        kNoBlend = 0,
        kAdditive = 1,
        kSubtractive = 2,
        kAlphaBlend = 3,
    };
    static constexpr uint32_t kBatchCapacity = 64;
};
