// The rasterizer's pictures against references the tests compute on their own, in double precision:
// coverage from exact edge functions, texels decoded from their raw bits, the combiners, fog, lights and
// copies from their formulas. Pixels whose reference lies within a hair of a decision (an edge, an alpha
// threshold) are not compared; every other pixel must be within the stated tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "Platform/GX/GX.h"
#include "Platform/GX/GXRaster.h"
#include "Platform/OS/OSArena.h"
#include "Platform/VI/VI.h"
#include "Platform/VI/VIPresent.h"

namespace
{
const int kSize = 64;  // the tests draw into the frame buffer's top-left 64 x 64 pixels

struct Rgba
{
    double r, g, b, a;
};

uint32_t Channel(uint32_t pixel, int c)
{
    return pixel >> (24 - 8 * c) & 255;
}

class RasterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::vi::Reset();
        platform::gx::Reset();
        fifo.assign(kFifoSize + 32, 0);
        uint8_t* base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(fifo.data()) + 31) & ~uintptr_t(31));
        GXInit(base, kFifoSize);
        DrawingState();
    }
    // What the tests draw with, unless they say otherwise.
    static void DrawingState()
    {
        GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
        GXSetViewport(0, 0, kSize, kSize, 0, 1);
        GXSetScissor(0, 0, kSize, kSize);
        Ortho();
        Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        GXLoadPosMtxImm(identity, GX_PNMTX0);
        GXLoadNrmMtxImm(identity, GX_PNMTX0);
        GXSetCurrentMtx(GX_PNMTX0);
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
        GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
        GXSetNumChans(1);
        GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
        GXSetNumTexGens(1);
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
        GXSetNumTevStages(1);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
        GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
        GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
        GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
        GXSetCullMode(GX_CULL_NONE);
    }
    void TearDown() override
    {
        platform::gx::Reset();
        platform::vi::Reset();
    }

    // x and y in pixels, z from -0.5 (depth 0) to 0.5 (depth 1).
    static void Ortho()
    {
        Mtx44 m = {{2.0f / kSize, 0, 0, -1}, {0, -2.0f / kSize, 0, 1}, {0, 0, 1, -0.5f}, {0, 0, 0, 1}};
        GXSetProjection(m, GX_ORTHOGRAPHIC);
    }

    struct V
    {
        float x, y, z;
        uint32_t rgba;
        float s, t;
        float nx = 0, ny = 0, nz = 1;
    };
    static void Send(const V& v)
    {
        GXPosition3f32(v.x, v.y, v.z);
        GXNormal3f32(v.nx, v.ny, v.nz);
        GXColor1u32(v.rgba);
        GXTexCoord2f32(v.s, v.t);
    }
    static void Triangle(const V& a, const V& b, const V& c)
    {
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
        Send(a), Send(b), Send(c);
        GXEnd();
    }
    // An axis-aligned quad, coordinates 0..1 across it.
    static void Quad(float x0, float y0, float x1, float y1, float z, uint32_t rgba)
    {
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        Send({x0, y0, z, rgba, 0, 0});
        Send({x1, y0, z, rgba, 1, 0});
        Send({x1, y1, z, rgba, 1, 1});
        Send({x0, y1, z, rgba, 0, 1});
        GXEnd();
    }
    static void Finish() { GXDrawDone(); }

    // Every pixel of the 64 x 64 square against the reference; a reference returning false is skipped.
    static void ExpectPixels(const std::function<bool(int, int, Rgba*)>& reference, double tolerance,
                             bool alpha = true)
    {
        int compared = 0, bad = 0;
        for (int y = 0; y < kSize; ++y)
        {
            for (int x = 0; x < kSize; ++x)
            {
                Rgba want;
                if (!reference(x, y, &want))
                {
                    continue;
                }
                ++compared;
                const uint32_t got = platform::gx::EfbPixel((uint32_t)x, (uint32_t)y);
                const double w[4] = {want.r, want.g, want.b, want.a};
                for (int c = 0; c < (alpha ? 4 : 3); ++c)
                {
                    if (std::fabs(Channel(got, c) - w[c]) > tolerance && bad++ < 5)
                    {
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": " << Channel(got, c)
                                      << ", expected " << w[c];
                    }
                }
            }
        }
        EXPECT_GT(compared, 0);
        EXPECT_EQ(bad, 0);
    }

    static const uint32_t kFifoSize = 256 * 1024;
    std::vector<uint8_t> fifo;
};

Rgba FromWord(uint32_t c)
{
    return Rgba{double(c >> 24), double(c >> 16 & 255), double(c >> 8 & 255), double(c & 255)};
}

// Signed distance in pixels of (px, py) from the line a->b (positive on the right, screen y down).
double EdgeDistance(double ax, double ay, double bx, double by, double px, double py)
{
    return ((bx - ax) * (py - ay) - (by - ay) * (px - ax)) / std::hypot(bx - ax, by - ay);
}

// 0 outside, 1 inside, -1 on an edge (within the vertices' 1/16-pixel snapping).
int Coverage(const double (&t)[3][2], double px, double py)
{
    double d[3];
    double area = (t[1][0] - t[0][0]) * (t[2][1] - t[0][1]) - (t[2][0] - t[0][0]) * (t[1][1] - t[0][1]);
    for (int i = 0; i < 3; ++i)
    {
        d[i] = EdgeDistance(t[i][0], t[i][1], t[(i + 1) % 3][0], t[(i + 1) % 3][1], px, py) * (area > 0 ? 1 : -1);
    }
    for (double v : d)
    {
        if (std::fabs(v) < 0.07)  // vertices snap to 1/16 pixel
        {
            return -1;
        }
    }
    return d[0] > 0 && d[1] > 0 && d[2] > 0 ? 1 : 0;
}

TEST_F(RasterTest, FlatTrianglesCoverThePixelsWhoseCentresTheyHold)
{
    const double kTriangles[][3][2] = {
        {{4, 4}, {60, 10}, {20, 58}},        // clockwise on the screen
        {{60.3, 2.7}, {3.1, 30.2}, {50.5, 61.9}},  // counter-clockwise
        {{0, 30}, {64, 31.5}, {10, 33}},     // long and thin
        {{-40, -40}, {120, 10}, {10, 200}},  // past every side: clipped and scissored
    };
    for (const auto& t : kTriangles)
    {
        SCOPED_TRACE(t[0][0]);
        GXSetCopyClear(GXColor{0, 0, 0, 0}, 0xFFFFFF);
        Triangle({(float)t[0][0], (float)t[0][1], 0, 0x20C060FF, 0, 0}, {(float)t[1][0], (float)t[1][1], 0, 0x20C060FF, 0, 0},
                 {(float)t[2][0], (float)t[2][1], 0, 0x20C060FF, 0, 0});
        Finish();
        ExpectPixels(
            [&](int x, int y, Rgba* want)
            {
                const int in = Coverage(t, x + 0.5, y + 0.5);
                *want = in == 1 ? FromWord(0x20C060FF) : Rgba{0, 0, 0, 0};
                return in >= 0;
            },
            3.0);
        // Clear for the next triangle with a display copy that clears.
        GXSetTexCopySrc(0, 0, kSize, kSize);
        GXSetTexCopyDst(kSize, kSize, GX_TF_RGBA8, GX_FALSE);
        static std::vector<uint8_t> scratch(kSize * kSize * 4 + 32);
        GXCopyTex(reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(scratch.data()) + 31) & ~uintptr_t(31)), GX_TRUE);
        Finish();
    }
}

// Raw texels of every format, decoded by the test from their bits.
struct FormatCase
{
    uint32_t format;
    uint32_t tlutFormat;  // for the colour-indexed formats
    const char* name;
};

uint32_t Bits(uint32_t format)
{
    switch (format)
    {
        case GX_TF_I4:
        case GX_TF_C4:
        case GX_TF_CMPR:
            return 4;
        case GX_TF_I8:
        case GX_TF_IA4:
        case GX_TF_C8:
            return 8;
        case GX_TF_RGBA8:
            return 32;
        default:
            return 16;
    }
}

double Expand(uint32_t v, uint32_t bits)
{
    return std::round(v * 255.0 / ((1u << bits) - 1));
}

Rgba Decode16(uint32_t format, uint32_t v)
{
    switch (format)
    {
        case GX_TL_RGB565:
            return Rgba{Expand(v >> 11, 5), Expand(v >> 5 & 63, 6), Expand(v & 31, 5), 255};
        case GX_TL_RGB5A3:
            if (v & 0x8000)
            {
                return Rgba{Expand(v >> 10 & 31, 5), Expand(v >> 5 & 31, 5), Expand(v & 31, 5), 255};
            }
            return Rgba{Expand(v >> 8 & 15, 4), Expand(v >> 4 & 15, 4), Expand(v & 15, 4), Expand(v >> 12 & 7, 3)};
        default:  // IA8: alpha in the high byte
            return Rgba{double(v & 255), double(v & 255), double(v & 255), double(v >> 8)};
    }
}

// The reference texel (x, y) of a texture width texels wide in tiles of the format (a row of tiles covers
// the width, the last one partly).
Rgba ReferenceTexel(uint32_t format, uint32_t tlutFormat, const std::vector<uint8_t>& image,
                    const std::vector<uint16_t>& tlut, uint32_t x, uint32_t y, uint32_t width = 8)
{
    const uint32_t bits = Bits(format);
    const uint32_t tw = bits <= 8 ? 8 : 4, th = bits == 4 ? 8 : 4;
    const uint32_t tileBytes = bits == 32 ? 64 : 32;
    const uint32_t tile = (y / th) * ((width + tw - 1) / tw) + x / tw, i = (y % th) * tw + x % tw;
    const uint8_t* t = image.data() + tile * tileBytes;
    auto u16 = [&](uint32_t at) { uint16_t v; std::memcpy(&v, t + at, 2); return (uint32_t)v; };
    switch (format)
    {
        case GX_TF_I4:
        {
            const double v = Expand(i % 2 == 0 ? t[i / 2] >> 4 : t[i / 2] & 15, 4);
            return Rgba{v, v, v, v};
        }
        case GX_TF_I8:
            return Rgba{double(t[i]), double(t[i]), double(t[i]), double(t[i])};
        case GX_TF_IA4:
        {
            const double v = Expand(t[i] & 15, 4);
            return Rgba{v, v, v, Expand(t[i] >> 4, 4)};
        }
        case GX_TF_IA8:
            return Decode16(GX_TL_IA8, u16(i * 2));
        case GX_TF_RGB565:
            return Decode16(GX_TL_RGB565, u16(i * 2));
        case GX_TF_RGB5A3:
            return Decode16(GX_TL_RGB5A3, u16(i * 2));
        case GX_TF_RGBA8:
            return Rgba{double(t[i * 2 + 1]), double(t[32 + i * 2]), double(t[33 + i * 2]), double(t[i * 2])};
        case GX_TF_C4:
            return Decode16(tlutFormat, tlut[i % 2 == 0 ? t[i / 2] >> 4 : t[i / 2] & 15]);
        case GX_TF_C8:
            return Decode16(tlutFormat, tlut[t[i]]);
        case GX_TF_C14X2:
            return Decode16(tlutFormat, tlut[u16(i * 2) & 0x3FFF]);
        default:
        {
            // CMPR: four 4 x 4 blocks of two RGB565 colours and 2-bit indices, a row a byte.
            const uint32_t xx = x % 8, yy = y % 8;
            const uint8_t* b = t + ((yy / 4) * 2 + xx / 4) * 8;
            uint16_t c0, c1;
            std::memcpy(&c0, b, 2);
            std::memcpy(&c1, b + 2, 2);
            const uint32_t index = b[4 + yy % 4] >> (6 - 2 * (xx % 4)) & 3;
            const Rgba p0 = Decode16(GX_TL_RGB565, c0), p1 = Decode16(GX_TL_RGB565, c1);
            if (index < 2)
            {
                return index == 0 ? p0 : p1;
            }
            if (c0 > c1)
            {
                const double k = index == 2 ? 1.0 / 3 : 2.0 / 3;
                return Rgba{p0.r + (p1.r - p0.r) * k, p0.g + (p1.g - p0.g) * k, p0.b + (p1.b - p0.b) * k, 255};
            }
            return index == 2 ? Rgba{(p0.r + p1.r) / 2, (p0.g + p1.g) / 2, (p0.b + p1.b) / 2, 255} : Rgba{0, 0, 0, 0};
        }
    }
}

