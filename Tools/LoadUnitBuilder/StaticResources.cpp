// The records of the engine's own content (textures, palettes, quad palettes, fonts), and games and the engine's
// built-in load units written from a description text. One directive per line,
// '#' starts a comment, words are separated by blanks:
//   game <G>                                   the game (first line of a game; the built-in units have none)
//   loadunit <name> <index> [<parent index>]   starts a load unit (the built-in description has one)
//   compressed <general|language>              that image is written only in its compressed form
//   item <type> <name> <general|language|logic> <size> [<hex word>...]
//                                              an item with its head; the words from byte 48 on
//   entry <type> <name> <hex word>             a data entry without an item (a null or kept word)
//   language <LN>                              text language of the locale image ("EN")
//   secondname <text>                          second header name field
//   refcounter <name>                          the sound reference counter (item 0 of type 19)
//   texture <name> <general|language> <w> <h> checker <RRGGBBAA> <RRGGBBAA>
//                                              an RGBA8 texture, 4 bytes per pixel, checkered by 4x4 cells
//   quadpalette <name> <general|language> <RRGGBBAA>...   four colours per entry
//   glyph <code point> <row>...                a glyph bitmap for the next font: rows top down, 'X' lit and
//                                              '.' dark; drawn one pixel in from the cell's left edge
//   font <name> <general|language> <texture> <palette> <cell> <columns> <first> <last>
//                                              a font with its glyph atlas texture (I8, 1 byte per pixel),
//                                              one cell x cell glyph per code point first..last (a code
//                                              point without a glyph gets an outlined box)
// A game's logic and objects:
//   logicmodule <file>                         the load unit's logic module (a file that
//                                              pack_logic_module wrote; relative to the module folder)
//   logiccode <name> [<functions>]             a logic code resource: the module's functions <name>Constructor,
//                                              <name>Destructor and <name>Register, or those the comma list
//                                              of constructor, destructor and register names
//   logiclibrary <name> <code resource>        a logic library, registered and constructed as its load unit loads
//   definition <name> [<code resource>]        a game-object definition and its proxy of the same name
//   object <name> <definition> <x> <y> <z>     a placed game object at that position, running its
//                                              definition's logic
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

#include "Libraries/Base/Memory/MMAlign.h"
#include "Tools/LoadUnitBuilder/GameObjectWriter.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"
#include "Tools/LoadUnitBuilder/LogicCodeWriter.h"

