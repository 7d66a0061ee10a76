#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine/framework/Graphics/EF2DHudWindow.h"
#include "Engine/framework/Graphics/EFGraphicsTest_testutil.h"
#include "Engine/framework/Graphics/EFHudMgr.h"
#include "Engine/framework/Graphics/EFTextHudWindow.h"
#include "Engine/framework/Graphics/TextureDictionary.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Libraries/Base/Memory/MMAlign.h"
#include "Engine/framework/Resources/EFStaticRes_SP.h"
#include "Libraries/Base/Memory/ObjectPool.h"
#include "Libraries/Base/Memory/WorkMemory.h"
#include "Platform/GX/GX.h"

namespace
{
using W = EFHudWindowBase;

class HudTest : public testutil::SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        ASSERT_NE(gpoHudMgr, nullptr);
        ASSERT_NE(gpoHudMgr->GetRoot(), nullptr);
        gpoHudMgr->Update(0.0f);  // takes the screen size
        W = gpoHudMgr->GetScreenWidth();
        H = gpoHudMgr->GetScreenHeight();
    }
    EFHudWindowBase* Add(HudWinType_e kind, EFHudWindowBase* parent, uint32_t flags, short priority)
    {
        return gpoHudMgr->CreateHudWindow(kind, parent != nullptr ? parent->GetHandle() : W::kRootHandle, flags,
                                          static_cast<unsigned long>(priority));
    }
    // The render list the manager draws from, as window ids.
    std::vector<uint32_t> RenderOrder()
    {
        gpoHudMgr->Update(0.0f);
        gpoHudMgr->Render(nullptr, nullptr, 0, false, false);
        std::vector<uint32_t> ids;
        for (EFHudWindowBase* x = gpoHudMgr->GetRoot()->RenderLink(); x != nullptr; x = x->RenderLink())
        {
            ids.push_back(x->muId);
        }
        return ids;
    }
    float W = 0, H = 0;
};

TEST_F(HudTest, RectanglesFollowTheFlagsAndAreClippedByTheParent)
{
    ASSERT_GT(W, 0.0f);
    EFHudWindowBase* parent = Add(HUD_WINDOW_PLAIN, nullptr, 0, 5);
    parent->SetPosition(0.25f, 0.25f);
    parent->SetDimensions(0.5f, 0.5f);
    struct Case
    {
        const char* what;
        uint32_t flags;
        float x, y, w, h;  // fractions given
        double rx, ry, rw, rh;  // the rectangle expected, in pixels
    };
    const double px = 0.25 * W, py = 0.25 * H, pw = 0.5 * W, ph = 0.5 * H;
    const std::vector<Case> cases = {
        {"screen fractions", 0, 0.1f, 0.2f, 0.3f, 0.1f, 0.1 * W, 0.2 * H, 0.3 * W, 0.1 * H},
        {"relative position", W::kRelativePosition, 0.5f, 0.5f, 0.1f, 0.1f, px + 0.5 * pw, py + 0.5 * ph, 0.1 * W,
         0.1 * H},
        {"relative size implies position", W::kRelativeSize, 0.5f, 0.0f, 0.5f, 0.5f, px + 0.5 * pw, py, 0.5 * pw,
         0.5 * ph},
        {"centred then right-aligned", W::kRelativeSize | W::kCentreX | W::kAlignRight, 0, 0, 0.5f, 0.5f,
         px + 0.5 * (pw - 0.5 * pw) + (pw - 0.5 * pw), py, 0.5 * pw, 0.5 * ph},
        {"bottom, centred vertically", W::kRelativeSize | W::kCentreY | W::kAlignBottom, 0, 0, 1.0f, 0.25f, px,
         py + 0.5 * (ph - 0.25 * ph) + (ph - 0.25 * ph), pw, 0.25 * ph},
    };
    for (const Case& c : cases)
    {
        EFHudWindowBase* w = Add(HUD_WINDOW_PLAIN, parent, c.flags, 0);
        w->SetPosition(c.x, c.y);
        w->SetDimensions(c.w, c.h);
        w->UpdateDirty();
        EXPECT_NEAR(w->mfRectX, c.rx, 1e-3) << c.what;
        EXPECT_NEAR(w->mfRectY, c.ry, 1e-3) << c.what;
        EXPECT_NEAR(w->mfRectWidth, c.rw, 1e-3) << c.what;
        EXPECT_NEAR(w->mfRectHeight, c.rh, 1e-3) << c.what;
        EXPECT_EQ(gpoHudMgr->DeleteHudWindow(w->GetHandle()), 1u);
    }
    // A child wholly to the right of its parent: a negative clipped width.
    EFHudWindowBase* out = Add(HUD_WINDOW_PLAIN, parent, W::kRelativePosition, 0);
    out->SetPosition(1.5f, 0.0f);
    out->SetDimensions(0.1f, 0.1f);
    out->UpdateDirty();
    EXPECT_LT(out->mfClipWidth, 0.0f);
    EXPECT_NEAR(out->mfClipX, px + 1.5 * pw, 1e-3);
    // Priorities: the sum is clamped, not the parts.
    EFHudWindowBase* high = Add(HUD_WINDOW_PLAIN, parent, W::kRelativePriority, 1022);
    high->UpdateDirty();
    EXPECT_EQ(high->miRenderPriority, 1024);
    EFHudWindowBase* low = Add(HUD_WINDOW_PLAIN, parent, 0, -4);
    low->UpdateDirty();
    EXPECT_EQ(low->miRenderPriority, 0);
}