TEST_F(RasterTest, TexturedQuadsShowEveryFormatsTexels)
{
    const FormatCase kCases[] = {
        {GX_TF_I4, 0, "I4"},         {GX_TF_I8, 0, "I8"},          {GX_TF_IA4, 0, "IA4"},
        {GX_TF_IA8, 0, "IA8"},       {GX_TF_RGB565, 0, "RGB565"},  {GX_TF_RGB5A3, 0, "RGB5A3"},
        {GX_TF_RGBA8, 0, "RGBA8"},   {GX_TF_C4, GX_TL_RGB565, "C4"}, {GX_TF_C8, GX_TL_RGB5A3, "C8"},
        {GX_TF_C14X2, GX_TL_IA8, "C14X2"}, {GX_TF_CMPR, 0, "CMPR"},
    };
    std::mt19937 random(26);
    // 8 x 8 texels, 16 x 16 (tiles side by side and one above the other) and 6 x 6 (whose tiles the texture
    // covers partly), each texel 4 x 4 pixels.
    for (const uint16_t side : {8, 16, 6})
    for (const FormatCase& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.name << " " << side << " x " << side);
        const uint32_t size = GXGetTexBufferSize(side, side, c.format, GX_FALSE, 0);
        std::vector<uint8_t> storage(size + 32);
        uint8_t* image = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 31) & ~uintptr_t(31));
        std::vector<uint8_t> bytes(size);
        for (uint8_t& b : bytes)
        {
            b = (uint8_t)random();
        }
        if (c.format == GX_TF_C14X2)
        {
            for (uint32_t i = 0; i < size; i += 2)
            {
                bytes[i + 1] &= 0x00;  // indices below 256: the palette the test gives
            }
        }
        std::memcpy(image, bytes.data(), size);
        std::vector<uint16_t> tlut(256);
        for (uint16_t& e : tlut)
        {
            e = (uint16_t)random();
        }
        GXTexObj obj;
        if (c.tlutFormat != 0 || c.format == GX_TF_C4 || c.format == GX_TF_C8 || c.format == GX_TF_C14X2)
        {
            GXTlutObj t;
            GXInitTlutObj(&t, tlut.data(), (GXTlutFmt)c.tlutFormat, 256);
            GXLoadTlut(&t, GX_TLUT0);
            GXInitTexObjCI(&obj, image, side, side, (GXTexFmt)c.format, GX_CLAMP, GX_CLAMP, GX_FALSE, GX_TLUT0);
        }
        else
        {
            GXInitTexObj(&obj, image, side, side, (GXTexFmt)c.format, GX_CLAMP, GX_CLAMP, GX_FALSE);
        }
        GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
        GXLoadTexObj(&obj, GX_TEXMAP0);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
        GXInvalidateTexAll();
        const int pixels = side * 4;
        Quad(0, 0, (float)pixels, (float)pixels, 0, 0xFFFFFFFF);
        Finish();
        ExpectPixels(
            [&](int x, int y, Rgba* want)
            {
                if (x >= pixels || y >= pixels)
                {
                    return false;
                }
                *want = ReferenceTexel(c.format, c.tlutFormat, bytes, tlut, (uint32_t)x / 4, (uint32_t)y / 4, side);
                return true;
            },
            4.0);  // the frame buffer keeps 6 bits a channel
    }
}

// The combiner's formula: (d + ((1 - c) a + c b) + bias) * scale, clamped.
double Combine(double a, double b, double c, double d, double bias, double scale, bool sub)
{
    const double lerp = (1 - c / 255) * a + c / 255 * b;
    const double v = ((sub ? d - lerp : d + lerp) + bias) * scale;
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

TEST_F(RasterTest, TevStagesCombineAsTheirFormulasSay)
{
    // A texture of one colour, a vertex colour, a register and a constant.
    const Rgba tex{200, 100, 40, 160}, ras{120, 220, 60, 90}, reg0{30, 60, 250, 200}, konst{64, 128, 192, 32};
    struct Case
    {
        const char* name;
        std::function<void()> setup;
        std::function<Rgba()> expected;
    };
    auto mode = [](GXTevMode m) { return [m] { GXSetTevOp(GX_TEVSTAGE0, m); }; };
    const Case kCases[] = {
        {"modulate", mode(GX_MODULATE),
         [&] { return Rgba{tex.r * ras.r / 255, tex.g * ras.g / 255, tex.b * ras.b / 255, tex.a * ras.a / 255}; }},
        {"decal", mode(GX_DECAL),
         [&] {
             const double k = tex.a / 255;
             return Rgba{ras.r + (tex.r - ras.r) * k, ras.g + (tex.g - ras.g) * k, ras.b + (tex.b - ras.b) * k, ras.a};
         }},
        {"blend", mode(GX_BLEND),
         [&] {
             return Rgba{ras.r + (255 - ras.r) * tex.r / 255, ras.g + (255 - ras.g) * tex.g / 255,
                         ras.b + (255 - ras.b) * tex.b / 255, tex.a * ras.a / 255};
         }},
        {"replace", mode(GX_REPLACE), [&] { return tex; }},
        {"pass colour", mode(GX_PASSCLR), [&] { return ras; }},
        {"subtract, bias and scale",
         [] {
             GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_C0, GX_CC_TEXC, GX_CC_RASA, GX_CC_HALF);
             GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_SUB, GX_TB_ADDHALF, GX_CS_DIVIDE_2, GX_TRUE, GX_TEVPREV);
             GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_A0, GX_CA_TEXA, GX_CA_ZERO);
             GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, GX_TRUE, GX_TEVPREV);
         },
         [&] {
             auto f = [&](double r0, double t) { return Combine(r0, t, ras.a, 128, 128, 0.5, true); };
             return Rgba{f(reg0.r, tex.r), f(reg0.g, tex.g), f(reg0.b, tex.b), Combine(0, reg0.a, tex.a, 0, 0, 2, false)};
         }},
        {"constants and a second stage",
         [] {
             GXSetNumTevStages(2);
             GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_KONST, GX_CC_TEXC, GX_CC_ZERO);
             GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
             GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
             GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
             GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVREG1);
             GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVREG1);
             GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
             GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_C1, GX_CC_RASC, GX_CC_ZERO);
             GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A1);
             GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
             GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
         },
         [&] {
             return Rgba{konst.r * tex.r / 255 * ras.r / 255, konst.g * tex.g / 255 * ras.g / 255,
                         konst.b * tex.b / 255 * ras.b / 255, konst.a};
         }},
        {"compare: red greater",
         [] {
             GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_TEXC, GX_CC_RASC, GX_CC_C0, GX_CC_ZERO);
             GXSetTevColorOp(GX_TEVSTAGE0, (GXTevOp)8, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
             GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_TEXA, GX_CA_RASA, GX_CA_A0, GX_CA_ZERO);
             GXSetTevAlphaOp(GX_TEVSTAGE0, (GXTevOp)14, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
         },
         [&] {
             // 200 > 120: c passes; alpha 160 > 90: a0 passes.
             return Rgba{reg0.r, reg0.g, reg0.b, reg0.a};
         }},
    };
    alignas(32) static uint8_t image[64];
    for (int i = 0; i < 16; ++i)
    {
        image[i * 2] = (uint8_t)tex.a, image[i * 2 + 1] = (uint8_t)tex.r;
        image[32 + i * 2] = (uint8_t)tex.g, image[33 + i * 2] = (uint8_t)tex.b;
    }
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        GXTexObj obj;
        GXInitTexObj(&obj, image, 4, 4, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, GX_FALSE);
        GXLoadTexObj(&obj, GX_TEXMAP0);
        GXSetNumTevStages(1);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        GXSetTevColor(GX_TEVREG0, GXColor{(uint8_t)reg0.r, (uint8_t)reg0.g, (uint8_t)reg0.b, (uint8_t)reg0.a});
        GXSetTevKColor(GX_KCOLOR0, GXColor{(uint8_t)konst.r, (uint8_t)konst.g, (uint8_t)konst.b, (uint8_t)konst.a});
        c.setup();
        const uint32_t v = (uint32_t)ras.r << 24 | (uint32_t)ras.g << 16 | (uint32_t)ras.b << 8 | (uint32_t)ras.a;
        Quad(0, 0, kSize, kSize, 0, v);
        Finish();
        const Rgba want = c.expected();
        ExpectPixels(
            [&](int, int, Rgba* w)
            {
                *w = want;
                return true;
            },
            5.0);  // 6 bits a channel: 252 reads back as 255
    }
}

