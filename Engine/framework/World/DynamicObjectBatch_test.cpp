// The batch of a camera's culled objects: depth order inside and across the 64 render groups against a
// reference sort, which objects the opaque and transparent passes take and in what order they are drawn,
// the render words handed to drawing, and sort arrays that the work memory cannot hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "Engine/framework/World/DynamicObjectBatch.h"
#include "Engine/framework/World/WorldFrame_testutil.h"

namespace
{
using database::GameObjectInstance;
using wftest::FakeModel;
using wftest::TestCamera;
using world::EFGameObjRenderData;

// Float order with -0.0 before +0.0: the sign bit first.
bool DepthBefore(float a, float b)
{
    if (a == b)
        return std::signbit(a) && !std::signbit(b);
    return a < b;
}

TEST(DynamicObjectBatchSort, RadixSortIsAStableFloatOrder)
{
    std::vector<uint8_t> bytes(1 << 16);
    DTAlignedWorkMemory<1> work(bytes.data(), bytes.size());
    DTAlignedWorkMemory<1>* saved = memory::gpWorkMemory;
    memory::gpWorkMemory = &work;
    std::mt19937 rng(7);
    const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-30f, -1e-30f, 3e38f, -3e38f, 0.5f, 0.5f, 2.0f};
    for (unsigned round = 0; round < 20; ++round)
    {
        const unsigned n = 1 + rng() % 700;
        std::vector<EFGameObjRenderData> entries(n);
        std::vector<EFGameObjRenderData*> sorted(n);
        for (unsigned i = 0; i < n; ++i)
        {
            const unsigned kind = rng() % 4;
            entries[i].mfViewDepth = kind == 0   ? specials[rng() % 11]
                                     : kind == 1 ? float(int(rng() % 9) - 4)  // many equal depths
                                                 : std::uniform_real_distribution<float>(-500, 500)(rng);
            sorted[i] = &entries[i];
        }
        std::vector<EFGameObjRenderData*> reference = sorted;
        std::stable_sort(reference.begin(), reference.end(),
                         [](const EFGameObjRenderData* a, const EFGameObjRenderData* b)
                         { return DepthBefore(a->mfViewDepth, b->mfViewDepth); });
        ASSERT_TRUE(world::DynamicObjectBatch::RadixSortByDepth(sorted.data(), n));
        ASSERT_EQ(sorted, reference) << "round " << round;
        EXPECT_EQ(work.GetUsed(), 0) << "the scratch array goes back";
    }
    // No room for the scratch: refused, the order untouched.
    std::vector<EFGameObjRenderData> entries(100);
    std::vector<EFGameObjRenderData*> order(100);
    for (unsigned i = 0; i < 100; ++i)
    {
        entries[i].mfViewDepth = float(100 - i);
        order[i] = &entries[i];
    }
    const std::vector<EFGameObjRenderData*> before = order;
    ASSERT_NE(work.Get(work.GetSize() - 100), nullptr);
    EXPECT_FALSE(world::DynamicObjectBatch::RadixSortByDepth(order.data(), 100));
    EXPECT_EQ(order, before);
    memory::gpWorkMemory = saved;
}

class DynamicObjectBatchTest : public ::testing::Test, public wftest::FrameWorld
{
protected:
    DynamicObjectBatchTest() : wftest::FrameWorld(600) {}
};

