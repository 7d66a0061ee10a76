// The rasterizer of the graphics stand-in: clipping, culling, viewport and scissor, perspective-correct
// interpolation, the TEV stages, alpha compare, fog, depth, blending and the pixel formats of the
// embedded frame buffer. Edges are in 1/16 pixel fixed point and the colour arithmetic is integer, so
// the same frame gives the same pixels on any machine.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>

#include "Platform/GX/GXRaster.h"

namespace platform
{
namespace gx
{
namespace
{
// The interpolated attributes of a vertex, from eyeZ on: eye depth, two colours, eight coordinates.
const uint32_t kAttrs = 1 + 8 + 3 * GX_MAX_TEXCOORD;
static_assert(sizeof(RasterVertex) == (4 + kAttrs) * sizeof(float), "vertex attributes are contiguous");

const float* Attrs(const RasterVertex& v)
{
    return &v.eyeZ;
}
float* Attrs(RasterVertex& v)
{
    return &v.eyeZ;
}

uint32_t* gColor = nullptr;  // RGBA, red in the top byte
uint32_t* gDepth = nullptr;  // 24 bits
bool gRasterEnabled = true;
uint64_t gPixels = 0;  // fragments shaded
bool gRasterSettingRead = false;

void EnsureBuffers()
{
    if (gColor == nullptr)
    {
        // Four words more: a row's last four pixels are read at once even where fewer remain.
        gColor = static_cast<uint32_t*>(std::calloc(kEfbWidth * kEfbHeight + 4, 4));
        gDepth = static_cast<uint32_t*>(std::calloc(kEfbWidth * kEfbHeight + 4, 4));
        if (gColor == nullptr || gDepth == nullptr)
        {
            std::abort();
        }
    }
}

// A vertex after projection: screen position in 1/16 pixels, depth 0..1 and attributes divided by w.
struct ScreenVertex
{
    int32_t x, y;
    float z;
    float invW;
    float a[kAttrs];
};

RasterVertex Lerp(const RasterVertex& p, const RasterVertex& q, float t, uint32_t n)
{
    RasterVertex r;
    for (int i = 0; i < 4; ++i)
    {
        r.clip[i] = p.clip[i] + (q.clip[i] - p.clip[i]) * t;
    }
    const float* a = Attrs(p);
    const float* b = Attrs(q);
    float* o = Attrs(r);
    for (uint32_t i = 0; i < n; ++i)
    {
        o[i] = a[i] + (b[i] - a[i]) * t;
    }
    return r;
}

// Clip planes in homogeneous space: near (z >= -w), far (z <= 0), and the guard band in x and y.
const float kGuard = 4.0f;
float PlaneDistance(const RasterVertex& v, int plane)
{
    const float* c = v.clip;
    switch (plane)
    {
        case 0:
            return c[2] + c[3];
        case 1:
            return -c[2];
        case 2:
            return kGuard * c[3] - c[0];
        case 3:
            return kGuard * c[3] + c[0];
        case 4:
            return kGuard * c[3] - c[1];
        default:
            return kGuard * c[3] + c[1];
    }
}

uint32_t ActiveAttrs(const State& s)
{
    const uint32_t maxGens = GX_MAX_TEXCOORD;
    return 9 + 3 * (s.numTexGens < maxGens ? s.numTexGens : maxGens);
}

bool Project(const State& s, const RasterVertex& v, ScreenVertex& out, uint32_t n)
{
    if (!(v.clip[3] > 1e-20f))
    {
        return false;
    }
    const float iw = 1.0f / v.clip[3];
    const float* vp = s.viewport;
    const float sx = vp[0] + vp[2] * 0.5f * (1.0f + v.clip[0] * iw) - (float)s.scissorOffset[0];
    const float sy = vp[1] + vp[3] * 0.5f * (1.0f - v.clip[1] * iw) - (float)s.scissorOffset[1];
    if (!(std::fabs(sx) < 60000.0f && std::fabs(sy) < 60000.0f))
    {
        return false;
    }
    out.x = (int32_t)std::lround(sx * 16.0f);
    out.y = (int32_t)std::lround(sy * 16.0f);
    float z01 = v.clip[2] * iw + 1.0f;
    z01 = z01 < 0 ? 0 : z01 > 1 ? 1 : z01;
    out.z = vp[4] + (vp[5] - vp[4]) * z01;
    out.invW = iw;
    const float* a = Attrs(v);
    for (uint32_t i = 0; i < n; ++i)
    {
        out.a[i] = a[i] * iw;
    }
    return true;
}

// Per-pixel work.
struct Fragment
{
    int32_t x, y;
    uint32_t z;
    float attrs[kAttrs + 3];  // divided back by w (and room for a last group of four)
    float lod[GX_MAX_TEXCOORD];
};

// The comparison functions' bits say which of less, equal and greater pass (never 0 ... always 7); any other
// value passes everything, as always. Without a branch: a pixel loop tests every pixel with it.
inline __attribute__((always_inline)) bool Compare(uint32_t func, uint32_t a, uint32_t b)
{
    static_assert(GX_LESS == 1 && GX_EQUAL == 2 && GX_GREATER == 4 && GX_LEQUAL == 3 && GX_NEQUAL == 5 &&
                      GX_GEQUAL == 6 && GX_ALWAYS == 7,
                  "the functions are masks of less, equal and greater");
    const uint32_t passes = func > GX_ALWAYS ? (uint32_t)GX_ALWAYS : func;
    return ((passes >> ((uint32_t)(a > b) + (uint32_t)(a >= b))) & 1u) != 0;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// The constant a stage's KONST input selects: fractions of one, or a channel of a K colour.
void Konst(const State& s, uint32_t csel, uint32_t asel, int32_t out[4])
{
    static const int32_t kFractions[8] = {255, 223, 191, 159, 128, 96, 64, 32};
    auto channel = [&](uint32_t sel, uint32_t fallbackChannel) -> int32_t
    {
        (void)fallbackChannel;
        const GXColor& k = s.kColor[sel & 3];
        const uint8_t ch[4] = {k.r, k.g, k.b, k.a};
        return ch[(sel >> 2) & 3];
    };
    if (csel < 8)
    {
        out[0] = out[1] = out[2] = kFractions[csel];
    }
    else if (csel >= 0x0C && csel <= 0x0F)
    {
        const GXColor& k = s.kColor[csel - 0x0C];
        out[0] = k.r, out[1] = k.g, out[2] = k.b;
    }
    else if (csel >= 0x10)
    {
        out[0] = out[1] = out[2] = channel(csel - 0x10, 0);
    }
    else
    {
        out[0] = out[1] = out[2] = 0;
    }
    if (asel < 8)
    {
        out[3] = kFractions[asel];
    }
    else if (asel >= 0x10)
    {
        out[3] = channel(asel - 0x10, 3);
    }
    else
    {
        out[3] = 0;
    }
}

// a*(1-c) + b*c with c in 0..255 taken as 0..1.
int32_t TevLerp(int32_t a, int32_t b, int32_t c)
{
    a &= 255, b &= 255, c &= 255;  // a, b and c are 8-bit inputs
    const int32_t c1 = c + (c >> 7);
    return (a * (256 - c1) + b * c1 + 128) >> 8;
}

// Comparison operations: d plus c where a compares as asked with b.
bool TevCompare(uint32_t op, const int32_t* a, const int32_t* b, uint32_t channel)
{
    const bool eq = (op & 1) != 0;
    uint32_t av = 0, bv = 0;
    switch (op)
    {
        case 8:
        case 9:
            av = (uint32_t)a[0], bv = (uint32_t)b[0];
            break;
        case 10:
        case 11:
            av = (uint32_t)a[1] << 8 | (uint32_t)a[0], bv = (uint32_t)b[1] << 8 | (uint32_t)b[0];
            break;
        case 12:
        case 13:
            av = (uint32_t)a[2] << 16 | (uint32_t)a[1] << 8 | (uint32_t)a[0];
            bv = (uint32_t)b[2] << 16 | (uint32_t)b[1] << 8 | (uint32_t)b[0];
            break;
        default:
            av = (uint32_t)a[channel], bv = (uint32_t)b[channel];
            break;
    }
    return eq ? av == bv : av > bv;
}

struct StagePlan
{
    uint32_t map;  // 0xFF: none
    float texWidth, texHeight;
    bool projected;  // coordinates of a 3 x 4 matrix: divided by q
    bool indirect;   // an indirect stage offsets the coordinate
    bool levelZero;  // the map has no levels of detail to choose from: its first level is sampled as it is
    TextureView view;  // that level
    QuadSampling quadSampling;  // QuadSamplingOf(view)
    bool readsTex, readsRas, readsKonst;  // an input of either combiner takes the texel, the rasterized colour, the K colour
    int32_t chan;  // -1: no rasterized colour
    uint8_t texSwap[4], rasSwap[4];
    bool rasIdentity, texIdentity;  // the swap table keeps every channel where it is
    uint8_t colorSlot[4], alphaSlot[4];
    bool colorAlpha[4];
    bool direct[4];  // the input's colour and alpha are one slot's (its lanes as they stand)
    bool allDirect;  // every input is
    bool aZero;      // a is zero in every channel: the lerp is b c
    bool bothUsual;  // both combiners are d + lerp(a, b, c)
    bool passD;      // and a, b and c are zero in every channel, d one slot's lanes: the result is that slot
    bool alphaTakesD;  // both usual, the alpha's a, b and c zero: its result is its d (the colour's inputs one slot each)
    bool colorReplicates;  // a colour input is an alpha in every channel
    // Made from the above for the pixels: where each input's channels come from (a, b, c, d, each RGBA, as
    // indices into the flat sources), how each combiner works, and where its result goes.
    uint8_t gather[16];
    uint8_t colorMode, alphaMode;  // a Combiner
    uint8_t colorDest, alphaDest;  // registers 0..3
    // The same stage for RunTev's four channels at once, in 16-bit lanes R, G, B, A (and again in the upper four,
    // for a second pixel): the stage's K colour, and for each lane its combiner's sign of the lerp (-1:
    // subtract), bias, scale (1, 2 or 4), halving (-1: divide by 2), comparison (-1: d + (a op b ? c : 0)) and
    // clamp.
    __m128i konstVec, negate, bias, scale, halve, compare, lo, hi;
};

// How a combiner works out its channels: the usual d + lerp(a, b, c), a comparison, or the whole formula.
enum Combiner : uint8_t
{
    kCombineUsual,
    kCombineCompare,
    kCombineGeneral,
};

// The TEV stages: out is the final PREV register, 0..255. Each input is a slot of the pixel's sources
// (registers, texture, rasterized colour, constants), its colour or its alpha replicated, as the plan made
// for the primitive says.
enum Slot
{
    kSlotPrev,
    kSlotReg0,
    kSlotReg1,
    kSlotReg2,
    kSlotTex,
    kSlotRas,
    kSlotKonst,
    kSlotOne,
    kSlotHalf,
    kSlotZero,
    kSlotCount
};

struct PixelState
{
    const State* s;
    uint32_t maps[GX_MAX_TEVSTAGE];  // 0xFF: none
    bool lod[GX_MAX_TEXCOORD];
    bool any;
    int32_t konst[GX_MAX_TEVSTAGE][4];
    StagePlan plan[GX_MAX_TEVSTAGE];
    int32_t initial[10][4];  // the sources before the first stage: registers and constants
    // The pixels' sources (the slots below, four channels each): the constants set once per primitive, the
    // registers at each pixel, texture, rasterized colour and K colour at each stage.
    alignas(16) mutable int32_t sources[10 * 4];
    __m128i slotInit[kSlotCount];  // RunTev's slots before the first stage, in both halves
    // One stage of usual combiners, no indirect offset: its pixels read the registers before any stage writes
    // them, and its K colour is the primitive's, so they set only texture and rasterized colour.
    bool pairs;  // stages that RunTevQuad takes, no level of detail: the pixels are shaded four at a time
    uint8_t regsWritten;  // for those: bit r set where a stage writes register r (PREV is 0)
    bool rasOnce;         // and every stage reading the rasterized colour reads channel rasOnceChan (-1: none)
    int32_t rasOnceChan;
    bool rasterizedOnly;  // and one stage passes a channel's rasterized colour into PREV: the pixels' colour is it
    // A stage whose texel, black, makes the pixel leave the frame buffer as it is (-1: none): the last stage's
    // colour is its texel times something, added to or taken from the frame buffer, and neither alpha nor
    // depth is written (a light's or a shadow's projected texture outside its cone).
    int32_t blackKeeps;
    bool oneUsualStage;
    bool stageToPrev;    // and both its combiners clamp to bytes into PREV: their results are the pixel's
    bool alphaAlways;    // the alpha compare passes every alpha
    const bool* alphaPasses;  // else its answer for each alpha 0..255
    int32_t alphaAbove;  // and where it passes just the alphas above a value (0..255), that value; else -1
    bool blendOver;      // source alpha over inverse source alpha, no destination alpha: WritePixel's usual case
    bool blendNone;      // no blending and no destination alpha: the stages' colour is stored as it is
    bool blendAdd;       // one and one (a light added), no destination alpha
    bool blendSubtract;  // the frame buffer less the source (a shadow), no destination alpha
    bool pairLanes;      // one of the four above, in a format of 8 or 6 bits a channel, no fog: FinishQuad
    uint32_t writeMask;  // the frame buffer bits the colour and alpha updates let a pixel write
    // The state FinishPixel reads at every pixel, taken once: the pixels' stores could alias the state.
    bool zWrite;         // the depth test is on and updates the buffer
    bool zBefore;        // and the depth is written before the alpha compare
    bool fog;
    uint32_t pixelFmt;
};

void ColorSource(uint32_t arg, uint8_t* slot, bool* alpha)
{
    static const uint8_t kSlots[16] = {kSlotPrev, kSlotPrev, kSlotReg0, kSlotReg0, kSlotReg1, kSlotReg1,
                                       kSlotReg2, kSlotReg2, kSlotTex,  kSlotTex,  kSlotRas,  kSlotRas,
                                       kSlotOne,  kSlotHalf, kSlotKonst, kSlotZero};
    *slot = kSlots[arg & 15];
    *alpha = arg < 12 && (arg & 1) != 0;
}

uint8_t AlphaSource(uint32_t arg)
{
    static const uint8_t kSlots[8] = {kSlotPrev, kSlotReg0, kSlotReg1, kSlotReg2, kSlotTex, kSlotRas, kSlotKonst, kSlotZero};
    return kSlots[arg & 7];
}

// The offset in texels an indirect stage gives a TEV stage: its map sampled at its coordinate (divided by
// its scale), the alpha byte for s and the intensity (blue) byte for t, less 128 where biased, through the
// stage's matrix and times 2 to its exponent.
void IndirectOffset(const State& s, const TevStage& t, const Fragment& f, float* du, float* dv)
{
    const IndStage& ind = s.ind[t.indStage];
    const float* tc = f.attrs + 9 + 3 * ind.coord;
    const uint32_t map = ind.map & 7;
    const float w = (float)TextureWidth(map), h = (float)TextureHeight(map);
    int32_t texel[4];
    SampleTexture(map, tc[0] / (float)(1u << ind.scaleS) * w, tc[1] / (float)(1u << ind.scaleT) * h, 0.0f,
                  texel);
    const float os = (float)(texel[3] - ((t.indBias & 1) != 0 ? 128 : 0));
    const float ot = (float)(texel[2] - ((t.indBias & 2) != 0 ? 128 : 0));
    const IndMtx& m = s.indMtx[(t.indMtx - 1) % 3];
    const float scale = std::ldexp(1.0f, m.exp);
    *du = (m.m[0][0] * os + m.m[0][1] * ot) * scale;
    *dv = (m.m[1][0] * os + m.m[1][1] * ot) * scale;
}

// Where a comparison passes, for RunTev's lanes (a and b its 8-bit inputs): the lane's own channel for the
// per-channel operations, else one value of the red, green-red or blue-green-red channels for every lane.
__m128i ComparePass(uint32_t op, __m128i a, __m128i b)
{
    if (op < 8 || op > 13)
    {
        return (op & 1) != 0 ? _mm_cmpeq_epi16(a, b) : _mm_cmpgt_epi16(a, b);
    }
    const int32_t aa[3] = {_mm_extract_epi16(a, 0), _mm_extract_epi16(a, 1), _mm_extract_epi16(a, 2)};
    const int32_t bb[3] = {_mm_extract_epi16(b, 0), _mm_extract_epi16(b, 1), _mm_extract_epi16(b, 2)};
    return _mm_set1_epi16(TevCompare(op, aa, bb, 0) ? -1 : 0);
}

// ComparePass for two pixels, one in each half's four 16-bit lanes: the per-channel operations lane by lane,
// the red, green-red and blue-green-red ones each pixel's one answer in its four lanes (the channels compared
// from the most significant down: a lane holds its own answer or, where equal, the one of the lane below).
inline __attribute__((always_inline)) __m128i PairComparePass(uint32_t op, __m128i a, __m128i b)
{
    const __m128i gt = _mm_cmpgt_epi16(a, b), eq = _mm_cmpeq_epi16(a, b);
    if (op < 8 || op > 13)
    {
        return (op & 1) != 0 ? eq : gt;
    }
    const bool equal = (op & 1) != 0;
    __m128i v = equal ? eq : gt;
    if (op >= 10)
    {
        v = equal ? _mm_and_si128(eq, _mm_slli_epi64(v, 16)) : _mm_or_si128(gt, _mm_and_si128(eq, _mm_slli_epi64(v, 16)));
    }
    if (op >= 12)
    {
        v = equal ? _mm_and_si128(eq, _mm_slli_epi64(v, 16)) : _mm_or_si128(gt, _mm_and_si128(eq, _mm_slli_epi64(v, 16)));
    }
    if (op >= 12)
    {
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 2, 2, 2)), _MM_SHUFFLE(2, 2, 2, 2));
    }
    if (op >= 10)
    {
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(1, 1, 1, 1)), _MM_SHUFFLE(1, 1, 1, 1));
    }
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 0, 0, 0)), _MM_SHUFFLE(0, 0, 0, 0));
}

