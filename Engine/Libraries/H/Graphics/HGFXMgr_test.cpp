// The effect manager on the pixels of the GPU stand-in: grabs against the frame they copy (box filter in
// double precision), the glow and the scene blur against a model of their stages, the paint brush against
// its formula, and the water planes' bookkeeping, motion and drawing.
#include "Engine/Libraries/H/Graphics/WII/HGFXMgr_SP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/Libraries/H/Graphics/GraphicsFixture_testutil.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Platform/GX/GX.h"

namespace
{
using gfxtest::PipelineTest;

struct Rgb
{
    int r, g, b;
};
Rgb Pixel(uint32_t x, uint32_t y)
{
    const uint32_t p = platform::gx::EfbPixel(x, y);
    return Rgb{int(p >> 24), int(p >> 16 & 255), int(p >> 8 & 255)};
}

// A rectangle corner in pixels (pairs of them: top-left in the colour, then bottom-right).
struct Corner
{
    float x, y;
    uint32_t color;
    uint32_t unused[3];
};

// Channel values the frame buffer's 6-bit format keeps exactly.
const int kLevels[5] = {0, 65, 130, 195, 255};

class FXTest : public PipelineTest
{
protected:
    void SetUp() override
    {
        PipelineTest::SetUp();
        W = HGGraphicsMgr::GetInstance()->GetWidth();
        H = HGGraphicsMgr::GetInstance()->GetHeight();
    }
    void TearDown() override
    {
        HGFXMgr::Terminate();
        PipelineTest::TearDown();
    }
    // The fixed scene: 16 x 16 blocks of colours from kLevels (seeded), drawn as HUD rectangles.
    void DrawScene(uint32_t seed = 7)
    {
        std::vector<Corner> v;
        uint32_t s = seed;
        for (uint32_t y = 0; y < H; y += 16)
        {
            for (uint32_t x = 0; x < W; x += 16)
            {
                s = s * 1103515245u + 12345u;
                const uint32_t c = (uint32_t)kLevels[(s >> 8) % 5] << 24 |
                                   (uint32_t)kLevels[(s >> 12) % 5] << 16 |
                                   (uint32_t)kLevels[(s >> 16) % 5] << 8 | 0xFF;
                v.push_back({(float)x, (float)y, c, 0, 0, 0});
                v.push_back({(float)(x + 16), (float)(y + 16), c, 0, 0, 0});
            }
        }
        Fill(v);
    }
    void DrawUniform(uint32_t rgba)
    {
        std::vector<Corner> v = {{0, 0, rgba, 0, 0, 0}, {(float)W, (float)H, rgba, 0, 0, 0}};
        Fill(v);
    }
    // Rectangles (corner pairs, in pixels) in their first corner's colour, straight through GX.
    void Fill(std::vector<Corner>& v)
    {
        float saved[7];
        GXGetProjectionv(saved);
        Mtx44 ortho;
        C_Ortho(ortho, (float)W, (float)H);
        GXSetProjection(ortho, GX_ORTHOGRAPHIC);
        Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        GXLoadPosMtxImm(identity, GX_PNMTX0);
        GXSetCurrentMtx(GX_PNMTX0);
        gfxtest::FlatColourDraws(false);
        for (size_t i = 0; i + 1 < v.size(); i += 2)
        {
            const auto& a = v[i];
            const auto& b = v[i + 1];
            GXBegin(GX_QUADS, GX_VTXFMT0, 4);
            const float corners[4][2] = {{a.x, a.y}, {a.x, b.y}, {b.x, b.y}, {b.x, a.y}};
            for (const auto& c : corners)
            {
                GXPosition3f32(c[0], c[1], -1.0f);
                GXColor1u32(a.color);
            }
            GXEnd();
        }
        GXSetProjectionv(saved);
        GXSetCullMode(GX_CULL_BACK);
        HGPipelineWII::eTevSetup = 0;
        GXDrawDone();
    }
    // Pixels from (0, 0) at the top left to (w, h), depth 0 at z = 0 to 1 at z = -10.
    static void C_Ortho(Mtx44 m, float w, float h)
    {
        std::memset(m, 0, sizeof(Mtx44));
        m[0][0] = 2.0f / w, m[0][3] = -1.0f;
        m[1][1] = -2.0f / h, m[1][3] = 1.0f;
        m[2][2] = 0.1f, m[2][3] = 0.0f;
        m[3][3] = 1.0f;
    }
    std::vector<Rgb> Frame() const
    {
        std::vector<Rgb> f(W * H);
        for (uint32_t y = 0; y < H; ++y)
        {
            for (uint32_t x = 0; x < W; ++x)
            {
                f[y * W + x] = Pixel(x, y);
            }
        }
        return f;
    }
    uint32_t W = 0, H = 0;
};

// An RGBA8 texel of a tiled texture (4 x 4 tiles: 32 bytes of alpha-red pairs, then 32 of green-blue).
Rgb Texel(const uint8_t* pixels, uint32_t width, uint32_t x, uint32_t y)
{
    const uint32_t tilesX = (width + 3) / 4;
    const uint8_t* tile = pixels + ((y / 4) * tilesX + x / 4) * 64;
    const uint32_t i = (y % 4) * 4 + x % 4;
    return Rgb{tile[2 * i + 1], tile[32 + 2 * i], tile[32 + 2 * i + 1]};
}

TEST_F(FXTest, GrabsCopyTheFrameAtEachSizeIntoOneBufferPerSize)
{
    DrawScene();
    const std::vector<Rgb> frame = Frame();
    struct Case
    {
        uint32_t flags;
        uint32_t shift;        // destination size: W >> shift
        uint32_t sourceShift;  // the top-left corner W >> sourceShift is copied
    };
    const Case cases[] = {{1, 0, 0},  {4, 1, 1},  {8, 2, 2},     {4 | 8, 1, 1},
                          {33, 1, 0}, {36, 2, 1}, {8 | 32, 3, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        HGTexture t(0);
        HGFXMgr_SP::GrabFrameBuffer(c.flags, t, GX_TF_RGBA8);
        GXDrawDone();  // the copy has landed before the CPU reads it
        ASSERT_EQ(t.GetWidth(), W >> c.shift);
        ASSERT_EQ(t.GetHeight(), H >> c.shift);
        EXPECT_EQ(t.mpPixels, HGFXMgr_SP::mpGrabbedPixels[c.shift]);
        const uint32_t box = 1u << (c.shift - c.sourceShift);  // source pixels per texel side
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < t.GetHeight(); y += 3)
        {
            for (uint32_t x = 0; x < t.GetWidth(); x += 3)
            {
                double sum[3] = {0, 0, 0};
                for (uint32_t j = 0; j < box; ++j)
                {
                    for (uint32_t i = 0; i < box; ++i)
                    {
                        const Rgb& p = frame[(y * box + j) * W + x * box + i];
                        sum[0] += p.r, sum[1] += p.g, sum[2] += p.b;
                    }
                }
                const Rgb got = Texel(t.mpPixels, t.GetWidth(), x, y);
                const double n = box * box;
                const bool bad = std::fabs(got.r - sum[0] / n) > 1 || std::fabs(got.g - sum[1] / n) > 1 ||
                                 std::fabs(got.b - sum[2] / n) > 1;
                wrong += bad;
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
    // Later grabs of a size reuse its buffer; freeing a grab leaves buffer and texture as they were.
    uint8_t* const half = HGFXMgr_SP::mpGrabbedPixels[1];
    HGTexture again(0);
    HGFXMgr_SP::GrabFrameBuffer(4, again, GX_TF_RGBA8);
    EXPECT_EQ(again.mpPixels, half);
    HGFXMgr_SP::FreeGrabbedFrameBuffer(again);
    EXPECT_EQ(again.mpPixels, half);
    EXPECT_EQ(HGFXMgr_SP::mpGrabbedPixels[1], half);
    EXPECT_EQ(again.GetWidth(), W / 2);
}

// The glow's bright pass on one colour, as its three stages compute it (8-bit, from the stage formulas).
Rgb BrightPass(const Rgb& c, double bloom, double threshold)
{
    const int p = (int)(255.0 * threshold) & 255, b = (int)(255.0 * bloom) & 255;
    const bool over = (c.b << 16 | c.g << 8 | c.r) > (p << 16 | p << 8 | p);
    Rgb out = {0, 0, 0};
    int* o[3] = {&out.r, &out.g, &out.b};
    const int in[3] = {c.r, c.g, c.b};
    for (int k = 0; k < 3; ++k)
    {
        const double bright = over ? in[k] : 0;
        const double s1 = std::min(255.0, 2.0 * bright * b / 255.0);
        *o[k] = (int)std::lround(std::min(255.0, 4.0 * s1 * s1 / 255.0));
    }
    return out;
}

TEST_F(FXTest, GlowAddsTheBrightPassOfPixelsAboveTheThresholdByTheirBlueGreenRedValue)
{
    struct Case
    {
        float bloom, threshold;
    };
    const Case cases[] = {{1.0f, 0.5f}, {0.6f, 0.2f}, {0.0f, 0.5f}, {0.0f, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "bloom " << c.bloom << " threshold " << c.threshold);
        DrawScene(11);
        const std::vector<Rgb> before = Frame();
        HGFXMgr::RenderHighDynamicRange(c.bloom, c.threshold, 0.0f);
        GXDrawDone();
        uint32_t wrong = 0, glowing = 0;
        for (uint32_t y = 0; y < H; ++y)
        {
            for (uint32_t x = 0; x < W; ++x)
            {
                const Rgb& a = before[y * W + x];
                const Rgb g = BrightPass(a, c.bloom, c.threshold);
                const Rgb got = Pixel(x, y);
                glowing += g.r + g.g + g.b > 0;
                // Bright pass stored in the 6-bit frame, then the frame added on top.
                wrong += std::abs(got.r - std::min(255, a.r + g.r)) > 6 ||
                         std::abs(got.g - std::min(255, a.g + g.g)) > 6 ||
                         std::abs(got.b - std::min(255, a.b + g.b)) > 6;
            }
        }
        EXPECT_EQ(wrong, 0u);
        if (c.bloom == 0.0f)
        {
            EXPECT_EQ(glowing, 0u) << "no bloom: a black bright pass, the frame unchanged";
        }
        else
        {
            EXPECT_GT(glowing, W * H / 10);
        }
    }
    // Blue above the threshold glows with red and green dark; blue below does not, whatever red and green.
    const Rgb blue = BrightPass(Rgb{0, 0, 195}, 1.0, 0.5), warm = BrightPass(Rgb{255, 255, 65}, 1.0, 0.5);
    EXPECT_GT(blue.b, 0);
    EXPECT_EQ(warm.r + warm.g + warm.b, 0);
}

TEST_F(FXTest, GlowWithBlurSpreadsTheBrightPassAroundBrightPixels)
{
    // A uniform frame: the blurred glow of a uniform image is that image (five taps of 0.4, halved).
    DrawUniform(0x414141FF);
    const Rgb g = BrightPass(Rgb{65, 65, 65}, 1.0, 0.2);
    HGFXMgr::RenderHighDynamicRange(1.0f, 0.2f, 1.0f);
    GXDrawDone();
    uint32_t wrong = 0;
    for (uint32_t y = 8; y + 8 < H; y += 5)
    {
        for (uint32_t x = 8; x + 8 < W; x += 5)
        {
            const Rgb p = Pixel(x, y);
            wrong +=
                std::abs(p.r - std::min(255, 65 + g.r)) > 8 || std::abs(p.b - std::min(255, 65 + g.b)) > 8;
        }
    }
    EXPECT_EQ(wrong, 0u);

    // One bright block on black: the glow reaches pixels beside it, evenly left and right, and stops.
    DrawUniform(0x000000FF);
    std::vector<Corner> block = {{304, 224, 0xFFFFFFFF, 0, 0, 0}, {336, 256, 0xFFFFFFFF, 0, 0, 0}};
    Fill(block);
    HGFXMgr::RenderHighDynamicRange(1.0f, 0.5f, 2.0f);
    GXDrawDone();
    const Rgb left = Pixel(300, 240), right = Pixel(339, 240), far = Pixel(100, 100);
    EXPECT_GT(left.r, 5);
    EXPECT_NEAR(left.r, right.r, 12);
    EXPECT_EQ(far.r + far.g + far.b, 0);
    EXPECT_EQ(Pixel(320, 240).r, 255);
}

TEST_F(FXTest, SceneBlurShowsTheHalfSizeCopyOverTheWholeViewAtTheFarPlanesDepth)
{
    DrawScene(3);
    const std::vector<Rgb> before = Frame();
    HGFXMgr_BC::sHGFXBlurData blur = {};
    blur.mfNear = 5.0f;
    blur.mfFar = 50.0f;
    HGFXMgr::RenderBlurEffect(blur);
    GXDrawDone();
    // Inside each block (two pixels from its edges) the half-size copy gives the block's own colour.
    uint32_t wrong = 0, checked = 0;
    for (uint32_t y = 3; y < H; y += 16)
    {
        for (uint32_t x = 3; x < W; x += 16)
        {
            for (uint32_t k = 0; k < 10 && y + k < H && x + k < W; k += 3)
            {
                const Rgb p = Pixel(x + k, y + k), want = before[(y + k) * W + x + k];
                const bool bad =
                    std::abs(p.r - want.r) > 4 || std::abs(p.g - want.g) > 4 || std::abs(p.b - want.b) > 4;
                wrong += bad;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 1000u);
    EXPECT_EQ(wrong, 0u);
    // Both planes cover the view: the far one first, the near one failing its greater-or-equal test.
    const uint32_t z = platform::gx::EfbDepthAt(W / 2, H / 2);
    EXPECT_LT(z, 0x00FFFFFFu);
    for (uint32_t y = 0; y < H; y += 37)
    {
        for (uint32_t x = 0; x < W; x += 41)
        {
            EXPECT_NEAR((double)platform::gx::EfbDepthAt(x, y), (double)z, 64.0) << x << ", " << y;
        }
    }
}

// An 8 x 8 RGBA8 brush texture of one colour.
struct BrushTexture
{
    BrushTexture(uint32_t side, const uint8_t rgba[4])
    {
        texture.Create(side, side, 32, 0);
        uint8_t* p = texture.GetPixels(true);
        for (uint32_t t = 0; t < side * side / 16; ++t)
        {
            for (uint32_t i = 0; i < 16; ++i)
            {
                p[t * 64 + 2 * i] = rgba[3], p[t * 64 + 2 * i + 1] = rgba[0];
                p[t * 64 + 32 + 2 * i] = rgba[1], p[t * 64 + 32 + 2 * i + 1] = rgba[2];
            }
        }
    }
    HGTexture texture{0};
};

uint8_t MaskTexel(uint32_t width, uint32_t u, uint32_t v)
{
    const uint32_t tilesX = (width + 7) / 8;
    return HGFXMgr_SP::mpIndirectBuffer[2][((v / 4) * tilesX + u / 8) * 32 + (v % 4) * 8 + u % 8];
}

TEST_F(FXTest, PaintRaisesTheMaskInsideTheBrushAndNeverLowersIt)
{
    const uint8_t white[4] = {255, 255, 255, 255};
    BrushTexture brush(32, white);
    struct Stroke
    {
        float x, y, radius;
    };
    const Stroke strokes[] = {{0.25f, 0.5f, 0.25f}, {0.5f, 0.5f, 0.125f}, {1.1f, -0.05f, 0.2f}};
    std::vector<int> want(32 * 32, 0);
    for (const Stroke& s : strokes)
    {
        HGFXMgr_BC::sHGFXPaintData d = {&brush.texture, s.x, s.y, s.radius};
        HGFXMgr_SP::BeginPaintEffect(d);
        const long cx = (long)std::trunc(32.0 * s.x), cy = (long)std::trunc(32.0 * s.y);
        const double r = s.radius * 32.0;
        for (long v = 0; v < 32; ++v)
        {
            for (long u = 0; u < 32; ++u)
            {
                const double d2 = double((u - cx) * (u - cx) + (v - cy) * (v - cy));
                if (d2 <= r * r)
                {
                    want[v * 32 + u] = std::max(want[v * 32 + u], (int)(255.0 - 255.0 * d2 / (r * r)));
                }
            }
        }
        uint32_t wrong = 0;
        for (uint32_t v = 0; v < 32; ++v)
        {
            for (uint32_t u = 0; u < 32; ++u)
            {
                wrong += MaskTexel(32, u, v) != want[v * 32 + u];
            }
        }
        EXPECT_EQ(wrong, 0u) << "after the stroke at " << s.x << ", " << s.y;
    }
    EXPECT_EQ(MaskTexel(32, 31, 0), want[31])
        << "a brush centred outside raises the texels within its radius";
    EXPECT_GT(want[31], 0);

    // A bigger brush texture later paints in the mask's own 32 x 32 texels.
    BrushTexture big(64, white);
    HGFXMgr_BC::sHGFXPaintData d = {&big.texture, 0.9f, 0.9f, 0.05f};
    HGFXMgr_SP::BeginPaintEffect(d);
    EXPECT_EQ(MaskTexel(32, 28, 28), 255);

    // The draw: the texture times the mask in the screen rectangle 160..320 x 0..152, t running upwards.
    DrawUniform(0x000000FF);
    HGFXMgr_SP::RenderPaintEffect(HGFXMgr_BC::sHGFXPaintData{&brush.texture, 0, 0, 0});
    GXDrawDone();
    EXPECT_EQ(Pixel(100, 50).r, 0);
    EXPECT_EQ(Pixel(330, 50).r, 0);
    // The texel under a pixel at the mask's brightest centre (8, 16): s = 0.25, t = 0.5.
    const Rgb centre = Pixel(160 + 40, 152 - 76);
    EXPECT_GT(centre.r, 200);
    const Rgb edge = Pixel(160 + 150, 76);  // s ~ 0.94, t = 0.5: outside every stroke
    EXPECT_LT(edge.r, 10);
}

HGFXMgr_BC::sHGFXProcWater Water()
{
    HGFXMgr_BC::sHGFXProcWater w;
    std::memset(static_cast<void*>(&w), 0, sizeof(w));
    w.mfSize = 40.0f;
    w.moPosition = DTVector3d(0.0f, -2.0f, 0.0f);
    w.muiDivisions = 8;
    const float c0[4] = {0.0f, 0.2f, 0.5f, 1.0f}, c1[4] = {0.6f, 0.9f, 1.0f, 1.0f};
    std::memcpy(w.mafColor0, c0, sizeof(c0));
    std::memcpy(w.mafColor1, c1, sizeof(c1));
    w.maScroll[0].moVelocity = DTVector3d(0.3f, -0.7f, 1.0f);
    w.maScroll[0].moTiling = DTVector3d(2.0f, 4.0f, 1.0f);
    w.maScroll[1].moVelocity = DTVector3d(-1.3f, 0.1f, 0.0f);
    w.maScroll[1].moTiling = DTVector3d(0.5f, 1.0f, 1.0f);
    const float waves[3][4] = {
        {0.3f, 0.8f, 0.2f, 3.0f}, {0.2f, -0.3f, 0.9f, 1.5f}, {0.1f, 1.7f, 1.1f, -2.0f}};
    for (int i = 0; i < 3; ++i)
    {
        std::memcpy(w.maWaves[i].mafParams, waves[i], sizeof(waves[i]));
    }
    w.maLevels[0].muiCount = 4;
    w.maLevels[1].muiCount = 6;
    w.maLevels[2].muiCount = 6;
    return w;
}

TEST_F(FXTest, WaterPlanesGetGrowingIdsAndBadRecordsAreRefused)
{
    EXPECT_EQ(HGFXMgr_BC::GetPW(0), nullptr);
    const uint32_t first = HGFXMgr_BC::muiNextValidWaterId;
    const uint32_t a = HGFXMgr::CreatePW(Water(), nullptr, nullptr);
    const uint32_t b = HGFXMgr::CreatePW(Water(), nullptr, nullptr);
    EXPECT_EQ(a, first);
    EXPECT_EQ(b, first + 1);
    EXPECT_EQ(HGFXMgr_BC::mpoPWHead, HGFXMgr_BC::GetPW(b)) << "new planes go in front";
    ASSERT_NE(HGFXMgr_BC::GetPW(a), nullptr);
    EXPECT_EQ(HGFXMgr_BC::GetPW(a)->maScroll[0].moOffset.x, 0.0f);
    HGFXMgr::DestroyPW(a);
    HGFXMgr::DestroyPW(a);  // unknown now: nothing
    EXPECT_EQ(HGFXMgr_BC::GetPW(a), nullptr);
    EXPECT_NE(HGFXMgr_BC::GetPW(b), nullptr);
    HGFXMgr_BC::Terminate();
    EXPECT_EQ(HGFXMgr_BC::mpoPWHead, nullptr);
    EXPECT_EQ(HGFXMgr::CreatePW(Water(), nullptr, nullptr), first + 2) << "ids continue after Terminate";

    struct Bad
    {
        const char* what;
        void (*damage)(HGFXMgr_BC::sHGFXProcWater&);
    };
    const Bad bad[] = {
        {"tiling NaN", [](HGFXMgr_BC::sHGFXProcWater& w) { w.maScroll[1].moTiling.y = std::nanf(""); }},
        {"no divisions", [](HGFXMgr_BC::sHGFXProcWater& w) { w.muiDivisions = 0; }},
        {"size NaN", [](HGFXMgr_BC::sHGFXProcWater& w) { w.mfSize = std::nanf(""); }},
        {"negative size", [](HGFXMgr_BC::sHGFXProcWater& w) { w.mfSize = -4.0f; }},
        {"ring count 0", [](HGFXMgr_BC::sHGFXProcWater& w) { w.maLevels[2].muiCount = 0; }},
        {"wave infinite", [](HGFXMgr_BC::sHGFXProcWater& w) { w.maWaves[1].mafParams[3] = INFINITY; }},
    };
    gfxtest::TakeReports();
    for (const Bad& c : bad)
    {
        HGFXMgr_BC::sHGFXProcWater w = Water();
        c.damage(w);
        const uint32_t next = HGFXMgr_BC::muiNextValidWaterId;
        EXPECT_EQ(HGFXMgr::CreatePW(w, nullptr, nullptr), 0u) << c.what;
        EXPECT_EQ(HGFXMgr_BC::muiNextValidWaterId, next) << c.what;
        EXPECT_NE(gfxtest::TakeReports().find("water plane"), std::string::npos) << c.what;
    }
}

TEST_F(FXTest, WaterMovesByItsFormulasInDoublePrecision)
{
    HGFXMgr_BC::sHGFXProcWater w = Water();
    double phase[3] = {0, 0, 0};
    double off[2][3] = {};
    const double dts[] = {1.0 / 60, 0.25, 0.0, 1.7, 1.0 / 30};
    for (int step = 0; step < 200; ++step)
    {
        const double dt = dts[step % 5];
        HGFXMgr_BC::AdvancePW(w, (float)dt);
        for (int i = 0; i < 3; ++i)
        {
            phase[i] += w.maWaves[i].mafParams[3] / 60.0;
            EXPECT_NEAR(w.maWaves[i].mfPhase, phase[i], 1e-3);
        }
        for (int s = 0; s < 2; ++s)
        {
            const DTVector3d& v = w.maScroll[s].moVelocity;
            const DTVector3d& t = w.maScroll[s].moTiling;
            off[s][0] += v.x * dt, off[s][1] += v.y * dt, off[s][2] += v.z * dt;
            off[s][0] -= std::trunc(off[s][0] * t.x) / t.x;
            off[s][1] -= std::trunc(off[s][1] * t.y) / t.y;
            // Equal up to a whole tile: float and double may truncate on either side of a tile's edge.
            const auto tiles = [](double got, double want, double tiling)
            {
                const double d = std::fabs(got - want) * std::fabs(tiling);
                return std::min(d, std::fabs(1.0 - d));
            };
            EXPECT_LT(tiles(w.maScroll[s].moOffset.x, off[s][0], t.x), 1e-3);
            EXPECT_LT(tiles(w.maScroll[s].moOffset.y, off[s][1], t.y), 1e-3);
            off[s][0] = w.maScroll[s].moOffset.x, off[s][1] = w.maScroll[s].moOffset.y;
            EXPECT_NEAR(w.maScroll[s].moOffset.z, off[s][2], 1e-2);
            EXPECT_LT(std::fabs(w.maScroll[s].moOffset.x * t.x), 1.0f) << "x stays within one tile";
            EXPECT_LT(std::fabs(w.maScroll[s].moOffset.y * t.y), 1.0f);
        }
    }
    // The drawn height at a point follows the three waves.
    const double h = HGFXMgr_SP::WaveHeight(w, 1.5, -2.0);
    double want = 0;
    for (int i = 0; i < 3; ++i)
    {
        const double dir = w.maWaves[i].mafParams[2];
        want += w.maWaves[i].mafParams[0] *
                std::sin(w.maWaves[i].mafParams[1] * (1.5 * std::cos(dir) - 2.0 * std::sin(dir)) +
                         w.maWaves[i].mfPhase);
    }
    EXPECT_NEAR(h, want, 1e-9);

    // A tiling of 0 leaves its axis unwrapped: the offset runs on and is never divided by 0.
    HGFXMgr_BC::sHGFXProcWater flat = Water();
    flat.maScroll[0].moTiling = DTVector3d(0.0f, 0.0f, 0.0f);
    for (int step = 0; step < 10; ++step)
    {
        HGFXMgr_BC::AdvancePW(flat, 0.5f);
    }
    EXPECT_NEAR(flat.maScroll[0].moOffset.x, 10 * 0.5 * 0.3, 1e-5);
    EXPECT_NEAR(flat.maScroll[0].moOffset.y, 10 * 0.5 * -0.7, 1e-5);
}

TEST_F(FXTest, WaterPatchesAreChosenPerLevelAndDrawnInFrontOfTheCamera)
{
    HGFXMgr_BC::sHGFXProcWater w = Water();
    // Level 0 on a 4 x 4 grid centred on the camera, rings of 6 around it, level 3 empty when the plane is
    // smaller than one outer cell.
    std::vector<HGFXMgr_BC::sHGFXPWRenderData> records(HGFXMgr_BC::CandidateCount(w));
    HGFXMgr_BC::sHGFXPWRenderData* lists[4];
    float sizes[4];
    HGFXMgr_BC::ChoosePatches(w, mCamera, 0.0f, -10.0f, records.data(), (uint32_t)records.size(), lists,
                              sizes);
    EXPECT_FLOAT_EQ(sizes[0], 5.0f);
    EXPECT_FLOAT_EQ(sizes[1], 5.0f + 20.0f / 4);
    EXPECT_FLOAT_EQ(sizes[2], sizes[1] + 20.0f / 6);
    EXPECT_EQ(HGFXMgr_BC::OuterCells(w), 1u) << "40 / (13.33 x 6) truncates to 0, odd: 1";
    EXPECT_EQ(lists[3], nullptr) << "the only outer cell is the centre";
    double sx = 0, sz = 0;
    uint32_t n = 0;
    for (auto* p = lists[0]; p != nullptr; p = p->mpoNext, ++n)
    {
        sx += p->mfX, sz += p->mfZ;
        EXPECT_EQ(p->mfY, -2.0f);
    }
    EXPECT_GT(n, 0u);
    EXPECT_LE(n, 16u);

    // Drawn: the water below the horizon in the plane's colours, nothing above it.
    DrawUniform(0x000000FF);
    ASSERT_NE(HGFXMgr::CreatePW(w, nullptr, nullptr), 0u);
    HGFXMgr::RenderAllPWPatches();
    GXDrawDone();
    const Rgb low = Pixel(W / 2, H - 10), high = Pixel(W / 2, 10);
    EXPECT_EQ(high.r + high.g + high.b, 0);
    EXPECT_GT(low.b, 100) << "between the colours (0, 51, 127) and (153, 229, 255)";
    EXPECT_GE(low.g, 45);
}
}  // namespace

namespace
{
// The warp texture's 16-bit texels, row by row.
std::vector<uint16_t> WarpRows()
{
    std::vector<uint16_t> rows(32 * 32);
    const uint8_t* base = HGFXMgr_SP::mpIndirectBuffer[1];
    for (uint32_t y = 0; y < 32; ++y)
    {
        for (uint32_t x = 0; x < 32; ++x)
        {
            std::memcpy(&rows[y * 32 + x], base + ((y / 4) * 8 + x / 4) * 32 + (y % 4) * 8 + (x % 4) * 2, 2);
        }
    }
    return rows;
}
bool RowIs(const std::vector<uint16_t>& a, uint32_t ra, const std::vector<uint16_t>& b, uint32_t rb)
{
    return std::equal(a.begin() + ra * 32, a.begin() + ra * 32 + 32, b.begin() + rb * 32);
}
// +1 scrolled up, -1 down, 0 unchanged, 2 anything else.
int Scroll(const std::vector<uint16_t>& before, const std::vector<uint16_t>& after)
{
    if (before == after)
    {
        return 0;
    }
    bool up = true, down = true;
    for (uint32_t y = 0; y < 31; ++y)
    {
        up = up && RowIs(after, y, before, y + 1);
        down = down && RowIs(after, y + 1, before, y);
    }
    return up ? 1 : down ? -1 : 2;
}

HGFXMgr_BC::sHGFXWrapData Warp(float speed, int32_t scale = 11)
{
    return HGFXMgr_BC::sHGFXWrapData{0, 1, speed, scale, 127, 4.0f};
}

TEST_F(FXTest, TheWarpTextureScrollsOneRowPerWholeStepOfItsTime)
{
    // Speed 0: all rows first (the first row from the initial waves: 128 + 127 sin 0), then one scroll up.
    HGFXMgr_SP::UpdateWrapTexture(Warp(0.0f));
    std::vector<uint16_t> rows = WarpRows();
    for (uint32_t x = 0; x < 32; ++x)
    {
        EXPECT_EQ(rows[x], 128 << 8 | 128) << x;
    }
    EXPECT_EQ(HGFXMgr_SP::sfWrapTime, 1.0f);
    HGFXMgr_SP::UpdateWrapTexture(Warp(0.0f));
    EXPECT_EQ(Scroll(rows, WarpRows()), 1);
    EXPECT_EQ(HGFXMgr_SP::sfWrapTime, 0.0f);
    rows = WarpRows();
    HGFXMgr_SP::UpdateWrapTexture(Warp(0.0f));
    EXPECT_EQ(Scroll(rows, WarpRows()), 0) << "later updates change nothing";

    // Speed 0.5 settles on a scroll every second update; a negative speed scrolls down.
    std::vector<int> scrolls;
    for (int i = 0; i < 10; ++i)
    {
        rows = WarpRows();
        HGFXMgr_SP::UpdateWrapTexture(Warp(0.5f));
        scrolls.push_back(Scroll(rows, WarpRows()));
    }
    EXPECT_EQ(scrolls, (std::vector<int>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1}));
    rows = WarpRows();
    HGFXMgr_SP::UpdateWrapTexture(Warp(-1.0f));
    HGFXMgr_SP::UpdateWrapTexture(Warp(-1.0f));
    const std::vector<uint16_t> after = WarpRows();
    bool down2 = true;
    for (uint32_t y = 0; y + 2 < 32; ++y)
    {
        down2 = down2 && RowIs(after, y + 2, rows, y);
    }
    EXPECT_TRUE(down2) << "two rows down";

    // The offset scale's exponent stays within what the hardware takes.
    EXPECT_EQ(HGFXMgr_SP::WrapExponent(11), -6);
    EXPECT_EQ(HGFXMgr_SP::WrapExponent(17 + 256), 0) << "the low byte only";
    EXPECT_EQ(HGFXMgr_SP::WrapExponent(-128), -17);
    EXPECT_EQ(HGFXMgr_SP::WrapExponent(127), 46);
}

TEST_F(FXTest, TheWarpPassMovesEachPixelByItsOffsetTexel)
{
    HGFXMgr_SP::UpdateWrapTexture(Warp(0.0f));
    // Every texel: s offset +64, t offset 0; scale 17 (exponent 0): half of 64 = 32 texels of the frame.
    uint8_t* base = HGFXMgr_SP::mpIndirectBuffer[1];
    for (uint32_t i = 0; i < 32 * 32; ++i)
    {
        const uint16_t texel = (128 + 64) << 8 | 128;
        std::memcpy(base + 2 * i, &texel, 2);
    }
    DrawScene(5);
    const std::vector<Rgb> before = Frame();
    HGFXMgr_BC::sHGFXWrapData w = Warp(0.0f, 17);
    HGFXMgr_SP::RenderWrapEffect(w);
    GXDrawDone();
    uint32_t wrong = 0, checked = 0;
    for (uint32_t y = 2; y < H; y += 7)
    {
        for (uint32_t x = 0; x + 32 < W; x += 5)
        {
            if ((x + 32) % 16 == 0 || (x + 32) % 16 == 15)
            {
                continue;  // a block edge: the copy is sampled between two texels
            }
            const Rgb p = Pixel(x, y), want = before[y * W + x + 32];
            wrong += std::abs(p.r - want.r) > 4 || std::abs(p.g - want.g) > 4 || std::abs(p.b - want.b) > 4;
            ++checked;
        }
    }
    EXPECT_GT(checked, 3000u);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(platform::gx::GetState().numIndStages, 0u) << "no indirect stage left after the pass";
}
}  // namespace

namespace
{
TEST_F(FXTest, TheDepthOfFieldRampFallsToTheNearFocusAndRisesAfterTheFar)
{
    struct Case
    {
        const char* what;
        float a, b, c, e;
    };
    const Case cases[] = {
        {"a band in the middle", 3.0f, 6.0f, 1.0f, 11.0f},
        {"a at c and b at e: sharp everywhere", 1.0f, 11.0f, 1.0f, 11.0f},
        {"e <= c: a span of 1", 0.25f, 0.5f, 0.0f, -3.0f},
        {"a before c: no near ramp", -2.0f, 6.0f, 1.0f, 11.0f},
        {"b beyond e: no far ramp", 3.0f, 40.0f, 1.0f, 11.0f},
        {"not a number: no ramps", std::nanf(""), std::nanf(""), 1.0f, 11.0f},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        HGFXMgr::UpdateDofFocus(k.a, k.b, k.c, k.e);
        const double span = (double)k.e - k.c > 0 ? (double)k.e - k.c : 1.0;
        const double p = std::isnan(k.a) ? -1 : std::trunc(128.0 * (k.a - k.c) / span);
        const double q = std::isnan(k.b) ? 200 : std::trunc(128.0 * (k.b - k.c) / span);
        uint32_t nonZero = 0;
        for (uint32_t x = 0; x < 128; ++x)
        {
            double w = 0;
            if (x < p)
            {
                w = std::trunc(255.0 - 255.0 * x / p);
            }
            else if (x > q && q < 128)
            {
                w = std::trunc(255.0 * (x - q) / (128.0 - q));
            }
            EXPECT_EQ(HGFXMgr_SP::DofWeight(x), (int)w) << x;
            nonZero += w > 0;
        }
        if (k.a == k.c && k.b == k.e)
        {
            EXPECT_EQ(nonZero, 0u);
        }
    }
}
}  // namespace

namespace
{
// Depth of field on a fixed scene: four bands of 160 columns at their own eye distances, each of one-pixel
// stripes of two colours (so every reduced copy of a band is the stripes' mean, and a blurred pixel shows
// how much of the mean it took).
const Rgb kStripeA = {195, 65, 130}, kStripeB = {65, 195, 0};
const float kBandDepth[4] = {4.0f, 14.0f, 50.0f, 80.0f};
const double kNear = 1.0, kFar = 100.0;

class DofTest : public FXTest
{
protected:
    // The bands drawn with depth through an orthographic projection from eye distance 1 to 100 (left in
    // force: the pass reads the depth through it).
    void DrawBands(const float depth[4])
    {
        Mtx44 m;
        std::memset(m, 0, sizeof(Mtx44));
        m[0][0] = 2.0f / (float)W, m[0][3] = -1.0f;
        m[1][1] = -2.0f / (float)H, m[1][3] = 1.0f;
        m[2][2] = (float)(-1.0 / (kFar - kNear)), m[2][3] = (float)(-kFar / (kFar - kNear));
        m[3][3] = 1.0f;
        GXSetProjection(m, GX_ORTHOGRAPHIC);
        Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        GXLoadPosMtxImm(identity, GX_PNMTX0);
        GXSetCurrentMtx(GX_PNMTX0);
        gfxtest::FlatColourDraws(true);
        GXSetAlphaUpdate(GX_TRUE);
        for (uint32_t x = 0; x < W; ++x)
        {
            const Rgb& c = x % 2 == 0 ? kStripeA : kStripeB;
            const float z = -depth[x / (W / 4)];
            GXBegin(GX_QUADS, GX_VTXFMT0, 4);
            const float corners[4][2] = {{(float)x, 0}, {(float)x, (float)H}, {(float)x + 1, (float)H}, {(float)x + 1, 0}};
            for (const auto& k : corners)
            {
                GXPosition3f32(k[0], k[1], z);
                GXColor4u8((uint8_t)c.r, (uint8_t)c.g, (uint8_t)c.b, 0);
            }
            GXEnd();
        }
        GXSetCullMode(GX_CULL_BACK);
        HGPipelineWII::eTevSetup = 0;
        GXDrawDone();
    }
};

// The weight (0 to 255) the pass should give a pixel at eye distance d: the fog unit's value of the ramp type
// (6 bits), as an 8-bit alpha, half of it the ramp position in texels, the ramp sampled there bilinearly.
double ExpectedWeight(uint8_t type, double d, double a, double b, double c, double e)
{
    double k = 0.0;
    const double t = std::min(1.0, std::max(0.0, (d - c) / (e - c)));
    if (type & 1)
    {
        k = t;
    }
    else if (type & 2)
    {
        k = 1.0 - std::pow(2.0, -8.0 * t);
    }
    else if (type & 4)
    {
        k = std::pow(2.0, -8.0 * (1.0 - t));
    }
    const int v = (63 * (int)(k * 256.0 + 0.5) + 128) >> 8;
    const double position = (double)(v << 2 | v >> 4) / 2.0;
    const double span = e - c > 0 ? e - c : 1.0;
    const double p = std::trunc(128.0 * (a - c) / span), q = std::trunc(128.0 * (b - c) / span);
    const auto ramp = [&](int x)
    {
        x = std::min(127, std::max(0, x));
        return x < p ? std::trunc(255.0 - 255.0 * x / p) : x > q && q < 128 ? std::trunc(255.0 * (x - q) / (128.0 - q)) : 0.0;
    };
    const double at = position - 0.5;
    const int i = (int)std::floor(at);
    const double f = at - i;
    return ramp(i) * (1.0 - f) + ramp(i + 1) * f;
}

TEST_F(DofTest, EachRampTypeMixesTheSharpAndBlurredFrameByTheWeightOfEachPixelsDepth)
{
    struct Case
    {
        const char* what;
        uint8_t type;
        float a, b, c, e;
    };
    const Case cases[] = {
        {"linear", HGFXMgr_BC::kDofLinear, 10.0f, 20.0f, 2.0f, 66.0f},
        {"exponential", HGFXMgr_BC::kDofExponential, 20.0f, 40.0f, 2.0f, 66.0f},
        {"reverse exponential", HGFXMgr_BC::kDofReverseExponential, 10.0f, 30.0f, 2.0f, 66.0f},
        {"no ramp type: no depth, the ramp's first weight everywhere", 0, 10.0f, 20.0f, 2.0f, 66.0f},
        {"a at c and b at e: sharp everywhere", HGFXMgr_BC::kDofLinear, 2.0f, 66.0f, 2.0f, 66.0f},
    };
    const Rgb mean = {(kStripeA.r + kStripeB.r) / 2, (kStripeA.g + kStripeB.g) / 2, (kStripeA.b + kStripeB.b) / 2};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        HGFXMgr::UpdateDofFocus(k.a, k.b, k.c, k.e);
        DrawBands(kBandDepth);
        HGFXMgr_BC::sHGFXDofData dof = {7, k.type, k.a, k.b, k.c, k.e};
        HGFXMgr_BC::sHGFXWrapData none = {};
        HGFXMgr::RenderDof(dof, none);
        GXDrawDone();
        double spread = 0.0;
        uint32_t wrong = 0;
        for (uint32_t band = 0; band < 4; ++band)
        {
            const double w = ExpectedWeight(k.type, kBandDepth[band], k.a, k.b, k.c, k.e) / 255.0;
            spread = std::max(spread, w);
            for (uint32_t y = 10; y + 10 < H; y += 37)
            {
                for (uint32_t x = band * 160 + 12; x < band * 160 + 148; x += 7)
                {
                    const Rgb& s = x % 2 == 0 ? kStripeA : kStripeB;
                    const Rgb got = Pixel(x, y);
                    const double want[3] = {s.r + (mean.r - s.r) * w, s.g + (mean.g - s.g) * w, s.b + (mean.b - s.b) * w};
                    const bool bad = std::fabs(got.r - want[0]) > 8 || std::fabs(got.g - want[1]) > 8 ||
                                     std::fabs(got.b - want[2]) > 8;
                    if (bad && wrong++ < 3)
                    {
                        ADD_FAILURE() << "band " << band << " (" << x << ", " << y << "): " << got.r << " " << got.g
                                      << " " << got.b << " want " << want[0] << " " << want[1] << " " << want[2];
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
        if (k.a == k.c && k.b == k.e)
        {
            EXPECT_EQ(spread, 0.0);
        }
        else
        {
            EXPECT_GT(spread, 0.5) << "a case that blurs something";
        }
    }
}

TEST_F(DofTest, TheFocusMapShowsTheWeightsAsGreyInTheTopLeftQuarterAndLeavesTheRestSharp)
{
    const float a = 10.0f, b = 20.0f, c = 2.0f, e = 66.0f;
    HGFXMgr::UpdateDofFocus(a, b, c, e);
    DrawBands(kBandDepth);
    const std::vector<Rgb> before = Frame();
    HGFXMgr_BC::sHGFXDofData dof = {0, HGFXMgr_BC::kDofLinear | HGFXMgr_BC::kDofShowFocus, a, b, c, e};
    HGFXMgr_BC::sHGFXWrapData none = {};
    HGFXMgr::RenderDof(dof, none);
    GXDrawDone();
    uint32_t wrong = 0, checked = 0;
    for (uint32_t y = 4; y < H; y += 13)
    {
        for (uint32_t x = 0; x < W; x += 3)
        {
            const Rgb got = Pixel(x, y);
            if (x < W / 2 && y < H / 2)
            {
                if (x % 80 < 6 || x % 80 > 74)
                {
                    continue;  // the weight is blurred across a band's edge
                }
                const double w = ExpectedWeight(HGFXMgr_BC::kDofLinear, kBandDepth[x / 80], a, b, c, e);
                wrong += std::fabs(got.r - w) > 8 || got.r != got.g || got.g != got.b;
            }
            else
            {
                const Rgb& s = before[y * W + x];
                wrong += got.r != s.r || got.g != s.g || got.b != s.b;
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 5000u);
    EXPECT_EQ(wrong, 0u);
}

TEST_F(DofTest, WarpInsideTheCompositeMovesOnlyTheBlurredImage)
{
    // Every band fully blurred (all beyond the far focus plane, at the far limit), each its own stripes so
    // the blurred image changes from band to band; a warp texture of one offset: s + 64, t 0, exponent 0
    // (scale 17): half of 64 = 32 texels of the half-size blur, 64 pixels of the frame.
    const float a = 2.0f, b = 2.0f, c = 2.0f, e = 60.0f;
    HGFXMgr::UpdateDofFocus(a, b, c, e);
    HGFXMgr_BC::sHGFXWrapData warp = {0, 2, 0.0f, 17, 127, 4.0f};
    HGFXMgr_SP::UpdateWrapTexture(warp);
    HGFXMgr_SP::UpdateWrapTexture(warp);  // time back at 0: later updates at speed 0 change nothing
    for (uint32_t i = 0; i < 32 * 32; ++i)
    {
        const uint16_t texel = (128 + 64) << 8 | 128;
        std::memcpy(HGFXMgr_SP::mpIndirectBuffer[1] + 2 * i, &texel, 2);
    }
    const float far[4] = {80.0f, 80.0f, 80.0f, 80.0f};
    DrawBands(far);
    float bandProjection[7];
    GXGetProjectionv(bandProjection);
    HGFXMgr_BC::sHGFXDofData dof = {0, HGFXMgr_BC::kDofLinear, a, b, c, e};
    const auto run = [&](uint8_t mode)
    {
        DrawBands(far);
        // Band k's even stripes another red: a different blurred colour per band.
        std::vector<Corner> dim;
        for (uint32_t k = 1; k < 4; ++k)
        {
            for (uint32_t x = k * 160; x < k * 160 + 160; x += 2)
            {
                const uint32_t c0 = (uint32_t)(kLevels[4 - k]) << 24 | 0xFF;
                dim.push_back({(float)x, 0, c0, 0, 0, 0});
                dim.push_back({(float)x + 1, (float)H, c0, 0, 0, 0});
            }
        }
        Fill(dim);
        GXSetProjectionv(bandProjection);  // the pass reads the depth through it (Fill restores its own)
        HGFXMgr_BC::sHGFXWrapData w = warp;
        w.mucMode = mode;
        HGFXMgr::RenderDof(dof, w);
        GXDrawDone();
        return Frame();
    };
    const std::vector<Rgb> plain = run(0);
    const platform::gx::State& s = platform::gx::GetState();
    // Without warp: focus, half-size blur (halved), quarter-size blur (mean), scene by the weight.
    EXPECT_EQ(s.numTevStages, 4u);
    EXPECT_EQ(s.tev[0].colorIn[3], GX_CC_TEXA);
    EXPECT_EQ(s.tev[0].colorOp[4], GX_TEVREG0);
    EXPECT_EQ(s.tev[1].colorIn[2], GX_CC_HALF);
    EXPECT_EQ(s.tev[2].colorIn[3], GX_CC_CPREV);
    EXPECT_EQ(s.tev[3].colorIn[0], GX_CC_TEXC);
    EXPECT_EQ(s.tev[3].colorIn[2], GX_CC_C0);
    const std::vector<Rgb> warped = run(2);
    // With warp: no quarter-size blur, the half-size one taken whole and moved by the indirect stage.
    EXPECT_EQ(s.numTevStages, 3u);
    EXPECT_EQ(s.tev[1].colorIn[2], GX_CC_ONE);
    EXPECT_EQ(s.indMtx[0].exp, 0);
    EXPECT_EQ(s.numIndStages, 0u) << "no indirect stage left after the pass";
    uint32_t wrong = 0, checked = 0;
    for (uint32_t y = 10; y + 10 < H; y += 23)
    {
        for (uint32_t x = 8; x + 64 + 8 < W; x += 3)
        {
            if ((x + 64) % 160 < 8 || (x + 64) % 160 > 152 || x % 160 < 8 || x % 160 > 152)
            {
                continue;  // near a band's edge the blur mixes two bands
            }
            // Fully blurred: the warped frame here is the plain frame's blurred colour 64 pixels on.
            const Rgb got = warped[y * W + x], want = plain[y * W + x + 64];
            wrong += std::abs(got.r - want.r) > 8 || std::abs(got.g - want.g) > 8 || std::abs(got.b - want.b) > 8;
            ++checked;
        }
    }
    EXPECT_GT(checked, 1000u);
    EXPECT_EQ(wrong, 0u);
    // And the bands do differ there, so the comparison sees the move.
    EXPECT_GT(std::abs(plain[100 * W + 150].g - plain[100 * W + 214].g), 20);
}
}  // namespace

namespace
{
// An independent model of the TEV stages as the GPU state holds them (the additive combiners the passes
// use): stage i sees the texel tex[i] (colour and alpha as one grey value each); registers PREV and 0.
struct Grey
{
    double c, a;
};
Grey EvaluateStages(const platform::gx::State& s, const Grey* tex)
{
    Grey reg[2] = {{0, 0}, {0, 0}};
    for (uint32_t i = 0; i < s.numTevStages; ++i)
    {
        const platform::gx::TevStage& t = s.tev[i];
        // A component selection: 0x10 + 4 x component (red, green, blue, alpha) + the K register.
        const auto konst = [&](uint8_t sel)
        {
            const GXColor& k = s.kColor[(sel - 0x10) % 4];
            const uint8_t v[4] = {k.r, k.g, k.b, k.a};
            return (double)v[((sel - 0x10) / 4) % 4] / 255.0;
        };
        const auto colour = [&](uint8_t arg) -> double
        {
            switch (arg)
            {
                case GX_CC_CPREV: return reg[0].c;
                case GX_CC_APREV: return reg[0].a;
                case GX_CC_C0: return reg[1].c;
                case GX_CC_A0: return reg[1].a;
                case GX_CC_TEXC: return tex[i].c;
                case GX_CC_TEXA: return tex[i].a;
                case GX_CC_ONE: return 1.0;
                case GX_CC_HALF: return 0.5;
                case GX_CC_KONST: return konst(t.kColorSel);
                default: return 0.0;
            }
        };
        const auto alpha = [&](uint8_t arg) -> double
        {
            switch (arg)
            {
                case GX_CA_APREV: return reg[0].a;
                case GX_CA_A0: return reg[1].a;
                case GX_CA_TEXA: return tex[i].a;
                case GX_CA_KONST: return konst(t.kAlphaSel);
                default: return 0.0;
            }
        };
        const auto combine = [](double a, double b, double c, double d, const uint8_t* op)
        {
            static const double kScale[4] = {1.0, 2.0, 4.0, 0.5};
            double v = (d + (1.0 - c) * a + c * b) * kScale[op[2] & 3];
            return op[3] != 0 ? std::min(1.0, std::max(0.0, v)) : v;
        };
        const double c = combine(colour(t.colorIn[0]), colour(t.colorIn[1]), colour(t.colorIn[2]),
                                 colour(t.colorIn[3]), t.colorOp);
        const double a = combine(alpha(t.alphaIn[0]), alpha(t.alphaIn[1]), alpha(t.alphaIn[2]),
                                 alpha(t.alphaIn[3]), t.alphaOp);
        reg[t.colorOp[4] == GX_TEVREG0 ? 1 : 0].c = c;
        reg[t.alphaOp[4] == GX_TEVREG0 ? 1 : 0].a = a;
    }
    return reg[0];
}

// The stage set-ups the depth-of-field pass sends last, through the model: the composite mixes the scene
// and the mean of the two blurs by the weight; shown, the focus map's vertical weight blur is 1/4, 1/2, 1/4
// of its three taps (the constants 127/255 for the outer ones).
TEST_F(DofTest, TheCompositeAndTheWeightBlurStagesComputeTheirMixes)
{
    HGFXMgr::UpdateDofFocus(10.0f, 20.0f, 2.0f, 66.0f);
    DrawBands(kBandDepth);
    HGFXMgr_BC::sHGFXWrapData none = {};
    HGFXMgr_BC::sHGFXDofData dof = {0, HGFXMgr_BC::kDofLinear, 10.0f, 20.0f, 2.0f, 66.0f};
    HGFXMgr::RenderDof(dof, none);
    const platform::gx::State& s = platform::gx::GetState();
    ASSERT_EQ(s.numTevStages, 4u);
    const double weights[] = {0.0, 0.3, 1.0};
    for (double w : weights)
    {
        // Stages in order: the weight map, the half-size blur, the quarter-size blur, the scene.
        const Grey tex[4] = {{0.9, w}, {0.2, 0.0}, {0.6, 0.0}, {0.7, 0.0}};
        const double want = 0.7 * (1.0 - w) + (0.2 + 0.6) / 2.0 * w;
        EXPECT_NEAR(EvaluateStages(s, tex).c, want, 1e-9) << w;
    }
    DrawBands(kBandDepth);
    dof.mucType |= HGFXMgr_BC::kDofShowFocus;
    HGFXMgr::RenderDof(dof, none);
    ASSERT_EQ(s.numTevStages, 3u);
    const Grey taps[3] = {{0, 0.8}, {0, 0.4}, {0, 0.2}};  // t - 1, t + 1, t
    EXPECT_NEAR(EvaluateStages(s, taps).a, (127.0 / 255.0 * (0.8 + 0.4) + 0.2) / 2.0, 1e-9);
    EXPECT_EQ(EvaluateStages(s, taps).c, 0.0) << "the weights go to the alpha only";
}
}  // namespace
