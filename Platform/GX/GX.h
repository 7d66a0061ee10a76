// Stand-in for the console's graphics library (GX). Every call is checked as the hardware would take it (a
// value out of range stops the program, naming the call), applied to a recorded state that tests read,
// written into the command FIFO in the hardware's packet shapes, and recorded in the frame's command log.
// The simulated GPU reads the FIFO back and draws: a software rasterizer (GXRaster*.cpp) fills the
// embedded frame buffer, and its copies write textures and the external frame buffer that the video
// stand-in shows. PLATFORM_GX_RASTER=off leaves the pixels undrawn (to measure the recorder alone).
//
// - The FIFO is the buffer given to GXInit, used as a ring; its write pointer and byte counts are real.
//   Vertex data and display lists are in the hardware's byte format (opcode and vertex count, then each
//   vertex's attributes in order), so their sizes are real; a state call is one register-load packet of
//   the stand-in's own register numbering (5 bytes plus 4 per value).
// - The GPU is simulated: it consumes the FIFO at interrupt points (Platform/OS/OSThread.h), stops at an
//   enabled breakpoint, and runs the breakpoint, draw-sync and draw-done callbacks when it passes them.
// - A frame's log ends with the GXFlush that follows its draw-sync token (GXSetDrawSync). Each frame has a
//   64-bit digest of its log; pointers enter it as offsets into the console's memory banks, so two runs
//   that draw the same give the same digests.
// - Display lists may hold draws only (state changes inside a list are refused).
// - Before GXInit, commands go into a small FIFO of the stand-in's own, so that textures of load units can
//   be built and destroyed before the graphics manager starts (database tests do).
// Setting read from the environment at GXInit: PLATFORM_GX_REPORT = none (default), second (a line per
// second: frames and their rate, the last frame's commands, bytes and digest), frame (a line per frame),
// or log (each frame's log as text).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/GX/GXEnum.h"

