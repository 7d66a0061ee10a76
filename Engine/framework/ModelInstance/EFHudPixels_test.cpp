// The HUD's pixels against golden images computed here in double precision from what the windows are
// given: a textured 2D window (the texels and the window's rectangle and texture coordinates), text in two
// TrueType fonts and sizes (the glyph atlas and metrics of the fonts the builder made, laid out on one line
// by the formatter's rules), and a model in a 3D window (placed at the window's centre in front of the HUD
// camera). The frame buffer keeps 6 bits a channel: references are compared after the same reduction, and
// vertices lie on the rasterizer's grid of 1/16 pixel, as on the hardware.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/Text/Font.h"
#include "Engine/framework/Graphics/EF2DHudWindow.h"
#include "Engine/framework/Graphics/EFGraphicsTest_testutil.h"
#include "Engine/framework/Graphics/EFHudMgr.h"
#include "Engine/framework/Graphics/EFTextHudWindow.h"
#include "Engine/framework/ModelInstance/EF3DHudWindow.h"
#include "Engine/framework/ModelInstance/EF3dObj.h"
#include "Engine/framework/ModelInstance/EF3dObjSeams.h"
#include "Engine/framework/World/GameObjectWorld_testutil.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Memory/WorkMemory.h"
#include "Platform/GX/GX.h"
#include "Tools/LoadUnitBuilder/GameObjectWriter.h"
#include "Tools/LoadUnitBuilder/GraphicsWriters.h"
#include "Tools/LoadUnitBuilder/TextWriters.h"

