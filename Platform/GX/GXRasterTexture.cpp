// Texture sampling and the copies out of the embedded frame buffer: every texture format's tiles read
// (palettes through the loaded TLUTs), wrap, filters and mipmaps; display copies into the external frame
// buffer (YCbCr 4:2:2: Y0 Cb Y1 Cr bytes per two pixels) and texture copies in every copy format.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <vector>

#include "Platform/GX/GXRaster.h"

namespace platform
{
namespace gx
{
namespace
{
using Bytes = std::vector<uint8_t, HostAllocator<uint8_t>>;

// A texture decoded into RGBA texels, with the bytes it was decoded from: a map that loads the same memory
// holding the same bytes (image and palette) takes these texels instead of decoding them again.
struct Decoded
{
    // What the texels were decoded from.
    const void* image = nullptr;
    uint16_t objWidth = 0, objHeight = 0;
    uint8_t format = 0, mipmap = 0;
    uint32_t levels = 1;
    GXTlutObj tlut = {};
    Bytes raw, palette;
    // The texels.
    uint32_t width[11] = {}, height[11] = {}, offset[11] = {};
    std::vector<uint32_t, HostAllocator<uint32_t>> texels;  // RGBA, red in the top byte, level after level
    uint64_t lastUse = 0;
};

// A texture map as the sampler sees it: its texture object (wrap, filters, LOD) and its decoded texels.
struct Map
{
    bool valid = false;  // false: samples as zero
    bool current = false;  // false: to be looked up again before the next draw that samples it
    GXTexObj obj = {};
    const Decoded* d = nullptr;
};
Map gMaps[GX_MAX_TEXMAP];

// The decoded textures kept: a frame's draws sample far fewer, and its copies' texels change every frame.
const uint32_t kDecodedKept = 24;
Decoded gDecoded[kDecodedKept];
uint64_t gDecodeClock = 0;

uint16_t Read16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

uint32_t Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return r << 24 | g << 16 | b << 8 | a;
}

uint32_t From565(uint16_t v)
{
    const uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
    return Pack(r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2, 255);
}

uint32_t From5A3(uint16_t v)
{
    if (v & 0x8000)
    {
        const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        return Pack(r << 3 | r >> 2, g << 3 | g >> 2, b << 3 | b >> 2, 255);
    }
    const uint32_t a = (v >> 12) & 7, r = (v >> 8) & 15, g = (v >> 4) & 15, b = v & 15;
    return Pack(r * 17, g * 17, b * 17, a << 5 | a << 2 | a >> 1);
}

uint32_t FromIA8(uint16_t v)
{
    const uint32_t i = v & 255, a = v >> 8;
    return Pack(i, i, i, a);
}

uint32_t Intensity(uint32_t i)
{
    return Pack(i, i, i, i);
}

uint32_t PaletteEntry(const State& s, uint32_t tlut, uint32_t index)
{
    const GXTlutObj& t = s.tlut[tlut % 20];
    if (t.lut == nullptr || index >= t.entries)
    {
        return 0;  // the recorder refused such draws; memory changed since reads as transparent black
    }
    const uint16_t v = Read16(static_cast<const uint8_t*>(t.lut) + index * 2);
    return t.format == GX_TL_RGB565 ? From565(v) : t.format == GX_TL_RGB5A3 ? From5A3(v) : FromIA8(v);
}

// Texel i of a tile (xx, yy within it) of a texture object's format.
inline __attribute__((always_inline)) uint32_t TexelInTile(const State& s, const GXTexObj& obj, const uint8_t* tile,
                                                           uint32_t i, uint32_t xx, uint32_t yy)
{
    switch (obj.format)
    {
        case GX_TF_I4:
        case GX_CTF_R4:
        case GX_CTF_Z4:
        {
            const uint32_t n = (i & 1) == 0 ? tile[i / 2] >> 4 : tile[i / 2] & 15;
            return Intensity(n * 17);
        }
        case GX_TF_C4:
        {
            const uint32_t n = (i & 1) == 0 ? tile[i / 2] >> 4 : tile[i / 2] & 15;
            return PaletteEntry(s, obj.tlut, n);
        }
        case GX_TF_IA4:
        case GX_CTF_RA4:
        {
            const uint32_t a = tile[i] >> 4, v = tile[i] & 15;
            return Pack(v * 17, v * 17, v * 17, a * 17);
        }
        case GX_TF_C8:
            return PaletteEntry(s, obj.tlut, tile[i]);
        case GX_TF_C14X2:
            return PaletteEntry(s, obj.tlut, Read16(tile + i * 2) & 0x3FFFu);
        case GX_TF_IA8:
        case GX_TF_Z16:
        case GX_CTF_RA8:
        case GX_CTF_RG8:
        case GX_CTF_GB8:
        case GX_CTF_Z16L:
            return FromIA8(Read16(tile + i * 2));
        case GX_TF_RGB565:
            return From565(Read16(tile + i * 2));
        case GX_TF_RGB5A3:
            return From5A3(Read16(tile + i * 2));
        case GX_TF_RGBA8:
        case GX_TF_Z24X8:
        case GX_CTF_YUVA8:
            return Pack(tile[i * 2 + 1], tile[32 + i * 2], tile[32 + i * 2 + 1], tile[i * 2]);
        case GX_TF_CMPR:
        {
            const uint8_t* block = tile + ((yy / 4) * 2 + xx / 4) * 8;
            const uint16_t c0 = Read16(block), c1 = Read16(block + 2);
            const uint32_t row = block[4 + (yy & 3)];
            const uint32_t index = (row >> (6 - 2 * (xx & 3))) & 3;
            const uint32_t p0 = From565(c0), p1 = From565(c1);
            if (index == 0)
            {
                return p0;
            }
            if (index == 1)
            {
                return p1;
            }
            uint32_t out = 0;
            for (int sh = 8; sh < 32; sh += 8)
            {
                const uint32_t a = (p0 >> sh) & 255, b = (p1 >> sh) & 255;
                const uint32_t v = c0 > c1 ? (index == 2 ? (2 * a + b) / 3 : (a + 2 * b) / 3) : (index == 2 ? (a + b) / 2 : 0);
                out |= v << sh;
            }
            return out | (c0 > c1 || index == 2 ? 255u : 0u);
        }
        default:
            return Intensity(tile[i]);  // the 8-bit formats
    }
}

// Decodes a level of w x h texels in tiles of 2^sx x 2^sy texels and the bytes given into out (row after
// row), each texel as texel(tile, i, xx, yy) gives it.
template <typename TexelFn>
void DecodeTiles(const uint8_t* image, uint32_t w, uint32_t h, uint32_t sx, uint32_t sy, uint32_t bytes, uint32_t* out,
                 TexelFn texel)
{
    const uint32_t tw = 1u << sx, th = 1u << sy;
    const uint32_t tilesX = (w + tw - 1) >> sx, tilesY = (h + th - 1) >> sy;
    for (uint32_t ty = 0; ty < tilesY; ++ty)
    {
        const uint32_t rows = h - (ty << sy) < th ? h - (ty << sy) : th;
        for (uint32_t tx = 0; tx < tilesX; ++tx, image += bytes)
        {
            const uint32_t cols = w - (tx << sx) < tw ? w - (tx << sx) : tw;
            uint32_t* o = out + (ty << sy) * w + (tx << sx);
            for (uint32_t yy = 0; yy < rows; ++yy, o += w)
            {
                for (uint32_t xx = 0; xx < cols; ++xx)
                {
                    o[xx] = texel(image, yy * tw + xx, xx, yy);
                }
            }
        }
    }
}

// An I4 level of whole tiles, eight texels of a tile's row at a time: the nibbles in order (the high one
// first), each times 17 in all four channels, as TexelInTile gives them.
void DecodeI4(const uint8_t* image, uint32_t w, uint32_t h, uint32_t* out)
{
    const __m128i low = _mm_set1_epi8(15);
    for (uint32_t ty = 0; ty < h; ty += 8)
    {
        for (uint32_t tx = 0; tx < w; tx += 8)
        {
            for (uint32_t yy = 0; yy < 8; ++yy, image += 4)
            {
                int32_t four;
                std::memcpy(&four, image, 4);
                const __m128i b = _mm_cvtsi32_si128(four);
                const __m128i n = _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(b, 4), low), _mm_and_si128(b, low));
                const __m128i v = _mm_or_si128(_mm_slli_epi16(n, 4), n);  // n x 17, below 256
                const __m128i twice = _mm_unpacklo_epi8(v, v);
                __m128i* o = reinterpret_cast<__m128i*>(out + (ty + yy) * w + tx);
                _mm_storeu_si128(o, _mm_unpacklo_epi16(twice, twice));
                _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(twice, twice));
            }
        }
    }
}

