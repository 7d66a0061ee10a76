/*
 * Checks the load-unit builder from both sides: images are built in memory and read back at fixed
 * offsets, or handed to the engine's own lip::LoadUnit, which has to accept or relocate them.
 * Games are written under temporary folders, and their files are read back, decompressed where
 * needed and compared with the images or words expected. Other tests feed in misuse, damaged
 * compressed data and faulty descriptions, and expect std::logic_error, false or a message. Tests
 * share only the small readers at the top and can run in any order.
 */
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#include "Libraries/Base/LoadInPlace/LoadUnit.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/Memory/MMAlign.h"
#include "Testing/TempFolder.h"
#include "Tools/LoadUnitBuilder/GraphicsWriters.h"

namespace
{

// Reads in host order, as the images are written. memcpy avoids an aligned uint32_t access into a
// byte buffer. There is no range check, so the caller must keep at + 4 within the vector.
uint32_t Word(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t w;
    std::memcpy(&w, &bytes[at], 4);
    return w;
}

uint16_t Half(const std::vector<uint8_t>& bytes, size_t at)
{
    uint16_t h;
    std::memcpy(&h, &bytes[at], 2);
    return h;
}

using testutil::TempFolder;

// F_OK asks only whether the path exists, so a folder counts too and the file need not be
// readable.
bool Exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

// Uses literal offsets instead of the format's structures, so a change shared by builder and
// engine would still be noticed. The header takes 64 bytes and the directory 110 types x 8 bytes,
// so the first table starts at 64 + 880 = 944.
TEST(LoadUnitBuilderTest, ImageLayoutReadByteByByte)
{
    lub::LoadUnitBuilder lu("level1", 12, 4);
    lu.SetSecondName("second");
    lu.AddSoundRefCounter("level1");
    lu.AddItem(34, "zeta", 64);
    lu.AddItem(34, "alpha", 100).SetAlignment(64);
    const std::vector<uint8_t> image = lu.BuildImage(lub::kGeneralImage);

    ASSERT_EQ(0u, image.size() % 32);
    EXPECT_EQ(0x03041414u, Word(image, 0));
    EXPECT_EQ(1u, Word(image, 4));
    EXPECT_EQ(0u, Word(image, 8));
    // The unit's index and its parent's share one word as two 16-bit halves.
    EXPECT_EQ(12, Half(image, 12));
    EXPECT_EQ(4, Half(image, 14));
    // The name field is 12 bytes (16 to 27), compared whole to prove the zero padding; the second
    // name follows directly at 28.
    EXPECT_EQ(0, std::memcmp(&image[16], "level1\0\0\0\0\0\0", 12));
    EXPECT_EQ(0, std::memcmp(&image[28], "second", 7));
    EXPECT_EQ(1u, Word(image, 48));
    EXPECT_EQ(0, std::memcmp(&image[56], "Build\0\0\0", 8));
    // A type without entries keeps its directory slot, with count 0 and the null offset rather
    // than an offset of 0.
    for (uint32_t t = 0; t < 110; ++t)
    {
        if (t != 19 && t != 34)
        {
            EXPECT_EQ(0u, Word(image, 64 + t * 8)) << t;
            EXPECT_EQ(0xFFFFFFFFu, Word(image, 64 + t * 8 + 4)) << t;
        }
    }
    EXPECT_EQ(1u, Word(image, 64 + 19 * 8));
    // Type 19 has one item, so its table takes one 8-byte data entry and one 8-byte hash entry.
    // That is why the table of type 34 starts 16 bytes later, at 960.
    EXPECT_EQ(944u, Word(image, 64 + 19 * 8 + 4));
    ASSERT_EQ(2u, Word(image, 64 + 34 * 8));
    const uint32_t t34 = Word(image, 64 + 34 * 8 + 4);
    EXPECT_EQ(944u + 16u, t34);

    // Data entries in uid order, then hash entries in ascending hash order.
    const uint32_t zeta = lip::MakeUid(34, 12, 0);
    const uint32_t alpha = lip::MakeUid(34, 12, 1);
    EXPECT_EQ(zeta, Word(image, t34));
    EXPECT_EQ(alpha, Word(image, t34 + 8));
    const uint32_t hZeta = lip::MakeNameHash(34, "zeta");
    const uint32_t hAlpha = lip::MakeNameHash(34, "alpha");
    // The sorted order depends on the hash values, not on names or order of adding, so the test
    // works out which name comes first instead of assuming it.
    const bool zetaFirst = hZeta < hAlpha;
    EXPECT_EQ(zetaFirst ? hZeta : hAlpha, Word(image, t34 + 16));
    EXPECT_EQ(zetaFirst ? zeta : alpha, Word(image, t34 + 20));
    EXPECT_EQ(zetaFirst ? hAlpha : hZeta, Word(image, t34 + 24));

    // Items start at their alignment; each has its 48-byte head.
    const uint32_t at = Word(image, t34 + 12);
    EXPECT_EQ(0u, at % 64);
    EXPECT_EQ(alpha, Word(image, at + 12));
    EXPECT_EQ(0, std::memcmp(&image[at + 16], "alpha", 6));
    const uint32_t counter = Word(image, 944 + 4);
    EXPECT_EQ(0u, counter % 32);
    // A uid holds the type in its top byte, the unit index from bit 12 and the item number in the
    // low 12 bits: type 19 (0x13), index 12, item 0 gives 0x1300C000.
    EXPECT_EQ(0x13000000u | (12u << 12), Word(image, counter + 12));
    EXPECT_EQ(lip::kLoadUnitOk, lip::LoadUnit::Check(image.data(), image.size()));
}

TEST(LoadUnitBuilderTest, ThirtyTwoCharacterNameHasNoTerminator)
{
    lub::LoadUnitBuilder lu("u", 1);
    const std::string name(32, 'n');
    // The name field covers bytes 16 to 47. A 36-character name is cut to 32 and fills it, so the
    // item's own data starts at 48 with no zero byte between; readers of the field must stop at 32
    // characters.
    lub::Item& item = lu.AddItem(40, name + "tail", 64);
    item.SetU32(48, 0xAABBCCDD);
    EXPECT_EQ(0, std::memcmp(&item.Bytes()[16], name.data(), 32));
    // The low byte of 0xAABBCCDD comes first, so words in an image are little-endian.
    EXPECT_EQ(0xDDu, item.Bytes()[48]);
}

// Stores each kind of reference in one item, relocates the image with the engine's code, then
// resolves the stored words by hand, as an item's constructor would through its context.
TEST(LoadUnitBuilderTest, OffsetsInsideAndAcrossItems)
{
    lub::LoadUnitBuilder lu("u", 3);
    // Both references stay valid while more items are added, because the builder keeps its items
    // in a deque.
    lub::Item& target = lu.AddItem(41, "target", 64);
    lub::Item& source = lu.AddItem(42, "source", 80);
    source.SetOffset(48, 64);
    source.SetNull(52);
    source.SetOffsetTo(56, target, 48);
    // The capital T is deliberate: the item is called "target", so the lookup below succeeds only
    // if the name hash ignores case.
    source.SetHashRef(60, 41, "Target");
    source.SetUidRef(64, target.GetUid());
    const std::vector<uint8_t> bytes = lu.BuildImage(lub::kGeneralImage);
    // The vector's memory need not start on a 32-byte boundary, so 32 spare bytes leave room to
    // round the start up and still hold the whole image.
    std::vector<uint8_t> memory(bytes.size() + 32);
    uint8_t* image = memory::RoundUp32(memory.data());
    std::memcpy(image, bytes.data(), bytes.size());
    lip::LoadUnit* view = reinterpret_cast<lip::LoadUnit*>(image);
    lip::RelocationContext ctx;
    ctx.SetBaseAddress(image);
    ASSERT_TRUE(view->Relocate(ctx, nullptr, nullptr));

    uint8_t* src = static_cast<uint8_t*>(view->InternalQueryByUid(source.GetUid()));
    uint8_t* dst = static_cast<uint8_t*>(view->InternalQueryByUid(target.GetUid()));
    // Offsets are relative to the item that holds them, so the base moves from the image to the
    // source item before any of its words is resolved.
    ctx.SetBaseAddress(src);
    uint32_t w;
    std::memcpy(&w, src + 48, 4);
    EXPECT_EQ(src + 64, ctx.RelocateOffset(w));
    std::memcpy(&w, src + 52, 4);
    EXPECT_EQ(nullptr, ctx.RelocateOffset(w));
    std::memcpy(&w, src + 56, 4);
    // The word lies in source but leads to byte 48 of target: the builder turned the pair of items
    // into a distance from source when it laid out the image.
    EXPECT_EQ(dst + 48, ctx.RelocateOffset(w));
    std::memcpy(&w, src + 60, 4);
    EXPECT_EQ(dst, view->InternalQueryByHash(w));
    std::memcpy(&w, src + 64, 4);
    EXPECT_EQ(dst, view->InternalQueryByUid(w));
}

// Each refused call breaks one rule of the builder, and the valid calls in between set up the
// state that the next refusal needs.
TEST(LoadUnitBuilderTest, MisuseIsReported)
{
    lub::LoadUnitBuilder lu("u", 1);
    // This makes the language image the partner of type 34. General items have to come before
    // partner items, and a type can have only one partner, so both following calls throw.
    lu.AddItem(34, "lang", 48, lub::kLanguageImage);
    EXPECT_THROW(lu.AddItem(34, "general after language", 48), std::logic_error);
    EXPECT_THROW(lu.AddItem(34, "logic after language", 48, lub::kLogicCodeImage), std::logic_error);
    // Item types run from 16 to 109; 15 and 110 are the nearest values outside.
    EXPECT_THROW(lu.AddItem(15, "type 15", 48), std::logic_error);
    EXPECT_THROW(lu.AddItem(110, "type 110", 48), std::logic_error);
    // One byte less than the 48-byte head.
    EXPECT_THROW(lu.AddItem(40, "small", 47), std::logic_error);
    // AddEntry takes only words that name no item. 0x40 would read as an item offset, and 0 is the
    // copy word that leads to the language image.
    EXPECT_THROW(lu.AddEntry(40, "offset", 0x40), std::logic_error);
    EXPECT_THROW(lu.AddEntry(40, "copy", 0), std::logic_error);
    lub::Item& item = lu.AddItem(40, "item", 48);
    // The word would cover bytes 46 to 49 of a 48-byte item.
    EXPECT_THROW(item.SetU32(46, 1), std::logic_error);
    EXPECT_THROW(item.SetOffset(0, 0x80000001u), std::logic_error);
    lu.AddItem(19, "first", 56);
    EXPECT_THROW(lu.AddSoundRefCounter("late"), std::logic_error);  // it would not be item 0 of type 19
    lub::LoadUnitBuilder full("f", 2);
    // Item numbers 0 to 4095 use up the 12 bits a uid has for them; one more would carry into the
    // unit index.
    for (int i = 0; i < 4096; ++i)
    {
        full.AddEntry(45, "", lip::kStoredNull);
    }
    EXPECT_THROW(full.AddEntry(45, "", lip::kStoredNull), std::logic_error);
    EXPECT_THROW(lub::LoadUnitBuilder("bad", 2047), std::logic_error);
    EXPECT_THROW(lub::GameBuilder("NINECHARS"), std::logic_error);
}

// Walks the blocks by their length words and decodes each with plain zlib, so the form is proved
// without relying on DecompressImage, which is tested afterwards on the same bytes.
TEST(LoadUnitBuilderTest, CompressedFormRoundTripsInBoundedBlocks)
{
    // The fixed seed gives the same noise on every run, so the blocks are the same too.
    std::mt19937 random(7);
    std::vector<uint8_t> image(600 * 1024);
    for (size_t i = 0; i < image.size(); ++i)
    {
        // Half noise, half runs: some blocks barely compress.
        image[i] = i < image.size() / 2 ? static_cast<uint8_t>(random()) : static_cast<uint8_t>(i / 1000);
    }
    // Noise does not shrink, so 0x20000 bytes of it plus the zlib framing and the length word
    // would break the 0x20000 limit. This chunk size therefore forces CompressImage to take less
    // image per block.
    const std::vector<uint8_t> compressed = lub::CompressImage(image, 0x20000);
    std::vector<uint8_t> decoded;
    size_t at = 0;
    int blocks = 0;
    while (at < compressed.size())
    {
        const uint32_t length = Word(compressed, at);
        // The limit covers the block with its own 4-byte length word, hence length + 4.
        ASSERT_LE(length + 4, 0x20000u);
        ASSERT_LE(at + 4 + length, compressed.size());
        // Each block is one complete zlib stream, decoded here with zlib's one-call form.
        std::vector<uint8_t> out(0x40000);
        // On entry outSize is the room in out, on return the number of bytes decoded. The room is
        // twice the chunk size, so no block can overflow it.
        uLongf outSize = out.size();
        ASSERT_EQ(Z_OK, uncompress(out.data(), &outSize, &compressed[at + 4], length));
        decoded.insert(decoded.end(), out.begin(), out.begin() + outSize);
        at += 4 + length;
        ++blocks;
    }
    // 614,400 bytes at no more than 131,072 per block need at least 5 blocks.
    EXPECT_GT(blocks, 4);
    EXPECT_EQ(image, decoded);
    std::vector<uint8_t> again;
    ASSERT_TRUE(lub::DecompressImage(compressed, &again));
    EXPECT_EQ(image, again);

    // Cut, oversized and corrupt forms are refused.
    std::vector<uint8_t> cut(compressed.begin(), compressed.end() - 10);
    EXPECT_FALSE(lub::DecompressImage(cut, &again));
    std::vector<uint8_t> oversized = compressed;
    // Already 4 bytes over the limit once the length word is counted.
    const uint32_t big = 0x20000;
    std::memcpy(&oversized[0], &big, 4);
    EXPECT_FALSE(lub::DecompressImage(oversized, &again));
    std::vector<uint8_t> corrupt = compressed;
    // Flipping the first stream byte turns its compression method from 8 (deflate) into 7, which
    // zlib rejects.
    corrupt[4] ^= 0xFF;  // the first block's zlib header
    EXPECT_FALSE(lub::DecompressImage(corrupt, &again));
}

TEST(LoadUnitBuilderTest, WritesTheFilesOfAGame)
{
    TempFolder root;
    // An entry of another game is in place before the first write; WriteGame has to keep it while
    // adding its own.
    ASSERT_TRUE(lub::WriteFileBytes(root.Path() + "/lusizes.tbl",
                                    {'"', 'O', '\\', 'X', '"', ' ', '=', ' ', '7', '\n'}, nullptr));
    lub::GameBuilder game("Demo");
    lub::LoadUnitBuilder& parent = game.AddLoadUnit("base", 1);
    parent.AddSoundRefCounter("base");
    parent.AddItem(34, "t", 64);
    parent.AddItem(60, "hello", 64, lub::kLanguageImage);
    // Text and audio languages are set apart: FR names the language image, DE the language sound
    // bank.
    parent.SetLanguage("FR");
    parent.SetSoundBank({1, 2, 3});
    parent.SetLanguageSoundBank("DE", {4, 5});
    parent.SetLogicModule({0x7F, 'E', 'L', 'F'});
    lub::LoadUnitBuilder& child = game.AddLoadUnit("level", 2, 1);
    child.AddSoundRefCounter("level");
    // Type 38 has no items in the general image, yet the general image still gets an entry for
    // this one, checked at the end of the test.
    child.AddItem(38, "code", 64, lub::kLogicCodeImage);
    child.SetCompressedOnly(lub::kGeneralImage, true);
    std::string error;
    ASSERT_TRUE(game.WriteGame(root.Path(), &error)) << error;

    const std::string base = root.Path() + "/DEMO/BASE/";
    const std::string level = root.Path() + "/DEMO/LEVEL/";
    for (const std::string& file :
         {base + "BASE.WII", base + "BASE_FR.WII", base + "BASE.WIL", base + "BASE.SBK", base + "BASE_DE.SBK",
          base + "BASE.REL", level + "LEVEL.Wcp", level + "LEVEL.WIL"})
    {
        EXPECT_TRUE(Exists(file)) << file;
    }
    EXPECT_FALSE(Exists(level + "LEVEL.WII"));
    EXPECT_FALSE(Exists(level + "LEVEL_EN.WII"));  // no language items

    std::vector<uint8_t> cp;
    std::vector<uint8_t> plain;
    ASSERT_TRUE(lub::ReadFileBytes(level + "LEVEL.Wcp", &cp));
    ASSERT_TRUE(lub::DecompressImage(cp, &plain));
    // Building again gives the same bytes as the written file, since BuildImage depends only on
    // what was added.
    EXPECT_EQ(child.BuildImage(lub::kGeneralImage), plain);

    std::vector<uint8_t> table;
    ASSERT_TRUE(lub::ReadFileBytes(root.Path() + "/lusizes.tbl", &table));
    const std::string text(table.begin(), table.end());
    const std::string expected[] = {
        "\"O\\X\" = 7\n",
        "\"DEMO\\BASE\\BASE.WII\" = " + std::to_string(parent.BuildImage(lub::kGeneralImage).size()) + "\n",
        "\"DEMO\\BASE\\BASE_FR.WII\" = " + std::to_string(parent.BuildImage(lub::kLanguageImage).size()) +
            "\n",
        "\"DEMO\\BASE\\BASE.SBK\" = 3\n",
        "\"DEMO\\BASE\\BASE_DE.SBK\" = 2\n",
        "\"DEMO\\BASE\\BASE.REL\" = 4\n",
        // The compressed-only image is listed with its plain size (the slot is sized from it).
        "\"DEMO\\LEVEL\\LEVEL.WII\" = " + std::to_string(plain.size()) + "\n",
        "\"DEMO\\LEVEL\\LEVEL.Wcp\" = " + std::to_string(cp.size()) + "\n",
        "\"DEMO\\LEVEL\\LEVEL.WIL\" = " + std::to_string(child.BuildImage(lub::kLogicCodeImage).size()) +
            "\n",
    };
    for (const std::string& line : expected)
    {
        EXPECT_NE(std::string::npos, text.find(line)) << line << " in\n" << text;
    }

    // Writing again replaces this game's entries and keeps the others once.
    ASSERT_TRUE(game.WriteGame(root.Path(), &error)) << error;
    ASSERT_TRUE(lub::ReadFileBytes(root.Path() + "/lusizes.tbl", &table));
    // Comparing the whole text also catches doubled or reordered lines, which the searches above
    // would miss.
    EXPECT_EQ(text, std::string(table.begin(), table.end()));

    // A language image holds "name:ln" and the logic-code image joins through 0xFFFFFFF1.
    std::vector<uint8_t> language;
    ASSERT_TRUE(lub::ReadFileBytes(base + "BASE_FR.WII", &language));
    // Eight bytes take in the terminator after the 7 characters, so nothing may follow the
    // language code.
    EXPECT_EQ(0, std::memcmp(&language[16], "base:fr", 8));
    const uint32_t t38 = Word(plain, 64 + 38 * 8 + 4);
    // plain is still the general image of LEVEL. Its entry for "code" holds a copy word instead of
    // an offset, which tells the loader to fetch the item from the logic-code image.
    EXPECT_EQ(0xFFFFFFF1u, Word(plain, t38 + 4));
}

TEST(LoadUnitBuilderTest, EmptyLogicCodeFileAndUnwritableRoot)
{
    lub::LoadUnitBuilder lu("u", 1);
    // 64 + 880 = 944 bytes, and the next multiple of 32 is 960.
    EXPECT_EQ(960u, lu.BuildImage(lub::kLogicCodeImage).size());  // header and directory, rounded to 32
    lu.SetEmptyLogicCodeFile(true);
    EXPECT_TRUE(lu.BuildImage(lub::kLogicCodeImage).empty());

    lub::GameBuilder game("G");
    game.AddLoadUnit("L", 1);
    std::string error;
    // Linux lets nobody create folders under /proc, so the write fails even for a user with full
    // rights.
    EXPECT_FALSE(game.WriteGame("/proc/no/such/folder", &error));
    EXPECT_NE(std::string::npos, error.find("/proc/no/such/folder"));
}

TEST(LoadUnitBuilderTest, BenchmarkFixtureInSmall)
{
    TempFolder root;
    lub::BenchmarkGame params;
    // At most 4096 items go into a type, so 5000 make 4096 + 904.
    params.mItemCount = 5000;  // spans two item types
    params.mItemBytes = 256;
    uint32_t size = 0;
    std::string error;
    ASSERT_TRUE(lub::WriteBenchmarkGame(root.Path(), params, &size, &error)) << error;
    std::vector<uint8_t> image;
    ASSERT_TRUE(lub::ReadFileBytes(root.Path() + "/BENCH/BIG/BIG.WII", &image));
    EXPECT_EQ(size, image.size());
    EXPECT_GE(image.size(), 5000u * 256u);
    ASSERT_EQ(lip::kLoadUnitOk, lip::LoadUnit::Check(image.data(), image.size()));
    uint32_t items = 0;
    // Adds up the entry counts of the directory, so it does not matter which types the fixture
    // picked.
    for (uint32_t t = 16; t < 110; ++t)
    {
        items += Word(image, 64 + t * 8);
    }
    EXPECT_EQ(5001u, items);  // and the sound reference counter

    params.mCompressed = true;
    // A fresh folder shows what a compressed write alone produces; the one after it, over the
    // earlier plain game, shows that the old file is removed.
    TempFolder packed;
    ASSERT_TRUE(lub::WriteBenchmarkGame(packed.Path(), params, &size, &error)) << error;
    // Rewriting compressed over a plain game leaves no stale plain image behind.
    ASSERT_TRUE(lub::WriteBenchmarkGame(root.Path(), params, &size, &error)) << error;
    EXPECT_FALSE(Exists(root.Path() + "/BENCH/BIG/BIG.WII"));
    std::vector<uint8_t> cp;
    std::vector<uint8_t> decoded;
    ASSERT_TRUE(lub::ReadFileBytes(packed.Path() + "/BENCH/BIG/BIG.Wcp", &cp));
    ASSERT_TRUE(lub::DecompressImage(cp, &decoded));
    // image was read before the rewrite removed its file, so it still holds the plain form.
    EXPECT_EQ(image, decoded);
    EXPECT_FALSE(Exists(packed.Path() + "/BENCH/BIG/BIG.WII"));
}

// Words after the size of an item are hexadecimal and fill it from byte 48, behind the head:
// DEADBEEF lands at 48 and 00000010 at 52.
TEST(LoadUnitBuilderTest, GameFromDescription)
{
    TempFolder root;
    const char* text =
        "game Demo\n"
        "loadunit base 1          # the parent\n"
        "refcounter base\n"
        "item 41 hero general 64 DEADBEEF 00000010\n"
        "entry 41 gone FFFFFFFF\n"
        "item 60 hello language 64 1\n"
        "item 38 code logic 64\n"
        "loadunit level 2 1\n"
        "refcounter level\n"
        "compressed general\n";
    std::string error;
    ASSERT_TRUE(lub::WriteGameFromDescription(text, root.Path(), &error)) << error;
    std::vector<uint8_t> base;
    ASSERT_TRUE(lub::ReadFileBytes(root.Path() + "/DEMO/BASE/BASE.WII", &base));
    ASSERT_EQ(lip::kLoadUnitOk, lip::LoadUnit::Check(base.data(), base.size()));
    EXPECT_EQ(2u, Word(base, 64 + 41 * 8));
    const uint32_t t41 = Word(base, 64 + 41 * 8 + 4);
    const uint32_t hero = Word(base, t41 + 4);
    EXPECT_EQ(0xDEADBEEFu, Word(base, hero + 48));
    EXPECT_EQ(0x10u, Word(base, hero + 52));
    // Entry 1 of type 41 is "gone": it has a uid and a hash but no item, and its word is stored as
    // given.
    EXPECT_EQ(0xFFFFFFFFu, Word(base, t41 + 8 + 4));
    EXPECT_TRUE(Exists(root.Path() + "/DEMO/BASE/BASE_EN.WII"));
    EXPECT_TRUE(Exists(root.Path() + "/DEMO/BASE/BASE.WIL"));
    EXPECT_TRUE(Exists(root.Path() + "/DEMO/LEVEL/LEVEL.Wcp"));
    EXPECT_FALSE(Exists(root.Path() + "/DEMO/LEVEL/LEVEL.WII"));
    std::vector<uint8_t> cp;
    std::vector<uint8_t> level;
    ASSERT_TRUE(lub::ReadFileBytes(root.Path() + "/DEMO/LEVEL/LEVEL.Wcp", &cp));
    ASSERT_TRUE(lub::DecompressImage(cp, &level));
    EXPECT_EQ(2, Half(level, 12));
    EXPECT_EQ(1, Half(level, 14));

    // The messages are matched as substrings, so a case may pin only the line number or the full
    // wording. The word in the 48-byte item would land at byte 48, just past its end.
    struct Case
    {
        const char* text;
        const char* message;
    } cases[] = {
        {"loadunit a 1\n", "line 1: \"game\" must come first"},
        {"game G\nitem 41 x general 64\n", "line 2: \"loadunit\" must come first"},
        {"game G\nloadunit a 1\nitem 41 x general 64 nothex\n", "line 3"},
        {"game G\nloadunit a 1\nitem 41 x general 48 1\n", "line 3"},  // word beyond the item
        {"game G\n", "no \"loadunit\""},
        {"", "no \"game\""},
        {"game G\nloadunit a 1\nsprite x\n",
         "line 3: unknown directive \"sprite\"; the directives are game, loadunit,"},
        {"game G\nloadunit a 1\nlogicmodule nosuch.rel\n", "line 3: cannot read the logic module \"nosuch.rel\""},
        {"game G\nloadunit a 1\nobject o hero 0 0 0\n", "line 3: \"object\" names definition \"hero\""},
        {"game G\nloadunit a 1\ndefinition hero\nobject o hero 0 zero 0\n", "line 4: \"zero\" is not a coordinate"},
        {"game G\nloadunit a 1\nlogiccode c constructor,build\n", "line 3: \"build\" is none of"},
    };
    for (const Case& c : cases)
    {
        TempFolder other;
        EXPECT_FALSE(lub::WriteGameFromDescription(c.text, other.Path(), &error)) << c.text;
        EXPECT_NE(std::string::npos, error.find(c.message)) << error;
    }
}

TEST(LoadUnitBuilderTest, StaticResourceDescriptionErrorsNameTheLine)
{
    std::vector<uint8_t> neutral;
    std::vector<uint8_t> locale;
    std::string error;
    struct Case
    {
        const char* text;
        const char* line;
    } cases[] = {
        {"refcounter engine\n", "line 1"},
        {"loadunit engine 2046\n\nbogus 1\n", "line 3"},
        {"loadunit engine 2046\ntexture t general 4 4 checker FF00FFF 000000FF\n", "line 2"},
        {"loadunit engine 2046\nfont f language tex pal 2 16 32 126\n", "line 2"},
        {"# nothing\n", "no \"loadunit\""},
    };
    for (const Case& c : cases)
    {
        EXPECT_FALSE(lub::BuildStaticResources(c.text, &neutral, &locale, &error)) << c.text;
        EXPECT_NE(std::string::npos, error.find(c.line)) << error;
    }
}

}  // namespace

