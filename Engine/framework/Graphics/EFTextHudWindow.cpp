/*
 * Lays out and draws one HUD text, taken either from the database by id or from a string built out
 * of a printf-like format and 32-bit words. Setters give the laid-out characters back and raise
 * mbDirty. SpecificUpdate then cuts the text area out of the window rectangle, and UpdateText runs
 * the text through a formatter into moContext and clips it for scrolling or squeezes it onto one
 * line. Characters live until SpecificRender or UpdateAndGetText has used them; both leave the
 * window dirty, so the next use lays it out again.
 */
#include "Engine/framework/Graphics/EFTextHudWindow.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/QuadPalette.h"
#include "Engine/framework/Database/Text/TextEncoder.h"
#include "Engine/framework/Graphics/EFHudMgr.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Memory/WorkMemory.h"
#include "Libraries/Base/System/DTSystem.h"

namespace
{
// One conversion of a logic format: its text (at most "%-+ #0" flags, three width and three precision
// digits), its letter and the length of the whole.
struct Conversion
{
    // The longest text accepted is '%', five flags, three digits, a point, three digits, the
    // letter and the terminator: 15 bytes, so a looser limit in ParseConversion needs a larger
    // array.
    char text[16];
    char letter;
    size_t length;
};

// Expects p[0] to be '%'. On false, c may be half filled and must not be used; callers then treat
// the '%' as ordinary text, so "%ld" comes out as written.
bool ParseConversion(const char* p, Conversion* c)
{
    size_t i = 1;
    size_t n = 0;
    c->text[n++] = '%';
    // strchr also finds the terminator of its own set, so the test against 0 keeps the scan from
    // running past the end of the format.
    while (std::strchr("-+ #0", p[i]) != nullptr && p[i] != 0 && n < 6)
    {
        c->text[n++] = p[i++];
    }
    for (int digits = 0; p[i] >= '0' && p[i] <= '9'; ++i)
    {
        if (++digits > 3)
        {
            return false;
        }
        c->text[n++] = p[i];
    }
    if (p[i] == '.')
    {
        c->text[n++] = p[i++];
        for (int digits = 0; p[i] >= '0' && p[i] <= '9'; ++i)
        {
            if (++digits > 3)
            {
                return false;
            }
            c->text[n++] = p[i];
        }
    }
    // A length modifier other than the plain forms is not taken: the value would not be one word.
    if (p[i] == 0 || std::strchr("diouxXcfeEgGs", p[i]) == nullptr)
    {
        return false;
    }
    c->letter = p[i];
    c->text[n++] = p[i];
    c->text[n] = 0;
    c->length = i + 1;
    return true;
}

// Must not be given 0, for which strchr would report a match; the letters passed here come from a
// successful ParseConversion.
bool IsFloatLetter(char c) { return std::strchr("feEgG", c) != nullptr; }

// Appends up to room - 1 bytes in all, keeping the terminator.
void Append(std::string& out, const char* text, uint32_t room)
{
    const size_t left = room > out.size() + 1 ? room - 1 - out.size() : 0;
    out.append(text, std::min(left, std::strlen(text)));
}
}  // namespace

// Counts the argument words a format takes, using the same parser as FormatLogicString so that
// both agree on what a conversion is. "%d %5.1f%%" gives 1 + 2 + 0 = 3. A null format gives 0.
uint32_t CountFormatWords(const char* format, uint32_t limit)
{
    uint32_t words = 0;
    for (const char* p = format; p != nullptr && *p != 0 && words < limit;)
    {
        Conversion c;
        if (p[0] == '%' && p[1] == '%')
        {
            p += 2;
        }
        else if (p[0] == '%' && ParseConversion(p, &c))
        {
            words += IsFloatLetter(c.letter) ? 2 : 1;
            p += c.length;
        }
        else
        {
            ++p;
        }
    }
    // A double can step over the limit: with limit 4, "%d%d%d%f" reaches 5 and is reported as 4.
    return words < limit ? words : limit;
}

