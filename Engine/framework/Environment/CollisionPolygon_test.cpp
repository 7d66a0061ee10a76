// The extended attribute record of an environment polygon: its bytes only for the size it says it holds.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/framework/Environment/CollisionPolygon.h"

namespace
{
TEST(EnvPolygonAttributesTest, TheBytesOnlyForTheSizeTheRecordHolds)
{
    // A 32-byte record, its size word, six attribute bytes.
    std::vector<uint8_t> record(0x24 + 6, 0xAB);
    const auto at = [&record](uint32_t size)
    {
        std::memcpy(record.data() + 0x20, &size, 4);
        return database::GetEnvPolygonAttributes(reinterpret_cast<const EnvPrimAttribs_*>(record.data()), 6);
    };
    EXPECT_EQ(at(6), record.data() + 0x24);
    EXPECT_EQ(at(5), nullptr) << "another size";
    EXPECT_EQ(at(7), nullptr);
    std::memset(record.data() + 0x20, 0, 4);
    EXPECT_EQ(database::GetEnvPolygonAttributes(reinterpret_cast<const EnvPrimAttribs_*>(record.data()), 0), nullptr)
        << "a size word of 0 gives nothing, even when 0 is asked for";
    EXPECT_EQ(database::GetEnvPolygonAttributes(nullptr, 6), nullptr);
}
}  // namespace
