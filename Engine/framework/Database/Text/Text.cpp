/*
 * Turns a text, held as a table of commands, into laid-out characters, drawn rectangles or an
 * encoded string. For a text from a load unit, the stored words are checked first and the command
 * objects are then built over those same bytes. Text::Update runs the commands in order: font,
 * colour and scale commands change the shared layout context, and string commands add pool
 * characters to one chain. Text::Render runs the same commands again, walks that chain with a
 * cursor and gives the characters back, so a draw needs a layout before it. Encoding uses neither
 * context and sends character codes straight to an encoder.
 */
#include "Engine/framework/Database/Text/Text.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/QuadPalette.h"
#include "Engine/framework/Database/Text/Font.h"
#include "Engine/framework/Database/Text/TextCommands.h"
#include "Engine/framework/Database/Text/TextEncoder.h"
#include "Engine/framework/Database/Text/TextFormater.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/System/DTSystem.h"

namespace database
{
namespace
{
// Byte offsets in a stored text of the command count and of the word that locates the command
// table. They are needed because the checks run on raw bytes, before a Text object exists.
constexpr uint32_t kCountAt = 48;
constexpr uint32_t kCommandsAt = 52;
// The limit also keeps count * 4 at 16384 or less, so the 32-bit sums on the table stay small.
constexpr uint32_t kMaxCommands = 4096;
constexpr uint32_t kRuntimeTextUid = 0x800000;

// Nesting of texts that include texts while encoding (layout counts in its context).
uint32_t gEncodeDepth = 0;

// Goes through memcpy, so p needs no alignment. The byte order is the machine's.
uint16_t Half(const uint8_t* p)
{
    uint16_t h;
    std::memcpy(&h, p, 2);
    return h;
}

// A null array or an index past the end reads as 0, so layout commands work without arguments.
// ScaleArgCommand, for one, then sees a scale of 0 and refuses it.
uint32_t Argument(const uint32_t* arguments, uint32_t i)
{
    return arguments != nullptr && i < kTextArgumentCount ? arguments[i] : 0;
}

// Takes the word as the bits of a float and does not convert the number: 0x3F800000 gives 1.0.
float FloatBits(uint32_t word)
{
    float f;
    std::memcpy(&f, &word, 4);
    return f;
}

// The item of a unique id when its type byte is `type`; null otherwise.
void* ItemOfType(uint32_t uid, uint32_t type)
{
    // The type is tested before the lookup because callers cast the result straight to Font or
    // Text.
    return lip::UidType(uid) == type ? DatabaseManager::GetInstance()->QueryItemByUid(uid) : nullptr;
}

// Passes the frame time to the palette of the font a command has just selected. No font, or a font
// without a palette, is left alone.
void AdvancePalette(Font* font, float dt)
{
    if (font != nullptr && font->GetPalette() != nullptr)
    {
        font->GetPalette()->Update(dt);
    }
}

// Lays out a run of new characters (linked by next) after the context's last character.
void LayOutRun(TextCharUpdateCtx& ctx, TextFormater& formatter, TextCharacter* first)
{
    if (first == nullptr)
    {
        return;
    }
    // Runs are joined by the jump link and not by mpNext. For runs "ab" and "cd", b's mpNext stays
    // null and its jump link names c. A walk over mpNext therefore ends with its own run, which
    // StringArgCommand::Render needs for its count, while GetFollowing crosses into the next run.
    if (ctx.mpLastCharacter != nullptr)
    {
        ctx.mpLastCharacter->SetJumpNext(first);
        ctx.mpLastCharacter->mpNext = nullptr;
        first->SetPrevious(ctx.mpLastCharacter);
    }
    for (TextCharacter* c = first; c != nullptr; c = c->mpNext)
    {
        DynTextCharacter::Update(ctx, *c, formatter);
    }
}

// Draws up to `count` characters from the draw cursor (all the run's when count is ~0).
void DrawFromCursor(TextCharRenderCtx& rctx, TextCharUpdateCtx& ctx, uint32_t count)
{
    // The cursor stays in the context between calls, so the next string command goes on where this
    // one stopped. The end of the chain stops the loop early.
    for (uint32_t i = 0; i < count && ctx.mpDrawCursor != nullptr; ++i)
    {
        TextCharacter* c = ctx.mpDrawCursor;
        DynTextCharacter::Render(rctx, *c);
        ctx.mpDrawCursor = c->GetFollowing();
    }
}

// A format of an argument command takes at most one value: a float when its last character is f, a
// 32-bit word otherwise. Flags, a width and a precision of up to three digits, no length modifier.
bool IsSafeArgumentFormat(const char* format, size_t length)
{
    // The last character decides how GetFormatedString passes the value, so the conversion found
    // below must agree with it. "%d of" is refused: it ends in f but converts a word.
    const bool isFloat = length > 0 && format[length - 1] == 'f';
    uint32_t conversions = 0;
    for (size_t i = 0; i < length; ++i)
    {
        if (format[i] != '%')
        {
            continue;
        }
        // "%%" prints a percent sign and takes no value, so it does not count as a conversion.
        if (++i < length && format[i] == '%')
        {
            continue;
        }
        // strchr would also match a zero byte, but the caller's length comes from strnlen, so
        // there is none before the end.
        while (i < length && std::strchr("-+ #0", format[i]) != nullptr)
        {
            ++i;
        }
        // Three digits bound the width at 999. A width given as * would take a second value; it
        // matches neither a digit nor a conversion and is refused below.
        for (int digits = 0; i < length && format[i] >= '0' && format[i] <= '9'; ++i)
        {
            if (++digits > 3)
            {
                return false;
            }
        }
        if (i < length && format[i] == '.')
        {
            ++i;
            for (int digits = 0; i < length && format[i] >= '0' && format[i] <= '9'; ++i)
            {
                if (++digits > 3)
                {
                    return false;
                }
            }
        }
        // The format ended in the middle of a conversion, as in "%5".
        if (i >= length)
        {
            return false;
        }
        const char conversion = format[i];
        const bool floatConversion = conversion == 'f';
        const bool wordConversion = std::strchr("diouxXc", conversion) != nullptr;
        // A second conversion is refused, since just one value is passed. A float conversion must
        // also be the very last character: "%.1f%%" ends in a percent sign, so its value would be
        // passed as a word.
        if (!(floatConversion || wordConversion) || ++conversions > 1 || floatConversion != isFloat ||
            (floatConversion && i != length - 1))
        {
            return false;
        }
    }
    // A format without a conversion passes too; snprintf ignores the surplus value.
    return true;
}

// Stored record sizes by type after the type word; 0 for the two variable-length strings.
uint32_t FixedRecordSize(uint32_t type)
{
    // The sizes include the type word: 8 is the type and one more word, 20 is the type and four
    // colours of 4 bytes. Several argument records also have room for what the command writes into
    // itself later, such as the font, the palette index or the first character.
    switch (type)
    {
    case TEXTCMD_FONT:
    case TEXTCMD_COLOR:
    case TEXTCMD_TEXT_ID:
    case TEXTCMD_SCALE:
    case TEXTCMD_SCALE_ARG:
        return 8;
    case TEXTCMD_FONT_ARG:
    case TEXTCMD_COLOR_ARG:
    case TEXTCMD_TEXT_ID_ARG:
        return 12;
    case TEXTCMD_RGBA_COLOR:
        return 20;
    case TEXTCMD_RGBA_COLOR_ARG:
        return 24;
    case TEXTCMD_STRING_ARG:
    case TEXTCMD_STRING_PTR_ARG:
        return 16;
    default:
        return 0;
    }
}

// The bytes a command record takes, or 0 when it does not fit in `room` bytes or is not a command.
uint32_t RecordBytes(const uint8_t* record, uint64_t room)
{
    // Must come first, as the type word and the half word at 4 are read below. An empty UCS-2
    // string takes 6 bytes but still needs 8 bytes of room.
    if (room < 8)
    {
        return 0;
    }
    const uint32_t type = lip::StoredWordAt(record, 0);
    uint64_t bytes = FixedRecordSize(type);
    if (type == TEXTCMD_STRING_UCS2)
    {
        // The units follow the 16-bit count directly, so three units make 6 + 6 = 12 bytes.
        bytes = 6 + 2ull * Half(record + 4);
    }
    else if (type == TEXTCMD_STRING_UTF8)
    {
        // Here the half word at 4 counts bytes, not characters, and the string starts at 8: five
        // bytes make a record of 13.
        bytes = 8 + uint64_t(Half(record + 4));
    }
    return bytes != 0 && bytes <= room ? static_cast<uint32_t>(bytes) : 0;
}

// Tells whether the record at offset `at` can be built and run: null when it can, else the reason.
// The offset must be a multiple of 4 because the command object is built in place. The sum is made
// in 64 bits, so an offset near the top of the 32-bit range cannot wrap round to a small one.
const char* CheckCommand(const uint8_t* item, unsigned long available, uint32_t at)
{
    // Every command takes at least the 8 bytes of its type and first word.
    if (at % 4 != 0 || uint64_t(at) + 8 > available)
    {
        return "a text's command lies outside its image";
    }
    const uint8_t* record = item + at;
    // The subtraction cannot wrap, as at + 8 was just found to be within `available`.
    const uint32_t bytes = RecordBytes(record, available - at);
    // Zero stands for both an unknown type and a record that is too long, so the type is looked at
    // again to give the right reason.
    if (bytes == 0)
    {
        return FixedRecordSize(lip::StoredWordAt(record, 0)) == 0 &&
                       lip::StoredWordAt(record, 0) != TEXTCMD_STRING_UCS2 &&
                       lip::StoredWordAt(record, 0) != TEXTCMD_STRING_UTF8
                   ? "a text has a command of unknown type"
                   : "a text's command lies outside its image";
    }
    const uint32_t type = lip::StoredWordAt(record, 0);
    const uint32_t argument = lip::StoredWordAt(record, 4);
    switch (type)
    {
    case TEXTCMD_FONT_ARG:
    case TEXTCMD_COLOR_ARG:
    case TEXTCMD_TEXT_ID_ARG:
    case TEXTCMD_SCALE_ARG:
        return argument < kTextArgumentCount ? nullptr : "a text's command names an argument beyond 20";
    case TEXTCMD_RGBA_COLOR_ARG:
        // The command reads four arguments in a row, so with 20 arguments the highest first one is
        // 16. The second test catches a wrapped sum: 0xFFFFFFFE + 4 is 2 and would pass the first.
        return argument + 4 <= kTextArgumentCount && argument < kTextArgumentCount
                   ? nullptr
                   : "a text's colour command names an argument beyond 20";
    case TEXTCMD_SCALE:
        // Negative values are let through because -1 is the stored mark for the default scale.
        return std::isfinite(FloatBits(argument)) ? nullptr : "a text's scale is not finite";
    case TEXTCMD_STRING_ARG:
    case TEXTCMD_STRING_PTR_ARG:
    {
        if (argument >= kTextArgumentCount)
        {
            return "a text's command names an argument beyond 20";
        }
        const uint32_t format = lip::StoredWordAt(record, 8);
        // An offset below `available` also leaves strnlen at least one byte to look at.
        if (lip::IsNullOffset(format) || format >= available)
        {
            return "a text's format string lies outside its image";
        }
        const char* f = reinterpret_cast<const char*>(item + format);
        const size_t length = strnlen(f, available - format);
        // strnlen returns its limit when it meets no zero byte. Formatting later uses strlen and
        // snprintf, which would then run past the image.
        if (length == available - format)
        {
            return "a text's format string is not terminated inside its image";
        }
        return IsSafeArgumentFormat(f, length) ? nullptr
                                               : "a text's format string is not one value of its own kind";
    }
    // The other types name no argument. A string's length has already been measured against the
    // image by RecordBytes, and a palette index is looked up at layout with the default colour to
    // fall back on.
    default:
        return nullptr;
    }
}
}  // namespace

// --- Commands ---

void TextCommand::Update(TextCharUpdateCtx&, TextFormater&) {}
// The base versions do nothing, so a command overrides just the passes in which it has work.
void TextCommand::Render(TextCharRenderCtx&, TextCharUpdateCtx&) {}
void TextCommand::CharReader(TextEncoder*, const uint32_t*) {}

// The command comes from new, as SetTextCommand expects: a run-time text deletes it.
TextCommand* TextCommand::StringToCommand(const char* utf8) { return new StringInternalCommand(utf8); }

// Makes one pool character for each code the iterator yields and links them both ways before
// layout starts, because LayOutRun finds its way by mpNext. GetCharCount sets the number, not the
// end of the data, so Render can count on the same number.
void StringCommand::Update(TextCharUpdateCtx& ctx, TextFormater& formatter)
{
    AdapIteratorBase it;
    const uint32_t n = GetCharCount();
    TextCharacter* first = nullptr;
    DynTextCharacter* last = nullptr;
    for (uint32_t i = 0; i < n; ++i)
    {
        const uint32_t cp = i == 0 ? GetFirst(it) : GetNext(it);
        DynTextCharacter* c = DynTextCharacter::Make(cp);
        // Counts what is out of the pool on behalf of this context; FreeAllocatedCharacters brings
        // the count back to 0.
        ++ctx.muAllocatedCharacters;
        if (last != nullptr)
        {
            last->mpNext = c;
            c->mpPrevious = last;
        }
        else
        {
            first = c;
        }
        last = c;
    }
    LayOutRun(ctx, formatter, first);
}

// Draws no more than what is left of the pass's character budget. With 4 left, a string of 10
// draws 4 and sets the budget to 0; later strings then draw nothing, though their commands still
// run.
void StringCommand::Render(TextCharRenderCtx& rctx, TextCharUpdateCtx& ctx)
{
    const uint32_t n = GetCharCount();
    const uint32_t k = n < rctx.muCharactersLeft ? n : rctx.muCharactersLeft;
    rctx.muCharactersLeft -= k;
    DrawFromCursor(rctx, ctx, k);
}

void StringCommand::CharReader(TextEncoder* encoder, const uint32_t*)
{
    AdapIteratorBase it;
    const uint32_t n = GetCharCount();
    for (uint32_t i = 0; i < n; ++i)
    {
        encoder->Write(static_cast<unsigned long>(i == 0 ? GetFirst(it) : GetNext(it)));
    }
}

// The reading position lives in the iterator and not in the command, so reading a string leaves
// the record as it was.
uint32_t StringUCS2LipCommand::GetFirst(AdapIteratorBase& it)
{
    it.mpAt = maUnits;
    it.muLeft = muCount;
    return GetNext(it);
}

// Past the last unit it returns 0 and leaves the iterator unchanged.
uint32_t StringUCS2LipCommand::GetNext(AdapIteratorBase& it)
{
    if (it.muLeft == 0)
    {
        return 0;
    }
    const uint8_t* at = static_cast<const uint8_t*>(it.mpAt);
    it.mpAt = at + 2;
    --it.muLeft;
    return Half(at);
}

uint32_t StringUTF8LipCommand::GetFirst(AdapIteratorBase& it)
{
    it.mpAt = maBytes;
    it.muLeft = muBytes;
    return GetNext(it);
}

uint32_t StringUTF8LipCommand::GetNext(AdapIteratorBase& it)
{
    if (it.muLeft == 0)
    {
        return 0xFFFF;  // fewer bytes than characters: the rest show as not mapped
    }
    // Decode from a zero-padded copy so a sequence cut by the end never reads past the record.
    unsigned char window[4] = {0, 0, 0, 0};
    // Three bytes are the longest UTF-8 sequence for a code point up to 0xFFFF, which is all a
    // 16-bit character can hold.
    const uint32_t take = it.muLeft < 3 ? it.muLeft : 3;
    std::memcpy(window, it.mpAt, take);
    const unsigned char* p = window;
    int32_t cp = TextEncoderUTF8::Decode(p);
    uint32_t used = static_cast<uint32_t>(p - window);
    if (cp == 0)
    {
        // Set by hand so that the iterator moves on by one byte whatever Decode did with p.
        used = 1;  // a stored zero byte
    }
    it.mpAt = static_cast<const uint8_t*>(it.mpAt) + used;
    it.muLeft -= used;
    // Cut to 16 bits, the width of TextCharacter::muCodePoint.
    return static_cast<uint16_t>(cp);
}

void StringUTF8LipCommand::CharReader(TextEncoder* encoder, const uint32_t* arguments)
{
    // The stored bytes already have the wanted encoding and are copied whole; other encodings go
    // character by character through the base class.
    if (encoder->GetEncoding() == TextEncoder::kUTF8)
    {
        encoder->Write(maBytes, muBytes);
        return;
    }
    StringCommand::CharReader(encoder, arguments);
}

// Keeps the string as a chain of plain characters that the command owns. Layout makes its own
// characters from them, so the same string can be laid out again for the next draw.
StringInternalCommand::StringInternalCommand(const char* utf8) : muCount(0), mpFirst(nullptr)
{
    unsigned long n = 0;
    mpFirst = TextCharacter::ConvertStringToTextChars(utf8, &n);
    muCount = static_cast<uint32_t>(n);
}

StringInternalCommand::~StringInternalCommand()
{
    for (TextCharacter* c = mpFirst; c != nullptr;)
    {
        // Read first, since c must not be touched once it has been freed.
        TextCharacter* next = c->mpNext;
        c->FreeDynamic();
        c = next;
    }
}

uint32_t StringInternalCommand::GetFirst(AdapIteratorBase& it)
{
    it.mpAt = mpFirst;
    return GetNext(it);
}

// The iterator holds the character to be returned next; at the end of the chain it is null and the
// result is 0.
uint32_t StringInternalCommand::GetNext(AdapIteratorBase& it)
{
    const TextCharacter* c = static_cast<const TextCharacter*>(it.mpAt);
    if (c == nullptr)
    {
        return 0;
    }
    it.mpAt = c->mpNext;
    return c->muCodePoint;
}

// Members are left out of the initialiser lists on purpose: the records keep the image's bytes.
FontCommand::FontCommand(const lip::RelocationContext& ctx)
{
    // Until this constructor has run, the field holds the stored 32-bit hash of a font and not an
    // address, so it is read before it is overwritten.
    const uint32_t hash = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpFont));
    // A hash may name an item of another type: only a font is taken (else the default font draws).
    void* item = hash == lip::kStoredNull ? nullptr : ctx.InternalQueryByHash(hash);
    mpFont = item != nullptr && lip::UidType(lip::ItemHead::UidAt(item)) == UIDTYPE_FONT ? static_cast<Font*>(item)
                                                                                         : nullptr;
}