TEST_F(HudTest, TheTreeOrdersDrawsDeletesAndRefusesWhatWouldBreakIt)
{
    EFHudWindowBase* a = Add(HUD_WINDOW_PLAIN, nullptr, 0, 10);
    EFHudWindowBase* b = Add(HUD_WINDOW_PLAIN, nullptr, 0, 10);
    EFHudWindowBase* c = Add(HUD_WINDOW_PLAIN, nullptr, 0, 20);
    EFHudWindowBase* c1 = Add(HUD_WINDOW_PLAIN, c, 0, 1);
    EFHudWindowBase* hidden = Add(HUD_WINDOW_PLAIN, nullptr, W::kHidden, 30);
    Add(HUD_WINDOW_PLAIN, hidden, 0, 40);
    EXPECT_EQ(gpoHudMgr->GetRoot()->GetFirstChild(), hidden);  // head insertion
    // Descending render priority; among equals the one sorted in later (a, listed after b) comes first;
    // a hidden window drops its subtree.
    EXPECT_EQ(RenderOrder(), (std::vector<uint32_t>{c->muId, a->muId, b->muId, c1->muId}));

    // Ids: the tree search finds the first in the order window, siblings, children.
    c1->muId = b->muId;
    EXPECT_EQ(gpoHudMgr->FindHudWindow(b->muId), b);

    // Re-parenting under one's own descendant is refused; a plain move works.
    c1->AddChild(c);
    EXPECT_EQ(c->GetParent(), gpoHudMgr->GetRoot());
    a->AddChild(b);
    EXPECT_EQ(b->GetParent(), a);

    // Timers: hide, then delete in the same walk; two adjacent deleted children both go.
    a->SetTimer(0.5f);
    a->SetFlags(W::kHideOnTimer);
    EFHudWindowBase* d1 = Add(HUD_WINDOW_PLAIN, c, W::kDeleteOnTimer, 0);
    EFHudWindowBase* d2 = Add(HUD_WINDOW_PLAIN, c, W::kDeleteOnTimer, 0);
    d1->SetTimer(0.25f);
    d2->SetTimer(0.25f);
    const uint32_t h1 = d1->GetHandle(), h2 = d2->GetHandle();
    gpoHudMgr->Update(0.3f);
    EXPECT_EQ(gpoHudMgr->FindWindow(h1), nullptr);
    EXPECT_EQ(gpoHudMgr->FindWindow(h2), nullptr);
    EXPECT_EQ((a->muFlags & W::kHidden), 0u);
    gpoHudMgr->Update(0.3f);
    EXPECT_NE((a->muFlags & W::kHidden), 0u);
    EXPECT_EQ((a->muFlags & W::kTimerRunning), 0u);

    // Deleting a window deletes its subtree and frees the handles; the root is not deleted.
    const uint32_t before = gpoHudMgr->GetWindowCount();
    RenderOrder();
    const uint32_t deletedId = c->muId;
    EXPECT_EQ(gpoHudMgr->DeleteHudWindow(c->GetHandle()), 1u);
    EXPECT_EQ(gpoHudMgr->GetWindowCount(), before - 2);
    EXPECT_EQ(gpoHudMgr->DeleteHudWindow(W::kRootHandle), 0u);
    EXPECT_EQ(gpoHudMgr->DeleteHudWindow(0x65FFFABCu), 0u);
    EXPECT_EQ(gpoHudMgr->CreateHudWindow(HUD_WINDOW_PLAIN, 0x12345678u, 0, 0), nullptr);
    EXPECT_EQ(gpoHudMgr->CreateHudWindow(static_cast<HudWinType_e>(4), W::kRootHandle, 0, 0), nullptr);
    // The render list is rebuilt before the next draw: the deleted windows are not drawn.
    const std::vector<uint32_t> order = RenderOrder();
    EXPECT_EQ(std::find(order.begin(), order.end(), deletedId), order.end());
    EXPECT_TRUE(order.empty());  // what is left is hidden: a by its timer (b under it), and "hidden"
}

