// The effect paths of the mesh pipeline that build their vertices on the CPU: the contour (vertices pushed
// along their normals, in vertex colour without texture), the frame-buffer distortion and refraction (a
// texture mapped through the screen), and sphere mapping (an environment layer from the normals).
#include <cmath>
#include <cstring>

#include "Engine/Libraries/H/Graphics/HGCamera_BC.h"
#include "Engine/Libraries/H/Graphics/HGFXMgr.h"
#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Engine/Libraries/H/Graphics/HGPipelineMgr.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/Libraries/H/Graphics/HGVertexFormat.h"
#include "Engine/Libraries/H/Graphics/WII/HGMaterialMgr_SP.h"
#include "Engine/Libraries/H/Graphics/WII/HGMtx.h"
#include "Engine/Libraries/H/Graphics/WII/HGPipelineWII.h"
#include "Libraries/Base/Math/DTMatrix.h"
#include "Libraries/Base/Math/DTVector3d.h"
#include "Libraries/Base/Memory/WorkMemory.h"
#include "Libraries/Base/Math/DTColor.h"
#include "Platform/GX/GX.h"

namespace
{
// Draws effect layers by computing vertices on the CPU and sending them straight to GX. The
// skinned paths share one route: SkinnedVertices takes two blocks of work memory, SkinForEffect
// fills them with posed positions and normals, and the strips are then sent one by one.
// ScreenMapping serves both PlaneMapping and Refraction, SphereMapping can also go through
// hardware skinning, and NormalScale takes unskinned meshes as well. Checks come before render
// state is changed, because the early returns restore nothing; colour modifiers and culling
// changed later are put back at the end.
uint8_t Modified(uint8_t byte, float multiply, float add)
{
    return DTLowByteOfTruncated((float)byte * multiply + add * 255.0f);
}

// Drops the whole part and keeps the sign: 1.25 gives 0.25 and -1.25 gives -0.25.
float TowardZeroFraction(float x)
{
    return x - std::trunc(x);
}
}  // namespace


namespace
{
// Row-vector 4 x 4 matrices in double precision for the screen projections of the effect paths.
struct Mat4
{
    double m[4][4];
};
// DTMatrix is read as three columns with the translation in row 3; the fourth column is filled in
// as 0, 0, 0, 1.
Mat4 FromDT(const DTMatrix& a)
{
    Mat4 r;
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
        {
            r.m[i][j] = j < 3 ? a[i][j] : i == 3 ? 1.0 : 0.0;
        }
    }
    return r;
}
// With row vectors the product applies a first and then b, so chains read from left to right.
Mat4 Mul(const Mat4& a, const Mat4& b)
{
    Mat4 r;
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
        {
            double s = 0.0;
            for (int k = 0; k < 4; ++k)
            {
                s += a.m[i][k] * b.m[k][j];
            }
            r.m[i][j] = s;
        }
    }
    return r;
}
// out[3] keeps w undivided, leaving the division to the GPU. out must not be the same array as v,
// which is still read after out[0] is written.
void Apply(const Mat4& a, const double v[4], double out[4])
{
    for (int j = 0; j < 4; ++j)
    {
        out[j] = v[0] * a.m[0][j] + v[1] * a.m[1][j] + v[2] * a.m[2][j] + v[3] * a.m[3][j];
    }
}

// From world space to the frame's texture coordinates (s, t over w): the inverse of the current camera's
// matrix, its projection and the bias that maps -1..1 to 1..0. False without a camera.
bool WorldToScreen(Mat4& out)
{
    const HGCamera_BC* camera = HGCamera_BC::mpoCurrentCamera;
    if (camera == nullptr)
    {
        return false;
    }
    DTMatrix inverse;
    camera->GetCameraMatrix().Invert(inverse);
    float n, f, w, h;
    camera->GetClipPlanes(n, f);
    camera->GetViewWindow(w, h);
    // P copies camera-space depth into w, and B then forms 0.5 * w - 0.5 * x: x = 0.5 with w = 2
    // gives 0.75, which is 0.375 after the division.
    const Mat4 P = {{{1.0 / w, 0, 0, 0}, {0, 1.0 / h, 0, 0}, {0, 0, f / (f - n), 1}, {0, 0, n * f / (n - f), 0}}};
    const Mat4 B = {{{-0.5, 0, 0, 0}, {0, -0.5, 0, 0}, {0, 0, 1, 0}, {0.5, 0.5, 0, 1}}};
    out = Mul(Mul(FromDT(inverse), P), B);
    return true;
}