// A comparison stage adds c where a compares with b as its operation says: red, green then red, or blue, green
// then red as one number each (the most significant channel first), or each channel on its own. The texels'
// channels are the K colour's, one less or one more, so that every order of equal and unequal channels occurs;
// the reference compares them in the test.
TEST_F(RasterTest, TevComparisonsAddCWhereAComparesWithBAsTheOperationSays)
{
    const int konst[4] = {100, 120, 140, 160}, reg0[4] = {252, 128, 64, 200};
    const int side = 16;  // texels; each 4 x 4 pixels
    std::mt19937 random(8);
    std::vector<int> texel(side * side * 4);
    for (size_t i = 0; i < texel.size(); ++i)
    {
        texel[i] = konst[i % 4] + (int)(random() % 3) - 1;
    }
    alignas(32) static uint8_t image[side * side * 4];
    for (int y = 0; y < side; ++y)
    {
        for (int x = 0; x < side; ++x)
        {
            // RGBA8 tiles of 4 x 4: alpha-red pairs, then green-blue pairs.
            uint8_t* t = image + ((y / 4) * (side / 4) + x / 4) * 64;
            const int i = (y % 4) * 4 + x % 4;
            const int* v = &texel[(y * side + x) * 4];
            t[i * 2] = (uint8_t)v[3], t[i * 2 + 1] = (uint8_t)v[0], t[32 + i * 2] = (uint8_t)v[1], t[33 + i * 2] = (uint8_t)v[2];
        }
    }
    GXTexObj obj;
    GXInitTexObj(&obj, image, side, side, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    GXSetTevColor(GX_TEVREG0, GXColor{(uint8_t)reg0[0], (uint8_t)reg0[1], (uint8_t)reg0[2], (uint8_t)reg0[3]});
    GXSetTevKColor(GX_KCOLOR0, GXColor{(uint8_t)konst[0], (uint8_t)konst[1], (uint8_t)konst[2], (uint8_t)konst[3]});
    GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
    GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_TEXC, GX_CC_KONST, GX_CC_C0, GX_CC_ZERO);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_TEXA, GX_CA_KONST, GX_CA_A0, GX_CA_ZERO);
    // a > b or a == b on the channels from the most significant down to the least.
    auto compares = [](const int* a, const int* b, int top, bool equal)
    {
        for (int c = top; c >= 0; --c)
        {
            if (a[c] != b[c])
            {
                return !equal && a[c] > b[c];
            }
        }
        return equal;
    };
    for (uint32_t op = 8; op < 16; ++op)
    {
        SCOPED_TRACE(testing::Message() << "colour operation " << op);
        const uint32_t alphaOp = 14 + (op & 1);  // alpha greater, alpha equal
        GXSetTevColorOp(GX_TEVSTAGE0, (GXTevOp)op, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetTevAlphaOp(GX_TEVSTAGE0, (GXTevOp)alphaOp, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        Quad(0, 0, kSize, kSize, 0, 0xFFFFFFFF);
        Finish();
        ExpectPixels(
            [&](int x, int y, Rgba* want)
            {
                const int* a = &texel[((y / 4) * side + x / 4) * 4];
                const bool equal = (op & 1) != 0;
                bool pass[4];
                for (int c = 0; c < 3; ++c)
                {
                    pass[c] = op >= 14 ? compares(a + c, konst + c, 0, equal) : compares(a, konst, (int)(op - 8) / 2, equal);
                }
                pass[3] = compares(a + 3, konst + 3, 0, alphaOp == 15);
                *want = Rgba{pass[0] ? (double)reg0[0] : 0, pass[1] ? (double)reg0[1] : 0, pass[2] ? (double)reg0[2] : 0,
                             pass[3] ? (double)reg0[3] : 0};
                return true;
            },
            4.0);  // the frame buffer keeps 6 bits a channel
    }
}

// A pass whose alpha nothing reads (no compare, no blend, alpha not stored) still shows the colours its stages
// give, whatever its alpha combiners do: here they write other registers than the colour ones and read the
// texture's alpha. In the 6-bit format without alpha updates the frame buffer's alpha stays as it was; the
// 8-bit one reads as opaque.
TEST_F(RasterTest, APassWhoseAlphaNothingReadsShowsItsStagesColours)
{
    const Rgba tex{200, 100, 40, 160}, konst{64, 128, 192, 32};
    alignas(32) static uint8_t image[64];
    for (int i = 0; i < 16; ++i)
    {
        image[i * 2] = (uint8_t)tex.a, image[i * 2 + 1] = (uint8_t)tex.r;
        image[32 + i * 2] = (uint8_t)tex.g, image[33 + i * 2] = (uint8_t)tex.b;
    }
    for (const uint32_t format : {(uint32_t)GX_PF_RGBA6_Z24, (uint32_t)GX_PF_RGB8_Z24})
    {
        SCOPED_TRACE(format == GX_PF_RGB8_Z24 ? "8 bits" : "6 bits");
        GXSetPixelFmt((GXPixelFmt)format, GX_ZC_LINEAR);
        GXSetAlphaUpdate(GX_FALSE);
        GXTexObj obj;
        GXInitTexObj(&obj, image, 4, 4, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
        GXLoadTexObj(&obj, GX_TEXMAP0);
        GXSetTevKColor(GX_KCOLOR0, GXColor{(uint8_t)konst.r, (uint8_t)konst.g, (uint8_t)konst.b, (uint8_t)konst.a});
        GXSetNumTevStages(2);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
        GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
        GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_KONST, GX_CC_ZERO);
        GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVREG1);
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_KONST, GX_CA_TEXA);
        GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_SUB, GX_TB_ADDHALF, GX_CS_SCALE_4, GX_FALSE, GX_TEVPREV);
        GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
        GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C1);
        GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, GX_TRUE, GX_TEVPREV);
        GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_APREV, GX_CA_TEXA, GX_CA_APREV, GX_CA_A1);
        GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVREG2);
        Quad(0, 0, kSize, kSize, 0, 0xFFFFFFFF);
        Finish();
        auto colour = [](double t, double k) { return Combine(0, 0, 0, std::round(Combine(0, t, k, 0, 0, 1, false)), 0, 2, false); };
        const Rgba want{colour(tex.r, konst.r), colour(tex.g, konst.g), colour(tex.b, konst.b),
                        format == GX_PF_RGB8_Z24 ? 255.0 : 0.0};  // the frame buffer was cleared to 0
        ExpectPixels(
            [&](int, int, Rgba* w)
            {
                *w = want;
                return true;
            },
            5.0);  // 6 bits a channel and the stages' roundings
    }
}

TEST_F(RasterTest, AlphaCompareKeepsThePixelsThatPass)
{
    struct Case
    {
        GXCompare c0;
        uint8_t r0;
        GXAlphaOp op;
        GXCompare c1;
        uint8_t r1;
        std::function<bool(double)> passes;
    };
    const Case kCases[] = {
        {GX_GREATER, 128, GX_AOP_AND, GX_ALWAYS, 0, [](double a) { return a > 128; }},
        {GX_LESS, 64, GX_AOP_OR, GX_GEQUAL, 200, [](double a) { return a < 64 || a >= 200; }},
        {GX_GEQUAL, 50, GX_AOP_XOR, GX_GEQUAL, 150, [](double a) { return (a >= 50) != (a >= 150); }},
        {GX_GEQUAL, 100, GX_AOP_OR, GX_NEVER, 0, [](double a) { return a >= 100; }},
        {GX_NEVER, 0, GX_AOP_AND, GX_ALWAYS, 0, [](double) { return false; }},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.r0);
        GXSetCopyClear(GXColor{0, 0, 0, 0}, 0xFFFFFF);
        GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
        Quad(0, 0, kSize, kSize, 0, 0x000000FF);  // black, opaque
        GXSetAlphaCompare(c.c0, c.r0, c.op, c.c1, c.r1);
        // Alpha from 0 at the left edge to 255 at the right.
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        Send({0, 0, 0, 0xFFFFFF00, 0, 0});
        Send({kSize, 0, 0, 0xFFFFFFFF, 0, 0});
        Send({kSize, kSize, 0, 0xFFFFFFFF, 0, 0});
        Send({0, kSize, 0, 0xFFFFFF00, 0, 0});
        GXEnd();
        Finish();
        ExpectPixels(
            [&](int x, int, Rgba* want)
            {
                const double a = 255.0 * (x + 0.5) / kSize;
                if (!c.passes(a - 1.5) != !c.passes(a + 1.5))
                {
                    return false;  // at a threshold
                }
                *want = c.passes(a) ? Rgba{255, 255, 255, a} : Rgba{0, 0, 0, 255};
                return true;
            },
            4.0, false);
    }
}

TEST_F(RasterTest, TheNearerSurfaceWinsInEitherOrder)
{
    const GXBool kBeforeTexture[] = {GX_TRUE, GX_FALSE};
    for (GXBool early : kBeforeTexture)
    {
        for (int order = 0; order < 2; ++order)
        {
            SCOPED_TRACE(order);
            GXSetZCompLoc(early);
            GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
            Quad(0, 0, kSize, kSize, 0.5f, 0x000000FF);  // clears depth to far
            GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
            // Red at depth 0.3 on the left two thirds, blue at 0.7 on the right two thirds.
            if (order == 0)
            {
                Quad(0, 0, 40, kSize, -0.2f, 0xFF0000FF);
                Quad(24, 0, kSize, kSize, 0.2f, 0x0000FFFF);
            }
            else
            {
                Quad(24, 0, kSize, kSize, 0.2f, 0x0000FFFF);
                Quad(0, 0, 40, kSize, -0.2f, 0xFF0000FF);
            }
            Finish();
            ExpectPixels(
                [&](int x, int, Rgba* want)
                {
                    *want = x < 40 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
                    return true;
                },
                3.0, false);
            EXPECT_NEAR(platform::gx::EfbDepthAt(10, 10) / 16777215.0, 0.3, 1e-5);
            EXPECT_NEAR(platform::gx::EfbDepthAt(50, 10) / 16777215.0, 0.7, 1e-5);
        }
    }
}

// A surface at the far plane stores the largest depth the buffer holds, the clear's far value, and so
// passes a less-or-equal test against a cleared buffer: filled, and blended (the rows of four work its
// depths out in lanes).
TEST_F(RasterTest, AtTheFarPlaneADepthIsTheClearsFarthest)
{
    const GXBlendMode kModes[] = {GX_BM_NONE, GX_BM_BLEND};
    for (GXBlendMode mode : kModes)
    {
        SCOPED_TRACE(mode);
        GXSetCopyClear(GXColor{0, 0, 0, 0}, 0xFFFFFF);
        GXSetTexCopySrc(0, 0, kSize, kSize);
        GXSetTexCopyDst(kSize, kSize, GX_TF_RGBA8, GX_FALSE);
        static std::vector<uint8_t> scratch(kSize * kSize * 4 + 32);
        GXCopyTex(reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(scratch.data()) + 31) & ~uintptr_t(31)), GX_TRUE);
        GXSetBlendMode(mode, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
        GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
        Quad(0, 0, kSize, kSize, 0.5f, 0x20C060FF);  // depth 1
        Finish();
        int undrawn = 0, pastFar = 0;
        for (int y = 0; y < kSize; ++y)
        {
            for (int x = 0; x < kSize; ++x)
            {
                pastFar += platform::gx::EfbDepthAt(x, y) > 0xFFFFFFu ? 1 : 0;
                undrawn += platform::gx::EfbPixel(x, y) == 0 ? 1 : 0;
            }
        }
        EXPECT_EQ(pastFar, 0) << "depths past the buffer's largest";
        EXPECT_EQ(undrawn, 0) << "pixels at the far plane failed the test against the clear";
    }
}

TEST_F(RasterTest, CullingFollowsTheScreenWinding)
{
    struct Case
    {
        GXCullMode mode;
        bool clockwise;
        bool drawn;
    };
    const Case kCases[] = {
        {GX_CULL_NONE, true, true},  {GX_CULL_NONE, false, true}, {GX_CULL_BACK, true, true},
        {GX_CULL_BACK, false, false}, {GX_CULL_FRONT, true, false}, {GX_CULL_FRONT, false, true},
        {GX_CULL_ALL, true, false},  {GX_CULL_ALL, false, false},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.mode << (c.clockwise ? " clockwise" : " counter-clockwise"));
        GXSetCullMode(GX_CULL_NONE);
        Quad(0, 0, kSize, kSize, 0, 0x000000FF);
        GXSetCullMode(c.mode);
        // On the screen (y down): (8, 8) -> (56, 8) -> (8, 56) turns clockwise.
        const V a{8, 8, 0, 0xFFFFFFFF, 0, 0}, b{56, 8, 0, 0xFFFFFFFF, 0, 0}, d{8, 56, 0, 0xFFFFFFFF, 0, 0};
        if (c.clockwise)
        {
            Triangle(a, b, d);
        }
        else
        {
            Triangle(a, d, b);
        }
        Finish();
        EXPECT_EQ(Channel(platform::gx::EfbPixel(16, 16), 0), c.drawn ? 255u : 0u);
    }
}

TEST_F(RasterTest, FogBlendsTowardsItsColourWithDistance)
{
    // A perspective camera looking down -z; a wall at eye depth d fills the view.
    Mtx44 p = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1.0f / 99.0f, -100.0f / 99.0f}, {0, 0, -1, 0}};
    struct Case
    {
        GXFogType type;
        float depth;
        double k;  // the fog's share at that depth, from its formula
    };
    const double start = 10, end = 50;
    const Case kCases[] = {
        {GX_FOG_PERSP_LIN, 5, 0},
        {GX_FOG_PERSP_LIN, 20, (20 - start) / (end - start)},
        {GX_FOG_PERSP_LIN, 40, (40 - start) / (end - start)},
        {GX_FOG_PERSP_LIN, 80, 1},
        {GX_FOG_PERSP_EXP, 20, 1 - std::exp2(-8 * (20 - start) / (end - start))},
        {GX_FOG_PERSP_EXP2, 30, 1 - std::exp2(-8 * std::pow((30 - start) / (end - start), 2))},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.type << " at " << c.depth);
        GXSetProjection(p, GX_PERSPECTIVE);
        GXSetFog(c.type, (float)start, (float)end, 1.0f, 100.0f, GXColor{0, 255, 255, 255});
        const float s = c.depth * 2;
        Quad(-s, -s, s, s, -c.depth, 0xFF0000FF);
        Finish();
        ExpectPixels(
            [&](int, int, Rgba* want)
            {
                *want = Rgba{255 * (1 - c.k), 255 * c.k, 255 * c.k, 255};
                return true;
            },
            4.0, false);
    }
}

