/*
 * Draws HUD rectangles and quads through a camera and decodes the raw vertex bytes of the last
 * draw to check position, colour, depth and texture coordinates. The fixture starts video and
 * opens a camera whose view adds 3 to each depth, so a vertex that skipped the view's depth terms
 * would show. The stopwatch is tested here too, on a manual clock and without the graphics
 * fixture.
 */
#include "Engine/Libraries/H/Graphics/WII/HGHud_SP.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Libraries/H/Graphics/GraphicsTestUtil.h"
#include "Engine/Libraries/H/Graphics/HGCamera.h"
#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/Libraries/H/Graphics/WII/HGChrono_SP.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Platform/OS/OS.h"

namespace
{
struct Sent
{
    float x, y, z;
    uint8_t rgba[4];
    float u, v;
};

// The vertices of the last draw, as laid out for position, colour and (when sent) two texture floats.
std::vector<Sent> LastVertices(bool texCoords)
{
    const std::vector<uint8_t> bytes = platform::gx::LastDrawVertices();
    // Position takes 12 bytes and colour 4; two texture floats bring 16 to 24.
    const size_t stride = texCoords ? 24 : 16;
    std::vector<Sent> out(bytes.size() / stride);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const uint8_t* p = &bytes[i * stride];
        std::memcpy(&out[i].x, p, 12);
        std::memcpy(out[i].rgba, p + 12, 4);
        // Marks coordinates that were not sent, since 0 would be a valid one.
        out[i].u = out[i].v = -1.0f;
        if (texCoords)
        {
            std::memcpy(&out[i].u, p + 16, 8);
        }
    }
    // Catches a draw read in the wrong layout: four untextured vertices are 64 bytes, no multiple
    // of 24. The reverse, 96 bytes read at 16, divides evenly into six, so callers check the count
    // as well.
    EXPECT_EQ(bytes.size() % stride, 0u);
    return out;
}

class HudTest : public GraphicsTest
{
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        Start();
        transform.GetLMatrix()[3][2] = -3.0f;  // the view's depth terms: z' = z + 3
        // The local matrix was written directly, so the transform has to be told that its derived
        // matrix is stale.
        transform.SetDirty();
        camera.SetTransfo(&transform);
        camera.Begin(&transform);
    }
    void TearDown() override
    {
        // The camera was opened after the base set-up, so it is closed before the base tear-down.
        camera.End();
        GraphicsTest::TearDown();
    }
    // Declared before the camera, which is given its address, so that it is destroyed after it.
    DTTransfo transform;
    HGCamera camera;
};
}  // namespace

TEST_F(HudTest, RectanglesCoverTheirPixelsInTheFirstCornersColour)
{
    HGHud_SP::Begin();
    float before[7];
    GXGetProjectionv(before);
    // Two entries make one rectangle, A and then B as opposite corners. B's white and depth 9 must
    // not appear anywhere in the result.
    HGHud_BC::sHGHudVertex v[4] = {{0.1f, 0.2f, 0x11223344u, 10, 20, 2}, {0.9f, 0.8f, 0xFFFFFFFFu, 110, 70, 9},
                                   {0, 0, 0x01020304u, 0, 0, 0}, {1, 1, 0x01020304u, 5, 5, 0}};
    HGHud_SP::RenderRect(2, v, nullptr);
    const std::vector<Sent> sent = LastVertices(false);
    // Two rectangles of four vertices each.
    ASSERT_EQ(sent.size(), 8u);
    // Built from A (10, 20) and B (110, 70): A's x with B's y, then A, then B's x with A's y, then
    // B.
    const float corners[4][2] = {{10, 70}, {10, 20}, {110, 20}, {110, 70}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(sent[i].x, corners[i][0]);
        EXPECT_EQ(sent[i].y, corners[i][1]);
        EXPECT_EQ(sent[i].z, 2.0f + 3.0f);  // A's layer through the view's depth terms
        EXPECT_EQ(std::memcmp(sent[i].rgba, "\x11\x22\x33\x44", 4), 0);
    }
    float after[7];
    GXGetProjectionv(after);
    // Drawing replaces the projection for pixel coordinates, so the caller's must be back
    // afterwards.
    EXPECT_EQ(std::memcmp(before, after, sizeof(before)), 0);
    EXPECT_EQ(platform::gx::GetState().numTexGens, 0u);

    // With a texture parameter, texture coordinates from A's and B's.
    HGTexture texture(3);
    texture.Create(8, 8, 32, 0);
    texture.GetPixels(true);
    texture.InitTexObj(nullptr, 0);
    HGTextureParam layer;
    layer.mpTexture = &texture;
    HGHud_SP::RenderRect(1, v, &layer);
    const std::vector<Sent> textured = LastVertices(true);
    ASSERT_EQ(textured.size(), 4u);
    // Same corner order as the positions: u follows x and v follows y.
    const float uv[4][2] = {{0.1f, 0.8f}, {0.1f, 0.2f}, {0.9f, 0.2f}, {0.9f, 0.8f}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(textured[i].u, uv[i][0]);
        EXPECT_EQ(textured[i].v, uv[i][1]);
    }
    EXPECT_EQ(platform::gx::GetState().numTexGens, 1u);
    EXPECT_EQ(platform::gx::GetState().texMap[0].image, texture.GetPixels(false));

    // A layer without a texture sends coordinates but draws untextured; no rectangle is an empty draw.
    HGTextureParam none;
    HGHud_SP::RenderRect(1, v, &none);
    EXPECT_EQ(LastVertices(true).size(), 4u);
    EXPECT_EQ(platform::gx::GetState().numTexGens, 0u);
    HGHud_SP::RenderRect(0, v, nullptr);
    EXPECT_TRUE(platform::gx::LastDrawVertices().empty());
    // Even with nothing to draw, the call ends by restoring the projection.
    EXPECT_EQ(platform::gx::CurrentFrameCommands().back().name, "GXSetProjection");
}