DTColor Color(const float (&c)[4])
{
    DTColor k;
    k.r = c[0], k.g = c[1], k.b = c[2], k.a = c[3];
    return k;
}

// The skinned positions and normals of a mesh in the work memory, given back when it goes.
class SkinnedVertices
{
public:
    // Each block has room for eight spare vertices and is rounded up to 16 bytes: 10 vertices need
    // 18 * 12 = 216 bytes and take 224. A pointer is null when there is no work memory or Get
    // yields null; SkinForEffect tests for that, so users need not.
    explicit SkinnedVertices(uint32_t vertexCount)
        : mpWork(reinterpret_cast<DTAlignedWorkMemory<16>*>(memory::gpWorkMemory)),
          muiSize(((vertexCount + 8u) * 12u + 15u) & ~15u)
    {
        mpPositions = mpWork != nullptr ? static_cast<DTVector3d*>(mpWork->Get(muiSize)) : nullptr;
        mpNormals = mpPositions != nullptr ? static_cast<DTVector3d*>(mpWork->Get(muiSize)) : nullptr;
    }
    ~SkinnedVertices()
    {
        // Release is told a size and not a block, so it is called once for each Get that
        // succeeded, with the same size.
        if (mpNormals != nullptr)
        {
            mpWork->Release(muiSize);
        }
        if (mpPositions != nullptr)
        {
            mpWork->Release(muiSize);
        }
    }
    // A copy would release the same blocks a second time.
    SkinnedVertices(const SkinnedVertices&) = delete;
    SkinnedVertices& operator=(const SkinnedVertices&) = delete;
    DTVector3d* mpPositions;
    DTVector3d* mpNormals;

private:
    DTAlignedWorkMemory<16>* mpWork;
    uint32_t muiSize;
};

// Each strip's vertices, in order, as f(vertex index).
template <class F>
void Strips(const sHGMesh* mesh, F f)
{
    // The strips share one run of indices, so the pointer moves on by each strip's length. f has
    // to send exactly the attributes the current descriptors ask for, because GXBegin has already
    // announced the number of vertices.
    const uint16_t* index = mesh->mpIndices;
    for (uint32_t strip = 0; strip < mesh->muiStripCount; ++strip)
    {
        const uint16_t length = mesh->mpStripLengths[strip];
        GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, length);
        for (uint32_t k = 0; k < length; ++k)
        {
            f(index[k]);
        }
        GXEnd();
        index += length;
    }
}
// The mesh's arrays for the indexed attributes, with positions and normals sent directly (skinned).
void DirectPositionAndNormal(sHGMesh* mesh, const HGPipelineWII::VertexDataFormat& layout)
{
    // Position and normal are described after SetVertexArray, so that direct floats are what holds
    // when the strips are sent. Colour 1 and coordinates 1 are turned off because the senders here
    // supply neither.
    HGPipelineWII::SetVertexArray(mesh->mpVertexData, layout);
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    GXSetVtxDesc(GX_VA_CLR1, GX_NONE);
    GXSetVtxDesc(GX_VA_TEX1, GX_NONE);
}