namespace
{
// The 4 x 4 texture's texel (x, y), top row first: every texel another colour.
void GridTexel(uint32_t x, uint32_t y, uint8_t rgba[4])
{
    rgba[0] = uint8_t(40 + 50 * x), rgba[1] = uint8_t(30 + 60 * y), rgba[2] = uint8_t(220 - 40 * x - 15 * y);
    rgba[3] = 255;
}

const char* const kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const float kCardHalf = 0.05f;

void AddHudContent(lub::LoadUnitBuilder& lu)
{
    std::vector<uint8_t> grid(4 * 4 * 4);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            GridTexel(x, y, &grid[(y * 4 + x) * 4]);
    lub::AddTexture(lu, "grid", 4, 4, 4, GX_TF_RGBA8, lub::TileTexels(grid, 4, 4, GX_TF_RGBA8));
    std::u16string printable;
    for (char16_t c = 0x20; c < 0x7F; ++c)
        printable.push_back(c);
    std::string error;
    EXPECT_TRUE(
        lub::AddTrueTypeFont(lu, "sans16", lub::FindDejaVuSans(), 16, printable, "sans16_atlas", "", &error))
        << error;
    EXPECT_TRUE(lub::AddTrueTypeFont(lu, "mono24", kMono, 24, printable, "mono24_atlas", "", &error))
        << error;

    // "card": a square of side 2 x kCardHalf in its x-y plane showing the grid, its top row at +y.
    lub::ModelDesc card;
    lub::JointDesc root;
    root.mName = "root";
    root.mParent = 0xFFFF;
    card.mJoints = {root};
    lub::ModelPartDesc part;
    part.mJoints = {0};
    lub::MaterialDesc m;
    m.mCulling = 2;  // none
    m.mLayers.push_back(lub::MaterialDesc::Layer());
    m.mLayers[0].mTexture = "grid";
    m.mLayers[0].mWrapS = m.mLayers[0].mWrapT = 0;  // clamped
    part.mSurface.mMaterials.push_back(m);
    lub::MeshDesc mesh;
    mesh.mFormat = kHGVertexTexCoord0;
    mesh.mStrips = {{0, 1, 2, 3}};
    const float a = kCardHalf;
    mesh.mPositions = {-a, a, 0, -a, -a, 0, a, a, 0, a, -a, 0};
    mesh.mTexCoords0 = {0, 0, 0, 1, 1, 0, 1, 1};  // u along +x, v down from the top
    part.mSurface.mMeshes.push_back(mesh);
    card.mLevels = {{part}};
    card.mSphere[3] = a * 1.5f;
    lub::AddModel(lu, "card", card);
    lub::GameObjectDefinitionDesc def;
    def.mModels = {"card"};
    lub::AddGameObjectDefinition(lu, "carddef", def);
    lub::AddGameObjectDefinitionProxy(lu, "carddef", "carddef");
    lub::GameObjectInstanceDesc placed;
    placed.mProxy = "carddef";
    lub::AddGameObjectInstance(lu, "card0", placed);
}

// The frame buffer's reduction of a byte to 6 bits, read back.
uint32_t Six(uint32_t c)
{
    return ((c >> 2) << 2) | (c >> 6);
}
// The rasterizer places vertices on a grid of 1/16 pixel, as the hardware does.
double Snap(double v)
{
    return std::round(v * 16.0) / 16.0;
}
uint32_t ToByte(double v)
{
    return v <= 0 ? 0 : v >= 255 ? 255 : uint32_t(v + 0.5);
}
int Wrap(int i, int n, bool repeat)
{
    return repeat ? ((i % n) + n) % n : std::min(std::max(i, 0), n - 1);
}
// Texel lookups at (u, v) in texels, texel centres at +0.5; fetch(x, y, channel).
template <class Fetch>
double Bilinear(double u, double v, int w, int h, bool repeat, int channel, Fetch fetch)
{
    const double fu = u - 0.5, fv = v - 0.5, x0 = std::floor(fu), y0 = std::floor(fv);
    const double a = fu - x0, b = fv - y0;
    const int xa = Wrap(int(x0), w, repeat), xb = Wrap(int(x0) + 1, w, repeat);
    const int ya = Wrap(int(y0), h, repeat), yb = Wrap(int(y0) + 1, h, repeat);
    return (1 - b) * ((1 - a) * fetch(xa, ya, channel) + a * fetch(xb, ya, channel)) +
           b * ((1 - a) * fetch(xa, yb, channel) + a * fetch(xb, yb, channel));
}

// The 4 x 4 grid sampled linearly at (u, v) texels.
double GridBilinear(double u, double v, bool repeat, int channel)
{
    return Bilinear(u, v, 4, 4, repeat, channel,
                    [](int x, int y, int c)
                    {
                        uint8_t t[4];
                        GridTexel(uint32_t(x), uint32_t(y), t);
                        return double(t[c]);
                    });
}

class HudPixelsTest : public testutil::SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        if (lub::FindDejaVuSans().empty())
            GTEST_SKIP() << "the DejaVu fonts are not installed";
        mpSavedWork = memory::gpWorkMemory;
        memory::gpWorkMemory = &mWork;
        InstallModelInstanceSeams(true);
        mpWorld.reset(new gotest::TestWorld(0, {}, 16, &AddHudContent, 1u << 20));
        gpoHudMgr->Update(0.0f);  // takes the screen size, which the fonts' pixel metrics follow
        W = gpoHudMgr->GetScreenWidth();
        H = gpoHudMgr->GetScreenHeight();
    }
    void TearDown() override
    {
        if (mpWorld != nullptr)
        {
            gpoHudMgr->Terminate();  // windows go before the fonts and textures they show
            mpWorld.reset();
            InstallModelInstanceSeams(false);
            memory::gpWorkMemory = mpSavedWork;
        }
        SceneTest::TearDown();
    }
    template <class T>
    static T* Item(uint32_t type, const char* name)
    {
        return static_cast<T*>(
            database::DatabaseManager::GetInstance()->QueryItemByUid(gotest::ItemUid(type, name)));
    }
    static uint32_t Uid(uint32_t type, const char* name) { return uint32_t(gotest::ItemUid(type, name)); }
    void DrawHud()
    {
        gpoHudMgr->Update(0.0f);
        gpoHudMgr->Render(nullptr, nullptr, 0, true, false);
    }
    // The frame buffer's channel c (0 red, 1 green, 2 blue) at pixel (x, y).
    static uint32_t Channel(uint32_t x, uint32_t y, int c)
    {
        return platform::gx::EfbPixel(x, y) >> (24 - 8 * c) & 0xFF;
    }

    std::unique_ptr<gotest::TestWorld> mpWorld;
    std::vector<uint8_t> mWorkBytes = std::vector<uint8_t>(1u << 20);
    DTAlignedWorkMemory<1> mWork{mWorkBytes.data(), mWorkBytes.size()};
    DTAlignedWorkMemory<1>* mpSavedWork = nullptr;
    float W = 0, H = 0;
};