// An RGBA8 level of whole tiles (4 x 4 texels: their alpha-red pairs, then their green-blue pairs), a tile's line
// of four texels at a time, as TexelInTile gives them.
void DecodeRgba8(const uint8_t* image, uint32_t w, uint32_t h, uint32_t* out)
{
    const __m128i low = _mm_set1_epi32(0x00FF00FF), second = _mm_set1_epi32(0x0000FF00), top = _mm_set1_epi32((int)0xFF000000u);
    for (uint32_t ty = 0; ty < h; ty += 4)
    {
        for (uint32_t tx = 0; tx < w; tx += 4, image += 64)
        {
            for (uint32_t yy = 0; yy < 4; ++yy)
            {
                // Bytes alpha, red, green, blue of each texel; the word wants alpha, blue, green, red.
                const __m128i abgr = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(image + yy * 8)),
                                                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(image + 32 + yy * 8)));
                const __m128i texels = _mm_or_si128(_mm_and_si128(abgr, low),
                                                    _mm_or_si128(_mm_and_si128(_mm_srli_epi32(abgr, 16), second),
                                                                 _mm_and_si128(_mm_slli_epi32(abgr, 16), top)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (ty + yy) * w + tx), texels);
            }
        }
    }
}

// One level of a texture object's format decoded into out: the formats the frame-buffer copies make
// each by its own loop, the others through TexelInTile.
void DecodeLevel(const State& s, const GXTexObj& obj, const uint8_t* image, uint32_t w, uint32_t h, uint32_t* out)
{
    uint32_t sx, sy, bytes;
    TextureTile(obj.format, &sx, &sy, &bytes);
    switch (obj.format)
    {
        case GX_TF_I4:
        case GX_CTF_R4:
        case GX_CTF_Z4:
            if ((w & 7) == 0 && (h & 7) == 0)
            {
                DecodeI4(image, w, h, out);
                return;
            }
            DecodeTiles(image, w, h, sx, sy, bytes, out, [](const uint8_t* tile, uint32_t i, uint32_t, uint32_t)
                        { return Intensity(((i & 1) == 0 ? tile[i / 2] >> 4 : tile[i / 2] & 15) * 17u); });
            return;
        case GX_TF_RGBA8:
            if ((w & 3) == 0 && (h & 3) == 0)
            {
                DecodeRgba8(image, w, h, out);
                return;
            }
            // 4 x 4 texels, their alpha-red pairs, then their green-blue pairs.
            DecodeTiles(image, w, h, sx, sy, bytes, out, [](const uint8_t* tile, uint32_t i, uint32_t, uint32_t)
                        { return Pack(tile[i * 2 + 1], tile[32 + i * 2], tile[32 + i * 2 + 1], tile[i * 2]); });
            return;
        default:
            DecodeTiles(image, w, h, sx, sy, bytes, out, [&](const uint8_t* tile, uint32_t i, uint32_t xx, uint32_t yy)
                        { return TexelInTile(s, obj, tile, i, xx, yy); });
            return;
    }
}

// Mipmap levels a texture object samples: down to 1 x 1 or its largest LOD.
uint32_t Levels(const GXTexObj& obj)
{
    uint32_t levels = 1;
    if (obj.mipmap)
    {
        uint32_t w = obj.width, h = obj.height;
        while (levels < 11 && (float)levels <= obj.maxLod && (w > 1 || h > 1))
        {
            w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1;
            ++levels;
        }
    }
    return levels;
}

// Whether the decoded texture d came from these bytes.
bool SameSource(const Decoded& d, const GXTexObj& obj, uint32_t levels, const GXTlutObj* tlut, const uint8_t* image,
                uint32_t size)
{
    if (d.image != obj.image || d.objWidth != obj.width || d.objHeight != obj.height || d.format != obj.format ||
        d.mipmap != obj.mipmap || d.levels != levels || d.raw.size() != size)
    {
        return false;
    }
    if (tlut != nullptr)
    {
        if (d.tlut.lut != tlut->lut || d.tlut.format != tlut->format || d.tlut.entries != tlut->entries ||
            (!d.palette.empty() && std::memcmp(d.palette.data(), tlut->lut, d.palette.size()) != 0))
        {
            return false;
        }
    }
    return std::memcmp(d.raw.data(), image, size) == 0;
}

void DecodeInto(const State& s, const GXTexObj& obj, uint32_t levels, const GXTlutObj* tlut, uint32_t size,
                Decoded& d)
{
    const uint8_t* image = static_cast<const uint8_t*>(obj.image);
    d.image = obj.image;
    d.objWidth = obj.width, d.objHeight = obj.height;
    d.format = obj.format, d.mipmap = obj.mipmap;
    d.levels = levels;
    d.raw.assign(image, image + size);
    d.tlut = tlut != nullptr ? *tlut : GXTlutObj{};
    d.palette.clear();
    if (tlut != nullptr && tlut->lut != nullptr)
    {
        const uint8_t* lut = static_cast<const uint8_t*>(tlut->lut);
        d.palette.assign(lut, lut + tlut->entries * 2u);
    }
    uint32_t total = 0, w = obj.width, h = obj.height;
    for (uint32_t l = 0; l < levels; ++l)
    {
        d.width[l] = w, d.height[l] = h, d.offset[l] = total;
        total += w * h;
        w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1;
    }
    d.texels.resize(total);
    for (uint32_t l = 0; l < levels; ++l)
    {
        DecodeLevel(s, obj, image, d.width[l], d.height[l], d.texels.data() + d.offset[l]);
        image += GXGetTexBufferSize((uint16_t)d.width[l], (uint16_t)d.height[l], obj.format, 0, 0);
    }
}

