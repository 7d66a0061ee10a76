// Stand-in for the console's built-in (ROM) font: the two fonts the console carries, one in its 8-bit
// Western encoding (ISO 8859-1) and one in Shift-JIS, whichever the console's language asks for. Glyphs
// are 24 x 24 cells of 4-bit texels in the console's tiled layout (3 x 3 tiles of 8 x 8 texels, 32 bytes a
// tile, 2048 bytes a row of tiles). They are drawn on demand from TrueType fonts of the host (DejaVu Sans
// for the Western font, IPA Gothic for the Japanese one); without the font file a glyph is an outlined box.
#pragma once

#include <cstdint>

#define OS_FONT_ENCODE_ANSI 0u
#define OS_FONT_ENCODE_SJIS 1u
#define OS_FONT_SIZE_ANSI 0x20120u
#define OS_FONT_SIZE_SJIS 0x120F00u
#define OS_FONT_CELL 24

extern "C"
{
    // The header at the start of the buffer a font is loaded into; the glyph sheet follows it.
    struct OSFontHeader
    {
        uint32_t magic;
        uint16_t encoding;
        uint16_t cellSize;  // texels a side
        uint32_t sheetOffset;  // from the header
        uint32_t sheetRowBytes;
    };

    // The encoding of the console's font: Shift-JIS on a Japanese console, else the Western one.
    uint16_t OSGetFontEncode(void);
    // Loads the font of that encoding into a buffer of OS_FONT_SIZE_ANSI or OS_FONT_SIZE_SJIS bytes.
    int OSInitFont(OSFontHeader* font);
    // The glyph of the character at `string` (one byte, or two for a Shift-JIS lead byte): its sheet in
    // *image, its cell's texel position in the sheet, its advance in texels (0 for a character the font has
    // no glyph for). Returns the next character. The glyph stays in the sheet until the next call.
    const char* OSGetFontTexture(const char* string, void** image, int32_t* x, int32_t* y, int32_t* width);
}

namespace platform
{
namespace os
{
// Tests: the texel (0-15) at column c, row r of a glyph's cell in a sheet.
uint8_t FontTexel(const void* sheet, int32_t x, int32_t y, int32_t c, int32_t r);
// Tests and tools: the font files in use (empty: none found).
const char* FontFile(uint16_t encoding);
}  // namespace os
}  // namespace platform
