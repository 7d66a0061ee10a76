// Screen and per-object effects of the graphics layer: the records the scene renderer fills, the water
// patches, and the front end that runs each full-screen effect's begin, render and end steps in order.
// Static functions and data only; main thread, inside the frame's render, with a current camera.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGShadowVolume.h"
#include "Libraries/Base/Math/DTVector3d.h"

class DTMatrix;
class HGTexture;
class HGSurface;
struct sHGRenderData;
class HGCamera_BC;
struct sHGMaterial;

class HGFXMgr_BC
{
public:
    // Word 0 of the glow, blur, depth-of-field and warp records is reserved and set to 0 by the front end.
    struct sHGFXHDRData
    {
        uint32_t muiReserved;
        float mfBloom, mfThreshold, mfBlur;
    };
    struct sHGFXBlurData
    {
        uint32_t muiReserved;
        uint8_t mucFlag;
        float mfNear, mfFar, mfRatio;  // this platform reads the two distances
        uint32_t muiMode;
        float mfConst0, mfConst1, mfConst2;
        uint32_t muiConst3;
    };
    enum : uint8_t
    {
        kDofLinear = 1,
        kDofExponential = 2,
        kDofReverseExponential = 4,
        kDofShowFocus = 0x10,
    };
    struct sHGFXDofData
    {
        uint32_t muiReserved;
        uint8_t mucType;
        float mfNearFocus, mfFarFocus, mfNearPlane, mfFarPlane;
    };
    // Warp: mode 1 its own pass, 2 inside the depth-of-field composite, 0 none; speed added to the scroll
    // time per update; offset scale (its low byte, signed, minus 17, is the indirect exponent); amplitude
    // bound; frequency.
    struct sHGFXWrapData
    {
        uint32_t muiReserved;
        uint8_t mucMode;
        float mfSpeed;
        int32_t miParam1, miParam2;
        float mfParam3;
    };
    // Brush centre in fractions of the texture's width and height, radius in a fraction of its smaller side.
    struct sHGFXPaintData
    {
        HGTexture* mpTexture;
        float mfParam1, mfParam2, mfParam3;
    };

    // --- per-object effect records (the effect pipelines read them through the meshes' effect blocks) ---
    struct sHGFXContourRenderingData
    {
        uint32_t muiFlags;    // bit 0: animated push-out
        uint32_t muiCulling;  // 0x10 cull back faces, 0x08 front faces, else the culling stays
        float mfWidth, mfPhase, mfRangeLow, mfRangeHigh;
        float mafColor0[4], mafColor1[4];
    };
    struct sHGFXFBDistortionData
    {
        uint32_t muiFlags;
        const DTMatrix* mpWorld;
        const DTMatrix* mpParam;
        float mafColor0[4], mafColor1[4], mafBlendMultiply[4], mafBlendAdd[4];
        HGTexture* mpTexture;
    };
    struct sHGFXFBRefractionData
    {
        uint32_t muiFlags;
        const DTMatrix* mpWorld;
        float mafColor0[4], mafColor1[4], mafBlendMultiply[4], mafBlendAdd[4];
        float mfParam;
        HGTexture* mpTexture;
    };
    struct sHGFXSphereMappingData
    {
        const DTMatrix* mpWorld;
        HGTexture* mpFilter;  // null: every mesh
        HGTexture* mpSphereMap;
        HGTexture* mpSecond;  // null: none
        uint32_t muiMode;
        float mafParams[3];  // angle about x, angle about y, scale
        uint32_t muiParam;
    };

    // The shadow a caster's meshes are drawn with: kind (1 silhouette; 2 a volume, with 4 directional or 8
    // point), length, light position and direction, radius, world matrix. The volume pipelines read it as
    // their parameters, so it is their record.
    using sHGFXShadowData = sHGShadowVolumeData;
    // One faded material: flags (bit 0: texture A fades by alpha, else by colour), the material, the
    // texture it shows (A), the one it fades to (B), and the two fade values (0 to 1).
    struct sHGFXTexFaderMaterialData
    {
        uint32_t muiFlags;
        sHGMaterial* mpMaterial;
        HGTexture* mpTextureA;
        HGTexture* mpTextureB;
        float mfFadeA, mfFadeB;
    };
    static_assert(sizeof(sHGFXTexFaderMaterialData) == 24, "a faded material is 6 words");