void Decode(const State& s, uint32_t map)
{
    Map& m = gMaps[map];
    const GXTexObj& obj = s.texMap[map];
    m.obj = obj;
    m.current = true;
    m.valid = false;  // samples as zero; the recorder refused draws that sample it
    m.d = nullptr;
    uint32_t sx, sy, bytes;
    if (obj.image == nullptr || obj.width == 0 || obj.height == 0 || !TextureTile(obj.format, &sx, &sy, &bytes))
    {
        return;
    }
    const uint32_t levels = Levels(obj);
    const uint32_t size = GXGetTexBufferSize(obj.width, obj.height, obj.format, obj.mipmap, (uint8_t)(levels - 1));
    if (!InOneBank(obj.image, size))
    {
        return;
    }
    const bool paletted = obj.format == GX_TF_C4 || obj.format == GX_TF_C8 || obj.format == GX_TF_C14X2;
    const GXTlutObj* tlut = paletted ? &s.tlut[obj.tlut % 20] : nullptr;
    const uint8_t* image = static_cast<const uint8_t*>(obj.image);
    Decoded* slot = nullptr;
    for (Decoded& d : gDecoded)
    {
        if (SameSource(d, obj, levels, tlut, image, size))
        {
            slot = &d;
            break;
        }
    }
    if (slot == nullptr)
    {
        // The least recently used entry that no other map shows.
        for (Decoded& d : gDecoded)
        {
            bool shown = false;
            for (uint32_t i = 0; i < GX_MAX_TEXMAP; ++i)
            {
                shown = shown || (i != map && gMaps[i].d == &d);
            }
            if (!shown && (slot == nullptr || d.lastUse < slot->lastUse))
            {
                slot = &d;
            }
        }
        DecodeInto(s, obj, levels, tlut, size, *slot);
    }
    slot->lastUse = ++gDecodeClock;
    m.d = slot;
    m.valid = true;
}
void SampleLevel(const Map& m, uint32_t level, float u, float v, bool linear, int32_t out[4])
{
    if (level != 0)
    {
        const float scale = 1.0f / (float)(1u << level);  // a power of two: exact
        u *= scale, v *= scale;
    }
    const Decoded& d = *m.d;
    const int32_t w = (int32_t)d.width[level], h = (int32_t)d.height[level];
    const TextureView view = {d.texels.data() + d.offset[level], w, h, m.obj.wrapS, m.obj.wrapT, linear, true,
                              RepeatMask(w, m.obj.wrapS), RepeatMask(h, m.obj.wrapT)};
    SampleView(view, u, v, out);
}

int32_t Clamp8(int32_t v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

uint32_t LinearToByte(double v)
{
    return v <= 0 ? 0 : v >= 255 ? 255 : (uint32_t)(v + 0.5);
}

// The frame buffer's colour at (x, y), clamped into it.
inline uint32_t EfbAt(const uint32_t* efb, int32_t x, int32_t y)
{
    x = x < 0 ? 0 : x >= (int32_t)kEfbWidth ? (int32_t)kEfbWidth - 1 : x;
    y = y < 0 ? 0 : y >= (int32_t)kEfbHeight ? (int32_t)kEfbHeight - 1 : y;
    return efb[(uint32_t)y * kEfbWidth + (uint32_t)x];
}

// FillWords sixteen words a step (a clear's long runs).
void FillRun(uint32_t* p, uint32_t n, uint32_t v)
{
    const __m128i four = _mm_set1_epi32((int)v);
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16)
    {
        __m128i* q = reinterpret_cast<__m128i*>(p + i);
        _mm_storeu_si128(q, four), _mm_storeu_si128(q + 1, four), _mm_storeu_si128(q + 2, four),
            _mm_storeu_si128(q + 3, four);
    }
    FillWords(p + i, n - i, v);
}

void ClearRect(const State& s, uint32_t left, uint32_t top, uint32_t width, uint32_t height)
{
    const GXColor c = s.copyClearColor;
    uint32_t color = Pack(c.r, c.g, c.b, c.a);
    if (s.pixelFmt == GX_PF_RGBA6_Z24)
    {
        const uint32_t v[4] = {c.r, c.g, c.b, c.a};
        color = 0;
        for (int i = 0; i < 4; ++i)
        {
            color = color << 8 | ((v[i] & 0xFC) | (v[i] >> 6));
        }
    }
    else if (s.pixelFmt == GX_PF_RGB565_Z16)
    {
        color = Pack((c.r & 0xF8) | (c.r >> 5), (c.g & 0xFC) | (c.g >> 6), (c.b & 0xF8) | (c.b >> 5), 255);
    }
    else
    {
        color |= 255;
    }
    uint32_t* colours = EfbColor();
    uint32_t* depths = EfbDepth();
    const uint32_t right = left + width < kEfbWidth ? left + width : kEfbWidth;
    const uint32_t bottom = top + height < kEfbHeight ? top + height : kEfbHeight;
    if (left == 0 && right == kEfbWidth && top < bottom)
    {
        // Whole lines: one run of words.
        FillRun(colours + top * kEfbWidth, (bottom - top) * kEfbWidth, color);
        FillRun(depths + top * kEfbWidth, (bottom - top) * kEfbWidth, s.copyClearZ);
        return;
    }
    for (uint32_t y = top; y < bottom && left < right; ++y)
    {
        FillRun(colours + y * kEfbWidth + left, right - left, color);
        FillRun(depths + y * kEfbWidth + left, right - left, s.copyClearZ);
    }
}

// The tiles of a copy's texture: their shape in texels (as powers of two) and bytes, and how many in a row.
struct TileShape
{
    uint32_t sx, sy, bytes, tilesX;
};
TileShape CopyTiles(uint32_t format, uint32_t w)
{
    TileShape t;
    TextureTile(format, &t.sx, &t.sy, &t.bytes);
    t.tilesX = (w + (1u << t.sx) - 1) >> t.sx;
    return t;
}

