/*
 * Finds glyphs in fonts and turns UTF-8 text into linked characters that are laid out and drawn as
 * rectangles. CheckLipItem tests a font's raw image, and the constructor then relocates it and
 * works out pixel sizes for the current screen. Strings become characters taken from two shared
 * pools; Update gives each one its box at the context's pen position, and Render adds it to a
 * vertex batch that is drawn when full. The screen size is shared by all fonts, and changing it
 * does not resize fonts already built.
 */
#include "Engine/framework/Database/Text/Font.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/WII/HGHud_SP.h"
#include "Engine/framework/Database/QuadPalette.h"
#include "Engine/framework/Database/Text/TextEncoder.h"
#include "Engine/framework/Database/Text/TextFormater.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/Memory/ObjectPool.h"

namespace database
{
// SetScreen only stores these; a font built earlier keeps its pixel sizes until ComputeScreenDims
// is called on it.
float Font::msfScreenWidth = 640.0f;
float Font::msfScreenHeight = 480.0f;
float Font::msfAspectScale = 1.0f;

namespace
{
constexpr uint32_t kGlyphCountAt = 48;
constexpr uint32_t kIndexLengthAt = 56;
constexpr uint32_t kHighestDirectAt = 60;
constexpr uint32_t kMetricsAt = 64;  // three floats
constexpr uint32_t kGlyphsAt = 76;
constexpr uint32_t kIndexAt = 80;
// Index entries are 16 bits wide, so no glyph number above 0xFFFF could be named.
constexpr uint32_t kMaxGlyphs = 0x10000;

uint32_t Word(const uint8_t* item, uint32_t at)
{
    uint32_t w;
    // Copied byte by byte, so the position needs no alignment.
    std::memcpy(&w, item + at, 4);
    return w;
}

// Index words: 0 to D direct, then (L - D) / 2 pairs of two words.
uint64_t IndexWords(uint32_t length, uint32_t highest)
{
    // For L = 327 and D = 127 there are 100 pairs and 128 + 200 = 328 words. The length test keeps
    // the subtraction from wrapping when L is below D, and an odd word left over is not counted.
    const uint64_t pairs = length > highest ? (uint64_t(length) - highest) / 2 : 0;
    return uint64_t(highest) + 1 + pairs * 2;
}

// Must agree with IndexWords: CheckLipItem bounds the table with that count, and GetFontChar
// searches it with this one.
uint32_t PairCount(const Font& f)
{
    return f.muIndexLength > f.muHighestDirect ? (f.muIndexLength - f.muHighestDirect) / 2 : 0;
}
}  // namespace
// CheckLipItem reads the raw image through these constants before a Font exists, so they have to
// follow the members' places.
LIP_STATIC_ASSERT_OFFSET(Font, muGlyphCount, kGlyphCountAt)
LIP_STATIC_ASSERT_OFFSET(Font, muIndexLength, kIndexLengthAt)
LIP_STATIC_ASSERT_OFFSET(Font, muHighestDirect, kHighestDirectAt)
LIP_STATIC_ASSERT_OFFSET(Font, mpIndex, kIndexAt)

// Members are left out of the initialiser list on purpose: the record keeps the image's bytes.
Font::Font(const lip::RelocationContext& ctx) : LoadInPlaceBase(ctx)
{
    ctx.RelocateField(mpGlyphs);
    ctx.RelocateField(mpIndex);
    // The texture and palette fields hold item hashes, not offsets, so they are looked up instead
    // of relocated.
    const uint32_t texture = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpTexture));
    mpTexture = texture == lip::kStoredNull ? nullptr : static_cast<HGTexture*>(ctx.InternalQueryByHash(texture));
    const uint32_t palette = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpPalette));
    mpPalette =
        palette == lip::kStoredNull ? nullptr : static_cast<QuadPalette*>(ctx.InternalQueryByHash(palette));
    // Runs after the relocation because it writes through mpGlyphs.
    ComputeScreenDims(msfScreenWidth, msfScreenHeight);
}

