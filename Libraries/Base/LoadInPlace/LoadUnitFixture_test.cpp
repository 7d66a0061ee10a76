// Images kept as files: one written for this host, and the same unit with its header, directory and
// tables in the console's byte order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Libraries/Base/LoadInPlace/LoadUnit.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace
{

// A file that cannot be opened gives an empty vector, which the size assertion in each test then
// reports.
std::vector<uint8_t> ReadFixture(const char* name)
{
    // The folder comes from this source file's own path, so the working directory matters only if
    // that path is relative.
    std::string path = __FILE__;
    path = path.substr(0, path.find_last_of('/') + 1) + "fixtures/" + name;
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
    {
        return bytes;
    }
    uint8_t buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) != 0)
    {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    std::fclose(file);
    return bytes;
}

TEST(LoadUnitFixtureTest, HostImageLoads)
{
    const std::vector<uint8_t> bytes = ReadFixture("host.WII");
    ASSERT_EQ(1248u, bytes.size());
    // Relocation rewrites the image in place, so the test works on its own writable, aligned copy.
    alignas(32) static uint8_t image[1248];
    std::memcpy(image, bytes.data(), bytes.size());
    ASSERT_EQ(lip::kLoadUnitOk, lip::LoadUnit::Check(image, sizeof(image)));
    lip::LoadUnit* lu = reinterpret_cast<lip::LoadUnit*>(image);
    lip::RelocationContext ctx;
    // Relocate takes its base from the context, so this must be set first.
    ctx.SetBaseAddress(image);
    ASSERT_TRUE(lu->Relocate(ctx, nullptr, nullptr));
    EXPECT_EQ(21, lu->GetIndex());
    EXPECT_EQ(20, lu->GetParentIndex());

    const uint8_t* wall = static_cast<const uint8_t*>(lu->InternalQueryByHash(lip::MakeNameHash(34, "wall")));
    ASSERT_NE(nullptr, wall);
    uint32_t word;
    std::memcpy(&word, wall + 48, 4);
    EXPECT_EQ(0x11223344u, word);
    const uint8_t* crate = static_cast<const uint8_t*>(lu->InternalQueryByUid(lip::MakeUid(91, 21, 0)));
    ASSERT_NE(nullptr, crate);
    // Offsets inside an item count from the item, not from the image, so the base moves to the
    // crate: its word at 48 leads to byte 64, and its word at 52 is a null offset.
    ctx.SetBaseAddress(crate);
    std::memcpy(&word, crate + 48, 4);
    EXPECT_EQ(crate + 64, ctx.RelocateOffset(word));
    std::memcpy(&word, crate + 52, 4);
    EXPECT_EQ(nullptr, ctx.RelocateOffset(word));
    std::memcpy(&word, crate + 56, 4);
    EXPECT_EQ(wall, lu->InternalQueryByHash(word));
    // Type 34 is a keep-word table, so this word survives relocation unchanged.
    EXPECT_EQ(lip::kEntryKeepA, lu->GetDataEntries(34)[1].mItem);
}

TEST(LoadUnitFixtureTest, ConsoleImageIsRefusedWithItsReason)
{
    const std::vector<uint8_t> bytes = ReadFixture("console.WII");
    ASSERT_EQ(1248u, bytes.size());
    // Check can run on the raw bytes because it writes nothing, and it stops at the format word
    // before reading any swapped count or offset.
    const lip::LoadUnitCheck_e result = lip::LoadUnit::Check(bytes.data(), bytes.size());
    EXPECT_EQ(lip::kLoadUnitConsoleByteOrder, result);
    EXPECT_NE(nullptr, std::strstr(lip::GetLoadUnitCheckMessage(result), "console's byte order"));
}

}  // namespace
