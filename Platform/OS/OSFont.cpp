/*
 * Draws one character at a time into a tiled 4-bit glyph sheet inside the caller's font buffer.
 * OSInitFont writes the header, clears the cell and remembers the buffer; OSGetFontTexture then
 * decodes a character, has DrawGlyph render it through FreeType over the previous glyph, and
 * returns the position of the next character. The buffer stays the caller's and must outlive its
 * use here. The FreeType library and its faces are opened on first need and shared by the process
 * under one mutex.
 */
#include "Platform/OS/OSFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "Platform/SC/SC.h"

namespace
{
const uint32_t kMagic = 0x524F4D46u;  // "ROMF"
const uint32_t kSheetRowBytes = 2048;  // 64 tiles of 8 x 8 four-bit texels
const uint32_t kCellTiles = OS_FONT_CELL / 8;
const char* const kFontFiles[2] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                   "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"};

struct Fonts
{
    std::mutex lock;
    FT_Library library = nullptr;
    FT_Face faces[2] = {nullptr, nullptr};
    bool tried[2] = {false, false};
};
Fonts& TheFonts()
{
    static Fonts fonts;
    return fonts;
}

// The caller must hold the lock of TheFonts(). Each font file is tried once, whether or not it
// opens, so a missing file is reported a single time and gives null from then on.
FT_Face Face(uint16_t encoding)
{
    Fonts& f = TheFonts();
    const int i = encoding == OS_FONT_ENCODE_SJIS ? 1 : 0;
    if (!f.tried[i])
    {
        f.tried[i] = true;
        if (f.library == nullptr && FT_Init_FreeType(&f.library) != 0)
        {
            f.library = nullptr;
        }
        if (f.library == nullptr || FT_New_Face(f.library, kFontFiles[i], 0, &f.faces[i]) != 0 ||
            FT_Set_Pixel_Sizes(f.faces[i], 0, 22) != 0)
        {
            std::fprintf(stderr, "OS: no font file %s: the console font's glyphs are drawn as boxes\n",
                         kFontFiles[i]);
            f.faces[i] = nullptr;
        }
    }
    return f.faces[i];
}

bool IsLeadByte(uint8_t b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// The Unicode code point of a Shift-JIS character of one or two bytes; 0 when it has none.
uint32_t FromShiftJis(const uint8_t* c, size_t bytes)
{
    iconv_t cd = iconv_open("UCS-4LE", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1))
    {
        return 0;
    }
    char in[2] = {static_cast<char>(c[0]), bytes > 1 ? static_cast<char>(c[1]) : '\0'};
    // On a little-endian host the four UCS-4LE bytes are the integer's own layout, so iconv writes
    // straight into it.
    uint32_t out = 0;
    char* inp = in;
    char* outp = reinterpret_cast<char*>(&out);
    size_t inLeft = bytes, outLeft = sizeof(out);
    const size_t done = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    return done == static_cast<size_t>(-1) ? 0 : out;
}

// Texel (c, r) of the cell at the start of the sheet.
void SetTexel(uint8_t* sheet, int c, int r, uint8_t v)
{
    // The terms are the row of tiles, the tile in it, the texel row in the tile and the byte,
    // which holds two texels with the left one in the high half. Column 13, row 9 gives 2048 + 32
    // + 4 + 2 = byte 2086, and the odd column takes the low half.
    uint8_t& b = sheet[(r / 8) * kSheetRowBytes + (c / 8) * 32 + (r % 8) * 4 + (c % 8) / 2];
    b = (c % 2) == 0 ? static_cast<uint8_t>((b & 0x0F) | (v << 4)) : static_cast<uint8_t>((b & 0xF0) | v);
}