// Whether a 2D window rotates is fixed when it is made: logic setting or clearing the flag later must not
// make a plain window be taken for a rotatable one.
TEST_F(HudTest, ARotatableWindowIsOneMadeSoWhateverItsFlagsSayLater)
{
    auto* plain = static_cast<EF2DHudWindow*>(Add(HUD_WINDOW_2D, nullptr, 0, 1));
    auto* turning = static_cast<EF2DHudWindow*>(Add(HUD_WINDOW_2D, nullptr, EF2DHudWindow::kRotatable, 1));
    plain->SetFlags(EF2DHudWindow::kRotatable);
    turning->ResetFlags(EF2DHudWindow::kRotatable);
    EXPECT_EQ(plain->AsRotatable(), nullptr);
    EXPECT_EQ(turning->AsRotatable(), turning);
}

TEST_F(HudTest, AllHandlesTakenMakesNoWindowAndKeepsTheOthers)
{
    std::vector<EFHudWindowBase*> made;
    for (;;)
    {
        EFHudWindowBase* w = Add(HUD_WINDOW_PLAIN, nullptr, 0, 0);
        if (w == nullptr)
        {
            break;
        }
        made.push_back(w);
        ASSERT_LE(made.size(), 4096u);
    }
    EXPECT_EQ(made.size() + 1, 4096u);  // the root holds one handle
    EXPECT_EQ(gpoHudMgr->GetWindowCount(), 4096u);
    EXPECT_EQ(gpoHudMgr->DeleteHudWindow(made.back()->GetHandle()), 1u);
    EXPECT_NE(Add(HUD_WINDOW_PLAIN, nullptr, 0, 0), nullptr);
}

class TextWindowTest : public HudTest
{
protected:
    // The text windows take the debug font of the built-in load units.
    void SetUp() override
    {
        HudTest::SetUp();
        ASSERT_TRUE(mNeutral.Init(201));
        ASSERT_TRUE(mLocale.Init(202));
        database::DatabaseManager::DestroyInstance();
        mLoad.assign((64u << 10) + 32, 0);
        mStatic.assign((256u << 10) + 32, 0);
        database::DatabaseManager::SetLoadMemoryInfo(
            reinterpret_cast<signed char*>(memory::RoundUp32(mLoad.data())), 64u << 10,
            reinterpret_cast<signed char*>(memory::RoundUp32(mStatic.data())), 256u << 10);
        HALibrary::HAMgr_BC::SetAudioRamSize(64u << 10);
        database::DatabaseManager* db = database::DatabaseManager::GetInstance();
        db->SetStaticResInfo(mNeutral.GetAddress(), mNeutral.GetSize(), mLocale.GetAddress(), mLocale.GetSize());
        ASSERT_TRUE(db->LoadStaticResources());
    }
    void TearDown() override
    {
        // Windows go before the font they point at.
        gpoHudMgr->Terminate();
        database::DatabaseManager::DestroyInstance();
        database::DatabaseManager::SetLoadMemoryInfo(nullptr, 0, nullptr, 0);
        HudTest::TearDown();
    }
    std::vector<uint8_t> mLoad;
    std::vector<uint8_t> mStatic;
    EFStaticRes_SP mNeutral;
    EFStaticRes_SP mLocale;
    EFTextHudWindow* MakeText(uint32_t flags = 0)
    {
        auto* w = static_cast<EFTextHudWindow*>(Add(HUD_WINDOW_TEXT, nullptr, flags, 3));
        w->SetPosition(0.0f, 0.0f);
        w->SetDimensions(1.0f, 1.0f);
        return w;
    }
    void SetString(EFTextHudWindow* w, const char* text)
    {
        w->SetEncodedStringToDisplay(2, text, nullptr, 0);
    }
};

