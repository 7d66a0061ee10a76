// The effect manager on GX: frame-buffer grabs into effect buffers, the full-screen passes (glow, scene
// blur, warp, paint) drawn as TEV set-ups over copies of the frame, and the water draw. Main thread only,
// while a camera is current. Effect buffers are made on first use and kept until ReleaseBuffers.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGFXMgr.h"
#include "Engine/Libraries/H/Graphics/WII/HGGXTypes.h"

class HGTexture;
class HGPipeline;
class HGUVMatrixAnimEntry;
class HGDynamicSurface;
class DTMatrix;
struct sHGRenderData;

class HGFXMgr_SP : public HGFXMgr_BC
{
public:
    enum : uint32_t
    {
        kGrabFull = 1,
        kGrabHalf = 4,     // source: the top-left half-size corner
        kGrabQuarter = 8,  // source: the top-left quarter-size corner (flag 4 wins)
        kGrabReduce = 32,  // the copy halves the source with the box filter
        kGrabClear = 64,   // the frame buffer is cleared as it is copied
    };
    // Copies the frame buffer (or its top-left reduced corner) into the grab buffer of the destination's
    // size and makes texture a view of it (not owned).
    static void GrabFrameBuffer(uint32_t flags, HGTexture& texture, GXTexFmt format);
    // Grab buffers live until ReleaseBuffers: the texture and the buffer stay as they are.
    static void FreeGrabbedFrameBuffer(HGTexture&) {}

    static void BeginHighDynamicRangeEffect(sHGFXHDRData&) {}
    static void RenderHighDynamicRangeEffect(const sHGFXHDRData& data);
    static void EndHighDynamicRangeEffect(sHGFXHDRData&) {}
    static void BeginSceneBlur(sHGFXBlurData&) {}
    static void RenderSceneBlur(const sHGFXBlurData& data);
    static void EndSceneBlur(sHGFXBlurData&) {}
    static void BeginPaintEffect(const sHGFXPaintData& data);
    static void RenderPaintEffect(const sHGFXPaintData& data);
    static void EndPaintEffect(sHGFXPaintData&) {}

    // Depth of field's weight ramp: 128 weights over the distances from the near limit c to the far limit e,
    // 255 falling to 0 up to the near focus plane a, 0 up to the far focus plane b, then rising towards e;
    // written into the 128 x 4 IA8 ramp texture (made on first use).
    static void UpdateDofFocus(float nearFocus, float farFocus, float nearLimit, float farLimit);
    static uint8_t DofWeight(uint32_t x);  // the ramp's weight x (0 to 127) as last built
    // The depth-of-field pass: the frame's depth turned into a weight per pixel through the ramp, the frame
    // blurred at half and quarter size, and the sharp and blurred frames mixed by the weight (mode 2 of the
    // warp record warps the blurred image). Flag kDofShowFocus draws the weights as grey into the top-left
    // quarter instead. Uses the projection in force when it starts (the camera's) to read the depth.
    static void BeginDofEffect(const sHGFXDofData& dof, const sHGFXWrapData& wrap);
    static void RenderDofEffect(const sHGFXDofData& dof, const sHGFXWrapData& wrap);
    static void EndDofEffect(sHGFXDofData&, sHGFXWrapData&) {}
    // The fog value (0 to 63, a GX fog type's curve) of every pixel's depth, seen from the camera whose projection `projection`
    // (GXGetProjectionv's seven values) drew it, into the frame buffer's alpha over the display area.
    static void RenderDepthZ(uint32_t fogType, float start, float end, const float projection[7]);
    // The half-size depth map in the frame's alpha turned into the weights through the ramp: into the alpha
    // of the top-left quarter, or (show) its colour.
    static void RenderDofFocus(bool show);
    // The composite's stages from the stage-builder counters; quarter may be null (then the half-size blur
    // alone), warp adds the warp texture's offsets to the blurred image's lookup.
    static void SetTevDof(GXTexObj* focus, GXTexObj* half, GXTexObj* quarter, GXTexObj* scene, bool warp,
                          int8_t scale);
    static int32_t sTevStageID, sIndTevStageID, sTexGenID, sTexCoordID, sTexMapID;
    // The half-size 8-bit layer the depth and focus maps pass through (made on first use).
    static uint8_t* mpGrabbedStencil;
    static HGTexture* moGrabbedStencil;
    // The full-size 8-bit fog values the depth pass draws into the frame's alpha (made on first use).
    static uint8_t* mpDepthAlpha;

    // Warp: advances the offset texture (scrolls it a row when the scroll time passes a whole step, the new
    // row carrying the waves' phases); the pass draws the frame moved by the texture's offsets.
    static void UpdateWrapTexture(const sHGFXWrapData& data);
    static void BeginWrapEffect(const sHGFXWrapData& data);
    static void RenderWrapEffect(const sHGFXWrapData& data);
    static void EndWrapEffect(sHGFXWrapData&) {}
    // The indirect-matrix exponent of an offset scale: its low byte as a signed byte, minus 17, kept within
    // what the hardware takes (-17 to 46).
    static int8_t WrapExponent(int32_t offsetScale);
    static float sfWrapTime;
    static float sfWrapAmplitude[8];
    static float sfWrapAngleStep[8];
    static float sfWrapCurrentAngle[8];