// The strips with the skinned positions and normals, colour 0 and coordinates 0 by index.
void SendSkinnedTextured(const sHGMesh* mesh, const DTVector3d* p, const DTVector3d* n)
{
    // GX requires this order: position, normal, colour, coordinates. The same index picks the
    // skinned vectors here and the stored colour and coordinates from the mesh's arrays.
    Strips(mesh,
           [&](uint16_t i)
           {
               GXPosition3f32(p[i].x, p[i].y, p[i].z);
               GXNormal3f32(n[i].x, n[i].y, n[i].z);
               GXColor1x16(i);
               GXTexCoord1x16(i);
           });
}
}  // namespace

// Fills the caller's two blocks with the posed mesh and refreshes layout. On false the caller must
// draw nothing: there was no work memory, no bones, or a bone index out of range. The blocks stay
// the caller's.
bool HGPipelineWII::SkinForEffect(sHGMesh* mesh, VertexDataFormat& layout, DTVector3d* positions,
                                  DTVector3d* normals)
{
    if (positions == nullptr || normals == nullptr)
    {
        ReportOnce(kReportWorkMemory, "cannot skin a mesh for its effect: the work memory has no room for it; it is "
                                      "not drawn");
        return false;
    }
    const DTMatrix* const* bones = nullptr;
    uint32_t boneCount = 0;
    if (!GetBones(mesh, &bones, &boneCount))
    {
        return false;
    }
    GetVertexDataFormat(mesh, layout);
    if (!UpdateSkinnedVertices(mesh, positions, normals, layout, bones, boneCount))
    {
        ReportOnce(kReportSkeleton, "draws a skinned mesh whose bone indices reach beyond the bones it was given; it "
                                    "is not drawn");
        return false;
    }
    return true;
}