TEST_F(TextWindowTest, QueriesLayTheTextOutAndStringsComeBack)
{
    ASSERT_NE(database::gpDebugFont, nullptr) << "the built-in load units are loaded";
    EFTextHudWindow* w = MakeText();
    w->UpdateTextProperties();
    EXPECT_EQ(w->GetContext().muCharacterCount, 0u);
    SetString(w, "hello world");
    w->UpdateTextProperties();
    EXPECT_EQ(w->GetContext().muCharacterCount, 11u);
    EXPECT_EQ(w->GetContext().muLineCount, 1u);
    EXPECT_GT(w->GetContext().mfTextWidth, 0.0f);

    uint16_t units[4] = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
    w->UpdateAndGetText(units, 5);
    EXPECT_EQ(units[0], 'h');
    EXPECT_EQ(units[1], 'e');
    EXPECT_EQ(units[2], 0xEEEE);  // no terminator, nothing past the buffer

    // An empty string keeps the previous one; margins of the screen narrow the area.
    SetString(w, "");
    w->UpdateTextProperties();
    EXPECT_EQ(w->GetContext().muCharacterCount, 11u);
    w->SetMargins(0.1f, 0.0f, 0.1f, 0.0f);
    w->UpdateTextProperties();
    EXPECT_NEAR(w->mfAreaX, 0.1 * W, 1e-3);
    EXPECT_NEAR(w->mfAreaWidth, 0.8 * W, 1e-3);
    EXPECT_FALSE(w->SetTextScale(0.0f, 1.0f));
    const float bad[4] = {0.5f, 1.5f, 0.0f, 1.0f};
    EXPECT_FALSE(w->SetTextColor(bad));
}

TEST_F(TextWindowTest, BothCentringAndRightAlignCentre)
{
    EFTextHudWindow* centred = MakeText(EFTextHudWindow::kCentreLines | EFTextHudWindow::kRightAlign);
    EFTextHudWindow* right = MakeText(EFTextHudWindow::kRightAlign);
    SetString(centred, "ab");
    SetString(right, "ab");
    centred->UpdateTextProperties();
    right->UpdateTextProperties();
    const database::DynTextCharacter* c = centred->moFormatter.mpFirst;
    const database::DynTextCharacter* r = right->moFormatter.mpFirst;
    ASSERT_NE(c, nullptr);
    ASSERT_NE(r, nullptr);
    const float width = centred->GetContext().mfTextWidth;
    EXPECT_NEAR(c->GetX(), 0.5 * (W - width), 1e-3);
    EXPECT_NEAR(r->GetX(), W - width, 1e-3);
}

TEST_F(TextWindowTest, DrawingSendsOneRectanglePerVisibleCharacterAndStopsAtTheCount)
{
    EFTextHudWindow* w = MakeText();
    SetString(w, "ab c");
    gpoHudMgr->Update(0.0f);
    uint8_t work[40000];
    DTAlignedWorkMemory<1> memory(work, sizeof(work));
    DTAlignedWorkMemory<1>* saved = memory::gpWorkMemory;
    memory::gpWorkMemory = &memory;
    gpoHudMgr->Render(nullptr, nullptr, 0, false, false);
    // Rectangles of the HUD go as quads of four vertices of position, colour and texture coordinates.
    const size_t stride = 24;
    EXPECT_EQ(platform::gx::LastDrawVertices().size(), 3 * 4 * stride);
    w->SetCharactersToDisplay(1);
    gpoHudMgr->Render(nullptr, nullptr, 0, false, false);
    EXPECT_EQ(platform::gx::LastDrawVertices().size(), 1 * 4 * stride);
    EXPECT_EQ(memory.GetUsed(), 0) << "the vertex block goes back";
    memory::gpWorkMemory = saved;
    EXPECT_EQ(database::DynTextCharacterPool().GetNbOfAllocatedElements(), 0u);
}