// The texture sample of a stage's map at the fragment's coordinate, through the stage's swap table, as 16-bit
// lanes R, G, B, A (the upper four zero).
inline __attribute__((always_inline)) __m128i StageTexel(const State& s, const StagePlan& plan, const TevStage& t, const Fragment& f)
{
    const float* tc = f.attrs + 9 + 3 * t.coord;
    float du = 0.0f, dv = 0.0f;
    if (plan.indirect)
    {
        IndirectOffset(s, t, f, &du, &dv);
    }
    float u, v;
    if (plan.projected)
    {
        const float q = tc[2] != 0 ? tc[2] : 1.0f;
        u = tc[0] / q * plan.texWidth + du, v = tc[1] / q * plan.texHeight + dv;
    }
    else
    {
        u = tc[0] * plan.texWidth + du, v = tc[1] * plan.texHeight + dv;
    }
    __m128i lanes;
    if (plan.levelZero)
    {
        lanes = SampleViewLanes(plan.view, u, v);
    }
    else
    {
        alignas(16) int32_t raw[4];
        SampleTexture(plan.map, u, v, f.lod[t.coord], raw);
        lanes = _mm_packs_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(raw)), _mm_setzero_si128());
    }
    if (plan.texIdentity)
    {
        return lanes;
    }
    alignas(16) int16_t raw[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(raw), lanes);
    return _mm_setr_epi16(raw[plan.texSwap[0]], raw[plan.texSwap[1]], raw[plan.texSwap[2]], raw[plan.texSwap[3]], 0, 0,
                          0, 0);
}

// A rasterized colour (0..1) as bytes (v * 255 + 0.5, truncated, within 0..255), in 16-bit lanes R, G, B, A
// (the upper four zero).
inline __m128i RasterizedLanes(const float* c)
{
    const __m128i i = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(c), _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
    const __m128i zero = _mm_setzero_si128();
    return _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(i, zero), zero), _mm_set1_epi16(255));
}

// The rasterized colour of a stage's channel as bytes, through the stage's swap table.
inline void StageRasterized(const StagePlan& plan, const Fragment& f, int32_t* ras)
{
    const __m128i lanes = _mm_unpacklo_epi16(RasterizedLanes(f.attrs + 1 + 4 * plan.chan), _mm_setzero_si128());
    if (plan.rasIdentity)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ras), lanes);
        return;
    }
    int32_t raw[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(raw), lanes);
    ras[0] = raw[plan.rasSwap[0]], ras[1] = raw[plan.rasSwap[1]];
    ras[2] = raw[plan.rasSwap[2]], ras[3] = raw[plan.rasSwap[3]];
}

// The stages when there is one, of usual combiners: what RunTev computes, without the register traffic.
inline __attribute__((always_inline)) void RunOneUsualStage(const PixelState& ps, const Fragment& f, int32_t out[4])
{
    const State& s = *ps.s;
    const StagePlan& plan = ps.plan[0];
    const TevStage& t = s.tev[0];
    int32_t* const src = ps.sources;
    if (plan.map != 0xFF)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(src + 4 * kSlotTex),
                         _mm_unpacklo_epi16(StageTexel(s, plan, t, f), _mm_setzero_si128()));
    }
    if (plan.chan >= 0)
    {
        StageRasterized(plan, f, src + 4 * kSlotRas);
    }
    const uint8_t* g = plan.gather;
    if (ps.stageToPrev)
    {
        const int32_t v0 = src[g[12]] + TevLerp(src[g[0]], src[g[4]], src[g[8]]);
        const int32_t v1 = src[g[13]] + TevLerp(src[g[1]], src[g[5]], src[g[9]]);
        const int32_t v2 = src[g[14]] + TevLerp(src[g[2]], src[g[6]], src[g[10]]);
        const int32_t v3 = src[g[15]] + TevLerp(src[g[3]], src[g[7]], src[g[11]]);
        out[0] = Clamp(v0, 0, 255), out[1] = Clamp(v1, 0, 255), out[2] = Clamp(v2, 0, 255), out[3] = Clamp(v3, 0, 255);
        return;
    }
    const bool clampColor = t.colorOp[3] != 0, clampAlpha = t.alphaOp[3] != 0;
    for (int c = 0; c < 4; ++c)
    {
        int32_t v = src[g[12 + c]] + TevLerp(src[g[c]], src[g[4 + c]], src[g[8 + c]]);
        const bool toByte = c < 3 ? clampColor : clampAlpha;
        v = toByte ? Clamp(v, 0, 255) : Clamp(v, -1024, 1023);
        const bool toPrev = (c < 3 ? plan.colorDest : plan.alphaDest) == 0;
        out[c] = Clamp(toPrev ? v : ps.initial[0][c], 0, 255);
    }
}

// A stage's inputs a, b, c and d from the slots (the colour combiner's in R, G, B, a colour or its alpha
// replicated; the alpha combiner's in A), their 8-bit values and the combiners' result before the comparison
// and the clamp. Lane by lane: one pixel in the lower four 16-bit lanes, or two pixels.
struct StageLanes
{
    __m128i in[4], a8, b8, c8, r;
};
inline __attribute__((always_inline)) void CombineStage(const StagePlan& plan, const __m128i* slot, __m128i rgb,
                                                        __m128i alpha, StageLanes& o)
{
    const __m128i m255 = _mm_set1_epi16(255);
    auto input = [&](int k)
    {
        if (plan.direct[k])
        {
            return slot[plan.colorSlot[k]];
        }
        const __m128i c = slot[plan.colorSlot[k]];
        const __m128i colour =
            plan.colorAlpha[k] ? _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3)) : c;
        return _mm_or_si128(_mm_and_si128(colour, rgb), _mm_and_si128(slot[plan.alphaSlot[k]], alpha));
    };
    if (plan.allDirect)
    {
        o.in[0] = slot[plan.colorSlot[0]], o.in[1] = slot[plan.colorSlot[1]];
        o.in[2] = slot[plan.colorSlot[2]], o.in[3] = slot[plan.colorSlot[3]];
    }
    else
    {
        o.in[0] = input(0), o.in[1] = input(1), o.in[2] = input(2), o.in[3] = input(3);
    }
    // a (1 - c) + b c on the 8-bit inputs: each product and their sum stay below 2^16.
    o.a8 = _mm_and_si128(o.in[0], m255), o.b8 = _mm_and_si128(o.in[1], m255), o.c8 = _mm_and_si128(o.in[2], m255);
    const __m128i c1 = _mm_add_epi16(o.c8, _mm_srli_epi16(o.c8, 7));
    const __m128i bc = _mm_mullo_epi16(o.b8, c1);
    const __m128i weighted =
        plan.aZero ? bc : _mm_add_epi16(_mm_mullo_epi16(o.a8, _mm_sub_epi16(_mm_set1_epi16(256), c1)), bc);
    const __m128i lerp = _mm_srli_epi16(_mm_add_epi16(weighted, _mm_set1_epi16(128)), 8);
    if (plan.bothUsual)
    {
        o.r = _mm_add_epi16(o.in[3], lerp);  // no sign, bias or scale
        return;
    }
    // d +/- lerp + bias, scaled, or halved rounding away from zero.
    const __m128i v = _mm_sub_epi16(_mm_xor_si128(lerp, plan.negate), plan.negate);
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(o.in[3], v), plan.bias);
    const __m128i sign = _mm_srai_epi16(sum, 15);
    const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(sum, sign), sign);
    const __m128i half = _mm_srli_epi16(_mm_add_epi16(magnitude, _mm_set1_epi16(1)), 1);
    const __m128i halved = _mm_sub_epi16(_mm_xor_si128(half, sign), sign);
    o.r = _mm_or_si128(_mm_andnot_si128(plan.halve, _mm_mullo_epi16(sum, plan.scale)), _mm_and_si128(plan.halve, halved));
}

// A stage's result, clamped as the stage says, into its colour and alpha destinations.
inline __attribute__((always_inline)) void StoreStage(const StagePlan& plan, __m128i* slot, __m128i r, __m128i rgb,
                                                      __m128i alpha)
{
    r = _mm_min_epi16(_mm_max_epi16(r, plan.lo), plan.hi);
    __m128i& cout = slot[plan.colorDest];
    cout = _mm_or_si128(_mm_andnot_si128(rgb, cout), _mm_and_si128(rgb, r));
    __m128i& aout = slot[plan.alphaDest];
    aout = _mm_or_si128(_mm_andnot_si128(alpha, aout), _mm_and_si128(alpha, r));
}

void RunTev(const PixelState& ps, const Fragment& f, int32_t out[4])
{
    if (ps.oneUsualStage)
    {
        RunOneUsualStage(ps, f, out);
        return;
    }
    const State& s = *ps.s;
    // The slots (registers, texture, rasterized colour, K colour and the constants) as 16-bit lanes: every
    // value stays within -1024..1023 before the scale, and within 16 bits after it.
    __m128i slot[kSlotCount];
    std::memcpy(slot, ps.slotInit, sizeof(slot));
    const __m128i zero = _mm_setzero_si128(), m255 = _mm_set1_epi16(255);
    const __m128i rgb = _mm_setr_epi16(-1, -1, -1, 0, 0, 0, 0, 0), alpha = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, 0);
    for (uint32_t i = 0; i < s.numTevStages; ++i)
    {
        const StagePlan& plan = ps.plan[i];
        const TevStage& t = s.tev[i];
        slot[kSlotTex] = plan.map != 0xFF ? StageTexel(s, plan, t, f) : zero;
        if (plan.chan < 0)
        {
            slot[kSlotRas] = zero;
        }
        else if (plan.rasIdentity)
        {
            slot[kSlotRas] = RasterizedLanes(f.attrs + 1 + 4 * plan.chan);
        }
        else
        {
            int32_t ras[4];
            StageRasterized(plan, f, ras);
            slot[kSlotRas] = _mm_setr_epi16((int16_t)ras[0], (int16_t)ras[1], (int16_t)ras[2], (int16_t)ras[3], 0, 0, 0, 0);
        }
        slot[kSlotKonst] = plan.konstVec;
        StageLanes l;
        CombineStage(plan, slot, rgb, alpha, l);
        if (plan.colorMode == kCombineCompare || plan.alphaMode == kCombineCompare)
        {
            const __m128i pass = _mm_or_si128(_mm_and_si128(ComparePass(t.colorOp[0], l.a8, l.b8), rgb),
                                              _mm_and_si128(ComparePass(t.alphaOp[0], l.a8, l.b8), alpha));
            const __m128i compared = _mm_add_epi16(l.in[3], _mm_and_si128(l.c8, pass));
            l.r = _mm_or_si128(_mm_andnot_si128(plan.compare, l.r), _mm_and_si128(plan.compare, compared));
        }
        StoreStage(plan, slot, l.r, rgb, alpha);
    }
    const __m128i prev = _mm_min_epi16(_mm_max_epi16(slot[kSlotPrev], zero), m255);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(prev, zero));
}

// Four neighbouring pixels of a row, their attributes laid out by attribute: a[i] holds attribute i (as
// Fragment::attrs) of each of the four, as each pixel would work it out on its own. Only the attributes the
// stages read are set.
struct Quad
{
    alignas(16) float a[kAttrs][4];
};