extern "C"
{
    // Predefined video modes.
    extern GXRenderModeObj GXNtsc480IntDf;
    extern GXRenderModeObj GXNtsc480IntAa;
    extern GXRenderModeObj GXNtsc480Prog;
    extern GXRenderModeObj GXNtsc480ProgAa;
    extern GXRenderModeObj GXPal528IntDf;
    extern GXRenderModeObj GXPal524IntAa;
    extern GXRenderModeObj GXEurgb60Hz480Int;
    extern GXRenderModeObj GXEurgb60Hz480IntDf;
    extern GXRenderModeObj GXEurgb60Hz480IntAa;
    extern GXRenderModeObj GXEurgb60Hz480Prog;
    extern GXRenderModeObj GXEurgb60Hz480ProgAa;

    typedef void (*GXBreakPtCallback)(void);
    typedef void (*GXDrawSyncCallback)(uint16_t token);
    typedef void (*GXDrawDoneCallback)(void);

    // FIFO and GPU.
    GXFifoObj* GXInit(void* base, uint32_t size);  // base 32-byte aligned, size a multiple of 32, >= 64 KiB
    GXFifoObj* GXGetCPUFifo(void);
    void GXGetFifoPtrs(GXFifoObj* fifo, void** readPtr, void** writePtr);
    void GXFlush(void);
    void GXEnableBreakPt(void* breakPtr);
    void GXDisableBreakPt(void);
    GXBreakPtCallback GXSetBreakPtCallback(GXBreakPtCallback callback);
    void GXSetDrawSync(uint16_t token);
    GXDrawSyncCallback GXSetDrawSyncCallback(GXDrawSyncCallback callback);
    void GXSetDrawDone(void);
    void GXWaitDrawDone(void);
    void GXDrawDone(void);
    GXDrawDoneCallback GXSetDrawDoneCallback(GXDrawDoneCallback callback);
    void GXPixModeSync(void);
    void GXSetMisc(GXMiscToken token, uint32_t value);

    // Transform and viewport.
    void GXSetViewport(float xOrig, float yOrig, float width, float height, float nearZ, float farZ);
    void GXSetScissor(uint32_t left, uint32_t top, uint32_t width, uint32_t height);
    void GXSetScissorBoxOffset(int32_t xOffset, int32_t yOffset);
    void GXSetProjection(const Mtx44 mtx, GXProjectionType type);
    void GXSetProjectionv(const float values[7]);
    void GXGetProjectionv(float values[7]);
    void GXLoadPosMtxImm(const Mtx mtx, uint32_t id);
    void GXLoadNrmMtxImm(const Mtx mtx, uint32_t id);
    void GXLoadTexMtxImm(const Mtx mtx, uint32_t id, GXTexMtxType type);  // 2 x 4 types read two rows
    void GXSetCurrentMtx(uint32_t id);
    void GXSetClipMode(GXClipMode mode);
    void GXSetCullMode(GXCullMode mode);

    // Vertices.
    void GXClearVtxDesc(void);
    void GXSetVtxDesc(GXAttr attr, GXAttrType type);
    void GXSetVtxAttrFmt(GXVtxFmt fmt, GXAttr attr, GXCompCnt count, GXCompType type, uint8_t frac);
    void GXSetArray(GXAttr attr, const void* base, uint8_t stride);
    void GXInvalidateVtxCache(void);
    void GXBegin(GXPrimitive type, GXVtxFmt fmt, uint16_t vertexCount);
    void GXEnd(void);
    void GXPosition3f32(float x, float y, float z);
    void GXPosition2f32(float x, float y);
    void GXPosition3u16(uint16_t x, uint16_t y, uint16_t z);
    void GXPosition3s16(int16_t x, int16_t y, int16_t z);
    void GXPosition1x16(uint16_t index);
    void GXPosition1x8(uint8_t index);
    void GXNormal3f32(float x, float y, float z);
    void GXNormal3s8(int8_t x, int8_t y, int8_t z);
    void GXNormal1x16(uint16_t index);
    void GXNormal1x8(uint8_t index);
    void GXColor1u32(uint32_t rgba);
    void GXColor4u8(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    void GXColor1u16(uint16_t rgba);
    void GXColor1x16(uint16_t index);
    void GXColor1x8(uint8_t index);
    void GXTexCoord2f32(float s, float t);
    void GXTexCoord2u16(uint16_t s, uint16_t t);
    void GXTexCoord1x16(uint16_t index);
    void GXTexCoord1x8(uint8_t index);
    void GXMatrixIndex1x8(uint8_t index);

    // Display lists: list 32-byte aligned, sizes multiples of 32.
    void GXBeginDisplayList(void* list, uint32_t size);
    uint32_t GXEndDisplayList(void);  // bytes written, padded to 32
    void GXCallDisplayList(const void* list, uint32_t nbytes);

    // Lighting channels and texture coordinates.
    void GXSetNumChans(uint8_t count);
    void GXSetChanCtrl(GXChannelID chan, GXBool enable, GXColorSrc ambSrc, GXColorSrc matSrc, uint32_t lightMask,
                       GXDiffuseFn diffFn, GXAttnFn attnFn);
    void GXSetChanAmbColor(GXChannelID chan, GXColor color);
    void GXSetChanMatColor(GXChannelID chan, GXColor color);
    void GXSetNumTexGens(uint8_t count);
    void GXSetTexCoordGen(GXTexCoordID dst, GXTexGenType func, GXTexGenSrc src, uint32_t mtx);

    // TEV.
    void GXSetNumTevStages(uint8_t count);
    void GXSetTevOrder(GXTevStageID stage, GXTexCoordID coord, GXTexMapID map, GXChannelID color);
    void GXSetTevOp(GXTevStageID stage, GXTevMode mode);
    void GXSetTevColorIn(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d);
    void GXSetTevAlphaIn(GXTevStageID stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c, GXTevAlphaArg d);
    void GXSetTevColorOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp,
                         GXTevRegID out);
    void GXSetTevAlphaOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp,
                         GXTevRegID out);
    void GXSetTevColor(GXTevRegID reg, GXColor color);
    void GXSetTevKColor(GXTevKColorID id, GXColor color);
    void GXSetTevKColorSel(GXTevStageID stage, GXTevKColorSel sel);
    void GXSetTevKAlphaSel(GXTevStageID stage, GXTevKAlphaSel sel);
    void GXSetTevSwapMode(GXTevStageID stage, GXTevSwapSel rasSel, GXTevSwapSel texSel);
    void GXSetTevSwapModeTable(GXTevSwapSel table, GXTevColorChan red, GXTevColorChan green, GXTevColorChan blue,
                               GXTevColorChan alpha);

    // Indirect texturing. An indirect stage samples its map at its coordinate (divided by its scale); a TEV
    // stage that takes it adds (matrix x (the texel's alpha and intensity bytes, less 128 where biased)) x
    // 2^exponent texels to its own coordinate before sampling.
    void GXSetNumIndStages(uint8_t count);
    void GXSetIndTexOrder(GXIndTexStageID stage, GXTexCoordID coord, GXTexMapID map);
    void GXSetIndTexCoordScale(GXIndTexStageID stage, GXIndTexScale scaleS, GXIndTexScale scaleT);
    void GXSetIndTexMtx(GXIndTexMtxID id, const float offset[2][3], int8_t scaleExp);
    void GXSetTevIndirect(GXTevStageID tevStage, GXIndTexStageID indStage, GXIndTexFormat format,
                          GXIndTexBiasSel biasSel, GXIndTexMtxID matrixSel, GXIndTexWrap wrapS,
                          GXIndTexWrap wrapT, GXBool addPrev, GXBool utcLod, GXIndTexAlphaSel alphaSel);
    void GXSetTevDirect(GXTevStageID tevStage);

    // Pixel engine.
    void GXSetBlendMode(GXBlendMode type, GXBlendFactor src, GXBlendFactor dst, GXLogicOp op);
    void GXSetZMode(GXBool compareEnable, GXCompare func, GXBool updateEnable);
    void GXSetZCompLoc(GXBool beforeTexture);
    void GXSetAlphaCompare(GXCompare comp0, uint8_t ref0, GXAlphaOp op, GXCompare comp1, uint8_t ref1);
    void GXSetFog(GXFogType type, float startZ, float endZ, float nearZ, float farZ, GXColor color);
    void GXSetColorUpdate(GXBool update);
    void GXSetAlphaUpdate(GXBool update);
    void GXSetDstAlpha(GXBool enable, uint8_t alpha);
    void GXSetPixelFmt(GXPixelFmt pixelFmt, GXZFmt16 zFmt);
    void GXSetDither(GXBool dither);

    // Copies out of the embedded frame buffer.
    void GXSetCopyClear(GXColor color, uint32_t z);  // z: 24 bits
    void GXSetCopyFilter(GXBool aa, const uint8_t samplePattern[12][2], GXBool vf, const uint8_t vfilter[7]);
    void GXSetCopyClamp(GXFBClamp clamp);
    void GXSetDispCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height);
    void GXSetDispCopyDst(uint16_t width, uint16_t height);
    // The vertical scale of the display copy; returns the lines the copy of the current source writes.
    uint32_t GXSetDispCopyYScale(float yScale);
    float GXGetYScaleFactor(uint16_t efbHeight, uint16_t xfbHeight);
    void GXSetDispCopyGamma(GXGamma gamma);
    void GXCopyDisp(void* dest, GXBool clear);
    void GXSetTexCopySrc(uint16_t left, uint16_t top, uint16_t width, uint16_t height);
    void GXSetTexCopyDst(uint16_t width, uint16_t height, GXTexFmt format, GXBool mipmap);
    void GXCopyTex(void* dest, GXBool clear);

    // Textures and palettes.
    uint32_t GXGetTexBufferSize(uint16_t width, uint16_t height, uint32_t format, GXBool mipmap, uint8_t maxLod);
    void GXInitTexObj(GXTexObj* obj, void* image, uint16_t width, uint16_t height, GXTexFmt format,
                      GXTexWrapMode wrapS, GXTexWrapMode wrapT, GXBool mipmap);
    void GXInitTexObjCI(GXTexObj* obj, void* image, uint16_t width, uint16_t height, GXTexFmt format,
                        GXTexWrapMode wrapS, GXTexWrapMode wrapT, GXBool mipmap, uint32_t tlut);
    void GXInitTexObjLOD(GXTexObj* obj, GXTexFilter minFilter, GXTexFilter magFilter, float minLod, float maxLod,
                         float lodBias, GXBool biasClamp, GXBool edgeLod, GXAnisotropy anisotropy);
    void GXLoadTexObj(const GXTexObj* obj, GXTexMapID map);
    void GXInvalidateTexAll(void);
    void GXInitTlutObj(GXTlutObj* obj, void* lut, GXTlutFmt format, uint16_t entries);
    void GXLoadTlut(const GXTlutObj* obj, uint32_t tlut);

    // Lights.
    void GXInitLightColor(GXLightObj* obj, GXColor color);
    void GXInitLightPos(GXLightObj* obj, float x, float y, float z);
    void GXInitLightDir(GXLightObj* obj, float nx, float ny, float nz);
    void GXInitLightAttn(GXLightObj* obj, float a0, float a1, float a2, float k0, float k1, float k2);
    void GXInitLightSpot(GXLightObj* obj, float cutoff, GXSpotFn spotFn);
    void GXInitLightDistAttn(GXLightObj* obj, float refDistance, float refBrightness, GXDistAttnFn distFn);
    void GXLoadLightObjImm(const GXLightObj* obj, GXLightID light);
}

