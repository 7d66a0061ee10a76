/*
 * Turns text command lists and TrueType fonts into items of a load unit. The small helpers each
 * fill one command spec, and AddText serialises a list of them into a text item, where an offset
 * table leads to records of varying length. AddTrueTypeFont rasterises glyphs into one atlas,
 * writes that as a texture, then adds a font item that refers to the texture by name. Both writers
 * append data first and patch offsets and hash references afterwards, because a position is known
 * only once the bytes are in the item.
 */
#include "Tools/LoadUnitBuilder/TextWriters.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <map>
#include <sys/stat.h>

#include "Engine/framework/Database/Text/Text.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Memory/MMAlign.h"

namespace lub
{
namespace
{
constexpr uint32_t kFormatI8 = 0x1;  // the hardware's 8-bit intensity format
}

TextCommandSpec TextString(const std::string& utf8)
{
    TextCommandSpec c;
    c.mType = database::TEXTCMD_STRING_UTF8;
    c.mString = utf8;
    return c;
}

// Length is later taken in 16-bit units, so a surrogate pair counts as two.
TextCommandSpec TextUcs2(const std::u16string& units)
{
    TextCommandSpec c;
    c.mType = database::TEXTCMD_STRING_UCS2;
    c.mUcs2 = units;
    return c;
}

TextCommandSpec TextFont(const std::string& fontName)
{
    TextCommandSpec c;
    c.mType = database::TEXTCMD_FONT;
    c.mName = fontName;
    return c;
}

TextCommandSpec TextColor(uint32_t paletteIndex)
{
    TextCommandSpec c;
    c.mType = database::TEXTCMD_COLOR;
    c.mWord = paletteIndex;
    return c;
}

TextCommandSpec TextScale(float scale)
{
    TextCommandSpec c;
    c.mType = database::TEXTCMD_SCALE;
    // Keeps the float's bit pattern instead of converting its value: 1.0f is stored as 0x3F800000.
    std::memcpy(&c.mWord, &scale, 4);
    return c;
}

// The caller picks the type. AddText writes the format only for the two string argument types and
// ignores it for the others.
TextCommandSpec TextArgument(uint32_t type, uint32_t argument, const std::string& format)
{
    TextCommandSpec c;
    c.mType = type;
    c.mWord = argument;
    c.mString = format;
    return c;
}

TextCommandSpec TextInclude(const std::string& textName)
{
    TextCommandSpec c;
    c.mType = database::TEXTCMD_TEXT_ID;
    c.mName = textName;
    return c;
}

namespace
{
// Counts UTF-8 code points the way the engine's decoder steps over them.
uint32_t CountUtf8(const std::string& s)
{
    uint32_t n = 0;
    for (size_t i = 0; i < s.size();)
    {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        // The lead byte gives the step: 110xxxxx moves two bytes, 1110xxxx three, and any other
        // byte one. "aé" is three bytes, stepped as 1 + 2, and counts as 2.
        i += (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 1;
        ++n;
    }
    return n;
}
}  // namespace

// Each command becomes a record built in a local buffer, then appended; its references are patched
// in once its place in the item is known. Records follow the order of the commands, and so do the
// table entries.
Item& AddText(LoadUnitBuilder& lu, const std::string& name, const std::vector<TextCommandSpec>& commands,
              ImageKind image)
{
    Item& text = lu.AddItem(UIDTYPE_TEXT, name, 56, image);
    text.SetU32(48, static_cast<uint32_t>(commands.size()));
    if (commands.empty())
    {
        text.SetNull(52);
        return text;
    }
    // The table goes in zero-filled before the records to reserve its place; each entry is filled
    // as its record lands.
    const std::vector<uint8_t> table(commands.size() * 4, 0);
    const uint32_t tableAt = text.Append(table.data(), table.size(), 4);
    text.SetOffset(52, tableAt);
    for (size_t i = 0; i < commands.size(); ++i)
    {
        const TextCommandSpec& c = commands[i];
        std::vector<uint8_t> record(8, 0);
        std::memcpy(record.data(), &c.mType, 4);
        // Writes a word at a byte position, growing the record with zeros when it is too short.
        // The record length therefore follows from the last word written.
        auto word = [&](size_t at, uint32_t v) {
            if (record.size() < at + 4)
            {
                record.resize(at + 4, 0);
            }
            std::memcpy(&record[at], &v, 4);
        };
        uint32_t formatAt = 0;
        switch (c.mType)
        {
        case database::TEXTCMD_FONT:
        case database::TEXTCMD_TEXT_ID:
            // All ones stays in the record when the command has no name.
            word(4, 0xFFFFFFFFu);  // a hash reference, set below
            break;
        case database::TEXTCMD_RGBA_COLOR:
            record.resize(20, 0);
            std::memcpy(&record[4], c.maColors, 16);
            break;
        case database::TEXTCMD_RGBA_COLOR_ARG:
            // Six words: type, argument index and 16 zero bytes where the literal colour variant
            // is one word shorter.
            record.resize(24, 0);
            word(4, c.mWord);
            break;
        case database::TEXTCMD_FONT_ARG:
        case database::TEXTCMD_COLOR_ARG:
        case database::TEXTCMD_TEXT_ID_ARG:
            word(4, c.mWord);
            word(8, 0);
            break;
        case database::TEXTCMD_STRING_ARG:
        case database::TEXTCMD_STRING_PTR_ARG:
            word(4, c.mWord);
            word(8, 0);
            word(12, 0);
            // The format string is appended ahead of its record, with its terminating zero. Its
            // offset is held in formatAt until the record has a position.
            formatAt = text.Append(c.mString.c_str(), c.mString.size() + 1, 4);
            break;
        case database::TEXTCMD_STRING_UCS2:
        {
            const uint16_t n = static_cast<uint16_t>(
                c.mCharCountOverride != 0xFFFFFFFFu ? c.mCharCountOverride : c.mUcs2.size());
            // The header is six bytes here, type and a 16-bit unit count, so the characters start
            // at 6. No terminator is added.
            record.assign(6 + c.mUcs2.size() * 2, 0);
            std::memcpy(record.data(), &c.mType, 4);
            std::memcpy(&record[4], &n, 2);
            std::memcpy(&record[6], c.mUcs2.data(), c.mUcs2.size() * 2);
            break;
        }
        case database::TEXTCMD_STRING_UTF8:
        {
            // Two lengths are stored, bytes and then characters: "é" gives b = 2, n = 1 and a
            // record of 8 + 2 = 10 bytes. The override replaces just the character count, so the
            // byte count still matches the data.
            const uint16_t b = static_cast<uint16_t>(c.mString.size());
            const uint16_t n = static_cast<uint16_t>(
                c.mCharCountOverride != 0xFFFFFFFFu ? c.mCharCountOverride : CountUtf8(c.mString));
            record.assign(8 + c.mString.size(), 0);
            std::memcpy(record.data(), &c.mType, 4);
            std::memcpy(&record[4], &b, 2);
            std::memcpy(&record[6], &n, 2);
            std::memcpy(&record[8], c.mString.data(), c.mString.size());
            break;
        }
        default:
            // Commands with a single operand, such as palette index or scale bits, take eight
            // bytes.
            word(4, c.mWord);
            break;
        }
        const uint32_t at = text.Append(record.data(), record.size(), 4);
        text.SetOffset(tableAt + i * 4, at);
        if (c.mType == database::TEXTCMD_STRING_ARG || c.mType == database::TEXTCMD_STRING_PTR_ARG)
        {
            // Replaces the zero placeholder at 8 with the place of the format string appended
            // earlier.
            text.SetOffset(at + 8, formatAt);
        }
        if ((c.mType == database::TEXTCMD_FONT || c.mType == database::TEXTCMD_TEXT_ID) && !c.mName.empty())
        {
            text.SetHashRef(at + 4, c.mType == database::TEXTCMD_FONT ? UIDTYPE_FONT : UIDTYPE_TEXT, c.mName);
        }
    }
    text.Resize(memory::RoundUp32(text.GetSize()));
    return text;
}

std::string FindDejaVuSans()
{
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    struct stat st;
    // Tests that the path exists, not that it can be read as a font; AddTrueTypeFont reports that
    // failure itself.
    return stat(path, &st) == 0 ? path : "";
}

// Works in two passes over the glyphs: the first finds a common cell width, the second renders
// into the cells. The position of a glyph in glyphIndices is its number everywhere: atlas cell,
// table entry and index value. On failure nothing has been added to the load unit, and error must
// point to a string.
bool AddTrueTypeFont(LoadUnitBuilder& lu, const std::string& name, const std::string& fontFile,
                     uint32_t pixelSize, const std::u16string& codePoints, const std::string& textureName,
                     const std::string& paletteName, std::string* error, ImageKind image, float screenWidth,
                     float screenHeight)
{
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0)
    {
        *error = "the font library does not start";
        return false;
    }
    FT_Face face;
    if (FT_New_Face(library, fontFile.c_str(), 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, pixelSize) != 0)
    {
        // Closing the library also releases a face that opened but refused the pixel size, so both
        // failures can leave here.
        FT_Done_FreeType(library);
        *error = "cannot read the font \"" + fontFile + "\"";
        return false;
    }
    // FreeType metrics are in 1/64 pixel; the shift gives whole pixels.
    const int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
    const int lineHeight = static_cast<int>(face->size->metrics.height >> 6);
    // Glyph 0 is the font's own "missing" glyph; the others follow the code points in order.
    std::vector<uint32_t> glyphIndices = {0};
    std::vector<uint16_t> cps = {0};
    for (char16_t cp : codePoints)
    {
        // Repeated code points share one glyph. The search skips entry 0, which is a placeholder
        // and not a requested character.
        if (std::find(cps.begin() + 1, cps.end(), cp) == cps.end())
        {
            // A character the font lacks yields index 0, so it gets a cell of its own showing the
            // missing glyph.
            glyphIndices.push_back(FT_Get_Char_Index(face, cp));
            cps.push_back(cp);
        }
    }
    int cellW = 1;
    for (uint32_t g : glyphIndices)
    {
        if (FT_Load_Glyph(face, g, FT_LOAD_DEFAULT) == 0)
        {
            // The widest advance plus two pixels sets the width of every cell.
            cellW = std::max(cellW, static_cast<int>(face->glyph->advance.x >> 6) + 2);
        }
    }
    const uint32_t columns = 16;
    const uint32_t rows = static_cast<uint32_t>((glyphIndices.size() + columns - 1) / columns);
    const uint32_t width = (columns * cellW + 7) & ~7u;
    // With 20 glyphs and a line height of 19 there are 2 rows, 38 pixels, rounded up to 40.
    const uint32_t height = (rows * lineHeight + 3) & ~3u;
    std::vector<uint8_t> atlas(width * height, 0);
    std::vector<uint8_t> table(glyphIndices.size() * 48, 0);
    // Fallback used when the space is not among the code points or fails to load.
    float spaceAdvance = pixelSize / 3.0f;
    for (size_t g = 0; g < glyphIndices.size(); ++g)
    {
        if (FT_Load_Glyph(face, glyphIndices[g], FT_LOAD_RENDER) != 0)
        {
            // The glyph keeps its zeroed table entry and blank cell, so later glyphs keep their
            // numbers.
            continue;
        }
        const FT_GlyphSlot slot = face->glyph;
        const int advance = static_cast<int>(slot->advance.x >> 6);
        if (cps[g] == ' ')
        {
            spaceAdvance = static_cast<float>(advance);
        }
        const int x0 = static_cast<int>((g % columns) * cellW);
        const int y0 = static_cast<int>((g / columns) * lineHeight);
        for (unsigned r = 0; r < slot->bitmap.rows; ++r)
        {
            for (unsigned c = 0; c < slot->bitmap.width; ++c)
            {
                const int x = x0 + slot->bitmap_left + static_cast<int>(c);
                // bitmap_top is measured upwards from the baseline, which lies ascender rows below
                // the cell's top. With ascender 15 and bitmap_top 12 the bitmap starts at row 3.
                const int y = y0 + ascender - slot->bitmap_top + static_cast<int>(r);
                // Clips to the cell, so an overhanging glyph cannot draw into its neighbours or
                // beyond the atlas.
                if (x >= x0 && x < x0 + cellW && y >= y0 && y < y0 + lineHeight)
                {
                    // Source rows are pitch bytes apart, which may exceed the bitmap width.
                    atlas[y * width + x] = slot->bitmap.buffer[r * slot->bitmap.pitch + c];
                }
            }
        }
        // The first four values are fractions of the atlas: cell corner, advance and line height.
        // The next two give advance and line height as fractions of the screen. The rest of the
        // 48-byte entry stays zero.
        const float values[7] = {float(x0) / width,
                                 float(y0) / height,
                                 float(advance) / width,
                                 float(lineHeight) / height,
                                 advance / screenWidth,
                                 lineHeight / screenHeight,
                                 0.0f};
        std::memcpy(&table[g * 48], values, sizeof(values));
    }
    // The pixels and metrics are already copied out, so the face is no longer needed.
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    AddTexture(lu, textureName, width, height, 1, kFormatI8, TileTexels(atlas, width, height, kFormatI8), image);
    // Code points up to 127 directly; the rest as sorted pairs.
    const uint32_t direct = 127;
    // Characters that were not requested stay 0, which selects the missing glyph.
    std::vector<uint16_t> index(direct + 1, 0);
    // The map orders the pairs by code point, whatever order the caller gave.
    std::map<uint16_t, uint16_t> pairs;
    for (size_t g = 1; g < cps.size(); ++g)
    {
        if (cps[g] <= direct)
        {
            index[cps[g]] = static_cast<uint16_t>(g);
        }
        else
        {
            pairs[cps[g]] = static_cast<uint16_t>(g);
        }
    }
    for (const auto& p : pairs)
    {
        index.push_back(p.first);
        index.push_back(p.second);
    }
    Item& font = lu.AddItem(UIDTYPE_FONT, name, 104, image);
    font.SetU32(48, static_cast<uint32_t>(glyphIndices.size()));
    // This is the last index of the table, not its length: three pairs make 128 + 6 = 134 entries,
    // and 133 is stored.
    font.SetU32(56, static_cast<uint32_t>(direct + pairs.size() * 2));
    font.SetU32(60, direct);
    font.SetF32(64, spaceAdvance / screenWidth);
    font.SetF32(68, lineHeight / screenHeight);
    font.SetF32(72, 0.0f);
    font.SetOffset(76, font.Append(table.data(), table.size(), 4));
    font.SetOffset(80, font.Append(index.data(), index.size() * 2, 4));
    font.SetHashRef(84, UIDTYPE_TEXTURE, textureName);
    if (paletteName.empty())
    {
        // All ones marks a font without a palette.
        font.SetU32(100, 0xFFFFFFFFu);
    }
    else
    {
        font.SetHashRef(100, UIDTYPE_QUAD_PALETTE, paletteName);
    }
    font.Resize(memory::RoundUp32(font.GetSize()));
    return true;
}
}  // namespace lub
