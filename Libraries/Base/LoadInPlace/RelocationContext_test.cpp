#include "Libraries/Base/LoadInPlace/RelocationContext.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

std::string gLastName;
int gResolverCalls = 0;

void* Resolver(const char* name)
{
    gLastName = name;
    ++gResolverCalls;
    return reinterpret_cast<void*>(0x4000u + static_cast<uintptr_t>(gLastName.size()));
}

TEST(RelocationContextTest, RelocateAssemblyWithoutResolver)
{
    lip::RelocationContext ctx;
    ctx.SetBaseAddress(reinterpret_cast<void*>(0x1000));
    struct Case
    {
        unsigned long stored;
        unsigned long expected;
    } cases[] = {{0xFFFFFFFFul, 0}, {0xFFFFFFFDul, 0}, {0x20ul, 0x1020ul}, {0ul, 0x1000ul}};
    for (const Case& c : cases)
    {
        unsigned long word = c.stored;
        ctx.RelocateAssembly(&word, "Hero", "Constructor");
        EXPECT_EQ(c.expected, word) << std::hex << c.stored;
    }
}

TEST(RelocationContextTest, RelocateAssemblyWithResolver)
{
    lip::RelocationContext ctx;
    ctx.SetBaseAddress(reinterpret_cast<void*>(0x1000));
    ctx.SetSymbolResolver(&Resolver);
    gResolverCalls = 0;

    unsigned long word = 0xFFFFFFFFul;
    ctx.RelocateAssembly(&word, "Hero", "Constructor");
    EXPECT_EQ(0ul, word);
    EXPECT_EQ(0, gResolverCalls);

    // Whatever the stored word (0xFFFFFFFD included), the resolver answers for prefix + name.
    for (unsigned long stored : {0xFFFFFFFDul, 0x20ul})
    {
        word = stored;
        ctx.RelocateAssembly(&word, "Hero", "Register");
        EXPECT_EQ("HeroRegister", gLastName);
        EXPECT_EQ(0x4000ul + 12, word);
    }
    EXPECT_EQ(2, gResolverCalls);

    // The joined name is cut at 255 characters.
    const std::string longName(300, 'x');
    word = 0;
    ctx.RelocateAssembly(&word, "P", longName.c_str());
    EXPECT_EQ(255u, gLastName.size());
}

TEST(RelocationContextTest, RelocateOffsetFollowsTheNullRule)
{
    lip::RelocationContext ctx;
    ctx.SetBaseAddress(reinterpret_cast<void*>(0x10000));
    EXPECT_EQ(nullptr, ctx.RelocateOffset(0xFFFFFFFFu));
    EXPECT_EQ(nullptr, ctx.RelocateOffset(0x80000001u));
    EXPECT_EQ(reinterpret_cast<void*>(0x10001), ctx.RelocateOffset(0x00000001u));
    EXPECT_EQ(reinterpret_cast<void*>(0x80010000), ctx.RelocateOffset(0x80000000u));

    int* field = reinterpret_cast<int*>(0x40);
    ctx.RelocateField(field);
    EXPECT_EQ(reinterpret_cast<int*>(0x10040), field);
    field = reinterpret_cast<int*>(0xFFFFFFFFu);
    ctx.RelocateField(field);
    EXPECT_EQ(nullptr, field);

    // The base context knows no load unit.
    EXPECT_EQ(nullptr, ctx.InternalQueryByUid(0x22000000));
    EXPECT_EQ(nullptr, ctx.InternalQueryByHash(0x22000000));
}

}  // namespace