// Writes a copied texel into the tiles of a texture of the shape given.
void PutTexel(uint8_t* image, uint32_t format, const TileShape& shape, uint32_t x, uint32_t y, uint32_t rgba, uint32_t z)
{
    const uint32_t sx = shape.sx, sy = shape.sy, bytes = shape.bytes, tilesX = shape.tilesX;
    const uint32_t tw = 1u << sx, th = 1u << sy;
    uint8_t* tile = image + ((y >> sy) * tilesX + (x >> sx)) * bytes;
    const uint32_t i = (y & (th - 1)) * tw + (x & (tw - 1));
    const uint32_t r = rgba >> 24, g = rgba >> 16 & 255, b = rgba >> 8 & 255, a = rgba & 255;
    const uint32_t luma = (77 * r + 150 * g + 29 * b + 128) >> 8;
    auto put4 = [&](uint32_t v)
    {
        uint8_t& byte = tile[i / 2];
        byte = (i & 1) == 0 ? (uint8_t)((byte & 0x0F) | (v << 4)) : (uint8_t)((byte & 0xF0) | v);
    };
    auto put16 = [&](uint32_t v)
    {
        const uint16_t h = (uint16_t)v;
        std::memcpy(tile + i * 2, &h, 2);
    };
    switch (format)
    {
        case GX_TF_I4:
            put4(luma >> 4);
            break;
        case GX_CTF_R4:
            put4(r >> 4);
            break;
        case GX_CTF_Z4:
            put4(z >> 20);
            break;
        case GX_TF_I8:
            tile[i] = (uint8_t)luma;
            break;
        case GX_CTF_A8:
            tile[i] = (uint8_t)a;
            break;
        case GX_CTF_R8:
            tile[i] = (uint8_t)r;
            break;
        case GX_CTF_G8:
            tile[i] = (uint8_t)g;
            break;
        case GX_CTF_B8:
            tile[i] = (uint8_t)b;
            break;
        case GX_TF_Z8:
            tile[i] = (uint8_t)(z >> 16);
            break;
        case GX_CTF_Z8M:
            tile[i] = (uint8_t)(z >> 8);
            break;
        case GX_CTF_Z8L:
            tile[i] = (uint8_t)z;
            break;
        case GX_TF_IA4:
            tile[i] = (uint8_t)((a >> 4) << 4 | luma >> 4);
            break;
        case GX_CTF_RA4:
            tile[i] = (uint8_t)((a >> 4) << 4 | r >> 4);
            break;
        case GX_TF_IA8:
            put16(a << 8 | luma);
            break;
        case GX_CTF_RA8:
            put16(a << 8 | r);
            break;
        case GX_CTF_RG8:
            put16(r << 8 | g);
            break;
        case GX_CTF_GB8:
            put16(g << 8 | b);
            break;
        case GX_TF_Z16:
            put16(z >> 8);
            break;
        case GX_CTF_Z16L:
            put16(z);
            break;
        case GX_TF_RGB565:
            put16((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
            break;
        case GX_TF_RGB5A3:
            if (a >= 224)
            {
                put16(0x8000u | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
            }
            else
            {
                put16((a >> 5) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4);
            }
            break;
        case GX_TF_Z24X8:
            tile[i * 2] = 255, tile[i * 2 + 1] = (uint8_t)(z >> 16);
            tile[32 + i * 2] = (uint8_t)(z >> 8), tile[32 + i * 2 + 1] = (uint8_t)z;
            break;
        default:  // RGBA8 and YUVA8
            tile[i * 2] = (uint8_t)a, tile[i * 2 + 1] = (uint8_t)r;
            tile[32 + i * 2] = (uint8_t)g, tile[32 + i * 2 + 1] = (uint8_t)b;
            break;
    }
}

// The luma of four frame-buffer pixels (red in the top byte) in 32-bit lanes, as PutTexel takes it:
// (77 R + 150 G + 29 B + 128) >> 8. Each product stays below 2^16, so 16-bit products give it.
inline __m128i LumaLanes(__m128i p)
{
    const __m128i low = _mm_set1_epi32(255);
    const __m128i r = _mm_srli_epi32(p, 24), g = _mm_and_si128(_mm_srli_epi32(p, 16), low),
                  b = _mm_and_si128(_mm_srli_epi32(p, 8), low);
    const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_mullo_epi16(r, _mm_set1_epi32(77)), _mm_mullo_epi16(g, _mm_set1_epi32(150))),
                                      _mm_add_epi32(_mm_mullo_epi16(b, _mm_set1_epi32(29)), _mm_set1_epi32(128)));
    return _mm_srli_epi32(sum, 8);
}

// A line of an I4 copy, columns (a multiple of eight) pixels from src, into the line of its tiles at out
// (four bytes a tile, the tiles 32 bytes apart): two texels a byte, the first in the high half.
void CopyI4Row(const uint32_t* src, uint32_t columns, uint8_t* out)
{
    const __m128i lowHalf = _mm_set1_epi32(0xFFFF);
    for (uint32_t x = 0; x < columns; x += 8, out += 32)
    {
        const __m128i a = _mm_srli_epi32(LumaLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x))), 4);
        const __m128i b = _mm_srli_epi32(LumaLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x + 4))), 4);
        const __m128i pairs = _mm_packs_epi32(a, b);  // each 32-bit lane: an even texel, then an odd one above it
        const __m128i bytes = _mm_or_si128(_mm_slli_epi32(_mm_and_si128(pairs, lowHalf), 4), _mm_srli_epi32(pairs, 16));
        const int32_t four = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(bytes, bytes), bytes));
        std::memcpy(out, &four, 4);
    }
}

// Four texels (words as the frame buffer holds them) into their RGBA8 tile line at out: the four alpha-red byte
// pairs, then 32 bytes on the four green-blue pairs.
inline void PutRgba8Four(__m128i p, uint8_t* out)
{
    // A pixel's bytes in memory are alpha, blue, green, red: the pairs alpha-red and green-blue as 16-bit words
    // (the first byte low), sign-extended so that the saturating pack keeps them.
    const __m128i low = _mm_set1_epi32(0xFF), high = _mm_set1_epi32(0xFF00);
    const __m128i up = _mm_srli_epi32(p, 16);
    const __m128i ar = _mm_or_si128(_mm_and_si128(p, low), _mm_and_si128(up, high));
    const __m128i gb = _mm_or_si128(_mm_and_si128(up, low), _mm_and_si128(p, high));
    const __m128i both = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(ar, 16), 16), _mm_srai_epi32(_mm_slli_epi32(gb, 16), 16));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), both);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 32), _mm_unpackhi_epi64(both, both));
}

// A line of an RGBA8 copy, columns (a multiple of four) pixels from src, into the line of its tiles at out (the
// tiles 64 bytes apart).
void CopyRgba8Row(const uint32_t* src, uint32_t columns, uint8_t* out)
{
    for (uint32_t x = 0; x < columns; x += 4, out += 64)
    {
        PutRgba8Four(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x)), out);
    }
}

// The same for a copy at half size, columns texels from the lines src0 and src1: each texel's channels the
// sum of its 2 x 2 pixels', plus 2, divided by 4.
void CopyRgba8RowHalved(const uint32_t* src0, const uint32_t* src1, uint32_t columns, uint8_t* out)
{
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    for (uint32_t x = 0; x < columns; x += 4, out += 64)
    {
        __m128i texels[2];
        for (int h = 0; h < 2; ++h)
        {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src0 + 2 * x + 4 * h));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src1 + 2 * x + 4 * h));
            // Pixels 0, 1 and 2, 3 of the four, their channels in 16-bit lanes, the two lines added.
            const __m128i s01 = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
            const __m128i s23 = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
            const __m128i sums = _mm_unpacklo_epi64(_mm_add_epi16(s01, _mm_srli_si128(s01, 8)), _mm_add_epi16(s23, _mm_srli_si128(s23, 8)));
            texels[h] = _mm_srli_epi16(_mm_add_epi16(sums, two), 2);
        }
        PutRgba8Four(_mm_packus_epi16(texels[0], texels[1]), out);
    }
}

uint32_t ScaledLineCount(uint32_t height, float yScale)
{
    const uint32_t step = (uint32_t)(256.0f / yScale + 0.5f);
    return step == 256 ? height : (height - 1) * 256 / step + 1;
}
}  // namespace

void TexturesDirty()
{
    for (Map& m : gMaps)
    {
        m.current = false;
    }
}

void TextureMapDirty(uint32_t map)
{
    gMaps[map & 7].current = false;
}

void PrepareTextures(const State& s, uint32_t mapsUsed)
{
    for (uint32_t m = 0; m < GX_MAX_TEXMAP; ++m)
    {
        if ((mapsUsed & (1u << m)) != 0 && !gMaps[m].current)
        {
            Decode(s, m);
        }
    }
}

const char* DisplayCopyFault(const State& s, const void* dest)
{
    const uint32_t width = s.dispCopySrc[2], height = s.dispCopySrc[3], stride = s.dispCopyDst[0];
    if (width == 0 || stride == 0)
    {
        return "the copy's source or destination is not set";
    }
    if (stride < width)
    {
        return "the destination's lines are narrower than the source's";
    }
    if (!InOneBank(dest, stride * ScaledLineCount(height, s.dispCopyYScale) * 2))
    {
        return "the copy runs past the frame buffer's memory";
    }
    return nullptr;
}