const char* Font::CheckLipItem(const uint8_t* item, unsigned long available)
{
    const uint32_t glyphs = Word(item, kGlyphCountAt);
    const uint32_t glyphsAt = Word(item, kGlyphsAt);
    const uint32_t indexAt = Word(item, kIndexAt);
    if (glyphs > kMaxGlyphs)
    {
        return "a font has more glyphs than code points";
    }
    for (uint32_t at = kMetricsAt; at < kMetricsAt + 12; at += 4)
    {
        float f;
        std::memcpy(&f, item + at, 4);
        // These metrics are multiplied into pixel sizes, so one NaN or infinity would spread into
        // the layout.
        if (!std::isfinite(f))
        {
            return "a font's metrics are not finite";
        }
    }
    if (!lip::IsNullOffset(glyphsAt))
    {
        // The end is computed in 64 bits, so a large offset cannot wrap around and seem to lie
        // inside.
        if (glyphsAt % 4 != 0 || uint64_t(glyphsAt) + uint64_t(glyphs) * sizeof(FontChar) > available)
        {
            return "a font's glyph table lies outside its image";
        }
        for (uint32_t g = 0; g < glyphs; ++g)
        {
            for (uint32_t k = 0; k < 7; ++k)
            {
                float f;
                std::memcpy(&f, item + glyphsAt + g * sizeof(FontChar) + k * 4, 4);
                if (!std::isfinite(f))
                {
                    return "a font's glyph metrics are not finite";
                }
            }
        }
    }
    else if (glyphs != 0)
    {
        return "a font counts glyphs but has no glyph table";
    }
    if (!lip::IsNullOffset(indexAt))
    {
        const uint32_t length = Word(item, kIndexLengthAt);
        const uint32_t highest = Word(item, kHighestDirectAt);
        // `highest` is limited before the size is computed, which keeps the direct part within
        // 16-bit code points. Each index word takes two bytes, hence the even offset.
        if (highest > 0xFFFF || indexAt % 2 != 0 ||
            uint64_t(indexAt) + IndexWords(length, highest) * 2 > available)
        {
            return "a font's code-point index lies outside its image";
        }
        // Every glyph index the index gives must name a glyph: the lookup uses it unchecked.
        const uint8_t* index = item + indexAt;
        const uint64_t words = IndexWords(length, highest);
        for (uint64_t w = 0; w < words; ++w)
        {
            // After the direct part, words alternate between code point and glyph. With D = 127,
            // word 128 is a code point and word 129 its glyph; only glyph words are compared with
            // the glyph count.
            const bool isCodePoint = w > highest && (w - highest - 1) % 2 == 0;
            uint16_t v;
            std::memcpy(&v, index + w * 2, 2);
            // In a font with no glyphs any index value passes, because GetFontChar returns null
            // before it reads the index.
            if (!isCodePoint && v >= glyphs && glyphs != 0)
            {
                return "a font's code-point index names a glyph it does not have";
            }
        }
    }
    return nullptr;
}

uint32_t Font::LipItemOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                                  uint32_t room)
{
    (void)available;  // CheckLipItem has put the tables inside it
    uint32_t n = 0;
    const uint32_t glyphsAt = Word(item, kGlyphsAt);
    const uint32_t glyphs = Word(item, kGlyphCountAt);
    // Unlike SndMgrDefinition::StoredParts, this counts only ranges it wrote, so the result never
    // exceeds `room`. An empty glyph table gets no range.
    if (!lip::IsNullOffset(glyphsAt) && glyphs != 0 && n < room)
    {
        ranges[n][0] = glyphsAt;
        ranges[n][1] = glyphsAt + glyphs * static_cast<uint32_t>(sizeof(FontChar));
        ++n;
    }
    const uint32_t indexAt = Word(item, kIndexAt);
    if (!lip::IsNullOffset(indexAt) && n < room)
    {
        ranges[n][0] = indexAt;
        ranges[n][1] = indexAt + static_cast<uint32_t>(
                                     IndexWords(Word(item, kIndexLengthAt), Word(item, kHighestDirectAt)) * 2);
        ++n;
    }
    return n;
}

void Font::SetScreen(float width, float height, float aspectScale)
{
    msfScreenWidth = width;
    msfScreenHeight = height;
    // ComputeScreenDims divides by this, so zero, negative and NaN values are replaced by 1.
    msfAspectScale = aspectScale > 0.0f ? aspectScale : 1.0f;
}

