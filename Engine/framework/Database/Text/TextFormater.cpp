/*
 * Lays out one text as a word-wrapped, aligned block. ProcessStart resets the line state and the
 * pen held in mpContext, then characters and blanks move the pen; a character that passes the
 * right edge goes to a new line, with the part of the text after the last allowed break. Each line
 * is aligned as it closes, and ProcessEnd closes the last one and aligns the block vertically.
 * mpContext must be set first, and ProcessNormal expects characters that are already linked and
 * positioned. An x of -1 marks a blank that was never placed.
 */
#include "Engine/framework/Database/Text/TextFormater.h"

#include "Engine/framework/Database/Text/Font.h"

namespace database
{
// The header's extern declarations give these const arrays external linkage. A new entry goes
// before the closing 0 and changes the size asserted below.
const uint16_t DONT_BREAK_AFTER[] = {0x0022, 0x0024, 0x0028, 0x005B, 0x005C, 0x007B, 0x2018, 0x2035, 0x3008,
                                     0x300A, 0x300C, 0x300E, 0x3010, 0x3014, 0x301D, 0xFF3B, 0xFE59, 0xFE5B,
                                     0xFF5B, 0xFE5D, 0xFFE1, 0xFFE5, 0xFFE6, 0xFF04, 0xFF08, 0};
const uint16_t DONT_BREAK_BEFORE[] = {
    0x0021, 0x0022, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D, 0x007D, 0x00B0, 0x00B7,
    0x2013, 0x2014, 0x2019, 0x201D, 0x2022, 0x0025, 0x2026, 0x2027, 0x2030, 0x2032, 0x2033, 0x2103,
    0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x301E, 0x309C, 0xFE30, 0xFE50,
    0xFE51, 0xFE52, 0xFE54, 0xFE55, 0xFE56, 0xFE57, 0xFE5A, 0xFE5C, 0xFE5E, 0xFF01, 0xFF05, 0xFF09,
    0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF61, 0xFF63, 0xFF64, 0xFFE0, 0};
const uint16_t DONT_BREAK_BEFORE_JAPANESE[] = {
    0x3005, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E,
    0x309B, 0x309D, 0x309E, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5,
    0x30E7, 0x30EE, 0x30F5, 0x30F6, 0x30FB, 0x30FC, 0x30FD, 0x30FE, 0xFF65, 0xFF66, 0xFF67,
    0xFF68, 0xFF69, 0xFF6A, 0xFF6B, 0xFF6C, 0xFF6D, 0xFF6E, 0xFF6F, 0xFF70, 0xFF9E, 0};
static_assert(sizeof(DONT_BREAK_AFTER) == 26 * 2 && sizeof(DONT_BREAK_BEFORE) == 60 * 2 &&
                  sizeof(DONT_BREAK_BEFORE_JAPANESE) == 44 * 2,
              "25, 59 and 43 code points and their terminators");

bool IsInBreakTable(const uint16_t* table, uint32_t codePoint)
{
    for (; *table != 0; ++table)
    {
        if (*table == codePoint)
        {
            return true;
        }
    }
    return false;
}

namespace
{
DynTextCharacter* Following(const TextCharacter* c)
{
    return static_cast<DynTextCharacter*>(c->GetFollowing());
}

DynTextCharacter* Previous(const TextCharacter* c)
{
    return static_cast<DynTextCharacter*>(c->GetPrevious());
}

// The no-break space 0xA0 is not a blank here, so it never offers a break.
bool IsBlank(uint32_t cp) { return cp == 32 || cp == 9 || cp == 10; }
bool IsKana(uint32_t cp) { return (cp >= 0x3041 && cp <= 0x30FE) || (cp >= 0xFF65 && cp <= 0xFF9F); }
}  // namespace

WrapperTextFormater::WrapperTextFormater(HAlignmentType h, VAlignmentType v, float x, float y, float width,
                                         float height)
    : meHAlign(h), meVAlign(v), mfX(x), mfY(y), mfWidth(width), mfHeight(height)
{
}

// The metrics of the context's current font, scaled; 0 without a font.
float WrapperTextFormater::SpaceWidth() const
{
    return mpContext->mpFont != nullptr ? mpContext->mfScaleX * mpContext->mpFont->GetSpaceWidthPx() : 0.0f;
}

float WrapperTextFormater::LineHeight() const
{
    return mpContext->mpFont != nullptr ? mpContext->mfScaleY * mpContext->mpFont->GetLineHeightPx() : 0.0f;
}

float WrapperTextFormater::Spacing() const
{
    return mpContext->mpFont != nullptr ? mpContext->mfScaleX * mpContext->mpFont->GetSpacingPx() : 0.0f;
}

void WrapperTextFormater::ProcessStart()
{
    TextCharUpdateCtx& ctx = *mpContext;
    // The horizontal offset moves only the first line's start, as later lines restart at mfX; the
    // vertical one carries on through the pen.
    ctx.mfX = mfX + ctx.mfTextOffsetX;
    ctx.mfY = mfY + ctx.mfTextOffsetY;
    ctx.muLineCount = 0;
    ctx.mfTextWidth = 0.0f;
    ctx.mfTextHeight = 0.0f;
    ctx.muCharacterCount = 0;
    ctx.mpFirstCharacter = nullptr;
    ctx.mpDrawCursor = nullptr;
    ctx.mpLastCharacter = nullptr;
    mpFirst = mpLast = mpWordStart = mpWordEnd = mpLineStart = mpLineEnd = nullptr;
    mbAtWordBoundary = true;
}

void WrapperTextFormater::ProcessNormal(DynTextCharacter& c)
{
    TextCharUpdateCtx& ctx = *mpContext;
    if (mpFirst == nullptr)
    {
        mpFirst = &c;
    }
    ctx.mfX += c.GetWidth() + Spacing();
    mpLast = &c;
    ++ctx.muCharacterCount;
    if (mbAtWordBoundary)
    {
        mpWordStart = &c;
        mbAtWordBoundary = false;
        if (mpLineStart == nullptr)
        {
            mpLineStart = &c;
        }
    }
    // Landing exactly on the edge still fits. With mfX 0, width 33, glyphs 10 wide and spacing 1,
    // three characters bring the pen to 33 and stay; a fourth brings it to 44 and wraps.
    if (!(ctx.mfX > mfX + mfWidth))
    {
        return;
    }
    DynTextCharacter* w = FindWrapCharacter(mpLineStart, mpLast);
    mpWordStart = w;
    mpLineEnd = Previous(w);
    mpWordEnd = nullptr;
    // Must run while mpLineStart still points to the old line.
    XAlignLastLine();
    ctx.mfX = mfX;
    const float lineHeight = LineHeight();
    ctx.mfY += lineHeight;
    ++ctx.muLineCount;
    mpLineStart = w;
    mbAtWordBoundary = false;
    const float shift = w->GetX() - mfX;
    for (DynTextCharacter* m = w; m != nullptr; m = m == mpLast ? nullptr : Following(m))
    {
        // Blanks inside the moved run were never laid out: they keep their -1.
        if (m->GetX() != -1.0f || !IsBlank(m->muCodePoint))
        {
            m->SetX(m->GetX() - shift);
            m->SetY(m->GetY() + lineHeight);
        }
    }
    // In the example above the fourth character moves from 33 to 0 and the pen ends at 11. The
    // edge is not tested again in this call, so a glyph wider than the area stays on its new line.
    ctx.mfX = mpLast->GetX() + mpLast->GetWidth() + Spacing();
}

// Blanks move the pen without an edge test; the next character wraps if they pushed it too far.
// Only the first blank after a word records the word's end.
void WrapperTextFormater::AdvanceSpace(float spaces, uint32_t count)
{
    if (!mbAtWordBoundary)
    {
        mpWordEnd = mpLast;
    }
    mpContext->mfX += spaces * SpaceWidth();
    mbAtWordBoundary = true;
    mpContext->muCharacterCount += count;
}

void WrapperTextFormater::ProcessSpace() { AdvanceSpace(1.0f, 1); }

void WrapperTextFormater::ProcessTab() { AdvanceSpace(3.0f, 3); }

// Closes the line at its last word, which leaves trailing blanks out of its width. On a line
// without characters mpLineStart is null, so alignment is skipped and only the pen and the line
// count change.
void WrapperTextFormater::ProcessReturn()
{
    TextCharUpdateCtx& ctx = *mpContext;
    if (!mbAtWordBoundary)
    {
        mpWordEnd = mpLast;
    }
    mpLineEnd = mpWordEnd;
    mpWordEnd = nullptr;
    XAlignLastLine();
    ctx.mfX = mfX;
    ctx.mfY += LineHeight();
    mbAtWordBoundary = true;
    mpLineStart = nullptr;
    ++ctx.muLineCount;
}

void WrapperTextFormater::ProcessEnd()
{
    TextCharUpdateCtx& ctx = *mpContext;
    mpLineEnd = mpLast;
    XAlignLastLine();
    // Computed before YAlignText, which moves the characters but not ctx.mfY. Two lines of height
    // 20 give 20 + (20 - 0) = 40.
    ctx.mfTextHeight = mpFirst != nullptr ? LineHeight() + (ctx.mfY - mpFirst->GetY()) : 0.0f;
    YAlignText();
    ++ctx.muLineCount;
}

// Walks back from last to the nearest allowed break, without considering lineStart, whose move
// would empty the line. A blank breaks after itself, and characters up to 0x2E80 offer no break
// before them, so Latin words stay whole. In 4E00 4E8C 300C 56DB the table forbids a break after
// 300C, so the next line starts with 300C. If no break is found, last starts the next line and the
// word is cut.
DynTextCharacter* WrapperTextFormater::FindWrapCharacter(DynTextCharacter* lineStart, DynTextCharacter* last) const
{
    for (DynTextCharacter* c = last; c != nullptr && c != lineStart; c = Previous(c))
    {
        const uint32_t cp = c->muCodePoint;
        if (IsBlank(cp))
        {
            return Following(c);
        }
        if (cp <= 0x2E80 || IsInBreakTable(DONT_BREAK_BEFORE, cp))
        {
            continue;
        }
        const DynTextCharacter* before = Previous(c);
        if (before != nullptr && before->muCodePoint != 0 && IsInBreakTable(DONT_BREAK_AFTER, before->muCodePoint))
        {
            continue;
        }
        if (IsKana(cp) && IsInBreakTable(DONT_BREAK_BEFORE_JAPANESE, cp))
        {
            continue;
        }
        return c;
    }
    return last;
}

void WrapperTextFormater::XAlignLastLine()
{
    if (mpLineStart == nullptr)
    {
        return;
    }
    float lineWidth = 0.0f;
    if (mpLineEnd != nullptr)
    {
        DynTextCharacter* e = mpLineEnd;
        float x = e->GetX();
        while (x == -1.0f && e != nullptr)
        {
            e = Previous(e);
            if (e != nullptr)
            {
                x = e->GetX();
            }
        }
        lineWidth = (x - mfX) + (e != nullptr ? e->GetWidth() : 0.0f);
    }
    // The alignment values 0, 1 and 2 give none, half or all of the free space: with 60 free, a
    // centred line moves by 30 and a right-aligned one by 60.
    const float offset = float(meHAlign) * 0.5f * (mfWidth - lineWidth);
    // Recorded before the early return, so left-aligned text is measured too.
    if (lineWidth > mpContext->mfTextWidth)
    {
        mpContext->mfTextWidth = lineWidth;
    }
    if (meHAlign == kLeft)
    {
        return;
    }
    for (DynTextCharacter* c = mpLineStart; c != nullptr; c = c == mpLineEnd ? nullptr : Following(c))
    {
        // Shifting a -1 would make an unplaced blank look placed to later checks.
        if (c->GetX() != -1.0f || !IsBlank(c->muCodePoint))
        {
            c->SetX(c->GetX() + offset);
        }
    }
}

void WrapperTextFormater::YAlignText()
{
    if (meVAlign == kTop || mpFirst == nullptr)
    {
        return;
    }
    const float top = mpFirst->GetY();
    // The gap above the first character is kept free at the bottom too. With height 100, a gap of
    // 5 and a block of 40, 90 is available: centring adds 25 and bottom alignment 50, which leaves
    // 5 below.
    const float available = mfHeight - 2.0f * (top - mfY);
    const float height = mpLast->GetY() + mpLast->GetHeight() - top;
    const float offset = meVAlign == kVCentre ? 0.5f * (available - height) : available - height;
    for (DynTextCharacter* c = mpFirst; c != nullptr; c = Following(c))
    {
        if (c->GetX() != -1.0f || !IsBlank(c->muCodePoint))
        {
            c->SetY(c->GetY() + offset);
        }
    }
}
}  // namespace database
