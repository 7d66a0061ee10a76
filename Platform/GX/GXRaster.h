// The GPU side of the graphics stand-in: what consumes the FIFO and draws into the embedded frame buffer.
// Everything here runs on the engine's thread, inside the simulated GPU's consumption of the FIFO.
#pragma once

#include <cstdint>
#include <emmintrin.h>

#include "Platform/GX/GXInternal.h"

namespace platform
{
namespace gx
{
const uint32_t kEfbWidth = 640;
const uint32_t kEfbHeight = 528;

// One vertex after the transform unit: clip-space position, eye-space depth, lit colours (0..1) and
// generated texture coordinates (s, t, q).
struct RasterVertex
{
    float clip[4];
    float eyeZ;
    float color[2][4];
    float tex[GX_MAX_TEXCOORD][3];
};

// The GPU's own copy of the state, built from the FIFO's packets; the calls' state (GetState) runs ahead.
State& GpuState();
// Replays the FIFO from the GPU's read position up to at most target; returns where it stopped (at a
// packet or vertex boundary: a draw still being written is consumed vertex by vertex).
uint64_t GpuConsume(const uint8_t* ring, uint32_t ringSize, uint64_t from, uint64_t target);
// Power-on state of the GPU side (frame buffer cleared, state as GXInit leaves it).
void GpuReset();

// The rasterizer.
void RasterTriangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c);
void RasterLine(const RasterVertex& a, const RasterVertex& b);
void RasterPoint(const RasterVertex& a);
// A draw begins (its state and textures are set): what the rasterizer worked out for the last draw is stale.
void RasterDrawBegins();
void ClearEfb();
bool RasterEnabled();

// Textures and copies.
void TexturesDirty();  // an invalidation, TLUT load or copy may have changed what every map samples
void TextureMapDirty(uint32_t map);  // a texture object loaded into the map
void PrepareTextures(const State& s, uint32_t mapsUsed);
// Samples map at texel-space (u, v) with the level of detail lod; out is RGBA 0..255.
void SampleTexture(uint32_t map, float u, float v, float lod, int32_t out[4]);
// One level of a decoded texture as the sampler reads it: texels RGBA (red in the top byte), row after row.
// Valid while the map stays decoded (until TexturesDirty and the next PrepareTextures).
struct TextureView
{
    const uint32_t* texels;
    int32_t width, height;
    uint8_t wrapS, wrapT;
    bool linear;  // bilinear, else the nearest texel
    bool valid;   // false: samples as zero
    // Masks of a repeating side whose size is a power of two (its wrap is the mask), else 0.
    int32_t maskS, maskT;
};
inline int32_t RepeatMask(int32_t size, uint32_t mode)
{
    return mode == GX_REPEAT && (size & (size - 1)) == 0 ? size - 1 : 0;
}
// The first level of a map that does not use levels of detail (TextureUsesLod false): SampleTexture of it,
// whatever the lod, is SampleView of this.
TextureView LevelZeroView(uint32_t map);

// Sets the n words from p to v, four at a time (the frame buffer's fills and clears).
inline void FillWords(uint32_t* p, uint32_t n, uint32_t v)
{
    const __m128i four = _mm_set1_epi32((int)v);
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), four);
    }
    for (; i < n; ++i)
    {
        p[i] = v;
    }
}

// floor() without the library call: the coordinates are within a million here.
inline int32_t FloorToInt(float v)
{
    const int32_t i = (int32_t)v;
    return (float)i > v ? i - 1 : i;
}

inline int32_t WrapTexel(int32_t v, int32_t size, uint32_t mode)
{
    if ((uint32_t)v < (uint32_t)size)
    {
        return v;  // inside the texture: every mode keeps it, without the divisions
    }
    switch (mode)
    {
        case GX_REPEAT:
            return (size & (size - 1)) == 0 ? v & (size - 1) : ((v % size) + size) % size;
        case GX_MIRROR:
        {
            int32_t m = ((v % (2 * size)) + 2 * size) % (2 * size);
            return m >= size ? 2 * size - 1 - m : m;
        }
        default:
            return v < 0 ? 0 : v >= size ? size - 1 : v;
    }
}