// The texels a stage of a pair plan (PixelState::pairs: one level, no offset, no swap) samples for the quad's
// pixels 0, 1 (first) and 2, 3 (second), at the quad's coordinate c (s, t, q): each lane's operations are the
// ones a single pixel makes, (s / q) w or s w (its + 0 left out).
inline __attribute__((always_inline)) void QuadStageTexels(const StagePlan& plan, const Quad& q, uint32_t c, __m128i out[2])
{
    __m128 sv = _mm_load_ps(q.a[c]), tv = _mm_load_ps(q.a[c + 1]);
    if (plan.projected)
    {
        // q, or one where q is zero (no number stays no number).
        const __m128 qv = _mm_load_ps(q.a[c + 2]);
        const __m128 nonZero = _mm_cmpneq_ps(qv, _mm_setzero_ps());
        const __m128 qs = _mm_or_ps(_mm_and_ps(nonZero, qv), _mm_andnot_ps(nonZero, _mm_set1_ps(1.0f)));
        sv = _mm_div_ps(sv, qs), tv = _mm_div_ps(tv, qs);
    }
    // The pixel's sum with a zero offset only makes a -0 +0, which samples the same.
    const __m128 u = _mm_mul_ps(sv, _mm_set1_ps(plan.texWidth));
    const __m128 v = _mm_mul_ps(tv, _mm_set1_ps(plan.texHeight));
    SampleViewQuadLanes(plan.view, plan.quadSampling, u, v, out);
}

// The rasterized colour of channel chan of the quad's pixels as bytes (v * 255 + 0.5, truncated, within
// 0..255): pixels 0, 1 in out[0] and 2, 3 in out[1], each in 16-bit lanes R, G, B, A.
inline __attribute__((always_inline)) void QuadRasterized(const Quad& q, int32_t chan, __m128i out[2])
{
    const __m128 k255 = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    const uint32_t c = 1 + 4 * (uint32_t)chan;
    auto bytes = [&](uint32_t i) __attribute__((always_inline))
    { return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_load_ps(q.a[c + i]), k255), half)); };
    const __m128i rg = _mm_packs_epi32(bytes(0), bytes(1)), ba = _mm_packs_epi32(bytes(2), bytes(3));
    const __m128i rbrb = _mm_unpacklo_epi16(rg, ba), gaga = _mm_unpackhi_epi16(rg, ba);  // R0 B0 R1 B1..., G0 A0...
    const __m128i zero = _mm_setzero_si128(), m255 = _mm_set1_epi16(255);
    out[0] = _mm_min_epi16(_mm_max_epi16(_mm_unpacklo_epi16(rbrb, gaga), zero), m255);
    out[1] = _mm_min_epi16(_mm_max_epi16(_mm_unpackhi_epi16(rbrb, gaga), zero), m255);
}

// RunTev for a quad's four pixels, two at a time: pixels 0, 1 in the lower and upper four 16-bit lanes of
// out[0], pixels 2, 3 in out[1]. Every step is the same lane by lane, so each pixel comes out as RunTev gives
// it. For plans of no indirect offset, swap tables that keep the channels and textures of one
// level (PixelState::pairs). keptTexels: the samples of the stage PixelState::blackKeeps names, when it names
// one. slot: the two halves' slots, as ps.slotInit has them but for texture, rasterized colour and K colour
// (which every stage sets before it reads them) and the registers the stages write (set here). Returns PREV
// (0..255).
inline __attribute__((always_inline)) void RunTevQuad(const PixelState& ps, const Quad& q, const __m128i* keptTexels,
                                                      __m128i (*slot)[kSlotCount], __m128i out[2])
{
    const State& s = *ps.s;
    const uint32_t written = ps.regsWritten;
    if (written == 1)
    {
        slot[0][kSlotPrev] = slot[1][kSlotPrev] = ps.slotInit[kSlotPrev];  // the usual: only PREV
    }
    else
    {
        for (uint32_t r = 0; r < 4; ++r)
        {
            if ((written >> r & 1) != 0)
            {
                slot[0][r] = slot[1][r] = ps.slotInit[r];
            }
        }
    }
    const __m128i zero = _mm_setzero_si128(), m255 = _mm_set1_epi16(255);
    const __m128i rgb = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0), alpha = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
    int32_t rasChan = -1;  // the channel whose rasterized colour ras holds
    __m128i ras[2] = {zero, zero};
    if (ps.rasOnce)
    {
        // Every stage that reads the rasterized colour reads the same channel's (or none's): set once.
        if (ps.rasOnceChan >= 0)
        {
            QuadRasterized(q, ps.rasOnceChan, ras);
        }
        else
        {
            ras[0] = ras[1] = zero;
        }
        slot[0][kSlotRas] = ras[0], slot[1][kSlotRas] = ras[1];
    }
    const uint32_t stages = s.numTevStages;
    for (uint32_t i = 0; i < stages; ++i)
    {
        const StagePlan& plan = ps.plan[i];
        const TevStage& t = s.tev[i];
        __m128i tex[2];
        __m128i* const s0 = slot[0];
        __m128i* const s1 = slot[1];
        if (plan.readsTex)  // a stage sets what it reads: the others' values stand unread
        {
            if ((int32_t)i == ps.blackKeeps)
            {
                tex[0] = keptTexels[0], tex[1] = keptTexels[1];
            }
            else if (plan.map != 0xFF)
            {
                QuadStageTexels(plan, q, 9 + 3 * t.coord, tex);
            }
            else
            {
                tex[0] = tex[1] = zero;
            }
            s0[kSlotTex] = tex[0], s1[kSlotTex] = tex[1];
        }
        if (!ps.rasOnce && plan.readsRas)
        {
            if (plan.chan >= 0 && plan.chan != rasChan)
            {
                QuadRasterized(q, plan.chan, ras);
                rasChan = plan.chan;
            }
            const bool withRas = plan.chan >= 0;
            s0[kSlotRas] = withRas ? ras[0] : zero, s1[kSlotRas] = withRas ? ras[1] : zero;
        }
        if (plan.readsKonst)
        {
            s0[kSlotKonst] = s1[kSlotKonst] = plan.konstVec;
        }
        // The stage's decisions once for both halves.
        __m128i r0, r1;
        if (plan.passD)
        {
            r0 = s0[plan.colorSlot[3]], r1 = s1[plan.colorSlot[3]];  // d + lerp(0, 0, 0), the lerp's rounding giving 0
        }
        else if (plan.allDirect && plan.bothUsual)
        {
            // d + lerp(a, b, c), as CombineStage works it out.
            const __m128i m255 = _mm_set1_epi16(255), k256 = _mm_set1_epi16(256), k128 = _mm_set1_epi16(128);
            const uint8_t ia = plan.colorSlot[0], ib = plan.colorSlot[1], ic = plan.colorSlot[2], id = plan.colorSlot[3];
            auto lerp = [&](const __m128i* sl) __attribute__((always_inline))
            {
                const __m128i c8 = _mm_and_si128(sl[ic], m255);
                const __m128i c1 = _mm_add_epi16(c8, _mm_srli_epi16(c8, 7));
                const __m128i bc = _mm_mullo_epi16(_mm_and_si128(sl[ib], m255), c1);
                const __m128i weighted =
                    plan.aZero ? bc : _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(sl[ia], m255), _mm_sub_epi16(k256, c1)), bc);
                return _mm_add_epi16(sl[id], _mm_srli_epi16(_mm_add_epi16(weighted, k128), 8));
            };
            r0 = lerp(s0), r1 = lerp(s1);
        }
        else if (plan.alphaTakesD)
        {
            // The colour's d + lerp(a, b, c) on the colour slots' lanes (an alpha input replicated), then the alpha
            // lane d's: what CombineStage gives where the alpha's a, b and c are zero.
            const __m128i m255 = _mm_set1_epi16(255), k256 = _mm_set1_epi16(256), k128 = _mm_set1_epi16(128);
            auto combine = [&](const __m128i* sl, bool replicates) __attribute__((always_inline))
            {
                auto in = [&](int k) __attribute__((always_inline))
                {
                    const __m128i c = sl[plan.colorSlot[k]];
                    return replicates && plan.colorAlpha[k]
                               ? _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3))
                               : c;
                };
                const __m128i c8 = _mm_and_si128(in(2), m255);
                const __m128i c1 = _mm_add_epi16(c8, _mm_srli_epi16(c8, 7));
                const __m128i bc = _mm_mullo_epi16(_mm_and_si128(in(1), m255), c1);
                const __m128i weighted =
                    plan.aZero ? bc : _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(in(0), m255), _mm_sub_epi16(k256, c1)), bc);
                const __m128i r = _mm_add_epi16(in(3), _mm_srli_epi16(_mm_add_epi16(weighted, k128), 8));
                return _mm_or_si128(_mm_and_si128(r, rgb), _mm_and_si128(sl[plan.alphaSlot[3]], alpha));
            };
            if (plan.colorReplicates)
            {
                r0 = combine(s0, true), r1 = combine(s1, true);
            }
            else
            {
                r0 = combine(s0, false), r1 = combine(s1, false);  // each input one slot's lanes as they stand
            }
        }
        else
        {
            StageLanes l0, l1;
            CombineStage(plan, s0, rgb, alpha, l0);
            CombineStage(plan, s1, rgb, alpha, l1);
            r0 = l0.r, r1 = l1.r;
            if (plan.colorMode == kCombineCompare || plan.alphaMode == kCombineCompare)
            {
                // d + (a op b ? c : 0) where the stage compares, as RunTev works it out for each pixel.
                auto compared = [&](const StageLanes& l) __attribute__((always_inline))
                {
                    const __m128i pass = _mm_or_si128(_mm_and_si128(PairComparePass(t.colorOp[0], l.a8, l.b8), rgb),
                                                      _mm_and_si128(PairComparePass(t.alphaOp[0], l.a8, l.b8), alpha));
                    const __m128i sum = _mm_add_epi16(l.in[3], _mm_and_si128(l.c8, pass));
                    return _mm_or_si128(_mm_andnot_si128(plan.compare, l.r), _mm_and_si128(plan.compare, sum));
                };
                r0 = compared(l0), r1 = compared(l1);
            }
        }
        if (plan.colorDest == plan.alphaDest)
        {
            // The colour and alpha masks of a pair cover every lane: the register is the result.
            s0[plan.colorDest] = _mm_min_epi16(_mm_max_epi16(r0, plan.lo), plan.hi);
            s1[plan.colorDest] = _mm_min_epi16(_mm_max_epi16(r1, plan.lo), plan.hi);
            continue;
        }
        StoreStage(plan, s0, r0, rgb, alpha);
        StoreStage(plan, s1, r1, rgb, alpha);
    }
    out[0] = _mm_min_epi16(_mm_max_epi16(slot[0][kSlotPrev], zero), m255);
    out[1] = _mm_min_epi16(_mm_max_epi16(slot[1][kSlotPrev], zero), m255);
}

bool AlphaTest(const State& s, int32_t alpha)
{
    const uint8_t* ac = s.alphaCompare;
    const bool a = Compare(ac[0], (uint32_t)alpha, ac[1]);
    const bool b = Compare(ac[3], (uint32_t)alpha, ac[4]);
    switch (ac[2])
    {
        case GX_AOP_AND:
            return a && b;
        case GX_AOP_OR:
            return a || b;
        case GX_AOP_XOR:
            return a != b;
        default:
            return a == b;
    }
}

// The alpha compare's answer for each alpha, for the compare in force (worked out again when it changes), and
// where it passes just the alphas above a value (0..255), that value in *above, else -1.
const bool* AlphaPasses(const State& s, int32_t* above)
{
    static uint8_t key[sizeof(s.alphaCompare)];
    static bool pass[256];
    static int32_t threshold = -1;
    static bool made = false;
    if (!made || std::memcmp(key, s.alphaCompare, sizeof(key)) != 0)
    {
        std::memcpy(key, s.alphaCompare, sizeof(key));
        for (int32_t a = 0; a < 256; ++a)
        {
            pass[a] = AlphaTest(s, a);
        }
        int32_t first = 0;  // the first alpha that passes (256: none)
        while (first < 256 && !pass[first])
        {
            ++first;
        }
        bool rest = first > 0;
        for (int32_t a = first; a < 256 && rest; ++a)
        {
            rest = pass[a];
        }
        threshold = rest ? first - 1 : -1;
        made = true;
    }
    *above = threshold;
    return pass;
}

void ApplyFog(const State& s, const Fragment& f, int32_t c[4])
{
    const uint32_t type = s.fogType;
    if (type == GX_FOG_NONE)
    {
        return;
    }
    float ze;
    if (type < GX_FOG_ORTHO_LIN)
    {
        ze = -f.attrs[0];
    }
    else
    {
        ze = s.fog[2] + (s.fog[3] - s.fog[2]) * ((float)f.z / 16777215.0f);
    }
    float t = (ze - s.fog[0]) / (s.fog[1] - s.fog[0]);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    float k;
    switch (type & 7)
    {
        case 4:
            k = 1.0f - std::exp2(-8.0f * t);
            break;
        case 5:
            k = 1.0f - std::exp2(-8.0f * t * t);
            break;
        case 6:
            k = std::exp2(-8.0f * (1.0f - t));
            break;
        case 7:
            k = std::exp2(-8.0f * (1.0f - t) * (1.0f - t));
            break;
        default:
            k = t;
            break;
    }
    const int32_t w = (int32_t)(k * 256.0f + 0.5f);
    const int32_t fog[3] = {s.fogColor.r, s.fogColor.g, s.fogColor.b};
    for (int i = 0; i < 3; ++i)
    {
        c[i] = (c[i] * (256 - w) + fog[i] * w + 128) >> 8;
    }
}

inline __attribute__((always_inline)) int32_t Factor(uint32_t factor, bool isSource, const int32_t src[4],
                                                     const int32_t dst[4], int channel)
{
    switch (factor)
    {
        case GX_BL_ZERO:
            return 0;
        case GX_BL_ONE:
            return 255;
        case GX_BL_SRCCLR:  // the other side's colour
            return isSource ? dst[channel] : src[channel];
        case GX_BL_INVSRCCLR:
            return 255 - (isSource ? dst[channel] : src[channel]);
        case GX_BL_SRCALPHA:
            return src[3];
        case GX_BL_INVSRCALPHA:
            return 255 - src[3];
        case GX_BL_DSTALPHA:
            return dst[3];
        default:
            return 255 - dst[3];
    }
}

// v / 255 rounded, for v up to 2 x 255 x 255.
int32_t Div255(int32_t v)
{
    const int32_t t = v + 128;
    return (t + (t >> 8)) >> 8;
}

// src * sf + dst * df; inlined where the factors are known, so their switches fold away.
inline __attribute__((always_inline)) void Blend(uint32_t sf, uint32_t df, const int32_t src[4], const int32_t dst[4],
                                                 int32_t out[4])
{
    for (int c = 0; c < 4; ++c)
    {
        const int32_t v = src[c] * Factor(sf, true, src, dst, c) + dst[c] * Factor(df, false, src, dst, c);
        out[c] = Clamp(Div255(v), 0, 255);
    }
}

