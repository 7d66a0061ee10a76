// gApiGraphics' run-time textures, palettes and display settings through the table.
#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Libraries/H/Kernel/LogicModuleTestUtil.h"
#include "Engine/framework/Graphics/TextureDictionary.h"
#include "Engine/framework/LogicApi/EFApiReport.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/ModelInstance/ModelScene_testutil.h"

namespace
{
// Looks at the raw table through its struct, so the tests go through the slots as logic does and
// also notice an entry put in the wrong slot. The table has to be filled before the first call.
const ApiGraphics_& Gfx()
{
    return *reinterpret_cast<const ApiGraphics_*>(gApiGraphics);
}
using modeltest::ModelSceneTest;
}  // namespace

// Follows one texture from its id through creation, description and refusals to destruction,
// counting the dictionary's entries along the way. The steps depend on each other and cannot be
// reordered.
TEST_F(ModelSceneTest, RunTimeTexturesAreMadeDescribedAndDestroyed)
{
    // Clears what earlier tests have reported, since the entries report through ApiReportOnce and
    // a repeated message might otherwise stay silent.
    ApiForgetReports();
    EXPECT_EQ(Gfx().MakeTextureUid(0x1234), 0x22FFF234ul);
    EXPECT_EQ(Gfx().MakeTextureUid(0x5234), Gfx().MakeTextureUid(0x1234)) << "only the low 12 bits";
    const unsigned long id = Gfx().MakeTextureUid(0x77);
    // Counts are compared with this start value, so textures the fixture may have loaded do not
    // matter.
    const uint32_t before = graphics::TextureDictionary::GetInstance().GetCount();
    // ASSERT rather than EXPECT: everything after it needs this texture.
    ASSERT_EQ(Gfx().CreateTexture(64, 32, id, 0x800), 1);
    EXPECT_EQ(graphics::TextureDictionary::GetInstance().GetCount(), before + 1);
    // palette starts at 7 so that the 0 expected later proves it was written.
    unsigned long width = 0, height = 0, bits = 0, size = 0, palette = 7;
    const unsigned char* pixels = nullptr;
    Gfx().GetTextureInfo(id, &width, &height, &bits, &size, &pixels, &palette);
    EXPECT_EQ(width, 64ul);
    EXPECT_EQ(height, 32ul);
    EXPECT_EQ(bits, 32ul);
    EXPECT_EQ(size, 64ul * 32 * 4);
    EXPECT_NE(pixels, nullptr) << "flag 0x800: the pixel buffer at once";
    EXPECT_EQ(palette, 0ul);
    Gfx().GetTextureInfo(id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);  // all skipped
    EXPECT_EQ(Gfx().CopyTexture(id, id), 0);
    EXPECT_EQ(Gfx().LockTextureBuffer(id, 1), 0);

    logictest::ReportCapture report;
    // The sides are valid here, so only the duplicate id can cause the refusal. The next two calls
    // use a free id, so there only the side can.
    EXPECT_EQ(Gfx().CreateTexture(8, 8, id, 0), 0) << "the id is taken";
    EXPECT_EQ(Gfx().CreateTexture(0, 8, Gfx().MakeTextureUid(0x78), 0), 0);
    EXPECT_EQ(Gfx().CreateTexture(2048, 8, Gfx().MakeTextureUid(0x78), 0), 0);
    EXPECT_TRUE(report.Says("CreateTexture"));
    // The refused calls must leave nothing behind in the dictionary.
    EXPECT_EQ(graphics::TextureDictionary::GetInstance().GetCount(), before + 1);

    Gfx().DestroyTexture(id);
    EXPECT_EQ(graphics::TextureDictionary::GetInstance().GetCount(), before);
    // 99 is a marker: it stays only if the entry returns before writing.
    width = 99;
    Gfx().GetTextureInfo(id, &width, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(width, 99ul) << "an unknown texture writes nothing";
    Gfx().DestroyTexture(id);  // stale: nothing
    unsigned short colours = 5;
    Gfx().GetPaletteInfo(0x20000001, &colours);
    EXPECT_EQ(colours, 5) << "no such palette";
    // Both entries are filled beforehand, so a write by either refused call that changed the last
    // alpha would show.
    ApiRGBA_ out[2] = {{1, 2, 3, 4}, {1, 2, 3, 4}};
    Gfx().GetPaletteColors(0x20000001, 0, 2, out);
    Gfx().GetPaletteColors(id, 0, 2, out);  // not a palette id
    EXPECT_EQ(out[1].a, 4);
}

// Calls the settings that do nothing to prove that their slots are filled, then checks those that
// have an effect or a result.
TEST_F(ModelSceneTest, DisplaySettingsOfThisConsole)
{
    ApiForgetReports();
    logictest::ReportCapture report;
    Gfx().SetGlobalCullMode(2);
    Gfx().SetPS2DMASize(1);
    Gfx().ChangeDisplayMode(1);
    Gfx().SetMinVSyncWait(2);
    Gfx().EnableMouseCursor(1);
    Gfx().SetPreviousFrameBlendRatio(0.5f);
    EXPECT_EQ(Gfx().GetPreviousFrameBlendRatio(), 0.0f);
    Gfx().ApplyXboxGammaRamp(nullptr);
    Gfx().UnapplyXboxGammaRamp();
    Gfx().SetGCFilter(nullptr);
    Gfx().SetGammaCorrection(1);
    Gfx().EnableCloneSorting(1, 0);
    Gfx().EnableGameObjectSorting(0, 1);
    float saved[3];
    // The distances belong to the shared graphics manager, so they are saved here and put back
    // below; otherwise later tests would see 300 and 100.
    std::memcpy(saved, HGGraphicsMgr::GetInstance()->mafTextureLODDistance, sizeof(saved));
    Gfx().SetTextureLODDistance(9, 300.0f);  // clamped to level 3
    // Level n is kept at index n - 1, so level 3 is the last of the three values.
    EXPECT_EQ(HGGraphicsMgr::GetInstance()->mafTextureLODDistance[2], 300.0f);
    Gfx().SetTextureLODDistance(0, 100.0f);  // clamped to level 1
    EXPECT_EQ(HGGraphicsMgr::GetInstance()->mafTextureLODDistance[0], 100.0f);
    std::memcpy(HGGraphicsMgr::GetInstance()->mafTextureLODDistance, saved, sizeof(saved));
    unsigned long w = 3, h = 4;
    // The presets 3 and 4 must come back unchanged, which gives the sum of 7.
    Gfx().GetResolution(&w, &h);
    EXPECT_EQ(w + h, 7ul) << "nothing written";
    EXPECT_EQ(Gfx().GetAPIScaleform(), nullptr);
    Gfx().ActivateVariableDeltaTime(1);
    Gfx().ActivateVariableDeltaTime(0);
    Gfx().ActivateVariableDeltaTimeWithMaxFPS(1, 60);
    Gfx().ActivateVariableDeltaTimeWithMaxFPS(1, 1);
    EXPECT_TRUE(report.Says("ActivateVariableDeltaTimeWithMaxFPS")) << "a rate of 1 would divide by 0";
}