void Font::ComputeScreenDims(float width, float height)
{
    // Only horizontal sizes take the aspect scale: a width of 0.05 on a 640 screen gives 32 pixels
    // at scale 1 and 25.6 at scale 1.25.
    const float w = width / msfAspectScale;
    for (uint32_t g = 0; mpGlyphs != nullptr && g < muGlyphCount; ++g)
    {
        FontChar& c = mpGlyphs[g];
        // Computed from the stored fraction, not from the last pixel size, so repeated calls do
        // not add up.
        c.mfWidthPx = c.mfWidth * w;
        c.mfHeightPx = c.mfHeight * height;
        c.mfOffsetPx = c.mfOffset * height;
    }
    mfLineHeightPx = mfLineHeight * height;
    mfSpaceWidthPx = mfSpaceWidth * w;
    mfSpacingPx = mfSpacing * w;
}

int Font::compareUnicode(const void* a, const void* b)
{
    // Both arguments start with a 16-bit code point: the search key is nothing else, and a pair
    // has its glyph behind it. The difference of two such values always fits an int.
    uint16_t x, y;
    std::memcpy(&x, a, 2);
    std::memcpy(&y, b, 2);
    return int(x) - int(y);
}

// Returns null only for a font without glyphs. A code point the index does not list, or a font
// without an index, gives glyph 0.
const FontChar* Font::GetFontChar(uint32_t codePoint) const
{
    if (mpGlyphs == nullptr || muGlyphCount == 0)
    {
        return nullptr;
    }
    uint32_t glyph = 0;
    if (mpIndex != nullptr)
    {
        if (codePoint <= muHighestDirect)
        {
            glyph = mpIndex[codePoint];
        }
        else
        {
            const uint16_t key = static_cast<uint16_t>(codePoint);
            // Code points above 0xFFFF skip the search because the narrowed key would match
            // another character: 0x10041 would become 0x0041, the letter A. The binary search
            // needs the pairs stored in rising code-point order.
            const void* found = codePoint > 0xFFFF ? nullptr
                                                   : std::bsearch(&key, mpIndex + muHighestDirect + 1,
                                                                  PairCount(*this), 4, compareUnicode);
            glyph = found != nullptr ? static_cast<const uint16_t*>(found)[1] : 0;
        }
    }
    // Keeps the access inside the table whatever number the index gave.
    return &mpGlyphs[glyph < muGlyphCount ? glyph : 0];
}

// --- Characters and their pools ---

namespace
{
memory::ObjectPoolGeneric* gpTextCharacterPool = nullptr;
memory::ObjectPoolGeneric* gpDynTextCharacterPool = nullptr;
}  // namespace

memory::ObjectPoolGeneric& TextCharacterPool()
{
    // Made on first use, and made again if a character is needed after ReleaseTextCharacterPools.
    if (gpTextCharacterPool == nullptr)
    {
        gpTextCharacterPool = new memory::ObjectPoolGeneric(sizeof(TextCharacter), 512, 0.2f);
    }
    return *gpTextCharacterPool;
}

memory::ObjectPoolGeneric& DynTextCharacterPool()
{
    if (gpDynTextCharacterPool == nullptr)
    {
        gpDynTextCharacterPool = new memory::ObjectPoolGeneric(sizeof(DynTextCharacter), 256, 0.2f);
    }
    return *gpDynTextCharacterPool;
}

// Characters must be destroyed before this call. A later Destroy would hand its address to a newly
// made pool that never allocated it.
void ReleaseTextCharacterPools()
{
    delete gpTextCharacterPool;
    delete gpDynTextCharacterPool;
    gpTextCharacterPool = nullptr;
    gpDynTextCharacterPool = nullptr;
}

void TextCharacter::Destroy()
{
    // The character was built by placement new in pool memory, so the destructor is called by hand
    // and the storage goes back to the pool, not to delete. The object may not be used afterwards.
    this->~TextCharacter();
    TextCharacterPool().Free(this);
}

uint32_t TextCharacter::FreeDynamic()
{
    Destroy();
    return 1;
}

