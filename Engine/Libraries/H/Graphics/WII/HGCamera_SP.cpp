/*
 * Turns a transform and the camera's window, clip and fog settings into GX state, clears the
 * display area with a drawn quad, and copies the finished picture into a texture. Begin leaves the
 * view and projection it loads in static members shared by all cameras. Clear reloads the
 * projection from them after drawing with its own, and DrawnFraction projects with them, so both
 * rely on the latest Begin. ProjectPoint works from the matrices held in the camera object
 * instead, and refreshes them first when the transform is dirty.
 */
#include "Engine/Libraries/H/Graphics/WII/HGCamera_SP.h"

#include <cmath>
#include <cstring>

#include "Engine/Libraries/H/Graphics/HGGPUBuffer.h"
#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/Libraries/H/Graphics/WII/HGMtx.h"
#include "Engine/Libraries/H/Graphics/WII/HGPipelineWII.h"
#include "Libraries/Base/Math/HMMath.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Platform/GX/GX.h"
#include "Platform/OS/OS.h"

// Identity until a Begin stores a view. A Begin whose world matrix has no inverse leaves the
// earlier view here and loads that one again.
Mtx HGCamera_SP::sMtxViewTransform = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
Mtx44 HGCamera_SP::sMtxProjectTransform = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
GXProjectionType HGCamera_SP::seProjectType = GX_PERSPECTIVE;

namespace
{
uint8_t ColorByte(float c)
{
    // Clamped before the conversion, because a float outside 0 to 255 has no defined value as a
    // byte. The fraction is dropped: 0.5 gives 127, 1.0 gives 255.
    const float clamped = c < 0.0f ? 0.0f : c > 1.0f ? 1.0f : c;
    return (uint8_t)(255.0f * clamped);
}

// The view target's size: the colour target's, or the frame buffer's.
void TargetSize(const HGTexture* target, float& width, float& height)
{
    if (target != nullptr)
    {
        width = (float)target->GetWidth();
        height = (float)target->GetHeight();
        return;
    }
    HGGraphicsMgr* mgr = HGGraphicsMgr::GetInstance();
    width = (float)mgr->GetWidth();
    height = (float)mgr->GetHeight();
}
}  // namespace

HGCamera_SP::HGCamera_SP() {}

HGCamera_SP::~HGCamera_SP() {}

void HGCamera_SP::BuildProjection(Mtx44 out) const
{
    // Both values are half extents. In perspective they hold at distance 1 and are scaled to the
    // near plane: w = 0.5 with a near clip of 0.1 gives edges at -0.05 and 0.05. The orthographic
    // window takes them as they are.
    const float w = mfViewWindowWidth, h = mfViewWindowHeight;
    if (meProjectionType == kPerspective)
    {
        hg::MtxFrustum(out, h * mfNearClip, -h * mfNearClip, -w * mfNearClip, w * mfNearClip, mfNearClip, mfFarClip);
    }
    else
    {
        hg::MtxOrtho(out, h, -h, -w, w, mfNearClip, mfFarClip);
    }
}

void HGCamera_SP::UpdateViewMatrix(const DTTransfo* transform)
{
    // Without a transform the view matrices stay as they were and just the projection is rebuilt.
    if (transform != nullptr)
    {
        transform->GetWMatrix().Invert(mViewMatrix);
        mViewMatrixCopy = mViewMatrix;
    }
    Mtx44 p;
    BuildProjection(p);
    // GX matrices multiply column vectors, the engine's multiply row vectors with the translation
    // in row 3, so the projection is stored transposed for ProjectPoint.
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            mProjectionMatrix[r][c] = p[c][r];
        }
    }
    HGCamera_BC::UpdateViewMatrix(transform);
}

void HGCamera_SP::SetViewportAndScissor() const
{
    float tw, th;
    TargetSize(mpColorTarget, tw, th);
    // The display rectangle is held in fractions of the target: x = 0.5 and width = 0.5 on a
    // target 640 wide give 320 and 320. The scissor takes whole pixels, so fractions are cut off
    // there.
    const float x = mfDisplayX * tw, y = mfDisplayY * th, w = mfDisplayWidth * tw, h = mfDisplayHeight * th;
    GXSetViewport(x, y, w, h, 0.0f, 1.0f);
    GXSetScissor((uint32_t)x, (uint32_t)y, (uint32_t)w, (uint32_t)h);
}

