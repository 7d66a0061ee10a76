// The text window (HUD kind 1): a text item with up to 20 argument words, or a string that logic formats,
// laid out by the word-wrap formatter inside a text area cut from the window by margins, drawn as
// textured rectangles.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "Engine/framework/Database/Text/Font.h"
#include "Engine/framework/Database/Text/Text.h"
#include "Engine/framework/Database/Text/TextFormater.h"
#include "Engine/framework/Graphics/EFHudWindowBase.h"

class EFTextHudWindow : public EFHudWindowBase
{
public:
    enum : uint32_t
    {
        kCentreLines = 0x00010000,
        kCentreVertically = 0x00020000,
        kRightAlign = 0x00040000,
        kBottomAlign = 0x00080000,
        kMarginsOfWindow = 0x00100000,
    };
    static constexpr uint32_t kNoText = 0x3CFFFFFFu;
    static constexpr uint32_t kFormatRoom = 2048;
    static constexpr uint32_t kVertexBufferBytes = 32768;

    EFTextHudWindow(EFHudWindowBase* parent, unsigned long flags, unsigned long priority);
    ~EFTextHudWindow() override;

    bool IsUsingUnloadingResource(unsigned short loadUnitIndex) override;
    uint32_t SpecificUpdate(float dt) override;
    void SpecificRender(EFCamera* camera) override;

    // 20 argument words are read from args.
    void SetTextToDisplay(unsigned long textId, va_list args);
    void SetTextToDisplay(unsigned long textId, const uint32_t arguments[database::kTextArgumentCount]);
    // Formats the string with the argument words (see FormatLogicString); logic's format never reaches
    // the C library.
    void SetEncodedStringToDisplay(unsigned long encoding, const void* format, const uint32_t* words,
                                   uint32_t wordCount);
    // The format in UTF-8 (ASCII and UCS-2 formats transcoded) into room bytes, always terminated.
    static void FormatToUTF8(unsigned long encoding, const void* format, char* out, uint32_t room);
    bool SetTextOffset(float x, float y, unsigned long minLines);
    void SetTextAutoScale(bool on);
    void SetFont(unsigned long fontId);
    void UpdateText();
    void UpdateTextProperties();
    // Code points (16 bits each) of the laid-out text, no terminator; bytes < 2 writes nothing.
    void UpdateAndGetText(void* buffer, unsigned long bytes);

    // The logic API's direct operations.
    void SetColorIndex(uint32_t index);
    bool SetTextColor(const float rgba[4]);
    void SetMargins(float left, float top, float right, float bottom);
    bool SetTextScale(float x, float y);
    void SetCharactersToDisplay(uint32_t count) { muCharactersToDisplay = count; }

    const database::TextCharUpdateCtx& GetContext() const { return moContext; }
    database::Font* GetFont() const { return mpFont; }

    // Members in their order.
    bool mbScrolledOut;
    uint32_t muCharactersToDisplay;
    bool mbDirty;
    uint32_t muTextId;
    database::Text* mpRuntimeText;
    database::TextCharUpdateCtx moContext;
    uint32_t maArguments[database::kTextArgumentCount];
    database::Font* mpFont;
    uint32_t mbColorFromPalette;
    uint32_t muColorIndex;
    database::QuadColors moColors;
    float mfAreaX, mfAreaY, mfAreaWidth, mfAreaHeight;
    float mfMarginLeft, mfMarginTop, mfMarginRight, mfMarginBottom;
    float mfTextScaleX, mfTextScaleY;
    uint32_t muScrollLineThreshold;
    database::WrapperTextFormater moFormatter;

private:
    void ReleaseText();
    void GiveBackCharacters();
    database::Text* ShownText() const;
    bool ProcessVariableTextOffset(database::WrapperTextFormater& formatter);
    bool ProcessTextAutoScale(database::WrapperTextFormater& formatter);
};

// printf-style formatting of a string that logic gives, without handing logic's format to the C
// library. The values are 32-bit words as a variable argument list lays them out here: %d %i %u %x %X
// %o %c take one word, %f %e %g a double (two words), %s one word, the address of a UTF-8 string read
// only where the process can read it; flags, width and precision are honoured up to three digits; any
// other conversion is copied as it stands. Missing words read as 0. The result is cut to fit `room`
// bytes and always terminated.
void FormatLogicString(const char* format, const uint32_t* words, uint32_t count, char* out, uint32_t room);
// The words FormatLogicString reads for the format (at most `limit`).
uint32_t CountFormatWords(const char* format, uint32_t limit);