// Draws the mesh with its place on the screen as texture coordinates, then, if the record asks for
// it, once more with a texture of its own. The refraction argument picks the record, so exactly
// one of distortion and refract is non-null after the checks, and later tests of either pointer
// choose the branch.
void HGPipelineWII::ScreenMapping(sHGMesh* mesh, const sHGRenderData& rd, const DTMatrix* model, bool refraction)
{
    const uint32_t format = mesh->muiVertexFormat;
    if ((format & kHGVertexSkin) == 0 || (format & kHGVertexNormal) == 0)
    {
        return;  // these paths draw skinned meshes with normals only
    }
    sHGMeshEffectData* effect = mesh->mpEffectData;
    const auto* distortion = effect != nullptr && !refraction
                                 ? static_cast<const HGFXMgr_BC::sHGFXFBDistortionData*>(effect->mpFBDistortion)
                                 : nullptr;
    const auto* refract = effect != nullptr && refraction
                              ? static_cast<const HGFXMgr_BC::sHGFXFBRefractionData*>(effect->mpFBRefraction)
                              : nullptr;
    Mat4 screen;
    if ((distortion == nullptr && refract == nullptr) || !WorldToScreen(screen))
    {
        ReportOnce(kReportCpuAttributes, "draws a frame-buffer effect without its record or a camera; it is not drawn");
        return;
    }
    SkinnedVertices skin(mesh->muiVertexCount);
    VertexDataFormat layout;
    if (!SkinForEffect(mesh, layout, skin.mpPositions, skin.mpNormals))
    {
        return;
    }
    DTColor savedMultiply, savedAdd;
    goHGRenderStateMgr.GetColorModifiers(savedMultiply, savedAdd);
    const uint32_t flags = distortion != nullptr ? distortion->muiFlags : refract->muiFlags;
    // The record's two colours replace the saved modifiers until the last line; a return added in
    // between would have to restore them.
    goHGRenderStateMgr.SetColorModifiers(Color(distortion != nullptr ? distortion->mafColor0 : refract->mafColor0),
                                         Color(distortion != nullptr ? distortion->mafColor1 : refract->mafColor1));
    const sHGMaterial material = HGMaterialMgr_SP::GetCurrentMaterial();
    const bool colour0 = layout.mLayout.mbPresent[kHGAttrColor0];
    // The screen coordinate (s, t, w) of each vertex travels in the normal, which this GPU's generators read
    // as they are: the first pass is therefore drawn unlit.
    TevSetup_Default(material, 0, colour0, false, false, kPipeEffectNone);
    // The 3x4 generator yields three values and the GPU divides the first two by the third, so (s,
    // t, w) sent as a normal ends up as s / w and t / w.
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX3x4, GX_TG_NRM, GX_IDENTITY);
    DirectPositionAndNormal(mesh, layout);
    // This pass sends no coordinates of its own; with the attribute left on, GX would read the
    // vertex stream out of step.
    GXSetVtxDesc(GX_VA_TEX0, GX_NONE);
    const Mat4 modelMatrix = FromDT(model != nullptr ? *model : DTMatrix::Identity());
    // Distortion: the record's matrices take the vertex to the world, then to the screen. Refraction: the
    // vertex's own place on the screen, moved by its normal seen from the camera times the record's scale.
    Mat4 toScreen, normalToScreen = {};
    if (distortion != nullptr)
    {
        // A missing world matrix counts as identity, and the parameter matrix is applied before
        // it. The model argument plays no part in this branch.
        Mat4 world = FromDT(distortion->mpWorld != nullptr ? *distortion->mpWorld : DTMatrix::Identity());
        if (distortion->mpParam != nullptr)
        {
            world = Mul(FromDT(*distortion->mpParam), world);
        }
        toScreen = Mul(world, screen);
    }
    else
    {
        toScreen = Mul(modelMatrix, screen);
        DTMatrix inverse;
        // The camera cannot be null here, since WorldToScreen has already returned true.
        HGCamera_BC::mpoCurrentCamera->GetCameraMatrix().Invert(inverse);
        const double s = refract->mfParam;
        Mat4 rotation = Mul(modelMatrix, FromDT(inverse));
        for (int i = 0; i < 4; ++i)
        {
            // Only the x and y of the camera-space normal are kept. The other columns stay 0, so
            // the push moves s and t but leaves w alone.
            normalToScreen.m[i][0] = i < 3 ? rotation.m[i][0] * s : 0.0;
            normalToScreen.m[i][1] = i < 3 ? rotation.m[i][1] * s : 0.0;
        }
    }
    const DTVector3d* p = skin.mpPositions;
    const DTVector3d* n = skin.mpNormals;
    Strips(mesh,
           [&](uint16_t i)
           {
               const double v[4] = {p[i].x, p[i].y, p[i].z, 1.0};
               double q[4];
               Apply(toScreen, v, q);
               if (refract != nullptr)
               {
                   const double nv[4] = {n[i].x, n[i].y, n[i].z, 0.0};
                   double d[4];
                   Apply(normalToScreen, nv, d);
                   // Added before the division by w, so the shift shrinks with distance: 0.2 at w
                   // = 4 moves the coordinate by 0.05.
                   q[0] += d[0], q[1] += d[1];
               }
               GXPosition3f32(p[i].x, p[i].y, p[i].z);
               GXNormal3f32((float)q[0], (float)q[1], (float)q[3]);
               if (colour0)
               {
                   GXColor1x16(i);
               }
           });
    // The generator goes back to the mesh's own coordinates, and eTevSetup is cleared so that the
    // setup made for this pass is not taken as still standing.
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    eTevSetup = kTevSetupNone;

    const HGTexture* own = distortion != nullptr ? distortion->mpTexture : refract->mpTexture;
    // Bit 0 of the flags asks for this pass. Colour and coordinates must both be present because
    // SendSkinnedTextured sends an index for each.
    if ((flags & 1) != 0 && layout.mLayout.mbPresent[kHGAttrTexCoord0] && colour0)
    {
        // The second pass: the mesh with its own texture, lit as usual.
        sHGMaterial plain = material;
        // Only the local copy gets the record's texture; the current material stays as it is.
        plain.maLayers[0].mpTexture = const_cast<HGTexture*>(own);
        TevSetup_Default(plain, rd.muiLightMask, colour0, false, false, kPipeEffectNone);
        DirectPositionAndNormal(mesh, layout);
        SendSkinnedTextured(mesh, p, n);
        eTevSetup = kTevSetupNone;
    }
    goHGRenderStateMgr.SetColorModifiers(savedMultiply, savedAdd);
}