bool HGCamera_SP::DrawnFraction(const DTVector3d& p, float& x, float& y) const
{
    const float(*v)[4] = sMtxViewTransform;
    const float(*m)[4] = sMtxProjectTransform;
    // World to eye space with the view GX holds, then to clip space below; c[3] is the clip w that
    // the perspective division needs.
    const float e[3] = {v[0][0] * p.x + v[0][1] * p.y + v[0][2] * p.z + v[0][3],
                        v[1][0] * p.x + v[1][1] * p.y + v[1][2] * p.z + v[1][3],
                        v[2][0] * p.x + v[2][1] * p.y + v[2][2] * p.z + v[2][3]};
    float c[4];
    for (int r = 0; r < 4; ++r)
    {
        c[r] = m[r][0] * e[0] + m[r][1] * e[1] + m[r][2] * e[2] + m[r][3];
    }
    // Written as a negated comparison so that a NaN w is turned away too. The sum of the first two
    // components is finite only if both are, which tests them together.
    if (!(c[3] > kPlaneDepth) || !std::isfinite(c[0] + c[1]))
    {
        return false;
    }
    // Clip -1 to 1 becomes the camera's part of the screen: clip x 0 in a display area from 0.5
    // with width 0.5 lands at 0.75. Clip y points up and fractions run down, hence the reversed
    // sign in the next line.
    x = mfDisplayX + 0.5f * (c[0] / c[3] + 1.0f) * mfDisplayWidth;
    y = mfDisplayY + 0.5f * (1.0f - c[1] / c[3]) * mfDisplayHeight;
    return std::isfinite(x) && std::isfinite(y);
}

bool HGCamera_SP::SetScissorFractions(float left, float top, float right, float bottom) const
{
    float tw, th;
    TargetSize(mpColorTarget, tw, th);
    const auto clamp = [](float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; };
    const float x0 = clamp(left, mfDisplayX, mfDisplayX + mfDisplayWidth) * tw;
    const float x1 = clamp(right, mfDisplayX, mfDisplayX + mfDisplayWidth) * tw;
    const float y0 = clamp(top, mfDisplayY, mfDisplayY + mfDisplayHeight) * th;
    const float y1 = clamp(bottom, mfDisplayY, mfDisplayY + mfDisplayHeight) * th;
    // Rounded outwards so that partly covered pixels stay inside: edges at 10.4 and 20.2 give 10
    // to 21, a width of 11.
    const uint32_t l = (uint32_t)std::floor(x0), t = (uint32_t)std::floor(y0);
    const uint32_t r = (uint32_t)std::ceil(x1), b = (uint32_t)std::ceil(y1);
    // Also catches a rectangle given with its edges reversed, whose unsigned differences below
    // would wrap to huge sizes.
    if (r <= l || b <= t)
    {
        return false;
    }
    GXSetScissor(l, t, r - l, b - t);
    return true;
}