TEST(HudFormatTest, LogicFormatsTakeTheirValuesFromWordsAndNeverReadBlindly)
{
    double half = 2.5;
    uint32_t d[2];
    std::memcpy(d, &half, 8);
    const char* name = "drone";
    struct Case
    {
        const char* format;
        std::vector<uint32_t> words;
        const char* expected;
        uint32_t wordsRead;
    };
    const std::vector<Case> cases = {
        {"%d live", {static_cast<uint32_t>(-3)}, "-3 live", 1},
        {"%05.1f|%x", {d[0], d[1], 255}, "002.5|ff", 3},
        {"%s!", {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name))}, "drone!", 1},
        {"[%s]", {16}, "[]", 1},                    // an address that cannot be read shows nothing
        {"%n%*d%ls", {1, 2}, "%n%*d%ls", 0},        // conversions that are not taken stand as they are
        {"100%%", {}, "100%", 0},
        {"%d %d", {7}, "7 0", 2},                   // a missing word reads as 0
        {"%1234d", {1}, "%1234d", 0},
    };
    for (const Case& c : cases)
    {
        char out[64];
        FormatLogicString(c.format, c.words.data(), static_cast<uint32_t>(c.words.size()), out, sizeof(out));
        EXPECT_STREQ(out, c.expected) << c.format;
        EXPECT_EQ(CountFormatWords(c.format, 20), c.wordsRead) << c.format;
    }
    char small[4];
    FormatLogicString("%d", std::vector<uint32_t>{123456}.data(), 1, small, sizeof(small));
    EXPECT_STREQ(small, "123");
}
}  // namespace

namespace
{
// The embedded frame buffer's pixel as RGB (alpha dropped).
uint32_t Rgb(uint32_t x, uint32_t y) { return platform::gx::EfbPixel(x, y) >> 8; }

// Draws the HUD over a cleared (black) frame with the frame's scratch memory.
void DrawHud()
{
    static uint8_t work[1 << 16];
    DTAlignedWorkMemory<1> memory(work, sizeof(work));
    DTAlignedWorkMemory<1>* saved = memory::gpWorkMemory;
    memory::gpWorkMemory = &memory;
    gpoHudMgr->Update(0.0f);
    gpoHudMgr->Render(nullptr, nullptr, 0, true, false);
    memory::gpWorkMemory = saved;
}

TEST_F(HudTest, AColouredWindowCoversThePixelsWhoseCentresItHolds)
{
    EF2DHudWindow* w = static_cast<EF2DHudWindow*>(Add(HUD_WINDOW_2D, nullptr, 0, 2));
    w->SetPosition(0.25f, 0.3f);
    w->SetDimensions(0.4f, 0.2f);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    ASSERT_TRUE(w->SetVertexColors(15, red));
    DrawHud();
    // The rectangle in pixels, in double precision, from the fractions of the screen.
    const double x0 = 0.25 * W, y0 = 0.3 * H, x1 = x0 + 0.4 * W, y1 = y0 + 0.2 * H;
    uint32_t wrong = 0, inside = 0;
    for (uint32_t y = 0; y < uint32_t(H); ++y)
    {
        for (uint32_t x = 0; x < uint32_t(W); ++x)
        {
            const double cx = x + 0.5, cy = y + 0.5;
            const bool in = cx > x0 + 0.01 && cx < x1 - 0.01 && cy > y0 + 0.01 && cy < y1 - 0.01;
            const bool out = cx < x0 - 0.01 || cx > x1 + 0.01 || cy < y0 - 0.01 || cy > y1 + 0.01;
            const uint32_t c = Rgb(x, y);
            inside += in;
            wrong += (in && c != 0xFF0000u) || (out && c != 0u);
        }
    }
    EXPECT_GT(inside, 10000u);
    EXPECT_EQ(wrong, 0u);
}

TEST_F(TextWindowTest, TextIsDrawnInsideItsLayoutAndTwiceTheScaleTwiceAsLarge)
{
    // Lit pixels of a white string in the debug font, and their bounding box.
    struct Drawn
    {
        uint32_t lit = 0;
        uint32_t minX = ~0u, minY = ~0u, maxX = 0, maxY = 0;
        float width = 0, height = 0;
    };
    auto draw = [&](float scale) {
        EFTextHudWindow* w = MakeText();
        w->SetPosition(0.1f, 0.2f);
        w->SetDimensions(0.8f, 0.5f);
        const float white[4] = {1, 1, 1, 1};
        w->SetTextColor(white);
        w->SetTextScale(scale, scale);
        SetString(w, "HUD 42");
        w->UpdateTextProperties();
        Drawn d;
        d.width = w->GetContext().mfTextWidth;
        d.height = w->GetContext().mfTextHeight;
        DrawHud();
        for (uint32_t y = 0; y < uint32_t(H); ++y)
        {
            for (uint32_t x = 0; x < uint32_t(W); ++x)
            {
                // Glyphs are sampled linearly: a pixel counts when it is at least half lit.
                const uint32_t c = Rgb(x, y);
                if ((c >> 16) >= 128)
                {
                    ++d.lit;
                    d.minX = std::min(d.minX, x), d.maxX = std::max(d.maxX, x);
                    d.minY = std::min(d.minY, y), d.maxY = std::max(d.maxY, y);
                }
            }
        }
        gpoHudMgr->DeleteHudWindow(w->GetHandle());
        return d;
    };
    const Drawn one = draw(1.0f), two = draw(2.0f);
    ASSERT_GT(one.lit, 30u);
    // Everything drawn lies in the text area, starting at the window's corner, and within the laid-out
    // width and height (a pixel of slack for the edges).
    EXPECT_GE(one.minX + 1, uint32_t(0.1f * W));
    EXPECT_GE(one.minY + 1, uint32_t(0.2f * H));
    EXPECT_LE(one.maxX, uint32_t(0.1f * W + one.width) + 1);
    EXPECT_LE(one.maxY, uint32_t(0.2f * H + one.height) + 1);
    // Twice the scale: twice the extent, and thicker strokes (the thin glyphs sampled linearly keep the
    // count of half-lit pixels short of four times).
    EXPECT_NEAR(double(two.maxX - two.minX + 1) / (one.maxX - one.minX + 1), 2.0, 0.15);
    EXPECT_GT(two.lit, 2 * one.lit);
}
}  // namespace