// Selects the font for the commands that follow. Palette colours depend on it too, as
// PaletteColour looks in the current font.
void FontCommand::Update(TextCharUpdateCtx& ctx, TextFormater&)
{
    ctx.mpFont = mpFont != nullptr ? mpFont : ctx.mpDefaultFont;
    AdvancePalette(ctx.mpFont, ctx.mfFrameTime);
}

void FontCommand::Render(TextCharRenderCtx& rctx, TextCharUpdateCtx&)
{
    // Rectangles still pending belong to the old font and must be drawn with its texture before
    // the switch. Changing mpFont first would draw them from the wrong atlas.
    rctx.Render();
    rctx.mpFont = mpFont != nullptr ? mpFont : rctx.mpDefaultFont;
}

// The font is not known before layout reads the argument, so the stored bytes must not be taken
// for a pointer.
FontArgCommand::FontArgCommand(const lip::RelocationContext&) { mpFont = nullptr; }

void FontArgCommand::Update(TextCharUpdateCtx& ctx, TextFormater&)
{
    // An argument that names no loaded font keeps the current one: layout needs a font.
    Font* font = static_cast<Font*>(ItemOfType(Argument(ctx.mpArguments, muArgument), UIDTYPE_FONT));
    // Kept in the command so that Render switches to the font that layout used.
    mpFont = font != nullptr ? font : ctx.mpFont;
    ctx.mpFont = mpFont;
    AdvancePalette(ctx.mpFont, ctx.mfFrameTime);
}