void HGCamera_SP::Begin(const DTTransfo* transform)
{
    UpdateViewMatrix(transform);
    // The engine camera looks along +Z with +X on the left; GX looks along -Z.
    Mtx world;
    hg::MtxFromDT(world, GetCameraMatrix());
    for (int r = 0; r < 3; ++r)
    {
        // Negating two axes is a half turn about the camera's Y axis, not a mirroring, so triangle
        // winding is kept.
        world[r][0] = -world[r][0];
        world[r][2] = -world[r][2];
    }
    Mtx view;
    if (hg::MtxInverse(view, world))
    {
        std::memcpy(sMtxViewTransform, view, sizeof(Mtx));
    }
    Mtx normal;
    // Normals need the inverse transpose, since a view with uneven scale would otherwise tilt them
    // off their surfaces. If there is none, they pass unchanged.
    if (!hg::MtxInvXpose(normal, sMtxViewTransform))
    {
        hg::MtxIdentity(normal);
    }
    GXLoadPosMtxImm(sMtxViewTransform, GX_PNMTX0);
    GXLoadNrmMtxImm(normal, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);

    HGRenderStateMgr_SP::FogParameters fog;
    fog.maColor[0] = (uint8_t)(255.0f * mFogColor[0]);
    fog.maColor[1] = (uint8_t)(255.0f * mFogColor[1]);
    fog.maColor[2] = (uint8_t)(255.0f * mFogColor[2]);
    fog.maColor[3] = 255;
    fog.mfStart = mfFogStart;
    fog.mfEnd = mfFogEnd;
    fog.mfNear = mfNearClip;
    fog.mfFar = mfFarClip;
    // The fog type has to follow the projection: GX works fog out from depth, which is linear in
    // distance for an orthographic view and not for a perspective one. The clip distances above
    // serve the same conversion.
    fog.muType = (muFlags & kFlagFog) == 0               ? GX_FOG_NONE
                 : meProjectionType == kPerspective ? GX_FOG_PERSP_LIN
                                                    : GX_FOG_ORTHO_LIN;

    // Kept together with its type, because GX needs both when Clear loads the projection again.
    BuildProjection(sMtxProjectTransform);
    seProjectType = meProjectionType == kPerspective ? GX_PERSPECTIVE : GX_ORTHOGRAPHIC;
    GXSetProjection(sMtxProjectTransform, seProjectType);
    goHGRenderStateMgr.SetFogParams(fog);
    SetViewportAndScissor();
    BeginBase(transform);
}

void HGCamera_SP::Clear()
{
    HGRenderStateMgr& rs = goHGRenderStateMgr;
    rs.SetCullingMode(GX_CULL_NONE);
    GXColor color = {ColorByte(mClearColor[0]), ColorByte(mClearColor[1]), ColorByte(mClearColor[2]),
                     ColorByte(mClearColor[3])};
    // A stencil clear writes alpha 127 in place of the clear colour's own alpha.
    if ((muClearFlags & kClearStencil) != 0)
    {
        color.a = 127;
    }
    GXSetColorUpdate((muClearFlags & kClearColor) != 0 ? GX_TRUE : GX_FALSE);
    GXSetAlphaUpdate((muClearFlags & (0x8 | kClearStencil)) != 0 ? GX_TRUE : GX_FALSE);
    const uint8_t depth = (muClearFlags & kClearDepth) != 0 ? 1 : 0;
    // The quad must pass whatever depth is already stored. Without the depth flag, test and update
    // are both off and the stored depth survives.
    rs.SetZMode(depth, GX_ALWAYS, depth);
    // The usual compare, set again at the end, drops pixels with alpha 0; a clear colour with
    // alpha 0 would then clear nothing.
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);

    Mtx44 ortho;
    hg::MtxOrtho(ortho, 1.0f, -1.0f, -1.0f, 1.0f, mfNearClip, mfFarClip);
    GXSetProjection(ortho, GX_ORTHOGRAPHIC);
    Mtx identity;
    hg::MtxIdentity(identity);
    GXLoadPosMtxImm(identity, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    rs.SetFogParams(HGRenderStateMgr_SP::FogParameters());
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
    GXSetNumChans(1);
    // Lighting is off and the material colour comes from the register, so the single TEV stage
    // passes one constant colour and the vertices need just a position.
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanMatColor(GX_COLOR0A0, color);
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    SetViewportAndScissor();

    // A hair in front of the far plane, so that rounding cannot clip the quad away: a far clip of
    // 1000 gives z = -999.99. The depth written is therefore almost the farthest. The quad reaches
    // past the top and bottom edges, and the scissor trims it.
    const float z = -mfFarClip + mfFarClip / 100000.0f;
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    GXPosition3f32(-1.0f, -1.1f, z);
    GXPosition3f32(-1.0f, 1.1f, z);
    GXPosition3f32(1.0f, 1.1f, z);
    GXPosition3f32(1.0f, -1.1f, z);
    GXEnd();

    rs.SetZMode(1, GX_LEQUAL, 1);
    GXSetColorUpdate(GX_TRUE);
    // Alpha writing returns to what the stencil write state asks for, not to a fixed value.
    GXSetAlphaUpdate(rs.GetStencilWrite() != 0 ? GX_TRUE : GX_FALSE);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_INVSRCALPHA, GX_BL_SRCALPHA, GX_LO_CLEAR);
    GXSetAlphaCompare(GX_GREATER, 0, GX_AOP_AND, GX_ALWAYS, 0);
    // The TEV was set up here without going through a pipeline, so the setup value the pipelines
    // share is reset.
    HGPipelineWII::eTevSetup = 0;
    GXSetCurrentMtx(GX_PNMTX0);
    GXSetProjection(sMtxProjectTransform, seProjectType);
}

