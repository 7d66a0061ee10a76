/*
 * Builds load unit images in memory, patches or damages single words, and runs the check, the
 * relocation and the queries on them. The usual order is Check on the stored bytes, then Relocate,
 * which turns stored offsets into addresses in place, then lookups by unique id or name hash.
 * Language and logic-code images of a unit are relocated first and handed to the general image,
 * which takes addresses from them. Word positions in the tests follow the stored layout: a 64-byte
 * header, 8 directory bytes per type, and tables of 8-byte data entries followed by 8-byte hash
 * entries.
 */
#include "Libraries/Base/LoadInPlace/LoadUnit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/Memory/MMAlign.h"
#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace
{

// An image copied into 32-byte aligned memory, as it lies in a memory slot.
struct Image
{
    // Rounding up to 32 skips at most 31 bytes, so the 64 spare ones always leave room for the
    // whole image; what lies behind it holds 0xCD, not zeros.
    explicit Image(const std::vector<uint8_t>& bytes) : mStorage(bytes.size() + 64, 0xCD)
    {
        mData = memory::RoundUp32(mStorage.data());
        std::memcpy(mData, bytes.data(), bytes.size());
        mSize = static_cast<uint32_t>(bytes.size());
    }
    lip::LoadUnit* View() { return reinterpret_cast<lip::LoadUnit*>(mData); }
    bool Relocate(const lip::LoadUnit* language = nullptr, const lip::LoadUnit* logic = nullptr)
    {
        lip::RelocationContext ctx;
        ctx.SetBaseAddress(mData);
        return View()->Relocate(ctx, language, logic);
    }
    uint32_t Word(uint32_t at) const
    {
        uint32_t w;
        std::memcpy(&w, mData + at, 4);
        return w;
    }
    void SetWord(uint32_t at, uint32_t w) { std::memcpy(mData + at, &w, 4); }
    bool Contains(const void* p) const { return p >= mData && p < mData + mSize; }

    // Null, an address inside the image, or one of the two words that tables 34 and 79 keep.
    bool ContainsOrKept(const void* p) const
    {
        // The two kept words are markers, not addresses: they are compared as numbers and must not
        // be dereferenced.
        const uintptr_t word = reinterpret_cast<uintptr_t>(p);
        return p == nullptr || Contains(p) || word == lip::kEntryKeepA || word == lip::kEntryKeepB;
    }

    std::vector<uint8_t> mStorage;
    // Points into mStorage, so a copied Image would still address the buffer of its source; the
    // tests use each Image where it was constructed.
    uint8_t* mData;
    uint32_t mSize;
};

// Byte offset of a type's table (as stored) and of data entry i in it.
uint32_t TableOffset(const Image& image, uint32_t type)
{
    // A directory entry holds the item count in its first word and the table offset in its second:
    // for type 34 the offset is at 64 + 272 + 4 = 340. The tests read it before relocating the
    // image.
    return image.Word(64 + type * 8 + 4);
}

lub::LoadUnitBuilder MakeUnit()
{
    // Positions in a table follow the order of adding. Table 34 gets Stone as 0, grass as 1 and
    // "kept" as 2; table 19 gets the sound counter as 0, "dropped" as 1 and "null" as 2. The tests
    // index the tables by these numbers, so an insertion here shifts their expectations.
    lub::LoadUnitBuilder lu("level", 5, 3);
    lu.AddSoundRefCounter("level");
    lu.AddItem(34, "Stone", 64).SetU32(48, 0x1234);
    lu.AddItem(34, "grass", 64).SetU32(48, 0x5678);
    lu.AddEntry(34, "kept", 0xFFFFFFFD);
    lu.AddEntry(19, "dropped", 0xFFFFFFFD);
    lu.AddEntry(19, "null", 0x80000001);
    lu.AddItem(91, "model", 96);
    return lu;
}

TEST(LoadUnitTest, QueriesByUidAndHashAfterRelocation)
{
    lub::LoadUnitBuilder lu = MakeUnit();
    Image image(lu.BuildImage(lub::kGeneralImage));
    ASSERT_EQ(lip::kLoadUnitOk, lip::LoadUnit::Check(image.mData, image.mSize));
    ASSERT_TRUE(image.Relocate());
    lip::LoadUnit* view = image.View();

    EXPECT_EQ(5, view->GetIndex());
    EXPECT_EQ(3, view->GetParentIndex());
    EXPECT_STREQ("level", view->GetName());

    const uint32_t stone = lip::MakeUid(34, 5, 0);
    const uint32_t grass = lip::MakeUid(34, 5, 1);
    auto* item = static_cast<uint8_t*>(view->InternalQueryByUid(grass));
    ASSERT_NE(nullptr, item);
    EXPECT_TRUE(image.Contains(item));
    // Byte 48 holds the value planted by MakeUnit, which tells grass from Stone. The item's own
    // head repeats its id at byte 12 and its name from byte 16.
    uint32_t value;
    std::memcpy(&value, item + 48, 4);
    EXPECT_EQ(0x5678u, value);
    std::memcpy(&value, item + 12, 4);
    EXPECT_EQ(grass, value);
    EXPECT_STREQ("grass", reinterpret_cast<char*>(item + 16));

    // Names hash lower-cased: "Stone" is found as "stone".
    EXPECT_EQ(view->InternalQueryByUid(stone), view->InternalQueryByHash(lip::MakeNameHash(34, "stone")));
    EXPECT_EQ(stone, view->GetUidFromHash(lip::MakeNameHash(34, "STONE")));
    EXPECT_EQ(nullptr, view->InternalQueryByHash(lip::MakeNameHash(34, "absent")));
    EXPECT_EQ(0u, view->GetUidFromHash(lip::MakeNameHash(34, "absent")));
    // A hash of a non-item type is not searched.
    EXPECT_EQ(nullptr, view->InternalQueryByHash((7u << 24) | (lip::MakeNameHash(34, "stone") & 0xFFFFFF)));

    // A hash entry leads to an id and from there to the data entry, so emptying that one entry
    // hides the item from both queries.
    view->ClearDataItem(stone);
    EXPECT_EQ(nullptr, view->InternalQueryByUid(stone));
    EXPECT_EQ(nullptr, view->InternalQueryByHash(lip::MakeNameHash(34, "stone")));
    EXPECT_NE(nullptr, view->InternalQueryByUid(grass));

    // A destroyed item is forgotten by its address: an id that names another entry clears its own.
    const unsigned long model = lip::MakeUid(91, 5, 0);
    void* const grassItem = view->InternalQueryByUid(grass);
    void* const modelItem = view->InternalQueryByUid(model);
    EXPECT_TRUE(view->ClearDataItem(model, grassItem));
    EXPECT_EQ(nullptr, view->InternalQueryByUid(grass));
    EXPECT_EQ(modelItem, view->InternalQueryByUid(model)) << "the entry the id names stays";
    EXPECT_FALSE(view->ClearDataItem(grass, grassItem)) << "no entry names it any more";
    EXPECT_TRUE(view->ClearDataItem(model, modelItem));
    EXPECT_EQ(nullptr, view->InternalQueryByUid(model));
}

TEST(LoadUnitTest, ValidateUidBounds)
{
    lub::LoadUnitBuilder lu = MakeUnit();
    Image image(lu.BuildImage(lub::kGeneralImage));
    ASSERT_TRUE(image.Relocate());
    const lip::LoadUnit* view = image.View();
    const uint32_t count = view->GetItemCount(34);
    ASSERT_EQ(3u, count);
    // The count is 3, so index 2 is the last valid one. Type 15 lies just below the first item
    // type, 16; 110 lies just past the last, 109; and 60 is an item type without entries in this
    // unit.
    struct Case
    {
        uint32_t uid;
        bool valid;
    } cases[] = {
        {lip::MakeUid(34, 5, count - 1), true}, {lip::MakeUid(34, 5, count), false},
        {lip::MakeUid(15, 5, 0), false},        {lip::MakeUid(110, 5, 0), false},
        {lip::MakeUid(5, 5, 0), false},         {lip::MakeUid(60, 5, 0), false},
        {lip::MakeUid(19, 5, 2), true},         {lip::MakeUid(19, 5, 3), false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.valid, view->ValidateUid(c.uid)) << std::hex << c.uid;
    }
    // Ids outside the table read no entry at all (and types 110 and 5 read the empty entry 0).
    EXPECT_EQ(nullptr, view->InternalQueryByUid(lip::MakeUid(34, 5, count)));
    EXPECT_EQ(nullptr, view->InternalQueryByUid(lip::MakeUid(110, 5, 0)));
    EXPECT_EQ(nullptr, view->InternalQueryByUid(lip::MakeUid(5, 5, 0)));
    // Types outside the item range share directory entry 0, so a lookup with such a type still
    // reads a real entry and finds it empty.
    EXPECT_EQ(&view->GetTableEntry(0), &view->GetTableEntry(110));
    EXPECT_EQ(&view->GetTableEntry(0), &view->GetTableEntry(5));
}

TEST(LoadUnitTest, RelocationOfStoredWords)
{
    lub::LoadUnitBuilder lu = MakeUnit();
    Image image(lu.BuildImage(lub::kGeneralImage));
    const uint32_t t19 = TableOffset(image, 19);
    const uint32_t t34 = TableOffset(image, 34);
    const uint32_t t91 = TableOffset(image, 91);
    // Taken while the word is still an offset; Relocate overwrites it with base plus this value.
    const uint32_t storedModel = image.Word(t91 + 4);
    // Data entry 1 of the model table would be past its count: patch single words of existing entries.
    image.SetWord(t34 + 4, 0x00000001);  // an odd offset that is not null
    const uint32_t before60 = image.Word(64 + 60 * 8 + 4);
    ASSERT_TRUE(image.Relocate());
    const uintptr_t base = reinterpret_cast<uintptr_t>(image.mData);

    // Data entry i starts at table + i * 8, with the id first and the item word at + 4. Table 91
    // has one entry, so its hash entries begin at + 8.
    EXPECT_EQ(base + 1, image.Word(t34 + 4));             // 0x00000001 is an offset
    EXPECT_EQ(0xFFFFFFFDu, image.Word(t34 + 2 * 8 + 4));  // kept in table 34
    EXPECT_EQ(0u, image.Word(t19 + 1 * 8 + 4));           // 0xFFFFFFFD in table 19 is null
    EXPECT_EQ(0u, image.Word(t19 + 2 * 8 + 4));           // 0x80000001 is null
    EXPECT_EQ(base + storedModel, image.Word(t91 + 4));
    // Uids and hash entries stay as they were; empty directory entries are untouched.
    EXPECT_EQ(lip::MakeUid(91, 5, 0), image.Word(t91));
    EXPECT_EQ(lip::MakeNameHash(91, "model"), image.Word(t91 + 8));
    EXPECT_EQ(before60, image.Word(64 + 60 * 8 + 4));
    EXPECT_EQ(lip::kEmptyTableOffset, before60);
    EXPECT_EQ(nullptr, image.View()->GetDataEntries(60));
}

TEST(LoadUnitTest, HighOffsetWithoutLowBitIsAnOffset)
{
    // 0x80000000 has only the top bit set: an offset, not null (the image is never checked here).
    lub::LoadUnitBuilder lu("x", 1);
    lu.AddItem(40, "a", 48);
    Image image(lu.BuildImage(lub::kGeneralImage));
    const uint32_t t40 = TableOffset(image, 40);
    image.SetWord(t40 + 4, 0x80000000u);
    EXPECT_EQ(lip::kLoadUnitItemOutOfRange, lip::LoadUnit::Check(image.mData, image.mSize));
    // Relocate succeeds on an image that Check has just refused: it does not repeat the range
    // test, so Check has to come first.
    ASSERT_TRUE(image.Relocate());
    // The sum wraps at 32 bits: a base of 0x90000000 would give 0x10000000.
    EXPECT_EQ(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(image.mData) + 0x80000000u),
              image.Word(t40 + 4));
}

