#include "Libraries/Base/Collections/HashServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Independent form of the hash: 64-bit arithmetic reduced to 32 bits at every step.
uint32_t ReferenceHash(const std::string& s)
{
    uint64_t h = 0;
    const uint64_t m = 0xFFFFFFFFull;
    for (unsigned char c : s)
    {
        h = (h + c) & m;
        h = (h + ((h * 1024) & m)) & m;
        h = (h ^ (h / 64)) & m;
    }
    h = (h + ((h * 8) & m)) & m;
    h = (h ^ (h / 2048)) & m;
    h = (h + ((h * 32768) & m)) & m;
    return static_cast<uint32_t>(h);
}

// Database name hash of an item: type in the top byte over the low 24 bits of the name's hash.
uint32_t ItemNameHash(const char* lowerName, uint32_t type)
{
    return (type << 24) | (HashServer::HashSz(lowerName) & 0x00FFFFFFu);
}
}  // namespace

TEST(HashServer, EmptyTextIsZero)
{
    EXPECT_EQ(HashServer::HashSz(""), 0u);
    EXPECT_EQ(HashServer::HashRaw("", 0), 0u);
}

TEST(HashServer, BuiltInItemNameHashes)
{
    struct Case
    {
        const char* name;
        uint32_t type;
        uint32_t expected;
    };
    const Case cases[] = {
        {"engine", 19, 0x1324C9DAu},         {"disabledtexture", 34, 0x22FDC522u},
        {"__ft_debugfont", 34, 0x222B811Eu}, {"debugfont", 58, 0x3A8AABCAu},
        {"debugpalette", 59, 0x3B92FDAAu},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ItemNameHash(c.name, c.type), c.expected) << c.name;
    }
}

TEST(HashServer, SzMatchesRawAndReference)
{
    const char* texts[] = {"a", "engine", "GAME/LU/LU.WII", "\xff\x80high bytes", "lusizes.tbl"};
    for (const char* t : texts)
    {
        EXPECT_EQ(HashServer::HashSz(t), HashServer::HashRaw(t, std::strlen(t))) << t;
        EXPECT_EQ(HashServer::HashSz(t), ReferenceHash(t)) << t;
    }
    // Raw hashes embedded zero bytes, Sz stops at the first.
    const char withZero[] = {'a', 0, 'b'};
    EXPECT_EQ(HashServer::HashRaw(withZero, 3), ReferenceHash(std::string(withZero, 3)));
    EXPECT_EQ(HashServer::HashSz(withZero), HashServer::HashSz("a"));
}
