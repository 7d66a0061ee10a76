#include "Engine/framework/Database/QuadPalette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Engine/framework/Database/DatabaseFixture_testutil.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"

namespace
{
using database::QuadPalette;

// A stored quad palette of three entries, with a guard entry of marker bytes after them.
struct Record
{
    alignas(32) uint8_t bytes[64 + 4 * 40];
    Record()
    {
        std::memset(bytes, 0, sizeof(bytes));
        const uint32_t count = 3, offset = 64;
        std::memcpy(bytes + 48, &count, 4);
        std::memcpy(bytes + 52, &offset, 4);
        std::memcpy(bytes + 16, "quads", 5);
        for (uint32_t i = 0; i < 3 * 16; ++i)
        {
            bytes[64 + (i / 16) * 40 + i % 16] = (uint8_t)(i * 37 + 11);
        }
        std::memset(bytes + 64 + 3 * 40, 0xEE, 40);
    }
    QuadPalette* Construct()
    {
        lip::RelocationContext ctx;
        ctx.SetBaseAddress(bytes);
        return new (bytes) QuadPalette(ctx);
    }
    uint8_t& Byte(uint32_t entry, uint32_t colour, uint32_t channel)
    {
        return bytes[64 + entry * 40 + colour * 4 + channel];
    }
};

// source + t x (target - source), in double precision, truncated toward zero, in 8 bits.
uint8_t Blend(uint8_t source, uint8_t target, double t)
{
    return (uint8_t)(int)(source + std::trunc(t * ((double)target - source)));
}

// The blend matches the double-precision value, or lies one away where the exact product is within a float's
// rounding of a whole number (the engine multiplies in single precision).
::testing::AssertionResult BlendMatches(uint8_t got, uint8_t source, uint8_t target, float t)
{
    const double product = (double)t * ((double)target - source);
    const uint8_t expected = Blend(source, target, t);
    const bool nearWhole = std::fabs(product - std::round(product)) < 1e-5 * (1 + std::fabs(product));
    if (got == expected || (nearWhole && (uint8_t)(int)(source + std::round(product)) == got))
    {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got " << (int)got << ", expected " << (int)expected;
}

class QuadPaletteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        palette = record.Construct();
        dbtest::CaptureReports(true);
        dbtest::TakeReports();
    }
    void TearDown() override { dbtest::CaptureReports(false); }
    Record record;
    Record original;
    QuadPalette* palette = nullptr;
};
}  // namespace

TEST_F(QuadPaletteTest, CopySelectsChannelsAndColours)
{
    const uint32_t flagSets[] = {0x11, 0x0F, 0xF0, 0xFF, 0xA5, 0x00};
    for (uint32_t flags : flagSets)
    {
        Record fresh;
        QuadPalette* p = fresh.Construct();
        p->ColorCopy(0, 2, flags);
        for (uint32_t c = 0; c < 4; ++c)
        {
            for (uint32_t k = 0; k < 4; ++k)
            {
                const bool selected = (flags & (0x10u << c)) != 0 && (flags & (1u << k)) != 0;
                EXPECT_EQ(fresh.Byte(0, c, k), selected ? original.Byte(2, c, k) : original.Byte(0, c, k))
                    << std::hex << flags << " colour " << c << " channel " << k;
            }
        }
    }
}

TEST_F(QuadPaletteTest, BlendAgainstDoublePrecision)
{
    const float ts[] = {0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f};
    for (float t : ts)
    {
        palette->ColorBlend(1, 0, 2, t, 0xFF);
        for (uint32_t c = 0; c < 4; ++c)
        {
            for (uint32_t k = 0; k < 4; ++k)
            {
                EXPECT_TRUE(BlendMatches(record.Byte(1, c, k), original.Byte(0, c, k), original.Byte(2, c, k), t))
                    << t << " colour " << c << " channel " << k;
            }
        }
    }
    record.Byte(0, 0, 0) = 255;
    record.Byte(2, 0, 0) = 0;
    palette->ColorBlend(1, 0, 2, 0.5f, 0x11);
    EXPECT_EQ(record.Byte(1, 0, 0), 128u);
    // Fractions outside 0-1 keep the low byte of source + the truncated move, however large the move (255e9
    // is a whole multiple of 256); fractions that are no number write nothing and say so.
    palette->ColorBlend(1, 0, 2, 1e9f, 0x11);
    EXPECT_EQ(record.Byte(1, 0, 0), 255u);
    palette->ColorBlend(1, 0, 2, -3.0f, 0x11);
    EXPECT_EQ(record.Byte(1, 0, 0), uint8_t(255 + 765));
    record.Byte(1, 0, 0) = 7;
    for (float t : {std::nanf(""), INFINITY, -INFINITY})
    {
        palette->ColorBlend(1, 0, 2, t, 0x11);
        EXPECT_EQ(record.Byte(1, 0, 0), 7u) << t;
        EXPECT_NE(dbtest::TakeReports().find("the fraction is no number"), std::string::npos) << t;
    }
}

