/*
 * Checks the relocation context with made-up addresses that are computed and compared but never
 * read. Function words are tried with and without a resolver, stored offsets against the null
 * rule, and the bounds test around its hole. Resolver records its calls in two globals, which the
 * resolver test inspects after its calls.
 */
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Holds a copy, because the joined name lives in a local buffer of RelocateAssembly that is gone
// once the call returns.
std::string gLastName;
int gResolverCalls = 0;

void* Resolver(const char* name)
{
    gLastName = name;
    ++gResolverCalls;
    // The address encodes the name's length: "HeroRegister" has 12 characters and yields 0x400C.
    return reinterpret_cast<void*>(0x4000u + static_cast<uintptr_t>(gLastName.size()));
}

TEST(RelocationContextTest, RelocateAssemblyWithoutResolver)
{
    lip::RelocationContext ctx;
    ctx.SetBaseAddress(reinterpret_cast<void*>(0x1000));
    // A stored 0 is an ordinary offset and becomes the base itself, 0x1000; only the two marker
    // words give null.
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
    // "P" and 300 more characters make 301; the 256-byte buffer holds 255 and the terminator.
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

    // The pointer carries a stored offset, not an address, until RelocateField replaces it.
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

TEST(RelocationContextTest, TheDataHoleIsOffLimitsAndItsEdgesAreNot)
{
    lip::RelocationContext ctx;
    const auto at = [](uintptr_t a) { return reinterpret_cast<const void*>(a); };
    ctx.SetDataExtent(at(0x1000), at(0x2000));
    ctx.SetDataHole(at(0x1800), at(0x1900));
    // The hole runs from 0x1800 up to but not including 0x1900. 0x1000 + 0x800 ends right at its
    // start and passes, 0x17FC + 8 ends inside it at 0x1804, and 0x1700 + 0x300 spans it whole.
    // Size 0 at 0x1800 covers no byte, and 0x1900 + 0x701 ends one byte past the extent.
    struct Case
    {
        uintptr_t start;
        size_t size;
        bool inside;
    } cases[] = {{0x1000, 0x800, true},  {0x17FC, 4, true},    {0x17FC, 8, false}, {0x1800, 0, true},
                 {0x1840, 4, false},     {0x1700, 0x300, false}, {0x1900, 4, true},  {0x18FC, 4, false},
                 {0x1900, 0x700, true},  {0x1900, 0x701, false}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.inside, ctx.IsInsideData(at(c.start), c.size)) << std::hex << c.start << " + " << c.size;
    }
    // An empty hole takes nothing away, wherever it lies.
    ctx.SetDataHole(at(0x1800), at(0x1800));
    EXPECT_TRUE(ctx.IsInsideData(at(0x1700), 0x200));
}
}  // namespace