int32_t LogicOp(uint32_t op, int32_t s, int32_t d)
{
    uint32_t r;
    const uint32_t a = (uint32_t)s, b = (uint32_t)d;
    switch (op)
    {
        case GX_LO_CLEAR:
            r = 0;
            break;
        case GX_LO_AND:
            r = a & b;
            break;
        case GX_LO_REVAND:
            r = a & ~b;
            break;
        case GX_LO_COPY:
            r = a;
            break;
        case GX_LO_INVAND:
            r = ~a & b;
            break;
        case GX_LO_NOOP:
            r = b;
            break;
        case GX_LO_XOR:
            r = a ^ b;
            break;
        case GX_LO_OR:
            r = a | b;
            break;
        case GX_LO_NOR:
            r = ~(a | b);
            break;
        case GX_LO_EQUIV:
            r = ~(a ^ b);
            break;
        case GX_LO_INV:
            r = ~b;
            break;
        case GX_LO_REVOR:
            r = a | ~b;
            break;
        case GX_LO_INVCOPY:
            r = ~a;
            break;
        case GX_LO_INVOR:
            r = ~a | b;
            break;
        case GX_LO_NAND:
            r = ~(a & b);
            break;
        default:
            r = 255;
            break;
    }
    return (int32_t)(r & 255);
}

// What the frame buffer keeps of a colour in the current pixel format.
inline uint32_t StoreColor(uint32_t format, const int32_t c[4])
{
    uint32_t r = (uint32_t)c[0], g = (uint32_t)c[1], b = (uint32_t)c[2], a = (uint32_t)c[3];
    switch (format)
    {
        case GX_PF_RGBA6_Z24:
            r = (r & 0xFC) | (r >> 6), g = (g & 0xFC) | (g >> 6), b = (b & 0xFC) | (b >> 6), a = (a & 0xFC) | (a >> 6);
            break;
        case GX_PF_RGB565_Z16:
            r = (r & 0xF8) | (r >> 5), g = (g & 0xFC) | (g >> 6), b = (b & 0xF8) | (b >> 5), a = 255;
            break;
        default:
            a = 255;
            break;
    }
    return r << 24 | g << 16 | b << 8 | a;
}

// A depth within 0..1 as 24 bits: times 2^24 - 1, rounded. Near 1 the sum rounds up to 2^24 in a float,
// past the largest depth the buffer holds (its clear value), so it is held at 2^24 - 1. No number stays as
// it converts.
inline uint32_t DepthWord(float z)
{
    const float v = z * 16777215.0f + 0.5f;
    return (uint32_t)(int32_t)(16777215.0f < v ? 16777215.0f : v);
}
inline __attribute__((always_inline)) __m128i DepthWords(__m128 z)
{
    const __m128 v = _mm_add_ps(_mm_mul_ps(z, _mm_set1_ps(16777215.0f)), _mm_set1_ps(0.5f));
    return _mm_cvttps_epi32(_mm_min_ps(_mm_set1_ps(16777215.0f), v));  // a no-number v is the result
}

uint32_t StoreDepth(uint32_t format, uint32_t z)
{
    return format == GX_PF_RGB565_Z16 ? (z & 0xFFFF00u) | (z >> 16) : z;
}

void WritePixel(const State& s, uint32_t at, const int32_t src[4])
{
    uint32_t& px = gColor[at];
    const int32_t dst[4] = {(int32_t)(px >> 24), (int32_t)(px >> 16 & 255), (int32_t)(px >> 8 & 255),
                            (int32_t)(px & 255)};
    int32_t out[4];
    switch (s.blend[0])
    {
        case GX_BM_BLEND:
            if (s.blend[1] == GX_BL_SRCALPHA && s.blend[2] == GX_BL_INVSRCALPHA)
            {
                const int32_t a = src[3];
                for (int c = 0; c < 4; ++c)
                {
                    out[c] = Div255(src[c] * a + dst[c] * (255 - a));
                }
                break;
            }
            // The pairs the engine's materials and passes set, each with its factors known.
            switch (s.blend[1] << 3 | s.blend[2])
            {
                case GX_BL_ONE << 3 | GX_BL_ONE:
                    Blend(GX_BL_ONE, GX_BL_ONE, src, dst, out);
                    break;
                case GX_BL_SRCALPHA << 3 | GX_BL_ONE:
                    Blend(GX_BL_SRCALPHA, GX_BL_ONE, src, dst, out);
                    break;
                case GX_BL_INVDSTALPHA << 3 | GX_BL_ONE:
                    Blend(GX_BL_INVDSTALPHA, GX_BL_ONE, src, dst, out);
                    break;
                case GX_BL_ONE << 3 | GX_BL_ZERO:
                    Blend(GX_BL_ONE, GX_BL_ZERO, src, dst, out);
                    break;
                case GX_BL_INVSRCALPHA << 3 | GX_BL_SRCALPHA:
                    Blend(GX_BL_INVSRCALPHA, GX_BL_SRCALPHA, src, dst, out);
                    break;
                case GX_BL_ZERO << 3 | GX_BL_SRCCLR:
                    Blend(GX_BL_ZERO, GX_BL_SRCCLR, src, dst, out);
                    break;
                case GX_BL_SRCCLR << 3 | GX_BL_ZERO:
                    Blend(GX_BL_SRCCLR, GX_BL_ZERO, src, dst, out);
                    break;
                default:
                    Blend(s.blend[1], s.blend[2], src, dst, out);
                    break;
            }
            break;
        case GX_BM_SUBTRACT:
            for (int c = 0; c < 4; ++c)
            {
                out[c] = Clamp(dst[c] - src[c], 0, 255);
            }
            break;
        case GX_BM_LOGIC:
            for (int c = 0; c < 4; ++c)
            {
                out[c] = LogicOp(s.blend[3], src[c], dst[c]);
            }
            break;
        default:
            std::memcpy(out, src, sizeof(out));
            break;
    }
    if (s.dstAlphaEnable)
    {
        out[3] = s.dstAlpha;
    }
    const uint32_t stored = StoreColor(s.pixelFmt, out);
    uint32_t mask = (s.colorUpdate ? 0xFFFFFF00u : 0u) | (s.alphaUpdate ? 0xFFu : 0u);
    if (s.pixelFmt != GX_PF_RGBA6_Z24)
    {
        mask |= s.colorUpdate ? 0xFFu : 0u;  // no alpha plane: it reads as opaque
    }
    px = (px & ~mask) | (stored & mask);
}

// WritePixel for the primitive's pixels: its usual case, source alpha over the frame buffer, worked out here.
inline __attribute__((always_inline)) void WritePrimitivePixel(const PixelState& ps, uint32_t at, const int32_t src[4])
{
    if (ps.blendNone)
    {
        uint32_t& px = gColor[at];
        px = (px & ~ps.writeMask) | (StoreColor(ps.s->pixelFmt, src) & ps.writeMask);
        return;
    }
    const uint32_t format = ps.s->pixelFmt;
    const bool lanes = format == GX_PF_RGBA6_Z24 || format == GX_PF_RGB8_Z24;
    if (!(ps.blendOver || (lanes && (ps.blendAdd || ps.blendSubtract))))
    {
        WritePixel(*ps.s, at, src);
        return;
    }
    uint32_t& px = gColor[at];
    if (!lanes)
    {
        const int32_t a = src[3], ia = 255 - a;
        int32_t out[4];
        out[0] = Div255(src[0] * a + (int32_t)(px >> 24) * ia);
        out[1] = Div255(src[1] * a + (int32_t)(px >> 16 & 255) * ia);
        out[2] = Div255(src[2] * a + (int32_t)(px >> 8 & 255) * ia);
        out[3] = Div255(src[3] * a + (int32_t)(px & 255) * ia);
        const uint32_t stored = StoreColor(format, out);
        px = (px & ~ps.writeMask) | (stored & ps.writeMask);
        return;
    }
    // The four channels at once in 16-bit lanes (R, G, B, A), as Div255 and StoreColor work them out: the
    // weighted sum is at most 255 x 255, and with Div255's roundings it stays below 2^16.
    const __m128i zero = _mm_setzero_si128();
    const __m128i s16 = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), zero);
    const __m128i d16 = _mm_shufflelo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128((int)px), zero), _MM_SHUFFLE(0, 1, 2, 3));
    __m128i t;
    if (ps.blendAdd)
    {
        // Div255 of 255 (s + d) is s + d: the sum, clamped to a byte.
        t = _mm_min_epi16(_mm_add_epi16(s16, d16), _mm_set1_epi16(255));
    }
    else if (ps.blendSubtract)
    {
        t = _mm_subs_epu16(d16, s16);  // d - s, at least 0
    }
    else
    {
        const __m128i a = _mm_set1_epi16((short)src[3]), ia = _mm_set1_epi16((short)(255 - src[3]));
        t = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(s16, a), _mm_mullo_epi16(d16, ia)), _mm_set1_epi16(128));
        t = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    }
    if (format == GX_PF_RGBA6_Z24)
    {
        t = _mm_or_si128(_mm_and_si128(t, _mm_set1_epi16(0xFC)), _mm_srli_epi16(t, 6));
    }
    else
    {
        t = _mm_or_si128(t, _mm_setr_epi16(0, 0, 0, 255, 0, 0, 0, 0));  // no alpha plane: opaque
    }
    const uint32_t stored =
        (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(_mm_shufflelo_epi16(t, _MM_SHUFFLE(0, 1, 2, 3)), zero));
    px = (px & ~ps.writeMask) | (stored & ps.writeMask);
}

// A pixel whose stages run (a flat primitive's rows are FlatRow's).
// A pixel after its stages gave c (a flat primitive's rows are FlatRow's).
// The caller counts the pixel.
inline __attribute__((always_inline)) void FinishPixel(const PixelState& ps, const Fragment& f, int32_t c[4])
{
    const uint32_t at = (uint32_t)f.y * kEfbWidth + (uint32_t)f.x;
    // The caller has made the depth test (a pixel failing it never comes here); what is left is its write,
    // before or after the alpha compare as GXSetZCompLoc says (the stages do not read depths).
    if (ps.zWrite && ps.zBefore)
    {
        gDepth[at] = StoreDepth(ps.pixelFmt, f.z);
    }
    if (!ps.alphaAlways && !ps.alphaPasses[c[3]])
    {
        return;
    }
    if (ps.zWrite && !ps.zBefore)
    {
        gDepth[at] = StoreDepth(ps.pixelFmt, f.z);
    }
    if (ps.fog)
    {
        ApplyFog(*ps.s, f, c);
    }
    WritePrimitivePixel(ps, at, c);
}

inline __attribute__((always_inline)) void ShadePixel(const PixelState& ps, const Fragment& f)
{
    int32_t c[4];
    RunTev(ps, f, c);
    ++gPixels;
    FinishPixel(ps, f, c);
}

// FinishPixel for the four pixels of a quad from at on (PixelState::pairLanes), with depths z, their colours c
// (pixels 0, 1 in c[0], 2, 3 in c[1], 16-bit lanes R, G, B, A); bit k of live: pixel k is drawn. The depth
// writes, the blends (as WritePrimitivePixel works them out) and the stores four pixels at a time under the
// masks of the pixels drawn and of those that pass the alpha compare (the others are stored back as they
// were). The caller counts the pixels.
inline __attribute__((always_inline)) void FinishQuad(const PixelState& ps, uint32_t at, __m128i z, int32_t live,
                                                      const __m128i* c)
{
    const __m128i bit = _mm_setr_epi32(1, 2, 4, 8);
    auto laneMask = [&](int32_t bits) __attribute__((always_inline))
    { return _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(bits), bit), bit); };
    int32_t pass = live;
    if (ps.alphaAbove >= 0)
    {
        // The alphas above the threshold: each alpha (16-bit lanes 3 and 7 of a half) tops the 32-bit lanes 1 and 3,
        // whose signs give the pixels' bits in order.
        const __m128i above = _mm_set1_epi16((short)ps.alphaAbove);
        const __m128 m0 = _mm_castsi128_ps(_mm_cmpgt_epi16(c[0], above)), m1 = _mm_castsi128_ps(_mm_cmpgt_epi16(c[1], above));
        pass &= _mm_movemask_ps(_mm_shuffle_ps(m0, m1, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    else if (!ps.alphaAlways)
    {
        const bool* const ok = ps.alphaPasses;
        pass &= (ok[_mm_extract_epi16(c[0], 3)] ? 1 : 0) | (ok[_mm_extract_epi16(c[0], 7)] ? 2 : 0) |
                (ok[_mm_extract_epi16(c[1], 3)] ? 4 : 0) | (ok[_mm_extract_epi16(c[1], 7)] ? 8 : 0);
    }
    if (ps.zWrite)
    {
        const int32_t written = ps.zBefore ? live : pass;
        if (written != 0)
        {
            __m128i depth = z;
            if (ps.pixelFmt == GX_PF_RGB565_Z16)
            {
                depth = _mm_or_si128(_mm_and_si128(depth, _mm_set1_epi32(0xFFFF00)), _mm_srli_epi32(depth, 16));
            }
            const __m128i m = laneMask(written);
            __m128i* const d = reinterpret_cast<__m128i*>(gDepth + at);
            _mm_storeu_si128(d, _mm_or_si128(_mm_and_si128(m, depth), _mm_andnot_si128(m, _mm_loadu_si128(d))));
        }
    }
    if (pass == 0)
    {
        return;
    }
    __m128i* const dest = reinterpret_cast<__m128i*>(gColor + at);
    const __m128i old = _mm_loadu_si128(dest);
    const __m128i zero = _mm_setzero_si128();
    // The colours in the frame buffer's byte order (alpha, blue, green, red): the blends and the format work on
    // each channel alone, so the pixels' bytes are taken and stored in that order as they stand.
    __m128i t[2];
    for (int h = 0; h < 2; ++h)
    {
        t[h] = _mm_shufflehi_epi16(_mm_shufflelo_epi16(c[h], _MM_SHUFFLE(0, 1, 2, 3)), _MM_SHUFFLE(0, 1, 2, 3));
    }
    auto frameBytes = [&](int h) __attribute__((always_inline))
    { return h == 0 ? _mm_unpacklo_epi8(old, zero) : _mm_unpackhi_epi8(old, zero); };
    if (ps.blendAdd)
    {
        for (int h = 0; h < 2; ++h)
        {
            t[h] = _mm_min_epi16(_mm_add_epi16(t[h], frameBytes(h)), _mm_set1_epi16(255));
        }
    }
    else if (ps.blendSubtract)
    {
        for (int h = 0; h < 2; ++h)
        {
            t[h] = _mm_subs_epu16(frameBytes(h), t[h]);
        }
    }
    else if (!ps.blendNone)
    {
        for (int h = 0; h < 2; ++h)
        {
            const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t[h], _MM_SHUFFLE(0, 0, 0, 0)), _MM_SHUFFLE(0, 0, 0, 0));
            const __m128i ia = _mm_sub_epi16(_mm_set1_epi16(255), a);
            const __m128i v =
                _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(t[h], a), _mm_mullo_epi16(frameBytes(h), ia)), _mm_set1_epi16(128));
            t[h] = _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
        }
    }
    for (int h = 0; h < 2; ++h)
    {
        if (ps.pixelFmt == GX_PF_RGBA6_Z24)
        {
            t[h] = _mm_or_si128(_mm_and_si128(t[h], _mm_set1_epi16(0xFC)), _mm_srli_epi16(t[h], 6));
        }
        else
        {
            t[h] = _mm_or_si128(t[h], _mm_setr_epi16(255, 0, 0, 0, 255, 0, 0, 0));  // no alpha plane: opaque
        }
    }
    const __m128i stored = _mm_packus_epi16(t[0], t[1]);
    const __m128i writeMask = _mm_set1_epi32((int)ps.writeMask);
    const __m128i written = _mm_or_si128(_mm_andnot_si128(writeMask, old), _mm_and_si128(stored, writeMask));
    const __m128i m = laneMask(pass);
    _mm_storeu_si128(dest, _mm_or_si128(_mm_and_si128(m, written), _mm_andnot_si128(m, old)));
}

