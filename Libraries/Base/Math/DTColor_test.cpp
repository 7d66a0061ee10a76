/*
 * Checks that DTColor stores components as given until Clamp is called, and that
 * DTLowByteOfTruncated gives a defined byte for any float.
 */
#include "Libraries/Base/Math/DTColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

static_assert(offsetof(DTColor, r) == 0 && offsetof(DTColor, g) == 4 && offsetof(DTColor, b) == 8 &&
                  offsetof(DTColor, a) == 12,
              "DTColor is red, green, blue, alpha");

TEST(DTColor, SetRGBAStoresClampBringsIntoUnitRange)
{
    struct Case
    {
        float in[4];
        float out[4];
    };
    // The -0.0f passes through Clamp unchanged and still compares equal to 0.0f.
    const Case cases[] = {
        {{-0.5f, 0.25f, 1.5f, 1.0f}, {0.0f, 0.25f, 1.0f, 1.0f}},
        {{0.0f, 1.0f, -0.0f, 0.999f}, {0.0f, 1.0f, 0.0f, 0.999f}},
        {{-1e30f, 1e30f, 2.0f, -3.0f}, {0.0f, 1.0f, 1.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        DTColor color;
        color.SetRGBA(c.in[0], c.in[1], c.in[2], c.in[3]);
        EXPECT_EQ(color.r, c.in[0]);
        EXPECT_EQ(color.a, c.in[3]);
        color.Clamp();
        EXPECT_EQ(color.r, c.out[0]);
        EXPECT_EQ(color.g, c.out[1]);
        EXPECT_EQ(color.b, c.out[2]);
        EXPECT_EQ(color.a, c.out[3]);
    }
}

TEST(DTColor, LowByteOfTruncatedWrapsAndTakesAnyFloat)
{
    struct Case
    {
        float in;
        unsigned out;
    };
    // 306 is 256 + 50, which leaves 50; -1 has all bits set, which leaves 255; 2147483520 is 2^31
    // - 128, the largest float below the limit, which leaves 128.
    const Case cases[] = {
        {0.0f, 0},           {254.9f, 254},       {255.0f, 255},     {306.0f, 50},     {-1.0f, 255},
        {-0.9f, 0},          {2147483520.0f, 128}, {2147483648.0f, 0}, {-3.0e38f, 0},    {INFINITY, 0},
        {-INFINITY, 0},      {NAN, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(DTLowByteOfTruncated(c.in), c.out) << c.in;
    }
}
