// The mesh pipeline of this platform: one object per pipeline code (made by the registry), drawing a mesh
// with the current material. A draw loads the camera and model transforms, chooses the path from the code,
// sets up the TEV for the material, converts the mesh once on its first draw (packing its vertices, or
// building matrix-indexed display lists for hardware skinning) and sends the geometry.
//
// Billboards and trails are drawn by their own paths from the records of their batch buffers. A code with the
// projector bit redraws the mesh after its normal draw for each of the frame's projected textures; one with
// the shadow-volume bit draws the mesh's volume into the stencil. Contours, frame-buffer distortion and
// refraction and sphere mapping build their vertices on the CPU from the records the effect manager hangs
// in the mesh's effect block. Meshes reach a pipeline only through a surface, which checked their records at fix-up.
//
// State shared by all pipelines (plain globals, main thread only): the matrices of the current draw, the
// settings read once per run, and the TEV set-up sent last.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGPipeline.h"
#include "Engine/Libraries/H/Graphics/HGVertexFormat.h"

struct DTVector3d;
class HGCamera_BC;
struct sHGMaterial;
struct sHGMesh;
struct HeaderHWSkin;

// Non-zero: shadow volumes are drawn in colour, and the stencil composition leaves the frame alone.
extern uint32_t uiDrawStencilPolys;

class HGPipelineWII : public HGPipeline
{
public:
    enum PipeEffects : uint32_t
    {
        kPipeEffectNone = 0,
        kPipeEffectSphereMap = 3,
    };
    // eTevSetup values.
    enum : uint32_t
    {
        kTevSetupNone = 0,  // the next draw sends its set-up whatever it is
        kTevSetupDefault = 1,
        kTevSetupShadow = 3,
    };
    // sVertexCompressMode bits ("WiiHWSkinVertCompressFlag").
    enum : uint32_t
    {
        kHardwareSkinning = 0x1,    // else skinned meshes are skinned on the CPU
        kCompressUnskinned = 0x2,   // pack unskinned meshes on their first draw
    };

    // The vertex layout of a mesh as drawn: byte offsets within a vertex (0 means absent for all but the
    // position), the stride, and the hardware component types (GXCompType values).
    struct VertexDataFormat
    {
        VertexDataFormat();
        uint8_t mucPos, mucNrm, mucClr0, mucClr1, mucTex0, mucTex1, mucSkinWeights, mucSkinIndices;
        uint32_t muiStride;
        uint32_t muiSpare;
        uint32_t muiPosType, muiNrmType, muiClrType, muiTexType;
        bool mbCompressed;
        HGVertexLayout mLayout;
    };

    HGPipelineWII(uint64_t code, uint32_t id);

    uint32_t Execute(sHGMesh* mesh, const sHGRenderData& rd) override;
    uint32_t Execute(sHGMesh* mesh, const sHGRenderData& rd, const DTMatrix* model) override;
    uint32_t Execute(sHGMesh* mesh, const sHGCloneRenderData& clones) override;
    uint32_t Begin() override { return 0; }
    uint32_t End() override { return 0; }
    uint32_t GetGlobalDataSize() override { return 0; }

    // Loads the current camera's view times the model matrix as position matrix 1 (GX index 3) with its
    // inverse transpose as normal matrix, and makes it current. No current camera: the identity view.
    // False, loading nothing, when the product is not finite (stored or computed placements can be any
    // number): the mesh is then not drawn.
    static bool SetupTransform(const DTMatrix* model);
    static void GetVertexDataFormat(const sHGMesh* mesh, VertexDataFormat& layout);
    // Every present attribute indexed by 16-bit indices, vertex format 0, arrays from `vertices`.
    static void SetVertexArray(uint8_t* vertices, const VertexDataFormat& layout);

    // Packs the mesh in place when it is not yet packed and has at least 18 vertices (a position or
    // texture-coordinate range above 32768 units keeps it plain, with a message), then loads its
    // dequantisation for this draw. `layout` becomes the packed one.
    static void CompressVertices(sHGMesh* mesh, VertexDataFormat& layout, bool environment);
    // Quantises `components` floats of each of `count` records (stride bytes apart) into u16 values at
    // destOffset of each record; writes each component's minimum and step. minRange > 0: the smallest range
    // the quantisation may take. False (nothing written) when the range does not fit 16 bits.
    static bool CompressFToUInt(float* data, uint32_t count, uint32_t stride, uint32_t components, float* minOut,
                                float* stepOut, int32_t destOffset, float minRange);
    static void SetCompressedPosTransform(float (&modelView)[3][4], const float* min, const float* step,
                                          uint32_t matrixIndex);
    static void SetCompressedTexTransform(const float* min, const float* step, uint32_t set);