TextCharacter* TextCharacter::ConvertStringToTextChars(const char* utf8, unsigned long* count)
{
    TextCharacter* first = nullptr;
    TextCharacter* last = nullptr;
    unsigned long n = 0;
    // Null text is treated as empty: the result is null and the count 0.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8 != nullptr ? utf8 : "");
    // Decode moves `p` forward as it reads, and a code point of 0 ends the text.
    for (int32_t cp = TextEncoderUTF8::Decode(p); cp != 0; cp = TextEncoderUTF8::Decode(p), ++n)
    {
        TextCharacter* c = new (TextCharacterPool().Allocate(sizeof(TextCharacter)))
            TextCharacter(static_cast<uint16_t>(cp));
        (last != nullptr ? last->mpNext : first) = c;
        last = c;
    }
    if (count != nullptr)
    {
        *count = n;
    }
    return first;
}

DynTextCharacter::DynTextCharacter(uint16_t codePoint)
    : TextCharacter(codePoint),
      mfX(-1.0f),
      mfY(-1.0f),
      mfWidth(-1.0f),
      mfHeight(-1.0f),
      mpFontChar(nullptr),
      mpColor(nullptr),
      mpFont(nullptr),
      mpJumpNext(nullptr),
      mpPrevious(nullptr)
{
}

void DynTextCharacter::Destroy()
{
    this->~DynTextCharacter();
    DynTextCharacterPool().Free(this);
}

uint32_t DynTextCharacter::FreeDynamic()
{
    Destroy();
    return 1;
}

DynTextCharacter* DynTextCharacter::Make(uint32_t codePoint)
{
    return new (DynTextCharacterPool().Allocate(sizeof(DynTextCharacter)))
        DynTextCharacter(static_cast<uint16_t>(codePoint));
}

DynTextCharacter* DynTextCharacter::ConvertStringToDynamicChars(const char* utf8, unsigned long* count)
{
    DynTextCharacter* first = nullptr;
    DynTextCharacter* last = nullptr;
    unsigned long n = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8 != nullptr ? utf8 : "");
    for (int32_t cp = TextEncoderUTF8::Decode(p); cp != 0; cp = TextEncoderUTF8::Decode(p), ++n)
    {
        DynTextCharacter* c = Make(static_cast<uint32_t>(cp));
        if (last != nullptr)
        {
            last->mpNext = c;
            // The back link is what this list has beyond the one TextCharacter builds.
            c->mpPrevious = last;
        }
        else
        {
            first = c;
        }
        last = c;
    }
    if (count != nullptr)
    {
        *count = n;
    }
    return first;
}

void DynTextCharacter::Update(TextCharUpdateCtx& ctx, TextCharacter& c, TextFormater& formatter)
{
    // Remembers where the run starts, which is where FreeAllocatedCharacters begins to free.
    if (ctx.mpFirstCharacter == nullptr)
    {
        ctx.mpFirstCharacter = &c;
    }
    ctx.mpLastCharacter = &c;
    // The cast is unchecked, so only characters made as DynTextCharacter may be passed in.
    DynTextCharacter& d = static_cast<DynTextCharacter&>(c);
    switch (c.muCodePoint)
    {
    case 10:
        formatter.ProcessReturn();
        return;
    case 32:
        formatter.ProcessSpace();
        return;
    case 9:
        formatter.ProcessTab();
        return;
    case 160:
        // It sits on the line like a glyph of no height (a y of -1 would make a text that begins with
        // it measure from above the screen).
        d.mfX = ctx.mfX;
        d.mfY = ctx.mfY;
        d.mfHeight = 0.0f;
        d.mfWidth = ctx.mpFont != nullptr ? ctx.mfScaleX * ctx.mpFont->GetSpaceWidthPx() : 0.0f;
        // The font character and colour are not set here; left null as constructed, they are how
        // Render recognises this character and skips it.
        formatter.ProcessNormal(d);
        return;
    default:
        break;
    }
    // Kept in the character because Render is given a different context, which does not supply the
    // colour or glyph.
    d.mpColor = ctx.mpColor;
    d.mpFont = ctx.mpFont;
    d.mpFontChar = ctx.mpFont != nullptr ? ctx.mpFont->GetFontChar(c.muCodePoint) : nullptr;
    d.mfX = ctx.mfX;
    if (d.mpFontChar != nullptr)
    {
        // With the pen at y = 100, a vertical scale of 2 and a glyph offset of 5 pixels, the box
        // starts at y = 110.
        d.mfY = ctx.mfY + ctx.mfScaleY * d.mpFontChar->mfOffsetPx;
        d.mfWidth = ctx.mfScaleX * d.mpFontChar->mfWidthPx;
        d.mfHeight = ctx.mfScaleY * d.mpFontChar->mfHeightPx;
    }
    else
    {
        // A font without glyphs: an empty box at the pen.
        d.mfY = ctx.mfY;
        d.mfWidth = 0.0f;
        d.mfHeight = 0.0f;
    }
    // Called last, so the formatter receives a character whose box is complete.
    formatter.ProcessNormal(d);
}