// Random scenes: the sorted arrays hold exactly the accepted entries of the selected groups, in the
// order of a stable sort by depth of the groups' lists taken in ascending group number; each depth is
// the sphere centre's view-space z; the passes draw opaque ascending, transparent descending.
TEST_F(DynamicObjectBatchTest, DepthOrderAcrossRenderGroupsMatchesAReferenceSort)
{
    const unsigned kObjects = 500;
    Make(kObjects, true);
    TestCamera& camera = AddCamera();
    camera.SetView(1.5f, 1.5f, 0.5f, 500.0f);
    std::mt19937 rng(11);
    for (unsigned scene = 0; scene < 8; ++scene)
    {
        camera.Place(wftest::Placement({0.3f, 1, 0.2f}, float(scene) * 0.4f, {float(scene), -2, -30}));
        camera.UpdateFrustum();
        const DTMatrix& cw = camera.GetWorldMatrix();
        for (unsigned i = 0; i < kObjects; ++i)
        {
            FakeModel& m = mModels[i];
            // In front of the camera, some at equal depths.
            const float depth = rng() % 5 == 0 ? 20.0f : std::uniform_real_distribution<float>(1, 200)(rng);
            const float x = std::uniform_real_distribution<float>(-0.5f, 0.5f)(rng) * depth;
            const float y = std::uniform_real_distribution<float>(-0.5f, 0.5f)(rng) * depth;
            for (int k = 0; k < 3; ++k)
                (&m.mSphere.mCenter.x)[k] = cw.m[3][k] + x * cw.m[0][k] + y * cw.m[1][k] + depth * cw.m[2][k];
            m.mSphere.mfRadius = 0.5f;
            const unsigned kind = rng() % 6;
            m.muiFlags = kind == 0 ? 0
                                   : world::ModelInstanceSeam::kFlagRendered |
                                         (kind == 1 ? world::ModelInstanceSeam::kFlagTransparentPass : 0);
            m.muiResourceFlags = rng() % 4;  // opaque part 0x2, transparent part 0x1, both, neither
            mObjects[i]->muiRenderGroup = rng() % 64;
            mObjects[i]->muiGameObjFlags = rng() % 10 == 0 ? 0x1000 : 0;
        }
        Cull();
        const world::DynamicObjectBatch& batch = World().GetBatches()[0];
        const uint64_t mask = (uint64_t(rng()) << 32) | rng();
        DTMatrix view;
        cw.Invert(view);
        for (int pass = 0; pass < 2; ++pass)
        {
            std::vector<EFGameObjRenderData*> reference;
            uint32_t expectedTotal = 0;
            for (uint32_t g = 0; g < 64; ++g)
            {
                if (((mask >> g) & 1) == 0)
                    continue;
                expectedTotal += batch.GetRenderGroup(g).muiCount;
                for (EFGameObjRenderData* e = batch.GetRenderGroup(g).mpHead; e; e = e->mpNext)
                {
                    const FakeModel& m = wftest::FakeModelSeam::Of(*e->mpObject->mpModel);
                    const bool rendered =
                        (m.muiFlags & 0x2) != 0 && (e->mpObject->muiGameObjFlags & 0x1000) == 0;
                    const bool late = (m.muiFlags & 0x200) != 0;
                    const bool take = rendered && (pass == 0 ? !late && (m.muiResourceFlags & 0x2) != 0
                                                             : late || (m.muiResourceFlags & 0x1) != 0);
                    if (take)
                        reference.push_back(e);
                }
            }
            EFGameObjRenderData** sorted = nullptr;
            uint32_t total = 0;
            const int32_t usedBefore = memory::gpWorkMemory->GetUsed();
            const uint32_t n = pass == 0 ? batch.ZSortOpaqueRenderGroups(mask, view, sorted, total)
                                         : batch.ZSortTransparentRenderGroups(mask, view, sorted, total);
            EXPECT_EQ(total, expectedTotal);
            ASSERT_EQ(n, reference.size());
            for (EFGameObjRenderData* e : reference)
            {
                // View-space z of the centre, in double from the camera's axes.
                const float* c = &e->mSphere.mCenter.x;
                double z = 0;
                for (int k = 0; k < 3; ++k)
                    z += (double(c[k]) - cw.m[3][k]) * cw.m[2][k];
                EXPECT_NEAR(e->mfViewDepth, z, 1e-3 * (1 + std::fabs(z)));
            }
            std::stable_sort(reference.begin(), reference.end(),
                             [](const EFGameObjRenderData* a, const EFGameObjRenderData* b)
                             { return DepthBefore(a->mfViewDepth, b->mfViewDepth); });
            EXPECT_TRUE(std::equal(reference.begin(), reference.end(), sorted))
                << "scene " << scene << " pass " << pass;
            memory::gpWorkMemory->Release(world::DynamicObjectBatch::ArrayBytes(total));
            EXPECT_EQ(memory::gpWorkMemory->GetUsed(), usedBefore);

            mSeams.mModels.mDraws.clear();
            if (pass == 0)
                World().RenderOpaqueGameObjects(&camera, mask);
            else
                World().RenderTransparentGameObjects(&camera, mask);
            std::vector<const FakeModel*> drawn, expected;
            for (const wftest::DrawRecord& d : mSeams.mModels.mDraws)
                if (d.mcPart == (pass == 0 ? 'O' : 'T'))
                    drawn.push_back(d.mpModel);
            for (const EFGameObjRenderData* e : reference)
                expected.push_back(&wftest::FakeModelSeam::Of(*e->mpObject->mpModel));
            if (pass == 1)
                std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(drawn, expected) << "opaque ascending, transparent descending";
            EXPECT_EQ(memory::gpWorkMemory->GetUsed(), usedBefore) << "the pass returns its array";
        }
        EndFrame();
        EXPECT_EQ(memory::gpWorkMemory->GetUsed(), 0);
        EXPECT_EQ(World().GetBatches()[0].GetCamera(), nullptr);
    }
}