// Builds the result in a string that never grows beyond room - 1 bytes, then copies it out with
// its terminator. A null format gives an empty string, and a room of 0 leaves out untouched.
void FormatLogicString(const char* format, const uint32_t* words, uint32_t count, char* out, uint32_t room)
{
    if (room == 0)
    {
        return;
    }
    std::string result;
    uint32_t next = 0;
    // Words beyond count read as 0, so a format that asks for more than was supplied still prints
    // and does not read outside the array.
    auto word = [&]() { return next < count ? words[next++] : (++next, 0u); };
    for (const char* p = format; p != nullptr && *p != 0 && result.size() + 1 < room;)
    {
        Conversion c;
        if (p[0] == '%' && p[1] == '%')
        {
            Append(result, "%", room);
            p += 2;
            continue;
        }
        if (p[0] != '%' || !ParseConversion(p, &c))
        {
            const char one[2] = {*p, 0};
            Append(result, one, room);
            ++p;
            continue;
        }
        p += c.length;
        // Output longer than 63 characters loses its end: "%100d" with the value 5 leaves 63
        // blanks, because the digit comes last.
        char piece[64];
        if (IsFloatLetter(c.letter))
        {
            const uint64_t bits = uint64_t(word()) | uint64_t(word()) << 32;
            double value;
            std::memcpy(&value, &bits, 8);
            // The conversion's flags and digits were checked: at most 999 wide, so the piece may be cut.
            std::snprintf(piece, sizeof(piece), c.text, value);
        }
        else if (c.letter == 's')
        {
            // A string: copied a byte at a time while the process can read it.
            const uintptr_t at = word();
            // Flags, width and precision are ignored for strings, so "%10s" is not padded. The
            // loop bound stops an unterminated string after room bytes.
            std::string text;
            for (uint32_t k = 0; k < room; ++k)
            {
                char ch = 0;
                if (!dtsystem::CopyIfReadable(&ch, reinterpret_cast<const void*>(at + k), 1) || ch == 0)
                {
                    break;
                }
                text.push_back(ch);
            }
            Append(result, text.c_str(), room);
            continue;
        }
        else
        {
            std::snprintf(piece, sizeof(piece), c.text, word());
        }
        Append(result, piece, room);
    }
    std::memcpy(out, result.c_str(), result.size() + 1);
}

EFTextHudWindow::EFTextHudWindow(EFHudWindowBase* parent, unsigned long flags, unsigned long priority)
    : EFHudWindowBase(HUD_WINDOW_TEXT, parent, flags, static_cast<short>(priority)),
      mbScrolledOut(false),
      muCharactersToDisplay(2048),
      mbDirty(true),
      muTextId(kNoText),
      mpRuntimeText(nullptr),
      moContext(),
      maArguments(),
      mpFont(database::gpDebugFont),
      mbColorFromPalette(1),
      muColorIndex(0),
      moColors(),
      mfAreaX(0.0f),
      mfAreaY(0.0f),
      mfAreaWidth(0.0f),
      mfAreaHeight(0.0f),
      mfMarginLeft(0.0f),
      mfMarginTop(0.0f),
      mfMarginRight(0.0f),
      mfMarginBottom(0.0f),
      mfTextScaleX(1.0f),
      mfTextScaleY(1.0f),
      muScrollLineThreshold(0),
      moFormatter(database::WrapperTextFormater::kHCentre, database::WrapperTextFormater::kVCentre, 0, 0, 0, 0)
{
    // The context refers to the window's own array, so SetTextToDisplay only has to overwrite the
    // values in place.
    moContext.mpArguments = maArguments;
    moContext.muArgumentCount = database::kTextArgumentCount;
}

// The window owns its characters and the runtime text, and frees both. Database texts and the font
// are only referenced and are left alone.
EFTextHudWindow::~EFTextHudWindow()
{
    muTextId = kNoText;
    ReleaseText();
    delete mpRuntimeText;
    mpRuntimeText = nullptr;
}