TEST_F(RasterTest, LightsShadeByTheirAngleAndDistance)
{
    struct Case
    {
        double angle;     // of the normal from the light's direction, degrees
        double distance;  // of the light
        double k1;        // linear distance attenuation
    };
    const Case kCases[] = {{0, 1e5, 0}, {40, 1e5, 0}, {75, 1e5, 0}, {120, 1e5, 0}, {0, 10, 0.05}, {30, 4, 0.2}};
    const double lightColour[3] = {200, 120, 40}, ambient[3] = {30, 20, 10}, material[3] = {255, 200, 128};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.angle << " degrees at " << c.distance);
        GXSetChanCtrl(GX_COLOR0A0, GX_TRUE, GX_SRC_REG, GX_SRC_REG, 1, GX_DF_CLAMP, GX_AF_SPOT);
        GXSetChanAmbColor(GX_COLOR0A0, GXColor{30, 20, 10, 255});
        GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 200, 128, 255});
        GXLightObj light;
        GXInitLightColor(&light, GXColor{200, 120, 40, 255});
        // The light sits straight in front of the quad (towards +z); the spot is off, only distance counts.
        GXInitLightPos(&light, 32, 32, (float)c.distance);
        GXInitLightDir(&light, 0, 0, -1);
        GXInitLightAttn(&light, 1, 0, 0, 1, (float)c.k1, 0);
        GXLoadLightObjImm(&light, GX_LIGHT0);
        const double rad = c.angle * M_PI / 180;
        const float nx = (float)std::sin(rad), nz = (float)std::cos(rad);
        const float corners[4][2] = {{0, 0}, {64, 0}, {64, 64}, {0, 64}};
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        for (const auto& corner : corners)
        {
            V v{corner[0], corner[1], 0, 0xFFFFFFFF, 0, 0};
            v.nx = nx, v.ny = 0, v.nz = nz;
            Send(v);
        }
        GXEnd();
        Finish();
        // Lit at each corner in double precision, then interpolated across the first triangle.
        auto lit = [&](double x, double y, int k)
        {
            const double l[3] = {32 - x, 32 - y, c.distance};
            const double d = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
            const double cosine = std::max(0.0, (l[0] * std::sin(rad) + l[2] * std::cos(rad)) / d);
            const double atten = 1.0 / (1 + c.k1 * d);
            return material[k] * std::min(1.0, (ambient[k] + lightColour[k] * cosine * atten) / 255);
        };
        ExpectPixels(
            [&](int x, int y, Rgba* want)
            {
                const double px = x + 0.5, py = y + 0.5;
                if (py > px - 1)
                {
                    return false;  // the second triangle, and the diagonal
                }
                // Corners (0, 0), (64, 0), (64, 64): weights of the pixel's centre.
                const double w2 = py / 64, w1 = (px - py) / 64, w0 = 1 - w1 - w2;
                double v[3];
                for (int k = 0; k < 3; ++k)
                {
                    v[k] = w0 * lit(0, 0, k) + w1 * lit(64, 0, k) + w2 * lit(64, 64, k);
                }
                *want = Rgba{v[0], v[1], v[2], 255};
                return true;
            },
            4.0, false);
    }
}

TEST_F(RasterTest, AnAlphaCopyIsReadBackAsIntensityByALaterDraw)
{
    // Alpha from 0 at the left to 255 at the right, in the top-left 32 x 32 pixels.
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    Send({0, 0, 0, 0x80808000, 0, 0});
    Send({32, 0, 0, 0x808080FF, 0, 0});
    Send({32, 32, 0, 0x808080FF, 0, 0});
    Send({0, 32, 0, 0x80808000, 0, 0});
    GXEnd();
    const GXBool kHalf[] = {GX_FALSE, GX_TRUE};
    for (GXBool half : kHalf)
    {
        SCOPED_TRACE(half ? "half size" : "full size");
        const uint16_t side = half ? 16 : 32;
        std::vector<uint8_t> storage(32 * 32 + 64);
        uint8_t* texture = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 31) & ~uintptr_t(31));
        GXSetTexCopySrc(0, 0, 32, 32);
        GXSetTexCopyDst(side, side, GX_CTF_A8, half);
        GXCopyTex(texture, GX_FALSE);
        // The second draw samples the copy as an 8-bit intensity texture, into the square beside.
        GXTexObj obj;
        GXInitTexObj(&obj, texture, side, side, GX_TF_I8, GX_CLAMP, GX_CLAMP, GX_FALSE);
        GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
        GXLoadTexObj(&obj, GX_TEXMAP0);
        GXInvalidateTexAll();
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
        Quad(32, 0, 64, 32, 0, 0xFFFFFFFF);
        GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP_NULL, GX_COLOR0A0);
        Finish();
        ExpectPixels(
            [&](int x, int y, Rgba* want)
            {
                if (x < 32 || y >= 32)
                {
                    return false;
                }
                // The alpha the first draw left under the texel this pixel samples.
                const int texel = (x - 32) * side / 32;
                const double a = half ? 255.0 * (2 * texel + 1.0) / 32 : 255.0 * (texel + 0.5) / 32;
                *want = Rgba{a, a, a, a};
                return true;
            },
            6.0);
    }
}

// Through the smallest FIFO, 4,096 one-pixel quads wrap the ring nine times, so that vertices and draw headers
// are split by its end at many offsets: each pixel still shows its quad's colour.
TEST_F(RasterTest, VerticesSplitByTheFifosEndDrawAsAnyOthers)
{
    const uint32_t kSmallFifo = 64 * 1024;
    std::vector<uint8_t> small(kSmallFifo + 32);
    GXInit(reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(small.data()) + 31) & ~uintptr_t(31)), kSmallFifo);
    DrawingState();
    auto colour = [](int x, int y) { return (uint32_t)(x * 4) << 24 | (uint32_t)(y * 4) << 16 | (uint32_t)((x ^ y) * 4) << 8 | 255u; };
    const uint64_t before = platform::gx::FifoWritten();
    for (int y = 0; y < kSize; ++y)
    {
        for (int x = 0; x < kSize; ++x)
        {
            Quad((float)x, (float)y, (float)(x + 1), (float)(y + 1), 0, colour(x, y));
        }
    }
    Finish();
    EXPECT_GT(platform::gx::FifoWritten() - before, 9u * kSmallFifo);
    ExpectPixels(
        [&](int x, int y, Rgba* want)
        {
            *want = FromWord(colour(x, y));
            return true;
        },
        4.0);  // the frame buffer keeps 6 bits a channel
    platform::gx::Reset();  // before the small FIFO goes
}

// An RGBA8 copy holds each pixel of its source box in its tiles (alpha-red pairs, then green-blue pairs), read
// back as the texture format's texels: a box away from the corner, of a width that is not a whole number of tiles,
// at its size and at half size.
TEST_F(RasterTest, AnRgba8CopyHoldsEachPixelInItsTiles)
{
    GXSetAlphaUpdate(GX_TRUE);
    for (int y = 0; y < kSize; ++y)
    {
        const uint32_t c0 = (uint32_t)(y * 4) << 24 | 0x30A000u | (uint32_t)(255 - y * 3);
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        Send({0, (float)y, 0, c0, 0, 0});
        Send({kSize, (float)y, 0, c0 ^ 0x00FF0000u, 0, 0});
        Send({kSize, (float)y + 1, 0, c0 ^ 0x00FF0000u, 0, 0});
        Send({0, (float)y + 1, 0, c0, 0, 0});
        GXEnd();
    }
    Finish();
    const uint16_t left = 6, top = 4, width = 22, height = 10;  // even, as the copy needs
    const uint32_t size = GXGetTexBufferSize(width, height, GX_TF_RGBA8, GX_FALSE, 0);
    std::vector<uint8_t> storage(size + 32);
    uint8_t* image = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 31) & ~uintptr_t(31));
    GXSetTexCopySrc(left, top, width, height);
    GXSetTexCopyDst(width, height, GX_TF_RGBA8, GX_FALSE);
    GXCopyTex(image, GX_FALSE);
    Finish();
    const std::vector<uint8_t> bytes(image, image + size);
    for (uint32_t y = 0; y < height; ++y)
    {
        for (uint32_t x = 0; x < width; ++x)
        {
            const Rgba got = ReferenceTexel(GX_TF_RGBA8, 0, bytes, {}, x, y, width);
            const Rgba want = FromWord(platform::gx::EfbPixel(left + x, top + y));
            ASSERT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b && got.a == want.a)
                << "texel (" << x << ", " << y << ")";
        }
    }
    // At half size each texel is the mean of its 2 x 2 pixels, rounded: (sum + 2) / 4 in each channel.
    GXSetTexCopyDst(width / 2, height / 2, GX_TF_RGBA8, GX_TRUE);
    GXCopyTex(image, GX_FALSE);
    Finish();
    const std::vector<uint8_t> halved(image, image + GXGetTexBufferSize(width / 2, height / 2, GX_TF_RGBA8, GX_FALSE, 0));
    for (uint32_t y = 0; y < height / 2u; ++y)
    {
        for (uint32_t x = 0; x < width / 2u; ++x)
        {
            const Rgba got = ReferenceTexel(GX_TF_RGBA8, 0, halved, {}, x, y, width / 2);
            double sum[4] = {0, 0, 0, 0};
            for (uint32_t k = 0; k < 4; ++k)
            {
                const uint32_t p = platform::gx::EfbPixel(left + 2 * x + (k & 1), top + 2 * y + (k >> 1));
                for (int c = 0; c < 4; ++c)
                {
                    sum[c] += Channel(p, c);
                }
            }
            const double want[4] = {std::floor((sum[0] + 2) / 4), std::floor((sum[1] + 2) / 4),
                                    std::floor((sum[2] + 2) / 4), std::floor((sum[3] + 2) / 4)};
            ASSERT_TRUE(got.r == want[0] && got.g == want[1] && got.b == want[2] && got.a == want[3])
                << "half-size texel (" << x << ", " << y << ")";
        }
    }
}

// A 4-bit intensity copy (the shadows' format) holds each source pixel's luma, 0.299 R + 0.587 G + 0.114 B,
// in sixteenths (truncated), laid out in the format's tiles: whole and partly covered tiles, from the
// frame buffer's corner and from inside it.
TEST_F(RasterTest, AnIntensityCopyHoldsEachPixelsLumaInItsTiles)
{
    std::mt19937 random(4);
    for (int y = 0; y < kSize; y += 2)
    {
        for (int x = 0; x < kSize; ++x)
        {
            Quad((float)x, (float)y, (float)(x + 1), (float)(y + 2), 0, (uint32_t)random() | 255u);
        }
    }
    Finish();
    const struct
    {
        uint16_t left, top, width, height;
    } kCases[] = {{0, 0, 64, 64}, {4, 2, 28, 20}, {2, 0, 18, 10}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " from (" << c.left << ", " << c.top << ")");
        const uint32_t size = GXGetTexBufferSize(c.width, c.height, GX_TF_I4, GX_FALSE, 0);
        std::vector<uint8_t> storage(size + 32);
        uint8_t* texture = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 31) & ~uintptr_t(31));
        GXSetTexCopySrc(c.left, c.top, c.width, c.height);
        GXSetTexCopyDst(c.width, c.height, GX_TF_I4, GX_FALSE);
        GXCopyTex(texture, GX_FALSE);
        Finish();
        const std::vector<uint8_t> bytes(texture, texture + size);
        int bad = 0;
        for (uint32_t y = 0; y < c.height; ++y)
        {
            for (uint32_t x = 0; x < c.width; ++x)
            {
                const uint32_t p = platform::gx::EfbPixel(c.left + x, c.top + y);
                const double luma = 0.299 * Channel(p, 0) + 0.587 * Channel(p, 1) + 0.114 * Channel(p, 2);
                const double got = ReferenceTexel(GX_TF_I4, 0, bytes, {}, x, y, c.width).r / 17;
                if (std::fabs(got - std::floor(luma / 16)) > 1.0 && bad++ < 5)
                {
                    ADD_FAILURE() << "texel (" << x << ", " << y << "): " << got << ", luma " << luma;
                }
            }
        }
        EXPECT_EQ(bad, 0);
    }
}