void FontArgCommand::Render(TextCharRenderCtx& rctx, TextCharUpdateCtx&)
{
    rctx.Render();
    rctx.mpFont = mpFont != nullptr ? mpFont : rctx.mpDefaultFont;
}

namespace
{
// The colours of palette entry `index` of the current font; the default colour when there is none.
const QuadColors* PaletteColour(const TextCharUpdateCtx& ctx, uint32_t index)
{
    QuadPalette* palette = ctx.mpFont != nullptr ? ctx.mpFont->GetPalette() : nullptr;
    QuadPalette::Entry* entry = palette != nullptr ? palette->GetEntry(index) : nullptr;
    // The context gets a pointer into the palette and not a copy, so the palette must outlive the
    // characters that use the colour.
    return entry != nullptr ? reinterpret_cast<const QuadColors*>(entry->maColors) : ctx.mpDefaultColor;
}
}  // namespace

void ColorCommand::Update(TextCharUpdateCtx& ctx, TextFormater&)
{
    // An index of 0xFFFFFFFF asks for the default colour without a look at the palette.
    ctx.mpColor = muIndex == 0xFFFFFFFFu ? ctx.mpDefaultColor : PaletteColour(ctx, muIndex);
}

void ColorArgCommand::Update(TextCharUpdateCtx& ctx, TextFormater&)
{
    muIndex = Argument(ctx.mpArguments, muArgument);
    ctx.mpColor = PaletteColour(ctx, muIndex);
}

