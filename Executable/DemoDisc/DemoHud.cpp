/*
 * Puts a palette, a font and a coloured subtitle into the given load unit. The palette goes in
 * first and the font names it; if the font fails, the palette stays but no subtitle is added.
 */
#include "Executable/DemoDisc/DemoHud.h"

#include <string>

#include "Tools/LoadUnitBuilder/TextWriters.h"

bool AddDemoHud(lub::LoadUnitBuilder& start, std::string* error)
{
    // White, then a warm yellow for the subtitle.
    lub::AddQuadPalette(start, "hudcolours",
                        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFE080FFu, 0xFFE080FFu,
                         0xFFE080FFu, 0xFFE080FFu});
    std::u16string printable;
    // Codes 0x20 to 0x7E, 95 characters; the font call appends two more.
    for (char16_t c = 0x20; c < 0x7F; ++c)
    {
        printable.push_back(c);
    }
    const std::string file = lub::FindDejaVuSans();
    if (file.empty() || !lub::AddTrueTypeFont(start, "hudfont", file, 18, printable + u"\u00E9\u2014",
                                              "hudfont_atlas", "hudcolours", error))
    {
        // Without a font file the writer is never called, so *error must come in empty to receive
        // this text.
        if (error->empty())
        {
            *error = "the DejaVu Sans font is not installed";
        }
        return false;
    }
    lub::AddText(start, "subtitle",
                 {lub::TextColor(1),
                  lub::TextString("The drones patrol the field while the director's camera sweeps to and fro; "
                                  "every few seconds some are made, parented, messaged and killed.")},
                 lub::kGeneralImage);
    return true;
}
