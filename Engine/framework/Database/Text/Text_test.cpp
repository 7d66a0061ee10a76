/*
 * Builds small load units in memory, maps them and checks how texts are encoded, laid out and
 * drawn, how fonts find and scale glyphs, and which damaged records the load checks refuse. The
 * fixture owns a builder that already holds a font; a test adds its texts, builds the image once
 * they are all in, and reaches the constructed items by uid. Layout takes characters from shared
 * pools, so a test must draw them or free them, and the fixture's destructor fails it if any
 * remain. The refusal tests use builders of their own, so that damage stays out of the common
 * unit.
 */
#include "Engine/framework/Database/Text/Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/Libraries/H/Graphics/GraphicsTestUtil.h"
#include "Engine/framework/Database/Text/Font.h"
#include "Engine/framework/Database/Text/TextCommands.h"
#include "Engine/framework/Database/Text/TextEncoder.h"
#include "Engine/framework/Database/Text/TextFormater.h"
#include "Engine/framework/Database/Text/Text_testutil.h"
#include "Libraries/Base/Memory/ObjectPool.h"
#include "Tools/LoadUnitBuilder/TextWriters.h"

namespace
{
using database::Text;
using lub::TextCommandSpec;
using Bytes = std::vector<uint8_t>;

// One width for each 16-bit code point, where 0 means the font has no glyph for it. The codes 0x21
// to 0x7E are 8 pixels wide and U+3042 is 16; the space stays 0, since the font stores its width
// apart from the glyphs.
std::vector<float> LetterWidths()
{
    std::vector<float> w(0x10000, 0.0f);
    for (int c = 0x21; c < 0x7F; ++c)
    {
        w[c] = 8.0f;
    }
    w[0x3042] = 16.0f;
    return w;
}

class TextTest : public GraphicsTest
{
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        Start();
    }
    // The font goes in first, so any image built from this unit holds it, whatever texts the test
    // adds.
    TextTest() : lu("TXT", 1) { fontUid = texttest::AddFixedFont(lu, "f", LetterWidths(), 16, 4, 0).GetUid(); }
    ~TextTest() override
    {
        // A MappedUnit local to the test body is destroyed before the fixture, so by now its items
        // are gone and whatever is still counted was leaked.
        EXPECT_EQ(database::DynTextCharacterPool().GetNbOfAllocatedElements(), 0u);
        EXPECT_EQ(database::TextCharacterPool().GetNbOfAllocatedElements(), 0u);
    }
    // The uid returned finds the built item later. Call this before BuildImage, because a mapped
    // unit works on a copy of the image and does not see later additions.
    uint32_t Add(const std::string& name, const std::vector<TextCommandSpec>& commands)
    {
        return lub::AddText(lu, name, commands, lub::kGeneralImage).GetUid();
    }
    Text* Get(texttest::MappedUnit& unit, uint32_t uid) { return static_cast<Text*>(unit.Item(uid)); }
    // Encoding 2 is UTF-8. The count returned includes the terminator, so an empty text gives 1
    // and an empty string here; a text must fit 256 bytes with its terminator.
    std::string Utf8(Text* text, const uint32_t* arguments = nullptr)
    {
        char buffer[256];
        const uint32_t n = text->Encode(2, buffer, sizeof(buffer), arguments);
        EXPECT_LE(n, sizeof(buffer));
        return std::string(buffer, n - 1);
    }

    lub::LoadUnitBuilder lu;
    uint32_t fontUid = 0;
};

