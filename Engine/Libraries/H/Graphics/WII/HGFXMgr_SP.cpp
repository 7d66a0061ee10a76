/*
 * Draws the full-screen effects and the wave-shaped water through GX: bloom, scene blur, painted
 * mask, warp and depth of field. Most effects copy the frame buffer into shared static buffers,
 * draw filtered versions into its top-left half-size corner, grab those again and then composite
 * over the whole display area, so the untouched frame has to be grabbed first. The Begin and
 * Update methods fill CPU-made lookup textures which the matching Render methods sample. A pass
 * that changes the projection saves it and puts it back, and stale TEV set-up is flagged for the
 * next mesh pipeline. Buffers are made on first use and stay until ReleaseBuffers.
 */
#include "Engine/Libraries/H/Graphics/WII/HGFXMgr_SP.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "Engine/Libraries/H/Graphics/HGCamera_BC.h"
#include "Engine/Libraries/H/Graphics/HGGPUBuffer.h"
#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/Libraries/H/Graphics/WII/HGCamera_SP.h"
#include "Engine/Libraries/H/Graphics/WII/HGMtx.h"
#include "Engine/Libraries/H/Graphics/WII/HGPipelineWII.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Math/DTColor.h"
#include "Libraries/Base/Math/DTTable.h"
#include "Libraries/Base/Memory/MMMemory.h"
#include "Libraries/Base/Stream/DTIniFile.h"
#include "Platform/GX/GX.h"
#include "Platform/OS/OS.h"

// Indexed by the total number of halvings, 0 for full size to 3 for an eighth. Grabs with the same
// total share one buffer, so a later grab replaces the pixels that an earlier texture of that size
// still points to.
uint8_t* HGFXMgr_SP::mpGrabbedPixels[4] = {};
uint32_t HGFXMgr_SP::muiGrabbedBytes[4] = {};
// Slot 0 holds the focus ramp, slot 1 the warp offsets and slot 2 the paint mask. The textures
// below only point into these buffers, so both have to be released.
uint8_t* HGFXMgr_SP::mpIndirectBuffer[3] = {};
HGTexture* HGFXMgr_SP::moIndirectTexture[3] = {};
// Rows of warp scrolling not yet carried out. UpdateWrapTexture adds the speed to it and takes one
// off, or adds one, for each row it moves.
float HGFXMgr_SP::sfWrapTime = 0.0f;
// Amplitude 127 around the middle value 128 gives texels from 1 to 255, the widest swing that
// still fits a byte.
float HGFXMgr_SP::sfWrapAmplitude[8] = {127, 127, 127, 127, 127, 127, 127, 127};
// A step of a whole turn takes each angle past the end right after the first generated row, so
// every wave draws a fresh step and amplitude at once. That first row is flat at 128, because all
// the angles start at 0.
float HGFXMgr_SP::sfWrapAngleStep[8] = {6.2831855f, 6.2831855f, 6.2831855f, 6.2831855f,
                                        6.2831855f, 6.2831855f, 6.2831855f, 6.2831855f};
float HGFXMgr_SP::sfWrapCurrentAngle[8] = {};