// Frees the laid-out characters and clears each pointer to them. Callers outside UpdateText must
// also raise mbDirty, or UpdateText would return early and leave nothing to draw.
void EFTextHudWindow::GiveBackCharacters()
{
    if (moContext.muAllocatedCharacters != 0 || moContext.mpFirstCharacter != nullptr)
    {
        moContext.FreeAllocatedCharacters();
    }
    // The formatter's copy points at the characters just given back.
    moFormatter.mpFirst = moFormatter.mpLast = nullptr;
    moFormatter.mpWordStart = moFormatter.mpWordEnd = moFormatter.mpLineStart = moFormatter.mpLineEnd = nullptr;
}

void EFTextHudWindow::ReleaseText()
{
    GiveBackCharacters();
    mbDirty = true;
    moContext.muCharacterCount = 0;
    moContext.muLineCount = 0;
    moContext.mfTextWidth = 0.0f;
    moContext.mfTextHeight = 0.0f;
}

// A set id wins over the runtime text. An id of another type gives null and does not fall back to
// the runtime text; the type check is also what makes the cast valid.
database::Text* EFTextHudWindow::ShownText() const
{
    if (muTextId != kNoText)
    {
        return lip::UidType(muTextId) == UIDTYPE_TEXT
                   ? static_cast<database::Text*>(database::DatabaseManager::GetInstance()->QueryItemByUid(muTextId))
                   : nullptr;
    }
    return mpRuntimeText;
}

// Takes kTextArgumentCount 32-bit words off the list, however many the text uses, so the caller
// has to supply that many.
void EFTextHudWindow::SetTextToDisplay(unsigned long textId, va_list args)
{
    uint32_t words[database::kTextArgumentCount];
    for (uint32_t& w : words)
    {
        w = va_arg(args, uint32_t);
    }
    SetTextToDisplay(textId, words);
}

// Copies the arguments, so the caller's array may go away afterwards. The runtime text is kept but
// hidden by the id; passing kNoText brings it back.
void EFTextHudWindow::SetTextToDisplay(unsigned long textId, const uint32_t arguments[database::kTextArgumentCount])
{
    ReleaseText();
    muTextId = static_cast<uint32_t>(textId);
    std::memcpy(maArguments, arguments, sizeof(maArguments));
}

// Converts only when bit 0 or bit 2 of encoding is set; other formats are copied byte for byte.
// room must be at least 1, since the last byte may be written as a terminator.
void EFTextHudWindow::FormatToUTF8(unsigned long encoding, const void* format, char* out, uint32_t room)
{
    if (format == nullptr)
    {
        out[0] = 0;
        return;
    }
    if ((encoding & 5) != 0)
    {
        const uint32_t needed = database::TextEncoder::Transcode(encoding, format, 2, out, room);
        if (needed > room)
        {
            out[room - 1] = 0;  // cut: the transcoder leaves a text that does not fit unterminated
        }
        return;
    }
    std::strncpy(out, static_cast<const char*>(format), room - 1);
    // strncpy adds no terminator when the source fills the space.
    out[room - 1] = 0;
}

void EFTextHudWindow::SetEncodedStringToDisplay(unsigned long encoding, const void* format, const uint32_t* words,
                                                uint32_t wordCount)
{
    ReleaseText();
    muTextId = kNoText;
    char a[kFormatRoom];
    FormatToUTF8(encoding, format, a, sizeof(a));
    char b[kFormatRoom];
    FormatLogicString(a, words, wordCount, b, kFormatRoom - 1);
    if (b[0] == 0)
    {
        return;  // the previous string is shown again
    }
    // Created on first use and then reused for later strings; the destructor deletes it.
    if (mpRuntimeText == nullptr)
    {
        mpRuntimeText = new database::Text(0);
    }
    mpRuntimeText->SetTextCommand(database::TextCommand::StringToCommand(b));
}