TEST_F(HudTest, QuadsKeepEachVertexAndAlwaysSendTextureCoordinates)
{
    HGHud_BC::sHGHudVertex v[4] = {{0, 0, 0xFF0000FFu, 1, 1, 1},
                                   {1, 0, 0x00FF00FFu, 9, 1, 2},
                                   {0, 1, 0x0000FFFFu, 1, 9, 3},
                                   {1, 1, 0xFFFFFFFFu, 9, 9, 4}};
    HGHud_SP::RenderQuad(v, nullptr);
    const std::vector<Sent> sent = LastVertices(true);
    ASSERT_EQ(sent.size(), 4u);
    // The caller lists vertices row by row, but a GX quad runs round its edge; sent as 0, 1, 2, 3
    // it would cross itself.
    const int order[4] = {0, 1, 3, 2};
    for (int i = 0; i < 4; ++i)
    {
        const HGHud_BC::sHGHudVertex& in = v[order[i]];
        EXPECT_EQ(sent[i].x, in.x);
        EXPECT_EQ(sent[i].y, in.y);
        // Unlike a rectangle, a quad takes depth and colour from each vertex: depth 3 is sent as
        // 6.
        EXPECT_EQ(sent[i].z, (float)in.depth + 3.0f);
        EXPECT_EQ(sent[i].rgba[0], (uint8_t)(in.color >> 24));
        EXPECT_EQ(sent[i].u, in.u);
    }
}

TEST(HGChrono, TotalsTimeBaseIntervals)
{
    platform::os::UseManualClock(1000);
    HGChrono_SP chrono;
    chrono.Reset();
    for (int i = 1; i <= 2; ++i)
    {
        chrono.Start();
        // The time base ticks at a quarter of the bus clock, 243 / 4 = 60.75 MHz.
        platform::os::AdvanceManualTime(60750000);  // one second of a 243 MHz bus
        chrono.Stop();
        // No reset between the rounds, so the second interval adds to the first.
        EXPECT_FLOAT_EQ(chrono.GetTotalInSeconds(), (float)i);
    }
    // An interval across the wrap of the low 32 bits of the time base still counts.
    chrono.Reset();
    // Starts 100 ticks before the low word overflows; 6075000 ticks are then 0.1 s.
    platform::os::SetManualTime(0xFFFFFFFFll - 100);
    chrono.Start();
    platform::os::AdvanceManualTime(6075000);
    chrono.Stop();
    EXPECT_FLOAT_EQ(chrono.GetTotalInSeconds(), 0.1f);
    // The manual clock is global, so it is removed before other tests run.
    platform::os::SetTestClock(nullptr);
}
