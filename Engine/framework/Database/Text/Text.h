// Texts (load-unit items of UIDTYPE_TEXT): a localised string stored as a stream of commands (strings in
// UTF-8 or UCS-2, font, colour and scale changes, formatted arguments, other texts). The same stream is
// laid out (Update), drawn (Render) and converted to a plain string (Encode).
#pragma once

#include <cstdint>

#include "Engine/framework/Database/LoadInPlaceBase.h"
#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"

namespace database
{
class Font;
class Text;
class TextCharacter;
class TextCharRenderCtx;
class TextCharUpdateCtx;
class TextEncoder;
class TextFormater;

// Run-time type ids of the command records.
enum TextCommandType_e : uint32_t
{
    TEXTCMD_FONT = 7,
    TEXTCMD_FONT_ARG = 8,
    TEXTCMD_COLOR = 9,
    TEXTCMD_COLOR_ARG = 10,
    TEXTCMD_RGBA_COLOR = 11,
    TEXTCMD_RGBA_COLOR_ARG = 12,
    TEXTCMD_STRING_ARG = 13,
    TEXTCMD_STRING_PTR_ARG = 14,
    TEXTCMD_TEXT_ID = 15,
    TEXTCMD_TEXT_ID_ARG = 16,
    TEXTCMD_SCALE = 17,
    TEXTCMD_SCALE_ARG = 18,
    TEXTCMD_STRING_UCS2 = 19,
    TEXTCMD_STRING_UTF8 = 20,
};

// Argument words a text takes, and the room for one formatted argument (terminator included).
constexpr uint32_t kTextArgumentCount = 20;
constexpr uint32_t kFormattedArgumentRoom = 1040;
constexpr uint32_t kEncodedArgumentRoom = 1048;
// Texts included through other texts deeper than this are not followed (a text that includes itself).
constexpr uint32_t kMaxTextNesting = 8;

class TextCommand
{
public:
    TextCommand() = default;
    virtual ~TextCommand() = default;
    virtual void Update(TextCharUpdateCtx& ctx, TextFormater& formatter);
    virtual void Render(TextCharRenderCtx& rctx, TextCharUpdateCtx& ctx);
    virtual void CharReader(TextEncoder* encoder, const uint32_t* arguments);

    // A run-time string command holding the UTF-8 string as plain characters.
    static TextCommand* StringToCommand(const char* utf8);
};

// A cursor over a string command's code points.
struct AdapIteratorBase
{
    const void* mpAt = nullptr;
    uint32_t muLeft = 0;
};

class StringCommand : public TextCommand
{
public:
    // The first code point (0 when none) and the next ones; it is the caller's cursor.
    virtual uint32_t GetFirst(AdapIteratorBase& it) = 0;
    virtual uint32_t GetNext(AdapIteratorBase& it) = 0;
    virtual uint32_t GetCharCount() = 0;

    void Update(TextCharUpdateCtx& ctx, TextFormater& formatter) override;
    void Render(TextCharRenderCtx& rctx, TextCharUpdateCtx& ctx) override;
    void CharReader(TextEncoder* encoder, const uint32_t* arguments) override;
};

// Of a stored text item, before construction: null when every command record lies inside the
// `available` bytes from the item on, has a known type, its argument indexes are below 20, its strings
// are inside and its format strings take one value of the kind the format's last character gives.
const char* CheckTextItem(const uint8_t* item, unsigned long available);

class Text : public LoadInPlaceBase
{
public:
    explicit Text(const lip::RelocationContext& ctx);
    // A run-time text: unique id 0x800000, no commands.
    explicit Text(int);
    ~Text() override;

    static const char* CheckLipItem(const uint8_t* item, unsigned long available);
    static uint32_t LipItemOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                                       uint32_t room);

    // Holds the one command given (the text owns it) instead of its commands.
    void SetTextCommand(TextCommand* command);
    void Update(TextCharUpdateCtx& ctx, TextFormater& formatter);
    void Render(TextCharRenderCtx& rctx, TextCharUpdateCtx& ctx);
    // Bytes the text needs in the encoding (first set bit of 1, 2, 4; UCS-2 takes the value as its
    // flags), terminator included; 0 for an unknown encoding. arguments: 20 words or null.
    uint32_t Encode(unsigned long encoding, void* buffer, unsigned long capacity, const uint32_t* arguments);
    // Reads exactly 20 32-bit arguments.
    uint32_t Encode(unsigned long encoding, void* buffer, unsigned long capacity, ...);
    uint32_t ToUTF8String(void* buffer, unsigned long capacity);

    // Each command in order (null entries skipped).
    template <class Fn>
    void ForEachCommand(Fn fn)
    {
        for (uint32_t i = 0; mppCommands != nullptr && i < muCommandCount; ++i)
        {
            if (mppCommands[i] != nullptr)
            {
                fn(*mppCommands[i]);
            }
        }
    }

    uint32_t muCommandCount;
    TextCommand** mppCommands;

private:
    void DestroyCommands();
};
LIP_STATIC_ASSERT_OFFSET(Text, muCommandCount, 48)
LIP_STATIC_ASSERT_OFFSET(Text, mppCommands, 52)
static_assert(sizeof(Text) == 56, "a text item is 56 bytes");

// Registers the text and font item types and the command records' run-time types.
void RegisterTextTypes();
}  // namespace database