TEST_F(TextTest, CommandsLayOutDrawAndEncode)
{
    const uint32_t ab = Add("ab", {lub::TextString("ab"), lub::TextString("cd")});
    const uint32_t mixed = Add("mixed", {lub::TextUcs2(u"x\u3042"), lub::TextScale(2.0f), lub::TextString("\xC3\xA9"),
                                         lub::TextScale(-1.0f), lub::TextInclude("ab")});
    const uint32_t args =
        Add("args", {lub::TextArgument(database::TEXTCMD_STRING_ARG, 0, "<%d>"),
                     lub::TextArgument(database::TEXTCMD_STRING_ARG, 1, "%.2f"),
                     lub::TextArgument(database::TEXTCMD_STRING_PTR_ARG, 2, "%u")});
    texttest::MappedUnit unit(lu.BuildImage(lub::kGeneralImage));
    ASSERT_EQ(unit.Refusal(), nullptr);

    // Two strings: four characters, the second run reached from the first through jump next.
    char buffer[16];
    // Four letters and the terminator make 5.
    EXPECT_EQ(Get(unit, ab)->ToUTF8String(buffer, sizeof(buffer)), 5u);
    EXPECT_STREQ(buffer, "abcd");
    database::TextCharUpdateCtx ctx;
    ctx.mpFont = ctx.mpDefaultFont = static_cast<database::Font*>(unit.Item(fontUid));
    database::WrapperTextFormater formatter(database::WrapperTextFormater::kLeft,
                                            database::WrapperTextFormater::kTop, 0, 0, 600, 100);
    Get(unit, ab)->Update(ctx, formatter);
    // Inside a run mpNext links the characters, so a leads to b and the chain stops there; c
    // belongs to the next run, and its GetPrevious leads back across the border.
    database::TextCharacter* b = ctx.mpFirstCharacter->mpNext;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->mpNext, nullptr);
    ASSERT_NE(b->GetJumpNext(), nullptr);
    EXPECT_EQ(b->GetJumpNext()->muCodePoint, 'c');
    EXPECT_EQ(b->GetJumpNext()->GetPrevious(), b);
    EXPECT_EQ(ctx.muCharacterCount, 4u);

    // Drawing three characters of four: h, e, l of "hello" in the Part's words.
    HGHud_BC::sHGHudVertex vertices[16];
    database::TextCharRenderCtx rctx;
    rctx.mpVertexBuffer = rctx.mpWrite = vertices;
    rctx.muCapacity = 8;
    // The budget is smaller than the text on purpose: a, b and c use it up and d is not drawn.
    rctx.muCharactersLeft = 3;
    rctx.mpFont = rctx.mpDefaultFont = ctx.mpFont;
    // Render works on the characters that Update left in ctx, so layout must come first. It also
    // returns them to the pool, which is why no FreeAllocatedCharacters follows.
    Get(unit, ab)->Render(rctx, ctx);
    EXPECT_EQ(rctx.muCharactersLeft, 0u);
    EXPECT_EQ(ctx.muAllocatedCharacters, 0u);  // given back after the draw

    // UCS-2, a scaled UTF-8 string and an included text; encoded into UCS-2 and UTF-8.
    EXPECT_EQ(Utf8(Get(unit, mixed)), "x\xE3\x81\x82\xC3\xA9" "abcd");
    uint16_t units[16];
    // The result is in bytes: x, U+3042, U+00E9 and abcd are seven units, and with the terminator
    // eight, of two bytes each. The cast makes the null an argument array and not the first word
    // of the variable-argument form.
    EXPECT_EQ(Get(unit, mixed)->Encode(4 | 32, units, sizeof(units), static_cast<const uint32_t*>(nullptr)),
              16u);
    EXPECT_EQ(units[1], 0x3042);
    EXPECT_EQ(units[2], 0xE9);

    // Arguments: a word, a float, and a word read through an address; without arguments nothing.
    uint32_t words[database::kTextArgumentCount] = {};
    const float f = 2.5f;
    const uint32_t fortyTwo = 42;
    words[0] = static_cast<uint32_t>(-7);
    // The bits are copied, since an assignment would convert 2.5 to the integer 2.
    std::memcpy(&words[1], &f, 4);
    words[2] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&fortyTwo));
    // The three results follow each other without a separator: "<-7>", "2.50" and "42".
    EXPECT_EQ(Utf8(Get(unit, args), words), "<-7>2.5042");
    // Without arguments the literal characters of a format vanish too, so not even "<>" remains.
    EXPECT_EQ(Utf8(Get(unit, args)), "");
    // The variable-argument form reads exactly twenty words.
    char out[64];
    // The text uses three words, but the call must still pass all twenty: three values and
    // seventeen zeros. The result is ten characters and the terminator.
    EXPECT_EQ(Get(unit, args)->Encode(2, out, sizeof(out), words[0], words[1], words[2], 0u, 0u, 0u, 0u, 0u, 0u,
                                      0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u),
              11u);
    EXPECT_STREQ(out, "<-7>2.5042");
}

TEST_F(TextTest, AnAddressThatCannotBeReadShowsNothingAndATextThatIncludesItselfEnds)
{
    const uint32_t ptr = Add("ptr", {lub::TextArgument(database::TEXTCMD_STRING_PTR_ARG, 0, "[%u]")});
    const uint32_t loop = Add("loop", {lub::TextString("x"), lub::TextInclude("loop")});
    texttest::MappedUnit unit(lu.BuildImage(lub::kGeneralImage));
    ASSERT_EQ(unit.Refusal(), nullptr);
    uint32_t words[database::kTextArgumentCount] = {};
    words[0] = 16;  // the first page is never mapped
    // The whole command is dropped, brackets included, and not just its number.
    EXPECT_EQ(Utf8(Get(unit, ptr), words), "");

    const std::string looped = Utf8(Get(unit, loop));
    // The outermost text gives one x and each permitted level of inclusion one more.
    EXPECT_EQ(looped, std::string(database::kMaxTextNesting + 1, 'x'));
    database::TextCharUpdateCtx ctx;
    ctx.mpFont = ctx.mpDefaultFont = static_cast<database::Font*>(unit.Item(fontUid));
    database::WrapperTextFormater formatter(database::WrapperTextFormater::kLeft,
                                            database::WrapperTextFormater::kTop, 0, 0, 600, 100);
    Get(unit, loop)->Update(ctx, formatter);
    // Layout must stop at the same depth as encoding.
    EXPECT_EQ(ctx.muCharacterCount, database::kMaxTextNesting + 1);
    // Nothing draws these characters, so without this call the fixture's pool check would fail.
    ctx.FreeAllocatedCharacters();
}