// v within 0..size - 1, as WrapTexel clamps it.
inline int32_t ClampTexel(int32_t v, int32_t size)
{
    const int32_t low = v < 0 ? 0 : v;
    return low > size - 1 ? size - 1 : low;
}

// A texel (red in the top byte) as 16-bit lanes R, G, B, A, the upper four zero.
inline __m128i TexelLanes(uint32_t p)
{
    const __m128i bytes = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)p), _mm_setzero_si128());  // A, B, G, R
    return _mm_shufflelo_epi16(bytes, _MM_SHUFFLE(0, 1, 2, 3));
}

inline __m128i BilinearLanes(const uint32_t* r0, const uint32_t* r1, int32_t x0, int32_t x1, int32_t wu, int32_t wv);

// The sample at texel-space (u, v) of a level as 16-bit lanes R, G, B, A (0..255), the upper four zero.
inline __attribute__((always_inline)) __m128i SampleViewLanes(const TextureView& view, float u, float v)
{
    if (!view.valid)
    {
        return _mm_setzero_si128();
    }
    const int32_t w = view.width, h = view.height;
    const uint32_t* t = view.texels;
    if (!(u > -1e6f && u < 1e6f && v > -1e6f && v < 1e6f))
    {
        u = 0, v = 0;
    }
    if (!view.linear)
    {
        const int32_t x = WrapTexel(FloorToInt(u), w, view.wrapS), y = WrapTexel(FloorToInt(v), h, view.wrapT);
        return TexelLanes(t[y * w + x]);
    }
    const float fu = u - 0.5f, fv = v - 0.5f;
    const float x0f = (float)FloorToInt(fu), y0f = (float)FloorToInt(fv);
    const int32_t wu = (int32_t)((fu - x0f) * 256.0f), wv = (int32_t)((fv - y0f) * 256.0f);
    if ((wu | wv) == 0)
    {
        // On a texel's centre (a copy drawn at its own size): the filter's weights give that texel.
        const int32_t x = view.maskS != 0 ? (int32_t)x0f & view.maskS : WrapTexel((int32_t)x0f, w, view.wrapS);
        const int32_t y = view.maskT != 0 ? (int32_t)y0f & view.maskT : WrapTexel((int32_t)y0f, h, view.wrapT);
        return TexelLanes(t[y * w + x]);
    }
    int32_t x0, x1, y0, y1;
    if (view.maskS != 0)
    {
        x0 = (int32_t)x0f & view.maskS, x1 = ((int32_t)x0f + 1) & view.maskS;
    }
    else if (view.wrapS != GX_REPEAT && view.wrapS != GX_MIRROR)
    {
        x0 = ClampTexel((int32_t)x0f, w), x1 = ClampTexel((int32_t)x0f + 1, w);  // WrapTexel's clamp, without its tests
    }
    else
    {
        x0 = WrapTexel((int32_t)x0f, w, view.wrapS), x1 = WrapTexel((int32_t)x0f + 1, w, view.wrapS);
    }
    if (view.maskT != 0)
    {
        y0 = (int32_t)y0f & view.maskT, y1 = ((int32_t)y0f + 1) & view.maskT;
    }
    else if (view.wrapT != GX_REPEAT && view.wrapT != GX_MIRROR)
    {
        y0 = ClampTexel((int32_t)y0f, h), y1 = ClampTexel((int32_t)y0f + 1, h);
    }
    else
    {
        y0 = WrapTexel((int32_t)y0f, h, view.wrapT), y1 = WrapTexel((int32_t)y0f + 1, h, view.wrapT);
    }
    return BilinearLanes(t + y0 * w, t + y1 * w, x0, x1, wu, wv);
}

