// Texts (UIDTYPE_TEXT): head; command count 48; command-table offset 52; the table (one item offset per
// command) and the command records after it. A record starts with its run-time type word (7-20); the
// fields after it are those of the engine's command classes. Strings are UTF-8 unless said.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace lub
{
struct TextCommandSpec
{
    uint32_t mType = 0;
    uint32_t mWord = 0;          // argument index, palette index, or the bits of a scale
    std::string mName;           // font or text name (types 7 and 15); empty: none
    std::string mString;         // UTF-8 string (20), format string (13, 14)
    std::u16string mUcs2;        // UCS-2 string (19)
    uint8_t maColors[16] = {};   // type 11
    uint32_t mCharCountOverride = 0xFFFFFFFFu;  // damaged records in tests: a stored count that lies
};

TextCommandSpec TextString(const std::string& utf8);
TextCommandSpec TextUcs2(const std::u16string& units);
TextCommandSpec TextFont(const std::string& fontName);
TextCommandSpec TextColor(uint32_t paletteIndex);
TextCommandSpec TextScale(float scale);
TextCommandSpec TextArgument(uint32_t type, uint32_t argument, const std::string& format = "");
TextCommandSpec TextInclude(const std::string& textName);

Item& AddText(LoadUnitBuilder& lu, const std::string& name, const std::vector<TextCommandSpec>& commands,
              ImageKind image = kLanguageImage);

// A font item from a TrueType file rasterised at `pixelSize` for the code points given (the glyph
// atlas becomes an I8 texture named `textureName`, written too); metrics are fractions of a screen of
// screenWidth x screenHeight. Code points up to 127 are indexed directly, others through pairs. False
// with a message when the font cannot be read.
bool AddTrueTypeFont(LoadUnitBuilder& lu, const std::string& name, const std::string& fontFile,
                     uint32_t pixelSize, const std::u16string& codePoints, const std::string& textureName,
                     const std::string& paletteName, std::string* error, ImageKind image = kGeneralImage,
                     float screenWidth = 640.0f, float screenHeight = 480.0f);
// The DejaVu Sans file Debian installs, or empty when it is not there.
std::string FindDejaVuSans();
}  // namespace lub
