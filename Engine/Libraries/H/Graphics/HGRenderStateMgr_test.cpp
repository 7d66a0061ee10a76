/*
 * Checks the render-state manager from two sides: the GX commands it records and the state that GX
 * then holds. One test counts the commands behind each switch, one compares the resulting state,
 * and one shows that fog is sent only after a change. The fixture starts GX anew for each test,
 * but the steps inside a test share one manager, so their order matters.
 */
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "Engine/Libraries/H/Graphics/GraphicsTestUtil.h"

namespace
{
// How often each GX call appears in the commands recorded by `step`.
std::map<std::string, int> CallsOf(void (*step)(HGRenderStateMgr_SP&), HGRenderStateMgr_SP& mgr)
{
    // The recorded list only grows while a step runs, so its old length is the index of the step's
    // first command.
    const size_t before = platform::gx::CurrentFrameCommands().size();
    step(mgr);
    std::map<std::string, int> counts;
    const std::vector<platform::gx::Command> all = platform::gx::CurrentFrameCommands();
    for (size_t i = before; i < all.size(); ++i)
    {
        // A name enters the map only when it is met, so a step that calls nothing gives an empty
        // map.
        ++counts[all[i].name];
    }
    return counts;
}

class RenderStateTest : public GraphicsTest
{
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        GXInit(fifo, sizeof(fifo));
    }
    // GX wants its FIFO buffer on a 32-byte boundary. Being static, the one buffer serves every
    // test of the fixture.
    alignas(32) static uint8_t fifo[64 * 1024];
    HGRenderStateMgr_SP mgr;  // a fresh manager: the global one keeps the program's state
};
alignas(32) uint8_t RenderStateTest::fifo[64 * 1024];
}  // namespace

// Runs the rows in order on one manager. The "again" rows rely on this: the row before has already
// moved the depth-compare location, so GXSetZCompLoc is not sent a second time.
TEST_F(RenderStateTest, EachCallReachesGXExactlyOnce)
{
    const struct
    {
        const char* name;
        // The lambdas capture nothing, so they convert to this plain pointer and can reach only
        // the manager passed in.
        void (*step)(HGRenderStateMgr_SP&);
        std::map<std::string, int> calls;
    } cases[] = {
        {"EnableZTest", [](HGRenderStateMgr_SP& m) { m.EnableZTest(0); }, {{"GXSetZMode", 1}}},
        {"SetZTestFunc", [](HGRenderStateMgr_SP& m) { m.SetZTestFunc(1); }, {{"GXSetZMode", 1}}},
        {"SetZMode", [](HGRenderStateMgr_SP& m) { m.SetZMode(1, GX_GREATER, 0); }, {{"GXSetZMode", 1}}},
        {"SetCullingMode", [](HGRenderStateMgr_SP& m) { m.SetCullingMode(GX_CULL_BACK); }, {{"GXSetCullMode", 1}}},
        {"EnableStencilWrite", [](HGRenderStateMgr_SP& m) { m.EnableStencilWrite(1); }, {{"GXSetAlphaUpdate", 1}}},
        {"EnableAlphaWrite", [](HGRenderStateMgr_SP& m) { m.EnableAlphaWrite(0); }, {{"GXSetAlphaUpdate", 1}}},
        {"EnableStencilRead", [](HGRenderStateMgr_SP& m) { m.EnableStencilRead(1); }, {}},
        {"EnableColorWrite", [](HGRenderStateMgr_SP& m) { m.EnableColorWrite(0); }, {{"GXSetColorUpdate", 1}}},
        {"SetDstAlpha", [](HGRenderStateMgr_SP& m) { m.SetDstAlpha(1, 80); }, {{"GXSetDstAlpha", 1}}},
        {"EnableTransparency",
         [](HGRenderStateMgr_SP& m) { m.EnableTransparency(); },
         {{"GXSetZCompLoc", 1}, {"GXSetZMode", 1}, {"GXSetAlphaCompare", 1}}},
        {"EnableTransparency again",
         [](HGRenderStateMgr_SP& m) { m.EnableTransparency(); },
         {{"GXSetZMode", 1}, {"GXSetAlphaCompare", 1}}},
        {"DisableTransparency",
         [](HGRenderStateMgr_SP& m) { m.DisableTransparency(); },
         {{"GXSetZCompLoc", 1}, {"GXSetZMode", 1}, {"GXSetAlphaCompare", 1}}},
        {"DisableTransparency again",
         [](HGRenderStateMgr_SP& m) { m.DisableTransparency(); },
         {{"GXSetZMode", 1}, {"GXSetAlphaCompare", 1}}},
        {"Initialize",
         [](HGRenderStateMgr_SP& m) { m.Initialize(); },
         {{"GXSetAlphaUpdate", 1}, {"GXSetZMode", 1}, {"GXSetCullMode", 1}}},
        {"base switches", [](HGRenderStateMgr_SP& m)
         {
             // These five send nothing to GX, hence the empty map; culling reaches it through
             // SetCullingMode instead.
             m.EnableDepthBias();
             m.DisableDepthBias();
             m.EnableAutoNoZWrite(1);
             m.SetAlphaRef(0.5f);
             m.SetCullMode(HGRenderStateMgr_BC::kCullBack);
         },
         {}},
    };
    for (const auto& c : cases)
    {
        // Whole maps are compared, so an unexpected extra call fails just as a missing one does.
        EXPECT_EQ(CallsOf(c.step, mgr), c.calls) << c.name;
    }
}