// The returned flag comes from the last layout, not from the offset just given, which takes effect
// when the text is next laid out.
bool EFTextHudWindow::SetTextOffset(float x, float y, unsigned long minLines)
{
    moContext.mfTextOffsetX = x;
    moContext.mfTextOffsetY = y;
    muScrollLineThreshold = static_cast<uint32_t>(minLines);
    GiveBackCharacters();
    mbDirty = true;
    return mbScrolledOut;
}

void EFTextHudWindow::SetTextAutoScale(bool on)
{
    moContext.mbAutoScale = on;
    GiveBackCharacters();
    mbDirty = true;
}

void EFTextHudWindow::SetFont(unsigned long fontId)
{
    // The id's type is checked before the lookup because the result is cast without any further
    // test.
    database::Font* font =
        fontId == 0 || lip::UidType(static_cast<uint32_t>(fontId)) != UIDTYPE_FONT
            ? nullptr
            : static_cast<database::Font*>(database::DatabaseManager::GetInstance()->QueryItemByUid(fontId));
    // Layout reads the font for every character: a window keeps a usable one.
    if (font == nullptr)
    {
        DTPrintf("HUD: font 0x%08lX is not loaded; the text window keeps its font\n", fontId);
    }
    else
    {
        mpFont = font;
    }
    GiveBackCharacters();
    mbDirty = true;
}

// The text is matched by its id alone, so it need not be looked up. The debug font is exempt from
// the check.
bool EFTextHudWindow::IsUsingUnloadingResource(unsigned short loadUnitIndex)
{
    if (muTextId != kNoText && lip::UidLoadUnitIndex(muTextId) == loadUnitIndex)
    {
        return true;
    }
    // The window keeps a pointer to its font: it must not outlive the font's load unit.
    return mpFont != nullptr && mpFont != database::gpDebugFont &&
           lip::UidLoadUnitIndex(mpFont->GetUid()) == loadUnitIndex;
}

// Works out the text area that UpdateText lays out in, so it has to run first. It leaves mbDirty
// raised, as the layout is still to come.
uint32_t EFTextHudWindow::SpecificUpdate(float dt)
{
    if (ShownText() == nullptr || !mbDirty)
    {
        return 0;
    }
    // Margins are fractions of a reference rectangle: the window itself with kMarginsOfWindow,
    // otherwise the HUD root, or Reference() while there is no root.
    const EFHudWindowBase* r = (muFlags & kMarginsOfWindow) != 0 ? this : Reference();
    if ((muFlags & kMarginsOfWindow) == 0 && gpoHudMgr != nullptr && gpoHudMgr->GetRoot() != nullptr)
    {
        r = gpoHudMgr->GetRoot();
    }
    mfAreaX = mfRectX + mfMarginLeft * r->mfRectWidth;
    mfAreaY = mfRectY + mfMarginTop * r->mfRectHeight;
    // With a reference width of 1280, a window 400 wide and side margins of 0.05 each, the area
    // starts 64 to the right of the window's edge and is 400 - 128 = 272 wide.
    mfAreaWidth = mfRectWidth - (mfMarginLeft + mfMarginRight) * r->mfRectWidth;
    mfAreaHeight = mfRectHeight - (mfMarginTop + mfMarginBottom) * r->mfRectHeight;
    moContext.mfFrameTime = dt;
    return 0;
}

