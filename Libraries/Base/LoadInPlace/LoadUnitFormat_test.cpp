/*
 * Pins what stored load units depend on: the packing of name hashes and unique ids, the null rule
 * for stored offsets, and the partner file names derived from a .WII path. Expected values are
 * literals or come from a separate hash, so an engine change that would no longer match stored
 * data fails here. The tests share no state.
 */
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// One-at-a-time hash written out here, apart from the engine's, to check the name hash against.
uint32_t ReferenceHash(const std::string& text)
{
    uint32_t h = 0;
    // Reading the bytes as unsigned char keeps values above 127 from being sign-extended before
    // they are added.
    for (unsigned char c : text)
    {
        h += c;
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

TEST(LoadUnitFormatTest, NameHashesOfTheBuiltInItems)
{
    struct Case
    {
        uint32_t type;
        const char* name;
        uint32_t hash;
    } cases[] = {
        // The golden hashes carry the type byte: they also pin the named types' values.
        {UIDTYPE_SOUND_REF_COUNTER, "engine", 0x1324C9DAu},
        {UIDTYPE_TEXTURE, "disabledtexture", 0x22FDC522u},
        {UIDTYPE_TEXTURE, "__ft_debugfont", 0x222B811Eu},
        {UIDTYPE_FONT, "debugfont", 0x3A8AABCAu},
        {UIDTYPE_QUAD_PALETTE, "debugpalette", 0x3B92FDAAu},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.hash, lip::MakeNameHash(c.type, c.name)) << c.name;
        // Only the low 24 bits of the hash survive under the type byte: type 34 (0x22) gives
        // 0x22FDC522 for "disabledtexture".
        EXPECT_EQ((c.type << 24) | (ReferenceHash(c.name) & 0xFFFFFF), c.hash) << c.name;
    }
    // Upper case is hashed as lower case.
    EXPECT_EQ(lip::MakeNameHash(34, "disabledtexture"), lip::MakeNameHash(34, "DisabledTexture"));
    EXPECT_EQ(34u << 24, lip::MakeNameHash(34, ""));
}

TEST(LoadUnitFormatTest, UniqueIdFields)
{
    // 34 << 24 is 0x22000000, 2046 << 12 is 0x007FE000, and the item index fills the low 12 bits:
    // together 0x227FE001.
    const uint32_t uid = lip::MakeUid(34, 2046, 1);
    EXPECT_EQ(0x227FE001u, uid);
    EXPECT_EQ(34u, lip::UidType(uid));
    EXPECT_EQ(2046u, lip::UidLoadUnitIndex(uid));
    EXPECT_EQ(1u, lip::UidItemIndex(uid));
    EXPECT_EQ(0x137FE000u, lip::MakeUid(19, 2046, 0));
    EXPECT_EQ(0u, lip::UidLoadUnitIndex(lip::MakeUid(19, 2046, 0) & ~0x007FF000u));
    // The run-time flag lies outside the load-unit index.
    EXPECT_EQ(2046u, lip::UidLoadUnitIndex(uid | lip::kUidRuntimeFlag));
}

TEST(LoadUnitFormatTest, NullRule)
{
    // Null takes both the top and the lowest bit: 0x80000001 has both, while 0x80000000 and
    // 0x00000001 have one each and count as offsets.
    struct Case
    {
        uint32_t stored;
        bool null;
    } cases[] = {{0xFFFFFFFFu, true},  {0x80000001u, true},  {0xFFFFFFFDu, true},  {0xFFFFFFF1u, true},
                 {0x80000000u, false}, {0x00000001u, false}, {0x7FFFFFFFu, false}, {0u, false}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.null, lip::IsNullOffset(c.stored)) << std::hex << c.stored;
    }
}

TEST(LoadUnitFormatTest, DerivedFileNames)
{
    char out[32];
    ASSERT_TRUE(lip::MakeCompressedPath(out, sizeof(out), "G/L/L.WII"));
    EXPECT_STREQ("G/L/L.Wcp", out);
    ASSERT_TRUE(lip::MakeCompressedPath(out, sizeof(out), "G/L/L_EN.WII"));
    EXPECT_STREQ("G/L/L_EN.Wcp", out);
    ASSERT_TRUE(lip::MakeLogicModulePath(out, sizeof(out), "G/L/L.WII"));
    EXPECT_STREQ("G/L/L.REL", out);
    EXPECT_FALSE(lip::MakeLogicModulePath(out, sizeof(out), "WII"));
    EXPECT_STREQ("", out);
    // "L.Wcp" takes six bytes with its terminator, so five are refused and the size of 6 further
    // down just fits.
    char tiny[5];
    EXPECT_FALSE(lip::MakeCompressedPath(tiny, sizeof(tiny), "L.WII"));
    EXPECT_STREQ("", tiny);
    ASSERT_TRUE(lip::MakeCompressedPath(out, 6, "L.WII"));
    EXPECT_STREQ("L.Wcp", out);
}

}  // namespace