// The bilinear filter of texels x0 and x1 of rows r0 and r1 with weights wu across and wv down (0..255), as
// 16-bit lanes R, G, B, A (the upper four zero).
inline __attribute__((always_inline)) __m128i BilinearLanes(const uint32_t* r0, const uint32_t* r1, int32_t x0,
                                                            int32_t x1, int32_t wu, int32_t wv)
{
    // The four texels' channels in 16-bit lanes, left texel then right: (l (256 - wu) + r wu) >> 8 across, then
    // (top (256 - wv) + bottom wv + 128) >> 8 down. Every product and sum stays below 2^16.
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128((int)r0[x0]), _mm_cvtsi32_si128((int)r0[x1])), zero);
    const __m128i bottom = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128((int)r1[x0]), _mm_cvtsi32_si128((int)r1[x1])), zero);
    const __m128i across = _mm_unpacklo_epi64(_mm_set1_epi16((short)(256 - wu)), _mm_set1_epi16((short)wu));
    const __m128i pt = _mm_mullo_epi16(top, across), pb = _mm_mullo_epi16(bottom, across);
    const __m128i rows = _mm_srli_epi16(_mm_unpacklo_epi64(_mm_add_epi16(pt, _mm_srli_si128(pt, 8)),
                                                           _mm_add_epi16(pb, _mm_srli_si128(pb, 8))), 8);
    const __m128i down = _mm_unpacklo_epi64(_mm_set1_epi16((short)(256 - wv)), _mm_set1_epi16((short)wv));
    const __m128i pd = _mm_mullo_epi16(rows, down);
    const __m128i sum = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(pd, _mm_srli_si128(pd, 8)), _mm_set1_epi16(128)), 8);
    return _mm_shufflelo_epi16(_mm_move_epi64(sum), _MM_SHUFFLE(0, 1, 2, 3));
}

