// The mesh pipeline's draw: transforms, the choice of path, the plain path and clone drawing.
#include "Engine/Libraries/H/Graphics/WII/HGPipelineWII.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Engine/Libraries/H/Graphics/HGCamera_BC.h"
#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/HGMaterialMgr.h"
#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/Libraries/H/Graphics/WII/HGMtx.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Math/DTLimits.h"
#include "Libraries/Base/Stream/DTIniFile.h"
#include "Libraries/Base/Stream/DTIniSetting.h"
#include "Platform/GX/GX.h"

// Draws one mesh with the current material. The single-mesh and clone entry points end in Draw,
// which loads the view and model transform, hands the mesh to the first special path its code
// selects, or else sets up the TEV and sends skinned or plain geometry. The statics carry state
// from one draw to the next: the settings are read before the compression mode is tested, and the
// texture transform flag tells the end of a draw to put the generators back. Conversion and
// packing change a mesh's vertex layout, so the layout must be current before the vertices are
// sent.
uint32_t HGPipelineWII::sVertexCompressMode = 0;
uint32_t HGPipelineWII::HGPIPELINEWII_ENV_MIN_FIXED_SCALE = 512;
bool HGPipelineWII::sbWiiSpecificFlagsCached = false;
float HGPipelineWII::CurrentPosTransform[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
float HGPipelineWII::CurrentNrmTransform[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
float HGPipelineWII::CurrentTexTransform[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
bool HGPipelineWII::TexTransformOn = false;

namespace
{
// The special paths in the order they are tried; the first whose bit is set draws the mesh.
struct SpecialPath
{
    // Picks the word of the code, high or low, in which muiBit is tested; the bit value alone does
    // not identify a path.
    bool mbHigh;
    uint32_t muiBit;
    const char* mszName;
    void (HGPipelineWII::*mpDraw)(sHGMesh*, const sHGRenderData&, const DTMatrix*);  // null: not in this build
    bool mbStoredMeshes;  // draws stored meshes (the others read batch records)
};
// Draw and HasPath both read this table. Position is priority: a code with both the ShadowVolume
// and SphereMapping bits draws only the shadow volume, because Draw returns after the first match.
const SpecialPath kSpecialPaths[] = {
    {false, kHGCodeShadowVolume, "ShadowVolume", &HGPipelineWII::ShadowVolume, true},
    {false, kHGCodeBillboardNormal, "BillboardNormal", &HGPipelineWII::BillboardNormal, false},
    {false, kHGCodeBillboard3D, "Billboard3D", &HGPipelineWII::Billboard3D, false},
    {true, kHGCodeHighMotionTrail, "MotionTrail", &HGPipelineWII::MotionTrail, false},
    {false, kHGCodeNormalScale, "NormalScale", &HGPipelineWII::NormalScale, true},
    {false, kHGCodePlaneMapping, "PlaneMapping", &HGPipelineWII::PlaneMapping, true},
    {true, kHGCodeHighRefraction, "Refraction", &HGPipelineWII::Refraction, true},
    {false, kHGCodeSphereMapping, "SphereMapping", &HGPipelineWII::SphereMapping, true},
};

// Drops whole units and keeps the sign: 3.25 gives 0.25 and -1.25 gives -0.25. On a repeating
// texture whole units do not change the picture, so a scrolling offset can grow without costing
// precision.
float TowardZeroFraction(float x)
{
    return x - std::trunc(x);
}
}  // namespace

// The bit is compared for equality, not masked, so a value with two bits set finds nothing. An
// unknown bit and an entry with a null routine both give false.
bool HGPipelineWII::HasPath(bool high, uint32_t bit)
{
    for (const SpecialPath& path : kSpecialPaths)
    {
        if (path.mbHigh == high && path.muiBit == bit)
        {
            return path.mpDraw != nullptr;
        }
    }
    return false;
}

// The defaults describe an unpacked vertex. GetVertexDataFormat assigns a fresh object before
// filling it, so nothing from an earlier mesh survives in a reused layout.
HGPipelineWII::VertexDataFormat::VertexDataFormat()
    : mucPos(0),
      mucNrm(0),
      mucClr0(0),
      mucClr1(0),
      mucTex0(0),
      mucTex1(0),
      mucSkinWeights(0),
      mucSkinIndices(0),
      muiStride(0),
      muiSpare(0),
      muiPosType(GX_F32),
      muiNrmType(GX_F32),
      muiClrType(GX_RGBA8),
      muiTexType(GX_F32),
      mbCompressed(false),
      mLayout()
{
}

HGPipelineWII::HGPipelineWII(uint64_t code, uint32_t id) : HGPipeline(code, id), muiReported(0) {}

// The kind is a bit in this pipeline's own mask, so a mesh refused on each frame prints one line
// instead of flooding the log. Messages that share a kind also share the bit: once GetBones has
// reported one of its two reasons, the other stays silent for this pipeline.
void HGPipelineWII::ReportOnce(uint32_t kind, const char* what)
{
    if ((muiReported & kind) != 0)
    {
        return;
    }
    muiReported |= kind;
    uint32_t high, low;
    GetCodes(high, low);
    DTPrintf("HGPipelineWII: pipeline 0x%08x:%08x %s\n", high, low, what);
}

uint32_t HGPipelineWII::EnvMinFixedScaleFor(float scale)
{
    const float c = std::ceil(scale);
    // Written as a negated comparison so that NaN, for which every comparison is false, also ends
    // here with 1.
    if (!(c > 1.0f))
    {
        return 1;
    }
    // Must come before the cast below: converting infinity or a float beyond the integer's range
    // is undefined in C++.
    if (c > 32768.0f)
    {
        return 32768;
    }
    uint32_t p = 1;
    // For 300.2, c is 301 and p doubles from 1 up to 512, the first power not below it. An exact
    // power stays as it is: 512 gives 512.
    while (p < (uint32_t)c)
    {
        p <<= 1;
    }
    return p;
}

void HGPipelineWII::CacheWiiSpecificFlags()
{
    if (sbWiiSpecificFlagsCached)
    {
        return;
    }
    // Set before the reads, so the settings are looked up once even when the entries are missing;
    // a setting changed after the first draw has no effect.
    sbWiiSpecificFlagsCached = true;
    const DTIniFile& settings = DTIniFile::GetInstance();
    float scale = 512.0f;
    // Bit 0: skinning on the GPU; bit 1: compressed unskinned meshes.
    sVertexCompressMode =
        (uint32_t)DTIniInteger(settings, "WiiHWSkinVertCompressFlag", (int32_t)sVertexCompressMode, 0, 3);
    if (const IniListNode* node = settings.FindEntry("WiiEnvMinFixedScale"))
    {
        scale = node->GetFloatValue();
    }
    // Tests the rounded-up value, as EnvMinFixedScaleFor does, so the message appears just when
    // the cap applies: 32767.5 rounds to 32768 and passes, 32768.5 rounds to 32769 and is
    // reported.
    if (std::ceil(scale) > 32768.0f)
    {
        DTPrintf("HGPipelineWII: WiiEnvMinFixedScale %g is above 32768, the widest range 16 bits hold; 32768 is "
                 "used\n",
                 (double)scale);
    }
    HGPIPELINEWII_ENV_MIN_FIXED_SCALE = EnvMinFixedScaleFor(scale);
}

void HGPipelineWII::GetVertexDataFormat(const sHGMesh* mesh, VertexDataFormat& layout)
{
    // A runtime header alone does not mean packed vertices; its loaded size must be non-zero too.
    // The result changes once a mesh is converted or packed, so a layout taken before that step no
    // longer describes the vertices.
    const bool packed = mesh->mpRuntimeHeader != nullptr && mesh->mpRuntimeHeader->muiLoadedSize != 0;
    const HGVertexLayout l = HGGetVertexLayout(mesh->muiVertexFormat, packed);
    layout = VertexDataFormat();
    layout.mLayout = l;
    layout.mbCompressed = packed;
    layout.mucPos = l.maOffset[kHGAttrPosition];
    layout.mucNrm = l.mbPresent[kHGAttrNormal] ? l.maOffset[kHGAttrNormal] : 0;
    layout.mucClr0 = l.mbPresent[kHGAttrColor0] ? l.maOffset[kHGAttrColor0] : 0;
    layout.mucClr1 = l.mbPresent[kHGAttrColor1] ? l.maOffset[kHGAttrColor1] : 0;
    layout.mucTex0 = l.mbPresent[kHGAttrTexCoord0] ? l.maOffset[kHGAttrTexCoord0] : 0;
    layout.mucTex1 = l.mbPresent[kHGAttrTexCoord1] ? l.maOffset[kHGAttrTexCoord1] : 0;
    if (l.mbPresent[kHGAttrSkinWeights])
    {
        // The skin indices have no offset of their own in the vertex layout; they follow 16 bytes
        // after the weights, so weights at byte 24 put the indices at byte 40.
        layout.mucSkinWeights = l.maOffset[kHGAttrSkinWeights];
        layout.mucSkinIndices = (uint8_t)(layout.mucSkinWeights + 16);
    }
    // The mesh's own stride: at least the layout's (the surface checked it), more when its vertices are padded.
    layout.muiStride = mesh->muiStride;
    // Packed positions and texture coordinates are unsigned 16-bit steps, not units. They reach
    // their real size only through the dequantisation matrices.
    layout.muiPosType = packed ? GX_U16 : GX_F32;
    layout.muiNrmType = packed ? GX_S8 : GX_F32;
    layout.muiClrType = packed ? GX_RGBA4 : GX_RGBA8;
    layout.muiTexType = packed ? GX_U16 : GX_F32;
}

void HGPipelineWII::SetVertexArray(uint8_t* vertices, const VertexDataFormat& layout)
{
    struct Attr
    {
        HGVertexAttribute mAttr;
        GXAttr mGX;
        GXCompCnt mCount;
        uint32_t mType;
    };
    const Attr attrs[] = {
        {kHGAttrPosition, GX_VA_POS, GX_POS_XYZ, layout.muiPosType},
        {kHGAttrNormal, GX_VA_NRM, GX_NRM_XYZ, layout.muiNrmType},
        {kHGAttrColor0, GX_VA_CLR0, GX_CLR_RGBA, layout.muiClrType},
        {kHGAttrColor1, GX_VA_CLR1, GX_CLR_RGBA, layout.muiClrType},
        {kHGAttrTexCoord0, GX_VA_TEX0, GX_TEX_ST, layout.muiTexType},
        {kHGAttrTexCoord1, GX_VA_TEX1, GX_TEX_ST, layout.muiTexType},
    };
    // Descriptors persist between draws, so an attribute left on by the previous mesh would make
    // GX expect an index that this mesh's display list does not hold.
    GXClearVtxDesc();
    for (const Attr& a : attrs)
    {
        if (!layout.mLayout.mbPresent[a.mAttr])
        {
            continue;
        }
        // A display list carries one 16-bit index for each enabled attribute of a vertex. The
        // attributes enabled here must therefore match those the list was built with, or all later
        // indices are read out of step.
        GXSetVtxDesc(a.mGX, GX_INDEX16);
        // The fraction count is 0, so integer positions and texture coordinates arrive as whole
        // numbers and any scaling is left to the matrices.
        GXSetVtxAttrFmt(GX_VTXFMT0, a.mGX, a.mCount, (GXCompType)a.mType, 0);
        GXSetArray(a.mGX, vertices + layout.mLayout.maOffset[a.mAttr], (uint8_t)layout.muiStride);
    }
}

// Builds the product and its normal matrix completely before loading either, so a refused mesh
// leaves the matrices of the previous draw in place.
bool HGPipelineWII::SetupTransform(const DTMatrix* model)
{
    Mtx view;
    hg::MtxIdentity(view);
    const HGCamera_BC* camera = HGCamera_BC::mpoCurrentCamera;
    if (camera != nullptr && camera->GetTransfo() != nullptr)
    {
        // The engine's camera looks along +z, GX's along -z.
        Mtx world;
        hg::MtxFromDT(world, camera->GetTransfo()->GetWMatrix());
        for (int r = 0; r < 3; ++r)
        {
            // Negating the x axis together with z is a half turn about y. Negating z alone would
            // be a mirror and would reverse the winding that culling relies on.
            world[r][0] = -world[r][0];
            world[r][2] = -world[r][2];
        }
        if (!hg::MtxInverse(view, world))
        {
            // A camera matrix without an inverse, for instance one with a zero axis, falls back to
            // the identity view.
            hg::MtxIdentity(view);
        }
    }
    Mtx m;
    hg::MtxFromDT(m, model != nullptr ? *model : DTMatrix::Identity());
    Mtx mv;
    hg::MtxConcat(mv, view, m);
    Mtx normal;
    // A model flattened to zero scale along an axis has no inverse. It can still be drawn, with
    // the identity for its normals.
    if (!hg::MtxInvXpose(normal, mv))
    {
        hg::MtxIdentity(normal);
    }
    const auto finite = [](const Mtx& x)
    {
        for (const auto& row : x)
            for (float v : row)
                if (!std::isfinite(v))
                    return false;
        return true;
    };
    // The normal matrix is tested as well because inverting a very small but valid scale can
    // overflow even when the product itself is finite.
    if (!finite(mv) || !finite(normal))
    {
        return false;
    }
    GXLoadPosMtxImm(mv, GX_PNMTX1);
    std::memcpy(CurrentPosTransform, mv, sizeof(Mtx));
    GXLoadNrmMtxImm(normal, GX_PNMTX1);
    GXSetCurrentMtx(GX_PNMTX1);
    return true;
}

uint32_t HGPipelineWII::Execute(sHGMesh* mesh, const sHGRenderData& rd)
{
    // The null model stands for the identity. This form is the one that passes environment as
    // true, a flag that Draw hands on to CompressVertices.
    return Draw(mesh, rd, nullptr, true);
}

uint32_t HGPipelineWII::Execute(sHGMesh* mesh, const sHGRenderData& rd, const DTMatrix* model)
{
    return Draw(mesh, rd, model, false);
}

// Draws the list of clones one by one, each with its own fade and placement. The colour modifiers
// are global state, set before each draw and put back to neutral after the loop.
uint32_t HGPipelineWII::Execute(sHGMesh* mesh, const sHGCloneRenderData& clones)
{
    // The sway: a shear that moves x and z in proportion to the height.
    DTMatrix sway = DTMatrix::Identity();
    // Points are row vectors, so row 1 is what a unit of height adds: with a sway of 0.1 and a
    // strength of 0.5, a vertex at height 2 moves 0.1 along x.
    sway[1][0] = clones.mfSwayX * clones.mfSwayStrength;
    sway[1][2] = clones.mfSwayZ * clones.mfSwayStrength;
    const bool swaying = std::fabs(clones.mfSwayStrength) > gfDTEpsilon;
    DTColor multiply, add;
    add.SetRGBA(0.0f, 0.0f, 0.0f, 0.0f);
    uint32_t drawn = 0;
    // Ends at the end of the list or at muiMaxClones, whichever comes first; a limit of 0 draws
    // nothing.
    for (const sHGClone* clone = clones.mpFirstClone; clone != nullptr && drawn < clones.muiMaxClones;
         clone = clone->mpNext, ++drawn)
    {
        // The clone's alpha travels in element [0][3], which an affine matrix does not need. It is
        // cleared from the copy below so that it cannot leak into the products.
        multiply.SetRGBA(1.0f, 1.0f, 1.0f, clone->mMatrix[0][3]);
        goHGRenderStateMgr.SetColorModifiers(multiply, add);
        DTMatrix rotation = clone->mMatrix;
        rotation[0][3] = 0.0f;
        rotation[3][0] = rotation[3][1] = rotation[3][2] = 0.0f;
        const DTVector3d& position = clone->mMatrix.GetPos();
        // The position comes in through the sway matrix while the rotation's own translation is
        // zero. The shear then works on height above the clone's origin, not on world height, and
        // the position is not added twice.
        sway.GetPos() = position;
        DTMatrix draw;
        if (clones.mpBaseMatrix != nullptr)
        {
            DTMatrix m1;
            clones.mpBaseMatrix->Multiply(rotation, m1);
            if (swaying)
            {
                m1.Multiply(sway, draw);
            }
            else
            {
                draw = m1;
                draw.GetPos() = position;
            }
        }
        else if (swaying)
        {
            rotation.Multiply(sway, draw);
        }
        else
        {
            draw = clone->mMatrix;
        }
        Draw(mesh, clones.mRenderData, &draw, false);
    }
    // Without this, whatever is drawn next would keep the last clone's alpha.
    multiply.SetRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    goHGRenderStateMgr.SetColorModifiers(multiply, add);
    return 0;
}

bool HGPipelineWII::GetBones(const sHGMesh* mesh, const DTMatrix* const** bones, uint32_t* count)
{
    const uint32_t slot = HGSkinSlotOf(GetCode());
    sHGMeshEffectData* effect = mesh->mpEffectData;
    const sHGMeshEffectData::BonePair* pair = effect != nullptr ? effect->GetBonePair(slot) : nullptr;
    if (slot == 0)
    {
        ReportOnce(kReportBones, "names no single skinning slot (low bits 0x1E); its skinned meshes are not drawn");
        return false;
    }
    // The size counts 4 for each matrix pointer, so anything below 4 holds no entry. Single
    // entries may still be null; that is left to the skinning code.
    if (pair == nullptr || pair->mppMatrices == nullptr || pair->muiSize < 4)
    {
        ReportOnce(kReportBones, "draws a skinned mesh that has no bone matrices in its slot; it is not drawn");
        return false;
    }
    *bones = pair->mppMatrices;
    *count = pair->muiSize / 4 < 256 ? pair->muiSize / 4 : 256;
    // The outputs are written only on success. A size of 80 gives 20 bones, and a size of 2000
    // gives 500, which is cut to 256.
    return true;
}

// Returns 0 whether or not the mesh was drawn; refusals show only as messages.
uint32_t HGPipelineWII::Draw(sHGMesh* mesh, const sHGRenderData& rd, const DTMatrix* model, bool environment)
{
    // Has to precede the tests of sVertexCompressMode below, or the first mesh would be drawn with
    // the built-in mode instead of the configured one.
    CacheWiiSpecificFlags();
    mpoCurrentLoadedPipelineID = &moID;
    if (!SetupTransform(model))
    {
        ReportOnce(kReportTransform, "draws a mesh whose placement is not a finite number; it is not drawn");
        return 0;
    }
    uint32_t high, low;
    GetCodes(high, low);
    for (const SpecialPath& path : kSpecialPaths)
    {
        if (((path.mbHigh ? high : low) & path.muiBit) != 0)
        {
            // The batch paths read records, not vertices: a stored mesh (it has a stride) is not theirs.
            const bool batch = mesh->muiStride == 0 && mesh->mpDisplayList == nullptr;
            // A path runs only on its own kind of mesh: a stored mesh under Billboard3D has both
            // flags false, so they are equal and it is refused. A refused mesh does not fall
            // through to the plain path.
            if (path.mpDraw != nullptr && batch != path.mbStoredMeshes)
            {
                (this->*path.mpDraw)(mesh, rd, model);
                return 0;
            }
            char what[160];
            if (path.mpDraw != nullptr)
            {
                std::snprintf(what, sizeof(what), "draws a stored mesh with the %s path, which takes batch records "
                              "only; it is not drawn", path.mszName);
            }
            else
            {
                std::snprintf(what, sizeof(what), "draws with the %s path, which this build does not have; its "
                              "meshes are not drawn", path.mszName);
            }
            ReportOnce(kReportPath, what);
            return 0;
        }
    }

    const uint32_t format = mesh->muiVertexFormat;
    const bool skinned = (format & kHGVertexSkin) != 0;
    const DTMatrix* const* bones = nullptr;
    uint32_t boneCount = 0;
    // Checked before any material set-up, so a skinned mesh without bones leaves the TEV state
    // alone.
    if (skinned && !GetBones(mesh, &bones, &boneCount))
    {
        return 0;
    }
    VertexDataFormat layout;
    GetVertexDataFormat(mesh, layout);
    // A mesh is converted before its first hardware-skinned draw sets anything up; one that cannot be is
    // skinned on the CPU from then on.
    bool hardware = skinned && (sVertexCompressMode & kHardwareSkinning) != 0;
    // A null header means conversion has not been tried. Storing the plain header after a failure
    // keeps the attempt from being repeated on later draws.
    if (hardware && mesh->mpRuntimeHeader == nullptr && !ConvertSkinnedMesh(mesh, layout))
    {
        mesh->mpRuntimeHeader = HGPlainMeshHeader();
    }
    // The header is read only when hardware is still true, because it may be null for an unskinned
    // mesh or when hardware skinning is off.
    hardware = hardware && mesh->mpRuntimeHeader->mpHWSkin != nullptr;

    // A local copy, so the shadow branch can change its first layer without altering the current
    // material.
    sHGMaterial material = HGMaterialMgr_SP::GetCurrentMaterial();
    const bool colour0 = (format & kHGVertexColor0) != 0;
    const bool colour1 = colour0 && (format & kHGVertexColor1) != 0;
    if ((low & kHGCodeShadowCast) != 0)
    {
        material.maLayers[0].muReserved0 = 0;
        TevSetup_Shadow(material);
    }
    else
    {
        // CPU-skinned coordinates are sent as loaded: no dequantisation matrix applies to them.
        TevSetup_Default(material, rd.muiLightMask, colour0, colour1, !skinned || hardware, kPipeEffectNone);
    }
    // Must follow the TEV set-up, which applies the material's own culling; the flags override it.
    // If both are set, back culling wins.
    if ((rd.muiFlags & sHGRenderData::kCullBack) != 0)
    {
        goHGRenderStateMgr.SetCullingMode(GX_CULL_BACK);
    }
    else if ((rd.muiFlags & sHGRenderData::kCullFront) != 0)
    {
        goHGRenderStateMgr.SetCullingMode(GX_CULL_FRONT);
    }

    if ((low & kHGCodeUVMatrixAnim) != 0)
    {
        const DTMatrix* u = mesh->mpEffectData != nullptr ? mesh->mpEffectData->mpUVMatrix : nullptr;
        if (u == nullptr)
        {
            ReportOnce(kReportUVMatrix, "animates UV matrices of a mesh that has none; its coordinates stay");
        }
        else
        {
            Mtx t;
            hg::MtxIdentity(t);
            const DTMatrix& m = *u;
            // Transposes the row-vector matrix into GX rows: each row takes one column of m, with
            // the translation last. A translation of 3.25 is sent as 0.25.
            const float rows[2][4] = {{m[0][0], m[1][0], m[2][0], TowardZeroFraction(m[3][0])},
                                      {m[0][1], m[1][1], m[2][1], TowardZeroFraction(m[3][1])}};
            // Copies two rows only; the third keeps the identity values set above.
            std::memcpy(t, rows, sizeof(rows));
            GXLoadTexMtxImm(t, GX_TEXMTX0, GX_MTX2x4);
            GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0);
            GXSetNumTexGens(1);
            TexTransformOn = true;
            std::memcpy(CurrentTexTransform, t, sizeof(Mtx));
        }
    }

    if (skinned && hardware)
    {
        GetVertexDataFormat(mesh, layout);
        DrawHardwareSkinned(mesh, layout, bones, boneCount);
    }
    else if (skinned)
    {
        // Read again because the conversion attempt above takes the layout by reference and the
        // mesh may have a runtime header by now.
        GetVertexDataFormat(mesh, layout);
        DrawCpuSkinned(mesh, layout, bones, boneCount);
    }
    else
    {
        if ((sVertexCompressMode & kCompressUnskinned) != 0)
        {
            // Runs before the arrays are set, since it may replace the vertices with packed ones
            // and updates the layout to match.
            CompressVertices(mesh, layout, environment);
        }
        SetVertexArray(mesh->mpVertexData, layout);
        if (mesh->mpDisplayList != nullptr && mesh->muiDisplayListSize != 0)
        {
            GXCallDisplayList(mesh->mpDisplayList, mesh->muiDisplayListSize);
        }
    }

    // GX keeps generators from draw to draw, so the next mesh would otherwise be textured through
    // this one's matrix.
    if (TexTransformOn)
    {
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
        GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_TEX1, GX_IDENTITY);
        TexTransformOn = false;
        // The generators are no longer the ones the last set-up sent.
        eTevSetup = kTevSetupNone;
    }
    // Comes after the mesh's own draw because it adds to that picture. Codes that took a special
    // path returned earlier and never get here.
    if ((low & kHGCodeProjector) != 0)
    {
        Projector(mesh, rd, model);
    }
    return 0;
}