const char* TextureCopyFault(const State& s, const void* dest)
{
    const uint32_t width = s.texCopySrc[2], height = s.texCopySrc[3];
    const uint32_t dw = s.texCopyDst[0], dh = s.texCopyDst[1];
    if (width == 0 || dw == 0)
    {
        return "the copy's source or destination is not set";
    }
    const uint32_t cw = s.texCopyMipmap ? width / 2 : width, ch = s.texCopyMipmap ? height / 2 : height;
    if (cw == 0 || ch == 0 || dw < cw || dh < ch)
    {
        return "the texture is too small for the copy";
    }
    if (!InOneBank(dest, GXGetTexBufferSize((uint16_t)dw, (uint16_t)dh, s.texCopyFormat, 0, 0)))
    {
        return "the copy runs past the texture's memory";
    }
    return nullptr;
}

uint32_t TextureWidth(uint32_t map)
{
    const Map& m = gMaps[map & 7];
    return m.valid ? m.d->width[0] : 1;
}

uint32_t TextureHeight(uint32_t map)
{
    const Map& m = gMaps[map & 7];
    return m.valid ? m.d->height[0] : 1;
}

bool TextureUsesLod(uint32_t map)
{
    const Map& m = gMaps[map & 7];
    return m.valid && (m.d->levels > 1 || m.obj.minFilter != m.obj.magFilter);
}

TextureView LevelZeroView(uint32_t map)
{
    const Map& m = gMaps[map & 7];
    if (!m.valid)
    {
        return TextureView{nullptr, 1, 1, 0, 0, false, false, 0, 0};
    }
    const uint32_t filter = m.obj.magFilter;  // the same as the minifying one
    const int32_t w = (int32_t)m.d->width[0], h = (int32_t)m.d->height[0];
    return TextureView{m.d->texels.data(), w, h, m.obj.wrapS, m.obj.wrapT,
                       filter == GX_LINEAR || filter == GX_LIN_MIP_NEAR || filter == GX_LIN_MIP_LIN, true,
                       RepeatMask(w, m.obj.wrapS), RepeatMask(h, m.obj.wrapT)};
}

void SampleTexture(uint32_t map, float u, float v, float lod, int32_t out[4])
{
    const Map& m = gMaps[map & 7];
    if (!m.valid)
    {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    const Decoded& d = *m.d;
    lod += m.obj.lodBias;
    const bool minifying = lod > 0.0f;
    const uint32_t filter = minifying ? m.obj.minFilter : m.obj.magFilter;
    if (!minifying || filter <= GX_LINEAR || d.levels == 1)
    {
        SampleLevel(m, 0, u, v, filter == GX_LINEAR || filter == GX_LIN_MIP_NEAR || filter == GX_LIN_MIP_LIN, out);
        return;
    }
    float l = lod < m.obj.minLod ? m.obj.minLod : lod > m.obj.maxLod ? m.obj.maxLod : lod;
    const float top = (float)(d.levels - 1);
    l = l > top ? top : l;
    const bool linear = filter == GX_LIN_MIP_NEAR || filter == GX_LIN_MIP_LIN;
    if (filter == GX_NEAR_MIP_NEAR || filter == GX_LIN_MIP_NEAR)
    {
        SampleLevel(m, (uint32_t)(l + 0.5f), u, v, linear, out);
        return;
    }
    const uint32_t l0 = (uint32_t)l;
    const uint32_t l1 = l0 + 1 < d.levels ? l0 + 1 : l0;
    const int32_t w = (int32_t)((l - (float)l0) * 256.0f);
    int32_t a[4], b[4];
    SampleLevel(m, l0, u, v, linear, a);
    SampleLevel(m, l1, u, v, linear, b);
    for (int c = 0; c < 4; ++c)
    {
        out[c] = (a[c] * (256 - w) + b[c] * w + 128) >> 8;
    }
}

// Two pixels (16-bit lanes A, B, G, R of each, 0..255) as the bytes Y0 Cb Y1 Cr of the display copy, by the
// formulas of its scalar path in 32-bit lanes: Y from each pixel, Cb and Cr from their sums.
uint32_t YCbYCr(__m128i c)
{
    // 16829 R + 33039 G + 6416 B of each pixel: 33039 is past the signed 16-bit factors, so G takes -32497 and
    // then 65536 G (the lane's G shifted up).
    const __m128i yParts = _mm_add_epi32(_mm_madd_epi16(c, _mm_setr_epi16(0, 6416, -32497, 16829, 0, 6416, -32497, 16829)),
                                         _mm_and_si128(_mm_slli_epi32(c, 16), _mm_setr_epi32(0, -1, 0, -1)));
    const __m128i ySums = _mm_add_epi32(yParts, _mm_srli_epi64(yParts, 32));  // lanes 0 and 2
    // -9714 R - 19070 G + 28784 B and 28784 R - 24103 G - 4681 B of the two pixels' sums.
    const __m128i sums = _mm_add_epi16(c, _mm_srli_si128(c, 8));
    const __m128i cParts = _mm_madd_epi16(_mm_unpacklo_epi64(sums, sums),
                                          _mm_setr_epi16(0, 28784, -19070, -9714, 0, -4681, -24103, 28784));
    const __m128i cSums = _mm_add_epi32(cParts, _mm_srli_epi64(cParts, 32));  // Cb in lane 0, Cr in lane 2
    // Y: (16 << 8) + (sum >> 8), then (y + 128) >> 8; Cb and Cr: (256 << 8) + (sum >> 8), then (c + 256) >> 9.
    const __m128i y = _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(ySums, 8), _mm_set1_epi32((16 << 8) + 128)), 8);
    const __m128i ch = _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(cSums, 8), _mm_set1_epi32((256 << 8) + 256)), 9);
    const __m128i ordered = _mm_unpacklo_epi64(_mm_unpacklo_epi32(y, ch), _mm_unpackhi_epi32(y, ch));  // Y0 Cb Y1 Cr
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(ordered, ordered), _mm_setzero_si128());  // Clamp8
    return (uint32_t)_mm_cvtsi128_si32(bytes);
}