// Test hooks (host only).
namespace platform
{
namespace gx
{
// The GPU state as the calls left it.
struct TevStage
{
    uint8_t coord = GX_TEXCOORD_NULL, map = GX_TEXMAP_NULL, channel = GX_COLOR_NULL;
    uint8_t colorIn[4] = {GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_CPREV};
    uint8_t alphaIn[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV};
    uint8_t colorOp[5] = {0, 0, 0, 1, 0};  // op, bias, scale, clamp, out
    uint8_t alphaOp[5] = {0, 0, 0, 1, 0};
    uint8_t kColorSel = 0, kAlphaSel = 0, rasSwap = 0, texSwap = 0;
    uint8_t indStage = 0, indBias = 0, indMtx = 0;  // indMtx 0: direct (no offset)
};
struct IndStage
{
    uint8_t coord = 0, map = 0, scaleS = 0, scaleT = 0;
};
struct IndMtx
{
    float m[2][3] = {{0, 0, 0}, {0, 0, 0}};
    int8_t exp = 0;
};
struct ChanCtrl
{
    bool enable = false;
    uint8_t ambSrc = 0, matSrc = 0, diffFn = 0, attnFn = 0;
    uint32_t lightMask = 0;
};
struct TexGen
{
    uint8_t func = GX_TG_MTX2x4, src = GX_TG_TEX0;
    uint32_t mtx = GX_IDENTITY;
};
struct VtxAttrFmt
{
    uint8_t count = 0, type = 0, frac = 0;
    bool set = false;  // GXSetVtxAttrFmt gave it
};
struct State
{
    bool initialized = false;
    float viewport[6] = {0, 0, 0, 0, 0, 0};
    uint32_t scissor[4] = {0, 0, 0, 0};
    int32_t scissorOffset[2] = {0, 0};
    float projection[7] = {0, 0, 0, 0, 0, 0, 0};  // type, then the six values the hardware keeps
    float posMtx[10][3][4] = {};
    float nrmMtx[10][3][4] = {};
    float texMtx[10][3][4] = {};
    uint32_t currentMtx = 0;
    uint32_t clipMode = GX_CLIP_ENABLE;
    uint32_t cullMode = GX_CULL_BACK;
    uint8_t vtxDesc[GX_VA_MAX_ATTR] = {};
    VtxAttrFmt vtxFmt[GX_MAX_VTXFMT][GX_VA_MAX_ATTR];
    const void* arrayBase[GX_VA_MAX_ATTR] = {};
    uint8_t arrayStride[GX_VA_MAX_ATTR] = {};
    uint8_t numChans = 0;
    ChanCtrl chan[4];  // COLOR0, COLOR1, ALPHA0, ALPHA1
    GXColor ambColor[2] = {}, matColor[2] = {};
    uint8_t numTexGens = 0;
    TexGen texGen[GX_MAX_TEXCOORD];
    uint8_t numTevStages = 1;
    TevStage tev[GX_MAX_TEVSTAGE];
    GXColor tevColor[4] = {}, kColor[4] = {};
    uint8_t numIndStages = 0;
    IndStage ind[4];
    IndMtx indMtx[3];
    uint8_t swapTable[4][4] = {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}};
    uint8_t blend[4] = {GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR};  // mode, src, dst, op
    uint8_t zMode[3] = {1, GX_LEQUAL, 1};
    bool zCompBeforeTexture = true;
    uint8_t alphaCompare[5] = {GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0};
    uint32_t fogType = GX_FOG_NONE;
    float fog[4] = {0, 0, 0, 0};  // start, end, near, far
    GXColor fogColor = {0, 0, 0, 0};
    bool colorUpdate = true, alphaUpdate = true;
    bool dstAlphaEnable = false;
    uint8_t dstAlpha = 0;
    uint32_t pixelFmt = GX_PF_RGB8_Z24, zFmt = GX_ZC_LINEAR;
    bool dither = true;
    GXColor copyClearColor = {0, 0, 0, 0};
    uint32_t copyClearZ = 0x00FFFFFF;
    bool copyAA = false, copyVFilter = false;
    uint8_t copyVFilterCoeffs[7] = {};
    uint32_t copyClamp = GX_CLAMP_BOTH;
    uint16_t dispCopySrc[4] = {0, 0, 0, 0};
    uint16_t dispCopyDst[2] = {0, 0};
    float dispCopyYScale = 1.0f;
    uint32_t dispCopyGamma = GX_GM_1_0;
    uint16_t texCopySrc[4] = {0, 0, 0, 0};
    uint16_t texCopyDst[2] = {0, 0};
    uint32_t texCopyFormat = 0;
    bool texCopyMipmap = false;
    GXTexObj texMap[GX_MAX_TEXMAP] = {};
    GXTlutObj tlut[20] = {};
    GXLightObj light[8] = {};
    uint32_t miscXfFlush = 0;
};
const State& GetState();

// One recorded call of a frame's log.
struct Command
{
    std::string name;
    std::vector<uint32_t> args;  // floats as their bits; pointers as offsets into a memory bank
};

struct FrameSummary
{
    uint32_t index;     // 1 for the first frame after GXInit
    uint32_t commands;  // calls recorded
    uint32_t fifoBytes; // bytes written to the FIFO
    uint32_t vertices;  // vertices drawn (directly and by display lists)
    uint64_t digest;
};

// Forgets every state, log and callback, as at power-on (FIFO and GPU included). The render modes keep
// their values.
void Reset();
// The frame being recorded, the last completed one, and the summaries of the last kKeptFrames completed.
const uint32_t kKeptFrames = 1024;
std::vector<Command> CurrentFrameCommands();
std::vector<Command> LastFrameCommands();
std::string LastFrameText();
std::vector<FrameSummary> RecentFrames();
uint32_t CompletedFrameCount();
uint32_t CurrentFrameFifoBytes();
// A pointer as the log records it: bank 1 or 2 in the top 4 bits, the offset in the bank below; 0 for
// memory outside the banks.
uint32_t LoggedPointer(const void* p);

// Total bytes written to the FIFO since GXInit, and the GPU's read position in the same count.
uint64_t FifoWritten();
uint64_t FifoRead();
bool IsBreakPointEnabled();
bool IsGpuStoppedAtBreakPoint();
// Display copies the GPU carried out, and those that wrote into the frame buffer the video interface was
// showing (a tear).
// The vertex bytes of the last immediate draw (GXBegin to GXEnd outside display lists).
std::vector<uint8_t> LastDrawVertices();
uint32_t DisplayCopies();
uint32_t TornCopies();
void* LastDisplayCopyDest();
// The embedded frame buffer as the GPU left it (640 x 528): a pixel's RGBA (red in the top byte; formats
// without alpha read 255) and its 24-bit depth.
uint32_t EfbPixel(uint32_t x, uint32_t y);
uint32_t EfbDepthAt(uint32_t x, uint32_t y);
// Fragments the rasterizer has shaded since the program started (each pixel a primitive covers).
uint64_t PixelsShaded();
// Whether PLATFORM_GX_REPORT asks for a line per frame ("frame" or "log"): the video interface then adds
// the digest of each picture it shows.
bool ReportsEachFrame();
}  // namespace gx
}  // namespace platform
