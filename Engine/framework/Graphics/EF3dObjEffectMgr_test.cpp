// The model-effect registry: one record per instance and effect, found by the instance's address, with
// instances that share a bucket kept apart.
#include "Engine/framework/Graphics/EF3dObjEffectMgr.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Effects = instance::EF3dObjEffectMgr;

// Instances stand for their addresses only: the registry never reads through them.
EF3dObj* At(uintptr_t address)
{
    return reinterpret_cast<EF3dObj*>(address);
}

class EffectRegistryTest : public ::testing::Test
{
protected:
    void TearDown() override { Effects::Terminate(); }
};

TEST_F(EffectRegistryTest, EachEffectKeepsOneRecordPerInstanceAndBucketMatesApart)
{
    EF3dObj* a = At(0x1000);
    EF3dObj* b = At(0x1000 + 37 * 16);  // the same bucket as a
    Effects::sFBDistortion d = {1, {1, 0, 0, 1}, {0, 0, 0, 0}, nullptr, nullptr};
    Effects::AddFBDistortionObject(a, &d);
    d.mafColor0[0] = 0.5f;
    Effects::AddFBDistortionObject(a, &d);
    EXPECT_EQ(Effects::GetCount(0x4), 1u) << "adding again replaces";
    EXPECT_EQ(Effects::GetFBDistortionObject(a)->mafColor0[0], 0.5f);
    d.mafColor0[0] = 0.25f;
    Effects::AddFBDistortionObject(b, &d);
    EXPECT_EQ(Effects::GetFBDistortionObject(a)->mafColor0[0], 0.5f);
    EXPECT_EQ(Effects::GetFBDistortionObject(b)->mafColor0[0], 0.25f);
    Effects::RemoveFBDistortionObject(a);
    EXPECT_EQ(Effects::GetFBDistortionObject(a), nullptr);
    ASSERT_NE(Effects::GetFBDistortionObject(b), nullptr);
    Effects::RemoveFBDistortionObject(a);  // absent: nothing

    // Each effect has its own map; RemoveEntry names one by its state bit.
    Effects::sFBRefraction r = {0, {1, 1, 1, 1}, {0, 0, 0, 0}, 2.0f, nullptr};
    Effects::sSphereMappingData s = {{nullptr, nullptr, nullptr}, {0.1f, 0.2f, 0.3f}, 7};
    Effects::sContourRenderingData c = {3, {}};
    Effects::AddFBRefractionObject(b, &r);
    Effects::AddSphereMappedObject(b, &s);
    Effects::AddContourObject(b, &c);
    EXPECT_EQ(Effects::GetSphereMappingData(b)->muiParam, 7u);
    EXPECT_EQ(Effects::GetContourData(b)->muiParam, 3u);
    EXPECT_EQ(Effects::GetFBRefractionObject(a), nullptr);
    Effects::RemoveEntry(0x2, b);
    EXPECT_EQ(Effects::GetSphereMappingData(b), nullptr);
    EXPECT_NE(Effects::GetContourData(b), nullptr);
    Effects::Terminate();
    for (uint32_t bit : {0x1u, 0x2u, 0x4u, 0x8u})
    {
        EXPECT_EQ(Effects::GetCount(bit), 0u) << bit;
    }
    EXPECT_EQ(Effects::GetFBDistortionObject(b), nullptr);
    EXPECT_EQ(Effects::GetShadowCastEffect(), nullptr);
}
}  // namespace

namespace
{
Effects::sContourRenderingData Contour(uint32_t flags, float step)
{
    Effects::sContourRenderingData c = {flags, {}};
    c.mafValues[0] = 1.0f;   // near width
    c.mafValues[1] = 10.0f;  // near distance
    c.mafValues[2] = 3.0f;   // far width
    c.mafValues[3] = 20.0f;  // far distance
    c.mafValues[5] = step;
    return c;
}

TEST(ContourTest, WidthFollowsTheCameraDistanceBetweenItsNearAndFarWidths)
{
    const Effects::sContourRenderingData c = Contour(0, 0.0f);
    struct Case
    {
        double distance, width;
    };
    for (const Case& k : {Case{5, 1}, Case{10, 1}, Case{15, 2}, Case{17.5, 2.5}, Case{20, 3}, Case{25, 3}})
    {
        EXPECT_NEAR(Effects::ContourWidth(c, (float)(k.distance * k.distance)), k.width, 1e-5) << k.distance;
    }
}

TEST(ContourTest, ASteppedPhaseHandsOverQuarterStepsAndWraps)
{
    Effects::sContourRenderingData c = Contour(0x2, 1.0f);
    std::vector<float> handed;
    for (int i = 0; i < 18; ++i)
    {
        uint32_t flags = 9;
        float phase = -1.0f;
        Effects::ContourPhase(c, flags, phase);
        EXPECT_EQ(flags, 1u);
        handed.push_back(phase);
    }
    const std::vector<float> want = {0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0, 0};
    EXPECT_EQ(handed, want);
    EXPECT_LT(c.mafValues[4], 16.0f) << "the record's phase wraps from 15 back to 0";

    // Without a phase flag: flags 0 and no phase; the random phase hands over the phase before it grows.
    Effects::sContourRenderingData still = Contour(0, 1.0f);
    uint32_t flags = 9;
    float phase = -1.0f;
    Effects::ContourPhase(still, flags, phase);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(phase, -1.0f);
    Effects::sContourRenderingData random = Contour(0x1, 2.0f);
    Effects::ContourPhase(random, flags, phase);
    EXPECT_EQ(phase, 0.0f);
    EXPECT_GE(random.mafValues[4], 0.0f);
    EXPECT_LE(random.mafValues[4], 2.0f);
}
}  // namespace