TEST(LoadUnitTest, PartnerImagesFillCopyWords)
{
    lub::LoadUnitBuilder lu("world", 7);
    lu.AddItem(34, "tex0", 64);
    lu.AddItem(34, "tex1", 64, lub::kLanguageImage);
    lu.AddItem(34, "tex2", 64, lub::kLanguageImage);
    lu.AddItem(38, "asm0", 64, lub::kLogicCodeImage);
    lu.AddItem(60, "text", 64, lub::kLanguageImage);
    Image general(lu.BuildImage(lub::kGeneralImage));
    Image language(lu.BuildImage(lub::kLanguageImage));
    Image logic(lu.BuildImage(lub::kLogicCodeImage));
    for (Image* image : {&general, &language, &logic})
    {
        ASSERT_EQ(lip::kLoadUnitOk, lip::LoadUnit::Check(image->mData, image->mSize));
    }
    EXPECT_STREQ("world:en", language.View()->GetName());
    // The general image has entries for items whose bytes lie in a partner, with a marker as the
    // stored word: 0 for tex1 and tex2, 0xFFFFFFF1 for asm0. Both must be recognised apart from
    // the null rule, by which 0 would be an offset and 0xFFFFFFF1 null.
    const uint32_t t34 = TableOffset(general, 34);
    EXPECT_EQ(0u, general.Word(t34 + 1 * 8 + 4));
    EXPECT_EQ(0u, general.Word(t34 + 2 * 8 + 4));
    EXPECT_EQ(0xFFFFFFF1u, general.Word(TableOffset(general, 38) + 4));

    // Partners go first: the general image takes over the words of their entries, which have to be
    // addresses by then.
    ASSERT_TRUE(language.Relocate());
    ASSERT_TRUE(logic.Relocate());
    ASSERT_TRUE(general.Relocate(language.View(), logic.View()));
    const lip::LoadUnit* view = general.View();
    EXPECT_TRUE(general.Contains(view->InternalQueryByUid(lip::MakeUid(34, 7, 0))));
    for (uint32_t i = 1; i <= 2; ++i)
    {
        const uint32_t uid = lip::MakeUid(34, 7, i);
        void* item = view->InternalQueryByUid(uid);
        EXPECT_TRUE(language.Contains(item));
        // The general entry keeps its own id, and the item it now leads to carries the same id at
        // byte 12, so the right partner item was matched.
        EXPECT_EQ(uid, view->GetDataEntries(34)[i].mUid);
        uint32_t head;
        std::memcpy(&head, static_cast<uint8_t*>(item) + 12, 4);
        EXPECT_EQ(uid, head);
    }
    EXPECT_TRUE(logic.Contains(view->InternalQueryByHash(lip::MakeNameHash(38, "asm0"))));
    EXPECT_TRUE(language.Contains(view->InternalQueryByHash(lip::MakeNameHash(60, "text"))));
    EXPECT_TRUE(language.Contains(view->InternalQueryByHash(lip::MakeNameHash(34, "tex2"))));
}