void HGCamera_SP::End()
{
    // A target with no width or height is passed over, but the camera is still ended below.
    if (mpColorTarget != nullptr && mpColorTarget->GetWidth() != 0 && mpColorTarget->GetHeight() != 0)
    {
        HGTexture& target = *mpColorTarget;
        const uint16_t w = (uint16_t)target.GetWidth(), h = (uint16_t)target.GetHeight();
        const GXTexFmt format = (GXTexFmt)target.GetFormat();
        GXSetCopyFilter(GX_FALSE, nullptr, GX_FALSE, nullptr);
        GXSetTexCopySrc(0, 0, w, h);
        GXSetTexCopyDst(w, h, format, target.GetMipLevels() > 1 ? GX_TRUE : GX_FALSE);
        // Sized for a full mip chain, whatever number of levels the target has.
        const uint32_t size = GXGetTexBufferSize(w, h, format, GX_TRUE, 100);
        uint8_t* pixels = HGAllocGPUBuffer(size);
        // The copy writes main memory behind the CPU cache. Stale lines left over this range could
        // be read in its place, or be written back over the new pixels.
        DCInvalidateRange(pixels, size);
        GXCopyTex(pixels, GX_FALSE);
        target.SetPixels(pixels);
        target.InitTexObj(nullptr, GX_TLUT0);
        // Makes later drawing wait until the copy is through the pixel pipe, so a draw that
        // samples the target sees the finished picture.
        GXPixModeSync();
    }
    EndBase();
}

void HGCamera_SP::ProjectPoint(const DTVector3d& in, DTVector3d& out)
{
    // Lets a caller project with a transform moved since the last update, without waiting for the
    // next Begin.
    if (mpTransfo != nullptr && mpTransfo->IsDirty())
    {
        UpdateViewMatrix(mpTransfo);
    }
    DTMatrix m;
    HMMultiplyMatrices4By4(&m.m[0][0], &mProjectionMatrix.m[0][0], &mViewMatrix.m[0][0]);
    const float x = in.x * m[0][0] + in.y * m[1][0] + in.z * m[2][0] + m[3][0];
    const float y = in.x * m[0][1] + in.y * m[1][1] + in.z * m[2][1] + m[3][1];
    const float w = in.x * m[0][3] + in.y * m[1][3] + in.z * m[2][3] + m[3][3];
    // This view lacks the half turn Begin applies, so in perspective w is negative in front of the
    // camera. Dividing by it flips both axes: a point above the centre gets sy below 0.5, and +X
    // falls on the left. That is also why the test below takes the size of w, not its sign.
    const float sx = 0.5f * (x / w + 1.0f), sy = 0.5f * (y / w + 1.0f);
    if (!(std::fabs(w) >= kPlaneDepth) || !std::isfinite(sx) || !std::isfinite(sy))
    {
        // In the camera's own plane (w = 0, or rounding noise about it) the point has no screen position:
        // logic gets one that is plainly off the screen, never NaN, an infinity or noise.
        out = DTVector3d(kOffScreen, kOffScreen, 0.0f);
        return;
    }
    out = DTVector3d(sx, sy, 0.0f);
}
