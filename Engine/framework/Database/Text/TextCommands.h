// The command records of texts, built in place over their stored records (the run-time type word
// becomes the dispatch). Members mirror the stored layout after the type word; fields "filled at
// layout" are written by Update.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/framework/Database/Text/Font.h"
#include "Engine/framework/Database/Text/Text.h"
#include "Libraries/Base/LoadInPlace/LoadInPlaceBase.h"

namespace lip
{
class RelocationContext;
}

namespace database
{
class QuadPalette;

// Overrides both Update and Render, while the colour and scale records override Update only. A
// change to how the font is applied therefore concerns both passes.
class FontCommand : public TextCommand
{
public:
    explicit FontCommand(const lip::RelocationContext& ctx);
    void Update(TextCharUpdateCtx& ctx, TextFormater& formatter) override;
    void Render(TextCharRenderCtx& rctx, TextCharUpdateCtx& ctx) override;
    Font* mpFont;
};

class FontArgCommand : public TextCommand
{
public:
    explicit FontArgCommand(const lip::RelocationContext& ctx);
    void Update(TextCharUpdateCtx& ctx, TextFormater& formatter) override;
    void Render(TextCharRenderCtx& rctx, TextCharUpdateCtx& ctx) override;
    // An index into the caller's argument words, not the argument itself. CheckTextItem requires
    // it to be below kTextArgumentCount (20) before the record is constructed, so 19 is the
    // highest usable value.
    uint32_t muArgument;
    Font* mpFont;
};

class ColorCommand : public TextCommand
{
public:
    // Deliberately empty: the object is built over its stored record, so muIndex already holds its
    // value. A default member initialiser here, or in the other records with an empty constructor,
    // would overwrite stored data.
    explicit ColorCommand(const lip::RelocationContext&) {}
    void Update(TextCharUpdateCtx& ctx, TextFormater& formatter) override;
    uint32_t muIndex;
};

class ColorArgCommand : public TextCommand
{
public:
    explicit ColorArgCommand(const lip::RelocationContext&) {}
    void Update(TextCharUpdateCtx& ctx, TextFormater& formatter) override;
    uint32_t muArgument;
    uint32_t muIndex;
};

class RGBAColorCommand : public TextCommand
{
public:
    explicit RGBAColorCommand(const lip::RelocationContext&) {}
    void Update(TextCharUpdateCtx& ctx, TextFormater& formatter) override;
    QuadColors mColors;
};

class RGBAColorArgCommand : public TextCommand
{
public:
    explicit RGBAColorArgCommand(const lip::RelocationContext&) {}
    void Update(TextCharUpdateCtx& ctx, TextFormater& formatter) override;
    uint32_t muArgument;
    QuadColors mColors;
};

// GetFormatedString is the one step that depends on where the value comes from. A derived record
// can replace it and inherit layout, drawing and encoding.
class StringArgCommand : public TextCommand
{
public:
    explicit StringArgCommand(const lip::RelocationContext& ctx);
    void Update(TextCharUpdateCtx& ctx, TextFormater& formatter) override;
    void Render(TextCharRenderCtx& rctx, TextCharUpdateCtx& ctx) override;
    // Receives the argument words directly because Encode has no layout context. Encoding can be
    // asked of a text that was never laid out, so it must not count on fields that Update writes.
    void CharReader(TextEncoder* encoder, const uint32_t* arguments) override;
    // The argument formatted by the format string into buffer (room bytes); false when the value
    // cannot be read.
    virtual bool GetFormatedString(char* buffer, uint32_t room, const uint32_t* arguments);