namespace
{

// Pins the bytes the builder writes for a fixed unit: any change of the layout shows here first (the
// layout itself is read byte by byte above).
TEST(LoadUnitBuilderTest, GoldenImages)
{
    lub::LoadUnitBuilder lu("golden", 33, 2);
    lu.AddSoundRefCounter("golden");
    lu.AddItem(34, "a", 64).SetU32(48, 1);
    // Type 34 now spans two images: "a" has to be added first, since general items cannot follow
    // those of the partner.
    lu.AddItem(34, "b", 64, lub::kLanguageImage).SetU32(48, 2);
    lu.AddItem(38, "c", 80, lub::kLogicCodeImage).SetOffset(48, 64);
    lu.AddEntry(79, "kept", lip::kEntryKeepB);
    // Each temporary image lives until its crc32 call is done, so the data pointer stays valid.
    // The size comes from a second build, which has the same length.
    const uint32_t crcs[3] = {
        static_cast<uint32_t>(crc32(0, lu.BuildImage(lub::kGeneralImage).data(),
                                    static_cast<uInt>(lu.BuildImage(lub::kGeneralImage).size()))),
        static_cast<uint32_t>(crc32(0, lu.BuildImage(lub::kLanguageImage).data(),
                                    static_cast<uInt>(lu.BuildImage(lub::kLanguageImage).size()))),
        static_cast<uint32_t>(crc32(0, lu.BuildImage(lub::kLogicCodeImage).data(),
                                    static_cast<uInt>(lu.BuildImage(lub::kLogicCodeImage).size()))),
    };
    // A checksum tells that bytes changed, not where. After an intended change of the layout, the
    // hexadecimal value printed on failure is the new constant.
    EXPECT_EQ(0xB6D8724Fu, crcs[0]) << std::hex << crcs[0];
    EXPECT_EQ(0x86B945E1u, crcs[1]) << std::hex << crcs[1];
    EXPECT_EQ(0xDC43B3F7u, crcs[2]) << std::hex << crcs[2];
}

}  // namespace

