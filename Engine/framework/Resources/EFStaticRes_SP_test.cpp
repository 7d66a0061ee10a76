/*
 * Checks the built-in images from two sides: where they lie in the executable and what they hold
 * as load units. The first test compares Init's answers with the section headers of the running
 * binary, moved by its load bias. The second copies both images end to end into one aligned
 * buffer, relocates the copies, the locale unit first, and then looks up each expected item by uid
 * and by hash.
 */
#include "Engine/framework/Resources/EFStaticRes_SP.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Libraries/Base/LoadInPlace/LoadUnit.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/Memory/MMAlign.h"

namespace
{

struct Section
{
    uintptr_t mAddress;  // in this process
    uint32_t mSize;
};

// Section headers hold link-time addresses; adding this bias turns them into addresses of the
// running process. It is 0 for an executable loaded at its link address.
uintptr_t MainProgramBias()
{
    uintptr_t bias = 0;
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void* data)
        {
            *static_cast<uintptr_t*>(data) = info->dlpi_addr;
            return 1;  // the first object is the program itself
        },
        &bias);
    return bias;
}

// The sections of this test binary by name, read from its ELF section headers.
std::map<std::string, Section> ReadSections()
{
    std::map<std::string, Section> sections;
    FILE* file = std::fopen("/proc/self/exe", "rb");
    if (file == nullptr)
    {
        return sections;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) != 0)
    {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    std::fclose(file);
    Elf32_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof(header));
    // The code below reads the 32-bit ELF structures, so another format gives an empty map, and
    // the count checks in the test then fail before any address is compared.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS32)
    {
        return sections;
    }
    std::vector<Elf32_Shdr> headers(header.e_shnum);
    std::memcpy(headers.data(), &bytes[header.e_shoff], header.e_shnum * sizeof(Elf32_Shdr));
    // The section numbered e_shstrndx holds all section names as one block of text, and each
    // sh_name is a byte offset into it.
    const char* names = reinterpret_cast<const char*>(&bytes[headers[header.e_shstrndx].sh_offset]);
    const uintptr_t bias = MainProgramBias();
    for (const Elf32_Shdr& s : headers)
    {
        // A section that is not loaded has address 0 and so maps to the bare bias. That does no
        // harm here, since the test looks up just the two image sections.
        sections[names + s.sh_name] = Section{bias + s.sh_addr, s.sh_size};
    }
    return sections;
}

struct BuiltIn
{
    EFStaticRes_SP mNeutral;
    EFStaticRes_SP mLocale;
    bool mFound;
    BuiltIn()
    {
        // Both lookups must succeed: the second is skipped when the first fails, so the images may
        // be used only after mFound has been asserted.
        mFound = mNeutral.Init(EFStaticRes_SP::kNeutralId) && mLocale.Init(EFStaticRes_SP::kLocaleId);
    }
};

TEST(EFStaticResTest, ImagesLieInTheirOwnSections)
{
    BuiltIn builtIn;
    ASSERT_TRUE(builtIn.mFound);
    EFStaticRes_SP other;
    EXPECT_FALSE(other.Init(203));
    EXPECT_FALSE(other.Init(0));

    const std::map<std::string, Section> sections = ReadSections();
    ASSERT_EQ(1u, sections.count(".StaticResLuNeutral"));
    ASSERT_EQ(1u, sections.count(".StaticResLuLocale"));
    const Section& neutral = sections.at(".StaticResLuNeutral");
    const Section& locale = sections.at(".StaticResLuLocale");
    // Init rounds the start up to 32 and shortens the size by the same amount, so address and size
    // can equal the raw section's only when the section itself starts on a multiple of 32.
    EXPECT_EQ(neutral.mAddress, reinterpret_cast<uintptr_t>(builtIn.mNeutral.GetAddress()));
    EXPECT_EQ(neutral.mSize, builtIn.mNeutral.GetSize());
    EXPECT_EQ(locale.mAddress, reinterpret_cast<uintptr_t>(builtIn.mLocale.GetAddress()));
    EXPECT_EQ(locale.mSize, builtIn.mLocale.GetSize());
    EXPECT_EQ(0u, neutral.mAddress % 32);
    EXPECT_EQ(0u, builtIn.mNeutral.GetSize() % 32);
    EXPECT_EQ(0u, builtIn.mLocale.GetSize() % 32);
}