// The pixel state of the draw being rasterized: the state cannot change within a draw, so its triangles share
// it (made at the draw's first triangle that reaches the pixels).
PixelState gDrawPixelState;
bool gDrawPixelStateValid = false;

// Made in place: the state is large, and a frame makes it for every draw.
void MakePixelState(const State& s, PixelState& ps)
{
    ps.s = &s;
    ps.any = false;
    std::memset(ps.initial, 0, sizeof(ps.initial));
    for (int r = 0; r < 4; ++r)
    {
        const GXColor& c = s.tevColor[r];
        ps.initial[r][0] = c.r, ps.initial[r][1] = c.g, ps.initial[r][2] = c.b, ps.initial[r][3] = c.a;
    }
    for (int k = 0; k < 4; ++k)
    {
        ps.initial[kSlotOne][k] = 255, ps.initial[kSlotHalf][k] = 128;
    }
    std::memcpy(ps.sources, ps.initial, sizeof(ps.sources));
    for (int k = 0; k < kSlotCount; ++k)
    {
        const int32_t* v = ps.initial[k];
        ps.slotInit[k] = _mm_setr_epi16((int16_t)v[0], (int16_t)v[1], (int16_t)v[2], (int16_t)v[3], (int16_t)v[0],
                                        (int16_t)v[1], (int16_t)v[2], (int16_t)v[3]);
    }
    for (uint32_t i = 0; i < GX_MAX_TEXCOORD; ++i)
    {
        ps.lod[i] = false;
    }
    for (uint32_t i = 0; i < GX_MAX_TEVSTAGE; ++i)
    {
        if (i >= s.numTevStages)
        {
            ps.maps[i] = ps.plan[i].map = 0xFF;  // no pixel reads the plans of the stages past the last
            continue;
        }
        const TevStage& t = s.tev[i];
        const bool on = i < s.numTevStages && t.map != GX_TEXMAP_NULL && (t.map & GX_TEX_DISABLE) == 0 &&
                        t.coord < GX_MAX_TEXCOORD;
        ps.maps[i] = on ? (t.map & 7) : 0xFF;
        Konst(s, t.kColorSel, t.kAlphaSel, ps.konst[i]);
        StagePlan& plan = ps.plan[i];
        plan.map = ps.maps[i];
        plan.texWidth = on ? (float)TextureWidth(t.map & 7) : 1.0f;
        plan.texHeight = on ? (float)TextureHeight(t.map & 7) : 1.0f;
        plan.projected = on && s.texGen[t.coord].func == GX_TG_MTX3x4;
        plan.indirect = on && t.indMtx != 0 && t.indStage < s.numIndStages;
        plan.chan = -1;
        if (t.channel != GX_COLOR_NULL && t.channel != GX_COLOR_ZERO && t.channel < GX_ALPHA_BUMP)
        {
            plan.chan = (t.channel == GX_COLOR1 || t.channel == GX_ALPHA1 || t.channel == GX_COLOR1A1) ? 1 : 0;
        }
        for (int k = 0; k < 4; ++k)
        {
            plan.texSwap[k] = s.swapTable[t.texSwap & 3][k] & 3;
            plan.rasSwap[k] = s.swapTable[t.rasSwap & 3][k] & 3;
            ColorSource(t.colorIn[k], &plan.colorSlot[k], &plan.colorAlpha[k]);
            plan.alphaSlot[k] = AlphaSource(t.alphaIn[k]);
            plan.direct[k] = !plan.colorAlpha[k] && plan.colorSlot[k] == plan.alphaSlot[k];
            for (int c = 0; c < 3; ++c)
            {
                plan.gather[4 * k + c] = (uint8_t)(4 * plan.colorSlot[k] + (plan.colorAlpha[k] ? 3 : c));
            }
            plan.gather[4 * k + 3] = (uint8_t)(4 * plan.alphaSlot[k] + 3);
        }
        plan.allDirect = plan.direct[0] && plan.direct[1] && plan.direct[2] && plan.direct[3];
        plan.texIdentity = plan.texSwap[0] == 0 && plan.texSwap[1] == 1 && plan.texSwap[2] == 2 && plan.texSwap[3] == 3;
        plan.rasIdentity = plan.rasSwap[0] == 0 && plan.rasSwap[1] == 1 && plan.rasSwap[2] == 2 && plan.rasSwap[3] == 3;
        auto mode = [](const uint8_t* op)
        {
            return op[0] >= 8 ? kCombineCompare
                   : op[0] == GX_TEV_ADD && op[1] == GX_TB_ZERO && op[2] == GX_CS_SCALE_1 ? kCombineUsual
                                                                                         : kCombineGeneral;
        };
        plan.colorMode = mode(t.colorOp);
        plan.alphaMode = mode(t.alphaOp);
        plan.bothUsual = plan.colorMode == kCombineUsual && plan.alphaMode == kCombineUsual;
        plan.aZero = plan.colorSlot[0] == kSlotZero && plan.alphaSlot[0] == kSlotZero;
        plan.passD = plan.bothUsual && plan.aZero && plan.colorSlot[1] == kSlotZero && plan.alphaSlot[1] == kSlotZero &&
                     plan.colorSlot[2] == kSlotZero && plan.alphaSlot[2] == kSlotZero && plan.direct[3];
        plan.alphaTakesD = plan.bothUsual && plan.alphaSlot[0] == kSlotZero && plan.alphaSlot[1] == kSlotZero &&
                           plan.alphaSlot[2] == kSlotZero;
        plan.colorReplicates = plan.colorAlpha[0] || plan.colorAlpha[1] || plan.colorAlpha[2] || plan.colorAlpha[3];
        plan.colorDest = t.colorOp[4] & 3;
        plan.alphaDest = t.alphaOp[4] & 3;
        {
            alignas(16) int16_t lanes[8][8] = {};  // konst, negate, bias, scale, halve, compare, lo, hi
            for (int c = 0; c < 4; ++c)
            {
                const uint8_t* op = c < 3 ? t.colorOp : t.alphaOp;
                const uint8_t m = c < 3 ? plan.colorMode : plan.alphaMode;
                static const int16_t kBias[3] = {0, 128, -128};
                lanes[0][c] = (int16_t)ps.konst[i][c];
                lanes[1][c] = m == kCombineGeneral && op[0] == GX_TEV_SUB ? -1 : 0;
                lanes[2][c] = m == kCombineGeneral ? kBias[op[1] < 3 ? op[1] : 0] : 0;
                lanes[3][c] = m != kCombineGeneral ? 1 : op[2] == GX_CS_SCALE_2 ? 2 : op[2] == GX_CS_SCALE_4 ? 4 : 1;
                lanes[4][c] = m == kCombineGeneral && op[2] == GX_CS_DIVIDE_2 ? -1 : 0;
                lanes[5][c] = m == kCombineCompare ? -1 : 0;
                lanes[6][c] = op[3] ? 0 : -1024;
                lanes[7][c] = op[3] ? 255 : 1023;
            }
            for (int k = 0; k < 8; ++k)
            {
                std::memcpy(lanes[k] + 4, lanes[k], 4 * sizeof(int16_t));  // the same for a second pixel
            }
            __m128i* const vec[8] = {&plan.konstVec, &plan.negate, &plan.bias, &plan.scale,
                                     &plan.halve,    &plan.compare, &plan.lo,  &plan.hi};
            for (int k = 0; k < 8; ++k)
            {
                *vec[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes[k]));
            }
        }
        plan.levelZero = on && !TextureUsesLod(t.map & 7);
        plan.view = plan.levelZero ? LevelZeroView(t.map & 7) : TextureView{nullptr, 1, 1, 0, 0, false, false, 0, 0};
        plan.quadSampling = QuadSamplingOf(plan.view);
        plan.readsTex = plan.readsRas = plan.readsKonst = false;
        for (int k = 0; k < 4; ++k)
        {
            plan.readsTex = plan.readsTex || plan.colorSlot[k] == kSlotTex || plan.alphaSlot[k] == kSlotTex;
            plan.readsRas = plan.readsRas || plan.colorSlot[k] == kSlotRas || plan.alphaSlot[k] == kSlotRas;
            plan.readsKonst = plan.readsKonst || plan.colorSlot[k] == kSlotKonst || plan.alphaSlot[k] == kSlotKonst;
        }
        if (on && TextureUsesLod(t.map & 7))
        {
            ps.lod[t.coord] = true;
            ps.any = true;
        }
    }
    const uint8_t* ac = s.alphaCompare;
    ps.alphaAlways = ac[0] == GX_ALWAYS && (ac[2] == GX_AOP_OR || (ac[3] == GX_ALWAYS && ac[2] != GX_AOP_XOR));
    ps.alphaAbove = -1;
    ps.alphaPasses = ps.alphaAlways ? nullptr : AlphaPasses(s, &ps.alphaAbove);
    ps.blendOver = s.blend[0] == GX_BM_BLEND && s.blend[1] == GX_BL_SRCALPHA && s.blend[2] == GX_BL_INVSRCALPHA &&
                   !s.dstAlphaEnable;
    ps.blendNone = s.blend[0] == GX_BM_NONE && !s.dstAlphaEnable;
    ps.blendAdd = s.blend[0] == GX_BM_BLEND && s.blend[1] == GX_BL_ONE && s.blend[2] == GX_BL_ONE && !s.dstAlphaEnable;
    ps.blendSubtract = s.blend[0] == GX_BM_SUBTRACT && !s.dstAlphaEnable;
    ps.writeMask = (s.colorUpdate ? 0xFFFFFF00u : 0u) | (s.alphaUpdate ? 0xFFu : 0u);
    if (s.pixelFmt != GX_PF_RGBA6_Z24)
    {
        ps.writeMask |= s.colorUpdate ? 0xFFu : 0u;  // no alpha plane: it reads as opaque
    }
    ps.pairLanes = (ps.blendNone || ps.blendOver || ps.blendAdd || ps.blendSubtract) && s.fogType == GX_FOG_NONE &&
                   (s.pixelFmt == GX_PF_RGBA6_Z24 || s.pixelFmt == GX_PF_RGB8_Z24);
    ps.zWrite = s.zMode[0] != 0 && s.zMode[2] != 0;
    ps.zBefore = s.zCompBeforeTexture;
    ps.fog = s.fogType != GX_FOG_NONE;
    ps.pixelFmt = s.pixelFmt;
    ps.oneUsualStage = s.numTevStages == 1 && ps.plan[0].colorMode == kCombineUsual &&
                       ps.plan[0].alphaMode == kCombineUsual && !ps.plan[0].indirect;
    ps.stageToPrev = ps.oneUsualStage && s.tev[0].colorOp[3] != 0 && s.tev[0].alphaOp[3] != 0 &&
                     ps.plan[0].colorDest == 0 && ps.plan[0].alphaDest == 0;
    ps.pairs = s.numTevStages >= 1 && !ps.any;
    ps.regsWritten = 0;
    for (uint32_t i = 0; i < s.numTevStages && ps.pairs; ++i)
    {
        const StagePlan& plan = ps.plan[i];
        ps.pairs = !plan.indirect && plan.rasIdentity && (plan.map == 0xFF || (plan.levelZero && plan.texIdentity));
        ps.regsWritten |= (uint8_t)(1u << plan.colorDest | 1u << plan.alphaDest);
    }
    // A pass that never reads an alpha (no compare, no blend or a blend that adds or takes without it, alpha not
    // stored, no colour input an alpha) leaves the alpha lanes' values unread: the four-pixel rows then take each
    // input's colour slot in every lane and store a stage's result whole in its colour register.
    bool alphaRead = !ps.alphaAlways || !ps.pairLanes || ps.blendOver ||
                     (s.pixelFmt != GX_PF_RGB8_Z24 && (ps.writeMask & 0xFFu) != 0);
    for (uint32_t i = 0; i < s.numTevStages && !alphaRead; ++i)
    {
        for (int k = 0; k < 4; ++k)
        {
            alphaRead = alphaRead || ps.plan[i].colorAlpha[k];
        }
    }
    if (ps.pairs && !alphaRead)
    {
        ps.regsWritten = 0;
        for (uint32_t i = 0; i < s.numTevStages; ++i)
        {
            StagePlan& plan = ps.plan[i];
            for (int k = 0; k < 4; ++k)
            {
                plan.direct[k] = true;
            }
            plan.allDirect = true;
            plan.bothUsual = plan.colorMode == kCombineUsual;
            plan.aZero = plan.colorSlot[0] == kSlotZero;
            plan.passD = plan.bothUsual && plan.aZero && plan.colorSlot[1] == kSlotZero && plan.colorSlot[2] == kSlotZero;
            plan.alphaDest = plan.colorDest;
            ps.regsWritten |= (uint8_t)(1u << plan.colorDest);
        }
    }
    ps.rasOnce = true, ps.rasOnceChan = -2;
    for (uint32_t i = 0; i < s.numTevStages; ++i)
    {
        const StagePlan& plan = ps.plan[i];
        if (plan.readsRas)
        {
            ps.rasOnce = ps.rasOnce && (ps.rasOnceChan == -2 || ps.rasOnceChan == plan.chan);
            ps.rasOnceChan = plan.chan;
        }
    }
    ps.rasOnceChan = ps.rasOnceChan < 0 ? -1 : ps.rasOnceChan;
    {
        // d + lerp(0, 0, 0) is d; clamped to -1024..1023 or to bytes, a byte stays as it is.
        const StagePlan& first = ps.plan[0];
        ps.rasterizedOnly = ps.pairs && s.numTevStages == 1 && first.passD && first.colorSlot[3] == kSlotRas &&
                            first.chan >= 0 && first.colorDest == 0 && first.alphaDest == 0;
    }
    ps.blackKeeps = -1;
    if (ps.pairs && !ps.zWrite && !ps.fog && s.pixelFmt == GX_PF_RGBA6_Z24 && (ps.writeMask & 0xFFu) == 0 &&
        (ps.blendAdd || ps.blendSubtract))
    {
        const uint32_t last = s.numTevStages - 1u;
        const StagePlan& plan = ps.plan[last];
        // d + a (1 - c) + b c with a and d zero is b c: zero where b or c is the texel's colour and it is black.
        const bool texelFactor = (plan.colorSlot[1] == kSlotTex && !plan.colorAlpha[1]) ||
                                 (plan.colorSlot[2] == kSlotTex && !plan.colorAlpha[2]);
        if (plan.map != 0xFF && plan.colorMode == kCombineUsual && plan.colorDest == 0 &&
            plan.colorSlot[0] == kSlotZero && plan.colorSlot[3] == kSlotZero && texelFactor)
        {
            ps.blackKeeps = (int32_t)last;
        }
    }
    if (ps.oneUsualStage)
    {
        // What the stage reads and no pixel sets: no texture or no rasterized colour, and its K colour.
        std::memset(ps.sources + 4 * kSlotTex, 0, 8 * sizeof(int32_t));
        std::memcpy(ps.sources + 4 * kSlotKonst, ps.konst[0], 4 * sizeof(int32_t));
    }
}