// SampleViewLanes of two points at once, uv = (u0, v0, u1, v1): the first sample's lanes, then the second's.
// The coordinates' checks, floors and weights are worked out in the four float lanes with the operations
// SampleViewLanes makes on each (so each sample is what it gives), the texels fetched and filtered per sample.
inline __attribute__((always_inline)) __m128i SampleViewPairLanes(const TextureView& view, __m128 uv)
{
    if (!view.valid)
    {
        return _mm_setzero_si128();
    }
    // A point whose u or v is out of range (or no number) is sampled at (0, 0).
    const __m128 inRange = _mm_and_ps(_mm_cmpgt_ps(uv, _mm_set1_ps(-1e6f)), _mm_cmplt_ps(uv, _mm_set1_ps(1e6f)));
    uv = _mm_and_ps(uv, _mm_and_ps(inRange, _mm_shuffle_ps(inRange, inRange, _MM_SHUFFLE(2, 3, 0, 1))));
    const int32_t w = view.width, h = view.height;
    const uint32_t* t = view.texels;
    // FloorToInt in each lane: the truncation, less one where it lies above.
    auto floorLanes = [](__m128 v)
    {
        const __m128i i = _mm_cvttps_epi32(v);
        return _mm_add_epi32(i, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), v)));
    };
    alignas(16) int32_t at[4];
    if (!view.linear)
    {
        _mm_store_si128(reinterpret_cast<__m128i*>(at), floorLanes(uv));
        const int32_t x0 = WrapTexel(at[0], w, view.wrapS), y0 = WrapTexel(at[1], h, view.wrapT);
        const int32_t x1 = WrapTexel(at[2], w, view.wrapS), y1 = WrapTexel(at[3], h, view.wrapT);
        return _mm_unpacklo_epi64(TexelLanes(t[y0 * w + x0]), TexelLanes(t[y1 * w + x1]));
    }
    const __m128 f = _mm_sub_ps(uv, _mm_set1_ps(0.5f));
    const __m128i corner = floorLanes(f);
    alignas(16) int32_t weight[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), corner);
    _mm_store_si128(reinterpret_cast<__m128i*>(weight),
                    _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(f, _mm_cvtepi32_ps(corner)), _mm_set1_ps(256.0f))));
    const bool clampS = view.wrapS != GX_REPEAT && view.wrapS != GX_MIRROR;
    const bool clampT = view.wrapT != GX_REPEAT && view.wrapT != GX_MIRROR;
    if ((view.maskS != 0 || clampS) && (view.maskT != 0 || clampT))
    {
        // Each side masked or clamped: the corners and their neighbours wrapped in the integer lanes, as side()
        // does it (a mask, or ClampTexel's max with 0 and min with the last texel).
        const __m128i lastTexel = _mm_setr_epi32(w - 1, h - 1, w - 1, h - 1);
        const __m128i mask = _mm_setr_epi32(view.maskS, view.maskT, view.maskS, view.maskT);
        const __m128i masked = _mm_xor_si128(_mm_cmpeq_epi32(mask, _mm_setzero_si128()), _mm_set1_epi32(-1));
        auto wrap = [&](__m128i v) __attribute__((always_inline))
        {
            const __m128i low = _mm_andnot_si128(_mm_srai_epi32(v, 31), v);
            const __m128i over = _mm_cmpgt_epi32(low, lastTexel);
            const __m128i clamped = _mm_or_si128(_mm_andnot_si128(over, low), _mm_and_si128(over, lastTexel));
            return _mm_or_si128(_mm_and_si128(masked, _mm_and_si128(v, mask)), _mm_andnot_si128(masked, clamped));
        };
        alignas(16) int32_t lo[4], hi[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lo), wrap(corner));
        _mm_store_si128(reinterpret_cast<__m128i*>(hi), wrap(_mm_add_epi32(corner, _mm_set1_epi32(1))));
        return _mm_unpacklo_epi64(BilinearLanes(t + lo[1] * w, t + hi[1] * w, lo[0], hi[0], weight[0], weight[1]),
                                  BilinearLanes(t + lo[3] * w, t + hi[3] * w, lo[2], hi[2], weight[2], weight[3]));
    }
    auto side = [](int32_t v, int32_t size, int32_t mask, bool clamp, uint32_t mode, int32_t* lo, int32_t* hi)
        __attribute__((always_inline))
    {
        if (mask != 0)
        {
            *lo = v & mask, *hi = (v + 1) & mask;
        }
        else if (clamp)
        {
            *lo = ClampTexel(v, size), *hi = ClampTexel(v + 1, size);
        }
        else
        {
            *lo = WrapTexel(v, size, mode), *hi = WrapTexel(v + 1, size, mode);
        }
    };
    // Each sample as SampleViewLanes filters it (the weights of a texel's centre, 0 and 0, give that texel).
    auto sample = [&](int32_t u0, int32_t v0, int32_t wu, int32_t wv) __attribute__((always_inline))
    {
        int32_t x0, x1, y0, y1;
        side(u0, w, view.maskS, clampS, view.wrapS, &x0, &x1);
        side(v0, h, view.maskT, clampT, view.wrapT, &y0, &y1);
        return BilinearLanes(t + y0 * w, t + y1 * w, x0, x1, wu, wv);
    };
    return _mm_unpacklo_epi64(sample(at[0], at[1], weight[0], weight[1]), sample(at[2], at[3], weight[2], weight[3]));
}

// How SampleViewQuadLanes takes a view: two points at a time (no texture, the nearest texel, or a side that wraps
// or mirrors other than by a mask), or four, both sides clamped (the texture at least two texels wide, or one)
// or one masked.
enum QuadSampling : uint8_t
{
    kQuadByPairs,
    kQuadClampedPairs,
    kQuadClamped,
    kQuadMasked,
};
inline QuadSampling QuadSamplingOf(const TextureView& view)
{
    const bool clampS = view.maskS == 0 && view.wrapS != GX_REPEAT && view.wrapS != GX_MIRROR;
    const bool clampT = view.maskT == 0 && view.wrapT != GX_REPEAT && view.wrapT != GX_MIRROR;
    if (!view.valid || !view.linear || !(view.maskS != 0 || clampS) || !(view.maskT != 0 || clampT))
    {
        return kQuadByPairs;
    }
    return !(clampS && clampT) ? kQuadMasked : view.width >= 2 ? kQuadClampedPairs : kQuadClamped;
}