TEST(LoadUnitTest, MissingOrShortPartnerIsRefusedAndLeavesTheImageUnchanged)
{
    lub::LoadUnitBuilder lu("world", 7);
    lu.AddItem(34, "tex0", 64);
    lu.AddItem(34, "tex1", 64, lub::kLanguageImage);
    lu.AddItem(34, "tex2", 64, lub::kLanguageImage);
    lu.AddItem(38, "asm0", 64, lub::kLogicCodeImage);
    const std::vector<uint8_t> bytes = lu.BuildImage(lub::kGeneralImage);

    // Leaves out tex2: table 34 has two entries here against three in the general image.
    lub::LoadUnitBuilder shortLanguage("world", 7);
    shortLanguage.AddItem(34, "tex0", 64);
    shortLanguage.AddItem(34, "tex1", 64, lub::kLanguageImage);
    Image language(shortLanguage.BuildImage(lub::kLanguageImage));
    ASSERT_TRUE(language.Relocate());
    Image fullLanguage(lu.BuildImage(lub::kLanguageImage));
    ASSERT_TRUE(fullLanguage.Relocate());
    Image logic(lu.BuildImage(lub::kLogicCodeImage));
    ASSERT_TRUE(logic.Relocate());

    struct Case
    {
        const lip::LoadUnit* language;
        const lip::LoadUnit* logic;
    } cases[] = {
        {nullptr, logic.View()},                 // no language image for a 0 word
        {language.View(), logic.View()},         // language table shorter than the copy
        {fullLanguage.View(), nullptr},          // no logic-code image for 0xFFFFFFF1
        {fullLanguage.View(), language.View()},  // a logic-code partner without that table
    };
    for (const Case& c : cases)
    {
        // A fresh copy per case lets memcmp show that no word was written before the refusal.
        Image general(bytes);
        EXPECT_FALSE(general.Relocate(c.language, c.logic));
        EXPECT_EQ(0, std::memcmp(general.mData, bytes.data(), bytes.size()));
    }
    Image general(bytes);
    EXPECT_TRUE(general.Relocate(fullLanguage.View(), logic.View()));
}