// Points at the colours inside the command itself, so the text must live until its characters have
// been drawn.
void RGBAColorCommand::Update(TextCharUpdateCtx& ctx, TextFormater&) { ctx.mpColor = &mColors; }

// Gives all four corners the same colour, taken from four arguments in a row, one for each
// channel. Just the low 8 bits of each count: 0x1FF becomes 255. The colours are rewritten at each
// layout.
void RGBAColorArgCommand::Update(TextCharUpdateCtx& ctx, TextFormater&)
{
    for (uint32_t c = 0; c < 4; ++c)
    {
        for (uint32_t k = 0; k < 4; ++k)
        {
            mColors.maColors[c][k] = static_cast<uint8_t>(Argument(ctx.mpArguments, muArgument + k));
        }
    }
    ctx.mpColor = &mColors;
}

// A stored -1 brings back the defaults, which may differ in x and y; another value is used for
// both axes.
void ScaleCommand::Update(TextCharUpdateCtx& ctx, TextFormater&)
{
    if (mfScale == -1.0f)
    {
        ctx.mfScaleX = ctx.mfDefaultScaleX;
        ctx.mfScaleY = ctx.mfDefaultScaleY;
    }
    else
    {
        ctx.mfScaleX = ctx.mfScaleY = mfScale;
    }
}