TEST_F(RenderStateTest, StateAsTheHardwareHasIt)
{
    mgr.Initialize();
    // Bound once and read after each later call, so the reference has to follow the live state.
    const platform::gx::State& gx = platform::gx::GetState();
    EXPECT_FALSE(gx.alphaUpdate);
    EXPECT_EQ(mgr.GetStencilTest(), 0u);
    EXPECT_EQ(gx.zMode[0], 1u);
    EXPECT_EQ(gx.zMode[1], (uint8_t)GX_LEQUAL);
    EXPECT_EQ(gx.zMode[2], 1u);
    EXPECT_EQ(gx.cullMode, (uint32_t)GX_CULL_NONE);

    // Transparent drawing still tests depth but does not write it, and lets every alpha value
    // pass.
    mgr.EnableTransparency();
    EXPECT_TRUE(gx.zCompBeforeTexture);
    EXPECT_EQ(gx.zMode[1], (uint8_t)GX_LESS);
    EXPECT_EQ(gx.zMode[2], 0u);
    EXPECT_EQ(gx.alphaCompare[0], (uint8_t)GX_ALWAYS);
    // The opaque alpha test can reject a pixel after texturing, so depth is compared after it;
    // otherwise rejected pixels would still write depth.
    mgr.DisableTransparency();
    EXPECT_FALSE(gx.zCompBeforeTexture);
    EXPECT_EQ(gx.zMode[2], 1u);
    // Passes when alpha is above 64 or never, so the first half decides alone: 64 fails and 65
    // passes.
    const uint8_t opaque[5] = {GX_GREATER, 64, GX_AOP_OR, GX_NEVER, 0};
    EXPECT_EQ(std::memcmp(gx.alphaCompare, opaque, 5), 0);

    const struct
    {
        uint32_t mode;
        // Mode 7 stands for the values past 2, which all fall back to less-or-equal.
        GXCompare compare;
    } tests[] = {{0, GX_LESS}, {1, GX_EQUAL}, {2, GX_LEQUAL}, {7, GX_LEQUAL}};
    for (const auto& t : tests)
    {
        mgr.SetZTestFunc(t.mode);
        uint8_t test, update;
        GXCompare compare;
        mgr.GetZMode(test, compare, update);
        EXPECT_EQ(compare, t.compare) << t.mode;
        // With flags of 0 or 1, a sum of 2 means that test and write are both on.
        EXPECT_EQ(test + update, 2);
        EXPECT_EQ(gx.zMode[1], (uint8_t)t.compare);
    }
    DTColor mul, add, outMul, outAdd;
    mul.SetRGBA(0.5f, 0.25f, 1.0f, 1.0f);
    add.SetRGBA(0.1f, 0.0f, 0.0f, 0.2f);
    mgr.SetColorModifiers(mul, add);
    mgr.GetColorModifiers(outMul, outAdd);
    // The colours are only copied, so they must match bit for bit and need no tolerance.
    EXPECT_EQ(std::memcmp(&mul, &outMul, sizeof(mul)), 0);
    EXPECT_EQ(std::memcmp(&add, &outAdd, sizeof(add)), 0);
}

TEST_F(RenderStateTest, FogIsSentOnlyWhenItChanges)
{
    HGRenderStateMgr_SP::FogParameters fog;
    // Captures fog by reference, so each call sends the fields as last edited and returns how many
    // commands that added.
    auto send = [&]()
    {
        const size_t before = platform::gx::CurrentFrameCommands().size();
        mgr.SetFogParams(fog);
        return platform::gx::CurrentFrameCommands().size() - before;
    };
    EXPECT_EQ(send(), 0u);  // off, as the hardware starts
    fog.muType = GX_FOG_PERSP_LIN;
    fog.mfStart = 10.0f;
    fog.mfEnd = 100.0f;
    fog.mfNear = 1.0f;
    fog.mfFar = 1000.0f;
    // Five fields changed at once, yet they go out as one command.
    EXPECT_EQ(send(), 1u);
    EXPECT_EQ(send(), 0u);
    fog.maColor[1] = 9;  // any field counts, the colour included
    EXPECT_EQ(send(), 1u);
    EXPECT_EQ(platform::gx::GetState().fogColor.g, 9u);
    fog.mfFar = 999.0f;
    EXPECT_EQ(send(), 1u);
    EXPECT_EQ(send(), 0u);
    EXPECT_EQ(platform::gx::GetState().fog[3], 999.0f);
    EXPECT_EQ(platform::gx::GetState().fogType, (uint32_t)GX_FOG_PERSP_LIN);
}