namespace lub
{

const char kDescriptionDirectives[] =
    "game, loadunit, compressed, item, entry, language, secondname, refcounter, texture, quadpalette, glyph, "
    "font, logicmodule, logiccode, logiclibrary, definition, object";

namespace
{

// Hardware texture formats written into the texture record.
constexpr uint32_t kFormatI8 = 0x1;
constexpr uint32_t kFormatRGBA8 = 0x6;

uint32_t ParseColour(const std::string& word)
{
    if (word.size() != 8 || word.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    {
        throw std::invalid_argument("colour \"" + word + "\" is not RRGGBBAA");
    }
    return static_cast<uint32_t>(std::stoul(word, nullptr, 16));
}

uint32_t ParseNumber(const std::string& word)
{
    if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos)
    {
        throw std::invalid_argument("\"" + word + "\" is not a number");
    }
    return static_cast<uint32_t>(std::stoul(word));
}

ImageKind ParseImage(const std::string& word)
{
    if (word == "general")
    {
        return kGeneralImage;
    }
    if (word == "language")
    {
        return kLanguageImage;
    }
    throw std::invalid_argument("image \"" + word + "\" is neither general nor language");
}

typedef std::map<uint32_t, std::vector<std::string>> GlyphMap;

// Draws a glyph into its cell of the atlas; without a bitmap, an outlined box.
void DrawGlyph(std::vector<uint8_t>& pixels, uint32_t width, uint32_t x0, uint32_t y0, uint32_t cell,
               const std::vector<std::string>* rows)
{
    if (rows == nullptr)
    {
        for (uint32_t y = 1; y + 1 < cell; ++y)
        {
            for (uint32_t x = 1; x + 1 < cell; ++x)
            {
                if (x == 1 || y == 1 || x + 2 == cell || y + 2 == cell)
                {
                    pixels[(y0 + y) * width + x0 + x] = 0xFF;
                }
            }
        }
        return;
    }
    for (uint32_t y = 0; y < rows->size(); ++y)
    {
        const std::string& row = (*rows)[y];
        for (uint32_t x = 0; x < row.size(); ++x)
        {
            if (row[x] == 'X')
            {
                pixels[(y0 + y) * width + x0 + 1 + x] = 0xFF;
            }
        }
    }
}

void AddFont(LoadUnitBuilder& lu, const std::string& name, ImageKind image, const std::string& textureName,
             const std::string& paletteName, uint32_t cell, uint32_t columns, uint32_t first, uint32_t last,
             const GlyphMap& glyphMap)
{
    if (cell < 4 || columns == 0 || last < first || last > 0xFFFF)
    {
        throw std::invalid_argument("font \"" + name + "\" has a bad cell, column count or code range");
    }
    for (const auto& glyph : glyphMap)
    {
        for (const std::string& row : glyph.second)
        {
            if (glyph.second.size() > cell || row.size() + 1 > cell)
            {
                throw std::invalid_argument("glyph " + std::to_string(glyph.first) +
                                            " does not fit the cell");
            }
        }
    }
    const uint32_t glyphs = last - first + 1;
    const uint32_t rows = (glyphs + columns - 1) / columns;
    const uint32_t width = columns * cell;
    const uint32_t height = rows * cell;
    std::vector<uint8_t> pixels(width * height, 0);
    for (uint32_t g = 0; g < glyphs; ++g)
    {
        auto glyph = glyphMap.find(first + g);
        DrawGlyph(pixels, width, (g % columns) * cell, (g / columns) * cell, cell,
                  glyph != glyphMap.end() ? &glyph->second : nullptr);
    }
    AddTexture(lu, textureName, width, height, 1, kFormatI8, TileTexels(pixels, width, height, kFormatI8), image);

    // Metrics are fractions of a 640 x 480 screen.
    const float screenW = 640.0f;
    const float screenH = 480.0f;
    Item& font = lu.AddItem(UIDTYPE_FONT, name, 104, image);
    font.SetU32(48, glyphs);
    font.SetU32(56, last + 1);  // index length: words 0 to last, no pairs
    font.SetU32(60, last);      // highest direct code
    font.SetF32(64, cell / screenW);
    font.SetF32(68, cell / screenH);
    font.SetF32(72, 1.0f / screenW);
    std::vector<uint8_t> table(glyphs * 48, 0);
    for (uint32_t g = 0; g < glyphs; ++g)
    {
        const float values[7] = {float((g % columns) * cell) / width,
                                 float((g / columns) * cell) / height,
                                 float(cell) / width,
                                 float(cell) / height,
                                 cell / screenW,
                                 cell / screenH,
                                 0.0f};
        std::memcpy(&table[g * 48], values, sizeof(values));
    }
    font.SetOffset(76, font.Append(table.data(), table.size(), 4));
    std::vector<uint16_t> index(last + 1, 0);  // codes below first draw glyph 0
    for (uint32_t c = first; c <= last; ++c)
    {
        index[c] = static_cast<uint16_t>(c - first);
    }
    font.SetOffset(80, font.Append(index.data(), index.size() * 2, 4));
    font.SetHashRef(84, UIDTYPE_TEXTURE, textureName);
    font.SetHashRef(100, UIDTYPE_QUAD_PALETTE, paletteName);
    font.Resize(memory::RoundUp32(font.GetSize()));
}

}  // namespace

namespace
{

ImageKind ParseAnyImage(const std::string& word)
{
    return word == "logic" ? kLogicCodeImage : ParseImage(word);
}

uint32_t ParseHex(const std::string& word)
{
    if (word.empty() || word.size() > 8 ||
        word.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    {
        throw std::invalid_argument("\"" + word + "\" is not a hexadecimal word");
    }
    return static_cast<uint32_t>(std::stoul(word, nullptr, 16));
}

float ParseCoordinate(const std::string& word)
{
    size_t used = 0;
    float value = 0.0f;
    try
    {
        value = std::stof(word, &used);
    }
    catch (const std::exception&)
    {
        used = 0;
    }
    if (used == 0 || used != word.size() || !(value == value) || value > 1e30f || value < -1e30f)
    {
        throw std::invalid_argument("\"" + word + "\" is not a coordinate");
    }
    return value;
}

// Runs every directive of the description into game. With single, the text names one load unit and
// no game. Logic modules are read from moduleFolder (when their path is relative).
void ParseDescription(const std::string& description, GameBuilder& game, bool single, int* number,
                      const std::string& moduleFolder = std::string())
{
    std::istringstream lines(description);
    std::string line;
    LoadUnitBuilder* lu = nullptr;
    GlyphMap glyphs;
    std::map<std::string, std::string> definitionCode;  // of this load unit: definition to code resource
    bool named = single;
    while (std::getline(lines, line))
    {
        ++*number;
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
        {
            line.erase(hash);
        }
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
        {
            w.push_back(word);
        }
        if (w.empty())
        {
            continue;
        }
        auto need = [&](size_t least, size_t most)
        {
            if (w.size() < least || w.size() > most)
            {
                throw std::invalid_argument("\"" + w[0] + "\" takes " + std::to_string(least - 1) +
                                            (most != least ? " or more" : "") + " words");
            }
            if (!named)
            {
                throw std::invalid_argument("\"game\" must come first");
            }
            if (lu == nullptr && w[0] != "loadunit")
            {
                throw std::invalid_argument("\"loadunit\" must come first");
            }
        };
        if (w[0] == "game")
        {
            if (single || named || w.size() != 2)
            {
                throw std::invalid_argument(single ? "the built-in load units belong to no game"
                                                   : "\"game\" takes one name and comes once");
            }
            game = GameBuilder(w[1]);
            named = true;
        }
        else if (w[0] == "loadunit")
        {
            need(3, single ? 3 : 4);
            if (single && lu != nullptr)
            {
                throw std::invalid_argument("only one \"loadunit\"");
            }
            const uint16_t parent =
                w.size() == 4 ? static_cast<uint16_t>(ParseNumber(w[3])) : lip::kNoParentIndex;
            lu = &game.AddLoadUnit(w[1], static_cast<uint16_t>(ParseNumber(w[2])), parent);
            definitionCode.clear();
        }
        else if (w[0] == "language")
        {
            need(2, 2);
            lu->SetLanguage(ToUpper(w[1]));
        }
        else if (w[0] == "secondname")
        {
            need(2, 2);
            lu->SetSecondName(w[1]);
        }
        else if (w[0] == "refcounter")
        {
            need(2, 2);
            lu->AddSoundRefCounter(w[1]);
        }
        else if (w[0] == "compressed")
        {
            need(2, 2);
            lu->SetCompressedOnly(ParseImage(w[1]), true);
        }
        else if (w[0] == "item")
        {
            need(5, 5 + 1024);
            const size_t size = ParseNumber(w[4]);
            Item& item = lu->AddItem(ParseNumber(w[1]), w[2], size, ParseAnyImage(w[3]));
            for (size_t i = 5; i < w.size(); ++i)
            {
                item.SetU32(48 + (i - 5) * 4, ParseHex(w[i]));
            }
        }
        else if (w[0] == "entry")
        {
            need(4, 4);
            lu->AddEntry(ParseNumber(w[1]), w[2], ParseHex(w[3]));
        }
        else if (w[0] == "texture")
        {
            need(8, 8);
            if (w[5] != "checker")
            {
                throw std::invalid_argument("texture pattern \"" + w[5] + "\" is not checker");
            }
            const uint32_t width = ParseNumber(w[3]);
            const uint32_t height = ParseNumber(w[4]);
            const uint32_t colours[2] = {ParseColour(w[6]), ParseColour(w[7])};
            std::vector<uint8_t> pixels(width * height * 4);
            for (uint32_t y = 0; y < height; ++y)
            {
                for (uint32_t x = 0; x < width; ++x)
                {
                    const uint32_t c = colours[((x / 4) + (y / 4)) & 1];
                    uint8_t* px = &pixels[(y * width + x) * 4];
                    px[0] = uint8_t(c >> 24);
                    px[1] = uint8_t(c >> 16);
                    px[2] = uint8_t(c >> 8);
                    px[3] = uint8_t(c);
                }
            }
            AddTexture(*lu, w[1], width, height, 4, kFormatRGBA8, TileTexels(pixels, width, height, kFormatRGBA8),
                       ParseImage(w[2]));
        }
        else if (w[0] == "quadpalette")
        {
            need(7, 3 + 4 * 1024);
            if ((w.size() - 3) % 4 != 0)
            {
                throw std::invalid_argument("\"quadpalette\" takes a name, an image and 4 colours per entry");
            }
            std::vector<uint32_t> colours;
            for (size_t i = 3; i < w.size(); ++i)
            {
                colours.push_back(ParseColour(w[i]));
            }
            AddQuadPalette(*lu, w[1], colours, ParseImage(w[2]));
        }
        else if (w[0] == "glyph")
        {
            need(3, 3 + 64);
            std::vector<std::string> rows(w.begin() + 2, w.end());
            for (const std::string& row : rows)
            {
                if (row.find_first_not_of("X.") != std::string::npos)
                {
                    throw std::invalid_argument("glyph row \"" + row + "\" holds more than 'X' and '.'");
                }
            }
            glyphs[ParseNumber(w[1])] = rows;
        }
        else if (w[0] == "font")
        {
            need(9, 9);
            AddFont(*lu, w[1], ParseImage(w[2]), w[3], w[4], ParseNumber(w[5]), ParseNumber(w[6]),
                    ParseNumber(w[7]), ParseNumber(w[8]), glyphs);
            glyphs.clear();
        }
        else if (w[0] == "logicmodule")
        {
            need(2, 2);
            const std::string path =
                w[1][0] == '/' || moduleFolder.empty() ? w[1] : moduleFolder + "/" + w[1];
            std::vector<uint8_t> module;
            if (!ReadFileBytes(path, &module) || module.empty())
            {
                throw std::invalid_argument("cannot read the logic module \"" + path + "\"");
            }
            lu->SetLogicModule(module);
        }
        else if (w[0] == "logiccode")
        {
            need(2, 3);
            // Which of the three functions the module has: all by default.
            const std::string has = w.size() == 3 ? "," + w[2] + "," : ",constructor,destructor,register,";
            for (size_t at = 1; at < has.size(); at = has.find(',', at) + 1)
            {
                const std::string name = has.substr(at, has.find(',', at) - at);
                if (name != "constructor" && name != "destructor" && name != "register")
                {
                    throw std::invalid_argument("\"" + name + "\" is none of constructor, destructor and register");
                }
            }
            auto entry = [&has](const char* name)
            {
                const bool listed = has.find(std::string(",") + name + ",") != std::string::npos;
                return listed ? kLogicEntryByName : kLogicEntryNone;
            };
            AddLogicCodeResource(*lu, w[1], entry("constructor"), entry("destructor"), entry("register"));
        }
        else if (w[0] == "logiclibrary")
        {
            need(3, 3);
            AddLogicLibrary(*lu, w[1], w[2]);
        }
        else if (w[0] == "definition")
        {
            need(2, 3);
            GameObjectDefinitionDesc definition;
            definition.mCodeResource = w.size() == 3 ? w[2] : std::string();
            AddGameObjectDefinition(*lu, w[1], definition);
            AddGameObjectDefinitionProxy(*lu, w[1], w[1]);
            definitionCode[w[1]] = definition.mCodeResource;
        }
        else if (w[0] == "object")
        {
            need(6, 6);
            GameObjectInstanceDesc placed;
            placed.mProxy = w[2];
            const auto definition = definitionCode.find(w[2]);
            if (definition == definitionCode.end())
            {
                throw std::invalid_argument("\"object\" names definition \"" + w[2] +
                                            "\", which no \"definition\" of this load unit made");
            }
            placed.mCodeResource = definition->second;
            for (int i = 0; i < 3; ++i)
            {
                placed.mMatrix[12 + i] = ParseCoordinate(w[3 + i]);
            }
            AddGameObjectInstance(*lu, w[1], placed);
        }
        else
        {
            throw std::invalid_argument("unknown directive \"" + w[0] + "\"; the directives are " +
                                        kDescriptionDirectives + " (lubuilder_cli --help describes them)");
        }
    }
    if (!named)
    {
        throw std::invalid_argument("no \"game\"");
    }
    if (lu == nullptr)
    {
        throw std::invalid_argument("no \"loadunit\"");
    }
}

}  // namespace

bool BuildStaticResources(const std::string& description, std::vector<uint8_t>* neutral,
                          std::vector<uint8_t>* locale, std::string* error)
{
    int number = 0;
    try
    {
        GameBuilder game("ENGINE");
        ParseDescription(description, game, true, &number);
        const LoadUnitBuilder& lu = *game.GetLoadUnit(0);
        *neutral = lu.BuildImage(kGeneralImage);
        *locale = lu.BuildImage(kLanguageImage);
    }
    catch (const std::exception& e)
    {
        if (error != nullptr)
        {
            *error = "line " + std::to_string(number) + ": " + e.what();
        }
        return false;
    }
    return true;
}

bool WriteGameFromDescription(const std::string& description, const std::string& root, std::string* error,
                              const std::string& moduleFolder)
{
    int number = 0;
    try
    {
        GameBuilder game("GAME");
        ParseDescription(description, game, false, &number, moduleFolder);
        return game.WriteGame(root, error);
    }
    catch (const std::exception& e)
    {
        if (error != nullptr)
        {
            *error = "line " + std::to_string(number) + ": " + e.what();
        }
        return false;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Records of the engine's own content

uint32_t TexelBits(uint32_t format)
{
    switch (format)
    {
        case 0x0:  // I4
        case 0x8:  // C4
            return 4;
        case 0x1:  // I8
        case 0x2:  // IA4
        case 0x9:  // C8
            return 8;
        case 0x3:  // IA8
        case 0x4:  // RGB565
        case 0x5:  // RGB5A3
        case 0xA:  // C14X2
            return 16;
        case 0x6:  // RGBA8
            return 32;
        default:
            return 0;
    }
}

std::vector<uint8_t> TileTexels(const std::vector<uint8_t>& linear, uint32_t width, uint32_t height, uint32_t format)
{
    const uint32_t bits = TexelBits(format);
    if (bits == 0)
    {
        throw std::logic_error("lub: the builder lays out no texels of format " + std::to_string(format));
    }
    const uint32_t texelBytes = bits <= 8 ? 1 : bits / 8;
    if (linear.size() != (size_t)width * height * texelBytes)
    {
        throw std::logic_error("lub: the linear image has the wrong size");
    }
    const uint32_t tileW = bits == 16 || bits == 32 ? 4 : 8;
    const uint32_t tileH = bits == 4 ? 8 : 4;
    const uint32_t tilesX = (width + tileW - 1) / tileW, tilesY = (height + tileH - 1) / tileH;
    const uint32_t tileBytes = bits == 32 ? 64 : 32;
    std::vector<uint8_t> out((size_t)tilesX * tilesY * tileBytes, 0);
    auto texel = [&](uint32_t x, uint32_t y, uint32_t b) -> uint8_t
    { return x < width && y < height ? linear[((size_t)y * width + x) * texelBytes + b] : 0; };
    size_t at = 0;
    for (uint32_t ty = 0; ty < tilesY; ++ty)
    {
        for (uint32_t tx = 0; tx < tilesX; ++tx)
        {
            for (uint32_t y = 0; y < tileH; ++y)
            {
                for (uint32_t x = 0; x < tileW; ++x)
                {
                    const uint32_t px = tx * tileW + x, py = ty * tileH + y;
                    const uint32_t i = y * tileW + x;
                    if (bits == 4)
                    {
                        const uint8_t v = (uint8_t)(texel(px, py, 0) & 0x0F);
                        out[at + i / 2] |= (uint8_t)(i % 2 == 0 ? v << 4 : v);
                    }
                    else if (bits == 32)
                    {
                        // R, G, B, A texels: alpha and red in the first half, green and blue in the second.
                        out[at + i * 2] = texel(px, py, 3);
                        out[at + i * 2 + 1] = texel(px, py, 0);
                        out[at + 32 + i * 2] = texel(px, py, 1);
                        out[at + 32 + i * 2 + 1] = texel(px, py, 2);
                    }
                    else
                    {
                        for (uint32_t b = 0; b < texelBytes; ++b)
                        {
                            out[at + i * texelBytes + b] = texel(px, py, b);
                        }
                    }
                }
            }
            at += tileBytes;
        }
    }
    return out;
}

Item& AddTexture(LoadUnitBuilder& lu, const std::string& name, uint32_t width, uint32_t height,
                 uint32_t bytesPerPixel, uint32_t hardwareFormat, const std::vector<uint8_t>& pixels,
                 ImageKind image, uint32_t mipLevels, uint32_t paletteUid)
{
    Item& item = lu.AddItem(UIDTYPE_TEXTURE, name, kTextureRecordSize, image);
    item.SetString(64, name, 32);
    item.SetU32(96, 0);
    item.SetU32(100, mipLevels);
    item.SetU32(108, width);
    item.SetU32(112, height);
    item.SetU32(116, bytesPerPixel);
    item.SetU32(120, paletteUid);
    item.SetU32(156, hardwareFormat);
    item.SetU32(160, 0);
    const uint32_t at = item.Append(pixels.data(), pixels.size(), 32);
    item.SetOffset(104, at);
    item.Resize(memory::RoundUp32(item.GetSize()));
    return item;
}

Item& AddPalette(LoadUnitBuilder& lu, const std::string& name, const std::vector<std::vector<uint32_t>>& frames,
                 const std::vector<uint16_t>& tlut, ImageKind image)
{
    const uint32_t perFrame = frames.empty() ? 0 : static_cast<uint32_t>(frames[0].size());
    for (const auto& frame : frames)
    {
        if (frame.size() != perFrame)
        {
            throw std::logic_error("lub: every palette frame has the same number of colours");
        }
    }
    Item& item = lu.AddItem(UIDTYPE_PALETTE, name, kPaletteRecordSize, image);
    item.SetU32(64, 0);
    item.SetU32(68, static_cast<uint32_t>(frames.size()));
    item.SetU32(72, perFrame);
    item.SetU32(76, 0);
    item.SetU32(88, 0);
    item.SetU32(92, static_cast<uint32_t>(tlut.size()));
    // The frame table and the TLUT each end in a zero entry, so that an empty one still has bytes of its own.
    const std::vector<uint32_t> table(frames.size() + 1, 0);
    const uint32_t tableAt = item.Append(table.data(), table.size() * 4, 4);
    item.SetOffset(84, tableAt);
    for (size_t f = 0; f < frames.size(); ++f)
    {
        item.SetOffset(tableAt + f * 4, item.Append(frames[f].data(), frames[f].size() * 4, 4));
    }
    std::vector<uint16_t> entries(tlut);
    entries.push_back(0);
    item.SetOffset(96, item.Append(entries.data(), entries.size() * 2, 32));
    item.Resize(memory::RoundUp32(item.GetSize()));
    return item;
}

Item& AddQuadPalette(LoadUnitBuilder& lu, const std::string& name, const std::vector<uint32_t>& colours,
                     ImageKind image)
{
    if (colours.size() % 4 != 0)
    {
        throw std::logic_error("lub: a quad palette entry has four colours");
    }
    const uint32_t count = static_cast<uint32_t>(colours.size() / 4);
    Item& item = lu.AddItem(UIDTYPE_QUAD_PALETTE, name, 64 + count * 40, image);
    item.SetU32(48, count);
    item.SetOffset(52, 64);
    for (uint32_t e = 0; e < count; ++e)
    {
        const uint32_t entry = 64 + e * 40;
        for (uint32_t c = 0; c < 4; ++c)
        {
            // Channel bytes 0 to 3 in memory order: R, G, B, A of 0xRRGGBBAA.
            const uint32_t rgba = colours[e * 4 + c];
            const uint8_t channels[4] = {uint8_t(rgba >> 24), uint8_t(rgba >> 16), uint8_t(rgba >> 8),
                                         uint8_t(rgba)};
            item.SetBytes(entry + c * 4, channels, 4);
        }
        item.SetU32(entry + 28, e);
        item.SetU32(entry + 32, e);
        item.SetU32(entry + 36, e);
    }
    return item;
}

}  // namespace lub