void ScaleArgCommand::Update(TextCharUpdateCtx& ctx, TextFormater&)
{
    // The argument word carries the bits of a float. When the value is refused, the scale in force
    // stays as it was.
    const float scale = FloatBits(Argument(ctx.mpArguments, muArgument));
    // A scale that is not a positive finite number would hand NaN positions to drawing.
    if (!(std::isfinite(scale) && scale > 0.0f))
    {
        DTPrintf("text: a scale argument of %g is refused\n", double(scale));
        return;
    }
    ctx.mfScaleX = ctx.mfScaleY = scale;
}

StringArgCommand::StringArgCommand(const lip::RelocationContext& ctx)
{
    // The field holds an offset into the image until this line turns it into an address.
    mpFormat = static_cast<const char*>(
        ctx.RelocateOffset(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpFormat))));
    // The stored word means nothing as a pointer; null lets Render find an empty run when no
    // layout has taken place.
    mpFirst = nullptr;
}

bool StringArgCommand::GetFormatedString(char* buffer, uint32_t room, const uint32_t* arguments)
{
    const uint32_t word = Argument(arguments, muArgument);
    const size_t length = std::strlen(mpFormat);
    // The format was checked at load: at most one value, of the kind its last character gives.
    if (length > 0 && mpFormat[length - 1] == 'f')
    {
        // The word 0x3FC00000 with "%.1f" prints 1.5. The result is cut to `room` bytes,
        // terminator included.
        std::snprintf(buffer, room, mpFormat, double(FloatBits(word)));
    }
    else
    {
        std::snprintf(buffer, room, mpFormat, word);
    }
    return true;
}

// Here the argument is the address of a 32-bit value, and the value itself is formatted. An
// address that cannot be read gives an empty string and false.
bool StringPtrArgCommand::GetFormatedString(char* buffer, uint32_t room, const uint32_t* arguments)
{
    uint32_t value = 0;
    const uintptr_t address = Argument(arguments, muArgument);
    if (!dtsystem::CopyIfReadable(&value, reinterpret_cast<const void*>(address), sizeof(value)))
    {
        buffer[0] = 0;
        return false;
    }
    // The value is put in a local array at the command's own index, so the base class finds it as
    // if it had been passed directly.
    uint32_t local[kTextArgumentCount] = {};
    local[muArgument < kTextArgumentCount ? muArgument : 0] = value;
    return StringArgCommand::GetFormatedString(buffer, room, local);
}