    // Builds the matrix-indexed display lists of a skinned mesh and packs it; false (mesh untouched) when the
    // mesh cannot be converted (fewer than 18 vertices, a batch needing more than 8 matrices, more
    // combinations than free matrix indices, lists too large for the header): it is then skinned on the CPU.
    static bool ConvertSkinnedMesh(sHGMesh* mesh, VertexDataFormat& layout);
    // The combination matrices of a converted mesh into `table` at their matrix indices; the bones are read
    // from `bones`, which is not written.
    static void CreateComboMatrices(const DTMatrix* const* bones, const HeaderHWSkin* header,
                                    const DTMatrix** table);
    // CPU skinning of every vertex into positions (and normals, when the mesh has them and the array is
    // given) with the bone matrices of `bones` (boneCount of them). False when a vertex names a bone beyond
    // them or a null one (nothing is read past the array; the outputs are then incomplete).
    static bool UpdateSkinnedVertices(const sHGMesh* mesh, DTVector3d* positions, DTVector3d* normals,
                                      const VertexDataFormat& layout, const DTMatrix* const* bones,
                                      uint32_t boneCount);

    // Lighting channels, texture coordinates, texture maps and TEV stages for drawing with the material:
    // colour and intensity, culling, blend type and up to three texture layers, lit by the active lights
    // that lightMask selects. The channel, texture and stage part is sent only when it differs from the set-up
    // sent last (and eTevSetup still says so); culling, blending and fog always go through their managers.
    static void TevSetup_Default(const sHGMaterial& material, uint32_t lightMask, bool vertexColour,
                                 bool twoVertexColours, bool compressedTexCoords, PipeEffects effects);
    // Shadow casters: unlit white, no texture; sent only when eTevSetup is not already the shadow set-up.
    static void TevSetup_Shadow(const sHGMaterial& material);
    // Blending and fog for the material's blend type through the camera (null: no fog).
    static void SetBlendMode(const sHGMaterial& material, const HGCamera_BC* camera);

    // The billboard and trail paths: the mesh's vertex data are muiVertexCount records of HGBillboard.h
    // (screen-aligned billboards, 3D billboards, trail vertices), drawn with the current material.
    void BillboardNormal(sHGMesh* mesh, const sHGRenderData& rd, const DTMatrix* model);
    void Billboard3D(sHGMesh* mesh, const sHGRenderData& rd, const DTMatrix* model);
    void MotionTrail(sHGMesh* mesh, const sHGRenderData& rd, const DTMatrix* model);
    // The contour path: the mesh pushed out along its normals by the contour record of its effect block,
    // drawn in its vertex colours (through the colour modifiers) without texture, with the record's culling.
    // Meshes it cannot read (skinned, packed, without normals or vertex colour, no record) are not drawn.
    void NormalScale(sHGMesh* mesh, const sHGRenderData& rd, const DTMatrix* model);
    // Frame-buffer distortion and refraction of a skinned mesh with normals (others are not drawn): the
    // texture in layer 0 (a copy of the frame) mapped through the screen, by the record's matrices for
    // distortion, at each vertex's own place moved by its normal for refraction; with the record's flag 1 a
    // second pass draws the mesh with its own texture from the record. The record's colours are the colour
    // modifiers meanwhile.
    void PlaneMapping(sHGMesh* mesh, const sHGRenderData& rd, const DTMatrix* model);
    void Refraction(sHGMesh* mesh, const sHGRenderData& rd, const DTMatrix* model);
    // Sphere mapping of a skinned mesh with normals: layer 1 sampled at coordinates from the normal through
    // SphereMatrix (texture matrix 1, translations reduced to their fractions); hardware skinning draws the
    // converted mesh's display lists, else the mesh is skinned on the CPU.
    void SphereMapping(sHGMesh* mesh, const sHGRenderData& rd, const DTMatrix* model);
    // The identity turned about y by b, then about x by a, x and y scaled by k and moved by 0.5.
    static DTMatrix SphereMatrix(float a, float b, float k);
    // A special path of this code bit (high word or low) that this build draws.
    static bool HasPath(bool high, uint32_t bit);

