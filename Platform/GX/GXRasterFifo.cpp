// The GPU's reading of the FIFO: register packets replayed into the GPU's state, draws decoded vertex by
// vertex, transformed and lit, and handed to the rasterizer as primitives.
#include <cmath>
#include <cstring>
#include <vector>

#include "Platform/GX/GXRaster.h"
#include "Platform/OS/OSArena.h"

namespace platform
{
namespace gx
{
namespace
{
// What a draw's vertices are read and lit with, worked out when it begins: the state holds for all of
// its vertices.
struct VertexAttr
{
    uint8_t attr, desc, type, count;  // count: the value's components
    // For an indexed attribute this is the size of the element in its array, not of the index the
    // vertex stream carries; DecodeVertex uses it to bound the array read.
    uint32_t size;                    // the value's bytes
    float scale;                      // of a fixed-point component
    const uint8_t* base;              // an indexed value's array
    uint32_t stride;
};
// Kept between draws. PlanDraw refills the parts marked stale and DecodeVertex reads the result,
// so a new field that depends on the GPU's state needs either a copy at the start of each draw, as
// texMtx has, or a stale flag raised in Replay.
struct DrawPlan
{
    VertexAttr attrs[GX_VA_MAX_ATTR];
    uint32_t attrCount;
    uint32_t vertexSize;
    // Copied anew for each draw, since a change of coordinate generator raises neither stale flag.
    uint32_t texMtx[8];                // the coordinate generators' matrices, unless a vertex names its own
    float matReg[2][4], ambReg[2][4];  // the channels' register colours, 0..1
    float lightColor[8][4];
    // What the plan was made for: the vertex format, and whether a packet changed the layout or the
    // colours since (a run of draws with the same layout and colours takes the same plan).
    uint32_t fmt = ~0u;
    // Both start true, and fmt starts at a value no opcode can give, so the first draw fills the
    // whole plan.
    bool layoutStale = true, coloursStale = true;
};

struct Gpu
{
    // gHot.gpu holds the address of this member, so a Gpu has to stay where NewGpu built it.
    State state;
    DrawPlan plan;
    // The draw being consumed.
    bool inDraw = false;
    // Set when the draw's vertices can't be used. They are still counted off against remaining,
    // because the bytes behind them in the FIFO can't be found otherwise.
    bool spoiled = false;
    // remaining counts the vertices still to come, and vertexSize is how far the read position
    // moves for one of them. Both outlive a call of GpuConsume, which lets a draw be split over
    // several calls.
    uint32_t prim = 0, fmt = 0, remaining = 0, vertexSize = 0;
    // The vertices of the current draw from its first one on: a fan goes back to vertex 0, and
    // AssembleLast works out from the count which primitive is complete.
    std::vector<RasterVertex, HostAllocator<RasterVertex>> vertices;
};
// Builds the Gpu in memory from malloc, so it has to be released with an explicit destructor call
// and free, as GpuReset does; delete would not match. It also points gHot.gpu at the new state,
// which would otherwise be left on the old one after a reset. Running out of memory aborts.
Gpu* NewGpu()
{
    void* p = std::malloc(sizeof(Gpu));
    if (p == nullptr)
    {
        std::abort();
    }
    Gpu* gpu = new (p) Gpu();
    gHot.gpu = &gpu->state;
    return gpu;
}
Gpu* gGpu = NewGpu();

// Holds gHot.replaying true while GpuConsume works, so the GX calls made by Replay run with it
// set. The destructor writes false instead of restoring the earlier value, so an inner scope would
// end the outer one's replaying too.
struct ReplayScope
{
    ReplayScope() { gHot.replaying = true; }
    ~ReplayScope() { gHot.replaying = false; }
};

// Takes the bits as they are, without converting the number: 0x3F800000 gives 1.0, not
// 1065353216.0.
float AsFloat(uint32_t v)
{
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// Red is in the top byte: 0xFF800040 gives r 255, g 128, b 0, a 64.
GXColor AsColor(uint32_t v)
{
    return GXColor{(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v};
}

// Packets and display list commands carry addresses as 32 bits, so the upper half of a 64-bit
// pointer comes out as zero.
void* AsPointer(uint32_t v)
{
    return reinterpret_cast<void*>((uintptr_t)v);
}

// A register packet: the call's values as it recorded them, applied to the GPU's state.
// The n words are read in place at bytes (in the ring, unaligned).
void Replay(uint32_t call, const uint8_t* bytes, uint32_t n)
{
    State& s = gGpu->state;
    // Word i of the packet, or 0 past its end, so a short packet yields zeros and doesn't read
    // into the next one. The copy through memcpy is needed because the words follow a one-byte
    // opcode and may lie at an odd address.
    auto u = [&](uint32_t i)
    {
        uint32_t w = 0;
        if (i < n)
        {
            std::memcpy(&w, bytes + i * 4, 4);
        }
        return w;
    };
    auto f = [&](uint32_t i) { return AsFloat(u(i)); };
    DrawPlan& plan = gGpu->plan;
    // The flags are or-ed in and stay up until PlanDraw clears them, so several packets between
    // two draws cost one rebuild. A new call that changes vertex layout, arrays, channel colours
    // or lights has to be added to these tests, or the next draw would use the old plan.
    plan.layoutStale = plan.layoutStale || call == kGXClearVtxDesc || call == kGXSetVtxDesc || call == kGXSetVtxAttrFmt ||
                       call == kGXSetArray;
    plan.coloursStale =
        plan.coloursStale || call == kGXSetChanMatColor || call == kGXSetChanAmbColor || call == kGXLoadLightObjImm;
    switch (call)
    {
        case kGXSetViewport:
            GXSetViewport(f(0), f(1), f(2), f(3), f(4), f(5));
            break;
        case kGXSetScissor:
            GXSetScissor(u(0), u(1), u(2), u(3));
            break;
        case kGXSetScissorBoxOffset:
            GXSetScissorBoxOffset((int32_t)u(0), (int32_t)u(1));
            break;
        case kGXSetProjection:
        {
            // The first word is the projection type as an integer and is converted by value; the
            // other six are float bits. DecodeVertex later compares element 0 with GX_PERSPECTIVE.
            const float p[7] = {(float)u(0), f(1), f(2), f(3), f(4), f(5), f(6)};
            GXSetProjectionv(p);
            break;
        }
        case kGXLoadPosMtxImm:
        {
            Mtx m;
            for (uint32_t i = 0; i < 12; ++i)
            {
                (&m[0][0])[i] = f(1 + i);
            }
            GXLoadPosMtxImm(m, u(0));
            break;
        }
        case kGXLoadNrmMtxImm:
        {
            // The packet has nine values, a 3x3 matrix by rows, so the rows go to words 1 to 3, 4
            // to 6 and 7 to 9. The fourth column stays zero.
            Mtx m = {};
            for (uint32_t r = 0; r < 3; ++r)
            {
                for (uint32_t c = 0; c < 3; ++c)
                {
                    m[r][c] = f(1 + r * 3 + c);
                }
            }
            GXLoadNrmMtxImm(m, u(0));
            break;
        }
        case kGXLoadTexMtxImm:
        {
            Mtx m;
            for (uint32_t i = 0; i < 12; ++i)
            {
                (&m[0][0])[i] = f(2 + i);
            }
            GXLoadTexMtxImm(m, u(0), (GXTexMtxType)u(1));
            break;
        }
        case kGXSetCurrentMtx:
            GXSetCurrentMtx(u(0));
            break;
        case kGXSetClipMode:
            GXSetClipMode((GXClipMode)u(0));
            break;
        case kGXSetCullMode:
            GXSetCullMode((GXCullMode)u(0));
            break;
        case kGXClearVtxDesc:
            GXClearVtxDesc();
            break;
        case kGXSetVtxDesc:
            GXSetVtxDesc((GXAttr)u(0), (GXAttrType)u(1));
            break;
        case kGXSetVtxAttrFmt:
            GXSetVtxAttrFmt((GXVtxFmt)u(0), (GXAttr)u(1), (GXCompCnt)u(2), (GXCompType)u(3), (uint8_t)u(4));
            break;
        case kGXSetArray:
            GXSetArray((GXAttr)u(0), AsPointer(u(1)), (uint8_t)u(2));
            break;
        case kGXSetNumChans:
            GXSetNumChans((uint8_t)u(0));
            break;
        case kGXSetChanCtrl:
            GXSetChanCtrl((GXChannelID)u(0), (GXBool)u(1), (GXColorSrc)u(2), (GXColorSrc)u(3), u(4),
                          (GXDiffuseFn)u(5), (GXAttnFn)u(6));
            break;
        case kGXSetChanAmbColor:
            GXSetChanAmbColor((GXChannelID)u(0), AsColor(u(1)));
            break;
        case kGXSetChanMatColor:
            GXSetChanMatColor((GXChannelID)u(0), AsColor(u(1)));
            break;
        case kGXSetNumTexGens:
            GXSetNumTexGens((uint8_t)u(0));
            break;
        case kGXSetTexCoordGen:
            GXSetTexCoordGen((GXTexCoordID)u(0), (GXTexGenType)u(1), (GXTexGenSrc)u(2), u(3));
            break;
        case kGXSetNumTevStages:
            GXSetNumTevStages((uint8_t)u(0));
            break;
        case kGXSetTevOrder:
            GXSetTevOrder((GXTevStageID)u(0), (GXTexCoordID)u(1), (GXTexMapID)u(2), (GXChannelID)u(3));
            break;
        case kGXSetTevColorIn:
            GXSetTevColorIn((GXTevStageID)u(0), (GXTevColorArg)u(1), (GXTevColorArg)u(2), (GXTevColorArg)u(3),
                            (GXTevColorArg)u(4));
            break;
        case kGXSetTevAlphaIn:
            GXSetTevAlphaIn((GXTevStageID)u(0), (GXTevAlphaArg)u(1), (GXTevAlphaArg)u(2), (GXTevAlphaArg)u(3),
                            (GXTevAlphaArg)u(4));
            break;
        case kGXSetTevColorOp:
            GXSetTevColorOp((GXTevStageID)u(0), (GXTevOp)u(1), (GXTevBias)u(2), (GXTevScale)u(3), (GXBool)u(4),
                            (GXTevRegID)u(5));
            break;
        case kGXSetTevAlphaOp:
            GXSetTevAlphaOp((GXTevStageID)u(0), (GXTevOp)u(1), (GXTevBias)u(2), (GXTevScale)u(3), (GXBool)u(4),
                            (GXTevRegID)u(5));
            break;
        case kGXSetTevColor:
            GXSetTevColor((GXTevRegID)u(0), AsColor(u(1)));
            break;
        case kGXSetTevKColor:
            GXSetTevKColor((GXTevKColorID)u(0), AsColor(u(1)));
            break;
        case kGXSetTevKColorSel:
            GXSetTevKColorSel((GXTevStageID)u(0), (GXTevKColorSel)u(1));
            break;
        case kGXSetNumIndStages:
            GXSetNumIndStages((uint8_t)u(0));
            break;
        case kGXSetIndTexOrder:
            GXSetIndTexOrder((GXIndTexStageID)u(0), (GXTexCoordID)u(1), (GXTexMapID)u(2));
            break;
        case kGXSetIndTexCoordScale:
            GXSetIndTexCoordScale((GXIndTexStageID)u(0), (GXIndTexScale)u(1), (GXIndTexScale)u(2));
            break;
        case kGXSetIndTexMtx:
        {
            // Word 0 names the matrix, words 1 to 6 are its two rows, and word 7 is the exponent,
            // narrowed through a signed type so that a negative one keeps its sign.
            const float m[2][3] = {{f(1), f(2), f(3)}, {f(4), f(5), f(6)}};
            GXSetIndTexMtx((GXIndTexMtxID)u(0), m, (int8_t)(int32_t)u(7));
            break;
        }
        case kGXSetTevIndirect:
            GXSetTevIndirect((GXTevStageID)u(0), (GXIndTexStageID)u(1), (GXIndTexFormat)u(2),
                             (GXIndTexBiasSel)u(3), (GXIndTexMtxID)u(4), (GXIndTexWrap)u(5),
                             (GXIndTexWrap)u(6), (GXBool)u(7), (GXBool)u(8), (GXIndTexAlphaSel)u(9));
            break;
        case kGXSetTevKAlphaSel:
            GXSetTevKAlphaSel((GXTevStageID)u(0), (GXTevKAlphaSel)u(1));
            break;
        case kGXSetTevSwapMode:
            GXSetTevSwapMode((GXTevStageID)u(0), (GXTevSwapSel)u(1), (GXTevSwapSel)u(2));
            break;
        case kGXSetTevSwapModeTable:
            GXSetTevSwapModeTable((GXTevSwapSel)u(0), (GXTevColorChan)u(1), (GXTevColorChan)u(2),
                                  (GXTevColorChan)u(3), (GXTevColorChan)u(4));
            break;
        case kGXSetBlendMode:
            GXSetBlendMode((GXBlendMode)u(0), (GXBlendFactor)u(1), (GXBlendFactor)u(2), (GXLogicOp)u(3));
            break;
        case kGXSetZMode:
            GXSetZMode((GXBool)u(0), (GXCompare)u(1), (GXBool)u(2));
            break;
        case kGXSetZCompLoc:
            GXSetZCompLoc((GXBool)u(0));
            break;
        case kGXSetAlphaCompare:
            GXSetAlphaCompare((GXCompare)u(0), (uint8_t)u(1), (GXAlphaOp)u(2), (GXCompare)u(3), (uint8_t)u(4));
            break;
        case kGXSetFog:
            GXSetFog((GXFogType)u(0), f(1), f(2), f(3), f(4), AsColor(u(5)));
            break;
        case kGXSetColorUpdate:
            GXSetColorUpdate((GXBool)u(0));
            break;
        case kGXSetAlphaUpdate:
            GXSetAlphaUpdate((GXBool)u(0));
            break;
        case kGXSetDstAlpha:
            GXSetDstAlpha((GXBool)u(0), (uint8_t)u(1));
            break;
        case kGXSetPixelFmt:
            GXSetPixelFmt((GXPixelFmt)u(0), (GXZFmt16)u(1));
            break;
        case kGXSetDither:
            GXSetDither((GXBool)u(0));
            break;
        case kGXSetCopyClear:
            GXSetCopyClear(AsColor(u(0)), u(1));
            break;
        case kGXSetCopyFilter:
        {
            // The two byte tables travel packed into words: 24 bytes of pattern fill the first
            // six, and the 7 bytes of vfilter take the last two with one byte left over. Copying
            // them out bytewise restores the order they were packed in.
            uint32_t words[8];
            for (uint32_t i = 0; i < 8; ++i)
            {
                words[i] = u(2 + i);
            }
            uint8_t pattern[12][2];
            uint8_t vfilter[7];
            std::memcpy(pattern, words, 24);
            std::memcpy(vfilter, words + 6, 7);
            GXSetCopyFilter((GXBool)u(0), pattern, (GXBool)u(1), vfilter);
            break;
        }
        case kGXSetCopyClamp:
            GXSetCopyClamp((GXFBClamp)u(0));
            break;
        case kGXSetDispCopySrc:
            GXSetDispCopySrc((uint16_t)u(0), (uint16_t)u(1), (uint16_t)u(2), (uint16_t)u(3));
            break;
        case kGXSetDispCopyDst:
            GXSetDispCopyDst((uint16_t)u(0), (uint16_t)u(1));
            break;
        case kGXSetDispCopyYScale:
            GXSetDispCopyYScale(f(0));
            break;
        case kGXSetDispCopyGamma:
            GXSetDispCopyGamma((GXGamma)u(0));
            break;
        case kGXCopyDisp:
            CopyDisplay(AsPointer(u(0)), u(1) != 0);
            break;
        case kGXSetTexCopySrc:
            GXSetTexCopySrc((uint16_t)u(0), (uint16_t)u(1), (uint16_t)u(2), (uint16_t)u(3));
            break;
        case kGXSetTexCopyDst:
            GXSetTexCopyDst((uint16_t)u(0), (uint16_t)u(1), (GXTexFmt)u(2), (GXBool)u(3));
            break;
        case kGXCopyTex:
            CopyTexture(AsPointer(u(0)), u(1) != 0);
            // The copy writes memory that a loaded texture may be read from, so what was prepared
            // from the old contents can't be kept.
            TexturesDirty();
            break;
        case kGXLoadTexObj:
        {
            // The object is rebuilt field by field in the GPU's own state, in the order of the
            // packet's words. The mask keeps the map number within 0..7, and just that map is
            // marked dirty.
            GXTexObj& t = s.texMap[u(0) & 7];
            t.image = AsPointer(u(1));
            t.width = (uint16_t)u(2);
            t.height = (uint16_t)u(3);
            t.format = (uint8_t)u(4);
            t.wrapS = (uint8_t)u(5);
            t.wrapT = (uint8_t)u(6);
            t.mipmap = (uint8_t)u(7);
            t.minFilter = (uint8_t)u(8);
            t.magFilter = (uint8_t)u(9);
            t.anisotropy = (uint8_t)u(10);
            t.flags = (uint8_t)u(11);
            t.minLod = f(12);
            t.maxLod = f(13);
            t.lodBias = f(14);
            t.tlut = (uint16_t)u(15);
            TextureMapDirty(u(0) & 7);
            break;
        }
        case kGXInvalidateTexAll:
            TexturesDirty();
            break;
        case kGXLoadTlut:
        {
            // The remainder keeps the slot within 0..19: slot 21 lands on 1. All textures are
            // marked dirty, since a map refers to its palette by number and more than one may name
            // this slot.
            GXTlutObj& t = s.tlut[u(0) % 20];
            t.lut = AsPointer(u(1));
            t.format = (uint16_t)u(2);
            t.entries = (uint16_t)u(3);
            TexturesDirty();
            break;
        }
        case kGXLoadLightObjImm:
        {
            // The light is named by a single bit, turned here into its index: 4 is 1 << 2, so slot
            // 2. A value that matches none of the first seven bits ends at slot 7.
            uint32_t slot = 0;
            while (slot < 7 && (1u << slot) != u(0))
            {
                ++slot;
            }
            GXLightObj& l = s.light[slot];
            l.color = AsColor(u(1));
            for (uint32_t i = 0; i < 3; ++i)
            {
                // Four vectors of three follow the colour: position from word 2, direction from 5,
                // angle coefficients from 8 and distance coefficients from 11.
                l.pos[i] = f(2 + i);
                l.dir[i] = f(5 + i);
                l.a[i] = f(8 + i);
                l.k[i] = f(11 + i);
            }
            break;
        }
        default:
            break;  // synchronisation and bookkeeping packets change nothing the GPU draws with
    }
}

// Vertex decoding.
uint32_t CompBytes(uint32_t type)
{
    return type == GX_U8 || type == GX_S8 ? 1u : type == GX_F32 ? 4u : 2u;
}

// Integers are multiplied by the scale the plan made from the format's fraction bits: with 8 of
// them the scale is 1/256, and a stored 384 becomes 1.5. Floats are returned as stored and ignore
// the scale. The memcpy calls allow for vertex data at odd addresses.
float Component(const uint8_t* p, uint32_t type, float scale)
{
    switch (type)
    {
        case GX_U8:
            return (float)p[0] * scale;
        case GX_S8:
            return (float)(int8_t)p[0] * scale;
        case GX_U16:
        {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return (float)v * scale;
        }
        case GX_S16:
        {
            int16_t v;
            std::memcpy(&v, p, 2);
            return (float)v * scale;
        }
        default:
        {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
}

// Widens each packed component to 0..255 first and then divides, so a full component gives exactly
// 1.0 in each format. Formats without alpha keep the 255 set at the start and come out opaque.
void DecodeColor(const uint8_t* p, uint32_t type, float out[4])
{
    uint32_t r = 255, g = 255, b = 255, a = 255;
    switch (type)
    {
        case GX_RGB565:
        {
            uint16_t v;
            std::memcpy(&v, p, 2);
            // Five bits go up to 31 and six up to 63, hence the different divisors: 0xF800 has red
            // 31, and 31 * 255 / 31 is 255.
            r = (v >> 11) * 255 / 31, g = ((v >> 5) & 63) * 255 / 63, b = (v & 31) * 255 / 31;
            break;
        }
        case GX_RGB8:
        case GX_RGBX8:
            r = p[0], g = p[1], b = p[2];
            break;
        case GX_RGBA4:
        {
            uint16_t v;
            std::memcpy(&v, p, 2);
            // Four bits widen by 17, because 15 * 17 is 255.
            r = (v >> 12) * 17, g = ((v >> 8) & 15) * 17, b = ((v >> 4) & 15) * 17, a = (v & 15) * 17;
            break;
        }
        case GX_RGBA6:
        {
            // Four six-bit components fill three bytes, first byte highest, so the value is put
            // together by hand; the 16-bit formats are read in the host's byte order instead.
            const uint32_t v = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
            r = (v >> 18) * 255 / 63, g = ((v >> 12) & 63) * 255 / 63, b = ((v >> 6) & 63) * 255 / 63,
            a = (v & 63) * 255 / 63;
            break;
        }
        default:
            r = p[0], g = p[1], b = p[2], a = p[3];
            break;
    }
    out[0] = (float)r / 255.0f, out[1] = (float)g / 255.0f, out[2] = (float)b / 255.0f, out[3] = (float)a / 255.0f;
}

// Bytes of one value of the attribute as the format describes it: a position of three shorts takes
// 6, a texture coordinate pair of floats 8. Attributes before the position are matrix indices and
// take one byte whatever the format says.
uint32_t DirectSize(const State& s, uint32_t fmt, uint32_t attr)
{
    const VtxAttrFmt& f = s.vtxFmt[fmt][attr];
    if (attr < GX_VA_POS)
    {
        return 1;
    }
    if (attr == GX_VA_POS)
    {
        return (f.count == GX_POS_XYZ ? 3u : 2u) * CompBytes(f.type);
    }
    if (attr == GX_VA_NRM)
    {
        return 3u * CompBytes(f.type);
    }
    if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1)
    {
        // Indexed by colour type, from GX_RGB565 to GX_RGBA8. A type beyond the table is sized as
        // the last, which matches the default case of DecodeColor.
        static const uint32_t kColorBytes[6] = {2, 3, 4, 2, 3, 4};
        return kColorBytes[f.type < 6 ? f.type : 5];
    }
    return (f.count == GX_TEX_ST ? 2u : 1u) * CompBytes(f.type);
}

// The fourth column is added, so the matrix's translation applies; MulVector below leaves it out,
// since moving an object must not turn its normals.
void MulPoint(const float m[3][4], const float in[3], float out[3])
{
    for (int r = 0; r < 3; ++r)
    {
        out[r] = m[r][0] * in[0] + m[r][1] * in[1] + m[r][2] * in[2] + m[r][3];
    }
}

void MulVector(const float m[3][4], const float in[3], float out[3])
{
    for (int r = 0; r < 3; ++r)
    {
        out[r] = m[r][0] * in[0] + m[r][1] * in[1] + m[r][2] * in[2];
    }
}

// Matrix ids count rows, three to a matrix, so dividing by 3 gives the slot: GX_TEXMTX0 + 6 is
// texture matrix 2. Ids below GX_TEXMTX0 select a position matrix, which a coordinate generator
// may use as well. The remainders keep the result inside the tables.
const float (*MatrixAt(const State& s, uint32_t id))[4]
{
    static const float kIdentity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    if (id >= GX_IDENTITY)
    {
        return kIdentity;
    }
    if (id >= GX_TEXMTX0)
    {
        return s.texMtx[((id - GX_TEXMTX0) / 3) % 10];
    }
    return s.posMtx[(id / 3) % 10];
}

// One lighting channel: material times (ambient plus the enabled lights), each term clamped to 0..1.
// kAlpha: the alpha channel (of out's fourth value), else the colour (its first three).
template <bool kAlpha>
void LightChannel(const State& s, const DrawPlan& plan, uint32_t chan, const float eye[3], const float normal[3],
                  const float* vtxColor, float out[4])
{
    // Colour and alpha of a channel have separate controls, the two alpha ones stored after the
    // two colour ones: channel 1's alpha uses entry 3.
    const ChanCtrl& c = s.chan[kAlpha ? chan + 2 : chan];
    const uint32_t lo = kAlpha ? 3 : 0, hi = kAlpha ? 4 : 3;
    const float* matRegF = plan.matReg[chan];
    const float* ambRegF = plan.ambReg[chan];
    const float* mat = c.matSrc == GX_SRC_VTX ? vtxColor : matRegF;
    // With lighting off the material passes through unchanged, whether it comes from the register
    // or the vertex.
    if (!c.enable)
    {
        for (uint32_t i = lo; i < hi; ++i)
        {
            out[i] = mat[i];
        }
        return;
    }
    const float* amb = c.ambSrc == GX_SRC_VTX ? vtxColor : ambRegF;
    // The sum starts at the ambient and is clamped after the last light, not after each one, so a
    // light with negative signed diffuse can still take from what the others add.
    float sum[4] = {amb[0], amb[1], amb[2], amb[3]};
    // Visits the set bits from the lowest up, each pass clearing the one just used: mask 0b0101
    // handles light 0, then light 2.
    for (uint32_t lights = c.lightMask & 0xFFu; lights != 0; lights &= lights - 1)
    {
        const uint32_t l = (uint32_t)__builtin_ctz(lights);
        const GXLightObj& light = s.light[l];
        float L[3] = {light.pos[0] - eye[0], light.pos[1] - eye[1], light.pos[2] - eye[2]};
        // The true distance is needed by the spot case below, after L has been scaled to unit
        // length.
        float dist = std::sqrt(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]);
        float atten = 1.0f;
        if (c.attnFn == GX_AF_SPEC)
        {
            // The position is a direction at infinity; the direction is the half-angle vector.
            const float len = std::sqrt(light.pos[0] * light.pos[0] + light.pos[1] * light.pos[1] +
                                        light.pos[2] * light.pos[2]);
            for (int k = 0; k < 3; ++k)
            {
                // A zero vector has no direction; leaving it zero makes its dot products 0 and
                // avoids dividing by zero.
                L[k] = len > 0 ? light.pos[k] / len : 0.0f;
            }
            const float nl = normal[0] * L[0] + normal[1] * L[1] + normal[2] * L[2];
            float ch = normal[0] * light.dir[0] + normal[1] * light.dir[1] + normal[2] * light.dir[2];
            ch = ch > 0 ? ch : 0;
            // The cosine with the half-angle goes through both quadratics. With a = (0, 0, 1), k =
            // (1, 0, 0) and a cosine of 0.5, the attenuation is 0.25 / 1 = 0.25.
            const float num = light.a[0] + light.a[1] * ch + light.a[2] * ch * ch;
            const float den = light.k[0] + light.k[1] * ch + light.k[2] * ch * ch;
            // A surface turned away from the light gets no highlight, even if its normal still
            // leans toward the half-angle vector.
            atten = nl > 0 && den != 0 ? num / den : 0.0f;
            atten = atten > 0 ? atten : 0;
        }
        else
        {
            for (int k = 0; k < 3; ++k)
            {
                L[k] = dist > 0 ? L[k] / dist : 0.0f;
            }
            // For other attenuation settings atten stays 1 and the light doesn't weaken with
            // distance.
            if (c.attnFn == GX_AF_SPOT)
            {
                // The spot's direction is kept negated: its dot with the vertex-to-light vector is the cosine.
                float cs = L[0] * light.dir[0] + L[1] * light.dir[1] + L[2] * light.dir[2];
                cs = cs > 0 ? cs : 0;
                float ang = light.a[0] + light.a[1] * cs + light.a[2] * cs * cs;
                ang = ang > 0 ? ang : 0;
                const float den = light.k[0] + light.k[1] * dist + light.k[2] * dist * dist;
                // The angle term over the distance term: with a = (1, 0, 0), k = (1, 0.1, 0) and a
                // distance of 10, that is 1 / 2 = 0.5.
                atten = den > 0 ? ang / den : 0.0f;
            }
        }
        float diffuse = 1.0f;
        if (c.diffFn != GX_DF_NONE)
        {
            diffuse = normal[0] * L[0] + normal[1] * L[1] + normal[2] * L[2];
            // GX_DF_CLAMP stops at zero, while the signed function lets a light behind the surface
            // subtract from the sum.
            if (c.diffFn == GX_DF_CLAMP && diffuse < 0)
            {
                diffuse = 0;
            }
        }
        const float* lc = plan.lightColor[l];
        for (uint32_t i = lo; i < hi; ++i)
        {
            sum[i] += lc[i] * diffuse * atten;
        }
    }
    for (uint32_t i = lo; i < hi; ++i)
    {
        // Ambient 0.2 plus a light adding 0.5 gives 0.7, so a material of 0.5 comes out as 0.35. A
        // sum of 1.6 is held at 1 and leaves the material as it is, so lighting can't brighten it.
        const float t = sum[i] < 0 ? 0 : sum[i] > 1 ? 1 : sum[i];
        out[i] = mat[i] * t;
    }
}

void ColorFloats(const GXColor& c, float out[4])
{
    out[0] = c.r / 255.0f, out[1] = c.g / 255.0f, out[2] = c.b / 255.0f, out[3] = c.a / 255.0f;
}

// The draw's plan: the attributes its vertices carry, in their order, and the colours lighting takes.
void PlanDraw(const State& s, uint32_t fmt, DrawPlan& plan)
{
    // Done before the early return below, as are the colours, so a draw that keeps its layout
    // still gets the current matrices and colours.
    for (uint32_t i = 0; i < 8; ++i)
    {
        plan.texMtx[i] = s.texGen[i].mtx;
    }
    // Both register colours and the eight lights are converted to 0..1 here, once, so that
    // LightChannel needn't do it for each vertex.
    if (plan.coloursStale)
    {
        for (uint32_t c = 0; c < 2; ++c)
        {
            ColorFloats(s.matColor[c], plan.matReg[c]);
            ColorFloats(s.ambColor[c], plan.ambReg[c]);
        }
        for (uint32_t l = 0; l < 8; ++l)
        {
            ColorFloats(s.light[l].color, plan.lightColor[l]);
        }
        plan.coloursStale = false;
    }
    // The format is compared as well as the flag, since two draws in a row can use different
    // formats with no packet in between.
    if (!plan.layoutStale && plan.fmt == fmt)
    {
        return;
    }
    plan.layoutStale = false;
    plan.fmt = fmt;
    plan.vertexSize = VertexSize(fmt);
    plan.attrCount = 0;
    // Attributes are entered in ascending order, which is the order their values have in a vertex;
    // DecodeVertex walks the list with one moving pointer and depends on it.
    for (uint32_t attr = 0; attr < GX_VA_MAX_ATTR; ++attr)
    {
        const uint8_t desc = s.vtxDesc[attr];
        if (desc == GX_NONE)
        {
            continue;
        }
        const VtxAttrFmt& f = s.vtxFmt[fmt][attr];
        VertexAttr& a = plan.attrs[plan.attrCount++];
        // Scale 1 and count 1 are placeholders for matrix indices and colours, whose decoding
        // doesn't use them; positions, normals and texture coordinates set their own below.
        a.attr = (uint8_t)attr, a.desc = desc, a.type = f.type, a.count = 1;
        a.size = DirectSize(s, fmt, attr);
        a.scale = 1.0f;
        a.base = static_cast<const uint8_t*>(s.arrayBase[attr]);
        a.stride = s.arrayStride[attr];
        if (attr == GX_VA_POS)
        {
            a.scale = 1.0f / (float)(1u << f.frac);
            a.count = f.count == GX_POS_XYZ ? 3 : 2;
        }
        else if (attr == GX_VA_NRM)
        {
            // Normals have fixed fractions: 6 bits for bytes, 14 for shorts.
            a.scale = f.type == GX_S8 || f.type == GX_U8 ? 1.0f / 64.0f : 1.0f / 16384.0f;
            a.count = 3;
        }
        else if (attr > GX_VA_CLR1)
        {
            a.scale = 1.0f / (float)(1u << f.frac);
            a.count = f.count == GX_TEX_ST ? 2 : 1;
        }
    }
}

// Reads one vertex of the current draw from p and runs the transform unit on it.
bool DecodeVertex(const uint8_t* p, RasterVertex& out)
{
    const State& s = gGpu->state;
    const DrawPlan& plan = gGpu->plan;
    uint32_t posSlot = s.currentMtx / 3;
    uint32_t texMtx[8];
    // Copied because a vertex may carry its own matrix indices, which must not leak into the plan
    // and so into the next vertex.
    std::memcpy(texMtx, plan.texMtx, sizeof(texMtx));
    float pos[3] = {0, 0, 0}, nrm[3] = {0, 0, 0}, tex[8][2] = {};
    // A vertex without a colour counts as white, so a channel that takes its material from the
    // vertex shows the light's own colour.
    float color[2][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}};
    for (uint32_t k = 0; k < plan.attrCount; ++k)
    {
        const VertexAttr& a = plan.attrs[k];
        const uint32_t attr = a.attr;
        const uint8_t* data = p;
        if (a.desc == GX_DIRECT)
        {
            p += a.size;
        }
        else
        {
            const uint32_t index = ReadIndex(p, a.desc);
            if (a.base == nullptr)
            {
                return false;
            }
            data = a.base + (size_t)index * a.stride;
            // The check reaches to the end of the element, not just its start: index 10 with
            // stride 12 and size 12 needs bytes up to 132 from the base.
            if (!ArrayInMemory(a.base, (uint32_t)(data - a.base) + a.size))
            {
                return false;
            }
        }
        if (attr == GX_VA_PNMTXIDX)
        {
            // Ids step by three rows up to GX_PNMTX9, so 27 gives slot 9, while 28 or 30 is
            // refused. Unlike MatrixAt, the lookups below don't wrap the slot.
            if (data[0] > GX_PNMTX9 || data[0] % 3 != 0)
            {
                return false;
            }
            posSlot = data[0] / 3u;
        }
        else if (attr < GX_VA_POS)
        {
            texMtx[attr - GX_VA_TEX0MTXIDX] = data[0];
        }
        else if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1)
        {
            DecodeColor(data, a.type, color[attr - GX_VA_CLR0]);
        }
        else
        {
            float* v = attr == GX_VA_POS ? pos : attr == GX_VA_NRM ? nrm : tex[attr - GX_VA_TEX0];
            // Components lie next to each other, so component i starts i * bytes in. A position or
            // texture coordinate with fewer components leaves the rest at zero.
            const uint32_t bytes = CompBytes(a.type);
            for (uint32_t i = 0; i < a.count; ++i)
            {
                v[i] = Component(data + i * bytes, a.type, a.scale);
            }
        }
    }
    for (uint32_t k = 0; k < 3; ++k)
    {
        // NaN is the one value unequal to itself. Found here, it is kept out of the matrices and
        // the rasterizer.
        if (!(pos[k] == pos[k]) || !(nrm[k] == nrm[k]))
        {
            return false;
        }
    }
    float eye[3], eyeN[3];
    MulPoint(s.posMtx[posSlot], pos, eye);
    // The same slot selects position and normal matrix, so both have to be loaded for a vertex to
    // be lit correctly.
    MulVector(s.nrmMtx[posSlot], nrm, eyeN);
    const float nl = std::sqrt(eyeN[0] * eyeN[0] + eyeN[1] * eyeN[1] + eyeN[2] * eyeN[2]);
    // The normal matrix may scale, and lighting reads the dot products as cosines, so the length
    // is brought back to 1. A zero normal, as for a vertex that has none, is left alone to avoid
    // dividing by zero.
    if (nl > 0)
    {
        eyeN[0] /= nl, eyeN[1] /= nl, eyeN[2] /= nl;
    }
    const float* pr = s.projection;
    if (pr[0] == GX_PERSPECTIVE)
    {
        // The projection is stored as its type and six values, not as a full matrix. In
        // perspective the second and fourth of those values multiply the eye z, and w is minus z:
        // the camera looks down negative z, so a point at z = -10 has w = 10.
        out.clip[0] = pr[1] * eye[0] + pr[2] * eye[2];
        out.clip[1] = pr[3] * eye[1] + pr[4] * eye[2];
        out.clip[2] = pr[5] * eye[2] + pr[6];
        out.clip[3] = -eye[2];
    }
    else
    {
        // Here the same two values are plain offsets, and w stays 1, so distance doesn't shrink
        // anything.
        out.clip[0] = pr[1] * eye[0] + pr[2];
        out.clip[1] = pr[3] * eye[1] + pr[4];
        out.clip[2] = pr[5] * eye[2] + pr[6];
        out.clip[3] = 1.0f;
    }
    out.eyeZ = eye[2];
    for (uint32_t c = 0; c < 2; ++c)
    {
        // Colour and alpha write separate parts of the same output. Both channels are worked out
        // whatever number is enabled, before the generators below that may read them.
        LightChannel<false>(s, plan, c, eye, eyeN, color[c], out.color[c]);
        LightChannel<true>(s, plan, c, eye, eyeN, color[c], out.color[c]);
    }
    // Generators run in ascending order because one may take the result of another as its source;
    // that only works for a lower-numbered one, already written for this vertex.
    for (uint32_t i = 0; i < s.numTexGens && i < GX_MAX_TEXCOORD; ++i)
    {
        const TexGen& g = s.texGen[i];
        // The third input is 1 except for positions and normals, so for a texture coordinate the
        // matrix's third column acts as a constant added to the fourth.
        float in[3] = {0, 0, 1};
        if (g.src == GX_TG_POS)
        {
            std::memcpy(in, pos, sizeof(in));
        }
        else if (g.src == GX_TG_NRM || g.src == GX_TG_BINRM || g.src == GX_TG_TANGENT)
        {
            std::memcpy(in, nrm, sizeof(in));
        }
        else if (g.src >= GX_TG_TEX0 && g.src <= GX_TG_TEX7)
        {
            in[0] = tex[g.src - GX_TG_TEX0][0], in[1] = tex[g.src - GX_TG_TEX0][1], in[2] = 1.0f;
        }
        else if (g.src >= GX_TG_TEXCOORD0 && g.src <= GX_TG_TEXCOORD6)
        {
            const float* t = out.tex[g.src - GX_TG_TEXCOORD0];
            in[0] = t[0], in[1] = t[1], in[2] = 1.0f;
        }
        else
        {
            const float* c = out.color[g.src == GX_TG_COLOR1 ? 1 : 0];
            in[0] = c[0], in[1] = c[1], in[2] = 1.0f;
        }
        float* t = out.tex[i];
        if (g.func == GX_TG_SRTG)
        {
            t[0] = out.color[0][0], t[1] = out.color[0][1], t[2] = 1.0f;
        }
        else if (g.func == GX_TG_MTX2x4 || g.func == GX_TG_MTX3x4)
        {
            const float(*m)[4] = MatrixAt(s, texMtx[i]);
            // A 3x4 generator keeps its computed third value; a 2x4 one sets it to 1.
            for (int r = 0; r < (g.func == GX_TG_MTX3x4 ? 3 : 2); ++r)
            {
                t[r] = m[r][0] * in[0] + m[r][1] * in[1] + m[r][2] * in[2] + m[r][3];
            }
            if (g.func == GX_TG_MTX2x4)
            {
                t[2] = 1.0f;
            }
        }
        else
        {
            // Emboss offsets: the source coordinates as they are.
            t[0] = in[0], t[1] = in[1], t[2] = 1.0f;
        }
    }
    return true;
}

// Hands the primitive the newest vertex completes to the rasterizer.
void AssembleLast()
{
    const auto& v = gGpu->vertices;
    const size_t n = v.size();
    if (!RasterEnabled())
    {
        return;
    }
    switch (gGpu->prim)
    {
        case GX_TRIANGLES:
            if (n % 3 == 0)
            {
                RasterTriangle(v[n - 3], v[n - 2], v[n - 1]);
            }
            break;
        case GX_QUADS:
            if (n % 4 == 0)
            {
                // The quad 0, 1, 2, 3 is split along the diagonal from 0 to 2 into 0, 1, 2 and 0,
                // 2, 3, which share its winding.
                RasterTriangle(v[n - 4], v[n - 3], v[n - 2]);
                RasterTriangle(v[n - 4], v[n - 2], v[n - 1]);
            }
            break;
        case GX_TRIANGLESTRIP:
            if (n >= 3)
            {
                // Every second triangle of a strip runs the other way round. Swapping two corners
                // restores the winding: vertices 0 to 3 give 0, 1, 2 and then 2, 1, 3. Without it
                // culling would drop half the strip.
                if ((n & 1) == 1)
                {
                    RasterTriangle(v[n - 3], v[n - 2], v[n - 1]);
                }
                else
                {
                    RasterTriangle(v[n - 2], v[n - 3], v[n - 1]);
                }
            }
            break;
        case GX_TRIANGLEFAN:
            if (n >= 3)
            {
                RasterTriangle(v[0], v[n - 2], v[n - 1]);
            }
            break;
        case GX_LINES:
            if (n % 2 == 0)
            {
                RasterLine(v[n - 2], v[n - 1]);
            }
            break;
        case GX_LINESTRIP:
            if (n >= 2)
            {
                RasterLine(v[n - 2], v[n - 1]);
            }
            break;
        default:
            // Points need no count: each vertex is complete in itself.
            RasterPoint(v[n - 1]);
            break;
    }
}

// One bit for each texture map the current stages read, so BeginDraw prepares no others: stages
// using maps 1 and 3 give 0b1010.
uint32_t MapsUsed(const State& s)
{
    uint32_t maps = 0;
    for (uint32_t i = 0; i < s.numTevStages; ++i)
    {
        const TevStage& t = s.tev[i];
        // The test comes before the mask below, which would turn the null value into the number of
        // a real map.
        if (t.map != GX_TEXMAP_NULL && (t.map & GX_TEX_DISABLE) == 0)
        {
            maps |= 1u << (t.map & 7);
        }
    }
    for (uint32_t i = 0; i < s.numIndStages && i < 4; ++i)
    {
        maps |= 1u << (s.ind[i].map & 7);  // an indirect stage reads its map too
    }
    return maps;
}

// Sets up the draw whose header was just read; its vertices then come through TakeVertex one at a
// time. Returns false if the draw can't be drawn, yet vertexSize and remaining are set even then,
// so that a caller can step over its bytes.
bool BeginDraw(uint32_t op, uint32_t count)
{
    const State& s = gGpu->state;
    // The opcode's upper five bits are the primitive and its lower three the vertex format: 0x93
    // is primitive 0x90 with format 3.
    gGpu->prim = op & 0xF8u;
    gGpu->fmt = op & 7u;
    gGpu->remaining = count;
    PlanDraw(s, gGpu->fmt, gGpu->plan);
    gGpu->vertexSize = gGpu->plan.vertexSize;
    gGpu->vertices.clear();
    // A draw of zero vertices is over at once; otherwise TakeVertex would count remaining down
    // from 0 and wrap around.
    gGpu->inDraw = count != 0;
    gGpu->spoiled = s.vtxDesc[GX_VA_POS] == GX_NONE || gGpu->vertexSize > 256;
    if (RasterEnabled())
    {
        // Once per draw is enough, as no register packet is read between a draw's header and its
        // last vertex.
        PrepareTextures(s, MapsUsed(s));
        RasterDrawBegins();
    }
    return !gGpu->spoiled;
}

// A vertex the recorder let through but that reads what is no longer there (memory changed before the
// GPU came to it) spoils its draw: the rest of the draw is consumed and not drawn.
void TakeVertex(const uint8_t* p)
{
    if (!RasterEnabled())
    {
        if (--gGpu->remaining == 0)
        {
            gGpu->inDraw = false;
        }
        return;  // nothing is drawn: the transform unit has nothing to do
    }
    // The slot is added first and decoded in place, so AssembleLast finds the newest vertex at the
    // end of the list.
    gGpu->vertices.emplace_back();
    // Once spoiled, no later vertex is decoded. Primitives completed before the bad vertex have
    // already gone to the rasterizer and stay drawn.
    if (!gGpu->spoiled && !DecodeVertex(p, gGpu->vertices.back()))
    {
        gGpu->spoiled = true;
    }
    if (!gGpu->spoiled)
    {
        AssembleLast();
    }
    if (--gGpu->remaining == 0)
    {
        gGpu->inDraw = false;
    }
}

// A display list: draws only (the recorder refused anything else when it was built, and checked it
// against the vertex layout when it was called); a list changed since is drawn as far as it still reads.
void RunList(const uint8_t* list, uint32_t size)
{
    uint32_t at = 0;
    while (at < size)
    {
        const uint8_t op = list[at];
        // Zero bytes are no-ops, such as the padding at the end of a list.
        if (op == 0)
        {
            ++at;
            continue;
        }
        if (op < GX_QUADS || at + 3 > size)
        {
            return;
        }
        uint16_t count;
        std::memcpy(&count, list + at + 1, 2);
        at += 3;
        // The order matters: BeginDraw sets the vertexSize that the bounds check uses. The sum is
        // done in 64 bits so that a large count can't wrap below size. A draw reaching past the
        // end is dropped whole, and the list ends there.
        if (!BeginDraw(op, count) || at + (uint64_t)count * gGpu->vertexSize > size)
        {
            // BeginDraw may have left the draw open. Unless it is closed here, GpuConsume would
            // take the ring bytes after the list command for its vertices.
            gGpu->inDraw = false;
            return;
        }
        for (uint32_t i = 0; i < count; ++i)
        {
            TakeVertex(list + at);
            at += gGpu->vertexSize;
        }
        gGpu->inDraw = false;
    }
}

// Copies n ring bytes at offset (below ringSize) into out.
void RingRead(const uint8_t* ring, uint32_t ringSize, uint32_t offset, uint8_t* out, uint32_t n)
{
    // The part up to the ring's end is copied first, then the rest from its start: with ringSize
    // 16, offset 14 and n 5, that is 2 bytes and then 3. n must not exceed ringSize.
    const uint32_t first = n < ringSize - offset ? n : ringSize - offset;
    std::memcpy(out, ring + offset, first);
    std::memcpy(out + first, ring, n - first);
}
}  // namespace

// The reference holds until the next GpuReset, which frees this state and builds another.
State& GpuState()
{
    return gGpu->state;
}

// Starts over with a new Gpu, so a half-read draw and the cached plan go too. The framebuffer and
// the prepared textures lie outside the Gpu and have to be cleared separately.
void GpuReset()
{
    gGpu->~Gpu();
    std::free(gGpu);
    gGpu = NewGpu();
    gGpu->state.initialized = true;
    ClearEfb();
    TexturesDirty();
}

// Reads commands from position from up to target and returns how far it got. Positions are running
// byte counts, not places in the ring. A command or vertex not wholly below target is left unread,
// and the caller passes the returned position as from once more has been written. An open draw
// carries over in gGpu between the calls.
uint64_t GpuConsume(const uint8_t* ring, uint32_t ringSize, uint64_t from, uint64_t target)
{
    if (!RasterEnabled())
    {
        return target;  // nothing is drawn: the packets change nothing anyone reads
    }
    ReplayScope replay;
    uint64_t at = from;
    // With a ring of 1024 bytes, position 2058 lies at offset 10.
    uint32_t offset = (uint32_t)(from % ringSize);  // at's place in the ring, moved along with it
    auto advance = [&](uint32_t n)
    {
        at += n;
        offset += n;
        while (offset >= ringSize)
        {
            offset -= ringSize;
        }
    };
    uint8_t buf[256];
    // The n bytes at the read position: in the ring where they lie in one piece, else copied into buf.
    auto bytesAt = [&](uint32_t n) -> const uint8_t*
    {
        if (n <= ringSize - offset)
        {
            return ring + offset;
        }
        RingRead(ring, ringSize, offset, buf, n);
        return buf;
    };
    while (at < target)
    {
        // Tested before any opcode is read, since vertex data has no marker of its own and a
        // coordinate byte could look like a command.
        if (gGpu->inDraw)
        {
            if (at + gGpu->vertexSize > target)
            {
                break;
            }
            uint8_t vertex[256];
            const uint8_t* v = ring + offset;  // in one piece unless the ring wraps within it
            if (gGpu->vertexSize > ringSize - offset)
            {
                RingRead(ring, ringSize, offset, vertex, gGpu->vertexSize);
                v = vertex;
            }
            TakeVertex(v);
            advance(gGpu->vertexSize);
            continue;
        }
        const uint8_t op = ring[offset];
        if (op == 0x00 || op == 0x48)
        {
            advance(1);  // no-op, vertex-cache invalidation
            continue;
        }
        if (op == 0x10)
        {
            if (at + 5 > target)
            {
                break;
            }
            uint32_t header;
            // The header follows the opcode: the number of values in its upper half, the call's
            // number plus 0x8000 in its lower half. 0x00028005 means call 5 with 2 values, 13
            // bytes altogether.
            std::memcpy(&header, bytesAt(5) + 1, 4);
            const uint32_t count = header >> 16;
            // Nothing has been consumed yet, so leaving here makes the next call start again at
            // the opcode.
            if (at + 5 + count * 4 > target)
            {
                break;
            }
            uint8_t values[32 * 4];
            if (count > 32)
            {
                Refuse("GX", "the GPU met a packet of %u values in the FIFO, more than any call writes", count);
            }
            // The values can begin past the wrap even when the opcode is before it: in a ring of
            // 1024, an opcode at 1021 puts them at offset 2.
            const uint32_t valuesAt = offset + 5 < ringSize ? offset + 5 : offset + 5 - ringSize;
            const uint8_t* words = ring + valuesAt;  // in place unless the ring wraps within them
            if (count * 4 > ringSize - valuesAt)
            {
                RingRead(ring, ringSize, valuesAt, values, count * 4);
                words = values;
            }
            Replay((header & 0xFFFFu) - 0x8000u, words, count);
            // Moves on after Replay has returned, since words may point straight into the ring.
            advance(5 + count * 4);
            continue;
        }
        if (op == 0x40)
        {
            if (at + 9 > target)
            {
                break;
            }
            // Opcode, list address and size in bytes. The list is run to its end here, within this
            // one command, so it can't be left half done between calls.
            const uint8_t* b = bytesAt(9);
            uint32_t address, size;
            std::memcpy(&address, b + 1, 4);
            std::memcpy(&size, b + 5, 4);
            RunList(static_cast<const uint8_t*>(AsPointer(address)), size);
            advance(9);
            continue;
        }
        // Opcodes from GX_QUADS up are draws: the opcode, then a 16-bit vertex count. The vertices
        // follow and are taken by the inDraw branch above.
        if (op >= GX_QUADS)
        {
            if (at + 3 > target)
            {
                break;
            }
            uint16_t count;
            std::memcpy(&count, bytesAt(3) + 1, 2);
            // The result is left aside on purpose: the vertices of a spoiled draw are still in the
            // ring and have to be consumed, whereas RunList can simply give up its list.
            BeginDraw(op, count);
            advance(3);
            continue;
        }
        Refuse("GX", "the GPU met byte 0x%02x in the FIFO, which no call writes", op);  // the stand-in's own fault
    }
    return at;
}

// Tells whether size bytes from p lie in one piece of a single arena bank, by looking up the first
// and the last byte. An empty range passes.
bool InOneBank(const void* p, uint32_t size)
{
    uint32_t bank = 0, offset = 0, bankEnd = 0, offsetEnd = 0;
    const bool in = platform::os::ArenaOffset(p, &bank, &offset);
    if (size == 0)
    {
        return true;
    }
    const bool inEnd = platform::os::ArenaOffset(static_cast<const uint8_t*>(p) + size - 1, &bankEnd, &offsetEnd);
    if (!in && !inEnd)
    {
        // Host memory (tests' own buffers): unless it runs into a bank, the host's checks hold.
        return true;
    }
    // Both ends must be in the same bank and as far apart there as in the address space: 16 bytes
    // at offset 100 have to end at offset 115. A range with one end outside the banks fails.
    return in && inEnd && bank == bankEnd && offsetEnd == offset + size - 1;
}
}  // namespace gx
}  // namespace platform