namespace
{
// Mesh vertices interleaved in the order position, normal, colours, coordinates, skin; the display list one
// strip draw per strip with the vertex index once per indexed attribute.
TEST(LoadUnitBuilderGraphicsTest, MeshVerticesAndDisplayListsAreLaidOutAttributeByAttribute)
{
    lub::MeshDesc mesh;
    // Position (12 bytes), normal (12), colour (4) and coordinates (8) start at 0, 12, 24 and 28
    // and give a vertex of 36 bytes.
    mesh.mFormat = kHGVertexNormal | kHGVertexColor0 | kHGVertexTexCoord0;
    mesh.mPositions = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    mesh.mNormals = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    mesh.mColors0 = {0x11223344u, 0x55667788u, 0x99AABBCCu};
    mesh.mTexCoords0 = {0.5f, 0.25f, 1, 0, 0, 1};
    mesh.mStrips = {{0, 1, 2}};
    const std::vector<uint8_t> bytes = lub::VertexBytes(mesh);
    ASSERT_EQ(bytes.size(), 3u * 36u);
    float f[3];
    // Floats 3 to 5 of mNormals, that is (0, 0, 1).
    std::memcpy(f, bytes.data() + 36 + 12, 12);  // vertex 1's normal
    EXPECT_EQ(f[2], 1.0f);
    EXPECT_EQ(bytes[2 * 36 + 24], 0x99u);  // vertex 2's colour, red first
    EXPECT_EQ(bytes[2 * 36 + 27], 0xCCu);
    std::memcpy(f, bytes.data() + 28, 8);
    EXPECT_EQ(f[1], 0.25f);
    const std::vector<uint8_t> list = lub::DisplayListBytes(mesh);
    // The draw takes 3 + 24 = 27 bytes, padded with zeros to the next multiple of 32; byte 27,
    // checked below, is the first of the padding.
    ASSERT_EQ(list.size(), 32u);  // 3 + 3 vertices x 4 attributes x 2 bytes, padded
    EXPECT_EQ(list[0], 0x98u);
    EXPECT_EQ(list[1] | list[2] << 8, 3);
    // Each vertex takes four 2-byte indices, 8 bytes, after the 3-byte draw head. Vertex 1 starts
    // at 3 + 8; vertex 2 starts at 3 + 16, and its fourth index is 6 bytes further, at 3 + 22.
    EXPECT_EQ(list[3 + 8] | list[3 + 9] << 8, 1);  // vertex 1's position index
    EXPECT_EQ(list[3 + 22] | list[3 + 23] << 8, 2);  // vertex 2's coordinates index
    EXPECT_EQ(list[27], 0u);
    // Values that do not fit the vertex count, or a stride below the format's, are the caller's error.
    mesh.mNormals.pop_back();
    EXPECT_THROW(lub::VertexBytes(mesh), std::logic_error);
    // Makes the normals complete again, so that the next throw can come only from the stride of
    // 32, which is below the 36 bytes of the format.
    mesh.mNormals.push_back(0);
    mesh.mStride = 32;
    EXPECT_THROW(lub::VertexBytes(mesh), std::logic_error);
}
}  // namespace