// Draws the glyph of code point u into the cell; returns its advance (0: none).
int32_t DrawGlyph(uint8_t* sheet, uint16_t encoding, uint32_t u)
{
    for (uint32_t r = 0; r < kCellTiles; ++r)
    {
        std::memset(sheet + r * kSheetRowBytes, 0, kCellTiles * 32);
    }
    // Control characters, and the 0 that FromShiftJis returns for a failed conversion, leave the
    // cell blank with no advance.
    if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
    {
        return 0;
    }
    if (u == 0x20 || u == 0x3000)
    {
        return u == 0x20 ? 8 : OS_FONT_CELL;
    }
    // Held until the glyph is copied, because the next load on the shared face overwrites its
    // glyph slot.
    std::lock_guard<std::mutex> hold(TheFonts().lock);
    FT_Face face = Face(encoding);
    // FT_Load_Char can succeed for a missing character by loading glyph 0, so the index is checked
    // as well.
    if (face == nullptr || FT_Load_Char(face, u, FT_LOAD_RENDER) != 0 || FT_Get_Char_Index(face, u) == 0)
    {
        for (int i = 2; i < 20; ++i)  // an outlined box for a character without a glyph of ours
        {
            SetTexel(sheet, i, 4, 15);
            SetTexel(sheet, i, 21, 15);
            SetTexel(sheet, 2, i + 2, 15);
            SetTexel(sheet, 19, i + 2, 15);
        }
        return 22;
    }
    const FT_GlyphSlot g = face->glyph;
    const int baseline = 19;
    for (unsigned row = 0; row < g->bitmap.rows; ++row)
    {
        for (unsigned col = 0; col < g->bitmap.width; ++col)
        {
            const int c = g->bitmap_left + static_cast<int>(col) + 1;
            // bitmap_top counts upwards from the baseline to the bitmap's first row: a value of 16
            // puts that row at 3.
            const int r = baseline - g->bitmap_top + static_cast<int>(row);
            if (c >= 0 && c < OS_FONT_CELL && r >= 0 && r < OS_FONT_CELL)
            {
                // Dividing by 17 maps coverage 0-255 onto 0-15: 255 gives 15 and 128 gives 7.
                SetTexel(sheet, c, r, static_cast<uint8_t>(g->bitmap.buffer[row * g->bitmap.pitch + col] / 17));
            }
        }
    }
    // FreeType gives the advance in 1/64 pixels; it is rounded up and two texels are added, so 800
    // becomes 13 + 2 = 15.
    const int32_t advance = static_cast<int32_t>((g->advance.x + 63) / 64) + 2;
    return advance > OS_FONT_CELL ? OS_FONT_CELL : advance;
}
}  // namespace

namespace
{
OSFontHeader* gLoaded = nullptr;  // the font OSInitFont loaded last
}  // namespace

extern "C"
{
    uint16_t OSGetFontEncode(void)
    {
        return SCGetLanguage() == SC_LANG_JAPANESE ? OS_FONT_ENCODE_SJIS : OS_FONT_ENCODE_ANSI;
    }

    int OSInitFont(OSFontHeader* font)
    {
        if (font == nullptr)
        {
            return 0;
        }
        font->magic = kMagic;
        font->encoding = OSGetFontEncode();
        font->cellSize = OS_FONT_CELL;
        font->sheetOffset = 32;
        font->sheetRowBytes = kSheetRowBytes;
        std::memset(reinterpret_cast<uint8_t*>(font) + font->sheetOffset, 0, kCellTiles * kSheetRowBytes);
        gLoaded = font;
        return 1;
    }

    const char* OSGetFontTexture(const char* string, void** image, int32_t* x, int32_t* y, int32_t* width)
    {
        // The font is the one OSInitFont loaded last; its sheet holds the latest glyph only.
        const uint8_t* c = reinterpret_cast<const uint8_t*>(string);
        const uint16_t encoding = OSGetFontEncode();
        // A lead byte just before the terminator counts as one byte, so the returned pointer stops
        // at the terminator; iconv rejects the half character and the code point is 0.
        const size_t bytes = encoding == OS_FONT_ENCODE_SJIS && IsLeadByte(c[0]) && c[1] != 0 ? 2 : 1;
        const uint32_t u = encoding == OS_FONT_ENCODE_SJIS ? (c[0] < 0x80 ? c[0] : FromShiftJis(c, bytes)) : c[0];
        *x = 0;
        *y = 0;
        if (gLoaded == nullptr || gLoaded->magic != kMagic)
        {
            *image = nullptr;
            *width = 0;
            return string + bytes;
        }
        uint8_t* sheet = reinterpret_cast<uint8_t*>(gLoaded) + gLoaded->sheetOffset;
        *image = sheet;
        *width = DrawGlyph(sheet, gLoaded->encoding, u);
        return string + bytes;
    }
}

namespace platform
{
namespace os
{
uint8_t FontTexel(const void* sheet, int32_t x, int32_t y, int32_t c, int32_t r)
{
    // The same layout as in SetTexel, but for a cell that may start anywhere in the sheet.
    const int32_t col = x + c, row = y + r;
    const uint8_t b = static_cast<const uint8_t*>(
        sheet)[(row / 8) * kSheetRowBytes + (col / 8) * 32 + (row % 8) * 4 + (col % 8) / 2];
    return (col % 2) == 0 ? static_cast<uint8_t>(b >> 4) : static_cast<uint8_t>(b & 0x0F);
}

const char* FontFile(uint16_t encoding)
{
    std::lock_guard<std::mutex> hold(TheFonts().lock);
    return Face(encoding) != nullptr ? kFontFiles[encoding == OS_FONT_ENCODE_SJIS ? 1 : 0] : "";
}
}  // namespace os
}  // namespace platform