// Rounding (texels weighted in 1/256 steps, products of bytes) may move a value across one 6-bit step of
// the frame buffer: a pixel's channels may be one step (5 in 8-bit values) from the reference, no more.
const uint32_t kTolerance = 5;

// The comparison of a frame with a golden image: pixels compared, the largest difference, and how many
// differ by more than the tolerance.
struct Comparison
{
    uint32_t mCompared = 0, mLit = 0, mOver = 0, mWorst = 0;
};

TEST_F(HudPixelsTest, ATexturedWindowMatchesItsTexelsSampledOverItsRectangle)
{
    struct Case
    {
        const char* mName;
        uint32_t mFlags;
        float mTilingU, mTilingV;
        bool mRepeat;
    };
    // A one-level texture is sampled linearly whatever the window's filter flag (the layer's filters are
    // used only with mipmaps).
    const Case cases[] = {
        {"clamped", 0, 1.0f, 1.0f, false},
        {"repeated twice by 1.5", EF2DHudWindow::kWrapRepeat, 2.0f, 1.5f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        auto* w = static_cast<EF2DHudWindow*>(
            gpoHudMgr->CreateHudWindow(HUD_WINDOW_2D, EFHudWindowBase::kRootHandle, c.mFlags, 2));
        ASSERT_NE(w, nullptr);
        w->SetTexture(Uid(UIDTYPE_TEXTURE, "grid"));
        const float white[4] = {1, 1, 1, 1};
        ASSERT_TRUE(w->SetVertexColors(15, white));
        w->SetTiling(c.mTilingU, c.mTilingV);
        w->SetPosition(0.2f, 0.15f);
        w->SetDimensions(0.3f, 0.35f);
        DrawHud();
        // The window's rectangle from the fractions of the screen; texture coordinates run from (0, tiling v)
        // at the top left to (tiling u, 0) at the bottom right.
        const double x0 = Snap(0.2 * W), y0 = Snap(0.15 * H), x1 = Snap(0.2 * W + 0.3 * W),
                     y1 = Snap(0.15 * H + 0.35 * H);
        Comparison k;
        for (uint32_t y = 0; y < uint32_t(H); ++y)
        {
            for (uint32_t x = 0; x < uint32_t(W); ++x)
            {
                const double cx = x + 0.5, cy = y + 0.5;
                if (std::fabs(cx - x0) < 0.02 || std::fabs(cx - x1) < 0.02 || std::fabs(cy - y0) < 0.02 ||
                    std::fabs(cy - y1) < 0.02)
                    continue;  // on an edge: either side is right
                const bool in = cx > x0 && cx < x1 && cy > y0 && cy < y1;
                const double u = (cx - x0) / (x1 - x0) * c.mTilingU * 4.0;
                const double v = c.mTilingV * (1.0 - (cy - y0) / (y1 - y0)) * 4.0;
                for (int ch = 0; ch < 3; ++ch)
                {
                    const double ref = in ? GridBilinear(u, v, c.mRepeat, ch) : 0.0;
                    const uint32_t want = Six(ToByte(ref)), got = Channel(x, y, ch);
                    const uint32_t diff = want > got ? want - got : got - want;
                    ++k.mCompared;
                    k.mLit += in;
                    k.mWorst = std::max(k.mWorst, diff);
                    k.mOver += diff > kTolerance;
                }
            }
        }
        EXPECT_GT(k.mLit, 3u * 15000u);
        EXPECT_EQ(k.mOver, 0u) << "worst difference " << k.mWorst;
        gpoHudMgr->DeleteHudWindow(w->GetHandle());
    }
}

// The golden image of one line of text: each character a rectangle at the pen, the pen moved by its width
// and the font's spacing (a space by the font's space width), all scaled; the rectangle shows its glyph's
// part of the atlas, sampled linearly, as white text blended by its coverage over black.
struct TextReference
{
    std::vector<double> mValue;  // per pixel, 0 to 255
    std::vector<uint8_t> mEdge;  // 1 where a pixel centre lies on a rectangle's edge
};

TextReference ReferenceText(const database::Font& font, const std::string& text, double x0, double y0,
                            double scale, double screenW, double screenH)
{
    const double aspect = HGGraphicsMgr::GetInstance()->GetAspectScaleFactor();
    const double wide = screenW / aspect;  // horizontal metrics are fractions of this
    const HGTexture_BC& atlas = *reinterpret_cast<const HGTexture_BC*>(font.GetTexture());
    const int aw = int(atlas.GetWidth()), ah = int(atlas.GetHeight());
    // The atlas is 8-bit intensity in the hardware's tiles of 8 x 4 texels.
    auto texel = [&](int x, int y, int)
    {
        const int tile = (y / 4) * (aw / 8) + x / 8;
        return double(atlas.mpPixels[tile * 32 + (y % 4) * 8 + x % 8]);
    };
    TextReference ref;
    ref.mValue.assign(size_t(screenW * screenH), 0.0);
    ref.mEdge.assign(ref.mValue.size(), 0);
    double pen = x0;
    for (char ch : text)
    {
        if (ch == ' ')
        {
            pen += scale * double(font.mfSpaceWidth) * wide;
            continue;
        }
        const uint16_t glyph = font.mpIndex[uint8_t(ch)];
        const database::FontChar& g = font.mpGlyphs[glyph];
        const double w0 = scale * g.mfWidth * wide, h0 = scale * g.mfHeight * screenH;
        const double top0 = y0 + scale * g.mfOffset * screenH;
        const double left = Snap(pen), top = Snap(top0), w = Snap(pen + w0) - left, h = Snap(top0 + h0) - top;
        for (int y = std::max(0, int(top) - 1); y < std::min(int(screenH), int(top + h) + 2); ++y)
        {
            for (int x = std::max(0, int(left) - 1); x < std::min(int(screenW), int(left + w) + 2); ++x)
            {
                const double cx = x + 0.5, cy = y + 0.5;
                const size_t at = size_t(y) * size_t(screenW) + size_t(x);
                if (std::fabs(cx - left) < 0.02 || std::fabs(cx - left - w) < 0.02 ||
                    std::fabs(cy - top) < 0.02 || std::fabs(cy - top - h) < 0.02)
                    ref.mEdge[at] = 1;
                if (cx <= left || cx >= left + w || cy <= top || cy >= top + h)
                    continue;
                const double u = (g.mfU + (cx - left) / w * g.mfTexWidth) * aw;
                const double v = (g.mfV + (cy - top) / h * g.mfTexHeight) * ah;
                const double i = Bilinear(u, v, aw, ah, false, 0, texel);
                ref.mValue[at] = i * i / 255.0;  // white times the intensity, blended by the intensity
            }
        }
        pen += w0 + scale * double(font.mfSpacing) * wide;
    }
    return ref;
}

TEST_F(HudPixelsTest, TextInTwoFontsAndSizesMatchesItsGlyphsLaidOutOnTheLine)
{
    struct Case
    {
        const char* mFont;
        const char* mText;
        float mScale;
    };
    const Case cases[] = {{"sans16", "Hud 42: qjWy!", 1.0f}, {"mono24", "Mono gx 7", 1.5f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mFont);
        const database::Font* font = Item<database::Font>(UIDTYPE_FONT, c.mFont);
        ASSERT_NE(font, nullptr);
        auto* w = static_cast<EFTextHudWindow*>(
            gpoHudMgr->CreateHudWindow(HUD_WINDOW_TEXT, EFHudWindowBase::kRootHandle, 0, 3));
        ASSERT_NE(w, nullptr);
        w->SetPosition(0.1f, 0.3f);
        w->SetDimensions(0.85f, 0.4f);
        w->SetFont(Uid(UIDTYPE_FONT, c.mFont));
        const float white[4] = {1, 1, 1, 1};
        w->SetTextColor(white);
        w->SetTextScale(c.mScale, c.mScale);
        w->SetEncodedStringToDisplay(2, c.mText, nullptr, 0);
        DrawHud();
        EXPECT_NEAR(w->mfRectX, 0.1 * W, 1.0);
        EXPECT_NEAR(w->mfRectY, 0.3 * H, 1.0);
        // The pen starts at the window's pixel rectangle (no margins).
        const TextReference ref = ReferenceText(*font, c.mText, w->mfRectX, w->mfRectY, c.mScale, W, H);
        Comparison k;
        double total = 0;
        uint32_t tinted = 0;
        for (uint32_t y = 0; y < uint32_t(H); ++y)
        {
            for (uint32_t x = 0; x < uint32_t(W); ++x)
            {
                const size_t at = size_t(y) * size_t(W) + x;
                if (ref.mEdge[at])
                    continue;
                const uint32_t want = Six(ToByte(ref.mValue[at])), got = Channel(x, y, 0);
                const uint32_t diff = want > got ? want - got : got - want;
                ++k.mCompared;
                k.mLit += want > 64;
                k.mWorst = std::max(k.mWorst, diff);
                k.mOver += diff > kTolerance;
                total += diff;
                tinted += Channel(x, y, 1) != got || Channel(x, y, 2) != got;
            }
        }
        EXPECT_GT(k.mLit, 150u);
        EXPECT_EQ(k.mOver, 0u) << "worst difference " << k.mWorst << " mean " << total / k.mCompared;
        EXPECT_LT(total / k.mCompared, 0.2);
        EXPECT_EQ(tinted, 0u) << "white text leaves only greys";
        gpoHudMgr->DeleteHudWindow(w->GetHandle());
    }
}

TEST_F(HudPixelsTest, AModelInAThreeDWindowShowsAtTheWindowsCentreInFrontOfTheHudCamera)
{
    database::GameObjectInstance* card = mpWorld->Get(gotest::ItemUid(UIDTYPE_GAME_OBJECT_INSTANCE, "card0"));
    ASSERT_NE(card, nullptr);
    ASSERT_NE(card->mpModel, nullptr);
    auto* w = static_cast<EF3DHudWindow*>(
        gpoHudMgr->CreateHudWindow(HUD_WINDOW_3D, EFHudWindowBase::kRootHandle, 0, 5));
    ASSERT_NE(w, nullptr);
    w->SetObj(card->mpModel);
    w->SetPosition(0.55f, 0.2f);
    w->SetDimensions(0.3f, 0.3f);
    DrawHud();

    // The HUD camera's view window: half height 0.375, half width 0.375 x the software aspect ratio x the
    // aspect scale factor over the whole screen. Camera x runs to the screen's left, y upwards.
    const HGGraphicsMgr& mgr = *HGGraphicsMgr::GetInstance();
    const double halfW = 0.375 * mgr.GetSoftwareAspectRatio() * mgr.GetAspectScaleFactor(), halfH = 0.375;
    const double perX = W / (2 * halfW), perY = H / (2 * halfH);
    const double cx0 = (0.55 + 0.15) * W, cy0 = (0.2 + 0.15) * H;  // the window's centre
    const double left = cx0 - kCardHalf * perX, right = cx0 + kCardHalf * perX;
    const double top = cy0 - kCardHalf * perY, bottom = cy0 + kCardHalf * perY;
    // Camera x runs to the left, so the card's +x edge (u = 1) is on the screen's left.
    Comparison k;
    uint32_t outside = 0;
    for (uint32_t y = 0; y < uint32_t(H); ++y)
    {
        for (uint32_t x = 0; x < uint32_t(W); ++x)
        {
            const double px = x + 0.5, py = y + 0.5;
            if (std::fabs(px - left) < 0.6 || std::fabs(px - right) < 0.6 || std::fabs(py - top) < 0.6 ||
                std::fabs(py - bottom) < 0.6)
                continue;  // edges: the rasterizer's coverage rule decides
            const bool in = px > left && px < right && py > top && py < bottom;
            const double u = (right - px) / (right - left) * 4.0, v = (py - top) / (bottom - top) * 4.0;
            for (int ch = 0; ch < 3; ++ch)
            {
                const double ref = in ? GridBilinear(u, v, false, ch) : 0.0;
                const uint32_t want = Six(ToByte(ref)), got = Channel(x, y, ch);
                const uint32_t diff = want > got ? want - got : got - want;
                ++k.mCompared;
                k.mLit += in;
                k.mWorst = std::max(k.mWorst, diff);
                k.mOver += diff > kTolerance;
                outside += !in && got != 0;
            }
        }
    }
    EXPECT_GT(k.mLit, 3u * 1000u);
    EXPECT_EQ(outside, 0u) << "nothing drawn outside the square";
    EXPECT_EQ(k.mOver, 0u) << "worst difference " << k.mWorst;
}
}  // namespace