void DynTextCharacter::Render(TextCharRenderCtx& rctx, TextCharacter& c)
{
    // The codes Update passes to the formatter without giving them a box, glyph or colour.
    if (c.muCodePoint == 9 || c.muCodePoint == 10 || c.muCodePoint == 32)
    {
        return;
    }
    const DynTextCharacter& d = static_cast<const DynTextCharacter&>(c);
    if (d.mpFontChar == nullptr && d.mpColor == nullptr)
    {
        return;  // a no-break space: it takes room but is never drawn
    }
    // A rectangle takes two vertices, its top-left and bottom-right corners, so the buffer must
    // hold twice muCapacity vertices.
    HGHud_BC::sHGHudVertex* v = rctx.mpWrite;
    v[0].x = d.mfX;
    v[0].y = d.mfY;
    v[1].x = d.mfX + d.mfWidth;
    v[1].y = d.mfY + d.mfHeight;
    if (d.mpFontChar != nullptr)
    {
        v[0].u = d.mpFontChar->mfU;
        v[0].v = d.mpFontChar->mfV;
        v[1].u = d.mpFontChar->mfU + d.mpFontChar->mfTexWidth;
        v[1].v = d.mpFontChar->mfV + d.mpFontChar->mfTexHeight;
    }
    if (d.mpColor != nullptr)
    {
        const uint8_t* rgba = d.mpColor->maColors[0];
        // Red goes in the top byte and alpha in the lowest: 255, 128, 0, 255 gives 0xFF8000FF.
        const uint32_t color = uint32_t(rgba[0]) << 24 | uint32_t(rgba[1]) << 16 | uint32_t(rgba[2]) << 8 | rgba[3];
        v[0].color = v[1].color = color;
    }
    v[0].depth = v[1].depth = static_cast<uint32_t>(rctx.miDepthValue);
    rctx.mpWrite += 2;
    // muPending counts rectangles, not vertices. Drawing at capacity moves the write position back
    // to the start before the next character; a batch that is only partly full waits for a
    // separate call to Render.
    if (++rctx.muPending >= rctx.muCapacity)
    {
        rctx.Render();
    }
}

void TextCharUpdateCtx::FreeAllocatedCharacters()
{
    for (TextCharacter* c = mpFirstCharacter; c != nullptr;)
    {
        // Read before the character is freed, since its memory then belongs to the pool again.
        TextCharacter* following = c->GetFollowing();
        c->FreeDynamic();
        // The count is unsigned, so the test keeps it from wrapping when the list is longer than
        // the count says.
        if (muAllocatedCharacters > 0)
        {
            --muAllocatedCharacters;
        }
        c = following;
    }
    muAllocatedCharacters = 0;
    mpFirstCharacter = nullptr;
    mpLastCharacter = nullptr;
    // This cursor and the two pointers above could still point at freed characters.
    mpDrawCursor = nullptr;
}

void TextCharRenderCtx::Render()
{
    static HGTextureParam sLayer;  // the defaults, made once
    if (muPending != 0 && mpVertexBuffer != nullptr)
    {
        // Set on every draw because the layer is static and shared by all contexts. Without a
        // texture, null is passed in place of the layer.
        sLayer.mpTexture = mpFont != nullptr ? mpFont->GetTexture() : nullptr;
        HGHud_SP::RenderRect(muPending, mpVertexBuffer, sLayer.mpTexture != nullptr ? &sLayer : nullptr);
    }
    // Done even when nothing was drawn, so each call leaves an empty batch that writes from the
    // start of the buffer.
    muPending = 0;
    mpWrite = mpVertexBuffer;
}
}  // namespace database