namespace
{
TEST_F(HudTest, ATexturedWindowShowsItsTexelsOverItsRectangle)
{
    // A 4 x 4 RGBA8 run-time texture of one colour: the hardware's tile of alpha-red pairs, then green-blue.
    HGTexture texture(0x22801234u);
    texture.Create(4, 4, 32, 0);
    uint8_t* texels = texture.GetPixels(true);
    ASSERT_NE(texels, nullptr);
    for (int i = 0; i < 16; ++i)
    {
        texels[i * 2] = 0xFF, texels[i * 2 + 1] = 0x20;           // alpha, red
        texels[32 + i * 2] = 0xC0, texels[32 + i * 2 + 1] = 0x40;  // green, blue
    }
    graphics::TextureDictionary::GetInstance().AddTexture(&texture);
    EF2DHudWindow* w = static_cast<EF2DHudWindow*>(Add(HUD_WINDOW_2D, nullptr, 0, 2));
    w->SetTexture(texture.GetUid());
    const float white[4] = {1, 1, 1, 1};
    ASSERT_TRUE(w->SetVertexColors(15, white));
    w->SetPosition(0.5f, 0.1f);
    w->SetDimensions(0.25f, 0.25f);
    DrawHud();
    const double x0 = 0.5 * W, y0 = 0.1 * H, x1 = x0 + 0.25 * W, y1 = y0 + 0.25 * H;
    // The frame buffer keeps 6 bits a channel (it has destination alpha): a byte c reads back as its top six
    // bits repeated into the low two.
    auto six = [](uint32_t c) { return ((c >> 2) << 2) | (c >> 6); };
    const uint32_t expected = six(0x20) << 16 | six(0xC0) << 8 | six(0x40);
    uint32_t wrong = 0, inside = 0;
    for (uint32_t y = 0; y < uint32_t(H); ++y)
    {
        for (uint32_t x = 0; x < uint32_t(W); ++x)
        {
            const double cx = x + 0.5, cy = y + 0.5;
            const bool in = cx > x0 + 0.01 && cx < x1 - 0.01 && cy > y0 + 0.01 && cy < y1 - 0.01;
            const bool out = cx < x0 - 0.01 || cx > x1 + 0.01 || cy < y0 - 0.01 || cy > y1 + 0.01;
            inside += in;
            wrong += (in && Rgb(x, y) != expected) || (out && Rgb(x, y) != 0u);
        }
    }
    EXPECT_GT(inside, 5000u);
    EXPECT_EQ(wrong, 0u);
    gpoHudMgr->DeleteHudWindow(w->GetHandle());
    graphics::TextureDictionary::GetInstance().RemoveTexture(&texture);
}
}  // namespace
