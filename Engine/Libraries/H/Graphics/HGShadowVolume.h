// The records of shadow volumes: the parameters a caster's mesh is drawn as a volume with (hung into its
// effect block at byte 212 while it is drawn so), and the triangle and edge records a skinned mesh carries
// for volumes built at each draw.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Libraries/Base/Math/DTMatrix.h"

struct sHGShadowVolumeData
{
    static constexpr uint32_t kDirectional = 0x4;

    uint32_t muiFlags;        // kDirectional: the light travels along mDirection; else it sits at mPosition
    float mfLength;           // extrusion length
    DTVector3d mPosition;     // point light
    DTVector3d mDirection;    // directional light: the way the light travels
    float mfRadius;           // not read by the volumes
    const DTMatrix* mpWorld;  // the caster's world matrix: its position row is the caster's centre
};
static_assert(sizeof(sHGShadowVolumeData) == 40, "shadow-volume parameters");
static_assert(offsetof(sHGShadowVolumeData, mDirection) == 20, "shadow-volume direction");

// 20 bytes: corner indices, then the triangle's normal, rewritten by every dynamic-volume draw.
struct sHGShadowTriangle
{
    uint16_t maVertex[3];
    uint16_t muiUnused;
    float mafNormal[3];
};
static_assert(sizeof(sHGShadowTriangle) == 20, "a shadow triangle is 20 bytes");

// 8 bytes: an edge (a, b) and the two triangles that share it.
struct sHGShadowEdge
{
    uint16_t muiA, muiB;
    uint16_t muiT0, muiT1;
};
static_assert(sizeof(sHGShadowEdge) == 8, "a shadow edge is 8 bytes");