TEST(LoadUnitTest, CheckRefusesDamagedImages)
{
    lub::LoadUnitBuilder lu = MakeUnit();
    const std::vector<uint8_t> bytes = lu.BuildImage(lub::kGeneralImage);
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    Image probe(bytes);
    const uint32_t t34 = TableOffset(probe, 34);

    // Each case overwrites one word of an intact image. Table 34 has 3 entries of 8 + 8 bytes, 48
    // in all: placed at size - 8 it ends 40 bytes too far, and at 0xFFFFFFF0 its end would wrap to
    // 0x20 in 32 bits and seem in range. A count of 4097 exceeds the 4096 values of the 12-bit
    // item index; 0x10000000 entries of 16 bytes would wrap to length 0, and there the count
    // itself is to be refused.
    struct Case
    {
        const char* what;
        // In table 34, + 0 and + 8 are the ids of the first two data entries, + 4 is the first
        // item's offset, + 24 the first hash and + 28 the id it leads to. 0x5B005000 is 91 << 24 |
        // 5 << 12, the model's id. Table 91, 16 bytes long, lands inside table 34 when moved to
        // t34 + 16.
        uint32_t at;
        uint32_t word;
        lip::LoadUnitCheck_e expected;
    } cases[] = {
        {"console byte order", 0, 0x14140403u, lip::kLoadUnitConsoleByteOrder},
        {"other format word", 0, 0x12345678u, lip::kLoadUnitBadFormat},
        {"index above 2046", 12, 0xFFFF0800u, lip::kLoadUnitBadIndex},
        {"items below type 16", 64 + 3 * 8, 1, lip::kLoadUnitBadDirectory},
        {"too many entries", 64 + 34 * 8, 4097, lip::kLoadUnitBadDirectory},
        {"table beyond the end", 64 + 34 * 8 + 4, size - 8, lip::kLoadUnitTableOutOfRange},
        {"table far beyond the end", 64 + 34 * 8 + 4, 0xFFFFFFF0u, lip::kLoadUnitTableOutOfRange},
        {"table inside the directory", 64 + 34 * 8 + 4, 64, lip::kLoadUnitTableOutOfRange},
        {"count wraps the table end", 64 + 34 * 8, 0x10000000u, lip::kLoadUnitBadDirectory},
        {"item beyond the end", t34 + 4, size, lip::kLoadUnitItemOutOfRange},
        {"hashes unsorted", t34 + 3 * 8, 0xFFFFFFFEu, lip::kLoadUnitBadHashTable},
        // Relocating one table would rewrite the other's words.
        {"table inside another", 64 + 91 * 8 + 4, t34 + 16, lip::kLoadUnitTablesOverlap},
        {"item off its word", t34 + 4, probe.Word(t34 + 4) + 2, lip::kLoadUnitItemMisaligned},
        // A texture's name leading to the model: a lookup would hand out an item of another class.
        {"hash naming another type's id", t34 + 3 * 8 + 4, 0x5B005000u, lip::kLoadUnitBadHashTable},
        {"hash of another type", t34 + 3 * 8, 0x5BFFFFFFu, lip::kLoadUnitBadHashTable},
        // Two items of one id: the world's table of objects would hold the id twice.
        {"one id twice", t34 + 8, probe.Word(t34), lip::kLoadUnitBadItemId},
        {"ids out of order", t34, probe.Word(t34 + 8) + 1, lip::kLoadUnitBadItemId},
        {"id of another type", t34, lip::MakeUid(35, 5, 0), lip::kLoadUnitBadItemId},
        {"id of another load unit", t34, lip::MakeUid(34, 6, 0), lip::kLoadUnitBadItemId},
        {"id marked as made at run time", t34, probe.Word(t34) | lip::kUidRuntimeFlag, lip::kLoadUnitBadItemId},
    };
    for (const Case& c : cases)
    {
        Image image(bytes);
        image.SetWord(c.at, c.word);
        const lip::LoadUnitCheck_e result = lip::LoadUnit::Check(image.mData, image.mSize);
        EXPECT_EQ(c.expected, result) << c.what;
        EXPECT_STRNE("", lip::GetLoadUnitCheckMessage(result));
    }
    // Header and directory take 64 + 110 * 8 = 944 bytes, so 943 is one short. A null image is
    // refused even with a plausible size.
    EXPECT_EQ(lip::kLoadUnitTooSmall, lip::LoadUnit::Check(probe.mData, 943));
    EXPECT_EQ(lip::kLoadUnitTooSmall, lip::LoadUnit::Check(nullptr, size));
    // Cuts the image off after two of table 34's three data entries.
    EXPECT_NE(lip::kLoadUnitOk, lip::LoadUnit::Check(probe.mData, t34 + 16));
    EXPECT_NE(nullptr,
              std::strstr(lip::GetLoadUnitCheckMessage(lip::kLoadUnitConsoleByteOrder), "byte order"));
}