namespace
{
// K-colour and K-alpha selections of one component of K0.
const GXTevKColorSel kK0R = (GXTevKColorSel)0x10, kK0G = (GXTevKColorSel)0x14, kK0B = (GXTevKColorSel)0x18;
const GXTevOp kCompBGR24Gt = (GXTevOp)12;

// "WiiFxFBMem2" set to a non-zero integer moves the effect buffers to the second bank's heap. Read at each
// creation, matched case-insensitively over the key's length.
bool EffectBuffersInSecondBank()
{
    static const char kKey[] = "WiiFxFBMem2";
    const size_t length = sizeof(kKey) - 1;
    for (const IniListNode* n = DTIniFile::GetInstance().GetFirstEntry(); n != nullptr; n = n->GetNext())
    {
        const char* k = n->GetKey();
        size_t i = 0;
        // The zero test stops at the end of a shorter key. A longer key that begins with the same
        // letters also matches, and the first match in the list decides. The casts matter because
        // tolower is undefined for negative characters.
        while (i < length && k[i] != 0 &&
               std::tolower((unsigned char)k[i]) == std::tolower((unsigned char)kKey[i]))
        {
            ++i;
        }
        if (i == length)
        {
            return n->GetIntValue() != 0;
        }
    }
    return false;
}

uint8_t* AllocEffectBuffer(uint32_t size)
{
    // The memory system is tested first, so neither the settings nor the heap are asked for before
    // it is up. If any of the three conditions fails, the buffer comes from the current heap.
    if (gbIsMemInitialized && EffectBuffersInSecondBank() && memory::GetExpendedHeap() != nullptr)
    {
        memory::HeapChange change(memory::GetExpendedHeap());
        return HGAllocGPUBuffer(size);
    }
    return HGAllocGPUBuffer(size);
}

// The display area and clip planes of the current camera (the whole screen and 1..1000 without one).
struct View
{
    float L, T, W, H, N, F;
};
View CurrentView()
{
    // Without a camera the area is a unit square. LoadOrtho projects the same rectangle that Quad
    // draws, so a full-size quad still covers the viewport.
    View v = {0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1000.0f};
    if (const HGCamera_BC* c = HGCamera_BC::mpoCurrentCamera)
    {
        c->GetDisplayArea(v.L, v.T, v.W, v.H);
        c->GetClipPlanes(v.N, v.F);
    }
    return v;
}

// GX's identity slot is a texture-matrix slot only: the passes load the identity into position matrix 0.
void LoadIdentityPosition()
{
    Mtx identity;
    hg::MtxIdentity(identity);
    GXLoadPosMtxImm(identity, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
}

// Position matrix 0 back to the current camera's view (mesh draws and the passes above replace it).
void LoadCameraView()
{
    GXLoadPosMtxImm(HGCamera_SP::GetGCViewTransformMatrix(), GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
}

void LoadOrtho(const View& v)
{
    // Maps the display area exactly onto the viewport with T at the top. It also replaces position
    // matrix 0, so anything drawn in world space afterwards needs LoadCameraView, and the caller
    // has to save the old projection first.
    Mtx44 m;
    hg::MtxOrtho(m, v.T, v.T + v.H, v.L, v.L + v.W, v.N, v.F);
    GXSetProjection(m, GX_ORTHOGRAPHIC);
    LoadIdentityPosition();
}

// Fog off, and no culling: the passes' quads run counter-clockwise on the screen.
void FogOff()
{
    GXSetCullMode(GX_CULL_NONE);
    goHGRenderStateMgr.SetFogParams(HGRenderStateMgr_SP::FogParameters());
}

void NoChannels()
{
    GXSetNumChans(0);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanCtrl(GX_COLOR1A1, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
}

void VertexColourChannel()
{
    // With lighting disabled and the material taken from the vertex, the rasterised colour is the
    // vertex colour itself.
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanCtrl(GX_COLOR1A1, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
}

// Positions and `coords` texture coordinates, all direct floats.
void QuadFormat(uint32_t coords)
{
    // Attributes enabled by an earlier draw are dropped first: GX reads the vertex stream by the
    // enabled list, so one left over would shift everything that follows. For the same reason
    // `coords` here must equal the count given to Quad.
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    for (uint32_t i = 0; i < coords; ++i)
    {
        GXSetVtxDesc((GXAttr)(GX_VA_TEX0 + i), GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, (GXAttr)(GX_VA_TEX0 + i), GX_TEX_ST, GX_F32, 0);
    }
}

// Generators 0..n-1 from vertex coordinates (same index unless `fromFirst`) through `matrices` (identity
// when null).
void Generators(uint32_t n, const uint32_t* matrices = nullptr, bool fromFirst = false)
{
    GXSetNumTexGens((uint8_t)n);
    for (uint32_t i = 0; i < n; ++i)
    {
        // With `fromFirst` all generators read vertex coordinate 0. That is how the blurs get
        // several shifted samples from one coordinate per vertex.
        GXSetTexCoordGen((GXTexCoordID)i, GX_TG_MTX2x4, (GXTexGenSrc)(GX_TG_TEX0 + (fromFirst ? 0 : i)),
                         matrices != nullptr ? matrices[i] : (uint32_t)GX_IDENTITY);
    }
}

// Inputs of one TEV stage in the order a, b, c, d. With the add operation the result is (d + a *
// (1 - c) + b * c) * scale, so {0, x, y, 0} multiplies x by y and {0, x, 1, d} adds x to d.
struct Stage
{
    GXTevColorArg c[4];
    GXTevAlphaArg a[4];
    GXTevScale scale;
    // When false, the result keeps the register's wider signed range, which lets a running sum go
    // past 255 until a later stage scales it down.
    bool clamp;
};
void SetStage(uint32_t i, const Stage& s, GXTevOp op = GX_TEV_ADD)
{
    const GXTevStageID id = (GXTevStageID)i;
    GXSetTevSwapMode(id, GX_TEV_SWAP0, GX_TEV_SWAP0);
    GXSetTevColorIn(id, s.c[0], s.c[1], s.c[2], s.c[3]);
    GXSetTevAlphaIn(id, s.a[0], s.a[1], s.a[2], s.a[3]);
    GXSetTevColorOp(id, op, GX_TB_ZERO, s.scale, s.clamp ? GX_TRUE : GX_FALSE, GX_TEVPREV);
    GXSetTevAlphaOp(id, op, GX_TB_ZERO, s.scale, s.clamp ? GX_TRUE : GX_FALSE, GX_TEVPREV);
}

// A quad of w x h at the display area's top-left corner, every coordinate set from (0, 0) to (1, 1).
void Quad(const View& v, float w, float h, uint32_t coords)
{
    // Just inside the far plane, since the eye looks down negative z: F = 1000 gives -999.99.
    // Exactly -F could be clipped by rounding.
    const float z = -v.F + v.F / 100000.0f;
    const float corners[4][4] = {
        {v.L, v.T, 0, 0}, {v.L, v.T + h, 0, 1}, {v.L + w, v.T + h, 1, 1}, {v.L + w, v.T, 1, 0}};
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    for (const auto& c : corners)
    {
        GXPosition3f32(c[0], c[1], z);
        for (uint32_t i = 0; i < coords; ++i)
        {
            GXTexCoord2f32(c[2], c[3]);
        }
    }
    GXEnd();
}

void Bind(HGTexture& t, uint32_t map)
{
    if (GXTexObj* o = t.InitTexObj(nullptr, 0))
    {
        // When there is no texture object the map keeps whatever was loaded before.
        GXLoadTexObj(o, (GXTexMapID)map);
    }
}

// Z test less-or-equal with writes, colour writes, alpha writes as the stencil write, the blend given,
// and the next mesh pipeline sends its TEV set-up again.
void EndState(GXBlendMode mode, GXBlendFactor src, GXBlendFactor dst)
{
    // Undoes the culling change of FogOff. The projection is not handled here: passes that
    // replaced it restore their own saved copy.
    GXSetCullMode(goHGRenderStateMgr.GetCullingMode());
    goHGRenderStateMgr.SetZMode(1, GX_LEQUAL, 1);
    GXSetColorUpdate(GX_TRUE);
    GXSetAlphaUpdate(goHGRenderStateMgr.GetStencilWrite() != 0 ? GX_TRUE : GX_FALSE);
    GXSetBlendMode(mode, src, dst, GX_LO_CLEAR);
    HGPipelineWII::eTevSetup = 0;
}

// A texture matrix (2 x 4) that moves s and t by (ds, dt).
void LoadShift(uint32_t id, float ds, float dt)
{
    // With (s, t, 1) as input, the last column is added to s and t. The 2 x 4 load sends the first
    // two rows; the third just fills the matrix type.
    Mtx m = {{1, 0, 0, ds}, {0, 1, 0, dt}, {0, 0, 1, 0}};
    GXLoadTexMtxImm(m, id, GX_MTX2x4);
}

// A 5-tap (glow) or 3-tap (other effects) blur of `src` along s (or t) on the half quad.
void BlurPass(const View& v, HGTexture& src, bool vertical, float radius)
{
    // One step is `radius` texels of the source. With radius 1 and a 160-texel width the outer
    // taps lie 5/160 from the centre and the inner ones 3/160.
    const float step = radius / (float)(vertical ? src.GetHeight() : src.GetWidth());
    const float offsets[4] = {-5.0f * step, -3.0f * step, 3.0f * step, 5.0f * step};
    // A matrix occupies three rows of matrix memory, so consecutive texture matrices are three ids
    // apart.
    static const uint32_t kMtx[4] = {GX_TEXMTX0, GX_TEXMTX1, GX_TEXMTX0 + 6, GX_TEXMTX0 + 9};
    for (int i = 0; i < 4; ++i)
    {
        LoadShift(kMtx[i], vertical ? 0.0f : offsets[i], vertical ? offsets[i] : 0.0f);
    }
    const uint32_t gens[5] = {kMtx[0], kMtx[1], GX_IDENTITY, kMtx[2], kMtx[3]};
    Bind(src, 0);
    QuadFormat(1);
    Generators(5, gens, true);
    GXSetNumTevStages(5);
    // Each tap weighs 102/255 = 0.4. Five taps add up to 2.0 and the last stage halves that to
    // 1.0, so brightness is kept. The sum may pass 255 on the way, which is why only the last
    // stage clamps.
    GXSetTevKColor(GX_KCOLOR0, GXColor{102, 102, 102, 102});
    const GXTevKColorSel sel[5] = {kK0R, kK0G, kK0B, kK0G, kK0R};
    for (uint32_t i = 0; i < 5; ++i)
    {
        GXSetTevOrder((GXTevStageID)i, (GXTexCoordID)i, GX_TEXMAP0, GX_COLOR_NULL);
        GXSetTevKColorSel((GXTevStageID)i, sel[i]);
        const Stage s = {{GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, i == 0 ? GX_CC_ZERO : GX_CC_CPREV},
                         {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO},
                         i == 4 ? GX_CS_DIVIDE_2 : GX_CS_SCALE_1,
                         i == 4};
        SetStage(i, s);
    }
    // The result lands in the top-left half-size corner. The caller has to grab it from there
    // before the next pass draws over the same pixels.
    Quad(v, v.W / 2, v.H / 2, 1);
}

// One stage that shows texture map 0 on the given quad size.
void CopyPass(const View& v, HGTexture& src, float w, float h)
{
    Bind(src, 0);
    QuadFormat(1);
    Generators(1);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    SetStage(0, Stage{{GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC},
                      {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO},
                      GX_CS_SCALE_1,
                      true});
    Quad(v, w, h, 1);
}

// Indirect buffer and texture `i` made on first use: zeroed, not owned by the texture. True when made now.
bool MakeIndirect(uint32_t i, uint32_t width, uint32_t height, GXTexFmt format, uint32_t bytesPerTexel,
                  uint32_t bytes)
{
    // The sizes of later calls are ignored once the texture exists, so callers that pass varying
    // sizes must read the real ones back from the texture.
    if (HGFXMgr_SP::moIndirectTexture[i] != nullptr)
    {
        return false;
    }
    HGFXMgr_SP::mpIndirectBuffer[i] = AllocEffectBuffer(bytes);
    std::memset(HGFXMgr_SP::mpIndirectBuffer[i], 0, bytes);
    HGTexture* t = new HGTexture(0);
    t->mpPixels = HGFXMgr_SP::mpIndirectBuffer[i];
    // The pixels belong to the static buffer slot and ReleaseBuffers frees them separately from
    // the texture.
    t->SetAutoDel(false);
    t->SetDims(width, height);
    t->SetFormat(format);
    t->muBytesPerPixel = bytesPerTexel;
    HGFXMgr_SP::moIndirectTexture[i] = t;
    return true;
}

}  // namespace

// Copies the frame buffer, or its top-left half or quarter-size corner, into the shared buffer of
// the resulting size and points `texture` at it. The texture borrows the pixels: its content lasts
// until the next grab of the same size.
void HGFXMgr_SP::GrabFrameBuffer(uint32_t flags, HGTexture& texture, GXTexFmt format)
{
    const HGGraphicsMgr* mgr = HGGraphicsMgr::GetInstance();
    const uint32_t W = mgr->GetWidth(), H = mgr->GetHeight();
    // s0 picks the source area and kGrabReduce adds a halving during the copy. On a 640 x 480
    // frame, kGrabHalf with kGrabReduce reads 320 x 240 and writes 160 x 120, so s is 2, the slot
    // kGrabQuarter alone would use.
    const uint32_t s0 = (flags & kGrabHalf) != 0 ? 1 : (flags & kGrabQuarter) != 0 ? 2 : 0;
    const bool reduce = (flags & kGrabReduce) != 0;
    const uint32_t s = s0 + (reduce ? 1 : 0);
    const uint32_t tw = W >> s, th = H >> s;
    const uint32_t bytes = GXGetTexBufferSize((uint16_t)tw, (uint16_t)th, format, GX_FALSE, 0);
    if (mpGrabbedPixels[s] == nullptr || bytes > muiGrabbedBytes[s])
    {
        // A first grab sizes the buffer; a later one of a wider format would not fit, so it gets a new one.
        HGFreeGPUBuffer(mpGrabbedPixels[s]);
        // After growing, textures from earlier grabs of this size point at freed memory and must
        // be grabbed again before use.
        mpGrabbedPixels[s] = AllocEffectBuffer(bytes);
        muiGrabbedBytes[s] = bytes;
    }
    uint8_t* buffer = mpGrabbedPixels[s];
    texture.ResetPixels();
    texture.mpPixels = buffer;
    texture.SetAutoDel(false);
    texture.SetDims(tw, th);
    texture.SetFormat(format);
    texture.muBytesPerPixel = 4;
    texture.InitTexObj(nullptr, 0);

    // Black, zero alpha and the largest 24-bit depth. These values take effect only in a copy that
    // clears.
    GXSetCopyClear(GXColor{0, 0, 0, 0}, 0x00FFFFFF);
    // Filtering off, so the copy holds the frame's own pixels without blending neighbouring rows.
    GXSetCopyFilter(GX_FALSE, nullptr, GX_FALSE, nullptr);
    const bool bottomBand = mgr->IsAAEnabled() && !mgr->IsAATopRendering();
    if (!bottomBand)
    {
        GXSetTexCopySrc(0, 0, (uint16_t)(W >> s0), (uint16_t)(H >> s0));
        GXSetTexCopyDst((uint16_t)tw, (uint16_t)th, format, reduce ? GX_TRUE : GX_FALSE);
        GXCopyTex(buffer, (flags & kGrabClear) != 0 ? GX_TRUE : GX_FALSE);
    }
    else
    {
        // The bottom band fills the second half of the texture: unreduced for a full-size grab, halved
        // otherwise; each stays inside the buffer of its size.
        const uint32_t overlap = mgr->muAABandOverlap;
        const bool halve = s > 0;
        const uint32_t bandRows = th / 2;
        // The size of a texture made of just the upper rows is also the offset of the lower ones,
        // because tiles are stored row by row. For a full grab of 640 x 480 the band is 240 rows;
        // for a half-size one 640 x 240 pixels shrink to 320 x 120.
        const uint32_t offset = GXGetTexBufferSize((uint16_t)tw, (uint16_t)bandRows, format, GX_FALSE, 0);
        GXSetTexCopySrc(0, (uint16_t)overlap, (uint16_t)(halve ? tw * 2 : W),
                        (uint16_t)(halve ? bandRows * 2 : H / 2));
        GXSetTexCopyDst((uint16_t)tw, (uint16_t)bandRows, format, halve ? GX_TRUE : GX_FALSE);
        GXCopyTex(buffer + offset, GX_FALSE);
    }
    // The buffer's address is reused with new content, so cached texels have to go. The sync then
    // holds back later drawing until the copy has finished, otherwise the next pass could sample a
    // half-written texture.
    GXInvalidateTexAll();
    GXPixModeSync();
}

// Keeps the bright parts of the frame, optionally blurs them at reduced size, and adds them to the
// original. With blur 0 the bright picture is drawn at full size and the original is blended on
// top. With threshold and bloom both 0 but some blur, the whole frame is blurred and added.
void HGFXMgr_SP::RenderHighDynamicRangeEffect(const sHGFXHDRData& d)
{
    const float b = d.mfBloom, p = d.mfThreshold, r = d.mfBlur;
    const View v = CurrentView();
    float saved[7];
    GXGetProjectionv(saved);
    // A stays valid through the whole method: it is the full-size grab, while every grab into B
    // uses a reduced size and so another buffer.
    HGTexture A(0), B(0);
    GrabFrameBuffer(kGrabFull, A, GX_TF_RGBA8);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetColorUpdate(GX_TRUE);
    GXSetAlphaUpdate(GX_FALSE);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    FogOff();
    LoadOrtho(v);
    NoChannels();
    const bool bright = !(b == 0.0f && p == 0.0f);
    if (bright)
    {
        Bind(A, 0);
        QuadFormat(1);
        Generators(1);
        GXSetNumTexGens(3);
        GXSetNumTevStages(3);
        GXSetTevKColor(GX_KCOLOR0, GXColor{DTLowByteOfTruncated(255.0f * p), 0, 0, 0});
        GXSetTevKColor((GXTevKColorID)1, GXColor{DTLowByteOfTruncated(255.0f * b), 0, 0, 0});
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
        GXSetTevOrder((GXTevStageID)1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
        GXSetTevOrder((GXTevStageID)2, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
        GXSetTevKColorSel(GX_TEVSTAGE0, kK0R);
        // A compare stage: the texel passes if it is greater than the threshold and turns black
        // otherwise. The three channels are compared as one 24-bit number with blue highest, so at
        // threshold 0.5 (127 per channel) a texel with blue 128 passes whatever its red and green.
        SetStage(0,
                 Stage{{GX_CC_TEXC, GX_CC_KONST, GX_CC_TEXC, GX_CC_ZERO},
                       {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO},
                       GX_CS_SCALE_1,
                       true},
                 kCompBGR24Gt);
        GXSetTevKColorSel((GXTevStageID)1, (GXTevKColorSel)0x11);  // K1's red
        // Multiplies by the bloom factor and doubles, so a factor of 0.5 leaves the colour about
        // unchanged.
        SetStage(1, Stage{{GX_CC_ZERO, GX_CC_CPREV, GX_CC_KONST, GX_CC_ZERO},
                          {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO},
                          GX_CS_SCALE_2,
                          true});
        // Squares the colour and multiplies by 4, which raises contrast: 0.25 stays 0.25, 0.125
        // falls to 0.0625, and 0.5 or more saturates at 1.
        SetStage(2, Stage{{GX_CC_ZERO, GX_CC_CPREV, GX_CC_CPREV, GX_CC_ZERO},
                          {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO},
                          GX_CS_SCALE_4,
                          true});
        GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
        // When a blur follows, half size is enough, as the blur chain starts from the half-size
        // corner.
        Quad(v, r > 0 ? v.W / 2 : v.W, r > 0 ? v.H / 2 : v.H, 1);
    }
    if (r > 0)
    {
        GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
        if (!bright)
        {
            // No bright pass has filled the corner, so a halved copy of the whole frame is drawn
            // there as the blur's input.
            GrabFrameBuffer(kGrabFull | kGrabReduce, B, GX_TF_RGBA8);
            CopyPass(v, B, v.W / 2, v.H / 2);
        }
        // Draw and grab alternate because GX cannot sample the frame buffer directly. Each grab
        // halves the corner again, so the blurs read a quarter-size texture and stretch it over
        // the half-size quad, which widens the blur.
        GrabFrameBuffer(kGrabHalf | kGrabReduce, B, GX_TF_RGBA8);
        BlurPass(v, B, false, r);
        GrabFrameBuffer(kGrabHalf | kGrabReduce, B, GX_TF_RGBA8);
        BlurPass(v, B, true, r);
        GrabFrameBuffer(kGrabHalf | kGrabReduce, B, GX_TF_RGBA8);
        Bind(B, 0);
        Bind(A, 1);
        QuadFormat(2);
        Generators(2);
        GXSetNumTevStages(2);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
        GXSetTevOrder((GXTevStageID)1, (GXTexCoordID)1, (GXTexMapID)1, GX_COLOR_NULL);
        SetStage(0, Stage{{GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC},
                          {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO},
                          GX_CS_SCALE_1,
                          true});
        // Adds the original to the blurred picture and clamps. Blending is off, so this full-size
        // quad also replaces the intermediate pictures left in the corner.
        SetStage(1, Stage{{GX_CC_ZERO, GX_CC_TEXC, GX_CC_ONE, GX_CC_CPREV},
                          {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO},
                          GX_CS_SCALE_1,
                          true});
        Quad(v, v.W, v.H, 2);
    }
    else if (bright)
    {
        Bind(A, 0);
        QuadFormat(1);
        Generators(1);
        GXSetNumChans(1);
        GXSetNumTevStages(1);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        SetStage(0, Stage{{GX_CC_ZERO, GX_CC_TEXC, GX_CC_ONE, GX_CC_ZERO},
                          {GX_CA_TEXA, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO},
                          GX_CS_SCALE_1,
                          true});
        // The frame already holds the bright parts at full size; adding the original to them gives
        // the same sum as the two-stage path.
        GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
        Quad(v, v.W, v.H, 1);
    }
    EndState(GX_BM_BLEND, GX_BL_INVSRCALPHA, GX_BL_SRCALPHA);
    GXSetProjectionv(saved);
}

// Draws a halved copy of the frame on two planes that fill the camera's view, at the far and near
// distances. The corners are in world space and use the scene's own projection, so this pass has
// no projection to save.
void HGFXMgr_SP::RenderSceneBlur(const sHGFXBlurData& d)
{
    const HGCamera_BC* camera = HGCamera_BC::mpoCurrentCamera;
    if (camera == nullptr)
    {
        return;
    }
    HGTexture T(0);
    GrabFrameBuffer(kGrabFull | kGrabReduce, T, GX_TF_RGBA8);
    GXSetColorUpdate(GX_TRUE);
    GXSetAlphaUpdate(GX_FALSE);
    GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    Bind(T, 0);
    VertexColourChannel();
    Generators(1);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    // Texel times vertex colour. Both plane colours are white, so the copy comes out unchanged.
    SetStage(0, Stage{{GX_CC_ZERO, GX_CC_RASC, GX_CC_TEXC, GX_CC_ZERO},
                      {GX_CA_RASA, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO},
                      GX_CS_SCALE_1,
                      false});
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    FogOff();
    GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);

    float vx, vy;
    camera->GetViewWindow(vx, vy);
    const DTMatrix& world =
        camera->GetTransfo() != nullptr ? camera->GetTransfo()->GetWorldMatrix() : camera->GetCameraMatrix();
    static const uint32_t kNearColor = 0xFFFFFFFF, kFarColor = 0xFFFFFFFF;
    // Corner order (-,-), (-,+), (+,+), (+,-) with the half-size copy's coordinates mirrored to match.
    static const float kCorners[4][4] = {{-1, -1, 1, 1}, {-1, 1, 1, 0}, {1, 1, 0, 0}, {1, -1, 0, 1}};
    LoadCameraView();
    const auto plane = [&](float distance, uint32_t color)
    {
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        for (const auto& c : kCorners)
        {
            // The view window gives the half extents at distance 1, so they grow with the
            // distance: vx = 0.5 at distance 10 puts the corners at x = -5 and 5.
            const float p[3] = {c[0] * vx * distance, c[1] * vy * distance, distance};
            float w[3];
            for (int k = 0; k < 3; ++k)
            {
                // Row-vector convention: rows 0 to 2 are the camera's axes and row 3 its position.
                w[k] = p[0] * world[0][k] + p[1] * world[1][k] + p[2] * world[2][k] + world[3][k];
            }
            GXPosition3f32(w[0], w[1], w[2]);
            GXColor1u32(color);
            GXTexCoord2f32(c[2], c[3]);
        }
        GXEnd();
    };
    // The far plane ignores the old depth and writes its own, and the near plane is then tested
    // against that. Swapping the two calls would change the result.
    plane(d.mfFar, kFarColor);
    GXSetZMode(GX_TRUE, GX_GEQUAL, GX_TRUE);
    plane(d.mfNear, kNearColor);
    EndState(GX_BM_BLEND, GX_BL_INVSRCALPHA, GX_BL_SRCALPHA);
}

// Stamps a round, soft spot into the paint mask that RenderPaintEffect multiplies the brush
// texture by. Position and radius are fractions of the mask, not texels.
void HGFXMgr_SP::BeginPaintEffect(const sHGFXPaintData& d)
{
    HGTexture* brush = d.mpTexture;
    if (brush == nullptr || brush->GetWidth() == 0 || brush->GetHeight() == 0)
    {
        return;
    }
    const int32_t wt = (int32_t)brush->GetWidth(), ht = (int32_t)brush->GetHeight();
    // I8 tiles cover 8 x 4 texels in 32 bytes, and partial tiles are stored whole. A 100 x 50
    // brush needs 13 x 13 tiles, 5408 bytes.
    const int32_t tilesX = (wt + 7) / 8, tilesY = (ht + 3) / 4;
    MakeIndirect(2, (uint32_t)wt, (uint32_t)ht, GX_TF_I8, 1, (uint32_t)(tilesX * tilesY * 32));
    HGTexture& mask = *moIndirectTexture[2];
    // The mask keeps the size of the first brush texture: a later brush of another size paints in the
    // mask's own texel space, never past it.
    const int32_t mw = (int32_t)mask.GetWidth(), mh = (int32_t)mask.GetHeight();
    const int32_t mtx = (mw + 7) / 8, mty = (mh + 3) / 4;
    const float x = d.mfParam1, y = d.mfParam2, radius = d.mfParam3;
    // Tested before any conversion, since turning infinity or NaN into an integer is undefined. A
    // radius above 0 also keeps r2 from being 0 in the division below.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(radius) || radius <= 0.0f)
    {
        return;
    }
    const double cxd = std::trunc((double)mw * x), cyd = std::trunc((double)mh * y);
    // The radius is measured against the shorter side, which keeps the spot round in texels. On a
    // 128 x 64 mask, 0.25 means 16 texels.
    const double r = (double)radius * (double)(mw < mh ? mw : mh);
    if (std::fabs(cxd) > 1.0e6 || std::fabs(cyd) > 1.0e6 || r > 1.0e6)
    {
        return;  // far outside any texture: nothing to raise
    }
    const int64_t cx = (int64_t)cxd, cy = (int64_t)cyd;
    const double r2 = r * r;
    uint8_t* texels = mpIndirectBuffer[2];
    for (int32_t ty = 0; ty < mty; ++ty)
    {
        for (int32_t tx = 0; tx < mtx; ++tx)
        {
            // Walks the mask in memory order, tile by tile. The texels that pad partial tiles are
            // visited too and lie inside the buffer.
            uint8_t* tile = texels + (ty * mtx + tx) * 32;
            for (int32_t row = 0; row < 4; ++row)
            {
                for (int32_t col = 0; col < 8; ++col)
                {
                    const int64_t u = tx * 8 + col, v = ty * 4 + row;
                    const int64_t d2 = (u - cx) * (u - cx) + (v - cy) * (v - cy);
                    if ((double)d2 <= r2)
                    {
                        // Falls with the squared distance from 255 at the centre to 0 at the rim:
                        // radius 16 at distance 8 gives 191. Taking the larger value lets strokes
                        // overlap without darkening each other.
                        const int32_t value = (int32_t)(255.0 - 255.0 * (double)d2 / r2);
                        uint8_t& t = tile[row * 8 + col];
                        t = (uint8_t)(value > t ? value : t);
                    }
                }
            }
        }
    }
    mask.InitTexObj(nullptr, 0);
}

void HGFXMgr_SP::RenderPaintEffect(const sHGFXPaintData& d)
{
    if (d.mpTexture == nullptr || moIndirectTexture[2] == nullptr ||
        d.mpTexture->InitTexObj(nullptr, 0) == nullptr)
    {
        return;  // nothing painted yet, or no brush texture to show
    }
    const HGGraphicsMgr* mgr = HGGraphicsMgr::GetInstance();
    const View v = CurrentView();
    float saved[7];
    GXGetProjectionv(saved);
    QuadFormat(1);
    Mtx44 m;
    // The projection spans the screen in pixels instead of the camera's display area, because the
    // rectangle below has fixed pixel corners.
    hg::MtxOrtho(m, 0.0f, (float)mgr->GetHeight(), 0.0f, (float)mgr->GetWidth(), v.N, v.F);
    GXSetProjection(m, GX_ORTHOGRAPHIC);
    LoadIdentityPosition();
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    FogOff();
    NoChannels();
    // Both generators read the same vertex coordinate, so brush and mask line up texel for texel
    // in relative terms.
    Generators(2, nullptr, true);
    Bind(*d.mpTexture, 0);
    Bind(*moIndirectTexture[2], 1);
    GXSetNumTevStages(2);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    GXSetTevOrder((GXTevStageID)1, (GXTexCoordID)1, (GXTexMapID)1, GX_COLOR_NULL);
    SetStage(0, Stage{{GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC},
                      {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA},
                      GX_CS_SCALE_1,
                      true});
    // An I8 texture returns its intensity as alpha too, so this multiplies the brush colour by the
    // mask. With blending off, unpainted areas come out black.
    SetStage(1, Stage{{GX_CC_ZERO, GX_CC_CPREV, GX_CC_TEXA, GX_CC_ZERO},
                      {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV},
                      GX_CS_SCALE_1,
                      true});
    const float z = -1.5f;
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    GXPosition3f32(160, 0, z);
    // t runs from 1 at y = 0 to 0 at y = 152, so the first texture row is at the y = 152 edge.
    GXTexCoord2f32(0, 1);
    GXPosition3f32(320, 0, z);
    GXTexCoord2f32(1, 1);
    GXPosition3f32(320, 152, z);
    GXTexCoord2f32(1, 0);
    GXPosition3f32(160, 152, z);
    GXTexCoord2f32(0, 0);
    GXEnd();
    GXSetCullMode(goHGRenderStateMgr.GetCullingMode());
    HGPipelineWII::eTevSetup = 0;
    GXSetProjectionv(saved);
}

namespace
{
const float kTwoPi = 6.2831855f;
const uint32_t kWarpSide = 32;

// The base library's 512-step sine, odd for negative angles.
float TableSin(float angle)
{
    if (!std::isfinite(angle))
    {
        return 0.0f;
    }
    const float a = angle < 0 ? -angle : angle;
    // One turn is 512 entries, so a quarter turn reads entry 128. Narrowing to 32 bits keeps the
    // remainder correct, since 2^32 is a multiple of 512.
    const uint32_t i = (uint32_t)(int64_t)std::trunc((double)a * 512.0 / (double)kTwoPi) % 512u;
    const float v = gpSin[i].mfValue;
    return angle < 0 ? -v : v;
}

uint8_t Low8(float v)
{
    // Keeps the low byte, so values outside 0 to 255 wrap instead of clamping: 328 becomes 72.
    // Amplitudes above 127 can therefore make offsets jump.
    return (uint8_t)((int64_t)std::trunc((double)v) & 255);
}

// The 16-bit texel at (x, y) of the 32 x 32 IA8 warp texture (tiles of 4 x 4, 32 bytes).
uint8_t* WarpTexel(uint8_t* base, uint32_t x, uint32_t y)
{
    // For (5, 6): tile 1 of tile row 1 is tile 9, at byte 288; row 2 within it adds 16 and column
    // 1 adds 2, giving 306.
    return base + ((y / 4) * (kWarpSide / 4) + x / 4) * 32 + (y % 4) * 8 + (x % 4) * 2;
}

// Writes one row of offsets from eight running waves, then advances each wave by its step. Rows
// continue one another, so the order in which they are generated shapes the pattern.
void GenerateWarpRow(uint8_t* base, uint32_t y, const HGFXMgr_BC::sHGFXWrapData& w)
{
    float* A = HGFXMgr_SP::sfWrapAmplitude;
    float* step = HGFXMgr_SP::sfWrapAngleStep;
    float* theta = HGFXMgr_SP::sfWrapCurrentAngle;
    for (uint32_t x = 0; x < kWarpSide; ++x)
    {
        // The s offset takes one wave for each group of four columns, 0 to 7. The t offset uses
        // waves 0, 2, 4 and 6 and repeats every four columns.
        const uint32_t i = x / 4, j = 2 * (x % 4);
        const uint8_t s = Low8(128.0f + A[i] * TableSin(theta[i]));
        const uint8_t t = Low8(128.0f + A[j] * TableSin(theta[j]));
        const uint16_t texel = (uint16_t)(s << 8 | t);  // alpha (the s offset) high, intensity (t) low
        std::memcpy(WarpTexel(base, x, y), &texel, 2);
    }
    const uint32_t bound = w.miParam2 > 0 ? (uint32_t)w.miParam2 : 0u;
    const float f = std::isfinite(w.mfParam3) ? w.mfParam3 : 0.0f;
    // Used as a divisor for the remainder below. Values outside the range give 0, which selects
    // the other formula and keeps the conversion defined.
    const uint32_t n = f >= 1.0f && f < 4.0e9f ? (uint32_t)f : 0u;
    for (uint32_t k = 0; k < 8; ++k)
    {
        theta[k] += step[k];
        if (theta[k] >= kTwoPi)
        {
            theta[k] -= kTwoPi;
            // The tick counter serves as the random source. Mixing k into the parity gives
            // neighbouring waves opposite signs when they wrap at the same tick.
            const uint32_t tick = (uint32_t)OSGetTick();
            const float sign = ((tick + k) & 1) == 0 ? 1.0f : -1.0f;
            // The wave makes between f/2 and just under 3f/2 turns over 32 rows. With f = 4 and a
            // remainder of 1 the step is 3/32 of a turn per row.
            step[k] = n >= 2 ? kTwoPi * ((float)(tick % n) + f / 2.0f) / 32.0f
                             : kTwoPi * (f + (float)(tick % 4) / 6.0f) / 32.0f;
            // A bound of 0 has no remainder to take: the wave goes flat.
            const float a = bound != 0 ? sign * ((float)(tick % bound) + (float)bound / 2.0f) : 0.0f;
            // The size before clamping runs from half the bound to nearly one and a half times it.
            // With a bound of 100, a remainder of 80 gives 130, cut to 100.
            A[k] = a > (float)bound ? (float)bound : a < -(float)bound ? -(float)bound : a;
        }
    }
}
}  // namespace

// Builds the ramp that turns depth into a blur weight: a and b bound the sharp range, c and e are
// the depths at the ramp's two ends. For a = 25, b = 50, c = 0 and e = 100 the weight falls from
// 255 at texel 0 to 0 at 32, stays 0 up to 64 and then rises again; texels 16 and 96 both hold
// 127.
void HGFXMgr_SP::UpdateDofFocus(float a, float b, float c, float e)
{
    const uint32_t kRampWidth = 128, kRampRows = 4;
    MakeIndirect(0, kRampWidth, kRampRows, GX_TF_IA8, 2, kRampWidth * kRampRows * 2);
    // An empty or reversed range falls back to 1, so the division below has a positive divisor.
    const double span = (double)e - (double)c > 0.0 ? (double)e - (double)c : 1.0;
    // Planes beyond the ramp's ends act as the ends: the bounds keep a huge value from reaching the
    // integer conversions; a value that is not a number gives no ramp.
    const auto index = [&](float plane, int32_t none)
    {
        const double v = 128.0 * ((double)plane - (double)c) / span;
        return std::isnan(v) ? none : v < -1.0 ? -1 : v > 129.0 ? 129 : (int32_t)std::trunc(v);
    };
    const int32_t p = index(a, -1), q = index(b, 129);
    uint8_t* base = mpIndirectBuffer[0];
    for (uint32_t x = 0; x < kRampWidth; ++x)
    {
        int32_t weight = 0;
        // With p at 0 or below this branch is not entered, and `q < 128` guards the other one, so
        // neither division meets a zero.
        if ((int32_t)x < p)
        {
            weight = (int32_t)std::trunc(255.0 - 255.0 * x / p);
        }
        else if ((int32_t)x > q && q < 128)
        {
            weight = (int32_t)std::trunc(255.0 * ((int32_t)x - q) / (128 - q));
        }
        const uint16_t texel = (uint16_t)((weight & 255) << 8 | 255);  // the weight as alpha, intensity 255
        for (uint32_t y = 0; y < kRampRows; ++y)
        {
            std::memcpy(base + ((y / 4) * (kRampWidth / 4) + x / 4) * 32 + (y % 4) * 8 + (x % 4) * 2, &texel,
                        2);
        }
    }
    // The GPU reads main memory, not the CPU's cache, so the new texels must be written out before
    // they are drawn with.
    DCFlushRange(base, kRampWidth * kRampRows * 2);
    moIndirectTexture[0]->InitTexObj(nullptr, 0);
}

uint8_t HGFXMgr_SP::DofWeight(uint32_t x)
{
    if (mpIndirectBuffer[0] == nullptr || x >= 128)
    {
        return 0;
    }
    uint16_t texel;
    // Reads the ramp's first row; UpdateDofFocus gives all four rows the same content. The weight
    // sits in the upper half of the texel.
    std::memcpy(&texel, mpIndirectBuffer[0] + (x / 4) * 32 + (x % 4) * 2, 2);
    return (uint8_t)(texel >> 8);
}

// Running counters for building a chain of TEV stages. ResetStageBuilder clears them, SetTevDof
// and NextCoord use them up, and afterwards RenderDofEffect reads them as the totals to enable.
int32_t HGFXMgr_SP::sTevStageID = 0;
int32_t HGFXMgr_SP::sIndTevStageID = 0;
int32_t HGFXMgr_SP::sTexGenID = GX_TG_TEX0;
int32_t HGFXMgr_SP::sTexCoordID = 0;
int32_t HGFXMgr_SP::sTexMapID = 0;
// Storage of the half-size layer that carries first the depth values and later the blur weights.
uint8_t* HGFXMgr_SP::mpGrabbedStencil = nullptr;
HGTexture* HGFXMgr_SP::moGrabbedStencil = nullptr;
// Full-size I8 map which RenderDepthZ fills on the CPU and draws into the frame's alpha.
uint8_t* HGFXMgr_SP::mpDepthAlpha = nullptr;

namespace
{
// The half-size layer (GX_TF_I8) of the depth and focus maps, made on first use.
HGTexture& DofLayer()
{
    if (HGFXMgr_SP::moGrabbedStencil == nullptr)
    {
        const HGGraphicsMgr* mgr = HGGraphicsMgr::GetInstance();
        const uint32_t w = mgr->GetWidth() / 2, h = mgr->GetHeight() / 2;
        const uint32_t bytes = GXGetTexBufferSize((uint16_t)w, (uint16_t)h, GX_TF_I8, GX_FALSE, 0);
        HGFXMgr_SP::mpGrabbedStencil = AllocEffectBuffer(bytes);
        std::memset(HGFXMgr_SP::mpGrabbedStencil, 0, bytes);
        HGTexture* t = new HGTexture(0);
        t->mpPixels = HGFXMgr_SP::mpGrabbedStencil;
        t->SetAutoDel(false);
        t->SetDims(w, h);
        t->SetFormat(GX_TF_I8);
        t->muBytesPerPixel = 1;
        HGFXMgr_SP::moGrabbedStencil = t;
    }
    return *HGFXMgr_SP::moGrabbedStencil;
}

// The frame buffer's alpha (or the top-left half-size corner of it) into the layer: halved when `halve`.
void CopyAlphaToLayer(bool halve)
{
    const HGGraphicsMgr* mgr = HGGraphicsMgr::GetInstance();
    HGTexture& layer = DofLayer();
    const uint32_t W = mgr->GetWidth(), H = mgr->GetHeight();
    GXSetCopyFilter(GX_FALSE, nullptr, GX_FALSE, nullptr);
    // Both cases write a half-size layer: the whole frame reduced on copying, or the half-size
    // corner one to one. The copy does not clear, so colour and depth survive for later passes.
    GXSetTexCopySrc(0, 0, (uint16_t)(halve ? W : W / 2), (uint16_t)(halve ? H : H / 2));
    GXSetTexCopyDst((uint16_t)layer.GetWidth(), (uint16_t)layer.GetHeight(), GX_CTF_A8, halve ? GX_TRUE : GX_FALSE);
    GXCopyTex(layer.mpPixels, GX_FALSE);
    GXInvalidateTexAll();
    GXPixModeSync();
}

// One TEV stage with its own colour and alpha inputs, operation (add), scale, clamp and output register.
void SetStageTo(uint32_t i, const GXTevColorArg (&c)[4], const GXTevAlphaArg (&a)[4], GXTevScale scale,
                bool clamp, GXTevRegID out)
{
    const GXTevStageID id = (GXTevStageID)i;
    GXSetTevSwapMode(id, GX_TEV_SWAP0, GX_TEV_SWAP0);
    GXSetTevColorIn(id, c[0], c[1], c[2], c[3]);
    GXSetTevAlphaIn(id, a[0], a[1], a[2], a[3]);
    GXSetTevColorOp(id, GX_TEV_ADD, GX_TB_ZERO, scale, clamp ? GX_TRUE : GX_FALSE, out);
    GXSetTevAlphaOp(id, GX_TEV_ADD, GX_TB_ZERO, scale, clamp ? GX_TRUE : GX_FALSE, out);
}

// The three-tap blur of depth of field (1/4, 1/2, 1/4) of map 0 along s (or t), one texel apart, on the half
// quad: of the colour, or (weights) of the alpha.
void DofBlurPass(const View& v, uint32_t width, uint32_t height, bool vertical, bool weights)
{
    // The two side taps weigh 1/2 each and the centre 1; halving in the last stage makes that 1/4,
    // 1/4 and 1/2. The centre comes last, through the identity matrix.
    const float step = 1.0f / (float)(vertical ? height : width);
    LoadShift(GX_TEXMTX0, vertical ? 0.0f : -step, vertical ? -step : 0.0f);
    LoadShift(GX_TEXMTX1, vertical ? 0.0f : step, vertical ? step : 0.0f);
    const uint32_t gens[3] = {GX_TEXMTX0, GX_TEXMTX1, GX_IDENTITY};
    QuadFormat(1);
    Generators(3, gens, true);
    GXSetNumTevStages(3);
    if (weights)
    {
        // TEV alpha inputs have no constant for one half or one, so the three channels of K0
        // supply about 1/2, 1/2 and 1 to the stages in turn.
        GXSetTevKColor(GX_KCOLOR0, GXColor{127, 127, 255, 0});
    }
    const GXTevKAlphaSel sel[3] = {(GXTevKAlphaSel)0x10, (GXTevKAlphaSel)0x14, (GXTevKAlphaSel)0x18};
    for (uint32_t i = 0; i < 3; ++i)
    {
        GXSetTevOrder((GXTevStageID)i, (GXTexCoordID)i, GX_TEXMAP0, GX_COLOR0A0);
        const GXTevScale scale = i == 2 ? GX_CS_DIVIDE_2 : GX_CS_SCALE_1;
        if (weights)
        {
            GXSetTevKAlphaSel((GXTevStageID)i, sel[i]);
            const GXTevColorArg c[4] = {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO};
            const GXTevAlphaArg a[4] = {GX_CA_ZERO, GX_CA_KONST, GX_CA_TEXA, i == 0 ? GX_CA_ZERO : GX_CA_APREV};
            SetStageTo(i, c, a, scale, true, GX_TEVPREV);
        }
        else
        {
            const GXTevColorArg c[4] = {GX_CC_ZERO, GX_CC_TEXC, i == 2 ? GX_CC_ONE : GX_CC_HALF,
                                        i == 0 ? GX_CC_ZERO : GX_CC_CPREV};
            const GXTevAlphaArg a[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO};
            SetStageTo(i, c, a, scale, i == 2, GX_TEVPREV);
        }
    }
    Quad(v, v.W / 2, v.H / 2, 1);
}

// A vertex coordinate's generator through the identity, from the stage builder's counters.
GXTexCoordID NextCoord()
{
    // Both counters advance together, so coordinate n reads vertex coordinate n. The vertex format
    // must then hold as many coordinates as were handed out.
    const GXTexCoordID coord = (GXTexCoordID)HGFXMgr_SP::sTexCoordID++;
    GXSetTexCoordGen(coord, GX_TG_MTX2x4, (GXTexGenSrc)HGFXMgr_SP::sTexGenID++, GX_IDENTITY);
    return coord;
}

void ResetStageBuilder()
{
    HGFXMgr_SP::sTevStageID = 0;
    HGFXMgr_SP::sIndTevStageID = 0;
    HGFXMgr_SP::sTexGenID = GX_TG_TEX0;
    HGFXMgr_SP::sTexCoordID = 0;
    HGFXMgr_SP::sTexMapID = 0;
}

// The state the warp and depth-of-field passes draw in: blend off, no Z, no fog, colour writes on and alpha
// writes off, every pixel passing, no lighting channels (a step changes what it needs).
void PassState()
{
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    FogOff();
    GXSetColorUpdate(GX_TRUE);
    GXSetAlphaUpdate(GX_FALSE);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    NoChannels();
}

// The fog value (0 to 63) the fog unit gives colour 0 fogged towards blue 63 at eye distance d.
uint32_t FogValue(GXFogType type, float start, float end, float d)
{
    // Equal ends would divide by zero below. NaN gets past this test and is turned into 0 by the
    // clamp.
    if (type == GX_FOG_NONE || !(end != start))
    {
        return 0;
    }
    float t = (d - start) / (end - start);
    t = t < 0 ? 0 : t > 1 ? 1 : std::isnan(t) ? 0 : t;
    float k;
    // The low three bits hold the curve, so perspective and orthographic types of the same curve
    // share a case. Halfway through the range, the first case gives 0.9375, the second 0.0625 and
    // the linear one 0.5.
    switch (type & 7)
    {
        case 4:
            k = 1.0f - std::exp2(-8.0f * t);
            break;
        case 6:
            k = std::exp2(-8.0f * (1.0f - t));
            break;
        default:
            k = t;
            break;
    }
    const uint32_t w = (uint32_t)(k * 256.0f + 0.5f);
    // Blends from 0 to 63 with rounding: k = 0.5 gives w = 128 and a value of 32.
    return (63u * w + 128u) >> 8;
}
}  // namespace

// Has to run before RenderDofEffect, which uses the ramp texture without testing for it. The ramp
// is built once; new focus distances take effect through a direct call to UpdateDofFocus.
void HGFXMgr_SP::BeginDofEffect(const sHGFXDofData& d, const sHGFXWrapData& w)
{
    DofLayer();
    if (mpIndirectBuffer[0] == nullptr)
    {
        UpdateDofFocus(d.mfNearFocus, d.mfFarFocus, d.mfNearPlane, d.mfFarPlane);
    }
    // Mode 2 applies the warp inside depth of field. Mode 1 is the stand-alone warp of
    // BeginWrapEffect.
    if (w.mucMode == 2)
    {
        UpdateWrapTexture(w);
    }
}

// Replaces the alpha of the display area with a fog value computed from each pixel's depth.
// `projection` must be the one the scene was drawn with, not the orthographic one of the passes,
// or the eye distances come out wrong.
void HGFXMgr_SP::RenderDepthZ(uint32_t fogType, float start, float end, const float projection[7])
{
    const GXFogType type = (GXFogType)fogType;
    // This GPU has no Z textures to redraw each pixel at its own depth, so the fog unit's value is
    // computed from a copy of the depth here, with the fog unit's arithmetic, and drawn into the alpha.
    const HGGraphicsMgr* mgr = HGGraphicsMgr::GetInstance();
    const uint32_t W = mgr->GetWidth(), H = mgr->GetHeight();
    const uint32_t bytes = GXGetTexBufferSize((uint16_t)W, (uint16_t)H, GX_TF_I8, GX_FALSE, 0);
    if (mpDepthAlpha == nullptr)
    {
        mpDepthAlpha = AllocEffectBuffer(bytes);
    }
    HGTexture depth(0);
    GrabFrameBuffer(kGrabFull, depth, GX_TF_Z24X8);
    // The CPU reads the copy next. Waiting lets the GPU finish writing it, and the invalidation
    // then drops stale cache lines; in the other order old data could be cached again.
    GXDrawDone();
    DCInvalidateRange(depth.mpPixels, GXGetTexBufferSize((uint16_t)W, (uint16_t)H, GX_TF_Z24X8, GX_FALSE, 0));
    const bool perspective = projection[0] == (float)GX_PERSPECTIVE;
    // The two terms that map eye z to clip z. For planes at 1 and 1000 they are -1/999 and
    // -1000/999: window depth 0 then gives eye z -1, and depth 1 gives -1000.
    const double p5 = projection[5], p6 = projection[6];
    // The 6-bit fog value as an 8-bit alpha that the frame's 6-bit alpha keeps exactly; one per 24-bit
    // depth would be too many to keep, so the value is computed per pixel.
    const uint32_t tilesX = (W + 3) / 4, alphaTilesX = (W + 7) / 8;
    for (uint32_t y = 0; y < H; ++y)
    {
        for (uint32_t x = 0; x < W; ++x)
        {
            const uint8_t* tile = depth.mpPixels + ((y / 4) * tilesX + x / 4) * 64;
            const uint32_t i = (y % 4) * 4 + x % 4;
            // A 4 x 4 tile takes 64 bytes: the first half holds pairs ending in the high depth
            // byte, the second half the middle and low bytes.
            const uint32_t z = (uint32_t)tile[i * 2 + 1] << 16 | (uint32_t)tile[32 + i * 2] << 8 | tile[32 + i * 2 + 1];
            const double z01 = (double)z / 16777215.0;
            // Eye z from the window depth: z01 = clip z / clip w + 1 (viewport 0 to 1).
            const double denominator = perspective ? 1.0 - z01 - p5 : p5;
            const double ez = denominator == 0.0 ? 0.0 : perspective ? p6 / denominator : (z01 - 1.0 - p6) / p5;
            const uint32_t v = FogValue(type, start, end, (float)-ez);
            // Repeats the top bits in the low ones, so 63 becomes 255 and 32 becomes 130. Dropping
            // the low two bits gives the value back.
            mpDepthAlpha[((y / 4) * alphaTilesX + x / 8) * 32 + (y % 4) * 8 + x % 8] = (uint8_t)(v << 2 | v >> 4);
        }
    }
    DCFlushRange(mpDepthAlpha, bytes);
    GXTexObj alpha;
    GXInitTexObj(&alpha, mpDepthAlpha, (uint16_t)W, (uint16_t)H, GX_TF_I8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    // Nearest sampling without mipmaps, so neighbouring depths are not mixed at object edges.
    GXInitTexObjLOD(&alpha, GX_NEAR, GX_NEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&alpha, GX_TEXMAP0);
    const View v = CurrentView();
    PassState();
    // Only alpha is written: the colour is still needed as the source of the blurs.
    GXSetColorUpdate(GX_FALSE);
    GXSetAlphaUpdate(GX_TRUE);
    QuadFormat(1);
    Generators(1);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    const GXTevColorArg c[4] = {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO};
    const GXTevAlphaArg a[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA};
    SetStageTo(0, c, a, GX_CS_SCALE_1, true, GX_TEVPREV);
    Quad(v, v.W, v.H, 1);
}

// Turns the fog values in the alpha into blur weights by looking them up in the ramp, and draws
// them into the half-size corner. With `show` they go to the colour as grey instead of to the
// alpha.
void HGFXMgr_SP::RenderDofFocus(bool show)
{
    HGTexture& layer = DofLayer();
    layer.InitTexObj(nullptr, 0);
    CopyAlphaToLayer(true);
    const View v = CurrentView();
    PassState();
    GXSetColorUpdate(show ? GX_TRUE : GX_FALSE);
    GXSetAlphaUpdate(show ? GX_FALSE : GX_TRUE);
    QuadFormat(2);
    Bind(*moIndirectTexture[0], 0);
    Bind(layer, 1);
    // The ramp is read at the depth's offset alone: the regular coordinate stays at the ramp's first texel
    // (running it across the quad would make the weight depend on the pixel's column), and the depth map is
    // read whole (a coordinate scale of 1/2 would stretch its top-left quarter over the quad).
    Mtx atStart = {{0, 0, 0, 0}, {0, 0, 0, 0.5f}, {0, 0, 1, 0}};
    GXLoadTexMtxImm(atStart, GX_TEXMTX0, GX_MTX2x4);
    const uint32_t gens[2] = {GX_TEXMTX0, GX_IDENTITY};
    Generators(2, gens);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    const GXTevColorArg showColour[4] = {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXA};
    const GXTevColorArg noColour[4] = {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO};
    const GXTevAlphaArg showAlpha[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO};
    const GXTevAlphaArg weightAlpha[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA};
    SetStageTo(0, show ? showColour : noColour, show ? showAlpha : weightAlpha, GX_CS_SCALE_1, true, GX_TEVPREV);
    GXSetNumIndStages(1);
    GXSetIndTexOrder(GX_INDTEXSTAGE0, GX_TEXCOORD1, GX_TEXMAP1);
    GXSetIndTexCoordScale(GX_INDTEXSTAGE0, GX_ITS_1, GX_ITS_1);
    // The layer's value times 0.5 is the offset in texels along the ramp, so 0 to 255 spans 0 to
    // 127.5 of its 128 texels. No bias is taken off, since depth values start at 0.
    const float m[2][3] = {{0.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    GXSetIndTexMtx(GX_ITM_0, m, 0);
    GXSetTevIndirect(GX_TEVSTAGE0, GX_INDTEXSTAGE0, GX_ITF_8, GX_ITB_NONE, GX_ITM_0, GX_ITW_OFF, GX_ITW_OFF,
                     GX_FALSE, GX_FALSE, GX_ITBA_OFF);
    Quad(v, v.W / 2, v.H / 2, 2);
    // Indirect lookup has to be switched off again, or later draws through stage 0 would still
    // have their coordinates shifted.
    GXSetNumIndStages(0);
    GXSetTevDirect(GX_TEVSTAGE0);
}

// Sets up the final composite: the weight goes to a register, the blurred pictures are averaged,
// and the sharp scene is mixed in by the weight. Coordinates and maps are numbered in call order,
// so ResetStageBuilder must run first and the caller enables the totals afterwards.
void HGFXMgr_SP::SetTevDof(GXTexObj* focus, GXTexObj* half, GXTexObj* quarter, GXTexObj* scene, bool warp,
                           int8_t scale)
{
    const GXTevAlphaArg noAlpha[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO};
    const auto stage = [&](GXTexObj* map, const GXTevColorArg (&c)[4], GXTevRegID out)
    {
        const GXTexCoordID coord = NextCoord();
        const GXTexMapID id = (GXTexMapID)sTexMapID++;
        GXLoadTexObj(map, id);
        const uint32_t s = (uint32_t)sTevStageID++;
        GXSetTevOrder((GXTevStageID)s, coord, id, GX_COLOR_NULL);
        SetStageTo(s, c, noAlpha, GX_CS_SCALE_1, true, out);
        return s;
    };
    const GXTevColorArg weight[4] = {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXA};
    // Stored in register 0, because the following stages overwrite the previous-result register.
    stage(focus, weight, GX_TEVREG0);
    int32_t indirect = -1;
    if (warp && moIndirectTexture[1] != nullptr)
    {
        indirect = sIndTevStageID++;
        // The warp lookup takes a coordinate and a texture map but no TEV stage, so those counters
        // can run ahead of the stage counter.
        const GXTexCoordID coord = NextCoord();
        const GXTexMapID id = (GXTexMapID)sTexMapID++;
        Bind(*moIndirectTexture[1], id);
        GXSetIndTexOrder((GXIndTexStageID)indirect, coord, id);
        GXSetIndTexCoordScale((GXIndTexStageID)indirect, GX_ITS_2, GX_ITS_2);
        const float m[2][3] = {{0.5f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f}};
        GXSetIndTexMtx(GX_ITM_0, m, WrapExponent(scale));
    }
    // With a quarter-size picture each blurred source counts half; without one the half-size
    // picture counts fully.
    const GXTevColorArg blurred[4] = {GX_CC_ZERO, GX_CC_TEXC, quarter != nullptr ? GX_CC_HALF : GX_CC_ONE,
                                      GX_CC_ZERO};
    const uint32_t halfStage = stage(half, blurred, GX_TEVPREV);
    if (indirect >= 0)
    {
        // The offsets apply to this stage alone: blurred areas ripple while the sharp scene stays
        // still.
        GXSetTevIndirect((GXTevStageID)halfStage, (GXIndTexStageID)indirect, GX_ITF_8, GX_ITB_ST, GX_ITM_0,
                         GX_ITW_OFF, GX_ITW_OFF, GX_FALSE, GX_FALSE, GX_ITBA_OFF);
    }
    if (quarter != nullptr)
    {
        const GXTevColorArg mean[4] = {GX_CC_ZERO, GX_CC_TEXC, GX_CC_HALF, GX_CC_CPREV};
        stage(quarter, mean, GX_TEVPREV);
    }
    // Weight 0 shows the sharp scene and full weight the blurred one, with a linear mix between.
    const GXTevColorArg mix[4] = {GX_CC_TEXC, GX_CC_CPREV, GX_CC_C0, GX_CC_ZERO};
    stage(scene, mix, GX_TEVPREV);
}

// Writes depth into the alpha, makes the sharp, half-size and quarter-size pictures, turns the
// depth into weights, blurs those and composites. Every grab takes what the step before has just
// drawn, so the steps cannot be reordered.
void HGFXMgr_SP::RenderDofEffect(const sHGFXDofData& d, const sHGFXWrapData& w)
{
    const View v = CurrentView();
    float saved[7];
    // Read before LoadOrtho replaces it: RenderDepthZ needs the scene's projection, and the end of
    // the method restores it.
    GXGetProjectionv(saved);
    LoadOrtho(v);
    const uint8_t t = d.mucType;
    // If several curve bits are set, linear wins, then exponential.
    const GXFogType fog = (t & kDofLinear) != 0        ? GX_FOG_PERSP_LIN
                          : (t & kDofExponential) != 0 ? GX_FOG_PERSP_EXP
                          : (t & kDofReverseExponential) != 0 ? GX_FOG_PERSP_REVEXP
                                                              : GX_FOG_NONE;
    // The alpha is rewritten over the whole display area by the depth pass: no clearing copy is needed
    // (one would also clear the colour and the depth that pass reads).
    RenderDepthZ(fog, d.mfNearPlane, d.mfFarPlane, saved);

    HGTexture S(0), Hh(0), Q(0);
    // Shares its buffer with the depth copy, which RenderDepthZ has finished with. It has to be
    // taken now, before the blurs draw over the corner.
    GrabFrameBuffer(kGrabFull, S, GX_TF_RGBA8);
    PassState();
    GrabFrameBuffer(kGrabFull | kGrabReduce, Hh, GX_TF_RGBA8);
    Bind(Hh, 0);
    DofBlurPass(v, Hh.GetWidth(), Hh.GetHeight(), false, false);
    GrabFrameBuffer(kGrabHalf, Hh, GX_TF_RGBA8);
    Bind(Hh, 0);
    DofBlurPass(v, Hh.GetWidth(), Hh.GetHeight(), true, false);
    // The blurs write colour only, so the depth values in the alpha are still intact when
    // RenderDofFocus copies them.
    GrabFrameBuffer(kGrabHalf, Hh, GX_TF_RGBA8);
    GrabFrameBuffer(kGrabHalf | kGrabReduce, Q, GX_TF_RGBA8);

    const bool show = (t & kDofShowFocus) != 0;
    RenderDofFocus(show);

    HGTexture& layer = DofLayer();
    HGTextureParam clamped;
    clamped.muMipmap = 0;
    layer.InitTexObj(&clamped, 0);
    // From here colour writes are off: the weights are blurred in the alpha, with a copy back to
    // the layer between the two directions. This softens the border between sharp and blurred
    // areas.
    CopyAlphaToLayer(false);
    PassState();
    GXSetColorUpdate(GX_FALSE);
    GXSetAlphaUpdate(GX_TRUE);
    Bind(layer, 0);
    DofBlurPass(v, layer.GetWidth(), layer.GetHeight(), false, true);
    CopyAlphaToLayer(false);
    DofBlurPass(v, layer.GetWidth(), layer.GetHeight(), true, true);

    // In show mode the composite is left out, as it would cover the weights drawn as grey.
    if (!show)
    {
        CopyAlphaToLayer(false);
        PassState();
        ResetStageBuilder();
        const bool warp = w.mucMode == 2;
        SetTevDof(layer.InitTexObj(&clamped, 0), Hh.InitTexObj(nullptr, 0), warp ? nullptr : Q.InitTexObj(nullptr, 0),
                  S.InitTexObj(nullptr, 0), warp, (int8_t)(uint8_t)(w.miParam1 & 255));
        // The counters now hold the totals. Without warp that is 4 stages and 4 coordinates; with
        // a warp texture it is 3 stages, 4 coordinates and 1 indirect stage.
        QuadFormat((uint32_t)sTexCoordID);
        GXSetNumTexGens((uint8_t)sTexCoordID);
        GXSetNumTevStages((uint8_t)sTevStageID);
        GXSetNumIndStages((uint8_t)sIndTevStageID);
        Quad(v, v.W, v.H, (uint32_t)sTexCoordID);
        GXSetNumIndStages(0);
        for (int32_t i = 0; i < sTevStageID; ++i)
        {
            GXSetTevDirect((GXTevStageID)i);
        }
    }
    EndState(GX_BM_NONE, GX_BL_ONE, GX_BL_ONE);
    GXSetProjectionv(saved);
}

int8_t HGFXMgr_SP::WrapExponent(int32_t offsetScale)
{
    // The low byte is taken as signed and shifted down by 17, then held to -17 to 46: 16 gives -1,
    // 127 gives 46, and 200, which is -56 as signed, gives -17.
    const int32_t e = (int32_t)(int8_t)(uint8_t)(offsetScale & 255) - 17;
    return (int8_t)(e < -17 ? -17 : e > 46 ? 46 : e);
}

// Scrolls the warp texture by at most one row per call and generates the row that comes free. A
// speed of 0.25 moves it on every fourth call, and a negative speed scrolls the other way.
void HGFXMgr_SP::UpdateWrapTexture(const sHGFXWrapData& w)
{
    const bool fresh = MakeIndirect(1, kWarpSide, kWarpSide, GX_TF_IA8, 2, kWarpSide * kWarpSide * 2);
    sfWrapTime += std::isfinite(w.mfSpeed) ? w.mfSpeed : 0.0f;
    if (!fresh && sfWrapTime > -1.0f && sfWrapTime < 1.0f)
    {
        return;
    }
    const bool up = sfWrapTime >= 1.0f;
    sfWrapTime += up ? -1.0f : 1.0f;
    uint8_t* base = mpIndirectBuffer[1];
    const uint32_t tiles = kWarpSide / 4;
    if (fresh)
    {
        for (uint32_t y = 0; y < kWarpSide; ++y)
        {
            GenerateWarpRow(base, y, w);
        }
    }
    else if (up)
    {
        for (uint32_t t = 0; t < tiles * tiles; ++t)
        {
            uint8_t* tile = base + t * 32;
            // Each tile holds four rows of 8 bytes. Rows 1 to 3 move up, and row 3 is filled from
            // the first row of the tile below. Going through the tiles in ascending order keeps
            // that tile unshifted until it has been read.
            std::memmove(tile, tile + 8, 24);
            if (t / tiles + 1 < tiles)
            {
                std::memcpy(tile + 24, base + (t + tiles) * 32, 8);
            }
        }
        GenerateWarpRow(base, kWarpSide - 1, w);
    }
    else
    {
        // Descending order for the mirrored reason: the last row of the tile above must be read
        // before that tile shifts.
        for (uint32_t t = tiles * tiles; t-- > 0;)
        {
            uint8_t* tile = base + t * 32;
            std::memmove(tile + 8, tile, 24);
            if (t / tiles > 0)
            {
                std::memcpy(tile, base + (t - tiles) * 32 + 24, 8);
            }
        }
        GenerateWarpRow(base, 0, w);
    }
    DCFlushRange(base, kWarpSide * kWarpSide * 2);
    moIndirectTexture[1]->InitTexObj(nullptr, 0);
}

void HGFXMgr_SP::BeginWrapEffect(const sHGFXWrapData& w)
{
    if (w.mucMode == 1)
    {
        UpdateWrapTexture(w);
    }
}

// Draws a copy of the frame back over itself with its coordinates shifted by the warp texture.
// Nothing happens until the texture has been made, so BeginWrapEffect has to come first.
void HGFXMgr_SP::RenderWrapEffect(const sHGFXWrapData& w)
{
    if (w.mucMode != 1 || moIndirectTexture[1] == nullptr)
    {
        return;
    }
    const View v = CurrentView();
    HGTexture frame(0);
    float saved[7];
    GXGetProjectionv(saved);
    LoadOrtho(v);
    PassState();
    GrabFrameBuffer(kGrabFull, frame, GX_TF_RGBA8);
    Bind(*moIndirectTexture[1], 0);
    Bind(frame, 1);
    Generators(2);
    GXSetNumIndStages(1);
    GXSetIndTexOrder(GX_INDTEXSTAGE0, GX_TEXCOORD0, GX_TEXMAP0);
    GXSetIndTexCoordScale(GX_INDTEXSTAGE0, GX_ITS_2, GX_ITS_2);
    const float m[2][3] = {{0.5f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f}};
    // For miParam1 = 16 the exponent is -1 and the factor 0.25, so a texel of 255 shifts the
    // picture by 127 * 0.25, nearly 32 texels.
    GXSetIndTexMtx(GX_ITM_0, m, WrapExponent(w.miParam1));
    // The ST bias takes 128 off both components, which makes 128 the value for no shift and allows
    // shifts both ways.
    GXSetTevIndirect(GX_TEVSTAGE0, GX_INDTEXSTAGE0, GX_ITF_8, GX_ITB_ST, GX_ITM_0, GX_ITW_OFF, GX_ITW_OFF,
                     GX_FALSE, GX_FALSE, GX_ITBA_OFF);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, (GXTexCoordID)1, (GXTexMapID)1, GX_COLOR_NULL);
    SetStage(0, Stage{{GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC},
                      {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO},
                      GX_CS_SCALE_1,
                      true});
    QuadFormat(2);
    Quad(v, v.W, v.H, 2);
    GXSetNumIndStages(0);
    GXSetTevDirect(GX_TEVSTAGE0);
    EndState(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO);
    GXSetProjectionv(saved);
}

namespace
{
// A wave's terms at every point of a frame: its direction's cosine and sine do not depend on the point.
struct WaveTerms
{
    double amplitude, number, cosine, sine, phase;
};
// Taken from the array's own size, so the term arrays follow if the number of waves changes.
const uint32_t kWaves = sizeof(HGFXMgr_BC::sHGFXProcWater::maWaves) / sizeof(HGFXMgr_BC::sHGFXPWWave);

void TermsOf(const HGFXMgr_BC::sHGFXProcWater& w, WaveTerms (&terms)[kWaves])
{
    for (uint32_t i = 0; i < kWaves; ++i)
    {
        const HGFXMgr_BC::sHGFXPWWave& wave = w.maWaves[i];
        // The direction is an angle in radians in the x-z plane: 0 runs along x.
        const double direction = (double)wave.mafParams[2];
        terms[i] = WaveTerms{(double)wave.mafParams[0], (double)wave.mafParams[1], std::cos(direction),
                             std::sin(direction), (double)wave.mfPhase};
    }
}

double HeightOf(const WaveTerms (&terms)[kWaves], double x, double z)
{
    double h = 0.0;
    for (const WaveTerms& t : terms)
    {
        // The bracketed sum is the distance along the wave's direction. A single wave with
        // amplitude 2, number 1, direction 0 and phase 0 gives 2 at x = pi/2.
        h += t.amplitude * std::sin(t.number * (x * t.cosine + z * t.sine) + t.phase);
    }
    return h;
}
}  // namespace

// Height at a single point, relative to the water's own level: the y of moPosition is not
// included. It rebuilds the terms on each call, whereas RenderPWPatches builds them once for all
// its patches.
double HGFXMgr_SP::WaveHeight(const sHGFXProcWater& w, double x, double z)
{
    WaveTerms terms[kWaves];
    TermsOf(w, terms);
    return HeightOf(terms, x, z);
}

// Draws a linked list of square patches, each centred on its own x and z with sides of `size`. A
// null list draws nothing.
void HGFXMgr_SP::RenderPWPatches(const sHGFXProcWater& w, uint32_t, float size,
                                 const sHGFXPWRenderData* patches)
{
    if (patches == nullptr)
    {
        return;
    }
    // Each patch is a grid of kCells x kCells quads lit by its wave height: crests take the second
    // colour, troughs the first.
    const int kCells = 4;
    // The sum of absolute amplitudes is the greatest height the waves can reach together, so it
    // scales any height into -1 to 1 for the colour.
    double amplitude = 0.0;
    for (const sHGFXPWWave& wave : w.maWaves)
    {
        amplitude += std::fabs((double)wave.mafParams[0]);
    }
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    VertexColourChannel();
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    SetStage(0, Stage{{GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC},
                      {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA},
                      GX_CS_SCALE_1,
                      true});
    LoadCameraView();
    const GXCullMode cull = goHGRenderStateMgr.GetCullingMode();
    GXSetCullMode(GX_CULL_NONE);  // seen from above or below
    WaveTerms terms[kWaves];
    TermsOf(w, terms);
    const auto vertex = [&](double x, double z, double h)
    {
        // The deepest trough gives 0, level water 0.5 and the highest crest 1. With all amplitudes
        // zero the first colour is used and the division is skipped.
        const double t = amplitude > 0.0 ? 0.5 + 0.5 * h / amplitude : 0.0;
        uint8_t c[4];
        for (int k = 0; k < 4; ++k)
        {
            const double v = (double)w.mafColor0[k] + ((double)w.mafColor1[k] - (double)w.mafColor0[k]) * t;
            c[k] = (uint8_t)(v <= 0.0 ? 0 : v >= 1.0 ? 255 : (int)(v * 255.0 + 0.5));
        }
        GXPosition3f32((float)x, (float)(w.moPosition.y + h), (float)z);
        GXColor4u8(c[0], c[1], c[2], c[3]);
    };
    const double step = (double)size / kCells;
    for (const sHGFXPWRenderData* p = patches; p != nullptr; p = p->mpoNext)
    {
        const double x0 = p->mfX - size * 0.5, z0 = p->mfZ - size * 0.5;
        // Each grid point once: the strips of two rows share a row of points.
        double heights[kCells + 1][kCells + 1];
        for (int row = 0; row <= kCells; ++row)
        {
            for (int col = 0; col <= kCells; ++col)
            {
                heights[row][col] = HeightOf(terms, x0 + col * step, z0 + row * step);
            }
        }
        for (int row = 0; row < kCells; ++row)
        {
            // Two vertices for each of the five columns, one on either row. The count must match
            // what the loop sends, or GX would read following commands as vertices.
            GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, (uint16_t)(2 * (kCells + 1)));
            for (int col = 0; col <= kCells; ++col)
            {
                vertex(x0 + col * step, z0 + row * step, heights[row][col]);
                vertex(x0 + col * step, z0 + (row + 1) * step, heights[row + 1][col]);
            }
            GXEnd();
        }
    }
    GXSetCullMode(cull);
    HGPipelineWII::eTevSetup = 0;
}

// Frees every shared buffer and resets the pointers to null, which the creation code tests, so the
// next use of an effect makes its buffers again.
void HGFXMgr_SP::ReleaseBuffers()
{
    if (mpGrabbedPixels[0] != nullptr || mpGrabbedPixels[1] != nullptr || mpGrabbedPixels[2] != nullptr ||
        mpGrabbedPixels[3] != nullptr || mpIndirectBuffer[0] != nullptr || mpIndirectBuffer[1] != nullptr ||
        mpIndirectBuffer[2] != nullptr || mpGrabbedStencil != nullptr || mpDepthAlpha != nullptr)
    {
        GXDrawDone();  // copies and reads still queued for the GPU land before the buffers go
    }
    // The texture objects do not own their pixels, so each is deleted first and its buffer is then
    // freed separately.
    delete moGrabbedStencil;
    moGrabbedStencil = nullptr;
    HGFreeGPUBuffer(mpGrabbedStencil);
    mpGrabbedStencil = nullptr;
    HGFreeGPUBuffer(mpDepthAlpha);
    mpDepthAlpha = nullptr;
    for (uint32_t i = 0; i < 3; ++i)
    {
        delete moIndirectTexture[i];
        moIndirectTexture[i] = nullptr;
        HGFreeGPUBuffer(mpIndirectBuffer[i]);
        mpIndirectBuffer[i] = nullptr;
    }
    mpoReportedSurface = nullptr;
    // A new warp texture starts its waves afresh.
    sfWrapTime = 0.0f;
    for (uint32_t i = 0; i < 8; ++i)
    {
        sfWrapAmplitude[i] = 127.0f, sfWrapAngleStep[i] = kTwoPi, sfWrapCurrentAngle[i] = 0.0f;
    }
    for (uint32_t i = 0; i < 4; ++i)
    {
        HGFreeGPUBuffer(mpGrabbedPixels[i]);
        mpGrabbedPixels[i] = nullptr;
        // Cleared along with the pointer, so the next grab records the size of its new buffer.
        muiGrabbedBytes[i] = 0;
    }
}
