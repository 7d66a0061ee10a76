// Formatters place the characters of one layout pass: the word-wrap formatter moves the pen, breaks
// lines after spaces, tabs and line feeds (or between East Asian characters where the line-breaking
// tables allow it), aligns each line as it closes and the whole text at the end.
#pragma once

#include <cstdint>

namespace database
{
class DynTextCharacter;
class TextCharacter;
class TextCharUpdateCtx;

class TextFormater
{
public:
    virtual ~TextFormater() = default;
    virtual void ProcessStart() = 0;
    virtual void ProcessNormal(DynTextCharacter& c) = 0;
    virtual void ProcessSpace() = 0;
    virtual void ProcessTab() = 0;
    virtual void ProcessReturn() = 0;
    virtual void ProcessEnd() = 0;

    TextCharUpdateCtx* mpContext = nullptr;
};

// Line-breaking tables, closed by a 0 entry.
extern const uint16_t DONT_BREAK_AFTER[];
extern const uint16_t DONT_BREAK_BEFORE[];
extern const uint16_t DONT_BREAK_BEFORE_JAPANESE[];

class WrapperTextFormater : public TextFormater
{
public:
    enum HAlignmentType : uint32_t
    {
        kLeft = 0,
        kHCentre = 1,
        kRight = 2
    };
    enum VAlignmentType : uint32_t
    {
        kTop = 0,
        kVCentre = 1,
        kBottom = 2
    };

    WrapperTextFormater(HAlignmentType h, VAlignmentType v, float x, float y, float width, float height);

    void ProcessStart() override;
    void ProcessNormal(DynTextCharacter& c) override;
    void ProcessSpace() override;
    void ProcessTab() override;
    void ProcessReturn() override;
    void ProcessEnd() override;

    // The character that begins the next line when the line from lineStart overflows at last.
    DynTextCharacter* FindWrapCharacter(DynTextCharacter* lineStart, DynTextCharacter* last) const;
    void XAlignLastLine();
    void YAlignText();

    HAlignmentType meHAlign;
    VAlignmentType meVAlign;
    float mfX, mfY, mfWidth, mfHeight;
    DynTextCharacter* mpFirst = nullptr;
    DynTextCharacter* mpLast = nullptr;
    DynTextCharacter* mpWordStart = nullptr;
    DynTextCharacter* mpWordEnd = nullptr;
    DynTextCharacter* mpLineStart = nullptr;
    DynTextCharacter* mpLineEnd = nullptr;
    bool mbAtWordBoundary = true;

private:
    float SpaceWidth() const;
    float LineHeight() const;
    float Spacing() const;
    void AdvanceSpace(float spaces, uint32_t count);
};

// True when the 0-terminated table holds the code point.
bool IsInBreakTable(const uint16_t* table, uint32_t codePoint);
}  // namespace database