void StringArgCommand::Update(TextCharUpdateCtx& ctx, TextFormater& formatter)
{
    char buffer[kFormattedArgumentRoom];
    // The buffer holds an empty string on failure, so the steps below can go on with it.
    if (!GetFormatedString(buffer, sizeof(buffer), ctx.mpArguments))
    {
        DTPrintf("text: argument %u names no readable value\n", unsigned(muArgument));
    }
    unsigned long n = 0;
    DynTextCharacter* first = DynTextCharacter::ConvertStringToDynamicChars(buffer, &n);
    ctx.muAllocatedCharacters += static_cast<uint32_t>(n);
    // Render starts from this character to learn the length of the run, which changes with the
    // argument.
    mpFirst = first;
    LayOutRun(ctx, formatter, first);
}

// Counts the characters of the last layout by mpNext, which ends at this command's own run, and
// then draws within the budget as StringCommand does. The characters return to the pool at the end
// of Text::Render, so a new layout must come before the next call.
void StringArgCommand::Render(TextCharRenderCtx& rctx, TextCharUpdateCtx& ctx)
{
    uint32_t n = 0;
    for (TextCharacter* c = mpFirst; c != nullptr; c = c->mpNext)
    {
        ++n;
    }
    const uint32_t k = n < rctx.muCharactersLeft ? n : rctx.muCharactersLeft;
    rctx.muCharactersLeft -= k;
    DrawFromCursor(rctx, ctx, k);
}

void StringArgCommand::CharReader(TextEncoder* encoder, const uint32_t* arguments)
{
    if (arguments == nullptr)
    {
        return;
    }
    char buffer[kEncodedArgumentRoom];
    GetFormatedString(buffer, sizeof(buffer), arguments);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(buffer); *p != 0; ++p)
    {
        encoder->Write(static_cast<unsigned long>(*p));
    }
}

namespace
{
// Runs fn on each command of an included text unless the nesting is too deep (a text that includes
// itself, directly or through others).
template <class Fn>
void Nested(Text* text, uint32_t& depth, Fn fn)
{
    // An id that found no text simply adds nothing.
    if (text == nullptr)
    {
        return;
    }
    if (depth >= kMaxTextNesting)
    {
        DTPrintf("text: texts include each other more than %u deep; the rest is left out\n",
                 unsigned(kMaxTextNesting));
        return;
    }
    // The depth goes back down afterwards, so texts included one after another do not add up; only
    // nesting counts. Layout and drawing use the context's counter, while encoding has no context
    // and uses gEncodeDepth.
    ++depth;
    text->ForEachCommand(fn);
    --depth;
}
}  // namespace

TextIdCommand::TextIdCommand(const lip::RelocationContext& ctx)
{
    const uint32_t hash = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpText));
    mpText = hash == lip::kStoredNull ? nullptr : static_cast<Text*>(ctx.InternalQueryByHash(hash));
}

void TextIdCommand::Update(TextCharUpdateCtx& ctx, TextFormater& formatter)
{
    // Runs the included text's commands and not its Update, which would start and end the
    // formatter's pass a second time inside the outer one.
    Nested(mpText, ctx.muDepth, [&](TextCommand& c) { c.Update(ctx, formatter); });
}

void TextIdCommand::Render(TextCharRenderCtx& rctx, TextCharUpdateCtx& ctx)
{
    // Text::Render would set the cursor back to the first character and free the characters while
    // the outer text is still drawing.
    Nested(mpText, ctx.muDepth, [&](TextCommand& c) { c.Render(rctx, ctx); });
}

void TextIdCommand::CharReader(TextEncoder* encoder, const uint32_t* arguments)
{
    Nested(mpText, gEncodeDepth, [&](TextCommand& c) { c.CharReader(encoder, arguments); });
}

void TextIdArgCommand::Update(TextCharUpdateCtx& ctx, TextFormater& formatter)
{
    // The text found is kept in the command so that Render walks the same one without the
    // argument.
    mpText = static_cast<Text*>(ItemOfType(Argument(ctx.mpArguments, muArgument), UIDTYPE_TEXT));
    Nested(mpText, ctx.muDepth, [&](TextCommand& c) { c.Update(ctx, formatter); });
}

void TextIdArgCommand::Render(TextCharRenderCtx& rctx, TextCharUpdateCtx& ctx)
{
    Nested(mpText, ctx.muDepth, [&](TextCommand& c) { c.Render(rctx, ctx); });
}

void TextIdArgCommand::CharReader(TextEncoder* encoder, const uint32_t* arguments)
{
    if (arguments == nullptr)
    {
        return;
    }
    // Encoding looks the text up itself, because no layout need have run before it.
    mpText = static_cast<Text*>(ItemOfType(Argument(arguments, muArgument), UIDTYPE_TEXT));
    Nested(mpText, gEncodeDepth, [&](TextCommand& c) { c.CharReader(encoder, arguments); });
}