TEST_F(TextTest, DamagedRecordsAreRefusedBeforeConstruction)
{
    // The label only names the case in a failure message; refusal is a fragment that the reported
    // reason must contain.
    struct Case
    {
        const char* what;
        TextCommandSpec command;
        const char* refusal;
    };
    // Starts from a valid command and changes its type alone, so nothing else can be the cause of
    // the refusal.
    TextCommandSpec unknown = lub::TextColor(0);
    unknown.mType = 21;
    TextCommandSpec longCount = lub::TextUcs2(u"ab");
    // The string holds two units while its record claims 5000, or 10000 bytes.
    longCount.mCharCountOverride = 5000;
    TextCommandSpec nanScale = lub::TextScale(0.0f);
    // The scale is set through its raw word, which holds the bits of a NaN.
    nanScale.mWord = 0x7FC00000u;
    // Arguments are numbered 0 to 19. A colour takes four in a row, so one that starts at 17 would
    // need number 20, while 16 would still fit. A format must consume exactly one value of a kind
    // that fits its argument: %s would treat the word as a pointer, %n would write through it, and
    // %*d would take a second argument for the width. "%d of" ends in f but converts a word, so
    // the last letter must not decide the kind.
    const std::vector<Case> cases = {
        {"unknown type", unknown, "unknown type"},
        {"argument 20", lub::TextArgument(database::TEXTCMD_SCALE_ARG, 20), "beyond 20"},
        {"colour arguments past 20", lub::TextArgument(database::TEXTCMD_RGBA_COLOR_ARG, 17), "beyond 20"},
        {"a UCS-2 count past the image", longCount, "outside its image"},
        {"NaN scale", nanScale, "not finite"},
        {"a string format", lub::TextArgument(database::TEXTCMD_STRING_ARG, 0, "%s"), "one value"},
        {"two values", lub::TextArgument(database::TEXTCMD_STRING_ARG, 0, "%d%d"), "one value"},
        {"a written count", lub::TextArgument(database::TEXTCMD_STRING_ARG, 0, "%n"), "one value"},
        {"a width from the arguments", lub::TextArgument(database::TEXTCMD_STRING_ARG, 0, "%*d"), "one value"},
        {"a float format for a word", lub::TextArgument(database::TEXTCMD_STRING_ARG, 0, "%e"), "one value"},
        {"a word format ending in f", lub::TextArgument(database::TEXTCMD_STRING_ARG, 0, "%d of"), "one value"},
        {"a huge width", lub::TextArgument(database::TEXTCMD_STRING_ARG, 0, "%99999d"), "one value"},
    };
    for (const Case& c : cases)
    {
        // Each case gets its own image, because the checks report a single reason and one damaged
        // text would hide another. The intact string in front shows that commands after the first
        // are checked as well.
        lub::LoadUnitBuilder damaged("BAD", 2);
        lub::AddText(damaged, "t", {lub::TextString("ok"), c.command}, lub::kGeneralImage);
        const char* refusal = texttest::ImageRefusal(damaged.BuildImage(lub::kGeneralImage));
        // Must stop the test here, since a std::string cannot be made from null.
        ASSERT_NE(refusal, nullptr) << c.what;
        EXPECT_NE(std::string(refusal).find(c.refusal), std::string::npos) << c.what << ": " << refusal;
    }
    // A format laid over a command record, whose words layout writes (its first character at 12), or over
    // the text's own command table: the format checked at load would not be the one read later.
    for (const uint32_t over : {12u, 0u})
    {
        lub::LoadUnitBuilder damaged("BAD", 2);
        lub::Item& text = lub::AddText(damaged, "t", {lub::TextString("ok"),
                                                      lub::TextArgument(database::TEXTCMD_STRING_ARG, 0, "%d")},
                                       lub::kGeneralImage);
        // Word 52 of a text is the offset of its command table. Entry 0 is the string "ok", so the
        // entry four bytes further on is the argument command, whose format offset lies at 8 in
        // its record.
        uint32_t table = 0, command = 0;
        std::memcpy(&table, text.Bytes().data() + 52, 4);
        std::memcpy(&command, text.Bytes().data() + table + 4, 4);
        text.SetOffset(command + 8, over == 0 ? table : command + over);
        const char* refusal = texttest::ImageRefusal(damaged.BuildImage(lub::kGeneralImage));
        ASSERT_NE(refusal, nullptr) << over;
        EXPECT_NE(std::string(refusal).find("part"), std::string::npos) << over << ": " << refusal;
    }
    // A command whose first bytes are the image's last: refused without reading past the image.
    for (const unsigned long available : {57ul, 58ul, 59ul, 60ul})
    {
        // The buffer is exactly as long as the size passed on, so a memory checker would notice a
        // read past it. With the command at 56, only 1 to 4 bytes of it are there.
        std::vector<uint8_t> item(available, 0);
        const uint32_t words[3] = {56, 1, 44};  // at 44 the table (the command at 56); one command
        std::memcpy(&item[44], words, sizeof(words));
        // Called directly on the bare bytes, so no check of the image or of the record's size
        // comes first and the text's own check has to refuse.
        const char* refusal = database::Text::CheckLipItem(item.data(), available);
        ASSERT_NE(refusal, nullptr) << available;
        EXPECT_NE(std::string(refusal).find("outside its image"), std::string::npos) << available << ": " << refusal;
    }
    // Formats that stay: flags, width, precision, a literal percent.
    lub::LoadUnitBuilder fine("OK", 3);
    // The doubled percent prints a character and consumes nothing, so this format still takes one
    // value.
    lub::AddText(fine, "t", {lub::TextArgument(database::TEXTCMD_STRING_ARG, 0, "%-+05d%%"),
                             lub::TextArgument(database::TEXTCMD_STRING_ARG, 1, "x%8.3f")},
                 lub::kGeneralImage);
    EXPECT_EQ(texttest::ImageRefusal(fine.BuildImage(lub::kGeneralImage)), nullptr);
}

