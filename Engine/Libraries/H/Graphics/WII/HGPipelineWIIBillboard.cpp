// The billboard and trail paths of the mesh pipeline: their owners fill records into batch buffers (the mesh's
// vertex data, its vertex count the number of records) and the corners are computed here and sent as
// immediate vertices.
#include <cmath>

#include "Engine/Libraries/H/Graphics/HGBillboard.h"
#include "Engine/Libraries/H/Graphics/HGCamera_BC.h"
#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/HGMaterialMgr.h"
#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Engine/Libraries/H/Graphics/WII/HGPipelineWII.h"
#include "Libraries/Base/Math/DTMatrix.h"
#include "Platform/GX/GX.h"

namespace
{
// Turns batch records into immediate GX vertices for billboards that face the camera, billboards
// with ready-made corners, and trails. Each path returns on an empty batch, sets up the TEV and
// the position and colour formats through one shared helper, adds its own texture coordinate
// format, then sends the vertices between GXBegin and GXEnd. The attributes sent for each vertex
// must match the enabled descriptors exactly, in the order position, colour, coordinate. The model
// matrix argument is not used here; the transform was loaded before the path was called.
struct V3
{
    float x, y, z;
};

// A camera-space direction as a world direction: the rotation rows of the camera's world matrix.
V3 ToWorld(const DTMatrix& camera, float x, float y)
{
    return {x * camera[0][0] + y * camera[1][0], x * camera[0][1] + y * camera[1][1],
            x * camera[0][2] + y * camera[1][2]};
}

// Sends one corner at the centre plus or minus d. Opposite corners of a quad mirror each other
// through the centre, so two offsets describe all four.
void Send(const float* centre, float sign, const V3& d, const uint8_t* colour, uint16_t s, uint16_t t)
{
    GXPosition3f32(centre[0] + sign * d.x, centre[1] + sign * d.y, centre[2] + sign * d.z);
    GXColor4u8(colour[0], colour[1], colour[2], colour[3]);
    GXTexCoord2u16(s, t);
}

// Prepares an unlit draw (light mask 0) with one vertex colour. Texture coordinates are left
// disabled, because their format differs between the paths and an untextured trail has none; a
// caller that sends them must enable them afterwards.
void SetupFromCurrentMaterial()
{
    sHGMaterial copy = HGMaterialMgr_SP::GetCurrentMaterial();
    HGPipelineWII::TevSetup_Default(copy, 0, true, false, false, HGPipelineWII::kPipeEffectNone);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
}
}  // namespace