// The rasterizer keeps decoded texels between draws: whatever it keeps, a map shows the bytes its memory holds
// when it is loaded. Each case draws one 8 x 8 quad per texture in a row; the textures' memory is rewritten
// between the draws, and more textures are drawn than any cache of a frame's few would keep.
TEST_F(RasterTest, ReloadedTexturesShowTheBytesTheirMemoryHoldsNow)
{
    // A 4 x 4 RGBA8 texture of one colour (one tile: alpha-red pairs, then green-blue pairs).
    auto fillRgba8 = [](uint8_t* t, uint32_t rgba)
    {
        for (int i = 0; i < 16; ++i)
        {
            t[2 * i] = (uint8_t)rgba, t[2 * i + 1] = (uint8_t)(rgba >> 24);
            t[32 + 2 * i] = (uint8_t)(rgba >> 16), t[32 + 2 * i + 1] = (uint8_t)(rgba >> 8);
        }
    };
    alignas(32) static uint8_t images[40][64];
    alignas(32) static uint8_t indices[32];  // an 8 x 4 C8 texture, every texel palette entry 0
    alignas(32) static uint16_t palette[16];
    auto drawAt = [&](int slot, const uint8_t* image, bool paletted)
    {
        GXTexObj obj;
        if (paletted)
        {
            GXInitTexObjCI(&obj, const_cast<uint8_t*>(image), 8, 4, GX_TF_C8, GX_CLAMP, GX_CLAMP, GX_FALSE, GX_TLUT0);
        }
        else
        {
            GXInitTexObj(&obj, const_cast<uint8_t*>(image), 4, 4, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
        }
        GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
        GXLoadTexObj(&obj, GX_TEXMAP0);
        const float x = (float)(slot % 8 * 8), y = (float)(slot / 8 * 8);
        Quad(x, y, x + 8, y + 8, 0, 0xFFFFFFFF);
        Finish();  // the GPU has drawn it before its memory changes
    };
    auto colourAt = [](int slot) { return platform::gx::EfbPixel((uint32_t)(slot % 8 * 8 + 4), (uint32_t)(slot / 8 * 8 + 4)); };
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    {
        SCOPED_TRACE("one image rewritten between two loads, no invalidation");
        fillRgba8(images[0], 0xFF0000FF);
        drawAt(0, images[0], false);
        fillRgba8(images[0], 0x0000FFFF);
        drawAt(1, images[0], false);
        EXPECT_EQ(colourAt(0), 0xFF0000FFu);
        EXPECT_EQ(colourAt(1), 0x0000FFFFu);
    }
    {
        SCOPED_TRACE("a palette entry rewritten and the palette loaded again");
        GXTlutObj tlut;
        GXInitTlutObj(&tlut, palette, GX_TL_RGB565, 16);
        palette[0] = 0xF800;  // red
        GXLoadTlut(&tlut, GX_TLUT0);
        drawAt(2, indices, true);
        palette[0] = 0x07E0;  // green
        GXLoadTlut(&tlut, GX_TLUT0);
        drawAt(3, indices, true);
        EXPECT_EQ(colourAt(2), 0xFF0000FFu);
        EXPECT_EQ(colourAt(3), 0x00FF00FFu);
    }
    {
        SCOPED_TRACE("40 textures in turn, then the first ones again after a rewrite");
        auto colourOf = [](int i, int round) { return (uint32_t)(4 * i) << 24 | (uint32_t)(252 - 4 * i) << 16 | (uint32_t)(round * 128) << 8 | 0xFF; };
        for (int round = 0; round < 2; ++round)
        {
            for (int i = 0; i < 40; ++i)
            {
                fillRgba8(images[i], colourOf(i, round));
            }
            for (int i = 0; i < 40; ++i)
            {
                drawAt(4 + (i % 28), images[i], false);
                // 6 bits a channel: multiples of 4 (and 128) keep their value, which the frame buffer widens.
                const uint32_t want = colourOf(i, round);
                const uint32_t got = colourAt(4 + (i % 28));
                EXPECT_EQ(got & 0xFCFCFC00u, want & 0xFCFCFC00u) << "texture " << i << " round " << round;
            }
        }
    }
}

TEST_F(RasterTest, TheDisplayCopyIsWhatTheVideoInterfaceShows)
{
    Quad(0, 0, 32, 64, 0, 0xE03020FF);
    Quad(32, 0, 64, 64, 0, 0x2080F0FF);
    GXSetDispCopySrc(0, 0, kSize, kSize);
    GXSetDispCopyDst(kSize, kSize);
    GXSetDispCopyYScale(1.0f);
    GXSetCopyClear(GXColor{10, 20, 30, 255}, 0xFFFFFF);
    std::vector<uint8_t> storage(kSize * kSize * 2 + 32);
    uint8_t* xfb = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 31) & ~uintptr_t(31));
    GXCopyDisp(xfb, GX_TRUE);
    Finish();
    // The copy cleared what it copied.
    EXPECT_EQ(platform::gx::EfbPixel(5, 5) >> 8, (8u << 16 | 20u << 8 | 28u) | 0u << 24);
    // What the video interface makes of it at a retrace (its own tests run the retraces).
    platform::vi::KeepPictures(true);
    platform::vi::Present(xfb, false, kSize, kSize, 1);
    const platform::vi::Picture& p = platform::vi::LastPicture();
    ASSERT_EQ(p.width, (uint32_t)kSize);
    ASSERT_EQ(p.height, (uint32_t)kSize);
    const uint8_t want[2][3] = {{0xE0, 0x30, 0x20}, {0x20, 0x80, 0xF0}};
    for (int y = 0; y < kSize; y += 7)
    {
        for (int x = 0; x < kSize; x += 5)
        {
            if (x == 30 || x == 31 || x == 32 || x == 33)
            {
                continue;  // the two colours share chroma at the seam
            }
            for (int c = 0; c < 3; ++c)
            {
                EXPECT_NEAR(p.rgb[(y * kSize + x) * 3 + c], want[x < 32 ? 0 : 1][c], 6) << x << ", " << y;
            }
        }
    }
}

// The GPU works out a draw's vertex layout and lighting colours once for a run of draws: each case changes one
// thing between two quads (the left and the right half of the top lines), and each quad shows what it was drawn
// with.
TEST_F(RasterTest, EachDrawTakesTheLayoutAndColoursAfterASingleChange)
{
    alignas(32) static const uint8_t kColoursA[4] = {0xFC, 0x80, 0x40, 0xFC}, kColoursB[4] = {0x40, 0xC0, 0xFC, 0xFC};
    auto light = [](GXColor c)
    {
        GXLightObj l;
        GXInitLightColor(&l, c);
        GXInitLightPos(&l, 0, 0, 100);
        GXLoadLightObjImm(&l, GX_LIGHT0);
    };
    auto lit = [](GXColorSrc amb, GXColorSrc mat, uint32_t lights)
    {
        GXSetChanCtrl(GX_COLOR0A0, lights != 0 || amb == GX_SRC_REG, amb, mat, lights, GX_DF_NONE, GX_AF_NONE);
        GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 255, 255, 255});
        GXSetChanAmbColor(GX_COLOR0A0, GXColor{0, 0, 0, 255});
    };
    const std::function<void()> rgba8 = [] { GXColor1u32(0xFC8040FCu); }, rgb565 = [] { GXColor1u16(0x07E0); },
                                index0 = [] { GXColor1x8(0); };
    struct Case
    {
        const char* name;
        std::function<void()> setup, change;
        std::function<void()> colourA, colourB;
        GXVtxFmt fmtB;
        uint32_t wantA, wantB;
    };
    const Case kCases[] = {
        {"material colour", [] { GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
                                 GXSetChanMatColor(GX_COLOR0A0, GXColor{252, 0, 0, 252}); },
         [] { GXSetChanMatColor(GX_COLOR0A0, GXColor{0, 0, 252, 252}); }, rgba8, rgba8, GX_VTXFMT0, 0xFC0000FC,
         0x0000FCFC},
        {"ambient colour", [&] { lit(GX_SRC_REG, GX_SRC_REG, 0); GXSetChanAmbColor(GX_COLOR0A0, GXColor{0, 252, 0, 252}); },
         [] { GXSetChanAmbColor(GX_COLOR0A0, GXColor{252, 252, 0, 252}); }, rgba8, rgba8, GX_VTXFMT0, 0x00FC00FC,
         0xFCFC00FC},
        {"light colour", [&] { lit(GX_SRC_REG, GX_SRC_REG, GX_LIGHT0); light(GXColor{0, 128, 252, 252}); },
         [&] { light(GXColor{252, 64, 0, 252}); }, rgba8, rgba8, GX_VTXFMT0, 0x0080FCFC, 0xFC4000FC},
        {"colour format", [] { GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE); },
         [] { GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGB, GX_RGB565, 0); }, rgba8, rgb565, GX_VTXFMT0,
         0xFC8040FC, 0x00FF00FF},
        {"vertex format", [] { GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
                               GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
                               GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
                               GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR0, GX_CLR_RGB, GX_RGB565, 0);
                               GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0); },
         [] {}, rgba8, rgb565, GX_VTXFMT1, 0xFC8040FC, 0x00FF00FF},
        {"colour array", [] { GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
                              GXSetVtxDesc(GX_VA_CLR0, GX_INDEX8);
                              GXSetArray(GX_VA_CLR0, kColoursA, 4); },
         [] { GXSetArray(GX_VA_CLR0, kColoursB, 4); }, index0, index0, GX_VTXFMT0, 0xFC8040FC, 0x40C0FCFC},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        DrawingState();
        c.setup();
        auto quad = [](float x0, float x1, GXVtxFmt fmt, const std::function<void()>& colour)
        {
            const float xs[4] = {x0, x1, x1, x0}, ys[4] = {0, 0, 16, 16};
            GXBegin(GX_QUADS, fmt, 4);
            for (int i = 0; i < 4; ++i)
            {
                GXPosition3f32(xs[i], ys[i], 0);
                GXNormal3f32(0, 0, 1);
                colour();
                GXTexCoord2f32(0, 0);
            }
            GXEnd();
        };
        quad(0, kSize / 2, GX_VTXFMT0, c.colourA);
        c.change();
        quad(kSize / 2, kSize, c.fmtB, c.colourB);
        Finish();
        ExpectPixels(
            [&](int x, int y, Rgba* want)
            {
                *want = FromWord(x < kSize / 2 ? c.wantA : c.wantB);
                return y < 16;
            },
            4.0);
    }
    DrawingState();
}