namespace
{
// Pixels x .. x + 3 of a display copy's line (rows: the source lines above, at and below it, each four
// pixels) through the vertical filter of weights w0, w1, w2 summing to 64, with gamma 1, as the bytes
// Y0 Cb Y1 Cr Y2 Cb Y3 Cr in the low half: what YCbYCr gives pair by pair, two pairs in each step.
// Unfiltered (weights 0, 64, 0): the line's own pixels, as the filter gives them.
template <bool kFiltered>
inline __attribute__((always_inline)) __m128i FourPixelsYCbCr(__m128i r0, __m128i r1, __m128i r2, __m128i w0,
                                                              __m128i w1, __m128i w2)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i lo = _mm_unpacklo_epi8(r1, zero), hi = _mm_unpackhi_epi8(r1, zero);  // A, B, G, R of two pixels
    if (kFiltered)
    {
        const __m128i round = _mm_set1_epi16(32);
        const __m128i lo0 = _mm_unpacklo_epi8(r0, zero), hi0 = _mm_unpackhi_epi8(r0, zero);
        const __m128i lo2 = _mm_unpacklo_epi8(r2, zero), hi2 = _mm_unpackhi_epi8(r2, zero);
        lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(lo0, w0), _mm_mullo_epi16(lo, w1)),
                                                        _mm_mullo_epi16(lo2, w2)), round), 6);
        hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(hi0, w0), _mm_mullo_epi16(hi, w1)),
                                                        _mm_mullo_epi16(hi2, w2)), round), 6);
    }
    // Y: 6416 B + 33039 G + 16829 R of each pixel, with G's factor split in two that fit 16 bits: the lanes
    // B, G, G, R of each pixel against 6416, 16520, 16519, 16829, summed in pairs.
    const __m128i kY = _mm_setr_epi16(6416, 16520, 16519, 16829, 6416, 16520, 16519, 16829);
    auto bggr = [](__m128i c) __attribute__((always_inline))
    { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, _MM_SHUFFLE(3, 2, 2, 1)), _MM_SHUFFLE(3, 2, 2, 1)); };
    const __m128 yLo = _mm_castsi128_ps(_mm_madd_epi16(bggr(lo), kY)), yHi = _mm_castsi128_ps(_mm_madd_epi16(bggr(hi), kY));
    const __m128i ySums = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(yLo, yHi, _MM_SHUFFLE(2, 0, 2, 0))),
                                        _mm_castps_si128(_mm_shuffle_ps(yLo, yHi, _MM_SHUFFLE(3, 1, 3, 1))));
    // Cb and Cr from each pair's sums: -9714 R - 19070 G + 28784 B and 28784 R - 24103 G - 4681 B.
    const __m128i sums = _mm_unpacklo_epi64(_mm_add_epi16(lo, _mm_srli_si128(lo, 8)), _mm_add_epi16(hi, _mm_srli_si128(hi, 8)));
    const __m128 cb = _mm_castsi128_ps(_mm_madd_epi16(sums, _mm_setr_epi16(0, 28784, -19070, -9714, 0, 28784, -19070, -9714)));
    const __m128 cr = _mm_castsi128_ps(_mm_madd_epi16(sums, _mm_setr_epi16(0, -4681, -24103, 28784, 0, -4681, -24103, 28784)));
    const __m128i cSums = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(cb, cr, _MM_SHUFFLE(2, 0, 2, 0))),
                                        _mm_castps_si128(_mm_shuffle_ps(cb, cr, _MM_SHUFFLE(3, 1, 3, 1))));  // Cb, Cb, Cr, Cr
    const __m128i y = _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(ySums, 8), _mm_set1_epi32((16 << 8) + 128)), 8);
    const __m128i ch = _mm_shuffle_epi32(
        _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(cSums, 8), _mm_set1_epi32((256 << 8) + 256)), 9), _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i words = _mm_packs_epi32(_mm_unpacklo_epi32(y, ch), _mm_unpackhi_epi32(y, ch));  // Y0 Cb Y1 Cr Y2 Cb Y3 Cr
    return _mm_packus_epi16(words, zero);  // Clamp8
}

// The pairs of a display copy's line from x = 0 while four pixels of the source remain (filter weights
// summing to 64, gamma 1); returns where it stopped. Four pixels whose source pixels are those of the four
// before take the four's bytes.
template <bool kFiltered>
uint32_t FourPixelsAtATime(const uint32_t* const rows[3], uint32_t width, const uint32_t weights[3], uint8_t* line)
{
    if (width < 4)
    {
        return 0;
    }
    const __m128i w0 = _mm_set1_epi16((short)weights[0]), w1 = _mm_set1_epi16((short)weights[1]),
                  w2 = _mm_set1_epi16((short)weights[2]);
    auto at = [&](int k, uint32_t x) __attribute__((always_inline))
    { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[kFiltered ? k : 1] + x)); };
    auto convert = [&](uint32_t x) __attribute__((always_inline))
    {
        const __m128i r1 = at(1, x);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(line + x * 2),
                         FourPixelsYCbCr<kFiltered>(kFiltered ? at(0, x) : r1, r1, kFiltered ? at(2, x) : r1, w0, w1, w2));
    };
    convert(0);
    uint32_t x = 4;
    for (; x + 4 <= width; x += 4)
    {
        // The four before are still in memory, source and bytes: compared and copied from there, which keeps
        // the few lane registers for the conversion.
        __m128i same = _mm_cmpeq_epi32(at(1, x), at(1, x - 4));
        if (kFiltered)
        {
            same = _mm_and_si128(same, _mm_and_si128(_mm_cmpeq_epi32(at(0, x), at(0, x - 4)),
                                                     _mm_cmpeq_epi32(at(2, x), at(2, x - 4))));
        }
        if (_mm_movemask_epi8(same) == 0xFFFF)
        {
            std::memcpy(line + x * 2, line + x * 2 - 8, 8);
            continue;
        }
        convert(x);
    }
    return x;
}
}  // namespace