void HGPipelineWII::PlaneMapping(sHGMesh* mesh, const sHGRenderData& rd, const DTMatrix* model)
{
    ScreenMapping(mesh, rd, model, false);
}

void HGPipelineWII::Refraction(sHGMesh* mesh, const sHGRenderData& rd, const DTMatrix* model)
{
    ScreenMapping(mesh, rd, model, true);
}

// Maps a normal to sphere-map coordinates: a turn by b about y and by a about x, the two output
// columns scaled by k, then an offset of 0.5. With no turn and k = 0.5, a normal's x from -1 to 1
// becomes 0 to 1.
DTMatrix HGPipelineWII::SphereMatrix(float a, float b, float k)
{
    DTMatrix m = DTMatrix::Identity();
    m.Rotate(DTVector3d(0, 1, 0), b);
    m.Rotate(DTVector3d(1, 0, 0), a);
    for (int i = 0; i < 4; ++i)
    {
        m[i][0] *= i < 3 ? k : 1.0f;
        m[i][1] *= i < 3 ? k : 1.0f;
    }
    m[3][0] += 0.5f, m[3][1] += 0.5f;
    return m;
}

// Builds the matrix from the record, then draws either the converted display lists or vertices
// skinned on the CPU; both branches load the same matrix into GX_TEXMTX1. Meshes without skin or
// normals are passed over without a message, and the model matrix is not used.
void HGPipelineWII::SphereMapping(sHGMesh* mesh, const sHGRenderData& rd, const DTMatrix*)
{
    const uint32_t format = mesh->muiVertexFormat;
    if ((format & kHGVertexSkin) == 0 || (format & kHGVertexNormal) == 0)
    {
        return;
    }
    const auto* d = mesh->mpEffectData != nullptr
                        ? static_cast<const HGFXMgr_BC::sHGFXSphereMappingData*>(mesh->mpEffectData->mpSphereMapping)
                        : nullptr;
    if (d == nullptr || !std::isfinite(d->mafParams[0]) || !std::isfinite(d->mafParams[1]) ||
        !std::isfinite(d->mafParams[2]))
    {
        ReportOnce(kReportCpuAttributes, "draws a sphere map without its record or with values that are not numbers; "
                                         "it is not drawn");
        return;
    }
    VertexDataFormat layout;
    GetVertexDataFormat(mesh, layout);
    if (!layout.mLayout.mbPresent[kHGAttrColor0] || !layout.mLayout.mbPresent[kHGAttrTexCoord0])
    {
        ReportOnce(kReportCpuAttributes, "draws a sphere map of a mesh without colour 0 and texture coordinates 0; it "
                                         "is not drawn");
        return;
    }
    const DTMatrix m = SphereMatrix(d->mafParams[0], d->mafParams[1], d->mafParams[2]);
    Mtx t;
    hg::MtxIdentity(t);
    // DTMatrix works on row vectors and GX on columns, so the first two output columns become
    // rows. The third row of t is not loaded by the 2x4 form.
    const float rows[2][4] = {{m[0][0], m[1][0], m[2][0], TowardZeroFraction(m[3][0])},
                              {m[0][1], m[1][1], m[2][1], TowardZeroFraction(m[3][1])}};
    std::memcpy(t, rows, sizeof(rows));
    const sHGMaterial& material = HGMaterialMgr_SP::GetCurrentMaterial();
    // Hardware skinning: the mesh converted on its first draw (as a plain draw would), then its display
    // lists with their matrices; one that cannot be converted is skinned here from then on.
    bool hardware = (sVertexCompressMode & kHardwareSkinning) != 0;
    const DTMatrix* const* bones = nullptr;
    uint32_t boneCount = 0;
    if (hardware && !GetBones(mesh, &bones, &boneCount))
    {
        return;
    }
    if (hardware && mesh->mpRuntimeHeader == nullptr && !ConvertSkinnedMesh(mesh, layout))
    {
        // Marks the mesh as tried, so the conversion is not attempted on every draw, and gives the
        // next line a header it can read.
        mesh->mpRuntimeHeader = HGPlainMeshHeader();
    }
    hardware = hardware && mesh->mpRuntimeHeader->mpHWSkin != nullptr;
    if (hardware)
    {
        GXLoadTexMtxImm(t, GX_TEXMTX1, GX_MTX2x4);
        TevSetup_Default(material, rd.muiLightMask, true, false, true, kPipeEffectSphereMap);
        // The conversion above may have changed how the mesh is stored, so layout is read again
        // before drawing.
        GetVertexDataFormat(mesh, layout);
        DrawHardwareSkinned(mesh, layout, bones, boneCount);
    }
    else
    {
        SkinnedVertices skin(mesh->muiVertexCount);
        // Skinning comes before the matrix and the setup are loaded, so a failure can simply
        // return.
        if (!SkinForEffect(mesh, layout, skin.mpPositions, skin.mpNormals))
        {
            return;
        }
        GXLoadTexMtxImm(t, GX_TEXMTX1, GX_MTX2x4);
        TevSetup_Default(material, rd.muiLightMask, true, false, false, kPipeEffectSphereMap);
        DirectPositionAndNormal(mesh, layout);
        SendSkinnedTextured(mesh, skin.mpPositions, skin.mpNormals);
    }
    // Both generators go back to the mesh's coordinates and the cached setup is cleared, so that
    // later draws do not inherit the sphere map.
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    TexTransformOn = false;
    eTevSetup = kTevSetupNone;
}