// A copy that clears sets its source box, and only it, to the clear colour and depth: the whole frame
// buffer, whole lines, and a box within lines.
TEST_F(RasterTest, ACopyClearsItsSourceBoxAndNothingElse)
{
    std::vector<uint8_t> storage(640 * 528 * 2 + 32);
    uint8_t* xfb = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 31) & ~uintptr_t(31));
    auto copyClearing = [&](uint16_t left, uint16_t top, uint16_t width, uint16_t height, GXColor c, uint32_t z)
    {
        GXSetCopyClear(c, z);
        GXSetDispCopySrc(left, top, width, height);
        GXSetDispCopyDst(width, height);
        GXSetDispCopyYScale(1.0f);
        GXCopyDisp(xfb, GX_TRUE);
        Finish();
    };
    const struct
    {
        uint16_t left, top, width, height;
    } kBoxes[] = {{0, 10, 640, 20}, {8, 4, 32, 16}, {592, 500, 48, 28}};  // RGBA6 keeps 252 as 255
    for (const auto& b : kBoxes)
    {
        SCOPED_TRACE(testing::Message() << b.width << " x " << b.height << " at (" << b.left << ", " << b.top << ")");
        copyClearing(0, 0, 640, 528, GXColor{252, 0, 0, 252}, 0x123456);
        copyClearing(b.left, b.top, b.width, b.height, GXColor{0, 252, 0, 252}, 0xABCDEF);
        int bad = 0;
        for (uint32_t y = 0; y < 528; ++y)
        {
            for (uint32_t x = 0; x < 640; ++x)
            {
                const bool in = x >= b.left && x < b.left + b.width && y >= b.top && y < b.top + b.height;
                const uint32_t want = in ? 0x00FF00FFu : 0xFF0000FFu, wantZ = in ? 0xABCDEFu : 0x123456u;
                if ((platform::gx::EfbPixel(x, y) != want || platform::gx::EfbDepthAt(x, y) != wantZ) && bad++ < 5)
                {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << platform::gx::EfbPixel(x, y)
                                  << " depth " << platform::gx::EfbDepthAt(x, y);
                }
            }
        }
        EXPECT_EQ(bad, 0);
    }
}

// Bad input stops the program with a message that names the call, before anything is written.
using RasterDeathTest = RasterTest;
alignas(32) uint8_t gList[64];
const float kPosition[3] = {1, 1, 0};
TEST_F(RasterDeathTest, BadDrawsAndCopiesAreRefusedNamingTheCall)
{
    uint8_t* hi = static_cast<uint8_t*>(OSGetMEM2ArenaHi());
    float* lastPosition = reinterpret_cast<float*>(hi - 12);
    EXPECT_DEATH(
        {
            GXClearVtxDesc();
            GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
            GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
            GXSetArray(GX_VA_POS, lastPosition, 12);
            GXBegin(GX_POINTS, GX_VTXFMT0, 2);
            GXPosition1x8(0);  // the bank's last position
            GXPosition1x8(1);  // past the bank
            GXEnd();
        },
        "GXEnd: index 1 of attribute 9 reads past its array");
    EXPECT_DEATH(
        {
            GXClearVtxDesc();
            GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
            GXSetVtxDesc(GX_VA_TEX0, GX_INDEX16);
            GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
            GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
            GXSetArray(GX_VA_TEX0, hi - 8, 8);
            GXBegin(GX_POINTS, GX_VTXFMT0, 1);
            GXPosition3f32(1, 1, 0);
            GXTexCoord1x16(3);
            GXEnd();
        },
        "GXEnd: index 3 of attribute 13 reads past its array");
    EXPECT_DEATH(
        {
            GXSetDispCopySrc(0, 0, 640, 480);
            GXSetDispCopyDst(640, 480);
            GXCopyDisp(hi - 640 * 2 * 100, GX_TRUE);
        },
        "GXCopyDisp: the copy runs past the frame buffer's memory");
    EXPECT_DEATH(
        {
            std::vector<uint8_t> t(64 * 64 * 4 + 32);
            GXSetTexCopySrc(0, 0, 64, 64);
            GXSetTexCopyDst(32, 32, GX_TF_RGBA8, GX_FALSE);
            GXCopyTex(reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(t.data()) + 31) & ~uintptr_t(31)), GX_FALSE);
        },
        "GXCopyTex: the texture is too small for the copy");
    EXPECT_DEATH(
        {
            GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
            GXSetCullMode(GX_CULL_BACK);
        },
        "GXSetCullMode: inside GXBegin/GXEnd");
    EXPECT_DEATH(
        {
            // Vertex format 1 was never given a layout: a list may be built with it, not drawn.
            GXClearVtxDesc();
            GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
            GXSetArray(GX_VA_POS, kPosition, 12);
            GXBeginDisplayList(gList, sizeof(gList));
            GXBegin(GX_POINTS, GX_VTXFMT1, 1);
            GXPosition1x8(0);
            GXEnd();
            const uint32_t size = GXEndDisplayList();
            GXCallDisplayList(gList, size);
        },
        "GXCallDisplayList: vertex format 1 was given no format for attribute 9");
}

// The digest of a frame changes with every byte a draw fetches, and only with them.
TEST_F(RasterTest, TheDigestCoversArraysAndTexels)
{
    alignas(32) static float positions[3 * 3];
    alignas(32) static uint8_t texels[64];
    auto frame = [&]()
    {
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetArray(GX_VA_POS, positions, 12);
        GXTexObj obj;
        GXInitTexObj(&obj, texels, 4, 4, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
        GXLoadTexObj(&obj, GX_TEXMAP0);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
        GXPosition1x8(0), GXPosition1x8(1), GXPosition1x8(2);
        GXEnd();
        GXSetDrawSync(1);
        GXFlush();
        return platform::gx::RecentFrames().back().digest;
    };
    const float base[9] = {1, 1, 0, 30, 1, 0, 1, 30, 0};
    std::memcpy(positions, base, sizeof(base));
    frame();  // the set-up's calls
    const uint64_t first = frame();
    EXPECT_EQ(frame(), first);
    positions[3] = 1000;
    const uint64_t moved = frame();
    EXPECT_NE(moved, first);
    std::memcpy(positions, base, sizeof(base));
    EXPECT_EQ(frame(), first);
    texels[40] ^= 1;
    EXPECT_NE(frame(), first);
}

// The display copy's vertical filter and gamma: rows and halves of different colours, copied through each
// filter the render modes set and each gamma, against the formulas computed in double precision from the
// frame buffer's pixels: each line's taps 0-1 on the line above, 2-4 on the line, 5-6 on the line below
// (clamped to the source box), out of their sum; 255 (v / 255)^(1 / gamma); then BT.601 studio-range Y of
// each pixel and Cb, Cr of each pair's mean. One step of tolerance for the integer roundings.
// Two pictures: lines of two colours each, and lines alike along their length between lines that change
// every few pixels (so a line's pixels repeat where those above and below do not).
class DisplayCopyTest : public RasterTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(DisplayCopyTest, FiltersLinesAndCorrectsGammaAsTheFormulasSay)
{
    // Channels of the second picture kept off the darkest values, where the gamma curve is steep enough to
    // make the filter's rounding to whole steps show above the tolerance.
    auto Mid = [](uint32_t v) { return 48 + v % 208; };
    for (int y = 0; y < kSize; ++y)
    {
        const uint32_t r = (uint32_t)(y * 37 % 256), g = (uint32_t)(255 - y * 3), b = (uint32_t)(y * 91 % 256);
        if (GetParam() == 0)
        {
            Quad(0, (float)y, kSize / 2, (float)(y + 1), 0, r << 24 | g << 16 | b << 8 | 255u);
            Quad(kSize / 2, (float)y, kSize, (float)(y + 1), 0, b << 24 | r << 16 | g << 8 | 255u);
        }
        else if (y % 2 == 0)
        {
            Quad(0, (float)y, kSize, (float)(y + 1), 0, Mid(r) << 24 | Mid(g) << 16 | Mid(b) << 8 | 255u);
        }
        else
        {
            for (int x = 0; x < kSize; x += 3)
            {
                const uint32_t k = (uint32_t)(x * 53 + y * 7);
                Quad((float)x, (float)y, (float)std::min(x + 3, kSize), (float)(y + 1), 0,
                     Mid(k) << 24 | Mid(255 - k % 256) << 16 | Mid(k * 5) << 8 | 255u);
            }
        }
    }
    Finish();
    uint32_t efb[kSize][kSize];
    for (int y = 0; y < kSize; ++y)
    {
        for (int x = 0; x < kSize; ++x)
        {
            efb[y][x] = platform::gx::EfbPixel((uint32_t)x, (uint32_t)y);
        }
    }
    struct Filter
    {
        GXBool on;
        uint8_t taps[7];
    };
    const Filter filters[] = {{GX_FALSE, {0, 0, 0, 0, 0, 0, 0}},
                              {GX_TRUE, {0, 0, 21, 22, 21, 0, 0}},
                              {GX_TRUE, {7, 7, 12, 12, 12, 7, 7}},
                              {GX_TRUE, {4, 8, 12, 16, 12, 8, 4}}};
    const struct
    {
        GXGamma gamma;
        double value;
    } gammas[] = {{GX_GM_1_0, 1.0}, {GX_GM_1_7, 1.7}, {GX_GM_2_2, 2.2}};
    std::vector<uint8_t> storage(kSize * kSize * 2 + 32);
    uint8_t* xfb = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 31) & ~uintptr_t(31));
    for (const Filter& filter : filters)
    {
        for (const auto& gamma : gammas)
        {
            SCOPED_TRACE(testing::Message() << "filter " << (int)filter.taps[0] << "," << (int)filter.taps[2] << " gamma "
                                            << gamma.value);
            GXSetCopyFilter(GX_FALSE, nullptr, filter.on, filter.taps);
            GXSetDispCopyGamma(gamma.gamma);
            GXSetDispCopySrc(0, 0, kSize, kSize);
            GXSetDispCopyDst(kSize, kSize);
            GXSetDispCopyYScale(1.0f);
            GXCopyDisp(xfb, GX_FALSE);
            Finish();
            const double w[3] = {filter.on ? (double)filter.taps[0] + filter.taps[1] : 0.0,
                                 filter.on ? (double)filter.taps[2] + filter.taps[3] + filter.taps[4] : 1.0,
                                 filter.on ? (double)filter.taps[5] + filter.taps[6] : 0.0};
            auto shown = [&](int x, int y, int c)
            {
                double v = 0;
                for (int k = 0; k < 3; ++k)
                {
                    const int row = std::min(std::max(y + k - 1, 0), kSize - 1);
                    v += w[k] * Channel(efb[row][x], c);
                }
                v /= w[0] + w[1] + w[2];
                return 255.0 * std::pow(v / 255.0, 1.0 / gamma.value);
            };
            int bad = 0;
            for (int y = 0; y < kSize; ++y)
            {
                for (int x = 0; x < kSize; x += 2)
                {
                    double p[2][3], mean[3];
                    for (int c = 0; c < 3; ++c)
                    {
                        p[0][c] = shown(x, y, c), p[1][c] = shown(x + 1, y, c);
                        mean[c] = (p[0][c] + p[1][c]) / 2;
                    }
                    auto luma = [](const double* q) { return 16 + (65.481 * q[0] + 128.553 * q[1] + 24.966 * q[2]) / 255; };
                    const double want[4] = {luma(p[0]), 128 + (-37.797 * mean[0] - 74.203 * mean[1] + 112.0 * mean[2]) / 255,
                                            luma(p[1]), 128 + (112.0 * mean[0] - 93.786 * mean[1] - 18.214 * mean[2]) / 255};
                    for (int k = 0; k < 4; ++k)
                    {
                        const uint8_t got = xfb[(y * kSize + x) * 2 + k];
                        if (std::fabs(got - want[k]) > 1.5 && bad++ < 5)
                        {
                            ADD_FAILURE() << "line " << y << " pixel " << x << " byte " << k << ": " << (int)got
                                          << ", want " << want[k];
                        }
                    }
                }
            }
            EXPECT_EQ(bad, 0);
            // Scaled up by 1.5, line j shows source line j / 1.5 (rounded down): the bytes of that line above.
            const uint32_t lines = GXSetDispCopyYScale(1.5f);
            ASSERT_EQ(lines, 95u);
            std::vector<uint8_t> scaledStorage(lines * kSize * 2 + 32);
            uint8_t* scaled =
                reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(scaledStorage.data()) + 31) & ~uintptr_t(31));
            GXCopyDisp(scaled, GX_FALSE);
            Finish();
            for (uint32_t j = 0; j < lines; ++j)
            {
                const uint32_t source = (uint32_t)std::floor(j / 1.5);
                ASSERT_EQ(std::memcmp(scaled + j * kSize * 2, xfb + source * kSize * 2, kSize * 2), 0) << "line " << j;
            }
        }
    }
    GXSetCopyFilter(GX_FALSE, nullptr, GX_FALSE, nullptr);
    GXSetDispCopyGamma(GX_GM_1_0);
    GXSetDispCopyYScale(1.0f);
}
INSTANTIATE_TEST_SUITE_P(Pictures, DisplayCopyTest, ::testing::Values(0, 1));

