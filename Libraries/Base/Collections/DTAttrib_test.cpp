#include "Libraries/Base/Collections/DTAttrib.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace
{
struct Joint
{
    float values[17];
};
}  // namespace

static_assert(offsetof(DTAttrib<Joint>, muFlags) == 0 && offsetof(DTAttrib<Joint>, muCount) == 4 &&
                  offsetof(DTAttrib<Joint>, mpData) == 8,
              "flags, count, data");

TEST(DTAttrib, ReleaseFreesOwnedDataOnlyAndClearsAllWords)
{
    DTAttrib<Joint> owned;
    owned.Allocate(24);
    ASSERT_NE(owned.mpData, nullptr);
    EXPECT_EQ(owned.muCount, 24u);
    EXPECT_EQ(owned.muFlags, static_cast<uint32_t>(DTAttrib<Joint>::kOwned));
    owned.mpData[23].values[16] = 1.0f;  // the whole block is usable
    owned.muFlags |= 0x8;                // a user's bit goes with the release too
    owned.Release();
    EXPECT_EQ(owned.muFlags, 0u);
    EXPECT_EQ(owned.muCount, 0u);
    EXPECT_EQ(owned.mpData, nullptr);

    // A bound buffer refers to someone else's array: released, it is forgotten, not freed.
    Joint external[3] = {};
    external[2].values[0] = 7.0f;
    DTAttrib<Joint> bound;
    bound.mpData = external;
    bound.muCount = 3;
    bound.muFlags = 0x2;
    bound.Release();
    EXPECT_EQ(bound.mpData, nullptr);
    EXPECT_EQ(external[2].values[0], 7.0f);

    DTAttrib<Joint> none;
    none.Allocate(0);
    EXPECT_EQ(none.mpData, nullptr);
    EXPECT_EQ(none.muFlags, 0u);
    none.Release();
}