// Does nothing unless mbDirty is set, and leaves it set: the callers decide when the layout counts
// as current. A set id whose text can't be found still passes through here and ends with an empty
// layout.
void EFTextHudWindow::UpdateText()
{
    database::Text* text = ShownText();
    if ((muTextId == kNoText && mpRuntimeText == nullptr) || !mbDirty)
    {
        return;
    }
    // Characters of an earlier layout go back first, since the new formatter starts its own chain.
    GiveBackCharacters();
    moContext.mpFont = moContext.mpDefaultFont = mpFont;
    moContext.mfScaleX = moContext.mfDefaultScaleX = mfTextScaleX;
    moContext.mfScaleY = moContext.mfDefaultScaleY = mfTextScaleY;
    moContext.mpArguments = maArguments;
    moContext.muArgumentCount = database::kTextArgumentCount;
    const database::QuadColors* colour = &moColors;
    if (mbColorFromPalette != 0)
    {
        database::QuadPalette* palette = mpFont != nullptr ? mpFont->GetPalette() : nullptr;
        database::QuadPalette::Entry* entry = palette != nullptr ? palette->GetEntry(muColorIndex) : nullptr;
        // A font without that palette entry draws in the window's own colours.
        colour = entry != nullptr ? reinterpret_cast<const database::QuadColors*>(entry->maColors) : &moColors;
    }
    moContext.mpColor = moContext.mpDefaultColor = colour;
    using F = database::WrapperTextFormater;
    // Centring wins when both alignment flags are set, and left is the default; the vertical
    // choice below works the same way with top.
    const F::HAlignmentType h = (muFlags & kCentreLines) != 0 ? F::kHCentre
                                : (muFlags & kRightAlign) != 0 ? F::kRight
                                                               : F::kLeft;
    const F::VAlignmentType v = (muFlags & kCentreVertically) != 0 ? F::kVCentre
                                : (muFlags & kBottomAlign) != 0    ? F::kBottom
                                                                   : F::kTop;
    F formatter(h, v, mfAreaX, mfAreaY, mfAreaWidth, mfAreaHeight);
    formatter.mpContext = &moContext;
    if (text != nullptr && mpFont != nullptr)
    {
        text->Update(moContext, formatter);
    }
    // Cleared here because ProcessVariableTextOffset only ever raises it. A text offset on either
    // axis rules out auto scaling, even when that is switched on.
    mbScrolledOut = false;
    if (!ProcessVariableTextOffset(formatter))
    {
        ProcessTextAutoScale(formatter);
    }
    // The local formatter ends with this call; the copy keeps the head of the character chain for
    // UpdateAndGetText.
    moFormatter = formatter;
}

namespace
{
// Upper edge of a glyph: with y 100, a font offset of 12 and a scale of 1.5 it is 100 - 18 = 82.
// Without a font character, y itself is used.
float GlyphTop(const database::TextCharUpdateCtx& ctx, const database::DynTextCharacter& c)
{
    return c.GetFontChar() != nullptr ? c.GetY() - ctx.mfScaleY * c.GetFontChar()->mfOffsetPx : c.GetY();
}

// The cast requires each character in the chain to be a DynTextCharacter.
database::DynTextCharacter* Following(database::TextCharacter* c)
{
    return static_cast<database::DynTextCharacter*>(c->GetFollowing());
}
}  // namespace

// Hides glyphs scrolled out of the area and notes when the whole text has left it. Returns false
// when there is no offset, which lets UpdateText try auto scaling.
bool EFTextHudWindow::ProcessVariableTextOffset(database::WrapperTextFormater& formatter)
{
    if (moContext.mfTextOffsetX == 0.0f && moContext.mfTextOffsetY == 0.0f)
    {
        return false;
    }
    for (database::DynTextCharacter* c = formatter.mpFirst; c != nullptr; c = Following(c))
    {
        if (c->GetX() == -1.0f)
        {
            continue;  // blanks are never laid out
        }
        const float top = GlyphTop(moContext, *c);
        // Texts with fewer lines than the threshold do not scroll: the vertical offset is
        // subtracted from each glyph and no clipping is done.
        if (moContext.muLineCount < muScrollLineThreshold)
        {
            c->SetY(c->GetY() - moContext.mfTextOffsetY);
            continue;
        }
        // Only the top edge counts. For an area from 100 to 150, a glyph with its top at 99 is
        // hidden and one at 149 is kept, even if it reaches below 150. Hidden glyphs stay in the
        // chain with height 0.
        if (top < mfAreaY)
        {
            c->SetHeight(0.0f);
            // The last glyph above the area means the text has left upwards; the first glyph below
            // it, tested further down, means it has left downwards.
            if (c == formatter.mpLast)
            {
                mbScrolledOut = true;
            }
        }
        if (top > mfAreaY + mfAreaHeight)
        {
            c->SetHeight(0.0f);
            if (c == formatter.mpFirst)
            {
                mbScrolledOut = true;
            }
        }
    }
    return true;
}