void CopyDisplay(void* dest, bool clear)
{
    const State& s = GpuState();
    if (!RasterEnabled() || DisplayCopyFault(s, dest) != nullptr)
    {
        return;  // refused when it was called; memory changed since
    }
    const uint32_t left = s.dispCopySrc[0], top = s.dispCopySrc[1], width = s.dispCopySrc[2],
                   height = s.dispCopySrc[3];
    const uint32_t stride = s.dispCopyDst[0];
    const uint32_t lines = ScaledLineCount(height, s.dispCopyYScale);
    uint8_t gamma[256];
    static const double kGammas[3] = {1.0, 1.7, 2.2};
    const double g = kGammas[s.dispCopyGamma < 3 ? s.dispCopyGamma : 0];
    for (int i = 0; i < 256; ++i)
    {
        gamma[i] = (uint8_t)LinearToByte(g == 1.0 ? i : 255.0 * std::pow(i / 255.0, 1.0 / g));
    }
    uint32_t weights[3] = {0, 64, 0};
    if (s.copyVFilter)
    {
        const uint8_t* c = s.copyVFilterCoeffs;
        weights[0] = c[0] + c[1], weights[1] = (uint32_t)c[2] + c[3] + c[4], weights[2] = c[5] + c[6];
    }
    const uint32_t sum = weights[0] + weights[1] + weights[2];
    const uint32_t recip = sum == 0 ? 0 : (65536 + sum / 2) / sum;  // the filter's weights sum to 1
    const uint32_t step = (uint32_t)(256.0f / s.dispCopyYScale + 0.5f);
    // Weights of nothing but the line itself (64 of 64): each pixel comes out as it is, so the line stands in
    // for the lines above and below, and every pixel takes the unfiltered path.
    const bool unfiltered = weights[0] == 0 && weights[2] == 0 && weights[1] * recip == 65536;
    uint8_t* out = static_cast<uint8_t*>(dest);
    const uint32_t* efb = EfbColor();
    for (uint32_t j = 0; j < lines; ++j)
    {
        const int32_t y = (int32_t)top + (int32_t)(j * step / 256);
        if (j > 0 && (j - 1) * step / 256 == j * step / 256)
        {
            // Scaled up, the line shows the source line the one before showed: its bytes.
            std::memcpy(out + (size_t)j * stride * 2, out + (size_t)(j - 1) * stride * 2, (size_t)stride * 2);
            continue;
        }
        int32_t ys[3] = {y - 1, y, y + 1};
        if ((s.copyClamp & GX_CLAMP_TOP) && ys[0] < (int32_t)top)
        {
            ys[0] = (int32_t)top;
        }
        if ((s.copyClamp & GX_CLAMP_BOTTOM) && ys[2] >= (int32_t)(top + height))
        {
            ys[2] = (int32_t)(top + height) - 1;
        }
        const uint32_t* rows[3];
        for (int k = 0; k < 3; ++k)
        {
            const int32_t yy = ys[k] < 0 ? 0 : ys[k] >= (int32_t)kEfbHeight ? (int32_t)kEfbHeight - 1 : ys[k];
            rows[k] = efb + (uint32_t)yy * kEfbWidth + left;
        }
        if (unfiltered)
        {
            rows[0] = rows[2] = rows[1];
        }
        const bool identity = g == 1.0;
        // One pixel through the vertical filter and the gamma table.
        auto filtered = [&](uint32_t x, int32_t* o) __attribute__((always_inline))
        {
            const uint32_t p0 = rows[0][x], p1 = rows[1][x], p2 = rows[2][x];
            if (p0 == p1 && p1 == p2)
            {
                // The filter's weights sum to one: a pixel like its neighbours above and below stays.
                o[0] = (int32_t)(p1 >> 24), o[1] = (int32_t)(p1 >> 16 & 255), o[2] = (int32_t)(p1 >> 8 & 255);
            }
            else
            {
                const uint32_t r = (p0 >> 24) * weights[0] + (p1 >> 24) * weights[1] + (p2 >> 24) * weights[2];
                const uint32_t gg = (p0 >> 16 & 255) * weights[0] + (p1 >> 16 & 255) * weights[1] +
                                    (p2 >> 16 & 255) * weights[2];
                const uint32_t b = (p0 >> 8 & 255) * weights[0] + (p1 >> 8 & 255) * weights[1] +
                                   (p2 >> 8 & 255) * weights[2];
                o[0] = (int32_t)((r * recip + 32768) >> 16), o[1] = (int32_t)((gg * recip + 32768) >> 16);
                o[2] = (int32_t)((b * recip + 32768) >> 16);
            }
            if (!identity)
            {
                for (int c = 0; c < 3; ++c)
                {
                    o[c] = gamma[o[c] > 255 ? 255 : o[c]];
                }
            }
        };
        // Weights of 64 in all (every render mode's): a filtered channel is (sum + 32) >> 6, as (sum x 1024 +
        // 32768) >> 16 gives it, and a sum stays below 2^14, so two pixels' channels go through at once in
        // 16-bit lanes. It also gives a pixel like its neighbours above and below as it is.
        const bool lanes = sum == 64;
        const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(32);
        const __m128i w0 = _mm_set1_epi16((short)weights[0]), w1 = _mm_set1_epi16((short)weights[1]),
                      w2 = _mm_set1_epi16((short)weights[2]);
        // The pixels x and x + 1 filtered, in 16-bit lanes A, B, G, R of each.
        auto filteredLanes = [&](uint32_t x) __attribute__((always_inline))
        {
            auto row = [&](int k)
            { return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[k] + x)), zero); };
            const __m128i total = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(row(0), w0), _mm_mullo_epi16(row(1), w1)),
                                                _mm_mullo_epi16(row(2), w2));
            return _mm_srli_epi16(_mm_add_epi16(total, round), 6);
        };
        auto filteredPair = [&](uint32_t x, int32_t* o0, int32_t* o1) __attribute__((always_inline))
        {
            alignas(16) int16_t c[8];  // A, B, G, R of each pixel
            _mm_store_si128(reinterpret_cast<__m128i*>(c), filteredLanes(x));
            o0[0] = c[3], o0[1] = c[2], o0[2] = c[1], o1[0] = c[7], o1[1] = c[6], o1[2] = c[5];
            if (!identity)
            {
                for (int k = 0; k < 3; ++k)
                {
                    o0[k] = gamma[o0[k]], o1[k] = gamma[o1[k]];
                }
            }
        };
        // BT.601 studio range, in 1/256 steps: Y 16..235, Cb and Cr 16..240.
        uint8_t* line = out + (size_t)j * stride * 2;
        uint32_t x = 0;
        if (lanes && identity)
        {
            x = unfiltered ? FourPixelsAtATime<false>(rows, width, weights, line)
                           : FourPixelsAtATime<true>(rows, width, weights, line);
        }
        for (; x < stride; x += 2)
        {
            if (x >= 2 && x + 1 < width && rows[0][x] == rows[0][x - 2] && rows[0][x + 1] == rows[0][x - 1] &&
                rows[1][x] == rows[1][x - 2] && rows[1][x + 1] == rows[1][x - 1] && rows[2][x] == rows[2][x - 2] &&
                rows[2][x + 1] == rows[2][x - 1])
            {
                std::memcpy(line + x * 2, line + x * 2 - 4, 4);  // the same two pixels as the pair before
                continue;
            }
            if (lanes && identity && x + 1 < width)
            {
                const uint32_t yuv = YCbYCr(filteredLanes(x));
                std::memcpy(line + x * 2, &yuv, 4);
                continue;
            }
            const uint32_t x0 = x < width ? x : width - 1, x1 = x + 1 < width ? x + 1 : width - 1;
            int32_t a0[3], a1[3];
            if (lanes && x + 1 < width)
            {
                filteredPair(x, a0, a1);
            }
            else
            {
                filtered(x0, a0);
                filtered(x1, a1);
            }
            const int32_t r = a0[0] + a1[0], gg = a0[1] + a1[1], b = a0[2] + a1[2];
            const int32_t y0 = (16 << 8) + ((16829 * a0[0] + 33039 * a0[1] + 6416 * a0[2]) >> 8);
            const int32_t y1 = (16 << 8) + ((16829 * a1[0] + 33039 * a1[1] + 6416 * a1[2]) >> 8);
            const int32_t cb = (256 << 8) + ((-9714 * r - 19070 * gg + 28784 * b) >> 8);
            const int32_t cr = (256 << 8) + ((28784 * r - 24103 * gg - 4681 * b) >> 8);
            line[x * 2] = (uint8_t)Clamp8((y0 + 128) >> 8);
            line[x * 2 + 1] = (uint8_t)Clamp8((cb + 256) >> 9);
            line[x * 2 + 2] = (uint8_t)Clamp8((y1 + 128) >> 8);
            line[x * 2 + 3] = (uint8_t)Clamp8((cr + 256) >> 9);
        }
    }
    if (clear)
    {
        ClearRect(s, left, top, width, height);
    }
}