TEST(EFStaticResTest, ImagesParseWithTheirIdsAndHashes)
{
    BuiltIn builtIn;
    ASSERT_TRUE(builtIn.mFound);
    const uint32_t neutralSize = builtIn.mNeutral.GetSize();
    const uint32_t localeSize = builtIn.mLocale.GetSize();
    ASSERT_EQ(lip::kLoadUnitOk, lip::LoadUnit::Check(builtIn.mNeutral.GetAddress(), neutralSize));
    ASSERT_EQ(lip::kLoadUnitOk, lip::LoadUnit::Check(builtIn.mLocale.GetAddress(), localeSize));

    // As in the built-in slot: the neutral image, the locale image directly behind it.
    std::vector<uint8_t> memory(neutralSize + localeSize + 32);
    // Rounding up moves the start by at most 31 bytes, which the 32 spare bytes of the buffer
    // cover.
    uint8_t* slot = memory::RoundUp32(memory.data());
    std::memcpy(slot, builtIn.mNeutral.GetAddress(), neutralSize);
    // The neutral size is a multiple of 32, as the other test checks, so the locale copy starts
    // aligned as well.
    std::memcpy(slot + neutralSize, builtIn.mLocale.GetAddress(), localeSize);
    lip::LoadUnit* general = reinterpret_cast<lip::LoadUnit*>(slot);
    lip::LoadUnit* language = reinterpret_cast<lip::LoadUnit*>(slot + neutralSize);

    EXPECT_STREQ("engine", general->GetName());
    EXPECT_STREQ("engine:en", language->GetName());
    EXPECT_EQ(0, std::strcmp(general->GetHeader().mName2, "engine"));
    for (const lip::LoadUnit* lu : {general, language})
    {
        EXPECT_EQ(2046, lu->GetIndex());
        EXPECT_EQ(0xFFFF, lu->GetParentIndex());
    }
    struct Count
    {
        uint32_t type;
        uint32_t neutral;
        uint32_t locale;
    } counts[] = {{19, 1, 0}, {34, 2, 1}, {58, 1, 1}, {59, 1, 0}};
    uint32_t neutralTotal = 0;
    uint32_t localeTotal = 0;
    for (uint32_t t = 0; t < 110; ++t)
    {
        neutralTotal += general->GetItemCount(t);
        localeTotal += language->GetItemCount(t);
    }
    // The rows above add up to 1 + 2 + 1 + 1 = 5 and 0 + 1 + 1 + 0 = 2, so these totals show that
    // no other type below 110 has an item in either unit.
    EXPECT_EQ(5u, neutralTotal);
    EXPECT_EQ(2u, localeTotal);
    for (const Count& c : counts)
    {
        EXPECT_EQ(c.neutral, general->GetItemCount(c.type)) << c.type;
        EXPECT_EQ(c.locale, language->GetItemCount(c.type)) << c.type;
    }

    // Before relocation the second texture and the font entry of the neutral image are copy words.
    uint32_t word;
    // Entries are 8 bytes apart, so 8 + 4 is the second word of the second texture entry; the font
    // below is the first of its type and needs just the 4.
    std::memcpy(&word, slot + general->GetTableEntry(34).mTable + 8 + 4, 4);
    EXPECT_EQ(0u, word);
    std::memcpy(&word, slot + general->GetTableEntry(58).mTable + 4, 4);
    EXPECT_EQ(0u, word);

    lip::RelocationContext ctx;
    // The context must name the unit about to be relocated, so its base is set before each call.
    // The locale unit goes first because the neutral unit's relocation takes it as an argument,
    // and the neutral unit's two copied items are expected to resolve into it.
    ctx.SetBaseAddress(language);
    ASSERT_TRUE(language->Relocate(ctx, nullptr, nullptr));
    ctx.SetBaseAddress(general);
    ASSERT_TRUE(general->Relocate(ctx, language, nullptr));

    struct Item
    {
        uint32_t uid;
        uint32_t hash;
        const char* name;
        bool inLocale;
    } items[] = {
        {0x137FE000u, 0x1324C9DAu, "engine", false},
        {0x227FE000u, 0x22FDC522u, "disabledtexture", false},
        {0x227FE001u, 0x222B811Eu, "__ft_debugfont", true},
        {0x3A7FE000u, 0x3A8AABCAu, "debugfont", true},
        {0x3B7FE000u, 0x3B92FDAAu, "debugpalette", false},
    };
    const uint8_t* localeStart = slot + neutralSize;
    for (const Item& item : items)
    {
        const uint8_t* byUid = static_cast<const uint8_t*>(general->InternalQueryByUid(item.uid));
        ASSERT_NE(nullptr, byUid) << item.name;
        EXPECT_EQ(byUid, general->InternalQueryByHash(item.hash)) << item.name;
        EXPECT_EQ(item.uid, general->GetUidFromHash(item.hash)) << item.name;
        // The locale copy lies behind the neutral one, so an address at or past localeStart
        // belongs to it. Thus 0x227FE001 must land there although it is asked of the general unit.
        EXPECT_EQ(item.inLocale, byUid >= localeStart) << item.name;
        uint32_t headUid;
        // The item found repeats its uid at byte 12 and its name from byte 16, which proves that
        // the lookup reached the right data and not just some address.
        std::memcpy(&headUid, byUid + 12, 4);
        EXPECT_EQ(item.uid, headUid) << item.name;
        EXPECT_STREQ(item.name, reinterpret_cast<const char*>(byUid + 16));
    }

    // The font names its texture and palette by hash; both resolve in the built-in unit.
    const uint8_t* font = static_cast<const uint8_t*>(general->InternalQueryByUid(0x3A7FE000u));
    uint32_t textureHash;
    uint32_t paletteHash;
    std::memcpy(&textureHash, font + 84, 4);
    std::memcpy(&paletteHash, font + 100, 4);
    // These are the hashes of the "__ft_debugfont" and "debugpalette" rows above, whose lookups
    // have just succeeded.
    EXPECT_EQ(0x222B811Eu, textureHash);
    EXPECT_EQ(0x3B92FDAAu, paletteHash);
}

}  // namespace
