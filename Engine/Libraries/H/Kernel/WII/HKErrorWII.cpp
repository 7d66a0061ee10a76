/*
 * Draws a disc or internal-memory message on black, writing the pixels with the CPU.
 * DisplayMessageWithRomFont runs the whole path: it detects the language, formats the text, loads
 * the built-in font, blanks the first frame buffer and hands over to DisplayMessage, which
 * measures the text, draws it and copies the picture to the second buffer. The language index, the
 * titles and the text buffer are static and shared, so calls must not overlap. A display has to be
 * installed beforehand; without one nothing is drawn.
 */
#include "Engine/Libraries/H/Kernel/WII/HKErrorWII.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "Libraries/Base/Memory/MMMemory.h"
#include "Platform/OS/OS.h"
#include "Platform/OS/OSFont.h"
#include "Platform/SC/SC.h"

// Null until Install is called. The pointer is not owned: the interface's destructor is protected,
// so the display cannot be deleted through it.
HKErrorScreenDisplay* HKErrorScreenDisplay::mspDisplay = nullptr;

namespace
{
// Language 0 in Shift-JIS, the others in ISO 8859-1: the encodings of the console's two fonts.
const char* const DISC_MESSAGES[HKErrorWII::kLanguageCount][HKErrorWII::kMessageCount] = {
    // Ja
    {
        "%s\x82\xCC\x83" "f\x83" "B\x83X\x83N\x82\xF0\x83Z\x83" "b\x83g\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "B",
        "Reading the disc...",
        "%s\x82\xCC\x83" "f\x83" "B\x83X\x83N\x82\xF0\x83Z\x83" "b\x83g\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "B",
        "\x83" "f\x83" "B\x83X\x83N\x82\xF0\x93\xC7\x82\xDF\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81" "B\x82\xAD\x82\xED\x82\xB5\x82\xAD\x82\xCDWii\x96{\x91\xCC\x82\xCC\x8E\xE6\x88\xB5\x90\xE0\x96\xBE\x8F\x91\x82\xF0\x82\xA8\x93\xC7\x82\xDD\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "B",
        "\x83G\x83\x89\x81[\x82\xAA\x94\xAD\x90\xB6\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81" "B\n\x83" "C\x83W\x83" "F\x83N\x83g\x83{\x83^\x83\x93\x82\xF0\x89\x9F\x82\xB5\x82\xC4\x83" "f\x83" "B\x83X\x83N\x82\xF0\x8E\xE6\x82\xE8\x8Fo\x82\xB5\x82\xC4\x82\xA9\x82\xE7\x81" "A\x96{\x91\xCC\x82\xCC\x93" "d\x8C\xB9\x82\xF0OFF\x82\xC9\x82\xB5\x82\xC4\x81" "A\x96{\x91\xCC\x82\xCC\x8E\xE6\x88\xB5\x90\xE0\x96\xBE\x8F\x91\x82\xCC\x8Ew\x8E\xA6\x82\xC9\x8F]\x82\xC1\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "B",
        "Wii\x96{\x91\xCC\x95\xDB\x91\xB6\x83\x81\x83\x82\x83\x8A\x82\xAA\x89\xF3\x82\xEA\x82\xDC\x82\xB5\x82\xBD\x81" "B\n\x82\xAD\x82\xED\x82\xB5\x82\xAD\x82\xCDWii\x96{\x91\xCC\x82\xCC\x8E\xE6\x88\xB5\x90\xE0\x96\xBE\x8F\x91\x82\xF0\x82\xA8\x93\xC7\x82\xDD\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "B",
        "Wii\x96{\x91\xCC\x95\xDB\x91\xB6\x83\x81\x83\x82\x83\x8A\x82\xCC\x8F\x91\x82\xAB\x8D\x9E\x82\xDD/\x93\xC7\x82\xDD\x8Fo\x82\xB5\x82\xAA\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81" "B\n\x82\xAD\x82\xED\x82\xB5\x82\xAD\x82\xCDWii\x96{\x91\xCC\x82\xCC\x8E\xE6\x88\xB5\x90\xE0\x96\xBE\x8F\x91\x82\xF0\x82\xA8\x93\xC7\x82\xDD\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "B",
        "Wii\x96{\x91\xCC\x95\xDB\x91\xB6\x83\x81\x83\x82\x83\x8A\x82\xCC\x8F\x91\x82\xAB\x8D\x9E\x82\xDD/\x93\xC7\x82\xDD\x8Fo\x82\xB5\x92\x86\x82\xC9\x83G\x83\x89\x81[\x82\xAA\x94\xAD\x90\xB6\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81" "B\n\x82\xAD\x82\xED\x82\xB5\x82\xAD\x82\xCDWii\x96{\x91\xCC\x82\xCC\x8E\xE6\x88\xB5\x90\xE0\x96\xBE\x8F\x91\x82\xF0\x82\xA8\x93\xC7\x82\xDD\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "B",
    },
    // En
    {
        "Please insert the\n%s disc.",
        "Reading the disc...",
        "Please insert the\n%s disc.",
        "The disc could not be read. Refer\nto the Wii Operations Manual for details.",
        "An error has occurred.\n\nPress the EJECT Button, remove the disc,\nand turn off the power to the console.\nPlease read the Wii Operations Manual\nfor further instructions.",
        "The Wii System Memory has been damaged.\nRefer to the Wii Operations Manual\nfor details.",
        "Could not access the Wii System Memory.\nRefer to the Wii Operations Manual\nfor details.",
        "An error occurred while accessing\nthe Wii System Memory.\n\nRefer to the Wii Operations Manual\nfor details.",
    },
    // De
    {
        "Bitte schiebe die\n%s-Disc ein.",
        "Spiel-Disc wird gelesen...",
        "Bitte schiebe die\n%s-Disc ein.",
        "Diese Disc kann nicht gelesen werden.\nBitte lies die Wii-Bedienungsanleitung,\num weitere Informationen zu erhalten.",
        "Ein Fehler ist aufgetreten.\n\nDr\xFC" "cke den Ausgabeknopf, entnimm die\nDisc und schalte die Wii-Konsole aus.\nBitte lies die Wii-Bedienungsanleitung,\num weitere Informationen zu erhalten.",
        "Der Speicher der Wii-Konsole ist\nbesch\xE4" "digt. Bitte lies die\nWii-Bedienungsanleitung, um weitere\nInformationen zu erhalten.",
        "Auf den Speicher der Wii-Konsole\nkonnte nicht zugegriffen werden.\nBitte lies die Wii-Bedienungsanleitung,\num weitere Informationen zu erhalten.",
        "Beim Zugriff auf den Speicher der\nWii-Konsole ist ein Fehler aufgetreten.\nBitte lies die Wii-Bedienungsanleitung,\num weitere Informationen zu erhalten.",
    },
    // Fr
    {
        "Veuillez ins\xE9rer le disque\n%s.",
        "Lecture du disque en cours...",
        "Veuillez ins\xE9rer le disque\n%s.",
        "Impossible de lire le disque.\nVeuillez vous r\xE9" "f\xE9rer au mode d'emploi Wii\npour plus de d\xE9tails.",
        "Une erreur est survenue.\n\nAppuyez sur le bouton EJECT, retirez le\ndisque et \xE9teignez la console. Veuillez\nvous r\xE9" "f\xE9rer au mode d'emploi Wii pour\nplus de d\xE9tails.",
        "La m\xE9moire de la console Wii est\nendommag\xE9" "e. Veuillez vous r\xE9" "f\xE9rer au\nmode d'emploi Wii pour plus de d\xE9tails.",
        "Impossible d'acc\xE9" "der \xE0 la m\xE9moire de\nla console Wii. Veuillez vous r\xE9" "f\xE9rer au\nmode d'emploi Wii pour plus de d\xE9tails.",
        "Une erreur est survenue lors de l'acc\xE8s\n\xE0 la m\xE9moire de la console Wii.\nVeuillez vous r\xE9" "f\xE9rer au mode d'emploi Wii\npour plus de d\xE9tails.",
    },
    // Es
    {
        "Inserta el disco de\n%s.",
        "Leyendo el disco de juego...",
        "Inserta el disco de\n%s.",
        "No se puede leer el disco.\nConsulta el manual de instrucciones de la\nconsola Wii para obtener m\xE1s informaci\xF3n.",
        "Se ha producido un error.\n\nPulsa el Bot\xF3n EJECT, extrae el disco\ny apaga la consola. Consulta el\nmanual de instrucciones de la consola\nWii para obtener m\xE1s informaci\xF3n.",
        "La memoria de la consola Wii est\xE1 da\xF1" "ada.\nConsulta el manual de instrucciones de la\nconsola Wii para obtener m\xE1s informaci\xF3n.",
        "No se ha podido acceder a la memoria\nde la consola Wii.\nConsulta el manual de instrucciones de la\nconsola Wii para obtener m\xE1s informaci\xF3n.",
        "Se ha producido un error al acceder\na la memoria de la consola Wii.\nConsulta el manual de instrucciones\nde la consola Wii para obtener\nm\xE1s informaci\xF3n.",
    },
    // It
    {
        "Inserisci il disco di\n%s.",
        "Leggendo il disco di gioco...",
        "Inserisci il disco di\n%s.",
        "Impossibile leggere il disco.\nPer maggiori informazioni,\nconsulta il manuale di\nistruzioni della console Wii.",
        "Si \xE8 verificato un errore.\n\nPremi il pulsante EJECT, estrai il disco\ne spegni la console. Per maggiori\ninformazioni, consulta il manuale di\nistruzioni della console Wii.",
        "La memoria della console Wii \xE8 \ndanneggiata. Per maggiori informazioni,\nconsulta il manuale di istruzioni della\nconsole Wii.",
        "Impossibile accedere alla memoria\ndella console Wii.\nPer maggiori informazioni, consulta\nil manuale di istruzioni della console Wii.",
        "Si \xE8 verificato un errore durante\nl'accesso ai dati contenuti nella\nmemoria della console Wii.\nPer maggiori informazioni, consulta\nil manualedi istruzioni della\nconsole Wii.",
    },
    // Nl
    {
        "Voer de disk van\n%s in.",
        "Lezen van de speldisk...",
        "Voer de disk van\n%s in.",
        "De disk kan niet worden gelezen. Lees\nde Wii-handleiding voor meer informatie.",
        "Er is een fout opgetreden.\n\nDruk op de EJECT-knop, verwijder de\ndisk en zet het Wii-systeem uit. Lees\nde Wii-handleiding voor meer informatie.",
        "Het interne geheugen van het Wii-systeem\nis beschadigd. Lees de Wii-handleiding\nvoor meer informatie.",
        "Het interne geheugen van het\nWii-systeem kan niet worden gelezen of\nbeschreven. Lees de Wii-handleiding\nvoor meer informatie.",
        "Er is een fout opgetreden\nwaardoor er geen toegang is tot\nhet interne geheugen van het Wii-systeem.\nLees de Wii-handleiding voor meer informatie.",
    },
};

// Single-byte characters that must not begin a line: CanBreak answers false for them, despite the
// name. The search is linear, so their order is free.
const uint8_t ui8JaBreak[] = {0xA4, 0xA5, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
// The same for double-byte characters, each written as lead byte times 256 plus trail byte.
const uint16_t ui16JaBreak[] = {0x8141, 0x8142, 0x814A, 0x814B, 0x8152, 0x8153, 0x8154, 0x8155, 0x8158, 0x815B,
                                0x8166, 0x829F, 0x82A1, 0x82A3, 0x82A5, 0x82A7, 0x82C1, 0x82E1, 0x82E3, 0x82E5,
                                0x82EC, 0x8340, 0x8342, 0x8344, 0x8346, 0x8348, 0x8362, 0x8383, 0x8385, 0x8387,
                                0x838E, 0x8395, 0x8396};

// The step from one line to the next; DisplayMessage centres with half of it, the 12.0f there, so
// the two must change together.
const uint32_t kLineHeight = 24;
// Used on both sides: Japanese text starts at x = 75 and may wrap once x has passed the width
// minus 75.
const uint32_t kJapaneseMargin = 75;
// Indexed by whether the font is Shift-JIS, so the ANSI size must stay first.
const uint32_t kFontBytes[2] = {OS_FONT_SIZE_ANSI, OS_FONT_SIZE_SJIS};

// The language the texts are taken in: the chosen one, or the console's for a value out of the tables'
// range (which then reads as English: the tables hold seven).
uint32_t TextLanguage()
{
    const uint32_t language = HKErrorWII::muiLanguage < HKErrorWII::kLanguageCount ? HKErrorWII::muiLanguage
                                                                                   : SCGetLanguage();
    return language < HKErrorWII::kLanguageCount ? language : SC_LANG_ENGLISH;
}

bool IsEuropeanFormat()
{
    // With no display installed the answer is false, which selects the first title set and rules
    // out Spanish.
    const HKErrorScreenDisplay* display = HKErrorScreenDisplay::Get();
    return display != nullptr && display->GetHardwareDisplayMode() == 1;
}

// Each text comes to exactly 50 characters, which with the terminator fills kTitleBytes: the
// "_EUR" suffix adds four characters and its shorter underscore run takes four away.
void Placeholders(char (*names)[HKErrorWII::kTitleBytes], const char* suffix, const char* underscores)
{
    const char* const codes[HKErrorWII::kLanguageCount] = {"JP", "EN", "DE", "FR", "ES", "IT", "DU"};
    for (uint32_t i = 0; i < HKErrorWII::kLanguageCount; ++i)
    {
        std::snprintf(names[i], HKErrorWII::kTitleBytes, "[GAMENAMEBUFFER_RUN_REPLACEGAMENAME_%s%s.PY%s]", codes[i],
                      suffix, underscores);
    }
}

struct TitleInit
{
    TitleInit()
    {
        Placeholders(HKErrorWII::gGameName, "", "________");
        Placeholders(HKErrorWII::gGameNameEur, "_EUR", "____");
    }
};
}  // namespace

// In the order of enError, which is also the column order of DISC_MESSAGES.
const char* const HKErrorWII::KEY_MESSAGES[kMessageCount] = {"InsertDisc", "Reading", "InsertGame", "ReadError",
                                                            "GeneralError", "Nand08", "Nand11", "Nand12"};
// The position is the language index used for DISC_MESSAGES and both title tables, so a language
// must be added at the same place in all of them. AutoDetectLanguage compares these without regard
// to case.
const char* const HKErrorWII::KEY_LANGUAGES_PREFIX[kLanguageCount] = {"Ja", "En", "De", "Fr", "Es", "It", "Nl"};
uint32_t HKErrorWII::muiLanguage = SC_LANG_ENGLISH;
char HKErrorWII::gGameName[kLanguageCount][kTitleBytes];
char HKErrorWII::gGameNameEur[kLanguageCount][kTitleBytes];
char HKErrorWII::messageBuffer[1024];
namespace
{
// Its constructor fills both title tables during static initialisation, so a static initialiser in
// another source file may still find them empty.
const TitleInit gTitles;
}  // namespace

void HKErrorWII::AutoDetectLanguage()
{
    // The console's language by its two-letter code: Spanish only on a European television format, Dutch
    // (and any language the tables lack) in English.
    static const char* const kConsoleCodes[] = {"ja", "en", "de", "fr", "es", "it", "nl"};
    const uint8_t console = SCGetLanguage();
    // The range check must come before the lookup, as the console can report a language beyond the
    // seven codes.
    const char* code = console < kLanguageCount ? kConsoleCodes[console] : "en";
    if (std::strcmp(code, "es") == 0 && !IsEuropeanFormat())
    {
        code = "en";
    }
    if (std::strcmp(code, "nl") == 0)
    {
        code = "en";
    }
    // Any earlier choice is overwritten. A console set to Dutch (6) has become "en" by now, so the
    // loop picks index 1 and the Dutch texts are not selected here.
    muiLanguage = SC_LANG_ENGLISH;
    for (uint32_t i = 0; i < kLanguageCount; ++i)
    {
        if (strcasecmp(KEY_LANGUAGES_PREFIX[i], code) == 0)
        {
            muiLanguage = i;
        }
    }
}

// Returns the shared messageBuffer, so the text holds only until the next call. The title is
// inserted where the format has a %s; formats without one ignore the extra argument.
const char* HKErrorWII::GetLocalizedMessage(enError kind)
{
    messageBuffer[0] = '\0';
    // The unsigned cast makes one comparison cover negative values too. kNone (9) also ends here
    // and yields the empty text.
    if (static_cast<uint32_t>(kind) >= kMessageCount)
    {
        return messageBuffer;
    }
    const uint32_t language = TextLanguage();
    const char* title = IsEuropeanFormat() ? gGameNameEur[language] : gGameName[language];
    char field[kTitleBytes + 1];
    // The precision limits the read to 50 characters, so a title that fills its whole field
    // without a terminator is still cut at the field's end.
    std::snprintf(field, sizeof(field), "%.*s", int(kTitleBytes - 1), title);
    // The formats are the table's own; only the title is inserted.
    std::snprintf(messageBuffer, sizeof(messageBuffer), DISC_MESSAGES[language][kind], field);
    return messageBuffer;
}

bool HKErrorWII::DisplayMessageWithRomFont(enError kind)
{
    AutoDetectLanguage();
    const char* text = GetLocalizedMessage(kind);
    HKErrorScreenDisplay* display = HKErrorScreenDisplay::Get();
    // Checked before the font is allocated or the display started, so this early return leaves
    // nothing to undo. A missing display gives false just as an empty text does.
    if (text[0] == '\0' || display == nullptr)
    {
        return false;
    }
    // The font's encoding decides how much memory the font needs, so it is asked before the
    // allocation.
    const bool shiftJis = OSGetFontEncode() == OS_FONT_ENCODE_SJIS;
    OSFontHeader* font = static_cast<OSFontHeader*>(MMMalloc(kFontBytes[shiftJis ? 1 : 0]));
    OSInitFont(font);
    if (!display->IsStarted())
    {
        display->StartForErrorScreen();
    }
    if (display->IsFirstFrame())
    {
        display->SetFirstFrame(false);
    }
    // The threshold lies between 4:3 (about 1.33) and 16:9 (about 1.78).
    const bool wide = display->GetSoftwareAspectRatio() > 1.5f;
    display->Flush();
    uint8_t* xfb = display->GetXFB(0);
    const uint32_t w = display->GetFrameBufferWidth(), h = display->GetXFBHeight();
    // Blanks w * h pixels of two bytes each, luma first. Zero bytes would not be black here, as
    // neutral chroma is 0x80.
    for (uint32_t i = 0; xfb != nullptr && i < w * h; ++i)
    {
        xfb[i * 2] = 0x10;  // luma 16
        xfb[i * 2 + 1] = 0x80;  // no chroma
    }
    const bool drawn = DisplayMessage(font, text, 0.5f, wide);
    // Freed only after drawing, because the glyph lookups in DisplayMessage read from this memory.
    MMFree(font);
    return drawn;
}

// Works in two passes over the text: the first finds the line count and the widest line for
// placing the block, the second draws. It also returns true when there is no buffer or font and
// nothing was drawn.
bool HKErrorWII::DisplayMessage(OSFontHeader* font, const char* text, float verticalCentre, bool wide)
{
    // OSGetFontTexture reads the font OSInitFont loaded last: this one, which the caller keeps loaded.
    HKErrorScreenDisplay* display = HKErrorScreenDisplay::Get();
    uint8_t* xfb = display != nullptr ? display->GetXFB(0) : nullptr;
    if (xfb == nullptr || font == nullptr)
    {
        return true;
    }
    // A wide screen stretches the picture, so glyphs are squeezed to 3/4. A glyph 20 wide then
    // advances 15 pixels; on a normal screen it advances 18, two less than its width.
    const int32_t num = wide ? 3 : 1, den = wide ? 4 : 1, spacing = wide ? 0 : 2;
    // Interrupts stay off until the restore at the end, so a return added in between would have to
    // restore them as well.
    const BOOL interrupts = OSDisableInterrupts();
    const int32_t W = static_cast<int32_t>(display->GetFrameBufferWidth());
    const int32_t H = static_cast<int32_t>(display->GetXFBHeight());
    const bool japanese = TextLanguage() == 0;

    // Measure: lines and the widest one.
    int32_t lines = 1, widest = 0, line = 0;
    for (const char* p = text; *p != '\0';)
    {
        if (*p == '\n')
        {
            ++lines;
            widest = line > widest ? line : widest;
            line = 0;
            ++p;
            continue;
        }
        void* image;
        int32_t x, y, width;
        p = OSGetFontTexture(p, &image, &x, &y, &width);
        line += width > 0 ? width - spacing : 0;
    }
    // The last line has no newline to close it, so it is compared here.
    widest = line > widest ? line : widest;
    // The width was measured unscaled and is scaled here: with W = 640 and a widest line of 400,
    // x0 is 120, or 170 on a wide screen.
    int32_t x0 = (W - widest * num / den) / 2;
    // Half a line height per line: three lines centred at 0.5 on a height of 480 start at 240 - 36
    // = 204. Only explicit newlines are counted, not the automatic Japanese breaks.
    const int32_t y0 = static_cast<int32_t>(H * verticalCentre - lines * 12.0f);
    if (japanese)
    {
        x0 = static_cast<int32_t>(kJapaneseMargin);
    }
    // A block too large for the screen gets a negative origin and is not drawn at all.
    if (x0 >= 0 && y0 >= 0)
    {
        int32_t x = x0, y = y0;
        for (const char* p = text; *p != '\0';)
        {
            // An automatic break does not consume the character; the next pass draws it at the
            // line start. That pass must not break again, which needs a width of at least 150.
            // Where CanBreak refuses, the character is drawn past the margin.
            if (*p == '\n' || (japanese && x > W - x0 && CanBreak(p)))
            {
                x = x0;
                y += static_cast<int32_t>(kLineHeight);
                p += *p == '\n' ? 1 : 0;
                continue;
            }
            void* image;
            int32_t gx, gy, width;
            const char* next = OSGetFontTexture(p, &image, &gx, &gy, &width);
            for (int32_t r = 0; image != nullptr && width > 0 && r < OS_FONT_CELL; ++r)
            {
                for (int32_t c = 0; c < OS_FONT_CELL; ++c)
                {
                    // When squeezed, four columns share three pixels: columns 0 to 3 go to offsets
                    // 0, 0, 1 and 2, and the later non-empty texel wins.
                    const int32_t px = x + c * num / den, py = y + r;
                    const uint8_t v = platform::os::FontTexel(image, gx, gy, c, r);
                    // Empty texels are skipped, not written as black, because a cell can be wider
                    // than the advance and would erase part of its neighbour. The bounds keep
                    // glyphs at the edge inside the buffer.
                    if (v == 0 || px < 0 || px >= W || py < 0 || py >= H)
                    {
                        continue;
                    }
                    // Maps the texel onto video luma, where black is 16 and white 235: 13.6875 is
                    // 219 / 16, so a texel of 8 gives 125.
                    xfb[(static_cast<size_t>(py) * W + px) * 2] = static_cast<uint8_t>(16 + v * 13.6875);
                    xfb[(static_cast<size_t>(py) * W + px) * 2 + 1] = 0x80;
                }
            }
            x += width > 0 ? (width - spacing) * num / den : 0;
            p = next;
        }
    }
    // On screen whichever buffer the video interface shows.
    if (uint8_t* second = display->GetXFB(1))
    {
        std::memcpy(second, xfb, static_cast<size_t>(W) * H * 2);
    }
    // Puts back the state found on entry, so a caller that already had interrupts off keeps them
    // off.
    OSRestoreInterrupts(interrupts);
    return true;
}

bool HKErrorWII::CanBreak(const char* character)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(character);
    // Shift-JIS single bytes lie below 0x81 or from 0xA1 to 0xDF. A lead byte directly before the
    // terminator is also taken as single, so the terminator is not read as a trail byte.
    if (p[0] < 0x81 || (p[0] >= 0xA1 && p[0] <= 0xDF) || p[1] == 0)
    {
        for (uint8_t b : ui8JaBreak)
        {
            if (p[0] == b)
            {
                return false;
            }
        }
        return true;
    }
    // Bytes 0x81 0x41 combine to 0x8141, which is in the table, so no break is allowed before that
    // character.
    const uint16_t code = static_cast<uint16_t>((p[0] << 8) | p[1]);
    for (uint16_t c : ui16JaBreak)
    {
        if (code == c)
        {
            return false;
        }
    }
    return true;
}
