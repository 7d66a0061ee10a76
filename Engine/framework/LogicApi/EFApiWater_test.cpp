// gApiGraphics' water-plane entries through the table: their checks in order, the plane they make with its
// defaults, and the changes they make to it.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Libraries/H/Graphics/HGFXMgr.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/ModelInstance/ModelScene_testutil.h"

namespace
{
// Calls the water entries through the gApiGraphics table, then looks at the plane held by
// HGFXMgr_BC to see what was written. One test takes a plane through its whole life: refused
// creations, a good one, changes, refused changes and destruction. The steps build on each other,
// as later checks expect the values stored by earlier calls.
const ApiGraphics_& Gfx()
{
    return *reinterpret_cast<const ApiGraphics_*>(gApiGraphics);
}
using modeltest::ModelSceneTest;
}  // namespace

TEST_F(ModelSceneTest, WaterPlanesAreMadeChangedAndDestroyedByTheirIds)
{
    const unsigned long patches[1] = {0};
    const DTVector3d at(1.0f, -2.0f, 3.0f);
    unsigned long id = 77;
    const unsigned long texture = TextureId("t0");
    struct Bad
    {
        unsigned long count;
        const unsigned long* patches;
        const DTVector3d* position;
        float size;
        unsigned long* id;
        unsigned long texture;
        long result;
    };
    // Each row spoils one argument of an otherwise good call, so its code can come from one check
    // only. The columns put id before texture, unlike the entry's parameters.
    const Bad bad[] = {
        {0, patches, &at, 10.0f, &id, texture, EFR_WATER_OUT_OF_RANGE},
        {4, nullptr, &at, 10.0f, &id, texture, EFR_NULL_POINTER},
        {4, patches, nullptr, 10.0f, &id, texture, EFR_NULL_POINTER},
        {4, patches, &at, 0.0f, &id, texture, EFR_WATER_OUT_OF_RANGE},
        {4, patches, &at, std::nanf(""), &id, texture, EFR_WATER_OUT_OF_RANGE},
        {4, patches, &at, 10.0f, nullptr, texture, EFR_NULL_POINTER},
        {4, patches, &at, 10.0f, &id, 0, EFR_WATER_BAD_ARGUMENT},
    };
    for (const Bad& b : bad)
    {
        EXPECT_EQ(Gfx().CreateWaterPlane(b.count, b.patches, b.position, b.size, b.texture, 0, b.id),
                  b.result);
    }
    EXPECT_EQ(id, 77ul) << "a refused plane writes no id";
    // Expects an empty list, so this also needs no plane to exist before the test begins.
    EXPECT_EQ(HGFXMgr_BC::mpoPWHead, nullptr);

    // The second texture id is 0, which is allowed; only the first is required.
    ASSERT_EQ(Gfx().CreateWaterPlane(4, patches, &at, 10.0f, texture, 0, &id), 0);
    HGFXMgr_BC::sHGFXProcWater* w = HGFXMgr_BC::GetPW(static_cast<uint32_t>(id));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->moPosition.y, -2.0f);
    EXPECT_EQ(w->muiDivisions, 4u);
    EXPECT_EQ(w->mafColor0[3], 0.5f);
    EXPECT_EQ(w->maWaves[1].mafParams[2], 2.09f);
    EXPECT_EQ(w->maLevels[2].muiCount, 8u);
    EXPECT_EQ(w->maScroll[0].moTiling.x, 0.0f) << "a tiling of 0 is kept: that axis does not wrap";

    const _sPWWaveParams waves = {{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}};
    // The phase is set by hand to a value other than 0, so that the check below sees the reset and
    // not the initial zero.
    w->maWaves[0].mfPhase = 3.0f;
    EXPECT_EQ(Gfx().SetWaterWaves(id, &waves), 0);
    EXPECT_EQ(w->maWaves[2].mafParams[3], 12.0f);
    EXPECT_EQ(w->maWaves[0].mfPhase, 0.0f);
    const DTVector3d v1(1, 2, 3), v2(4, 5, 6), v3(7, 8, 9), v4(10, 11, 12);
    EXPECT_EQ(Gfx().SetWaterTextureAnims(id, &v1, &v2, &v3, &v4), 0);
    EXPECT_EQ(w->maScroll[1].moTiling.z, 12.0f);
    const CColor_ red = {1, 0, 0, 1}, blue = {0, 0, 1, 0.5f};
    EXPECT_EQ(Gfx().SetWaterColors(id, &red, &blue), 0);
    EXPECT_EQ(w->mafColor1[3], 0.5f);

    // Only one plane exists, so an id 100 higher finds nothing.
    const unsigned long unknown = id + 100;
    EXPECT_EQ(Gfx().SetWaterWaves(unknown, &waves), EFR_NO_WATER_PLANE);
    EXPECT_EQ(Gfx().SetWaterWaves(id, nullptr), EFR_NULL_POINTER);
    EXPECT_EQ(Gfx().SetWaterTextureAnims(id, &v1, nullptr, &v3, &v4), EFR_NULL_POINTER);
    EXPECT_EQ(Gfx().SetWaterColors(unknown, &red, &blue), EFR_NO_WATER_PLANE);
    _sPWWaveParams badWaves = waves;
    badWaves.mafWaves[1][1] = INFINITY;
    EXPECT_EQ(Gfx().SetWaterWaves(id, &badWaves), EFR_WATER_BAD_ARGUMENT);
    // 6 is the value from the earlier good call, so the refused one changed nothing here.
    EXPECT_EQ(w->maWaves[1].mafParams[1], 6.0f);
    // Destroying an unknown id also returns 0, so the real proof of destruction is the failed
    // lookup at the end.
    EXPECT_EQ(Gfx().DestroyWaterPlane(unknown), 0);
    EXPECT_EQ(Gfx().DestroyWaterPlane(id), 0);
    EXPECT_EQ(HGFXMgr_BC::GetPW(static_cast<uint32_t>(id)), nullptr);
}
