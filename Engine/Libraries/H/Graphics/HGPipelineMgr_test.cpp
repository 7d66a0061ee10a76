/*
 * Exercises the pipeline registry, both directly and through material loading: sharing by code,
 * emptying and reuse, the limit of the table and the refusal of an ambiguous skinning slot. The
 * fixture tests work on the global goHGPipelineMgr, so exact counts such as 2 and 255 hold only if
 * it starts empty. Reports are captured around each of them, because two of the tests search the
 * message text.
 */
#include "Engine/Libraries/H/Graphics/HGPipelineMgr.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Libraries/H/Graphics/GraphicsFixture_testutil.h"
#include "Engine/Libraries/H/Graphics/HGMaterialMgr.h"
#include "Engine/Libraries/H/Graphics/HGPipeline.h"

namespace
{
class PipelineRegistryTest : public GraphicsTest
{
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        gfxtest::CaptureReports(true);
    }
    void TearDown() override
    {
        gfxtest::CaptureReports(false);
        GraphicsTest::TearDown();
    }
    // Finds or creates, as material loading does.
    static HGPipeline* Obtain(uint64_t code)
    {
        HGPipeline* p = goHGPipelineMgr.GetPipeline(code);
        return p != nullptr ? p : goHGPipelineMgr.CreatePipeline(code);
    }
};
}  // namespace

TEST_F(PipelineRegistryTest, OnePipelinePerCodeSharedByMaterials)
{
    sHGMaterial a{}, b{}, c{};
    a.muCodeHigh = b.muCodeHigh = 0, a.muCodeLow = b.muCodeLow = 0x100;
    c.muCodeHigh = 0x4, c.muCodeLow = 0x100;  // differs only in the high word
    // Each material is loaded with a context of its own, so the sharing checked below comes from
    // the registry.
    for (sHGMaterial* m : {&a, &b, &c})
    {
        for (HGTextureParam& layer : m->maLayers)
        {
            layer.mpTexture = reinterpret_cast<HGTexture*>(0xFFFFFFFFu);
        }
        gfxtest::HashContext ctx;
        HGMaterialMgr_SP::LoadMaterial(*m, ctx);
    }
    ASSERT_NE(a.mpPipeline, nullptr);
    EXPECT_EQ(a.mpPipeline, b.mpPipeline);
    EXPECT_NE(a.mpPipeline, c.mpPipeline);
    EXPECT_EQ(goHGPipelineMgr.GetPipelineCount(), 2u);
    EXPECT_EQ(a.mpPipeline->GetID(), HGPipeline::HGID(0x100, 0));
    EXPECT_EQ(c.mpPipeline->GetCode(), HGMakePipelineCode(0x4, 0x100));
    EXPECT_EQ(goHGPipelineMgr.GetPipeline(0x100), a.mpPipeline);  // created with flags 0, found with them
}

TEST_F(PipelineRegistryTest, TerminateEmptiesTheTableAndTheNextCreationTakesTheFirstEntry)
{
    HGPipeline* first = Obtain(0x20);
    Obtain(0x80);
    // Stands in for a draw. The pointer leads into the pipeline itself, so it would dangle after
    // Terminate if the destructor did not clear it.
    HGPipeline::mpoCurrentLoadedPipelineID = &first->GetID();
    EXPECT_EQ(goHGPipelineMgr.Terminate(), 0u);
    EXPECT_EQ(HGPipeline::mpoCurrentLoadedPipelineID, nullptr);  // the dying pipeline was the last loaded
    EXPECT_EQ(goHGPipelineMgr.GetPipeline(0x20), nullptr);
    EXPECT_EQ(goHGPipelineMgr.GetPipeline(0x80), nullptr);
    EXPECT_EQ(goHGPipelineMgr.GetPipelineCount(), 0u);
    Obtain(0x200000000ull);
    // Counting stops at the first null, so a count of 1 means the new pipeline went into entry 0.
    EXPECT_EQ(goHGPipelineMgr.GetPipelineCount(), 1u);
    EXPECT_NE(goHGPipelineMgr.GetPipeline(0x200000000ull), nullptr);
}

TEST_F(PipelineRegistryTest, TheTableHolds255PipelinesAndRefusesMore)
{
    for (uint64_t code = 1; code <= 255; ++code)
    {
        // The shift puts 1 to 255 in the high word and leaves the low word, with its skinning slot
        // bits, zero.
        ASSERT_NE(Obtain(code << 32), nullptr) << code;
    }
    EXPECT_EQ(goHGPipelineMgr.GetPipelineCount(), 255u);
    // Drops what was reported so far, so the text searched next comes from the refused creation.
    gfxtest::TakeReports();
    EXPECT_EQ(goHGPipelineMgr.CreatePipeline(0x12345), nullptr);
    EXPECT_NE(gfxtest::TakeReports().find("0x00000000:00012345 is refused"), std::string::npos);
    EXPECT_EQ(goHGPipelineMgr.GetPipelineCount(), 255u);  // the ending null entry is still there
    EXPECT_EQ(goHGPipelineMgr.GetPipeline(0x12345), nullptr);
    EXPECT_NE(goHGPipelineMgr.GetPipeline(255ull << 32), nullptr);
}

TEST_F(PipelineRegistryTest, MaterialsWithAnAmbiguousSkinningSlotGetNoPipeline)
{
    sHGMaterial m{};
    m.muCodeLow = 0x6;  // slots 1 and 2 at once
    gfxtest::HashContext ctx;
    HGMaterialMgr_SP::LoadMaterial(m, ctx);
    EXPECT_EQ(m.mpPipeline, nullptr);
    // HGSkinSlotOf finds no case for 0x6 and gives 0, which is its answer for anything but exactly
    // one slot.
    EXPECT_NE(gfxtest::TakeReports().find("name no single slot"), std::string::npos);
    EXPECT_EQ(goHGPipelineMgr.GetPipelineCount(), 0u);
}

TEST(HGPipelineMgrTable, ContourPushOutIsTheSineOfSixteenSteps)
{
    for (int k = 0; k < 16; ++k)
    {
        // The table is computed in float and compared with a double sine, hence the tolerance.
        EXPECT_NEAR(HGPipelineMgr::smfContourDispTable[k], std::sin(k * 0.3927), 1e-6) << k;
    }
}