// Blending in each frame buffer format with an alpha plane or none: a table of source colours and alphas over
// a stored destination, for each blend the engine's passes set, against its formula computed in double
// precision, then stored as the format keeps it (six bits a channel, or eight with opaque alpha):
// (s * a + d * (255 - a)) / 255 rounded, s + d and d - s clamped to 0..255.
TEST_F(RasterTest, BlendsRoundAsTheirFormulasInEachPixelFormat)
{
    struct Case
    {
        uint32_t dst, src;
    };
    const Case cases[] = {{0x000000FFu, 0xFFFFFF80u}, {0xFFFFFFFFu, 0x00000080u}, {0x204060FFu, 0xC08040FFu},
                          {0x8090A0B0u, 0x10203000u}, {0x3C7FC1FFu, 0xFE01807Fu}, {0xFFFFFF00u, 0x01FF7FC8u},
                          {0x55AA33FFu, 0xAA55CC01u}, {0x12345678u, 0x9ABCDEFEu}};
    struct Blend
    {
        GXBlendMode mode;
        GXBlendFactor src, dst;
        double (*formula)(double s, double d, double a);
    };
    const Blend blends[] = {
        {GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA,
         [](double s, double d, double a) { return std::floor((s * a + d * (255.0 - a)) / 255.0 + 0.5); }},
        {GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, [](double s, double d, double) { return std::min(s + d, 255.0); }},
        {GX_BM_SUBTRACT, GX_BL_ONE, GX_BL_ONE, [](double s, double d, double) { return std::max(d - s, 0.0); }},
    };
    for (GXPixelFmt format : {GX_PF_RGBA6_Z24, GX_PF_RGB8_Z24})
    {
        GXSetPixelFmt(format, GX_ZC_LINEAR);
        auto store = [&](double v, int c)
        {
            const int b = (int)v;
            if (format == GX_PF_RGB8_Z24)
            {
                return c == 3 ? 255 : b;
            }
            return (b & 0xFC) | (b >> 6);
        };
        for (const Blend& blend : blends)
        {
            for (const Case& k : cases)
            {
                SCOPED_TRACE(testing::Message() << "format " << format << " blend " << blend.mode << "/" << blend.src
                                                << "/" << blend.dst << " dst " << std::hex << k.dst << " src " << k.src);
                GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
                Quad(0, 0, kSize, kSize, 0, k.dst);
                GXSetBlendMode(blend.mode, blend.src, blend.dst, GX_LO_CLEAR);
                Quad(0, 0, kSize, kSize, 0, k.src);
                Finish();
                const double a = Channel(k.src, 3);
                double want[4];
                for (int c = 0; c < 4; ++c)
                {
                    const double d = store(Channel(k.dst, c), c);
                    want[c] = store(blend.formula(Channel(k.src, c), d, a), c);
                }
                ExpectPixels(
                    [&](int, int, Rgba* w)
                    {
                        *w = Rgba{want[0], want[1], want[2], want[3]};
                        return true;
                    },
                    0.0);
            }
        }
    }
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
}

// Texels enter the digest at a map's first draw in a frame and again whenever the GPU fetches texture memory
// anew: a texture the CPU rewrites between two draws of one frame, and then invalidates, changes the digest.
TEST_F(RasterTest, ATextureRewrittenWithinAFrameEntersTheDigestAfterTheInvalidation)
{
    alignas(32) static const float positions[9] = {1, 1, 0, 30, 1, 0, 1, 30, 0};
    alignas(32) static uint8_t texels[64];
    auto draw = [&]()
    {
        GXTexObj obj;
        GXInitTexObj(&obj, texels, 4, 4, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
        GXLoadTexObj(&obj, GX_TEXMAP0);
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
        GXPosition1x8(0), GXPosition1x8(1), GXPosition1x8(2);
        GXEnd();
    };
    auto frame = [&](bool rewrite)
    {
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetArray(GX_VA_POS, positions, 12);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        draw();
        if (rewrite)
        {
            texels[40] ^= 1;
        }
        GXInvalidateTexAll();
        draw();
        GXSetDrawSync(1);
        GXFlush();
        if (rewrite)
        {
            texels[40] ^= 1;
        }
        return platform::gx::RecentFrames().back().digest;
    };
    frame(false);
    const uint64_t same = frame(false);
    EXPECT_EQ(frame(false), same);
    EXPECT_NE(frame(true), same);
    EXPECT_EQ(frame(false), same);
}
}  // namespace

