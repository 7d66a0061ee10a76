// Screen effects of the graphics layer (water patches, HDR, frame blur, depth of field, warp, paint): the
// records the scene renderer fills and the passes it calls. The passes draw nothing yet; they count their
// calls and keep the last record, which is what the frame's render order reads back in tests.
#pragma once

#include <cstdint>

class HGTexture;

class HGFXMgr_BC
{
public:
    struct sHGFXBlurData
    {
        uint32_t muiReserved;  // the graphics layer's word
        uint8_t mucFlag;
        float mfNear, mfFar, mfRatio;
        uint32_t muiMode;
        float mfConst0, mfConst1, mfConst2;
        uint32_t muiConst3;
    };
    struct sHGFXDofData
    {
        uint32_t muiReserved;
        uint8_t mucType;
        float mfNearFocus, mfFarFocus, mfNearPlane, mfFarPlane;
    };
    struct sHGFXWrapData
    {
        uint32_t muiReserved;
        uint8_t mucMode;
        float mfSpeed;
        int32_t miParam1, miParam2;
        float mfParam3;
    };
    struct sHGFXPaintData
    {
        HGTexture* mpTexture;
        float mfParam1, mfParam2, mfParam3;
    };

    static void RenderAllPWPatches() { ++msuiPasses; }
    static void RenderHighDynamicRange(float bloom, float threshold, float blur)
    {
        ++msuiPasses;
        msafLastHDR[0] = bloom, msafLastHDR[1] = threshold, msafLastHDR[2] = blur;
    }
    static void RenderBlurEffect(const sHGFXBlurData& blur) { ++msuiPasses, msLastBlur = blur; }
    static void RenderDof(const sHGFXDofData& dof, const sHGFXWrapData& wrap)
    {
        ++msuiPasses, msLastDof = dof, msLastWrap = wrap;
    }
    static void RenderWrap(const sHGFXWrapData& wrap) { ++msuiPasses, msLastWrap = wrap; }
    static void RenderPaint(const sHGFXPaintData& paint) { ++msuiPasses, msLastPaint = paint; }
    static void UpdateDofFocus(float nearFocus, float farFocus, float nearPlane, float farPlane)
    {
        ++msuiDofFocusUpdates;
        msafLastDofFocus[0] = nearFocus, msafLastDofFocus[1] = farFocus;
        msafLastDofFocus[2] = nearPlane, msafLastDofFocus[3] = farPlane;
    }
    static void Terminate() {}

    // What the passes were last given, and how often they ran (tests).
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
};
typedef HGFXMgr_BC HGFXMgr_SP;