// Puts a text that wrapped onto several lines back on a single line, scaled to the width of the
// area. The new line starts at the area's left edge, whatever the horizontal alignment.
bool EFTextHudWindow::ProcessTextAutoScale(database::WrapperTextFormater& formatter)
{
    if (!moContext.mbAutoScale || formatter.mpFirst == nullptr || formatter.mpLast == nullptr || mpFont == nullptr)
    {
        return false;
    }
    // First and last glyph at nearly the same height mean one line, which is left as it is: a
    // difference of 0.5 gives 0.25 and returns, a difference of 1 goes on.
    const float d = GlyphTop(moContext, *formatter.mpFirst) - GlyphTop(moContext, *formatter.mpLast);
    if (d * d < 0.5f)
    {
        return false;
    }
    const float space = moContext.mfScaleX * mpFont->GetSpaceWidthPx();
    const float spacing = moContext.mfScaleX * mpFont->GetSpacingPx();
    // Blanks are never laid out, so their advance comes from the font and not from the character's
    // width.
    auto advance = [&](const database::DynTextCharacter& c) {
        return c.muCodePoint == 32 ? space : c.GetWidth() + spacing;
    };
    float total = 0.0f;
    for (database::DynTextCharacter* c = formatter.mpFirst; c != nullptr; c = Following(c))
    {
        total += advance(*c);
    }
    // A sum of nothing but blanks would divide by zero or turn the line over.
    if (!(total > 0.0f))
    {
        return false;
    }
    // An area of 300 and a total of 400 give 0.75. The factor is not capped at 1, so a short text
    // with line breaks can grow.
    const float s = mfAreaWidth / total;
    const float line = moContext.mfScaleY * mpFont->GetLineHeightPx();
    // When centred vertically, the two s * line terms cancel and y0 is the middle of the area: top
    // 100 and height 60 give 130 for any s.
    const float y0 = (muFlags & kCentreVertically) != 0
                         ? mfAreaY + 0.5f * (mfAreaHeight - s * line) + 0.5f * s * line
                         : formatter.mpFirst->GetY() -
                               2.0f * (formatter.mpFirst->GetFontChar() != nullptr
                                           ? moContext.mfScaleY * formatter.mpFirst->GetFontChar()->mfOffsetPx
                                           : 0.0f);
    float acc = 0.0f;
    for (database::DynTextCharacter* c = formatter.mpFirst; c != nullptr; c = Following(c))
    {
        // Read before SetWidth below: afterwards the width would already be scaled, and s would be
        // applied twice. With s 0.75 and advances of 20 and 12, the first three characters start
        // at 0, 15 and 24.
        const float a = advance(*c);
        c->SetX(mfAreaX + acc);
        if (c->GetFontChar() != nullptr)
        {
            c->SetY(y0 + s * moContext.mfScaleY * c->GetFontChar()->mfOffsetPx);
        }
        acc += s * a;
        c->SetWidth(s * c->GetWidth());
        c->SetHeight(s * c->GetHeight());
    }
    return true;
}

void EFTextHudWindow::UpdateTextProperties()
{
    // Any change since the last layout makes the counters stale, whatever they hold; the rectangle is
    // brought up to date before the text area is cut from it.
    if (mbDirty)
    {
        UpdateDirty();
        SpecificUpdate(0.0f);
        UpdateText();
        // Lowered last, because SpecificUpdate and UpdateText both return early on a clean window.
        // SpecificRender then draws this layout without repeating it.
        mbDirty = false;
    }
}