// A depth plane for four pixels of a row: base, the step across and the row's term, in every lane.
struct DepthLanes
{
    __m128 base, dx, dy;
};
inline DepthLanes RowDepthLanes(const float zp[3], float fy)
{
    return DepthLanes{_mm_set1_ps(zp[0]), _mm_set1_ps(zp[1]), _mm_set1_ps(zp[2] * fy)};
}

// The depths (24 bits) of four pixel centres fx: base + dx x + dy y, within 0..1, times 2^24 - 1, rounded, as
// each pixel works its own out.
inline __attribute__((always_inline)) __m128i DepthsAt(const DepthLanes& d, __m128 fx)
{
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    __m128 z = _mm_add_ps(_mm_add_ps(d.base, _mm_mul_ps(d.dx, fx)), d.dy);
    // Below 0 is 0 and above 1 is 1, anything else (even no number) stays, as the comparisons say.
    const __m128 below = _mm_cmplt_ps(z, zero), above = _mm_cmpgt_ps(z, one);
    z = _mm_or_ps(_mm_andnot_ps(_mm_or_ps(below, above), z), _mm_and_ps(above, one));
    return DepthWords(z);
}

// The depths of a row's pixel centres x0..x1 - 1 into out[x], four at a time.
void RowDepths(const float zp[3], float fy, int32_t x0, int32_t x1, uint32_t* out)
{
    const DepthLanes d = RowDepthLanes(zp, fy);
    const __m128 half = _mm_set1_ps(0.5f);
    for (int32_t x = x0; x < x1; x += 4)
    {
        const __m128 fx = _mm_add_ps(_mm_cvtepi32_ps(_mm_setr_epi32(x, x + 1, x + 2, x + 3)), half);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), DepthsAt(d, fx));
    }
}

// A depth test in lanes: which of less, equal and greater pass, and the pixel format.
struct DepthTestLanes
{
    __m128i less, equal, greater;
    bool short16;
};
inline DepthTestLanes MakeDepthTest(uint32_t func, uint32_t format)
{
    const uint32_t passes = func > GX_ALWAYS ? (uint32_t)GX_ALWAYS : func;
    const __m128i all = _mm_set1_epi32(-1), none = _mm_setzero_si128();
    return DepthTestLanes{(passes & GX_LESS) != 0 ? all : none, (passes & GX_EQUAL) != 0 ? all : none,
                          (passes & GX_GREATER) != 0 ? all : none, format == GX_PF_RGB565_Z16};
}

// All ones in the lanes where Compare(func, StoreDepth(format, z), buffer) holds, else 0.
inline __attribute__((always_inline)) __m128i DepthPasses(const DepthTestLanes& t, __m128i z, const uint32_t* buffer)
{
    if (t.short16)
    {
        z = _mm_or_si128(_mm_and_si128(z, _mm_set1_epi32(0xFFFF00)), _mm_srli_epi32(z, 16));
    }
    const __m128i sign = _mm_set1_epi32((int)0x80000000u);  // unsigned order through the signed comparison
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer));
    const __m128i zs = _mm_xor_si128(z, sign), bs = _mm_xor_si128(b, sign);
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_cmpgt_epi32(bs, zs), t.less),
                                     _mm_and_si128(_mm_cmpeq_epi32(zs, bs), t.equal)),
                        _mm_and_si128(_mm_cmpgt_epi32(zs, bs), t.greater));
}

// The depth test of a row's pixels x0..x1 - 1 (depths as RowDepths gives them) against the buffer's row:
// pass[x] is all ones where Compare(func, StoreDepth(format, depth), buffer) holds, else 0. Four at a time.
void RowDepthTest(uint32_t func, uint32_t format, const uint32_t* depths, const uint32_t* buffer, int32_t x0,
                  int32_t x1, int32_t* pass)
{
    const DepthTestLanes t = MakeDepthTest(func, format);
    int32_t x = x0;
    for (; x + 4 <= x1; x += 4)
    {
        const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depths + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pass + x), DepthPasses(t, z, buffer + x));
    }
    for (; x < x1; ++x)
    {
        pass[x] = Compare(func, StoreDepth(format, depths[x]), buffer[x]) ? -1 : 0;
    }
}

// A row of a flat primitive (its stages' colour the same everywhere): the depth test and the write.
// passes is the row's depth test (RowDepthTest), when there is one.
inline __attribute__((always_inline)) void FlatRow(const PixelState& ps, uint32_t row, int32_t x0, int32_t x1,
                                                   const uint32_t* depths, const int32_t* passes, const int32_t* flat,
                                                   uint32_t stored)
{
    const State& s = *ps.s;
    gPixels += (uint64_t)(x1 - x0);
    const bool zTest = s.zMode[0] != 0, zWrite = zTest && s.zMode[2] != 0;
    const uint32_t format = s.pixelFmt;
    int32_t x = x0;
    if (ps.blendNone)
    {
        // Four at a time: the pixels that pass take the depth and the colour, the others keep theirs.
        const __m128i keep = _mm_set1_epi32((int)~ps.writeMask), set = _mm_set1_epi32((int)stored);
        const bool short16 = format == GX_PF_RGB565_Z16;
        for (; x + 4 <= x1; x += 4)
        {
            const uint32_t at = row + (uint32_t)x;
            __m128i pass = _mm_set1_epi32(-1);
            if (zTest)
            {
                pass = _mm_loadu_si128(reinterpret_cast<const __m128i*>(passes + x));
                if (_mm_movemask_epi8(pass) == 0)
                {
                    continue;
                }
                if (zWrite)
                {
                    __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depths + x));
                    if (short16)
                    {
                        z = _mm_or_si128(_mm_and_si128(z, _mm_set1_epi32(0xFFFF00)), _mm_srli_epi32(z, 16));
                    }
                    __m128i* const d = reinterpret_cast<__m128i*>(gDepth + at);
                    _mm_storeu_si128(d, _mm_or_si128(_mm_and_si128(pass, z), _mm_andnot_si128(pass, _mm_loadu_si128(d))));
                }
            }
            __m128i* const c = reinterpret_cast<__m128i*>(gColor + at);
            const __m128i old = _mm_loadu_si128(c);
            const __m128i written = _mm_or_si128(_mm_and_si128(old, keep), set);
            _mm_storeu_si128(c, _mm_or_si128(_mm_and_si128(pass, written), _mm_andnot_si128(pass, old)));
        }
    }
    else if (ps.pairLanes)
    {
        // A blend in lanes: FinishQuad of the colour in every lane, under the span's and the depth test's masks
        // (the colour's alpha passes the compare, as the caller found).
        const __m128i colour = _mm_setr_epi16((int16_t)flat[0], (int16_t)flat[1], (int16_t)flat[2], (int16_t)flat[3],
                                              (int16_t)flat[0], (int16_t)flat[1], (int16_t)flat[2], (int16_t)flat[3]);
        const __m128i c[2] = {colour, colour};
        const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
        for (; x < x1; x += 4)
        {
            const __m128i inSpan = _mm_cmpgt_epi32(_mm_set1_epi32(x1 - x), lanes);
            const __m128i drawn =
                zTest ? _mm_and_si128(inSpan, _mm_loadu_si128(reinterpret_cast<const __m128i*>(passes + x))) : inSpan;
            const int32_t live = _mm_movemask_ps(_mm_castsi128_ps(drawn));
            if (live != 0)
            {
                FinishQuad(ps, row + (uint32_t)x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(depths + x)), live, c);
            }
        }
        return;
    }
    for (; x < x1; ++x)
    {
        const uint32_t at = row + (uint32_t)x;
        if (zTest)
        {
            if (passes[x] == 0)
            {
                continue;
            }
            if (zWrite)
            {
                gDepth[at] = StoreDepth(format, depths[x]);
            }
        }
        if (ps.blendNone)
        {
            gColor[at] = (gColor[at] & ~ps.writeMask) | stored;
            continue;
        }
        WritePrimitivePixel(ps, at, flat);
    }
}

// Adding or taking a black texel (PixelState::blackKeeps) leaves a pixel as it is where it holds what the format
// stores (the write would store the pixel again in six bits a channel). For four pixels from px on, their
// texels (16-bit lanes R, G, B, A) two in each of texels: bit k is set where pixel k keeps.
inline int32_t BlackKeepsQuad(const PixelState& ps, const uint32_t* px, const __m128i* texels)
{
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
    const __m128i stored = _mm_or_si128(_mm_and_si128(p, _mm_set1_epi32((int)0xFCFCFCFCu)),
                                        _mm_and_si128(_mm_srli_epi32(p, 6), _mm_set1_epi32(0x03030303)));
    const __m128i same = _mm_cmpeq_epi32(_mm_and_si128(_mm_xor_si128(stored, p), _mm_set1_epi32((int)ps.writeMask)),
                                         _mm_setzero_si128());
    // A texel is black where its red-green word and its blue lane are zero (the 32-bit lanes 0 and 1 of its half,
    // alpha left out): the two tests and-ed into lane 0, each pixel's answer gathered in order.
    const __m128i colour = _mm_setr_epi32(-1, 0xFFFF, -1, 0xFFFF);
    auto black = [&](__m128i t) __attribute__((always_inline))
    {
        const __m128i zero = _mm_cmpeq_epi32(_mm_and_si128(t, colour), _mm_setzero_si128());
        return _mm_castsi128_ps(_mm_and_si128(zero, _mm_srli_epi64(zero, 32)));
    };
    const __m128 four = _mm_shuffle_ps(black(texels[0]), black(texels[1]), _MM_SHUFFLE(2, 0, 2, 0));
    return _mm_movemask_ps(_mm_and_ps(four, _mm_castsi128_ps(same)));
}

// Keeps the bits outside mask of n pixels and sets those inside it to colour's, four pixels at a time.
void FillMasked(uint32_t* p, uint32_t n, uint32_t colour, uint32_t mask)
{
    const __m128i keep = _mm_set1_epi32((int)~mask), set = _mm_set1_epi32((int)(colour & mask));
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        __m128i* const q = reinterpret_cast<__m128i*>(p + i);
        _mm_storeu_si128(q, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(q), keep), set));
    }
    for (; i < n; ++i)
    {
        p[i] = (p[i] & ~mask) | (colour & mask);
    }
}

// What the rows of a pair plan's triangle (PixelState::pairs) take from it: the attributes the stages read, their
// planes (the row's term of y worked out), and 1/w's plane.
struct PairSpan
{
    uint8_t used[kAttrs];  // the attributes, in order
    uint32_t usedCount;
    __m128 base[kAttrs], dx[kAttrs];  // each used one's plane, in every lane
    float dy[kAttrs];
    bool affine;  // 1/w the same everywhere: affineW
    float affineW, wBase, wX, wY;
    float zPlane[3];  // depth's plane
    bool zTest;
    DepthTestLanes depthTest;  // where zTest
    bool depthsRead;  // the depth test, its write or fog reads the pixels' depths
    // RunTevQuad's slots, set from PixelState::slotInit once a triangle: a quad resets what its stages write
    // and sets the rest of what they read, so each row and quad starts from what the first one did.
    __m128i slot[2][kSlotCount];
};