// Objects drawn in the transparent pass with flag 0x200 show their opaque parts first; light and projector
// masks change the render words and bracket the draw; a camera without a batch draws nothing.
TEST_F(DynamicObjectBatchTest, DrawingHandsTheRenderWordsAndBracketsProjections)
{
    Make(3, true);
    TestCamera& camera = AddCamera();
    for (unsigned i = 0; i < 3; ++i)
    {
        mModels[i].mSphere = {{0, 0, 10.0f + 10.0f * i}, 1.0f};
        wftest::MoveObject(*mObjects[i], mModels[i].mSphere.mCenter);
        mModels[i].muiResourceFlags = 0x3;
        mModels[i].muiLodCount = 3;
    }
    mModels[2].muiFlags |= world::ModelInstanceSeam::kFlagTransparentPass;
    Cull();
    // Light and projector masks are the batch's to fill (the light and projector managers).
    const world::DynamicObjectBatch& batch = World().GetBatches()[0];
    for (EFGameObjRenderData* e = batch.GetRenderGroup(0).mpHead; e; e = e->mpNext)
    {
        if (e->mpObject == mObjects[0])
            e->mRenderData.muiLightMask = 0x5;
        if (e->mpObject == mObjects[1])
            e->mRenderData.muiProjectorMask = 0x1;
    }
    World().RenderOpaqueGameObjects(&camera, ~0ull);
    const std::vector<wftest::DrawRecord> opaque = mSeams.mModels.mDraws;
    ASSERT_EQ(opaque.size(), 2u) << "the late object is not in the opaque pass";
    EXPECT_EQ(opaque[0].mpModel, &mModels[0]);
    EXPECT_EQ(opaque[0].mRenderData.muiFlags, 0x4) << "lit";
    EXPECT_EQ(opaque[0].mRenderData.muiLightMask, 0x5);
    EXPECT_EQ(opaque[1].mpModel, &mModels[1]);
    EXPECT_EQ(opaque[1].muiProjectorState, world::ModelInstanceSeam::kLodStateProjector);
    EXPECT_EQ(mModels[1].muiProjectorState, 0u) << "switched off after the draw";
    mSeams.mModels.mDraws.clear();
    World().RenderTransparentGameObjects(&camera, ~0ull);
    const std::vector<wftest::DrawRecord>& t = mSeams.mModels.mDraws;
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].mpModel, &mModels[2]);
    EXPECT_EQ(t[0].mcPart, 'O') << "the late object's opaque parts first";
    EXPECT_EQ(t[1].mpModel, &mModels[2]);
    EXPECT_EQ(t[1].mcPart, 'T');
    EXPECT_EQ(t[2].mpModel, &mModels[1]);
    EXPECT_EQ(t[3].mpModel, &mModels[0]);
    mSeams.mModels.mDraws.clear();
    TestCamera other;
    World().RenderOpaqueGameObjects(&other, ~0ull);
    World().RenderTransparentGameObjects(nullptr, ~0ull);
    EXPECT_TRUE(mSeams.mModels.mDraws.empty());
    // Preparation: levels of detail from each entry's squared distance.
    World().PreRenderOTGameObjects(&camera, 1);
    EXPECT_FLOAT_EQ(mModels[1].mfLodDistance, 400.0f);
    EndFrame();
}

// A work memory too small for the sort array: nothing is sorted or drawn, nothing is written past it.
TEST_F(DynamicObjectBatchTest, ASortArrayTheWorkMemoryCannotHoldDrawsNothing)
{
    Make(8, true);
    TestCamera& camera = AddCamera();
    for (unsigned i = 0; i < 8; ++i)
        mModels[i].mSphere = {{0, 0, 10.0f + i}, 1.0f};
    std::vector<uint8_t> bytes(48 * 8 + 8 + 64, 0x5A);
    DTAlignedWorkMemory<1> small(bytes.data(), 48 * 8 + 8);
    DTAlignedWorkMemory<1>* saved = memory::gpWorkMemory;
    memory::gpWorkMemory = &small;
    Cull();
    EFGameObjRenderData** sorted = reinterpret_cast<EFGameObjRenderData**>(1);
    uint32_t total = 99;
    DTMatrix view = DTMatrix::Identity();
    EXPECT_EQ(World().GetBatches()[0].ZSortOpaqueRenderGroups(~0ull, view, sorted, total), 0u);
    EXPECT_EQ(sorted, nullptr);
    EXPECT_EQ(total, 0u);
    World().RenderOpaqueGameObjects(&camera, ~0ull);
    EXPECT_TRUE(mSeams.mModels.mDraws.empty());
    for (size_t i = 48 * 8 + 8; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], 0x5A);
    EndFrame();
    memory::gpWorkMemory = saved;
}
}  // namespace