// Lays the text out only to read its characters, two bytes for each code point, then gives them
// back. It uses the area from the last SpecificUpdate.
void EFTextHudWindow::UpdateAndGetText(void* buffer, unsigned long bytes)
{
    if (bytes < 2 || buffer == nullptr)
    {
        return;
    }
    mbDirty = true;
    UpdateText();
    uint8_t* out = static_cast<uint8_t*>(buffer);
    unsigned long left = bytes;
    // An odd byte at the end stays unused: 5 bytes take two code points.
    for (database::TextCharacter* c = moFormatter.mpFirst; c != nullptr && left >= 2; c = c->GetFollowing())
    {
        std::memcpy(out, &c->muCodePoint, 2);
        out += 2;
        left -= 2;
    }
    GiveBackCharacters();
    mbDirty = true;
}

void EFTextHudWindow::SpecificRender(EFCamera* camera)
{
    (void)camera;
    database::Text* text = ShownText();
    if ((muTextId == kNoText && mpRuntimeText == nullptr) || mpFont == nullptr)
    {
        return;
    }
    // Lays out only if dirty; a layout made by UpdateTextProperties is drawn as it stands.
    UpdateText();
    void* block = memory::gpWorkMemory != nullptr ? memory::gpWorkMemory->Get(kVertexBufferBytes) : nullptr;
    if (block == nullptr)
    {
        DTPrintf("HUD: no work memory for a text window's %u bytes; it is not drawn\n", unsigned(kVertexBufferBytes));
        // The characters are given back on this path too, so a frame without work memory does not
        // hold on to them.
        GiveBackCharacters();
        mbDirty = true;
        return;
    }
    database::TextCharRenderCtx rctx;
    rctx.miDepthValue = miRenderPriority;
    rctx.mpVertexBuffer = rctx.mpWrite = static_cast<HGHud_BC::sHGHudVertex*>(block);
    rctx.muPending = 0;
    rctx.muCapacity = kVertexBufferBytes / (2 * sizeof(HGHud_BC::sHGHudVertex));
    rctx.muCharactersLeft = muCharactersToDisplay;
    rctx.mpFont = rctx.mpDefaultFont = mpFont;
    if (text != nullptr)
    {
        text->Render(rctx, moContext);
    }
    GiveBackCharacters();
    mbDirty = true;
    // Release takes the same size as Get, and comes after Render, which writes its vertices into
    // the block.
    memory::gpWorkMemory->Release(kVertexBufferBytes);
}

// Switches back to palette colours after SetTextColor; the index is looked up at layout time, in
// whichever font is set by then.
void EFTextHudWindow::SetColorIndex(uint32_t index)
{
    mbColorFromPalette = 1;
    muColorIndex = index;
    GiveBackCharacters();
    mbDirty = true;
}

// Gives each entry of moColors the same colour and turns the palette off. If HudColorBytes refuses
// the values, nothing changes.
bool EFTextHudWindow::SetTextColor(const float rgba[4])
{
    uint8_t bytes[4];
    if (!HudColorBytes(rgba, bytes))
    {
        return false;
    }
    mbColorFromPalette = 0;
    for (auto& c : moColors.maColors)
    {
        std::memcpy(c, bytes, 4);
    }
    GiveBackCharacters();
    mbDirty = true;
    return true;
}

// Margins are fractions of the rectangle SpecificUpdate picks, not pixels, and the area changes
// only at the next update.
void EFTextHudWindow::SetMargins(float left, float top, float right, float bottom)
{
    mfMarginLeft = left;
    mfMarginTop = top;
    mfMarginRight = right;
    mfMarginBottom = bottom;
    GiveBackCharacters();
    mbDirty = true;
}

bool EFTextHudWindow::SetTextScale(float x, float y)
{
    // Written as a negated test so that NaN, which fails each comparison, is refused along with
    // zero, negative and infinite scales.
    if (!(x > 0.0f && y > 0.0f && std::isfinite(x) && std::isfinite(y)))
    {
        return false;
    }
    mfTextScaleX = x;
    mfTextScaleY = y;
    GiveBackCharacters();
    mbDirty = true;
    return true;
}