// Random damage of the header, directory and tables: an image that passes the check is relocated and
// queried by every id and hash it holds, and every answer lies inside the image.
TEST(LoadUnitTest, DamagedImagesNeverLeadOutside)
{
    lub::LoadUnitBuilder lu = MakeUnit();
    for (int i = 0; i < 20; ++i)
    {
        // Spreads the items over types 40 to 44, four in each, so the damage can hit more tables
        // than MakeUnit provides.
        lu.AddItem(static_cast<uint32_t>(40 + i % 5), "n" + std::to_string(i), 48 + 16 * i);
    }
    const std::vector<uint8_t> bytes = lu.BuildImage(lub::kGeneralImage);
    Image probe(bytes);
    uint32_t tablesEnd = 0;
    for (uint32_t t = 16; t < 110; ++t)
    {
        // A type without items stores kEmptyTableOffset, which is no table position and must not
        // count here. A used table ends after count * 16 bytes, half of them data and half hash
        // entries.
        if (probe.Word(64 + t * 8) != 0)
        {
            tablesEnd = std::max(tablesEnd, TableOffset(probe, t) + probe.Word(64 + t * 8) * 16);
        }
    }
    // The fixed seed draws the same damage in each run, so a failing round can be repeated.
    std::mt19937 random(1234);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round)
    {
        Image image(bytes);
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int f = 0; f < flips; ++f)
        {
            const uint32_t at = (random() % (tablesEnd / 4)) * 4;
            // Besides random words, the choices hold near misses: one flipped bit, the image size
            // as the first offset outside, size - 4 as the last word inside, and 0 and 0xFFFFFFF1,
            // which ask for a partner's entry.
            const uint32_t choices[] = {static_cast<uint32_t>(random()),
                                        image.Word(at) ^ (1u << (random() % 32)),
                                        image.mSize,
                                        image.mSize - 4,
                                        0,
                                        0xFFFFFFF1u};
            image.SetWord(at, choices[random() % 6]);
        }
        if (lip::LoadUnit::Check(image.mData, image.mSize) != lip::kLoadUnitOk)
        {
            continue;
        }
        ++accepted;
        // Copy words need partners: without them the image is refused, never half relocated.
        if (!image.Relocate())
        {
            continue;
        }
        const lip::LoadUnit* view = image.View();
        for (uint32_t t = 0; t < 110; ++t)
        {
            const lip::LoadUnitHashEntry* hashes = view->GetHashEntries(t);
            for (uint32_t i = 0; i < view->GetItemCount(t); ++i)
            {
                // Hash entries are sorted by hash and data entries by id, so position i may name
                // two different items; each answer is judged on its own and not against the other.
                void* byHash = view->InternalQueryByHash(hashes[i].mHash);
                void* byUid = view->InternalQueryByUid(view->GetDataEntries(t)[i].mUid);
                EXPECT_TRUE(image.ContainsOrKept(byHash));
                EXPECT_TRUE(image.ContainsOrKept(byUid));
            }
        }
    }
    // Guards against a check that refuses nearly everything, with which the loop would pass
    // without testing a query.
    EXPECT_GT(accepted, 100);
}

TEST(LoadUnitTest, HashCompareIsUnsigned)
{
    // Read as signed, 0xF0000000 is negative and would sort below 0x10000000; the plain
    // difference, 0xE0000000, would have the wrong sign as an int too.
    const uint32_t low = 0x10000000u;
    const uint32_t high = 0xF0000000u;
    EXPECT_EQ(1, lip::LUHashCompareKeys(&high, &low));
    EXPECT_EQ(-1, lip::LUHashCompareKeys(&low, &high));
    EXPECT_EQ(0, lip::LUHashCompareKeys(&high, &high));
}

}  // namespace
