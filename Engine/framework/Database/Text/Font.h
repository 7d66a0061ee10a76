// Fonts (load-unit items of UIDTYPE_FONT): a glyph atlas with metrics in fractions of the screen, a
// code-point index and a colour palette; and the pooled character objects that text is laid out in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGHud_BC.h"
#include "Engine/framework/Database/LoadInPlaceBase.h"

class HGTexture;
class HGTextureParam;

namespace memory
{
class ObjectPoolGeneric;
}

namespace database
{
class QuadPalette;
class TextFormater;
class TextCharUpdateCtx;
class TextCharRenderCtx;

struct FontChar
{
    float mfU, mfV;            // top-left corner in the atlas
    float mfTexWidth, mfTexHeight;
    float mfWidth, mfHeight;   // fractions of the screen width / height
    float mfOffset;            // from the line's top, fraction of the screen height
    float mfWidthPx, mfHeightPx, mfOffsetPx;  // computed
    uint8_t maUnused[8];
};
static_assert(sizeof(FontChar) == 48, "a font character is 48 bytes");
static_assert(offsetof(FontChar, mfOffset) == 24 && offsetof(FontChar, mfWidthPx) == 28, "font character");

class Font : public LoadInPlaceBase
{
public:
    explicit Font(const lip::RelocationContext& ctx);
    // Of a stored record, before construction: null when its tables lie inside the `available` bytes
    // from the item on and its metrics are finite; else the reason.
    static const char* CheckLipItem(const uint8_t* item, unsigned long available);
    static uint32_t LipItemOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                                       uint32_t room);

    // Pixel metrics for a screen of W x H pixels; widths are divided by the aspect scale factor.
    void ComputeScreenDims(float width, float height);
    // The glyph of a code point; glyph 0 when the font does not map it (null without glyphs).
    const FontChar* GetFontChar(uint32_t codePoint) const;
    static int compareUnicode(const void* a, const void* b);

    // The screen the HUD draws on and the graphics layer's aspect scale factor: fonts constructed later
    // compute their pixel metrics from them. Set by the HUD manager.
    static void SetScreen(float width, float height, float aspectScale);

    HGTexture* GetTexture() const { return mpTexture; }
    QuadPalette* GetPalette() const { return mpPalette; }
    float GetLineHeightPx() const { return mfLineHeightPx; }
    float GetSpaceWidthPx() const { return mfSpaceWidthPx; }
    float GetSpacingPx() const { return mfSpacingPx; }

    // The record as stored (public so its layout can be pinned below).
    uint32_t muGlyphCount;
    uint32_t muUnused52;
    uint32_t muIndexLength;
    uint32_t muHighestDirect;
    float mfSpaceWidth;
    float mfLineHeight;
    float mfSpacing;
    FontChar* mpGlyphs;
    uint16_t* mpIndex;
    HGTexture* mpTexture;
    float mfLineHeightPx;
    float mfSpaceWidthPx;
    float mfSpacingPx;
    QuadPalette* mpPalette;

private:
    static float msfScreenWidth, msfScreenHeight, msfAspectScale;
};
LIP_STATIC_ASSERT_OFFSET(Font, muGlyphCount, 48)
LIP_STATIC_ASSERT_OFFSET(Font, mfSpaceWidth, 64)
LIP_STATIC_ASSERT_OFFSET(Font, mpGlyphs, 76)
LIP_STATIC_ASSERT_OFFSET(Font, mpTexture, 84)
LIP_STATIC_ASSERT_OFFSET(Font, mfLineHeightPx, 88)
LIP_STATIC_ASSERT_OFFSET(Font, mpPalette, 100)
static_assert(sizeof(Font) == 104, "a font item is 104 bytes");

// Four RGBA8 colours (top-left, top-right, bottom-left, bottom-right); characters use the first.
struct QuadColors
{
    uint8_t maColors[4][4];
};

// A character of a text, from the TextCharacter pool: a code point and the next one.
class TextCharacter
{
public:
    explicit TextCharacter(uint16_t codePoint) : muCodePoint(codePoint), mpNext(nullptr) {}
    virtual ~TextCharacter() = default;
    virtual const QuadColors* GetRGBA() const { return nullptr; }
    virtual float GetWidth() const { return 0.0f; }
    virtual float GetHeight() const { return 0.0f; }
    virtual float GetX() const { return 0.0f; }
    virtual float GetY() const { return 0.0f; }
    virtual void SetX(float) {}
    virtual void SetY(float) {}
    virtual void SetRGBA(const QuadColors*) {}
    virtual TextCharacter* GetJumpNext() const { return nullptr; }
    virtual void SetJumpNext(TextCharacter*) {}
    virtual TextCharacter* GetPrevious() const { return nullptr; }
    virtual void SetPrevious(TextCharacter*) {}
    // Runs the destructor and gives the object back to its pool.
    virtual void Destroy();
    virtual uint32_t FreeDynamic();

    // next, or jump next when next is null.
    TextCharacter* GetFollowing() const { return mpNext != nullptr ? mpNext : GetJumpNext(); }

