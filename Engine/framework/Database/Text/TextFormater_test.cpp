#include "Engine/framework/Database/Text/TextFormater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Engine/framework/Database/Text/Font.h"
#include "Engine/framework/Database/Text/Text.h"
#include "Engine/framework/Database/Text/TextEncoder.h"
#include "Engine/framework/Database/Text/Text_testutil.h"
#include "Libraries/Base/Memory/ObjectPool.h"

namespace
{
using database::DynTextCharacter;
using database::TextCharacter;
using database::WrapperTextFormater;

constexpr float kLine = 20.0f, kSpace = 6.0f, kSpacing = 1.0f;

// Glyph widths in pixels: letters a-z 4 to 12 wide, a few East Asian characters 10 wide.
std::vector<float> Widths()
{
    std::vector<float> w(0x10000, 0.0f);
    for (int c = 'a'; c <= 'z'; ++c)
    {
        w[c] = 4.0f + float((c * 7) % 9);
    }
    w['.'] = 3.0f;
    w[0xA0] = 0.0f;  // the no-break space is laid out from the space width
    for (uint32_t c : {0x4E00u, 0x4E8Cu, 0x4E09u, 0x56DBu, 0x3002u, 0x300Cu, 0x3063u, 0x3042u})
    {
        w[c] = 10.0f;
    }
    return w;
}

std::string Utf8(const std::u16string& text)
{
    std::string out(text.size() * 3 + 1, '\0');
    std::u16string source = text;
    source.push_back(0);
    const uint32_t n = database::TextEncoder::Transcode(4, source.data(), 2, &out[0], out.size());
    out.resize(n - 1);
    return out;
}

struct Placed
{
    char16_t cp;
    float x, y, width;
};

class TextFormaterTest : public ::testing::Test
{
protected:
    TextFormaterTest()
    {
        lub::LoadUnitBuilder lu("HUD", 1);
        fontUid = texttest::AddFixedFont(lu, "fixed", Widths(), kLine, kSpace, kSpacing).GetUid();
        unit.reset(new texttest::MappedUnit(lu.BuildImage(lub::kGeneralImage)));
    }
    ~TextFormaterTest() override { EXPECT_EQ(database::DynTextCharacterPool().GetNbOfAllocatedElements(), 0u); }

    database::Font* GetFont() const { return static_cast<database::Font*>(unit->Item(fontUid)); }

    // Lays the text out in the area and returns every laid-out character (blanks left out).
    std::vector<Placed> LayOut(const std::u16string& text, WrapperTextFormater::HAlignmentType h, float x,
                               float y, float width, float height,
                               WrapperTextFormater::VAlignmentType v = WrapperTextFormater::kTop)
    {
        database::Text runtime(0);
        runtime.SetTextCommand(database::TextCommand::StringToCommand(Utf8(text).c_str()));
        ctx = database::TextCharUpdateCtx();
        ctx.mpFont = ctx.mpDefaultFont = GetFont();
        WrapperTextFormater formatter(h, v, x, y, width, height);
        runtime.Update(ctx, formatter);
        std::vector<Placed> placed;
        for (TextCharacter* c = ctx.mpFirstCharacter; c != nullptr; c = c->GetFollowing())
        {
            if (c->GetX() != -1.0f)
            {
                placed.push_back({c->muCodePoint, c->GetX(), c->GetY(), c->GetWidth()});
            }
        }
        EXPECT_EQ(ctx.muAllocatedCharacters, text.size());
        ctx.FreeAllocatedCharacters();
        return placed;
    }