    // --- per-object brackets: BeginRender saves every mesh's pipeline, first texture and blend flag, the
    // Begin functions switch meshes to the effect pipelines and hang their records in the meshes' effect
    // blocks, one draw, EndRender puts the saved three back. A surface of more than kMaxSavedMeshes meshes
    // cannot be saved: it is drawn plainly (reported) and the Begin functions leave it alone.
    static constexpr uint32_t kMaxSavedMeshes = 64;
    static void BeginRender(HGDynamicSurface& surface, sHGRenderData& data, const DTMatrix** matrices,
                            const DTMatrix* extra);
    static void EndRender(HGDynamicSurface& surface);
    static void Render(HGDynamicSurface& surface);
    static void RenderOpaque(HGDynamicSurface& surface);
    static void RenderTransparent(HGDynamicSurface& surface);
    static void BeginFBDistortion(sHGFXFBDistortionData& data);
    static void BeginFBRefraction(sHGFXFBRefractionData& data);
    static void BeginSphereMapping(const sHGFXSphereMappingData& data);
    static void BeginContourRender(const sHGFXContourRenderingData& data);
    static void EndFBDistortion(sHGFXFBDistortionData&) {}
    static void EndFBRefraction(sHGFXFBRefractionData&) {}
    static void EndSphereMapping(const sHGFXSphereMappingData&) {}
    static void EndContourRender(const sHGFXContourRenderingData&) {}
    // Shadow cast: every mesh drawn by the shadow pipeline of its code (unlit white, no texture); a mesh
    // whose code draws a volume gets the record in its effect block.
    static void BeginShadowCast(const sHGFXShadowData& data);
    static void EndShadowCast(const sHGFXShadowData&) {}
    // Projected textures: every mesh redrawn with the frame's projections after its own draw.
    static void BeginProjectorMapping();
    static void EndProjectorMapping() {}
    // UV-matrix animation: each mesh whose material has an entry in the list from `first` reads that
    // entry's matrix through its effect block (made when the mesh has none) and keeps the animation bit in
    // its material's code.
    static void BeginUVMatrixAnim(const HGUVMatrixAnimEntry& first);
    static void EndUVMatrixAnim(const HGUVMatrixAnimEntry&) {}
    // Texture fades: EndRender draws the surface once more per material, faded (RenderTexFadedSurface).
    // The records must live until EndRender.
    static void BeginTexFader(uint32_t count, sHGFXTexFaderMaterialData* materials);
    static void EndTexFader(uint32_t, sHGFXTexFaderMaterialData*, HGDynamicSurface&) {}
    // Each material of the surface: drawn alone, or, when a record's material shows a texture of the same
    // name, in two passes (texture A at fade A, texture B at fade B through the colour modifiers).
    static void RenderTexFadedSurface(HGDynamicSurface& surface, const sHGRenderData& data,
                                      const DTMatrix** matrices);
    enum : uint32_t
    {
        kRenderTexFade = 0x1,
        kRenderShadowCast = 0x4,
    };
    static uint32_t muiTexFaderMaterialsCount;
    static sHGFXTexFaderMaterialData* mpoTexFaderMaterials;
    // The model effect of that object-state bit (0x2 sphere mapping, 0x4 distortion, 0x8 refraction) has its
    // mesh-pipeline path in this build.
    static bool DrawsEffect(uint32_t stateBit);
    // True while a surface is bracketed and its meshes were saved.
    static bool IsBracketOpen() { return mbSaved; }
    static HGPipeline* mpSavedPipelines[kMaxSavedMeshes];
    static HGTexture* mpSavedTextures[kMaxSavedMeshes];
    // The distortion and refraction records of the bracket's meshes, each with the mesh's own texture.
    static sHGFXFBDistortionData msDistortionRecords[kMaxSavedMeshes];
    static sHGFXFBRefractionData msRefractionRecords[kMaxSavedMeshes];
    static uint32_t meSavedBlendFlag[kMaxSavedMeshes];
    static uint32_t muiRenderFlags;
    static bool mbSaved;
    // The last surface reported too large (ReleaseBuffers forgets it).
    static const HGDynamicSurface* mpoReportedSurface;

    // Water draw hooks: creation makes nothing; RenderPWPatches draws one level's chosen patches as
    // wave-lit grids between the plane's two colours.
    static int32_t CreatePWPatches(sHGFXProcWater&, const uint32_t*, HGTexture**) { return 0; }
    static void RenderPWPatches(const sHGFXProcWater& water, uint32_t level, float patchSize,
                                const sHGFXPWRenderData* patches);
    // The water's surface height above its plane at (x, z) for the current wave phases.
    static double WaveHeight(const sHGFXProcWater& water, double x, double z);

    // Frees every effect buffer and texture (graphics-manager shut-down); the next use makes them again.
    static void ReleaseBuffers();

    // The grab buffers: 0 full, 1 half, 2 quarter, 3 eighth size; null until first used.
    static uint8_t* mpGrabbedPixels[4];
    static uint32_t muiGrabbedBytes[4];
    // CPU-written buffers: [0] depth-of-field ramp, [1] warp offsets, [2] paint mask; and their textures.
    static uint8_t* mpIndirectBuffer[3];
    static HGTexture* moIndirectTexture[3];
};