    uint32_t muArgument;
    // Checked by CheckTextItem to take exactly one value, of the kind its last character gives. A
    // format that bypasses that check could make the formatting read a value that was not passed.
    const char* mpFormat;
    TextCharacter* mpFirst;
};

// Adds no fields, so it shares the stored layout of StringArgCommand and the offset checks on that
// class cover it too. Argument words are 32 bits wide, and so is the address carried in one.
class StringPtrArgCommand : public StringArgCommand
{
public:
    explicit StringPtrArgCommand(const lip::RelocationContext& ctx) : StringArgCommand(ctx) {}
    // The argument is the address of the value: read only when the process can read it.
    bool GetFormatedString(char* buffer, uint32_t room, const uint32_t* arguments) override;
};

// Leads into another text, which may lead back to this one. kMaxTextNesting (8) bounds that
// recursion, and any new path through mpText has to respect the same limit.
class TextIdCommand : public TextCommand
{
public:
    explicit TextIdCommand(const lip::RelocationContext& ctx);
    void Update(TextCharUpdateCtx& ctx, TextFormater& formatter) override;
    void Render(TextCharRenderCtx& rctx, TextCharUpdateCtx& ctx) override;
    void CharReader(TextEncoder* encoder, const uint32_t* arguments) override;
    Text* mpText;
};

class TextIdArgCommand : public TextCommand
{
public:
    explicit TextIdArgCommand(const lip::RelocationContext&) {}
    void Update(TextCharUpdateCtx& ctx, TextFormater& formatter) override;
    void Render(TextCharRenderCtx& rctx, TextCharUpdateCtx& ctx) override;
    void CharReader(TextEncoder* encoder, const uint32_t* arguments) override;
    uint32_t muArgument;
    Text* mpText;
};

class ScaleCommand : public TextCommand
{
public:
    explicit ScaleCommand(const lip::RelocationContext&) {}
    void Update(TextCharUpdateCtx& ctx, TextFormater& formatter) override;
    float mfScale;
};

class ScaleArgCommand : public TextCommand
{
public:
    explicit ScaleArgCommand(const lip::RelocationContext&) {}
    void Update(TextCharUpdateCtx& ctx, TextFormater& formatter) override;
    uint32_t muArgument;
};

#pragma pack(push, 2)
// The stored characters follow the header directly, so the object is longer than sizeof says. Use
// it only in place, by pointer or reference: a copy by value would lose the characters after the
// first.
class StringUCS2LipCommand : public StringCommand
{
public:
    explicit StringUCS2LipCommand(const lip::RelocationContext&) {}
    uint32_t GetFirst(AdapIteratorBase& it) override;
    uint32_t GetNext(AdapIteratorBase& it) override;
    uint32_t GetCharCount() override { return muCount; }
    uint16_t muCount;
    // Starts at offset 6, after the 4-byte dispatch word and the 2-byte count. Five units, for
    // example, end at 6 + 5 * 2 = 16 bytes.
    uint16_t maUnits[1];  // muCount of them
};

class StringUTF8LipCommand : public StringCommand
{
public:
    explicit StringUTF8LipCommand(const lip::RelocationContext&) {}
    uint32_t GetFirst(AdapIteratorBase& it) override;
    uint32_t GetNext(AdapIteratorBase& it) override;
    uint32_t GetCharCount() override { return muCount; }
    void CharReader(TextEncoder* encoder, const uint32_t* arguments) override;
    uint16_t muBytes;
    // What GetCharCount returns. It differs from muBytes as soon as a character takes more than
    // one byte, so neither can stand in for the other.
    uint16_t muCount;
    uint8_t maBytes[1];  // muBytes of them
};
#pragma pack(pop)

// The run-time string command: a chain of plain characters.
class StringInternalCommand : public StringCommand
{
public:
    // Built from a string at run time, not over a stored record, so its fields have no fixed
    // offsets to keep and must all be set here.
    explicit StringInternalCommand(const char* utf8);
    ~StringInternalCommand() override;
    uint32_t GetFirst(AdapIteratorBase& it) override;
    uint32_t GetNext(AdapIteratorBase& it) override;
    uint32_t GetCharCount() override { return muCount; }
    uint32_t muCount;
    // A raw pointer to the chain: the implicit copy would leave two objects pointing at the same
    // characters, so pass this command by pointer.
    TextCharacter* mpFirst;
};

// These offsets hold only with 4-byte pointers and with base classes that have no data members:
// dispatch word at 0, muArgument at 4, mpFormat at 8, mpFirst at 12. A field added to TextCommand
// or StringCommand would shift every record away from its stored data.
LIP_STATIC_ASSERT_OFFSET(StringArgCommand, muArgument, 4)
LIP_STATIC_ASSERT_OFFSET(StringArgCommand, mpFormat, 8)
LIP_STATIC_ASSERT_OFFSET(StringArgCommand, mpFirst, 12)
LIP_STATIC_ASSERT_OFFSET(RGBAColorArgCommand, mColors, 8)
LIP_STATIC_ASSERT_OFFSET(StringUCS2LipCommand, maUnits, 6)
LIP_STATIC_ASSERT_OFFSET(StringUTF8LipCommand, maBytes, 8)
LIP_STATIC_ASSERT_OFFSET(FontArgCommand, mpFont, 8)
LIP_STATIC_ASSERT_OFFSET(TextIdArgCommand, mpText, 8)
}  // namespace database