// SampleViewPairLanes of four points at once, their u and v in the lanes of u and v: the first two samples in
// out[0], the last two in out[1]. Each sample is what SampleViewPairLanes gives it: the checks, floors, weights
// and wraps are its operations lane by lane, and each texel is filtered with the same products and roundings.
// kind is QuadSamplingOf(view).
template <QuadSampling kind>
inline __attribute__((always_inline)) void SampleViewQuadLanesAs(const TextureView& view, __m128 u, __m128 v, __m128i out[2])
{
    if (kind == kQuadByPairs)
    {
        out[0] = SampleViewPairLanes(view, _mm_unpacklo_ps(u, v));
        out[1] = SampleViewPairLanes(view, _mm_unpackhi_ps(u, v));
        return;
    }
    // A point whose u or v is out of range (or no number) is sampled at (0, 0).
    const __m128 low = _mm_set1_ps(-1e6f), high = _mm_set1_ps(1e6f);
    const __m128 inRange = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(u, low), _mm_cmplt_ps(u, high)),
                                      _mm_and_ps(_mm_cmpgt_ps(v, low), _mm_cmplt_ps(v, high)));
    const __m128 fu = _mm_sub_ps(_mm_and_ps(u, inRange), _mm_set1_ps(0.5f));
    const __m128 fv = _mm_sub_ps(_mm_and_ps(v, inRange), _mm_set1_ps(0.5f));
    auto floorLanes = [](__m128 x) __attribute__((always_inline))
    {
        const __m128i i = _mm_cvttps_epi32(x);
        return _mm_add_epi32(i, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), x)));
    };
    const __m128i cu = floorLanes(fu), cv = floorLanes(fv);
    const __m128 k256 = _mm_set1_ps(256.0f);
    const __m128i wu = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(fu, _mm_cvtepi32_ps(cu)), k256));
    const __m128i wv = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(fv, _mm_cvtepi32_ps(cv)), k256));
    // A side's texel and its neighbour: the mask of a repeating power of two, else ClampTexel's max with 0 and
    // min with the last texel.
    auto wrap = [](__m128i x, int32_t mask, int32_t size) __attribute__((always_inline))
    {
        if (mask != 0)
        {
            return _mm_and_si128(x, _mm_set1_epi32(mask));
        }
        const __m128i last = _mm_set1_epi32(size - 1);
        const __m128i lowest = _mm_andnot_si128(_mm_srai_epi32(x, 31), x);
        const __m128i over = _mm_cmpgt_epi32(lowest, last);
        return _mm_or_si128(_mm_andnot_si128(over, lowest), _mm_and_si128(over, last));
    };
    const __m128i one = _mm_set1_epi32(1);
    __m128i x0, x1, y0, y1;
    const bool clamps = kind != kQuadMasked;
    if (clamps)
    {
        // Both sides clamp: u's corners and v's in the 16-bit lanes of one register, saturated (a clamp to a side's
        // texels of a saturated corner, or of its neighbour by a saturating add, is the clamp of the corner's).
        const __m128i corners = _mm_packs_epi32(cu, cv), zero16 = _mm_setzero_si128();
        const __m128i last = _mm_setr_epi16((short)(view.width - 1), (short)(view.width - 1), (short)(view.width - 1),
                                            (short)(view.width - 1), (short)(view.height - 1), (short)(view.height - 1),
                                            (short)(view.height - 1), (short)(view.height - 1));
        const __m128i lo = _mm_min_epi16(_mm_max_epi16(corners, zero16), last);
        const __m128i hi = _mm_min_epi16(_mm_max_epi16(_mm_adds_epi16(corners, _mm_set1_epi16(1)), zero16), last);
        x0 = _mm_unpacklo_epi16(lo, zero16), y0 = _mm_unpackhi_epi16(lo, zero16);
        x1 = _mm_unpacklo_epi16(hi, zero16), y1 = _mm_unpackhi_epi16(hi, zero16);
    }
    else
    {
        x0 = wrap(cu, view.maskS, view.width), x1 = wrap(_mm_add_epi32(cu, one), view.maskS, view.width);
        y0 = wrap(cv, view.maskT, view.height), y1 = wrap(_mm_add_epi32(cv, one), view.maskT, view.height);
    }
    // Rows' first texels: y times the width (both below 2^15) in the lower half of each lane.
    const __m128i width = _mm_set1_epi32(view.width);
    const __m128i r0 = _mm_madd_epi16(y0, width), r1 = _mm_madd_epi16(y1, width);
    const uint32_t* t = view.texels;
    const __m128i zero = _mm_setzero_si128(), k256i = _mm_set1_epi16(256), k128 = _mm_set1_epi16(128);
    alignas(16) int32_t at[4][4];  // top left, top right, bottom left, bottom right of each point
    _mm_store_si128(reinterpret_cast<__m128i*>(at[0]), _mm_add_epi32(r0, x0));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_or_si128(wu, wv), zero)) == 0xFFFF)
    {
        // Every point on a texel's centre (a copy drawn at its own size): the filter's weights give the top left
        // texels as they stand.
        for (int h = 0; h < 2; ++h)
        {
            const __m128i two = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128((int)t[at[0][2 * h]]),
                                                                     _mm_cvtsi32_si128((int)t[at[0][2 * h + 1]])), zero);
            out[h] = _mm_shufflehi_epi16(_mm_shufflelo_epi16(two, _MM_SHUFFLE(0, 1, 2, 3)), _MM_SHUFFLE(0, 1, 2, 3));
        }
        return;
    }
    // Where every point's right neighbour is the next texel of its row, each row's pair of texels is one 64-bit
    // load. A point clamped to a side's first or last texel (both its texels that one) is filtered as the pair
    // from that texel with the weight 0, or as the pair ending on it with the weight 256: either gives the
    // texel itself, (l (256 - wu) + l wu) >> 8 being l (a texture one texel wide is left to the texel loads).
    const __m128i adjacent = _mm_cmpeq_epi32(x1, _mm_add_epi32(x0, one));
    __m128i across = wu;
    bool rowPairs;
    if (kind == kQuadClampedPairs)
    {
        const __m128i right = _mm_cmpeq_epi32(x0, _mm_set1_epi32(view.width - 1));  // never adjacent
        const __m128i first = _mm_add_epi32(x0, right);
        _mm_store_si128(reinterpret_cast<__m128i*>(at[0]), _mm_add_epi32(r0, first));
        _mm_store_si128(reinterpret_cast<__m128i*>(at[2]), _mm_add_epi32(r1, first));
        across = _mm_or_si128(_mm_and_si128(adjacent, wu), _mm_and_si128(right, _mm_set1_epi32(256)));
        rowPairs = true;
    }
    else
    {
        _mm_store_si128(reinterpret_cast<__m128i*>(at[2]), _mm_add_epi32(r1, x0));
        rowPairs = _mm_movemask_epi8(adjacent) == 0xFFFF;
    }
    // The weights in 16-bit lanes, each point's in its four: wu of points 0, 0, 0, 0, 1, 1, 1, 1, then of 2 and 3.
    const __m128i wu16 = _mm_packs_epi32(across, across), wv16 = _mm_packs_epi32(wv, wv);
    const __m128i wuPairs = _mm_unpacklo_epi16(wu16, wu16), wvPairs = _mm_unpacklo_epi16(wv16, wv16);
    // Filters both halves, fetch(h, row) giving the texels of half h's points a and b: a row's left texels (the
    // lower eight 16-bit lanes of row[0] or row[2]) and right texels.
    auto filter = [&](auto fetch) __attribute__((always_inline))
    {
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h)
        {
            __m128i row[4];
            fetch(h, row);
            const __m128i right = h == 0 ? _mm_unpacklo_epi32(wuPairs, wuPairs) : _mm_unpackhi_epi32(wuPairs, wuPairs);
            const __m128i down = h == 0 ? _mm_unpacklo_epi32(wvPairs, wvPairs) : _mm_unpackhi_epi32(wvPairs, wvPairs);
            const __m128i left = _mm_sub_epi16(k256i, right), up = _mm_sub_epi16(k256i, down);
            // (l (256 - wu) + r wu) >> 8 across, then (top (256 - wv) + bottom wv + 128) >> 8 down, as BilinearLanes.
            const __m128i top = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(row[0], left), _mm_mullo_epi16(row[1], right)), 8);
            const __m128i bottom =
                _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(row[2], left), _mm_mullo_epi16(row[3], right)), 8);
            const __m128i sum = _mm_srli_epi16(
                _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(top, up), _mm_mullo_epi16(bottom, down)), k128), 8);
            out[h] = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sum, _MM_SHUFFLE(0, 1, 2, 3)), _MM_SHUFFLE(0, 1, 2, 3));
        }
    };
    if (rowPairs)
    {
        // A's left and right with b's, interleaved to a's left, b's left, a's right, b's.
        filter([&](int h, __m128i* row) __attribute__((always_inline))
        {
            for (int r = 0; r < 2; ++r)
            {
                const __m128i pairs = _mm_unpacklo_epi32(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + at[2 * r][2 * h])),
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + at[2 * r][2 * h + 1])));
                row[2 * r] = _mm_unpacklo_epi8(pairs, zero), row[2 * r + 1] = _mm_unpackhi_epi8(pairs, zero);
            }
        });
        return;
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(at[1]), _mm_add_epi32(r0, x1));
    _mm_store_si128(reinterpret_cast<__m128i*>(at[3]), _mm_add_epi32(r1, x1));
    filter([&](int h, __m128i* row) __attribute__((always_inline))
    {
        for (int corner = 0; corner < 4; ++corner)
        {
            row[corner] = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128((int)t[at[corner][2 * h]]),
                                                               _mm_cvtsi32_si128((int)t[at[corner][2 * h + 1]])), zero);
        }
    });
}