TEST_F(TextTest, FontsFindGlyphsAndFollowTheScreen)
{
    std::vector<float> w = LetterWidths();
    texttest::MappedUnit unit(lu.BuildImage(lub::kGeneralImage));
    database::Font* font = static_cast<database::Font*>(unit.Item(fontUid));
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->GetFontChar('A'), nullptr);
    // The font stores 8 / 640 of the screen's width, and at 640 pixels this gives 8 again.
    EXPECT_EQ(font->GetFontChar('A')->mfWidthPx, 8.0f);
    EXPECT_EQ(font->GetFontChar(0x3042)->mfWidthPx, 16.0f);        // found among the pairs
    EXPECT_EQ(font->GetFontChar(0x3043), font->GetFontChar(0));    // missing: glyph 0
    // Code 1 lies in the directly indexed range up to 127, where an entry of 0 leads to glyph 0.
    EXPECT_EQ(font->GetFontChar(1), font->GetFontChar(0));         // direct but unmapped
    // A width of 0.05 of the screen: 32 pixels on 4:3 at 640, 24 on a wide screen.
    font->mpGlyphs[1].mfWidth = 0.05f;
    database::Font::SetScreen(640, 480, 1.333333f);
    font->ComputeScreenDims(640, 480);
    // 0.05 * 640 is 32, and divided by 1.333333 it is about 24. The ratio is not exactly 4/3,
    // hence the tolerance.
    EXPECT_NEAR(font->mpGlyphs[1].mfWidthPx, 24.0f, 1e-4);
    database::Font::SetScreen(640, 480, 1.0f);
    font->ComputeScreenDims(640, 480);
    EXPECT_NEAR(font->mpGlyphs[1].mfWidthPx, 32.0f, 1e-4);

    // A damaged index (a glyph beyond the table) or a table past the image is refused.
    lub::LoadUnitBuilder damaged("BAD", 2);
    lub::Item& bad = texttest::AddFixedFont(damaged, "f", w, 16, 4, 0);
    // Word 48 is the glyph count. The font has 96 glyphs (glyph 0, 94 letters and U+3042), so the
    // index still names glyphs up to 95.
    bad.SetU32(48, 3);  // three glyphs, but the index names more
    EXPECT_NE(texttest::ImageRefusal(damaged.BuildImage(lub::kGeneralImage)), nullptr);
    lub::LoadUnitBuilder far("FAR", 3);
    // Word 56 is the last position in the index, 129 for this font; the new value puts the index's
    // end far outside the image.
    texttest::AddFixedFont(far, "f", w, 16, 4, 0).SetU32(56, 0x7FFFFFFF);
    EXPECT_NE(texttest::ImageRefusal(far.BuildImage(lub::kGeneralImage)), nullptr);
}
}  // namespace