// --- The text item ---

const char* CheckTextItem(const uint8_t* item, unsigned long available)
{
    const uint32_t count = lip::StoredWordAt(item, kCountAt);
    const uint32_t at = lip::StoredWordAt(item, kCommandsAt);
    // A text without a table is valid whatever its count says; the constructor's loop tests the
    // table pointer as well.
    if (lip::IsNullOffset(at))
    {
        return nullptr;
    }
    if (count > kMaxCommands)
    {
        return "a text has more commands than a text holds";
    }
    if (!lip::IsStoredSpanInside(at, uint64_t(count) * 4, available, 4))
    {
        return "a text's command table lies outside its image";
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t command = lip::StoredWordAt(item, at + uint64_t(i) * 4);
        // An empty slot is allowed; construction and destruction pass over it.
        if (lip::IsNullOffset(command))
        {
            continue;
        }
        if (const char* why = CheckCommand(item, available, command))
        {
            return why;
        }
    }
    return nullptr;
}

const char* Text::CheckLipItem(const uint8_t* item, unsigned long available)
{
    return CheckTextItem(item, available);
}

// Lists the byte ranges, begin included and end excluded, that the text uses in its image: the
// table, each command record and each argument format. It relies on CheckLipItem having passed.
// The return value counts all ranges even when `room` is too small to store them, so the caller
// can tell that some are missing.
uint32_t Text::LipItemOwnedRanges(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2],
                                  uint32_t room)
{
    const uint32_t count = lip::StoredWordAt(item, kCountAt);
    const uint32_t at = lip::StoredWordAt(item, kCommandsAt);
    if (lip::IsNullOffset(at) || count == 0)
    {
        return 0;
    }
    uint32_t n = 0;
    auto add = [&](uint32_t begin, uint32_t end) {
        if (n < room)
        {
            ranges[n][0] = begin;
            ranges[n][1] = end;
        }
        ++n;
    };
    add(at, at + count * 4);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t command = lip::StoredWordAt(item, at + uint64_t(i) * 4);
        if (!lip::IsNullOffset(command))
        {
            // CheckLipItem has put the record, and an argument's format with its terminator, inside the
            // image. The format is read at each use: laid over a record that construction or layout
            // writes (a command's first character), it would no longer be the format that was checked.
            add(command, command + RecordBytes(item + command, available - command));
            const uint32_t type = lip::StoredWordAt(item + command, 0);
            if (type == TEXTCMD_STRING_ARG || type == TEXTCMD_STRING_PTR_ARG)
            {
                const uint32_t format = lip::StoredWordAt(item + command, 8);
                const char* f = reinterpret_cast<const char*>(item + format);
                // The added 1 takes in the terminator: "%d" at offset 100 gives the range 100 to
                // 103.
                add(format, format + static_cast<uint32_t>(strnlen(f, available - format)) + 1);
            }
        }
    }
    return n;
}

Text::Text(const lip::RelocationContext& ctx) : LoadInPlaceBase(ctx)
{
    // The table's own address must be set before its entries can be read.
    ctx.RelocateField(mppCommands);
    lip::LipObjectFactory& factory = lip::LipObjectFactory::GetInstance();
    for (uint32_t i = 0; mppCommands != nullptr && i < muCommandCount; ++i)
    {
        TextCommand*& command = mppCommands[i];
        // Each entry holds an offset until this line replaces it with the record's address.
        command = static_cast<TextCommand*>(ctx.RelocateOffset(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(command))));
        // Builds the command over its own record, using the types that RegisterTextTypes has made
        // known.
        if (command != nullptr && !factory.CreateAbstractLipObject(command, ctx))
        {
            command = nullptr;  // the check refuses unknown types; nothing unbuilt is kept
        }
    }
}

// The unnamed int only tells this constructor from the other. The text starts empty and gets its
// command from SetTextCommand.
Text::Text(int) : LoadInPlaceBase(kRuntimeTextUid, ""), muCommandCount(0), mppCommands(nullptr) {}

Text::~Text() { DestroyCommands(); }

void Text::DestroyCommands()
{
    // The flag decides who owns the memory: a run-time text has its commands and table from new,
    // while a load-unit text only runs the destructors.
    const bool runtime = (muiUid & lip::kUidRuntimeFlag) != 0;
    for (uint32_t i = 0; mppCommands != nullptr && i < muCommandCount; ++i)
    {
        if (mppCommands[i] != nullptr)
        {
            if (runtime)
            {
                delete mppCommands[i];
            }
            else
            {
                mppCommands[i]->~TextCommand();  // its bytes belong to the load unit
            }
        }
    }
    if (runtime)
    {
        delete[] mppCommands;
    }
    // Cleared so that a second call, such as the destructor's after SetTextCommand, finds nothing
    // to destroy.
    mppCommands = nullptr;
    muCommandCount = 0;
}