// SampleViewQuadLanesAs of the kind given (QuadSamplingOf(view), which a caller may keep for many samples).
inline __attribute__((always_inline)) void SampleViewQuadLanes(const TextureView& view, QuadSampling kind, __m128 u,
                                                               __m128 v, __m128i out[2])
{
    switch (kind)
    {
        case kQuadClampedPairs:
            SampleViewQuadLanesAs<kQuadClampedPairs>(view, u, v, out);
            return;
        case kQuadClamped:
            SampleViewQuadLanesAs<kQuadClamped>(view, u, v, out);
            return;
        case kQuadMasked:
            SampleViewQuadLanesAs<kQuadMasked>(view, u, v, out);
            return;
        default:
            SampleViewQuadLanesAs<kQuadByPairs>(view, u, v, out);
            return;
    }
}

// The sample at texel-space (u, v) of a level; out is RGBA 0..255.
inline __attribute__((always_inline)) void SampleView(const TextureView& view, float u, float v, int32_t out[4])
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(SampleViewLanes(view, u, v), _mm_setzero_si128()));
}
uint32_t TextureWidth(uint32_t map);
uint32_t TextureHeight(uint32_t map);
bool TextureUsesLod(uint32_t map);
void CopyDisplay(void* dest, bool clear);
void CopyTexture(void* dest, bool clear);
// Bytes the digest takes of a texture map (image and palette entries), for the draw about to be recorded:
// read again at the map's first draw of the frame and after TextureDigestsStale.
uint64_t HashTextureMap(const char* call, const GXTexObj& obj, const GXTlutObj* tluts, uint64_t hash);
// The GPU fetches texture memory anew: a new frame, GXInvalidateTexAll, a copy, a TLUT load, a reset.
void TextureDigestsStale();
// Why a copy cannot be made with this state and destination; null when it can.
const char* DisplayCopyFault(const State& s, const void* dest);
const char* TextureCopyFault(const State& s, const void* dest);

// The frame buffer's pixels (RGBA) and depths.
uint32_t* EfbColor();
uint32_t* EfbDepth();
// Checks that [p, p + size) lies in one memory bank (memory outside both banks is the host's, unchecked).
bool InOneBank(const void* p, uint32_t size);
}  // namespace gx
}  // namespace platform