    uint32_t fontUid = 0;
    std::unique_ptr<texttest::MappedUnit> unit;
    database::TextCharUpdateCtx ctx;
};

// An independent greedy wrap: words (runs of non-blank characters) go on the current line while their
// right edge plus spacing stays inside the area; a word that does not fit starts the next line; a word
// wider than a line is cut before the character that overflows. Blanks only move the pen.
struct Greedy
{
    std::vector<Placed> placed;
    uint32_t lines = 1;
    double width = 0.0;
    double height = 0.0;
};
Greedy GreedyWrap(const std::u16string& text, const std::vector<float>& w, double left, double top, double area)
{
    Greedy g;
    double pen = left, y = top;
    size_t lineFirst = 0;  // first placed character of the current line
    auto closeLine = [&]() {
        if (g.placed.size() > lineFirst)
        {
            const Placed& last = g.placed.back();
            g.width = std::max(g.width, last.x + last.width - left);
        }
        lineFirst = g.placed.size();
    };
    auto newLine = [&]() {
        closeLine();
        pen = left;
        y += kLine;
        ++g.lines;
    };
    for (size_t i = 0; i < text.size();)
    {
        const char16_t c = text[i];
        if (c == ' ' || c == '\t')
        {
            pen += (c == ' ' ? 1 : 3) * kSpace;
            ++i;
            continue;
        }
        if (c == '\n')
        {
            newLine();
            ++i;
            continue;
        }
        size_t end = i;
        double advance = 0.0;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n')
        {
            advance += (text[end] == 0xA0 ? kSpace : w[text[end]]) + kSpacing;
            ++end;
        }
        if (pen + advance > left + area && g.placed.size() > lineFirst)
        {
            newLine();
        }
        for (; i < end; ++i)
        {
            const double cw = text[i] == 0xA0 ? kSpace : w[text[i]];
            if (pen + cw + kSpacing > left + area && g.placed.size() > lineFirst)
            {
                newLine();
            }
            else if (pen + cw + kSpacing > left + area)
            {
                // The only character of its line overflows: it moves on and leaves an empty line.
                newLine();
            }
            g.placed.push_back({text[i], float(pen), float(y), float(cw)});
            pen += cw + kSpacing;
        }
    }
    closeLine();
    g.height = g.placed.empty() ? 0.0 : kLine + (y - g.placed.front().y);
    return g;
}

TEST_F(TextFormaterTest, RandomParagraphsWrapAsAGreedyWrapOfTheSameWidths)
{
    const std::vector<float> w = Widths();
    std::mt19937 rng(77);
    for (int round = 0; round < 300; ++round)
    {
        std::u16string text;
        const int words = int(rng() % 14);
        for (int i = 0; i < words; ++i)
        {
            const int letters = 1 + int(rng() % (rng() % 5 == 0 ? 30 : 8));
            for (int k = 0; k < letters; ++k)
            {
                text.push_back(rng() % 25 == 0 ? char16_t(0xA0) : char16_t('a' + rng() % 26));
            }
            const uint32_t gap = rng() % 10;
            text += gap == 0 ? u"\n" : gap == 1 ? u"  " : gap == 2 ? u"\t" : u" ";
        }
        const float area = 20.0f + float(rng() % 200);
        const Greedy expected = GreedyWrap(text, w, 10.0, 30.0, area);
        const std::vector<Placed> got = LayOut(text, WrapperTextFormater::kLeft, 10.0f, 30.0f, area, 400.0f);
        ASSERT_EQ(got.size(), expected.placed.size()) << round;
        for (size_t i = 0; i < got.size(); ++i)
        {
            ASSERT_NEAR(got[i].x, expected.placed[i].x, 1e-3) << round << " character " << i;
            ASSERT_NEAR(got[i].y, expected.placed[i].y, 1e-3) << round << " character " << i;
        }
        EXPECT_EQ(ctx.muLineCount, expected.lines) << round;
        EXPECT_NEAR(ctx.mfTextWidth, expected.width, 1e-3) << round;
        EXPECT_NEAR(ctx.mfTextHeight, expected.height, 1e-3) << round;
    }
}

TEST_F(TextFormaterTest, EdgesOfTheLine)
{
    const std::vector<float> w = Widths();
    // "ab": a is 4 + 7*97%9 ... compute the width from the table so the cases track it.
    const float ab = w['a'] + kSpacing + w['b'] + kSpacing;

    std::vector<Placed> p = LayOut(u"", WrapperTextFormater::kLeft, 0, 0, 100, 100);
    EXPECT_TRUE(p.empty());
    EXPECT_EQ(ctx.muLineCount, 1u);
    EXPECT_EQ(ctx.mfTextWidth, 0.0f);
    EXPECT_EQ(ctx.mfTextHeight, 0.0f);

    // A right edge plus spacing exactly on the area's edge stays on its line.
    p = LayOut(u"ab", WrapperTextFormater::kLeft, 0, 0, ab, 100);
    EXPECT_EQ(ctx.muLineCount, 1u);
    p = LayOut(u"ab", WrapperTextFormater::kLeft, 0, 0, ab - 0.5f, 100);
    EXPECT_EQ(ctx.muLineCount, 2u);
    EXPECT_EQ(p[1].x, 0.0f);
    EXPECT_EQ(p[1].y, kLine);

    // A glyph wider than the area moves to the next line and leaves an empty, counted line.
    p = LayOut(u"m", WrapperTextFormater::kLeft, 0, 0, 2, 100);
    EXPECT_EQ(ctx.muLineCount, 2u);
    EXPECT_EQ(p[0].y, kLine);

    // A line feed first closes an empty line.
    p = LayOut(u"\nab", WrapperTextFormater::kLeft, 0, 0, 100, 100);
    EXPECT_EQ(ctx.muLineCount, 2u);
    EXPECT_EQ(p[0].y, kLine);

    // Right alignment of a line that ends in spaces puts its last visible character at the edge.
    p = LayOut(u"ab  ", WrapperTextFormater::kRight, 0, 0, 100, 100);
    EXPECT_NEAR(p[1].x + p[1].width, 100.0f, 1e-4);
    p = LayOut(u"ab", WrapperTextFormater::kHCentre, 0, 0, 100, 100);
    EXPECT_NEAR(p[0].x, 0.5f * (100.0f - (ab - kSpacing)), 1e-4);

    // Vertical centring: the block sits in the middle; the height reported does not change.
    p = LayOut(u"ab\nab", WrapperTextFormater::kLeft, 0, 0, 100, 100, WrapperTextFormater::kVCentre);
    const float height = ctx.mfTextHeight;
    EXPECT_NEAR(p[0].y, 0.5f * (100.0f - (kLine + kLine)), 1e-4);
    LayOut(u"ab\nab", WrapperTextFormater::kLeft, 0, 0, 100, 100, WrapperTextFormater::kBottom);
    EXPECT_EQ(ctx.mfTextHeight, height);
}

TEST_F(TextFormaterTest, EastAsianTextBreaksWhereTheTablesAllow)
{
    // Each of these is 10 wide plus 1 of spacing: three fit in 33, the fourth overflows.
    struct Case
    {
        const char* what;
        std::u16string text;
        size_t firstOnSecondLine;
    };
    const std::vector<Case> cases = {
        {"before the overflowing character", u"\u4E00\u4E8C\u4E09\u56DB", 3},
        {"not before a closing mark", u"\u4E00\u4E8C\u4E09\u3002", 2},
        {"not after an opening bracket", u"\u4E00\u4E8C\u300C\u56DB", 2},
        {"not before a small kana", u"\u4E00\u4E8C\u4E09\u3063", 2},
        {"before a plain kana", u"\u4E00\u4E8C\u4E09\u3042", 3},
    };
    for (const Case& c : cases)
    {
        const std::vector<Placed> p = LayOut(c.text, WrapperTextFormater::kLeft, 0, 0, 33, 100);
        ASSERT_EQ(p.size(), c.text.size()) << c.what;
        for (size_t i = 0; i < p.size(); ++i)
        {
            EXPECT_EQ(p[i].y, i < c.firstOnSecondLine ? 0.0f : kLine) << c.what << " " << i;
        }
        EXPECT_EQ(p[c.firstOnSecondLine].x, 0.0f) << c.what;
    }
    EXPECT_EQ(database::IsInBreakTable(database::DONT_BREAK_BEFORE, 0xFFE0), true);
    EXPECT_EQ(database::IsInBreakTable(database::DONT_BREAK_BEFORE_JAPANESE, 0xFF9E), true);
}
}  // namespace