    // A chain of plain characters from a UTF-8 string; count gets the number (when given).
    static TextCharacter* ConvertStringToTextChars(const char* utf8, unsigned long* count);

    uint16_t muCodePoint;
    TextCharacter* mpNext;
};
static_assert(sizeof(TextCharacter) == 12, "a text character is 12 bytes");

// A laid-out character, from the DynTextCharacter pool.
class DynTextCharacter : public TextCharacter
{
public:
    explicit DynTextCharacter(uint16_t codePoint);
    const QuadColors* GetRGBA() const override { return mpColor; }
    float GetWidth() const override { return mfWidth; }
    float GetHeight() const override { return mfHeight; }
    float GetX() const override { return mfX; }
    float GetY() const override { return mfY; }
    void SetX(float x) override { mfX = x; }
    void SetY(float y) override { mfY = y; }
    void SetRGBA(const QuadColors* c) override { mpColor = c; }
    TextCharacter* GetJumpNext() const override { return mpJumpNext; }
    void SetJumpNext(TextCharacter* c) override { mpJumpNext = c; }
    TextCharacter* GetPrevious() const override { return mpPrevious; }
    void SetPrevious(TextCharacter* c) override { mpPrevious = c; }
    void Destroy() override;
    uint32_t FreeDynamic() override;
    virtual void SetWidth(float w) { mfWidth = w; }
    virtual void SetHeight(float h) { mfHeight = h; }
    virtual void SetCurrenFont(Font* f) { mpFont = f; }
    virtual void SetCurrenFontChar(const FontChar* c) { mpFontChar = c; }

    const FontChar* GetFontChar() const { return mpFontChar; }
    Font* GetFont() const { return mpFont; }

    // A chain of laid-out characters (linked both ways) from a UTF-8 string.
    static DynTextCharacter* ConvertStringToDynamicChars(const char* utf8, unsigned long* count);
    // Takes one character from the pool (its code point the low 16 bits).
    static DynTextCharacter* Make(uint32_t codePoint);

    // Layout of one character at the context's pen; the formatter moves the pen.
    static void Update(TextCharUpdateCtx& ctx, TextCharacter& c, TextFormater& formatter);
    // One rectangle into the draw context's buffer.
    static void Render(TextCharRenderCtx& rctx, TextCharacter& c);

    float mfX, mfY, mfWidth, mfHeight;  // pixels; -1 until laid out
    const FontChar* mpFontChar;
    const QuadColors* mpColor;
    Font* mpFont;
    TextCharacter* mpJumpNext;
    TextCharacter* mpPrevious;
};
static_assert(sizeof(DynTextCharacter) == 48, "a laid-out character is 48 bytes");

// The two pools, made on first use and kept until ReleaseTextCharacterPools.
memory::ObjectPoolGeneric& TextCharacterPool();
memory::ObjectPoolGeneric& DynTextCharacterPool();
// Frees both pools (every character must have been given back).
void ReleaseTextCharacterPools();

// The state of one layout pass.
class TextCharUpdateCtx
{
public:
    // Gives every character back to its pool; the allocated count becomes 0.
    void FreeAllocatedCharacters();

    float mfX = 0.0f, mfY = 0.0f;
    Font* mpFont = nullptr;
    Font* mpDefaultFont = nullptr;
    const QuadColors* mpColor = nullptr;
    const QuadColors* mpDefaultColor = nullptr;
    float mfDefaultScaleX = 1.0f, mfDefaultScaleY = 1.0f;
    float mfTextOffsetX = 0.0f, mfTextOffsetY = 0.0f;
    float mfScaleX = 1.0f, mfScaleY = 1.0f;
    const uint32_t* mpArguments = nullptr;
    uint32_t muArgumentCount = 0;  // words behind mpArguments
    float mfFrameTime = 0.0f;
    bool mbAutoScale = false;
    uint32_t muCharacterCount = 0;
    uint32_t muLineCount = 0;
    float mfTextWidth = 0.0f;
    float mfTextHeight = 0.0f;
    uint32_t muAllocatedCharacters = 0;
    TextCharacter* mpLastCharacter = nullptr;
    TextCharacter* mpFirstCharacter = nullptr;
    TextCharacter* mpDrawCursor = nullptr;
    uint32_t muDepth = 0;  // guards texts that include each other
};

// The state of one draw pass: rectangles gathered in a vertex buffer and flushed per font.
class TextCharRenderCtx
{
public:
    // Draws the pending rectangles with the current font's texture.
    void Render();

    int32_t miDepthValue = 0;
    HGHud_BC::sHGHudVertex* mpVertexBuffer = nullptr;
    HGHud_BC::sHGHudVertex* mpWrite = nullptr;
    uint32_t muPending = 0;
    uint32_t muCapacity = 0;  // rectangles
    uint32_t muCharactersLeft = 0;
    Font* mpFont = nullptr;
    Font* mpDefaultFont = nullptr;
};
}  // namespace database