// Sends the strips again with each vertex moved along its normal by the record's width, which the
// displacement table varies when bit 0 of the flags is set. Unskinned positions and normals are
// read as floats straight from the mesh, and a packed mesh is refused.
void HGPipelineWII::NormalScale(sHGMesh* mesh, const sHGRenderData&, const DTMatrix*)
{
    const auto* c =
        mesh->mpEffectData != nullptr
            ? static_cast<const HGFXMgr_BC::sHGFXContourRenderingData*>(mesh->mpEffectData->mpContour)
            : nullptr;
    VertexDataFormat layout;
    GetVertexDataFormat(mesh, layout);
    const uint32_t format = mesh->muiVertexFormat;
    const bool skinned = (format & kHGVertexSkin) != 0;
    if (c == nullptr || (format & kHGVertexNormal) == 0 || (format & kHGVertexColor0) == 0 || layout.mbCompressed ||
        mesh->mpVertexData == nullptr || !std::isfinite(c->mfWidth) || !std::isfinite(c->mfPhase) ||
        !std::isfinite(c->mfRangeLow) || !std::isfinite(c->mfRangeHigh))
    {
        ReportOnce(kReportCpuAttributes,
                   "draws a contour of a mesh without its record, normals or vertex colour, or "
                   "packed; it is not drawn");
        return;
    }
    // An unskinned mesh asks for 0 vertices and does not look at the blocks, though two of 96
    // bytes are still requested.
    SkinnedVertices skin(skinned ? mesh->muiVertexCount : 0);
    if (skinned && !SkinForEffect(mesh, layout, skin.mpPositions, skin.mpNormals))
    {
        return;
    }
    const GXCullMode savedCulling = goHGRenderStateMgr.GetCullingMode();
    // Other values leave the current culling as it is.
    if (c->muiCulling == 0x10)
    {
        goHGRenderStateMgr.SetCullingMode(GX_CULL_BACK);
    }
    else if (c->muiCulling == 0x08)
    {
        goHGRenderStateMgr.SetCullingMode(GX_CULL_FRONT);
    }
    sHGMaterial material = HGMaterialMgr_SP::GetCurrentMaterial();
    material.maLayers[0].mpTexture = nullptr;
    material.muLayerCount = 0;
    TevSetup_Default(material, 0, true, false, false, kPipeEffectNone);
    DTColor multiply, add;
    goHGRenderStateMgr.GetColorModifiers(multiply, add);
    // With neutral modifiers the stored colour bytes go out unchanged; otherwise Modified applies
    // multiply and add to each channel.
    const bool neutral = multiply.r == 1.0f && multiply.g == 1.0f && multiply.b == 1.0f &&
                         multiply.a == 1.0f && add.r == 0.0f && add.g == 0.0f && add.b == 0.0f &&
                         add.a == 0.0f;
    // Starting from no attributes leaves just position and colour per vertex, matching the two
    // sends in the loop below.
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    const bool animated = (c->muiFlags & 1) != 0;
    const float phase = c->mfPhase < 0.0f ? 0.0f : c->mfPhase;  // the table has no entries below 0
    // The fraction of the phase becomes a step from 0 to 15: 2.75 gives 12.
    const int32_t phaseStep = (int32_t)std::trunc(16.0f * (phase - std::trunc(phase)));
    // Skinned: each vertex's push from its own place in the table, between the record's range.
    const uint32_t wholePhase = phase < 65536.0f ? (uint32_t)phase : 0u;
    const float low = c->mfRangeLow, high = c->mfRangeHigh;
    uint32_t base = 0;
    for (uint32_t strip = 0; strip < mesh->muiStripCount; ++strip)
    {
        const uint32_t length = mesh->mpStripLengths[strip];
        int32_t k = (int32_t)(strip % 16) + phaseStep;
        // Both parts are at most 15, so one subtraction is enough: strip 5 with step 12 gives 17
        // and wraps to 1.
        k = k >= 16 ? k - 16 : k;
        const float push = c->mfWidth * (animated ? HGPipelineMgr::smfContourDispTable[k] : 1.0f);
        GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, (uint16_t)length);
        for (uint32_t j = 0; j < length; ++j)
        {
            const uint16_t index = mesh->mpIndices[base + j];
            // Skinned meshes need this pointer too, because their colour still comes from the
            // stored vertex.
            const uint8_t* v = mesh->mpVertexData + (size_t)index * layout.muiStride;
            float p[3], n[3];
            float amount = push;
            if (skinned)
            {
                const DTVector3d& sp = skin.mpPositions[index];
                const DTVector3d& sn = skin.mpNormals[index];
                p[0] = sp.x, p[1] = sp.y, p[2] = sp.z;
                n[0] = sn.x, n[1] = sn.y, n[2] = sn.z;
                // The entry depends on the vertex rather than the strip, and on the whole part of
                // the phase: index 20 with whole phase 3 gives entry 7.
                const float t = HGPipelineMgr::smfContourDispTable[(index + wholePhase) % 16];
                // A t of -1 gives low and a t of 1 gives high; low 0.5, high 1.5 and t = 0 give
                // 1.0 times the width. Without animation the push is the width itself.
                amount = c->mfWidth * (animated ? low + (high - low) * (1.0f + t) * 0.5f : 1.0f);
            }
            else
            {
                std::memcpy(p, v + layout.mucPos, sizeof(p));
                std::memcpy(n, v + layout.mucNrm, sizeof(n));
            }
            GXPosition3f32(p[0] + n[0] * amount, p[1] + n[1] * amount, p[2] + n[2] * amount);
            const uint8_t* rgba = v + layout.mucClr0;
            if (neutral)
            {
                GXColor4u8(rgba[0], rgba[1], rgba[2], rgba[3]);
            }
            else
            {
                GXColor4u8(Modified(rgba[0], multiply.r, add.r), Modified(rgba[1], multiply.g, add.g),
                           Modified(rgba[2], multiply.b, add.b), Modified(rgba[3], multiply.a, add.a));
            }
        }
        GXEnd();
        base += length;
    }
    goHGRenderStateMgr.SetCullingMode(savedCulling);
}