// Takes ownership of the command, which must come from new.
void Text::SetTextCommand(TextCommand* command)
{
    DestroyCommands();
    if ((muiUid & lip::kUidRuntimeFlag) == 0)
    {
        // A load-unit text keeps its own commands; only run-time texts take one.
        delete command;
        return;
    }
    mppCommands = new TextCommand*[1];
    mppCommands[0] = command;
    // A null command leaves the text with a table but a count of 0, which runs nothing.
    muCommandCount = command != nullptr ? 1 : 0;
}

void Text::Update(TextCharUpdateCtx& ctx, TextFormater& formatter)
{
    // Set before ProcessStart, so that the formatter works on this pass's context from its first
    // call.
    formatter.mpContext = &ctx;
    formatter.ProcessStart();
    ForEachCommand([&](TextCommand& c) { c.Update(ctx, formatter); });
    formatter.ProcessEnd();
}

void Text::Render(TextCharRenderCtx& rctx, TextCharUpdateCtx& ctx)
{
    // Drawing starts at the first character that layout made, and the string commands then move
    // the cursor on in the same order.
    ctx.mpDrawCursor = ctx.mpFirstCharacter;
    ForEachCommand([&](TextCommand& c) { c.Render(rctx, ctx); });
    // Font commands flush only what came before them, so the rectangles of the last font are still
    // pending here.
    rctx.Render();
    ctx.FreeAllocatedCharacters();
}

uint32_t Text::Encode(unsigned long encoding, void* buffer, unsigned long capacity, const uint32_t* arguments)
{
    // Without a known encoding the result is 0 and the buffer is not touched.
    const uint32_t which = TextEncoder::FirstEncoding(encoding);
    if (which == 0)
    {
        return 0;
    }
    // All three encoders are set up on the same buffer, and the commands write through the chosen
    // one alone.
    TextEncoderASCII ascii(static_cast<unsigned char*>(buffer), capacity);
    TextEncoderUTF8 utf8(static_cast<char*>(buffer), capacity);
    TextEncoderUCS2 ucs2(static_cast<unsigned short*>(buffer), capacity, encoding);
    TextEncoder& out = which == TextEncoder::kASCII ? static_cast<TextEncoder&>(ascii)
                       : which == TextEncoder::kUTF8 ? static_cast<TextEncoder&>(utf8)
                                                      : ucs2;
    ForEachCommand([&](TextCommand& c) { c.CharReader(&out, arguments); });
    out.Terminate();
    return out.GetCount();
}

uint32_t Text::Encode(unsigned long encoding, void* buffer, unsigned long capacity, ...)
{
    uint32_t arguments[kTextArgumentCount];
    va_list args;
    va_start(args, capacity);
    for (uint32_t& a : arguments)
    {
        a = va_arg(args, uint32_t);
    }
    va_end(args);
    return Encode(encoding, buffer, capacity, static_cast<const uint32_t*>(arguments));
}

uint32_t Text::ToUTF8String(void* buffer, unsigned long capacity)
{
    // Without arguments, the commands that format an argument or include a text by argument write
    // nothing, so the string holds the fixed parts only.
    return Encode(TextEncoder::kUTF8, buffer, capacity, static_cast<const uint32_t*>(nullptr));
}

// Must run before the first text is constructed, since a command whose type is not registered is
// dropped there. Each type that RecordBytes accepts needs a line here. StringInternalCommand has
// none because it is made with new and never stored.
void RegisterTextTypes()
{
    RegisterLipItemType<Font>(UIDTYPE_FONT);
    RegisterLipItemType<Text>(UIDTYPE_TEXT);
    RegisterLipRuntimeType<FontCommand>(TEXTCMD_FONT);
    RegisterLipRuntimeType<FontArgCommand>(TEXTCMD_FONT_ARG);
    RegisterLipRuntimeType<ColorCommand>(TEXTCMD_COLOR);
    RegisterLipRuntimeType<ColorArgCommand>(TEXTCMD_COLOR_ARG);
    RegisterLipRuntimeType<RGBAColorCommand>(TEXTCMD_RGBA_COLOR);
    RegisterLipRuntimeType<RGBAColorArgCommand>(TEXTCMD_RGBA_COLOR_ARG);
    RegisterLipRuntimeType<StringArgCommand>(TEXTCMD_STRING_ARG);
    RegisterLipRuntimeType<StringPtrArgCommand>(TEXTCMD_STRING_PTR_ARG);
    RegisterLipRuntimeType<TextIdCommand>(TEXTCMD_TEXT_ID);
    RegisterLipRuntimeType<TextIdArgCommand>(TEXTCMD_TEXT_ID_ARG);
    RegisterLipRuntimeType<ScaleCommand>(TEXTCMD_SCALE);
    RegisterLipRuntimeType<ScaleArgCommand>(TEXTCMD_SCALE_ARG);
    RegisterLipRuntimeType<StringUCS2LipCommand>(TEXTCMD_STRING_UCS2);
    RegisterLipRuntimeType<StringUTF8LipCommand>(TEXTCMD_STRING_UTF8);
}
}  // namespace database