void HGPipelineWII::BillboardNormal(sHGMesh* mesh, const sHGRenderData&, const DTMatrix*)
{
    const uint32_t count = mesh->muiVertexCount;
    if (count == 0)
    {
        return;
    }
    SetupFromCurrentMaterial();
    // The coordinates are 0 or 1: the smallest integer form this GX takes directly.
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    // With no fraction bits, the integer 1 means a coordinate of 1.0, the far edge of the texture.
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_U16, 0);
    const HGCamera_BC* cam = HGCamera_BC::mpoCurrentCamera;
    // Without a camera the identity is used, so the screen-aligned quads lie in the world's xy
    // plane.
    const DTMatrix& camera = cam != nullptr ? cam->GetCameraMatrix() : DTMatrix::Identity();
    const sHGBillboardNormal* b = reinterpret_cast<const sHGBillboardNormal*>(mesh->mpVertexData);
    // GX takes a 16-bit vertex count, so one batch can hold at most 16383 records, which make
    // 65532 vertices.
    GXBegin(GX_QUADS, GX_VTXFMT0, (uint16_t)(4 * count));
    for (uint32_t i = 0; i < count; ++i, ++b)
    {
        const float w = b->mfHalfWidth, h = b->mfHalfHeight, c = b->mfCos, s = b->mfSin;
        if ((b->muiFlags & sHGBillboardNormal::kRotatedSquare) != 0)
        {
            // The two offsets are perpendicular half diagonals, and the half height is not used.
            // With w = 2 and no rotation the corners are (-2, 0), (0, 2), (2, 0) and (0, -2), a
            // square standing on its tip.
            const V3 a = ToWorld(camera, w * c, -w * s);
            const V3 bb = ToWorld(camera, w * s, w * c);
            Send(b->maCentre, -1.0f, a, b->maColor, 0, 0);
            Send(b->maCentre, 1.0f, bb, b->maColor, 1, 0);
            Send(b->maCentre, 1.0f, a, b->maColor, 1, 1);
            Send(b->maCentre, -1.0f, bb, b->maColor, 0, 1);
            continue;
        }
        V3 a, bb;
        if ((b->muiFlags & sHGBillboardNormal::kUpright) != 0)
        {
            // Only the horizontal direction to the camera is taken, so an upright billboard turns
            // about the vertical axis and does not tilt when the camera is above it.
            float dx = camera[3][0] - b->maCentre[0], dz = camera[3][2] - b->maCentre[2];
            const float len = std::sqrt(dx * dx + dz * dz);
            // Guards the division when the camera has the same x and z as the centre.
            if (len > 0.0f)
            {
                dx /= len;
                dz /= len;
            }
            else
            {
                // Camera straight above or below: face along z.
                dx = 0.0f;
                dz = 1.0f;
            }
            // r = (0, 1, 0) x d.
            const float rx = dz, rz = -dx;
            // Rotates the corners (w, -h) and (-w, -h) within the quad's plane; k runs along r and
            // u along world y. With w = 2, h = 1 and no rotation they are (2, -1) and (-2, -1).
            const float ka = w * c + h * s, ua = w * s - h * c;
            const float kb = -w * c + h * s, ub = -w * s - h * c;
            a = {ka * rx, ua, ka * rz};
            bb = {kb * rx, ub, kb * rz};
        }
        else
        {
            // The same two rotated corners as in the upright case, laid along the camera's own
            // axes, so the quad stays parallel to the screen.
            a = ToWorld(camera, w * c + h * s, w * s - h * c);
            bb = ToWorld(camera, -w * c + h * s, -w * s - h * c);
        }
        // The order a, bb, -a, -bb walks round the outline, as GX_QUADS needs; sending a and -a in
        // succession would fold the quad over itself.
        Send(b->maCentre, 1.0f, a, b->maColor, 0, 0);
        Send(b->maCentre, 1.0f, bb, b->maColor, 1, 0);
        Send(b->maCentre, -1.0f, a, b->maColor, 1, 1);
        Send(b->maCentre, -1.0f, bb, b->maColor, 0, 1);
    }
    GXEnd();
}

// Uses no camera: the corners are sent just as the records hold them.
void HGPipelineWII::Billboard3D(sHGMesh* mesh, const sHGRenderData&, const DTMatrix*)
{
    const uint32_t count = mesh->muiVertexCount;
    if (count == 0)
    {
        return;
    }
    SetupFromCurrentMaterial();
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    const sHGBillboard3D* b = reinterpret_cast<const sHGBillboard3D*>(mesh->mpVertexData);
    // Swaps the last two corners, because the records keep them in strip order while GX_QUADS
    // expects them round the outline.
    static const uint32_t kOrder[4] = {0, 1, 3, 2};
    GXBegin(GX_QUADS, GX_VTXFMT0, (uint16_t)(4 * count));
    for (uint32_t i = 0; i < count; ++i, ++b)
    {
        for (uint32_t k : kOrder)
        {
            const sHGBillboard3D::Corner& c = b->maCorners[k];
            GXPosition3f32(c.maPos[0], c.maPos[1], c.maPos[2]);
            GXColor4u8((uint8_t)c.maColor[0], (uint8_t)c.maColor[1], (uint8_t)c.maColor[2], (uint8_t)c.maColor[3]);
            GXTexCoord2f32(c.maUV[0], c.maUV[1]);
        }
    }
    GXEnd();
}

void HGPipelineWII::MotionTrail(sHGMesh* mesh, const sHGRenderData&, const DTMatrix*)
{
    const uint32_t count = mesh->muiVertexCount;
    if (count == 0)
    {
        return;
    }
    // The blend type is the trail material's own (alpha blending or additive, as the trail chose).
    const bool textured = HGMaterialMgr_SP::GetCurrentMaterial().muLayerCount != 0;
    SetupFromCurrentMaterial();
    if (textured)
    {
        GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    }
    const sHGTrailVertex* v = reinterpret_cast<const sHGTrailVertex*>(mesh->mpVertexData);
    // The whole batch is one strip, so each record after the second adds a triangle with the two
    // before it: 10 records give 8 triangles.
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, (uint16_t)count);
    for (uint32_t i = 0; i < count; ++i, ++v)
    {
        GXPosition3f32(v->maPos[0], v->maPos[1], v->maPos[2]);
        GXColor4u8(v->maColor[0], v->maColor[1], v->maColor[2], v->maColor[3]);
        if (textured)
        {
            GXTexCoord2f32(v->maUV[0], v->maUV[1]);
        }
    }
    GXEnd();
}