    // The projected-texture pass of a mesh just drawn normally: once per entry of the graphics layer's
    // projector list that has a texture, additively (or as the entry's blending function says) with the
    // entry's texture and colour times the facing term. model: the mesh's model matrix (null: identity);
    // skinned meshes are skinned into world space. Hardware-skinned meshes get no pass.
    void Projector(sHGMesh* mesh, const sHGRenderData& rd, const DTMatrix* model);

    // Shadow volumes into the frame buffer's alpha (the stencil), two passes each: a prebuilt volume (code
    // bit 27) is the mesh itself; a dynamic one is built from a skinned mesh's shadow triangles and edges
    // with the parameters in its effect block (byte 212). Leaves Z mode and culling as found, alpha writes
    // off and colour writes on. With uiDrawStencilPolys set the passes are drawn in colour instead.
    void ShadowVolume(sHGMesh* mesh, const sHGRenderData& rd, const DTMatrix* model);
    void ShadowVolume_Prebuilt(sHGMesh* mesh, const sHGRenderData& rd, const DTMatrix* model);
    void ShadowVolume_Dynamic(sHGMesh* mesh, const sHGRenderData& rd, const DTMatrix* model);
    // The normals of the mesh's shadow triangles from the skinned positions (written into the records) and
    // each triangle's side: 1 when it faces away from the light.
    static bool BuildShadowVolume(const sHGMesh* mesh, const DTVector3d* positions,
                                  const struct sHGShadowVolumeData& light, uint8_t* facesAway);

    // Reads "WiiHWSkinVertCompressFlag" and "WiiEnvMinFixedScale" from the engine's settings, once per run.
    static void CacheWiiSpecificFlags();
    // The smallest power of two not below ceil(scale) (1 to 32768).
    static uint32_t EnvMinFixedScaleFor(float scale);

    // The TEV set-up a pipeline sent last; writing kTevSetupNone makes the next draw send its set-up again.
    static uint32_t eTevSetup;
    static uint32_t msuiTevStatesCount;
    static uint32_t sVertexCompressMode;
    static uint32_t HGPIPELINEWII_ENV_MIN_FIXED_SCALE;
    static bool sbWiiSpecificFlagsCached;
    static float CurrentPosTransform[3][4];
    static float CurrentNrmTransform[3][4];
    static float CurrentTexTransform[3][4];
    static bool TexTransformOn;

private:
    // Kinds of ReportOnce.
    enum Report : uint32_t
    {
        kReportPath = 0x1,
        kReportUVMatrix = 0x4,
        kReportBones = 0x8,
        kReportSkeleton = 0x10,
        kReportCpuAttributes = 0x20,
        kReportWorkMemory = 0x40,
        kReportShadowData = 0x80,
        kReportShadowLight = 0x100,
        kReportTransform = 0x200,
    };

    // The projection of a projector camera as a texture matrix of the positions as the generator reads them
    // (`source` takes them to world space): rows 0 to 2 of its columns give s, t and the divisor.
    static DTMatrix ProjectorTexMatrix(const HGCamera_BC& camera, const DTMatrix* source);
    // Culling, blending and register 2 of shadow-volume pass 0 or 1.
    static void ShadowVolumePass(uint32_t pass);
    // The drawing routine of the three Execute forms.
    uint32_t Draw(sHGMesh* mesh, const sHGRenderData& rd, const DTMatrix* model, bool environment);
    void DrawHardwareSkinned(sHGMesh* mesh, VertexDataFormat& layout, const DTMatrix* const* bones,
                             uint32_t boneCount);
    void DrawCpuSkinned(sHGMesh* mesh, VertexDataFormat& layout, const DTMatrix* const* bones, uint32_t boneCount);
    // The bone matrices of the code's skinning slot from the mesh's effect block; false with a message
    // (once) when there are none.
    bool GetBones(const sHGMesh* mesh, const DTMatrix* const** bones, uint32_t* count);
    // A message once per pipeline and kind.
    void ReportOnce(uint32_t kind, const char* what);
    // Skins the mesh with its slot's bones into the two arrays (null: the work memory had no room); false
    // (reported) when it cannot.
    bool SkinForEffect(sHGMesh* mesh, VertexDataFormat& layout, DTVector3d* positions, DTVector3d* normals);
    void ScreenMapping(sHGMesh* mesh, const sHGRenderData& rd, const DTMatrix* model, bool refraction);
    static void TevSetup_TextureMulti_1Color(const sHGMaterial& material, uint32_t& stage, uint32_t layers);
    static void TevSetup_TextureMulti_2Color(const sHGMaterial& material, uint32_t& stage, uint32_t layers);

    uint32_t muiReported;
};