// The pixels x0..x1 - 1 of row y of a pair plan's triangle, four at a time: their attributes in the lanes (each
// as the pixel's own (base + dx x + dy y) w), the depth test (passes, RowDepthTest's) and the black texels
// that keep a pixel as masks, the stages of two pixels at once, and the write of each pixel drawn.
void PairRow(const PixelState& ps, PairSpan& sp, int32_t y, int32_t x0, int32_t x1)
{
    gPixels += (uint64_t)(x1 - x0);  // each pixel once: rejected, kept as it is, or shaded
    const uint32_t row = (uint32_t)y * kEfbWidth;
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
    const __m128 half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
    const float fy = (float)y + 0.5f;
    const __m128 wBase = _mm_set1_ps(sp.wBase), wX = _mm_set1_ps(sp.wX), wRow = _mm_set1_ps(sp.wY * fy);
    const DepthLanes depth = RowDepthLanes(sp.zPlane, fy);
    __m128 rowY[kAttrs];  // the row's term of each attribute's sum, as the sum works it out
    for (uint32_t k = 0; k < sp.usedCount; ++k)
    {
        rowY[k] = _mm_set1_ps(sp.dy[k] * fy);
    }
    const int32_t keepStage = ps.blackKeeps;
    const uint32_t keepCoord = keepStage >= 0 ? 9 + 3 * ps.s->tev[keepStage].coord : 0;
    Quad q;
    __m128i (*const slot)[kSlotCount] = sp.slot;
    for (int32_t x = x0; x < x1; x += 4)
    {
        const __m128i inSpan = _mm_cmpgt_epi32(_mm_set1_epi32(x1 - x), lanes);
        const __m128 fx = _mm_add_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x), lanes)), half);
        const __m128i z = sp.depthsRead ? DepthsAt(depth, fx) : _mm_setzero_si128();
        const __m128i drawn = sp.zTest ? _mm_and_si128(inSpan, DepthPasses(sp.depthTest, z, gDepth + row + x)) : inSpan;
        int32_t live = _mm_movemask_ps(_mm_castsi128_ps(drawn));
        if (live == 0)
        {
            continue;
        }
        const __m128 w =
            sp.affine ? _mm_set1_ps(sp.affineW) : _mm_div_ps(one, _mm_add_ps(_mm_add_ps(wBase, _mm_mul_ps(wX, fx)), wRow));
        auto attribute = [&](uint32_t k) __attribute__((always_inline))
        {
            const __m128 v = _mm_add_ps(_mm_add_ps(sp.base[k], _mm_mul_ps(sp.dx[k], fx)), rowY[k]);
            _mm_store_ps(q.a[sp.used[k]], _mm_mul_ps(v, w));
        };
        // The usual counts unrolled (the attributes are independent).
        uint32_t k = 0;
        for (; k + 4 <= sp.usedCount; k += 4)
        {
            attribute(k), attribute(k + 1), attribute(k + 2), attribute(k + 3);
        }
        switch (sp.usedCount - k)
        {
            case 3:
                attribute(k + 2);
                [[fallthrough]];
            case 2:
                attribute(k + 1);
                [[fallthrough]];
            case 1:
                attribute(k);
                break;
            default:
                break;
        }
        __m128i kept[2] = {_mm_setzero_si128(), _mm_setzero_si128()};  // read only when a stage keeps black
        if (keepStage >= 0)
        {
            QuadStageTexels(ps.plan[keepStage], q, keepCoord, kept);
            live &= ~BlackKeepsQuad(ps, gColor + row + x, kept);
            if (live == 0)
            {
                continue;
            }
        }
        __m128i c[2];
        if (ps.rasterizedOnly)
        {
            QuadRasterized(q, ps.plan[0].chan, c);  // already bytes: the stage's and PREV's clamps keep them
        }
        else
        {
            RunTevQuad(ps, q, kept, slot, c);
        }
        if (ps.pairLanes)
        {
            FinishQuad(ps, row + (uint32_t)x, z, live, c);
            continue;
        }
        alignas(16) int32_t out[4][4];
        alignas(16) uint32_t depths[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(depths), z);
        const __m128i zero = _mm_setzero_si128();
        _mm_store_si128(reinterpret_cast<__m128i*>(out[0]), _mm_unpacklo_epi16(c[0], zero));
        _mm_store_si128(reinterpret_cast<__m128i*>(out[1]), _mm_unpackhi_epi16(c[0], zero));
        _mm_store_si128(reinterpret_cast<__m128i*>(out[2]), _mm_unpacklo_epi16(c[1], zero));
        _mm_store_si128(reinterpret_cast<__m128i*>(out[3]), _mm_unpackhi_epi16(c[1], zero));
        for (int32_t k = 0; k < 4; ++k)
        {
            if ((live >> k & 1) == 0)
            {
                continue;
            }
            Fragment f;
            f.x = x + k, f.y = y, f.z = depths[k];
            f.attrs[0] = q.a[0][k];  // eye depth, for fog
            FinishPixel(ps, f, out[k]);
        }
    }
}

// An edge's function at a point, in 1/16-pixel units squared.
int64_t Edge(const ScreenVertex& a, const ScreenVertex& b, int64_t px, int64_t py)
{
    return (int64_t)(b.x - a.x) * (py - a.y) - (int64_t)(b.y - a.y) * (px - a.x);
}

// n / d for n >= 0 and d > 0, in 32 bits where both fit (the library's 64-bit division is slow here).
inline int64_t Quotient(int64_t n, int64_t d)
{
    if ((uint64_t)n <= 0xFFFFFFFFu && (uint64_t)d <= 0xFFFFFFFFu)
    {
        return (int64_t)((uint32_t)n / (uint32_t)d);
    }
    return n / d;
}
inline int32_t Quotient(int32_t n, int32_t d)
{
    return n / d;
}

// A row's span [first, end) of the width pixels from the box's left: where each edge's value e + step i at
// pixel i is at least need (exactly, in the edges' integers). T is 32 bits where the caller knows every sum
// fits, else 64.
template <typename T>
inline void RowSpan(const T* e, const T* step, const T* need, T width, T* firstOut, T* endOut)
{
    T first = 0, end = width;
    for (int k = 0; k < 3 && first < end; ++k)
    {
        if (step[k] == 0)
        {
            if (e[k] < need[k])
            {
                end = 0;
            }
        }
        else if (step[k] > 0)
        {
            const T a2 = need[k] - e[k];
            const T lo = a2 <= 0 ? 0 : Quotient(a2 + step[k] - 1, step[k]);
            first = lo > first ? lo : first;
        }
        else
        {
            const T a2 = e[k] - need[k], b2 = -step[k];
            const T hi = a2 < 0 ? -1 : Quotient(a2, b2);  // the last pixel inside
            end = hi + 1 < end ? hi + 1 : end;
        }
    }
    *firstOut = first, *endOut = end;
}

// Top-left rule: pixels exactly on a top or left edge belong to the triangle.
bool IsTopLeft(const ScreenVertex& a, const ScreenVertex& b)
{
    const int32_t dx = b.x - a.x, dy = b.y - a.y;
    return (dy == 0 && dx < 0) || dy > 0;
}

void DrawScreenTriangle(const State& s, const ScreenVertex* v0, const ScreenVertex* v1, const ScreenVertex* v2,
                        uint32_t n)
{
    int64_t area = Edge(*v0, *v1, v2->x, v2->y);
    if (area == 0)
    {
        return;
    }
    if (area < 0)
    {
        std::swap(v1, v2);
        area = -area;
    }
    const ScreenVertex& a = *v0;
    const ScreenVertex& b = *v1;
    const ScreenVertex& c = *v2;
    // Bounds: the triangle's box, the scissor and the frame buffer.
    int32_t minX = std::min(a.x, std::min(b.x, c.x)) >> 4, maxX = (std::max(a.x, std::max(b.x, c.x)) + 15) >> 4;
    int32_t minY = std::min(a.y, std::min(b.y, c.y)) >> 4, maxY = (std::max(a.y, std::max(b.y, c.y)) + 15) >> 4;
    const int32_t sl = (int32_t)s.scissor[0] - s.scissorOffset[0], st = (int32_t)s.scissor[1] - s.scissorOffset[1];
    const int32_t sr = sl + (int32_t)s.scissor[2], sb = st + (int32_t)s.scissor[3];
    minX = std::max(minX, std::max(sl, 0));
    minY = std::max(minY, std::max(st, 0));
    maxX = std::min(maxX, std::min(sr, (int32_t)kEfbWidth));
    maxY = std::min(maxY, std::min(sb, (int32_t)kEfbHeight));
    if (minX >= maxX || minY >= maxY)
    {
        return;
    }
    const bool tl0 = IsTopLeft(b, c), tl1 = IsTopLeft(c, a), tl2 = IsTopLeft(a, b);
    // Attribute planes over the screen (pixel units): value = base + dx * x + dy * y.
    const double ax = a.x / 16.0, ay = a.y / 16.0, bx = b.x / 16.0, by = b.y / 16.0, cx = c.x / 16.0, cy = c.y / 16.0;
    const double det = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
    auto plane = [&](float va, float vb, float vc, float out[3])
    {
        const double dx = ((vb - va) * (cy - ay) - (vc - va) * (by - ay)) / det;
        const double dy = ((vc - va) * (bx - ax) - (vb - va) * (cx - ax)) / det;
        out[0] = (float)(va - dx * ax - dy * ay);
        out[1] = (float)dx;
        out[2] = (float)dy;
    };
    float zp[3], wp[3], ap[kAttrs][3];
    plane(a.z, b.z, c.z, zp);
    plane(a.invW, b.invW, c.invW, wp);
    if (!gDrawPixelStateValid || gDrawPixelState.s != &s)
    {
        MakePixelState(s, gDrawPixelState);
        gDrawPixelStateValid = true;
    }
    const PixelState& ps = gDrawPixelState;
    Fragment frag;  // the pixel being shaded
    // The attributes the pixels read: eye depth for fog, the colours and coordinates the stages take.
    uint8_t used[kAttrs];
    uint32_t usedCount = 0;
    {
        bool want[kAttrs] = {};
        want[0] = s.fogType != GX_FOG_NONE;
        for (uint32_t i = 0; i < s.numTevStages; ++i)
        {
            const StagePlan& plan = ps.plan[i];
            if (plan.chan >= 0)
            {
                for (uint32_t k = 0; k < 4; ++k)
                {
                    want[1 + 4 * plan.chan + k] = true;
                }
            }
            if (plan.map != 0xFF)
            {
                for (uint32_t k = 0; k < (plan.projected ? 3u : 2u); ++k)  // q divides only a projected one
                {
                    want[9 + 3 * s.tev[i].coord + k] = true;
                }
            }
            if (plan.indirect)
            {
                for (uint32_t k = 0; k < 3; ++k)
                {
                    want[9 + 3 * s.ind[s.tev[i].indStage].coord + k] = true;
                }
            }
        }
        for (uint32_t i = 0; i < n; ++i)
        {
            if (want[i] || ps.any)
            {
                used[usedCount++] = (uint8_t)i;
            }
        }
    }
    // The groups of four attributes that hold a used one: the pixels work out these (the others are not read).
    uint8_t groups[(kAttrs + 3) / 4];
    uint32_t groupCount = 0;
    for (uint32_t i = 0; i < usedCount; ++i)
    {
        const uint8_t g = (uint8_t)(used[i] & ~3u);
        if (groupCount == 0 || groups[groupCount - 1] != g)
        {
            groups[groupCount++] = g;
        }
    }
    // The planes of the attributes the pixels read (the others' stay zero, unread).
    alignas(16) float planeBase[kAttrs + 3] = {}, planeX[kAttrs + 3] = {}, planeY[kAttrs + 3] = {}, rowY[kAttrs + 3];
    for (uint32_t k = 0; k < usedCount; ++k)
    {
        const uint32_t i = used[k];
        plane(a.a[i], b.a[i], c.a[i], ap[i]);
        planeBase[i] = ap[i][0], planeX[i] = ap[i][1], planeY[i] = ap[i][2];
    }
    // Untextured, unfogged and of one colour at its three corners: the stages run once.
    bool constant = s.fogType == GX_FOG_NONE;
    for (uint32_t i = 0; i < s.numTevStages && constant; ++i)
    {
        constant = ps.maps[i] == 0xFF;
    }
    for (uint32_t i = 1; i < 9 && constant; ++i)
    {
        const float va = a.a[i] / a.invW, vb = b.a[i] / b.invW, vc = c.a[i] / c.invW;
        constant = std::fabs(va - vb) < 1e-6f && std::fabs(va - vc) < 1e-6f;
    }
    int32_t flatColor[4];
    bool flatPasses = true;
    if (constant)
    {
        for (uint32_t i = 0; i < n; ++i)
        {
            frag.attrs[i] = a.a[i] / a.invW;
        }
        RunTev(ps, frag, flatColor);
        flatPasses = AlphaTest(s, flatColor[3]);
        if (!flatPasses)
        {
            return;
        }
    }
    const int32_t* flat = constant ? flatColor : nullptr;
    // What an unblended flat primitive stores at each pixel it writes.
    const uint32_t flatStored = constant ? StoreColor(s.pixelFmt, flatColor) & ps.writeMask : 0;
    uint32_t rowDepths[kEfbWidth + 4];
    int32_t rowPasses[kEfbWidth + 4];  // the depth test of each pixel of the row (and room for a last four)
    // A flat, unblended primitive whose depth test always passes (a clear, a backdrop) is a fill.
    const bool fill = constant && s.blend[0] == GX_BM_NONE && !s.dstAlphaEnable &&
                      (s.zMode[0] == 0 || s.zMode[1] == GX_ALWAYS);
    uint32_t fillColor = 0, fillMask = 0;
    if (fill)
    {
        fillColor = StoreColor(s.pixelFmt, flatColor);
        fillMask = (s.colorUpdate ? 0xFFFFFF00u : 0u) | (s.alphaUpdate ? 0xFFu : 0u);
        if (s.pixelFmt != GX_PF_RGBA6_Z24)
        {
            fillMask |= s.colorUpdate ? 0xFFu : 0u;
        }
    }
    const bool fillDepth = fill && s.zMode[0] != 0 && s.zMode[2] != 0;
    // A clear's depth is the same at every pixel: the row is one value, as each pixel would work it out.
    const bool flatDepth = zp[1] == 0.0f && zp[2] == 0.0f;
    uint32_t flatDepthValue = 0;
    if (flatDepth)
    {
        float z = zp[0] + zp[1] * 0.5f + zp[2] * 0.5f;
        z = z < 0 ? 0 : z > 1 ? 1 : z;
        flatDepthValue = StoreDepth(s.pixelFmt, DepthWord(z));
    }
    // A pixel that fails the depth test is dropped whatever its stages give (alpha compare or not): its test
    // is made before the attributes are worked out, against the depth it would be tested against anyway.
    const bool zTest = s.zMode[0] != 0;
    const uint32_t zFunc = s.zMode[1], zFormat = s.pixelFmt;
    // An affine primitive (an orthographic one, a screen-space pass) has the same 1/w at every pixel.
    const bool affine = wp[1] == 0.0f && wp[2] == 0.0f;
    const float affineW = 1.0f / wp[0];
    const float wBase = wp[0], wX = wp[1];  // in registers: the pixels' stores could alias the array
    const bool lodUsed = ps.any;  // likewise
    PairSpan pairSpan;
    if (ps.pairs)
    {
        std::memcpy(pairSpan.used, used, usedCount);
        pairSpan.usedCount = usedCount;
        for (uint32_t k = 0; k < usedCount; ++k)
        {
            pairSpan.base[k] = _mm_set1_ps(planeBase[used[k]]);
            pairSpan.dx[k] = _mm_set1_ps(planeX[used[k]]);
            pairSpan.dy[k] = planeY[used[k]];
        }
        pairSpan.affine = affine, pairSpan.affineW = affineW, pairSpan.wBase = wBase, pairSpan.wX = wX;
        pairSpan.wY = wp[2], pairSpan.zTest = zTest, pairSpan.depthsRead = zTest || ps.zWrite || ps.fog;
        std::memcpy(pairSpan.zPlane, zp, sizeof(zp));
        pairSpan.depthTest = MakeDepthTest(zFunc, zFormat);
        std::memcpy(pairSpan.slot[0], ps.slotInit, sizeof(pairSpan.slot[0]));
        std::memcpy(pairSpan.slot[1], ps.slotInit, sizeof(pairSpan.slot[1]));
    }
    // The edges at the first pixel centre of the first row; a row down adds 16 times each edge's step in y.
    int64_t rowE0 = Edge(b, c, (int64_t)minX * 16 + 8, (int64_t)minY * 16 + 8);
    int64_t rowE1 = Edge(c, a, (int64_t)minX * 16 + 8, (int64_t)minY * 16 + 8);
    int64_t rowE2 = Edge(a, b, (int64_t)minX * 16 + 8, (int64_t)minY * 16 + 8);
    const int64_t down0 = (int64_t)(c.x - b.x) * 16, down1 = (int64_t)(a.x - c.x) * 16, down2 = (int64_t)(b.x - a.x) * 16;
    // Each edge's step across a pixel and the value a pixel centre needs (e + step * i >= need), the same on
    // every row.
    const int64_t step[3] = {-(int64_t)(c.y - b.y) * 16, -(int64_t)(a.y - c.y) * 16, -(int64_t)(b.y - a.y) * 16};
    const int64_t need[3] = {tl0 ? 0 : 1, tl1 ? 0 : 1, tl2 ? 0 : 1};
    // Where every edge value of the triangle's rows and every sum the span makes of them stays below 2^30, the
    // spans are worked out in 32 bits (the same integers).
    const int64_t down[3] = {down0, down1, down2};
    int64_t reach = 0;
    for (int k = 0; k < 3; ++k)
    {
        const int64_t e = k == 0 ? rowE0 : k == 1 ? rowE1 : rowE2;
        const int64_t r = (e < 0 ? -e : e) + (int64_t)(maxY - minY) * (down[k] < 0 ? -down[k] : down[k]) +
                          (step[k] < 0 ? -step[k] : step[k]) + 2;
        reach = r > reach ? r : reach;
    }
    const bool narrow = reach < ((int64_t)1 << 30);
    const int32_t step32[3] = {(int32_t)step[0], (int32_t)step[1], (int32_t)step[2]};
    const int32_t need32[3] = {(int32_t)need[0], (int32_t)need[1], (int32_t)need[2]};
    for (int32_t y = minY; y < maxY; ++y, rowE0 += down0, rowE1 += down1, rowE2 += down2)
    {
        const float fy = (float)y + 0.5f;
        const float wRow = wp[2] * fy;  // the row's term of each pixel's 1/w sum, as that sum works it out
        // The row's span: where all three edges hold the pixel centre (exactly, in the edges' integers).
        int32_t first, end;
        if (narrow)
        {
            const int32_t e[3] = {(int32_t)rowE0, (int32_t)rowE1, (int32_t)rowE2};
            RowSpan(e, step32, need32, maxX - minX, &first, &end);
        }
        else
        {
            const int64_t e[3] = {rowE0, rowE1, rowE2};
            int64_t first64, end64;
            RowSpan(e, step, need, (int64_t)(maxX - minX), &first64, &end64);
            first = (int32_t)first64, end = (int32_t)end64;
        }
        const int32_t x0 = minX + first, x1 = minX + end;
        if (fill)
        {
            if (x0 >= x1)
            {
                continue;
            }
            gPixels += (uint64_t)(x1 - x0);
            uint32_t* const colours = gColor + (uint32_t)y * kEfbWidth;
            if (fillMask == 0xFFFFFFFFu)
            {
                FillWords(colours + x0, (uint32_t)(x1 - x0), fillColor);
            }
            else
            {
                FillMasked(colours + x0, (uint32_t)(x1 - x0), fillColor, fillMask);
            }
            if (fillDepth)
            {
                uint32_t* const depths = gDepth + (uint32_t)y * kEfbWidth;
                if (flatDepth)
                {
                    FillWords(depths + x0, (uint32_t)(x1 - x0), flatDepthValue);
                    continue;
                }
                for (int32_t x = x0; x < x1; ++x)
                {
                    const float fx = (float)x + 0.5f;
                    float z = zp[0] + zp[1] * fx + zp[2] * fy;
                    z = z < 0 ? 0 : z > 1 ? 1 : z;
                    depths[x] = StoreDepth(s.pixelFmt, DepthWord(z));
                }
            }
            continue;
        }
        if (x0 >= x1)
        {
            continue;
        }
        if (ps.pairs && flat == nullptr)
        {
            PairRow(ps, pairSpan, y, x0, x1);  // its depths and depth test four pixels at a time
            continue;
        }
        RowDepths(zp, fy, x0, x1, rowDepths);
        if (zTest)
        {
            RowDepthTest(zFunc, zFormat, rowDepths, gDepth + (uint32_t)y * kEfbWidth, x0, x1, rowPasses);
        }
        if (flat != nullptr)
        {
            FlatRow(ps, (uint32_t)y * kEfbWidth, x0, x1, rowDepths, rowPasses, flat, flatStored);
            continue;
        }
        for (uint32_t k = 0; k < groupCount; ++k)
        {
            const uint32_t g = groups[k];
            _mm_store_ps(rowY + g, _mm_mul_ps(_mm_load_ps(planeY + g), _mm_set1_ps(fy)));
        }
        frag.y = y;
        for (int32_t x = x0; x < x1; ++x)
        {
            Fragment& f = frag;
            const float fx = (float)x + 0.5f;
            f.x = x;
            f.z = rowDepths[x];
            if (zTest && rowPasses[x] == 0)
            {
                ++gPixels;  // a fragment, rejected
                continue;
            }
            const float w = affine ? affineW : 1.0f / (wBase + wX * fx + wRow);
            // (base + dx x + dy y) w, as each attribute's own sum in this order, four attributes at a time.
            const __m128 fxv = _mm_set1_ps(fx), wv = _mm_set1_ps(w);
            auto attrGroup = [&](uint32_t g) __attribute__((always_inline))
            {
                const __m128 v = _mm_add_ps(_mm_add_ps(_mm_load_ps(planeBase + g), _mm_mul_ps(_mm_load_ps(planeX + g), fxv)),
                                            _mm_load_ps(rowY + g));
                _mm_storeu_ps(f.attrs + g, _mm_mul_ps(v, wv));
            };
            // The usual counts unrolled (the groups are independent).
            switch (groupCount)
            {
                default:
                    for (uint32_t k = 4; k < groupCount; ++k)
                    {
                        attrGroup(groups[k]);
                    }
                    [[fallthrough]];
                case 4:
                    attrGroup(groups[3]);
                    [[fallthrough]];
                case 3:
                    attrGroup(groups[2]);
                    [[fallthrough]];
                case 2:
                    attrGroup(groups[1]);
                    [[fallthrough]];
                case 1:
                    attrGroup(groups[0]);
                    [[fallthrough]];
                case 0:
                    break;
            }
            if (lodUsed)
            {
                // Level of detail from the coordinates one pixel right and one down.
                const float wx = 1.0f / (wp[0] + wp[1] * (fx + 1) + wp[2] * fy);
                const float wy = 1.0f / (wp[0] + wp[1] * fx + wp[2] * (fy + 1));
                for (uint32_t t = 0; t < GX_MAX_TEXCOORD; ++t)
                {
                    f.lod[t] = 0.0f;
                    if (!ps.lod[t])
                    {
                        continue;
                    }
                    uint32_t map = 0;
                    for (uint32_t st2 = 0; st2 < s.numTevStages; ++st2)
                    {
                        if (s.tev[st2].coord == t && ps.maps[st2] != 0xFF)
                        {
                            map = ps.maps[st2];
                        }
                    }
                    const uint32_t k = 9 + 3 * t;
                    auto at = [&](float px, float py2, float ww, uint32_t i)
                    { return (ap[k + i][0] + ap[k + i][1] * px + ap[k + i][2] * py2) * ww; };
                    const float q0 = f.attrs[k + 2] != 0 ? f.attrs[k + 2] : 1.0f;
                    const float u0 = f.attrs[k] / q0, v0 = f.attrs[k + 1] / q0;
                    const float qx = at(fx + 1, fy, wx, 2) != 0 ? at(fx + 1, fy, wx, 2) : 1.0f;
                    const float qy = at(fx, fy + 1, wy, 2) != 0 ? at(fx, fy + 1, wy, 2) : 1.0f;
                    const float tw = (float)TextureWidth(map), th = (float)TextureHeight(map);
                    const float dux = (at(fx + 1, fy, wx, 0) / qx - u0) * tw, dvx = (at(fx + 1, fy, wx, 1) / qx - v0) * th;
                    const float duy = (at(fx, fy + 1, wy, 0) / qy - u0) * tw, dvy = (at(fx, fy + 1, wy, 1) / qy - v0) * th;
                    const float rho = std::max(dux * dux + dvx * dvx, duy * duy + dvy * dvy);
                    f.lod[t] = rho > 0 ? 0.5f * std::log2(rho) : -10.0f;
                }
            }
            ShadePixel(ps, f);
        }
    }
}