namespace
{
TEST_F(RasterTest, AnIndirectStageShiftsTheCoordinateOfTheStageThatTakesIt)
{
    // An I8 ramp along s (texel u holds 4u) and a uniform IA8 offset map (alpha 128 + 16, intensity 128 - 8).
    std::vector<uint8_t> rampStorage(64 * 64 + 32), offsetStorage(8 * 8 * 2 + 32);
    uint8_t* ramp =
        reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(rampStorage.data()) + 31) & ~uintptr_t(31));
    uint8_t* offsets =
        reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(offsetStorage.data()) + 31) & ~uintptr_t(31));
    for (int ty = 0; ty < 16; ++ty)
    {
        for (int tx = 0; tx < 8; ++tx)
        {
            for (int i = 0; i < 32; ++i)
            {
                ramp[(ty * 8 + tx) * 32 + i] = (uint8_t)(4 * (tx * 8 + i % 8));
            }
        }
    }
    for (int i = 0; i < 64; ++i)
    {
        const uint16_t texel = 144 << 8 | 120;  // a 16-bit texel in host order: alpha high, intensity low
        std::memcpy(offsets + 2 * i, &texel, 2);
    }
    GXTexObj rampObj, offsetObj;
    GXInitTexObj(&rampObj, ramp, 64, 64, GX_TF_I8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(&rampObj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXInitTexObj(&offsetObj, offsets, 8, 8, GX_TF_IA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(&offsetObj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&rampObj, GX_TEXMAP0);
    GXLoadTexObj(&offsetObj, (GXTexMapID)1);
    GXInvalidateTexAll();
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    GXSetNumIndStages(1);
    GXSetIndTexOrder(GX_INDTEXSTAGE0, GX_TEXCOORD0, (GXTexMapID)1);
    GXSetIndTexCoordScale(GX_INDTEXSTAGE0, GX_ITS_2, GX_ITS_2);
    struct Case
    {
        const char* what;
        float m[2][3];
        int8_t exp;
        GXIndTexBiasSel bias;
        bool direct;
        double shift;  // texels along s
    };
    const Case cases[] = {
        {"half of +16", {{0.5f, 0, 0}, {0, 0.5f, 0}}, 0, GX_ITB_ST, false, 8.0},
        {"a quarter, by the exponent", {{0.5f, 0, 0}, {0, 0.5f, 0}}, -1, GX_ITB_ST, false, 4.0},
        {"t's offset (-8) through the first row", {{0, 0.5f, 0}, {0, 0, 0}}, 1, GX_ITB_ST, false, -8.0},
        {"unbiased: 144 x 2^-4", {{0.5f, 0, 0}, {0, 0, 0}}, -3, GX_ITB_NONE, false, 9.0},
        {"direct again", {{0.5f, 0, 0}, {0, 0.5f, 0}}, 0, GX_ITB_ST, true, 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GXSetIndTexMtx(GX_ITM_0, c.m, c.exp);
        GXSetTevIndirect(GX_TEVSTAGE0, GX_INDTEXSTAGE0, GX_ITF_8, c.bias, GX_ITM_0, GX_ITW_OFF, GX_ITW_OFF,
                         GX_FALSE, GX_FALSE, GX_ITBA_OFF);
        if (c.direct)
        {
            GXSetTevDirect(GX_TEVSTAGE0);
        }
        Quad(0, 0, 64, 64, 0, 0xFFFFFFFF);
        Finish();
        ExpectPixels(
            [&](int x, int, Rgba* want)
            {
                // The pixel's centre samples texel x, moved by the shift and clamped to the ramp.
                const double u = std::min(63.0, std::max(0.0, std::floor(x + 0.5 + c.shift)));
                const double v = 4.0 * u;
                const double stored = (double)(((int)v & 0xFC) | ((int)v >> 6));
                *want = Rgba{stored, stored, stored, stored};
                return true;
            },
            0.0, false);
    }
    GXSetNumIndStages(0);
}
}  // namespace

// A light or shadow adds or takes a texel times the rasterized colour, without writing alpha or depth. Where
// the texel is black the pixel must still come out as the format stores it: the frame buffer here holds
// colours written in the 8-bit format, which the 6-bit format's write rounds to its own values.
TEST_F(RasterTest, ABlackTexelAddedOrTakenLeavesThePixelAsTheFormatStoresIt)
{
    // 4 x 4 texels in one RGBA8 tile (alpha and red, then green and blue): the left half black.
    alignas(32) uint8_t image[64] = {};
    const uint8_t lit[3] = {0x83, 0x41, 0x22};
    for (int i = 0; i < 16; ++i)
    {
        const bool black = i % 4 < 2;
        image[2 * i] = 0xFF;
        image[2 * i + 1] = black ? 0 : lit[0];
        image[32 + 2 * i] = black ? 0 : lit[1];
        image[32 + 2 * i + 1] = black ? 0 : lit[2];
    }
    GXTexObj obj;
    GXInitTexObj(&obj, image, 4, 4, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(&obj, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    GXInvalidateTexAll();
    const uint32_t kDst = 0x3D7FC1FFu;  // no channel is a 6-bit value
    const int kBlends[2] = {GX_BM_BLEND, GX_BM_SUBTRACT};
    for (int mode : kBlends)
    {
        SCOPED_TRACE(mode);
        GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
        GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
        Quad(0, 0, kSize, kSize, 0, kDst);
        GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
        GXSetAlphaUpdate(GX_FALSE);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
        GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
        GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
        GXSetBlendMode((GXBlendMode)mode, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
        // Twice: the second draw finds the pixels in the 6-bit format's values. The quad is 62 pixels wide, so
        // its texels' edges fall between the two pixels of a pair (30 is the last black one).
        const int kWide = 62;
        for (int pass = 1; pass <= 2; ++pass)
        {
            SCOPED_TRACE(pass);
            Quad(0, 0, kWide, kSize, 0, 0xFFFFFFFFu);
            Finish();
            ExpectPixels(
                [&](int x, int, Rgba* want)
                {
                    if (x >= kWide)
                    {
                        return false;
                    }
                    double w[4] = {0, 0, 0, 255};
                    for (int c = 0; c < 3; ++c)
                    {
                        int v = (int)Channel(kDst, c);
                        for (int p = 0; p < pass; ++p)
                        {
                            const int texel = (int)std::floor((x + 0.5) * 4 / kWide);
                            const int t = texel < 2 ? 0 : lit[c];
                            v = mode == GX_BM_BLEND ? std::min(v + t, 255) : std::max(v - t, 0);
                            v = (v & 0xFC) | (v >> 6);
                        }
                        w[c] = v;
                    }
                    *want = Rgba{w[0], w[1], w[2], w[3]};
                    return true;
                },
                0.0);
        }
        GXSetAlphaUpdate(GX_TRUE);
    }
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
}

// Shaded rows are worked four pixels at a time: the pixels of a four that lie past the span's end (here the
// scissor's edge, at an odd place in the four) or fail the depth test (one column in three is nearer) keep
// their colour and depth bit for bit; the others take the interpolated colour (a reference from the
// barycentric weights in double precision, within 4 of 255 for the 6-bit format) and the triangle's depth.
// A second case draws over the frame buffer's last pixels, where a four reaches past the buffer's end, and a
// third a triangle whose edge values take the spans' 64-bit path; each shaded, and flat and blended.
TEST_F(RasterTest, ThePixelsOfAFourThatAreNotDrawnKeepTheirColourAndDepth)
{
    struct Case
    {
        int width, height;  // the scissor
        double t[3][2];  // on the screen
        int viewOrigin, viewSize;  // the viewport, when it is not the scissor's box
    };
    const int kScissor = 61;  // a span that ends at 61 leaves three lanes of its last four outside
    const int kEfbWidth = 640, kEfbHeight = 528;  // the embedded frame buffer
    const Case kCases[] = {
        {kScissor, kSize, {{2, 3}, {70, 20}, {20, 61.7}}, 0, 0},
        {kEfbWidth, kEfbHeight, {{600.2, 500}, {650, 490}, {630, 540}}, 0, 0},
        // Far past the frame buffer (the widest viewport, near the guard band's corners): its edges' values
        // need 64 bits.
        {kEfbWidth, kEfbHeight, {{-2800, -2800}, {3800, 100}, {100, 3800}}, -342, 1708},
    };
    // Shaded (a colour at each corner), or flat and blended over what is there.
    const uint32_t kShades[2][3] = {{0xF04010FFu, 0x10F080FFu, 0x2040F0FFu}, {0xF0401080u, 0xF0401080u, 0xF0401080u}};
    const int kCaseCount = (int)(sizeof(kCases) / sizeof(kCases[0]));
    for (int run = 0; run < 2 * kCaseCount; ++run)
    {
        const int flat = run / kCaseCount;
        const Case& k = kCases[run % kCaseCount];
        SCOPED_TRACE(k.width);
        SCOPED_TRACE(flat);
        const uint32_t* const kColours = kShades[flat];
        GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
        // Vertices in the viewport's pixels.
        const float vo = (float)k.viewOrigin;
        const float vw = k.viewSize != 0 ? (float)k.viewSize : (float)k.width;
        const float vh = k.viewSize != 0 ? (float)k.viewSize : (float)k.height;
        GXSetViewport(vo, vo, vw, vh, 0, 1);
        GXSetScissor(0, 0, (uint32_t)k.width, (uint32_t)k.height);
        Mtx44 m = {{2.0f / vw, 0, 0, -1}, {0, -2.0f / vh, 0, 1}, {0, 0, 1, -0.5f}, {0, 0, 0, 1}};
        GXSetProjection(m, GX_ORTHOGRAPHIC);
        // Far everywhere, then near (depth 0.1) in every third column, in two marker colours.
        const int x0 = (int)std::floor(std::min({k.t[0][0], k.t[1][0], k.t[2][0]})) - 4;
        const int y0 = (int)std::floor(std::min({k.t[0][1], k.t[1][1], k.t[2][1]})) - 4;
        const int x1 = std::min(k.width, (int)std::ceil(std::max({k.t[0][0], k.t[1][0], k.t[2][0]})) + 4);
        const int y1 = std::min(k.height, (int)std::ceil(std::max({k.t[0][1], k.t[1][1], k.t[2][1]})) + 4);
        GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
        Quad(-vo, -vo, (float)k.width - vo, (float)k.height - vo, 0.5f, 0x5A3C96FFu);
        for (int x = std::max(x0, 0) - std::max(x0, 0) % 3; x < x1; x += 3)
        {
            Quad((float)x - vo, -vo, (float)(x + 1) - vo, (float)k.height - vo, -0.4f, 0xC8B4A0FFu);
        }
        Finish();
        // The area around the triangle and four columns past the scissor, as it was.
        const int right = std::min(k.width + 4, kEfbWidth);
        std::vector<uint32_t> colour, depth;
        for (int y = std::max(y0, 0); y < y1; ++y)
        {
            for (int x = std::max(x0, 0); x < right; ++x)
            {
                colour.push_back(platform::gx::EfbPixel((uint32_t)x, (uint32_t)y));
                depth.push_back(platform::gx::EfbDepthAt((uint32_t)x, (uint32_t)y));
            }
        }
        GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
        if (flat != 0)
        {
            GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
        }
        Triangle({(float)k.t[0][0] - vo, (float)k.t[0][1] - vo, 0, kColours[0], 0, 0},
                 {(float)k.t[1][0] - vo, (float)k.t[1][1] - vo, 0, kColours[1], 0, 0},
                 {(float)k.t[2][0] - vo, (float)k.t[2][1] - vo, 0, kColours[2], 0, 0});
        Finish();
        const double det = (k.t[1][0] - k.t[0][0]) * (k.t[2][1] - k.t[0][1]) -
                           (k.t[2][0] - k.t[0][0]) * (k.t[1][1] - k.t[0][1]);
        int drawn = 0, kept = 0, bad = 0;
        size_t at = 0;
        for (int y = std::max(y0, 0); y < y1; ++y)
        {
            for (int x = std::max(x0, 0); x < right; ++x, ++at)
            {
                const double px = x + 0.5, py = y + 0.5;
                const int in = x < k.width ? Coverage(k.t, px, py) : 0;
                if (in < 0)
                {
                    continue;
                }
                const uint32_t got = platform::gx::EfbPixel((uint32_t)x, (uint32_t)y);
                const uint32_t gotDepth = platform::gx::EfbDepthAt((uint32_t)x, (uint32_t)y);
                if (in == 0 || x % 3 == 0)
                {
                    ++kept;
                    if ((got != colour[at] || gotDepth != depth[at]) && bad++ < 5)
                    {
                        ADD_FAILURE() << "(" << x << ", " << y << ") changed: " << std::hex << got << " " << gotDepth;
                    }
                    continue;
                }
                ++drawn;
                const double l1 = ((px - k.t[0][0]) * (k.t[2][1] - k.t[0][1]) - (k.t[2][0] - k.t[0][0]) * (py - k.t[0][1])) / det;
                const double l2 = ((k.t[1][0] - k.t[0][0]) * (py - k.t[0][1]) - (px - k.t[0][0]) * (k.t[1][1] - k.t[0][1])) / det;
                const double l0 = 1 - l1 - l2;
                for (int c = 0; c < 4; ++c)
                {
                    double want = l0 * Channel(kColours[0], c) + l1 * Channel(kColours[1], c) + l2 * Channel(kColours[2], c);
                    if (flat != 0)
                    {
                        const double alpha = Channel(kColours[0], 3);
                        want = (want * alpha + Channel(colour[at], c) * (255 - alpha)) / 255;
                    }
                    if (std::fabs(Channel(got, c) - want) > 4.0 && bad++ < 5)
                    {
                        ADD_FAILURE() << "(" << x << ", " << y << ") channel " << c << ": " << Channel(got, c) << ", expected " << want;
                    }
                }
                if (std::fabs(gotDepth / 16777215.0 - 0.5) > 1e-5 && bad++ < 5)
                {
                    ADD_FAILURE() << "(" << x << ", " << y << ") depth " << gotDepth;
                }
            }
        }
        EXPECT_GT(drawn, 100);
        EXPECT_GT(kept, 100);
        EXPECT_EQ(bad, 0);
    }
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
}

// The four-point bilinear sampler gives each point what the single-point sampler gives it, bit for bit:
// for masked and clamped sides, points along a row (whose neighbours are mostly adjacent texels) and points
// anywhere (edges, wraps, out of range), so both ways of fetching a row's texels are taken.
TEST(TextureSampling, FourPointsSampleAsEachAlone)
{
    struct Case
    {
        int32_t width, height;
        uint8_t wrapS, wrapT;
    };
    const Case cases[] = {
        {16, 8, GX_REPEAT, GX_REPEAT},
        {5, 7, GX_CLAMP, GX_CLAMP},
        {8, 3, GX_REPEAT, GX_CLAMP},
        {1, 4, GX_CLAMP, GX_REPEAT},
        {2, 2, GX_CLAMP, GX_CLAMP},
        {1, 3, GX_CLAMP, GX_CLAMP},
    };
    std::mt19937 random(26);
    for (const Case& c : cases)
    {
        std::vector<uint32_t> texels((size_t)(c.width * c.height));
        for (uint32_t& t : texels)
        {
            t = (uint32_t)random();
        }
        const platform::gx::TextureView view = {texels.data(), c.width, c.height, c.wrapS, c.wrapT, true, true,
                                                platform::gx::RepeatMask(c.width, c.wrapS),
                                                platform::gx::RepeatMask(c.height, c.wrapT)};
        std::uniform_real_distribution<float> anyU(-2.0f, c.width + 2.0f), anyV(-2.0f, c.height + 2.0f);
        std::uniform_real_distribution<float> step(0.0f, 0.4f);
        for (int trial = 0; trial < 2000; ++trial)
        {
            alignas(16) float u[4], v[4];
            const bool alongRow = trial % 2 == 0;
            const float du = step(random), dv = step(random) - 0.2f;
            for (int k = 0; k < 4; ++k)
            {
                u[k] = alongRow && k > 0 ? u[0] + du * (float)k : anyU(random);
                v[k] = alongRow && k > 0 ? v[0] + dv * (float)k : anyV(random);
            }
            if (trial % 97 == 1)
            {
                u[trial % 4] = 3e6f;  // out of range: sampled at (0, 0)
            }
            if (trial % 89 == 3)
            {
                u[(trial + 1) % 4] = 50000.25f, v[(trial + 2) % 4] = -70000.5f;  // past 16 bits, within range
            }
            __m128i quad[2];
            platform::gx::SampleViewQuadLanes(view, platform::gx::QuadSamplingOf(view), _mm_load_ps(u), _mm_load_ps(v), quad);
            alignas(16) int16_t got[2][8], want[2][8];
            _mm_store_si128(reinterpret_cast<__m128i*>(got[0]), quad[0]);
            _mm_store_si128(reinterpret_cast<__m128i*>(got[1]), quad[1]);
            for (int h = 0; h < 2; ++h)
            {
                _mm_store_si128(reinterpret_cast<__m128i*>(want[h]),
                                _mm_unpacklo_epi64(platform::gx::SampleViewLanes(view, u[2 * h], v[2 * h]),
                                                   platform::gx::SampleViewLanes(view, u[2 * h + 1], v[2 * h + 1])));
            }
            ASSERT_EQ(0, std::memcmp(got, want, sizeof got))
                << c.width << " x " << c.height << ", trial " << trial << ": (" << u[0] << ", " << v[0] << ") ("
                << u[1] << ", " << v[1] << ") (" << u[2] << ", " << v[2] << ") (" << u[3] << ", " << v[3] << ")";
        }
    }
}