void CopyTexture(void* dest, bool clear)
{
    const State& s = GpuState();
    if (TextureCopyFault(s, dest) != nullptr)
    {
        return;
    }
    if (!RasterEnabled())
    {
        // No pixels are drawn, but the copy still writes its texture (zeros): what reads it later must not
        // see whatever that memory held before, which differs from run to run.
        FillZeros(dest, GXGetTexBufferSize((uint16_t)s.texCopyDst[0], (uint16_t)s.texCopyDst[1], s.texCopyFormat, 0, 0));
        return;
    }
    const uint32_t left = s.texCopySrc[0], top = s.texCopySrc[1], width = s.texCopySrc[2], height = s.texCopySrc[3];
    const uint32_t dw = s.texCopyDst[0], dh = s.texCopyDst[1], format = s.texCopyFormat;
    const uint32_t cw = s.texCopyMipmap ? width / 2 : width, ch = s.texCopyMipmap ? height / 2 : height;
    const uint32_t bytes = GXGetTexBufferSize((uint16_t)dw, (uint16_t)dh, format, 0, 0);
    uint8_t* image = static_cast<uint8_t*>(dest);
    WillWrite(image, bytes);
    std::memset(image, 0, bytes);
    const uint32_t* depth = EfbDepth();
    const uint32_t* const efb = EfbColor();
    const TileShape tiles = CopyTiles(format, dw);
    // From inside the frame buffer, the I4 tiles eight texels wide and the RGBA8 ones four wide, a tile line at a
    // time in lanes: what the loop below writes for them.
    const uint32_t scale = s.texCopyMipmap ? 2 : 1;
    const bool inside = left + scale * cw <= kEfbWidth && top + scale * ch <= kEfbHeight;
    const uint32_t laneColumns = !inside                                         ? 0
                                 : format == GX_TF_I4 && !s.texCopyMipmap ? cw & ~7u
                                 : format == GX_TF_RGBA8                  ? cw & ~3u
                                                                          : 0;
    for (uint32_t y = 0; y < ch && laneColumns != 0; ++y)
    {
        const uint32_t* const line = efb + (top + scale * y) * kEfbWidth + left;
        uint8_t* const rgba8 = image + (y >> 2) * tiles.tilesX * tiles.bytes + (y & 3) * 8;
        if (format == GX_TF_I4)
        {
            CopyI4Row(line, laneColumns, image + (y >> 3) * tiles.tilesX * 32 + (y & 7) * 4);
        }
        else if (s.texCopyMipmap)
        {
            CopyRgba8RowHalved(line, line + kEfbWidth, laneColumns, rgba8);
        }
        else
        {
            CopyRgba8Row(line, laneColumns, rgba8);
        }
    }
    for (uint32_t y = 0; y < ch; ++y)
    {
        for (uint32_t x = laneColumns; x < cw; ++x)
        {
            uint32_t rgba, z;
            if (s.texCopyMipmap)
            {
                // A box filter over each 2 x 2 block: the copy at half size.
                uint32_t acc[4] = {0, 0, 0, 0}, zacc = 0;
                for (uint32_t k = 0; k < 4; ++k)
                {
                    const int32_t px = (int32_t)(left + 2 * x + (k & 1)), py = (int32_t)(top + 2 * y + (k >> 1));
                    const uint32_t p = EfbAt(efb, px, py);
                    for (int c = 0; c < 4; ++c)
                    {
                        acc[c] += p >> (24 - 8 * c) & 255;
                    }
                    zacc += depth[(uint32_t)py * kEfbWidth + (uint32_t)px] >> 2;
                }
                rgba = Pack((acc[0] + 2) / 4, (acc[1] + 2) / 4, (acc[2] + 2) / 4, (acc[3] + 2) / 4);
                z = zacc;
            }
            else
            {
                rgba = EfbAt(efb, (int32_t)(left + x), (int32_t)(top + y));
                z = depth[(top + y) * kEfbWidth + left + x];
            }
            if (format == GX_TF_RGBA8)
            {
                // What PutTexel writes for it, without looking up the tile's shape.
                uint8_t* tile = image + (((y >> 2) * ((dw + 3) >> 2) + (x >> 2)) << 6);
                const uint32_t i = ((y & 3) << 2 | (x & 3)) * 2;
                tile[i] = (uint8_t)rgba, tile[i + 1] = (uint8_t)(rgba >> 24);
                tile[32 + i] = (uint8_t)(rgba >> 16), tile[32 + i + 1] = (uint8_t)(rgba >> 8);
                continue;
            }
            PutTexel(image, format, tiles, x, y, rgba, z);
        }
    }
    if (clear)
    {
        ClearRect(s, left, top, width, height);
    }
}

namespace
{
// The digests of the texture maps the frame's draws sampled, as the GPU's texture cache holds their texels:
// taken at a map's first draw in the frame and again after anything that makes the GPU fetch its memory
// anew (GXInvalidateTexAll, a copy out of the frame buffer, a TLUT load). A frame samples the same few maps
// in many draws.
struct TextureDigest
{
    // The map as sampled: its texture object's memory and shape, and its palette.
    const void* image;
    uint16_t width, height;
    uint8_t format, mipmap;
    float maxLod;
    const void* lut;
    uint32_t lutBytes;
    uint32_t epoch;
    uint64_t digest;
};
TextureDigest gTextureDigests[16];
// Each entry's image address, side by side: a lookup compares them all at once and checks the rest of an
// entry only where the image is the map's.
alignas(16) uint32_t gTextureImages[16];
uint32_t gTextureDigestNext = 0;
uint32_t gTextureEpoch = 1;  // entries of another epoch are stale
}  // namespace

void TextureDigestsStale()
{
    ++gTextureEpoch;
}

uint64_t HashTextureMap(const char* call, const GXTexObj& obj, const GXTlutObj* tluts, uint64_t hash)
{
    if (obj.image == nullptr || obj.width == 0 || obj.height == 0)
    {
        return hash;
    }
    const void* lut = nullptr;
    uint32_t lutBytes = 0;
    if (obj.format == GX_TF_C4 || obj.format == GX_TF_C8 || obj.format == GX_TF_C14X2)
    {
        const GXTlutObj& t = tluts[obj.tlut % 20];
        lut = t.lut;
        lutBytes = t.lut != nullptr ? t.entries * 2u : 0u;
    }
    const __m128i image = _mm_set1_epi32((int)(uintptr_t)obj.image);
    const __m128i* images = reinterpret_cast<const __m128i*>(gTextureImages);
    const __m128i low = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_load_si128(images), image),
                                        _mm_cmpeq_epi32(_mm_load_si128(images + 1), image));
    const __m128i high = _mm_packs_epi32(_mm_cmpeq_epi32(_mm_load_si128(images + 2), image),
                                         _mm_cmpeq_epi32(_mm_load_si128(images + 3), image));
    static_assert(sizeof(gTextureImages) / 4 == 16, "one mask bit an entry");
    for (uint32_t same = (uint32_t)_mm_movemask_epi8(_mm_packs_epi16(low, high)); same != 0; same &= same - 1)
    {
        const TextureDigest& d = gTextureDigests[__builtin_ctz(same)];
        if (d.epoch == gTextureEpoch && d.image == obj.image && d.width == obj.width && d.height == obj.height &&
            d.format == obj.format && d.mipmap == obj.mipmap && (d.mipmap == 0 || d.maxLod == obj.maxLod) &&
            d.lut == lut && d.lutBytes == lutBytes)
        {
            return HashBytes(&d.digest, sizeof(d.digest), hash);  // its memory was checked when it was taken
        }
    }
    const uint32_t levels = Levels(obj);
    const uint32_t size = GXGetTexBufferSize(obj.width, obj.height, obj.format, obj.mipmap, (uint8_t)(levels - 1));
    if (!InOneBank(obj.image, size))
    {
        Refuse(call, "the %u x %u texture's %u bytes run past its memory", obj.width, obj.height, size);
    }
    uint64_t digest = DigestOfRange(obj.image, size);
    if (lut != nullptr)
    {
        digest = HashBytes(lut, lutBytes, digest);
    }
    gTextureDigests[gTextureDigestNext] = TextureDigest{
        obj.image, obj.width, obj.height, obj.format, obj.mipmap, obj.maxLod, lut, lutBytes, gTextureEpoch, digest};
    gTextureImages[gTextureDigestNext] = (uint32_t)(uintptr_t)obj.image;
    gTextureDigestNext = (gTextureDigestNext + 1) % 16;
    return HashBytes(&digest, sizeof(digest), hash);
}
}  // namespace gx
}  // namespace platform