// Clips a polygon against every plane; returns the vertex count left.
uint32_t ClipPolygon(RasterVertex* poly, uint32_t count, uint32_t n)
{
    RasterVertex tmp[16];
    for (int plane = 0; plane < 6 && count > 0; ++plane)
    {
        bool allIn = true;
        for (uint32_t i = 0; i < count; ++i)
        {
            if (PlaneDistance(poly[i], plane) < 0)
            {
                allIn = false;
                break;
            }
        }
        if (allIn)
        {
            continue;
        }
        uint32_t out = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            const RasterVertex& p = poly[i];
            const RasterVertex& q = poly[(i + 1) % count];
            const float dp = PlaneDistance(p, plane), dq = PlaneDistance(q, plane);
            if (dp >= 0)
            {
                tmp[out++] = p;
            }
            if ((dp >= 0) != (dq >= 0) && out < 16)
            {
                tmp[out++] = Lerp(p, q, dp / (dp - dq), n);
            }
        }
        count = out;
        std::memcpy(poly, tmp, sizeof(RasterVertex) * count);
    }
    return count;
}
}  // namespace

void RasterDrawBegins()
{
    gDrawPixelStateValid = false;
}

uint64_t PixelsShaded()
{
    return gPixels;
}

uint32_t EfbPixel(uint32_t x, uint32_t y)
{
    EnsureBuffers();
    return x < kEfbWidth && y < kEfbHeight ? gColor[y * kEfbWidth + x] : 0;
}

uint32_t EfbDepthAt(uint32_t x, uint32_t y)
{
    EnsureBuffers();
    return x < kEfbWidth && y < kEfbHeight ? gDepth[y * kEfbWidth + x] : 0;
}

uint32_t* EfbColor()
{
    EnsureBuffers();
    return gColor;
}

uint32_t* EfbDepth()
{
    EnsureBuffers();
    return gDepth;
}

void ClearEfb()
{
    EnsureBuffers();
    std::memset(gColor, 0, kEfbWidth * kEfbHeight * 4);
    for (uint32_t i = 0; i < kEfbWidth * kEfbHeight; ++i)
    {
        gDepth[i] = 0x00FFFFFF;
    }
}

bool RasterEnabled()
{
    if (!gRasterSettingRead)
    {
        gRasterSettingRead = true;
        const char* text = std::getenv("PLATFORM_GX_RASTER");
        gRasterEnabled = text == nullptr || std::strcmp(text, "off") != 0;
    }
    return gRasterEnabled;
}

void RasterTriangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c)
{
    const State& s = GpuState();
    EnsureBuffers();
    const uint32_t n = ActiveAttrs(s);
    RasterVertex poly[16];  // the clipper's room; only the three corners are set
    poly[0] = a, poly[1] = b, poly[2] = c;
    // Culling on the unclipped triangle's winding, as seen on the screen (clockwise is the front).
    if (s.cullMode != GX_CULL_NONE)
    {
        if (s.cullMode == GX_CULL_ALL)
        {
            return;
        }
        // Homogeneous winding: the sign of the determinant of (x, y, w) rows gives the screen winding.
        const double det = (double)a.clip[0] * ((double)b.clip[1] * c.clip[3] - (double)c.clip[1] * b.clip[3]) -
                           (double)b.clip[0] * ((double)a.clip[1] * c.clip[3] - (double)c.clip[1] * a.clip[3]) +
                           (double)c.clip[0] * ((double)a.clip[1] * b.clip[3] - (double)b.clip[1] * a.clip[3]);
        // With y up in clip space, a clockwise triangle on the screen has a negative determinant.
        const bool front = det < 0;
        if ((s.cullMode == GX_CULL_BACK && !front) || (s.cullMode == GX_CULL_FRONT && front))
        {
            return;
        }
    }
    const uint32_t count = ClipPolygon(poly, 3, n);
    if (count < 3)
    {
        return;
    }
    ScreenVertex sv[16];
    for (uint32_t i = 0; i < count; ++i)
    {
        if (!Project(s, poly[i], sv[i], n))
        {
            return;
        }
    }
    for (uint32_t i = 1; i + 1 < count; ++i)
    {
        DrawScreenTriangle(s, &sv[0], &sv[i], &sv[i + 1], n);
    }
}

// Lines and points are drawn one pixel wide, as quads around them on the screen.
void RasterLine(const RasterVertex& a, const RasterVertex& b)
{
    const State& s = GpuState();
    EnsureBuffers();
    const uint32_t n = ActiveAttrs(s);
    RasterVertex poly[2] = {a, b};
    for (int plane = 0; plane < 2; ++plane)
    {
        const float da = PlaneDistance(poly[0], plane), db = PlaneDistance(poly[1], plane);
        if (da < 0 && db < 0)
        {
            return;
        }
        if (da < 0)
        {
            poly[0] = Lerp(poly[0], poly[1], da / (da - db), n);
        }
        else if (db < 0)
        {
            poly[1] = Lerp(poly[1], poly[0], db / (db - da), n);
        }
    }
    ScreenVertex sa, sb;
    if (!Project(s, poly[0], sa, n) || !Project(s, poly[1], sb, n))
    {
        return;
    }
    const bool xMajor = std::abs(sb.x - sa.x) >= std::abs(sb.y - sa.y);
    ScreenVertex q[4] = {sa, sa, sb, sb};
    const int32_t half = 8;  // half a pixel, across the line's minor axis
    if (xMajor)
    {
        q[0].y -= half, q[1].y += half, q[2].y += half, q[3].y -= half;
    }
    else
    {
        q[0].x -= half, q[1].x += half, q[2].x += half, q[3].x -= half;
    }
    DrawScreenTriangle(s, &q[0], &q[1], &q[2], n);
    DrawScreenTriangle(s, &q[0], &q[2], &q[3], n);
}

void RasterPoint(const RasterVertex& a)
{
    const State& s = GpuState();
    EnsureBuffers();
    const uint32_t n = ActiveAttrs(s);
    if (PlaneDistance(a, 0) < 0 || PlaneDistance(a, 1) < 0)
    {
        return;
    }
    ScreenVertex sa;
    if (!Project(s, a, sa, n))
    {
        return;
    }
    ScreenVertex q[4] = {sa, sa, sa, sa};
    q[0].x -= 8, q[0].y -= 8, q[1].x += 8, q[1].y -= 8, q[2].x += 8, q[2].y += 8, q[3].x -= 8, q[3].y += 8;
    DrawScreenTriangle(s, &q[0], &q[1], &q[2], n);
    DrawScreenTriangle(s, &q[0], &q[2], &q[3], n);
}
}  // namespace gx
}  // namespace platform