    // --- procedural water ---
    struct sHGFXPWScroll
    {
        DTVector3d moVelocity, moTiling, moOffset;
    };
    struct sHGFXPWWave
    {
        // Amplitude, spatial frequency, direction (radians about the up axis from +x), phase speed (per call,
        // divided by 60).
        float mafParams[4];
        float mfPhase;
        uint32_t maReserved[3];
    };
    struct sHGFXPWLevel
    {
        float mfDistance;
        uint32_t muiCount;  // level 0's grid side, levels 1 and 2's ring side
        class HGFXWaterMesh* mpoMesh;
    };
    struct sHGFXProcWater
    {
        sHGFXProcWater* mpoNext;
        uint32_t muiId;
        float mfSize;
        DTVector3d moPosition;  // y is the water height
        uint32_t muiDivisions;
        float mafColor0[4], mafColor1[4];
        sHGFXPWScroll maScroll[2];
        sHGFXPWWave maWaves[3];
        sHGFXPWLevel maLevels[4];
        class HGFXWaterMesh* mpoExtra[2];
    };
    // A patch chosen for a frame.
    struct sHGFXPWRenderData
    {
        sHGFXPWRenderData* mpoNext;
        uint16_t muiClipFlags;  // 0 inside the guard band, 0xC000 crossing it
        uint16_t muiUnused0;
        uint32_t muiUnused1;
        float mfX, mfY, mfZ;
    };
    static_assert(sizeof(sHGFXPWRenderData) == 24, "a patch record is 24 bytes");

    static sHGFXProcWater* GetPW(uint32_t id);
    // Advances the waves' phases by their speed / 60 and the scroll offsets by velocity x dt (seconds),
    // keeping x and y inside one tile (an axis of tiling 0 is not wrapped).
    static void AdvancePW(sHGFXProcWater& water, float dt);
    // Chooses the patches of the four levels around (cx, cz) that camera k sees into records (at most
    // capacity), each level's list in lists, each level's patch size in sizes; the records used.
    static uint32_t ChoosePatches(const sHGFXProcWater& water, const HGCamera_BC& k, float cx, float cz,
                                  sHGFXPWRenderData* records, uint32_t capacity, sHGFXPWRenderData* lists[4],
                                  float sizes[4]);
    // Candidate patches of a plane (every level before culling), and the outer level's side in cells (odd,
    // at most kMaxOuterCells).
    static uint32_t CandidateCount(const sHGFXProcWater& water);
    static uint32_t OuterCells(const sHGFXProcWater& water);
    static constexpr uint32_t kMaxOuterCells = 63;
    // Destroys every water plane; the id counter continues.
    static void Terminate();

    // The per-object draw in progress (null outside a bracket).
    static void BeginRender(HGSurface& surface, sHGRenderData& data, const DTMatrix** matrices,
                            const DTMatrix* extra);
    static void EndRender();
    static HGSurface* mpoSurface;
    static sHGRenderData* mpoRenderData;
    static const DTMatrix** mppoRenderMatrices;
    static const DTMatrix* mpoExtraMatrix;

    static sHGFXProcWater* mpoPWHead;
    static uint32_t muiNextValidWaterId;

    // What the front end was last given and how often it ran (tests of the render order).
    static uint32_t msuiPasses;
    static uint32_t msuiDofFocusUpdates;
    static float msafLastHDR[3];
    static float msafLastDofFocus[4];
    static sHGFXBlurData msLastBlur;
    static sHGFXDofData msLastDof;
    static sHGFXWrapData msLastWrap;
    static sHGFXPaintData msLastPaint;
};

class HGFXMgr : public HGFXMgr_BC
{
public:
    static void RenderHighDynamicRange(float bloom, float threshold, float blur);
    static void RenderBlurEffect(const sHGFXBlurData& blur);
    static void RenderDof(const sHGFXDofData& dof, const sHGFXWrapData& wrap);
    static void RenderWrap(const sHGFXWrapData& wrap);
    static void RenderPaint(const sHGFXPaintData& paint);
    static void UpdateDofFocus(float nearFocus, float farFocus, float nearPlane, float farPlane);

    // A new water plane from p's settings (scroll offsets and phases start at 0); its id, 0 when refused
    // (no divisions, a size or ring count of 0, values that are not numbers: reported).
    static uint32_t CreatePW(const sHGFXProcWater& p, const uint32_t* ids, HGTexture** textures);
    // An unknown id does nothing.
    static void DestroyPW(uint32_t id);
    // Chooses and culls every plane's patches around the current camera, draws them and advances the
    // waves and scrolls.
    static void RenderAllPWPatches();
    // Water planes and the effect buffers (graphics-manager shut-down).
    static void Terminate();
};
