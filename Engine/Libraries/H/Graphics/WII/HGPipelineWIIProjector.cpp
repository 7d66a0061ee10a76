// The projected-texture pass: after its normal draw, a receiving mesh is drawn once more for each of the
// frame's projections, with the projection's texture through a texture matrix of its positions, coloured
// by the projection's colour and by how much the surface faces the projection, and blended onto the frame.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/Libraries/H/Graphics/HGCamera_BC.h"
#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/HGMaterialMgr.h"
#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Engine/Libraries/H/Graphics/HGProjectorMgr_BC.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/Libraries/H/Graphics/WII/HGCamera_SP.h"
#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/Libraries/H/Graphics/WII/HGPipelineWII.h"
#include "Libraries/Base/Math/HMMath.h"
#include "Libraries/Base/Memory/WorkMemory.h"
#include "Platform/GX/GX.h"

namespace
{
// The bytes are copied rather than read through a float pointer, so p needs no alignment and no
// aliasing rule is broken. They are taken in the machine's own byte order.
float ReadFloat(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// 4 x 4 product a x b (row vectors: a applied first).
DTMatrix Multiply4(const DTMatrix& a, const DTMatrix& b)
{
    DTMatrix out;
    // The operands go in reversed, b before a. Swapping them would apply the transforms in the
    // wrong order.
    HMMultiplyMatrices4By4(&out.m[0][0], &b.m[0][0], &a.m[0][0]);
    return out;
}

// A colour component times the facing term as a byte; out-of-range colours saturate.
uint8_t Channel(float c, float k)
{
    const float v = 255.0f * c * k;
    // The test is written as a negated comparison so that a NaN gives 0 as well as negative
    // values. Values in range are truncated, not rounded: c = 0.5 and k = 0.5 give 63.75, stored
    // as 63.
    return !(v > 0.0f) ? 0 : v >= 255.0f ? 255 : (uint8_t)(int32_t)v;
}

// The material blend type of a projection's blending function.
uint32_t BlendTypeOf(uint32_t function)
{
    switch (function)
    {
        case 0:
            return 1;
        case 1:
            return 2;
        case 3:
            return 6;
        // Function 2 and unlisted values share this type.
        default:
            return 3;
    }
}

// The screen rectangle (fractions: left, top, right, bottom) around a projection's volume, its camera's
// window from the projection's start to its end, as the current camera sees it. False when a corner lies
// at or behind the current camera's near plane (the volume may then cover any part of the frame).
bool ProjectionRectangle(const HGProjectorMgr_BC::sHGProjectorEntry& e, const HGCamera_SP& current, float rect[4])
{
    // The rectangle comes from eight corners: four around the camera's axis at the depth of the
    // start point, and four at that of the end point.
    const DTMatrix& k = e.mpCamera->GetCameraMatrix();
    const DTVector3d r = k.GetRight(), u = k.GetUp(), a = k.GetAt(), o = k.GetPos();
    float w, h;
    e.mpCamera->GetViewWindow(w, h);
    const bool orthographic = e.mpCamera->GetProjectionType() == HGCamera_BC::kOrthographic;
    // The rectangle starts inside out, so the first corner replaces all four sides.
    rect[0] = rect[1] = 1e30f;
    rect[2] = rect[3] = -1e30f;
    for (const float* end : {e.mafStart, e.mafEnd})
    {
        const DTVector3d p(end[0], end[1], end[2]);
        // Only the depth along the camera's axis is taken from the end point; its sideways offset
        // is ignored and the window stays centred on the axis.
        const float d = (p - o) * a;
        // A perspective window is given at depth 1 and grows with depth: a half-width of 0.5 is 2
        // at depth 4. An orthographic one keeps its size.
        const float sw = orthographic ? w : w * d, sh = orthographic ? h : h * d;
        for (int c = 0; c < 4; ++c)
        {
            // The two low bits of c choose the signs, so 0 to 3 visit each corner once.
            const DTVector3d q = o + a * d + r * ((c & 1) != 0 ? sw : -sw) + u * ((c & 2) != 0 ? sh : -sh);
            float x, y;
            // At depth 0 or less a perspective window collapses or turns over, so no rectangle is
            // given. The caller then draws without a scissor, which costs fill but loses nothing.
            if (!(orthographic || d > 0.0f) || !current.DrawnFraction(q, x, y))
            {
                return false;
            }
            rect[0] = std::min(rect[0], x), rect[2] = std::max(rect[2], x);
            rect[1] = std::min(rect[1], y), rect[3] = std::max(rect[3], y);
        }
    }
    // One sum tests all four sides: an infinite side makes it infinite or NaN.
    return std::isfinite(rect[0] + rect[1] + rect[2] + rect[3]);
}
}  // namespace

// Builds the matrix from a position, first taken through model (null means identity), to texture
// coordinates in columns 0 to 2. It goes into camera axes, scales by the full window, flips the
// vertical and moves the centre to 0.5. With half-width w, an orthographic point X to the right of
// the axis gets 0.5 - X / 2w; a perspective one at depth d gets 0.5 - X / (2wd) after division by
// the third coordinate. For w = 1, d = 2, X = 1 that is 0.25.
DTMatrix HGPipelineWII::ProjectorTexMatrix(const HGCamera_BC& camera, const DTMatrix* model)
{
    const DTMatrix& world = camera.GetCameraMatrix();
    const DTVector3d& r = world.GetRight();
    const DTVector3d& u = world.GetUp();
    const DTVector3d& a = world.GetAt();
    const DTVector3d& t = camera.GetInverseCameraMatrix().GetPos();
    float w, h;
    camera.GetViewWindow(w, h);
    const bool orthographic = camera.GetProjectionType() == HGCamera_BC::kOrthographic;
    // The right axis is negated, so the first coordinate falls from 1 to 0 as a point moves to the
    // right across the window. The perspective case enters the translation with the opposite sign,
    // and this is undone after the products below; the two places must change together.
    DTMatrix v(-r.x, u.x, a.x, 0.0f,  //
               -r.y, u.y, a.y, 0.0f,  //
               -r.z, u.z, a.z, 0.0f,  //
               orthographic ? -t.x : t.x, orthographic ? t.y : -t.y, orthographic ? t.z : -t.z, 1.0f);
    DTMatrix s = DTMatrix::Identity();
    s[0][0] = 1.0f / (2.0f * w);
    s[1][1] = 1.0f / (2.0f * h);
    DTMatrix k = DTMatrix::Identity();
    k[3][0] = k[3][1] = 0.5f;
    DTMatrix f = DTMatrix::Identity();
    f[1][1] = -1.0f;
    DTMatrix x;
    if (orthographic)
    {
        DTMatrix vs, vsf;
        v.Multiply(s, vs);
        vs.Multiply(f, vsf);
        vsf.Multiply(k, x);
        // The third coordinate is always 1: no division by depth.
        x[0][2] = x[1][2] = x[2][2] = 0.0f;
        x[3][2] = 1.0f;
    }
    else
    {
        // Copies the depth into the fourth coordinate, so that the shift by 0.5 in k is multiplied
        // by depth and is still 0.5 after the division.
        f[2][3] = 1.0f;
        f[3][3] = 0.0f;
        x = Multiply4(Multiply4(Multiply4(v, s), f), k);
        // Turns the translation back to its proper sign, including its share of the 0.5 shift. The
        // fourth column is left alone because the caller loads only the first three.
        x[3][0] = -x[3][0];
        x[3][1] = -x[3][1];
        x[3][2] = -x[3][2];
    }
    return Multiply4(model != nullptr ? *model : DTMatrix::Identity(), x);
}

// Runs in three steps: skin the vertices on the CPU if needed, set up one vertex format and
// texture stage for all projections, then redraw every strip once per usable projection with its
// own matrix, texture, blending and vertex colours. The lighting is worked out per vertex on the
// CPU, in world space.
void HGPipelineWII::Projector(sHGMesh* mesh, const sHGRenderData& rd, const DTMatrix* model)
{
    (void)rd;
    const bool skinnedCode = HGIsSkinnedCode(GetCode());
    if ((sVertexCompressMode & kHardwareSkinning) != 0 && skinnedCode)
    {
        return;  // hardware-skinned meshes get no projected textures
    }
    const uint32_t count = HGProjectorMgr_BC::GetProjectorsCount();
    if (count == 0)
    {
        return;
    }
    const DTMatrix& m = model != nullptr ? *model : DTMatrix::Identity();
    VertexDataFormat layout;
    GetVertexDataFormat(mesh, layout);
    const HGVertexLayout& l = layout.mLayout;
    const bool normals = l.mbPresent[kHGAttrNormal];
    const bool texCoords = l.mbPresent[kHGAttrTexCoord0];
    const sHGMeshRuntimeHeader* header = mesh->mpRuntimeHeader;
    // Packed positions are 16-bit steps from the mesh's minimum: read, and sent, as stored.
    const bool packed = layout.mbCompressed && header != nullptr;

    // Skinned meshes: positions and normals skinned into the work memory, in world space.
    DTAlignedWorkMemory<16>* work = reinterpret_cast<DTAlignedWorkMemory<16>*>(memory::gpWorkMemory);
    DTVector3d* skinnedPositions = nullptr;
    DTVector3d* skinnedNormals = nullptr;
    // Twelve bytes a vertex with room for eight more, rounded up to 16: 101 vertices take 109 x 12
    // = 1308, so 1312. Positions and normals each take a block of this size.
    const uint32_t bytes = ((mesh->muiVertexCount + 8u) * 12u + 15u) & ~15u;
    if (skinnedCode)
    {
        const DTMatrix* const* bones = nullptr;
        uint32_t boneCount = 0;
        if ((mesh->muiVertexFormat & kHGVertexSkin) == 0 || !GetBones(mesh, &bones, &boneCount))
        {
            return;
        }
        skinnedPositions = work != nullptr ? static_cast<DTVector3d*>(work->Get(bytes)) : nullptr;
        // The normals' block is taken even for a mesh without normals, so that each later exit
        // releases the same two blocks.
        skinnedNormals = skinnedPositions != nullptr ? static_cast<DTVector3d*>(work->Get(bytes)) : nullptr;
        if (skinnedNormals == nullptr)
        {
            ReportOnce(kReportWorkMemory, "cannot skin a mesh for its projected textures: the work memory has no "
                                          "room for it; it gets none");
            if (skinnedPositions != nullptr)
            {
                // Only the first block was obtained here. Release takes a size, not a pointer, so
                // the calls must match exactly what was taken.
                work->Release(bytes);
            }
            return;
        }
        if (!UpdateSkinnedVertices(mesh, skinnedPositions, normals ? skinnedNormals : nullptr, layout, bones,
                                   boneCount))
        {
            work->Release(bytes);
            work->Release(bytes);
            return;
        }
    }

    // The early returns all lie above this point. From here on graphics state changes, and the
    // function must run to its end to restore it.
    uint8_t zTest, zUpdate;
    GXCompare zCompare;
    goHGRenderStateMgr.GetZMode(zTest, zCompare, zUpdate);
    // The mesh is drawn over its own earlier depths, so equal depths must pass; depth is already
    // stored and is not written again.
    goHGRenderStateMgr.SetZMode(1, GX_LEQUAL, 0);
    // A copy, since the material set-up below changes the current material.
    const sHGMaterial saved = HGMaterialMgr_SP::GetCurrentMaterial();

    // The vertex loop must send exactly what is declared here, in GX order: position, colour, then
    // texture coordinate.
    GXClearVtxDesc();
    if (skinnedCode)
    {
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    }
    else
    {
        GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, (GXCompType)layout.muiPosType, 0);
        // The stride is passed as a byte, so a vertex may take at most 255 bytes.
        GXSetArray(GX_VA_POS, mesh->mpVertexData + l.maOffset[kHGAttrPosition], (uint8_t)layout.muiStride);
    }
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    if (texCoords)
    {
        GXSetVtxDesc(GX_VA_TEX0, GX_INDEX16);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, (GXCompType)layout.muiTexType, 0);
        GXSetArray(GX_VA_TEX0, mesh->mpVertexData + l.maOffset[kHGAttrTexCoord0], (uint8_t)layout.muiStride);
    }

    HGMaterialMgr_SP::BeginMaterialRender(mesh->mpMaterial, mesh);
    TevSetup_Default(HGMaterialMgr_SP::GetCurrentMaterial(), 0, true, false, packed, kPipeEffectNone);
    // The projection's stage follows those of the material: if the set-up used one stage, this is
    // stage 1 and two are enabled.
    const uint32_t n = msuiTevStatesCount;
    const GXTevStageID stage = (GXTevStageID)(GX_TEVSTAGE0 + n);
    GXSetNumTevStages((uint8_t)(n + 1));
    GXSetTevOrder(stage, GX_TEXCOORD1, GX_TEXMAP1, GX_COLOR0A0);
    GXSetTevSwapMode(stage, GX_TEV_SWAP0, GX_TEV_SWAP0);
    // Multiplies the projected texture by the vertex colour and drops the colour of the earlier
    // stages. Only their alpha goes on, through the alpha inputs below.
    GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
    GXSetTevColorOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    // Texture coordinate 1 is made from the vertex position by a three-row matrix, whose third
    // result divides the other two. The matrix itself is loaded for each projection.
    GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX1);
    GXSetNumTexGens(2);
    // The stages are no longer the ones the last set-up sent.
    eTevSetup = kTevSetupNone;

    // A stored vertex: position in model space (packed ones as the generator sees them, dequantised for
    // the CPU's tests) and normal.
    const float* posMin = packed ? header->mafPosMin : nullptr;
    const float* posStep = packed ? header->mafPosStep : nullptr;
    const auto storedPosition = [&](uint32_t i)
    {
        const uint8_t* v = mesh->mpVertexData + i * layout.muiStride + l.maOffset[kHGAttrPosition];
        if (packed)
        {
            uint16_t q[3];
            std::memcpy(q, v, sizeof(q));
            // Minimum plus steps: with a minimum of -1 and a step of 0.5, a stored 4 gives 1.
            return DTVector3d(posMin[0] + q[0] * posStep[0], posMin[1] + q[1] * posStep[1],
                              posMin[2] + q[2] * posStep[2]);
        }
        return DTVector3d(ReadFloat(v), ReadFloat(v + 4), ReadFloat(v + 8));
    };
    const auto storedNormal = [&](uint32_t i)
    {
        const uint8_t* v = mesh->mpVertexData + i * layout.muiStride + l.maOffset[kHGAttrNormal];
        if (packed)
        {
            const int8_t* s = reinterpret_cast<const int8_t*>(v);
            // A stored 64 stands for 1.0. The exact scale does not affect the facing term, which
            // divides by the normal's length.
            return DTVector3d(s[0] / 64.0f, s[1] / 64.0f, s[2] / 64.0f);
        }
        return DTVector3d(ReadFloat(v), ReadFloat(v + 4), ReadFloat(v + 8));
    };
    // The generator reads the position as sent: packed steps go through the dequantisation first.
    DTMatrix source = DTMatrix::Identity();
    if (packed)
    {
        source[0][0] = posStep[0], source[1][1] = posStep[1], source[2][2] = posStep[2];
        source[3][0] = posMin[0], source[3][1] = posMin[1], source[3][2] = posMin[2];
    }
    DTMatrix sourceToWorld;
    // Dequantisation comes first, then the model matrix. Skinned positions are already in world
    // space and take no model matrix.
    source.Multiply(skinnedCode ? DTMatrix::Identity() : m, sourceToWorld);

    const HGCamera_SP* current = static_cast<const HGCamera_SP*>(HGCamera_BC::mpoCurrentCamera);
    const bool antiAliased = HGGraphicsMgr::GetInstance()->IsAAEnabled();
    for (uint32_t e = 0; e < HGProjectorMgr_BC::GetProjectorsCount(); ++e)
    {
        HGProjectorMgr_BC::sHGProjectorEntry entry;
        HGProjectorMgr_BC::GetProjectorEntry(&entry, e);
        if (entry.mpTexture == nullptr || entry.mpCamera == nullptr)
        {
            continue;
        }
        HGTextureParam param;
        GXTexObj* object = entry.mpTexture->InitTexObj(&param, GX_TLUT0);
        if (object == nullptr)
        {
            continue;  // a texture without pixels has nothing to project
        }
        const DTMatrix x = ProjectorTexMatrix(*entry.mpCamera, &sourceToWorld);
        Mtx t;
        for (int row = 0; row < 3; ++row)
        {
            for (int c = 0; c < 4; ++c)
            {
                // GX multiplies column vectors, so the matrix is transposed on loading.
                t[row][c] = x[c][row];
            }
        }
        GXLoadTexMtxImm(t, GX_TEXMTX1, GX_MTX3x4);
        // Beyond its volume a projection adds nothing its texture's border would not (a shadow's border is
        // clear): the pass fills only the volume's part of the frame. The halves of an anti-aliased frame
        // keep their own scissor.
        float rect[4];
        // The rectangle is filled in only when the last test succeeds, so rect may be read only if
        // scissored is true.
        const bool scissored = current != nullptr && !antiAliased && ProjectionRectangle(entry, *current, rect);
        if (scissored && !current->SetScissorFractions(rect[0], rect[1], rect[2], rect[3]))
        {
            continue;  // the volume lies outside the frame
        }
        // The reversed view axis serves the whole mesh, for perspective projections too: the
        // facing term does not vary with a vertex's place in the beam.
        DTVector3d toward = entry.mpCamera->GetCameraMatrix().GetAt();
        toward.Normalize(&toward);
        toward = -toward;

        sHGMaterial blend = sHGMaterial();
        blend.maLayers[0].muWrapS = blend.maLayers[0].muWrapT = 0;
        blend.muBlendType = BlendTypeOf(entry.muiBlendType);
        SetBlendMode(blend, HGCamera_BC::mpoCurrentCamera);
        GXLoadTexObj(object, GX_TEXMAP1);

        // The strips' indices lie back to back. Each projection starts again at the first and
        // steps on by each strip's length.
        const uint16_t* index = mesh->mpIndices;
        for (uint32_t strip = 0; strip < mesh->muiStripCount; ++strip)
        {
            const uint16_t length = mesh->mpStripLengths[strip];
            GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, length);
            for (uint32_t k = 0; k < length; ++k)
            {
                const uint16_t i = index[k];
                DTVector3d p, nrm;
                if (skinnedCode)
                {
                    p = skinnedPositions[i];
                    // Without normals this block was never filled; the copy is then not used, as
                    // the facing term below is skipped.
                    nrm = skinnedNormals[i];
                }
                else
                {
                    const DTVector3d stored = storedPosition(i);
                    HMTransformPoint(&p, &m.m[0][0], &stored);
                    if (normals)
                    {
                        const DTVector3d storedN = storedNormal(i);
                        HMTransformVector(&nrm, &m.m[0][0], &storedN);
                    }
                }
                // A mesh without normals counts as facing the projection fully.
                float intensity = 1.0f;
                if (normals)
                {
                    const float length2 = nrm * nrm;
                    // The cosine between the normal and the direction back to the projection.
                    // Dividing by the length allows for scaled normals: (0, 0, 2) against (0, 0,
                    // 1) gives 2 / 2 = 1. A zero normal gives 0 instead of a division by zero.
                    intensity = length2 > 0.0f ? (toward * nrm) / std::sqrt(length2) : 0.0f;
                }
                DTVector3d ranged;
                HMTransformPoint(&ranged, &entry.mRangeMatrix.m[0][0], &p);
                // Vertices outside the range's depth of -1 to 1, or facing away, get a black
                // colour. The negated comparisons send NaN the same way. The test is per vertex,
                // so the colour fades across a triangle that crosses the limit.
                if (!(ranged.z >= -1.0f && ranged.z <= 1.0f) || !(intensity >= 0.0f))
                {
                    intensity = 0.0f;
                }
                if (skinnedCode)
                {
                    GXPosition3f32(p.x, p.y, p.z);
                }
                else
                {
                    GXPosition1x16(i);
                }
                // The facing term scales only the colour; alpha keeps the projection's own value.
                GXColor4u8(Channel(entry.mafColor[0], intensity), Channel(entry.mafColor[1], intensity),
                           Channel(entry.mafColor[2], intensity), Channel(entry.mafColor[3], 1.0f));
                if (texCoords)
                {
                    GXTexCoord1x16(i);
                }
            }
            GXEnd();
            index += length;
        }
        if (scissored)
        {
            // Done for each projection, or the next one would be clipped to this one's rectangle.
            current->RestoreScissor();
        }
    }

    if (skinnedCode)
    {
        work->Release(bytes);
        work->Release(bytes);
    }
    // Puts texture coordinate 1 back to a plain copy of the mesh's second set and leaves one
    // generator enabled, so later draws do not inherit the projection.
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_TEX1, GX_IDENTITY);
    eTevSetup = kTevSetupNone;
    HGMaterialMgr_SP::BeginMaterialRender(&saved, nullptr);
    // Comes last, so the caller's depth mode stands whatever the calls before it have set.
    goHGRenderStateMgr.SetZMode(zTest, zCompare, zUpdate);
}