TEST_F(QuadPaletteTest, FadesStepTowardsTheTarget)
{
    // One way over 2 s in steps of 0.5 s: halfway after the first step, the exact target after the second.
    palette->ColorFadeStart(0, 1, 2, 2.0f, 0xFF);
    EXPECT_EQ(palette->GetEntry(0)->muFlags, 0xFFu | QuadPalette::kFadeRunning);
    palette->Update(0.5f);
    EXPECT_EQ(record.Byte(0, 3, 2), Blend(original.Byte(1, 3, 2), original.Byte(2, 3, 2), 0.5));
    palette->Update(0.5f);
    EXPECT_EQ(std::memcmp(&record.Byte(0, 0, 0), &original.Byte(2, 0, 0), 16), 0);
    EXPECT_EQ(palette->GetEntry(0)->muFlags & QuadPalette::kFadeRunning, 0u);

    // A duration of 0.001 s or less: the first step copies the target and ends.
    palette->ColorFadeStart(1, 0, 2, 0.001f, 0xFF);
    palette->Update(0.016f);
    EXPECT_EQ(std::memcmp(&record.Byte(1, 0, 0), &original.Byte(2, 0, 0), 16), 0);
    EXPECT_EQ(palette->GetEntry(1)->muFlags & QuadPalette::kFadeRunning, 0u);

    // Back and forth over 2 s: positions 0.5, 1, 0.5, 0, then it wraps and elapsed drops by 2.
    Record fresh;
    QuadPalette* p = fresh.Construct();
    p->ColorFadeStart(2, 0, 1, 2.0f, 0xFF | QuadPalette::kBackAndForth);
    const double positions[] = {0.5, 1.0, 0.5, 0.0, 0.5};
    for (double t : positions)
    {
        p->Update(0.5f);
        EXPECT_EQ(fresh.Byte(2, 1, 1), Blend(original.Byte(0, 1, 1), original.Byte(1, 1, 1), t)) << t;
    }
    EXPECT_FLOAT_EQ(p->GetEntry(2)->mfElapsed, 0.5f);
    p->ColorFadeStop(2);
    const uint8_t kept = fresh.Byte(2, 1, 1);
    p->Update(0.5f);
    EXPECT_EQ(fresh.Byte(2, 1, 1), kept);
}

TEST_F(QuadPaletteTest, IndexesOutOfRangeAreRefusedAndWriteNothing)
{
    const struct
    {
        const char* name;
        void (*call)(QuadPalette*);
    } cases[] = {
        {"ColorCopy", [](QuadPalette* p) { p->ColorCopy(3, 0, 0xFF); }},
        {"ColorCopy", [](QuadPalette* p) { p->ColorCopy(0, 7, 0xFF); }},
        {"ColorBlend", [](QuadPalette* p) { p->ColorBlend(0, 1, 3, 0.5f, 0xFF); }},
        {"ColorFadeStart", [](QuadPalette* p) { p->ColorFadeStart(0xFFFFFFFFu, 0, 1, 1.0f, 0xFF); }},
        {"ColorFadeStop", [](QuadPalette* p) { p->ColorFadeStop(3); }},
    };
    for (const auto& c : cases)
    {
        c.call(palette);
        palette->Update(1.0f);
        EXPECT_EQ(std::memcmp(record.bytes + 64, original.bytes + 64, sizeof(record.bytes) - 64), 0) << c.name;
        const std::string report = dbtest::TakeReports();
        EXPECT_NE(report.find(std::string("QuadPalette::") + c.name + ": quad palette \"quads\" has 3 entries"),
                  std::string::npos)
            << report;
    }
}
