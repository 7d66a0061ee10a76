#include "Engine/framework/ModelInstance/EFUVMatrixAnimClient.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/HGUVMatrixAnimEntry.h"

namespace
{
// A client over made-up levels: materials[level] lists {material, texture id}; the switches are recorded.
class FakeClient final : public EFUVMatrixAnimClient
{
public:
    std::vector<std::vector<std::pair<sHGMaterial*, uint32_t>>> mLevels;
    std::set<uint32_t> mActive;
    std::vector<uint32_t> mQueriedCapacity;

    uint32_t UVMatrixAnimGetLodCount() override { return uint32_t(mLevels.size()); }
    void UVMatrixAnimActivate(bool on, uint32_t lod) override
    {
        if (on)
            mActive.insert(lod);
        else
            mActive.erase(lod);
    }
    void UVMatrixAnimGetMaterials(sHGMaterial** out, uint32_t& count, uint32_t lod, uint32_t texture) override
    {
        mQueriedCapacity.push_back(count);
        const uint32_t capacity = count;
        count = 0;
        for (const auto& m : mLevels.at(lod))
        {
            if (m.second == texture && count < capacity)
                out[count++] = m.first;
        }
    }
};

// The list walked from its head, checking both links of every entry and the count.
std::vector<sHGMaterial*> Walk(const EFUVMatrixAnimClient& c)
{
    std::vector<sHGMaterial*> order;
    const HGUVMatrixAnimEntry* previous = nullptr;
    for (const HGUVMatrixAnimEntry* e = c.GetUVMatrixAnimList(); e != nullptr; previous = e, e = e->mpNext)
    {
        EXPECT_EQ(e->mpPrevious, previous);
        order.push_back(e->mpMaterial);
    }
    EXPECT_EQ(order.size(), c.GetUVMatrixAnimCount());
    return order;
}

DTMatrix Translation(float u, float v)
{
    DTMatrix m = DTMatrix::mIdentity;
    m.m[3][0] = u, m.m[3][1] = v;
    return m;
}

sHGMaterial gMaterials[40];

TEST(UVMatrixAnimClient, EntriesGoRightAfterTheHeadOneEachAndAreFreedWithTheClient)
{
    FakeClient c;
    c.mLevels = {{}};
    DTMatrix* a = c.InsertUVMatrixAnimInList(&gMaterials[0]);
    DTMatrix* b = c.InsertUVMatrixAnimInList(&gMaterials[1]);
    DTMatrix* d = c.InsertUVMatrixAnimInList(&gMaterials[2]);
    ASSERT_TRUE(a != nullptr && b != nullptr && d != nullptr);
    EXPECT_EQ(Walk(c), (std::vector<sHGMaterial*>{&gMaterials[0], &gMaterials[2], &gMaterials[1]}));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(a->m[i / 4][i % 4], DTMatrix::mIdentity.m[i / 4][i % 4]);
    EXPECT_EQ(c.InsertUVMatrixAnimInList(&gMaterials[1]), nullptr) << "one entry per material";
    const DTMatrix t = Translation(0.25f, 0.5f);
    c.InsertUVMatrixAnimInList(&gMaterials[1], &t);  // the existing entry takes the matrix
    EXPECT_EQ(b->m[3][0], 0.25f);
    EXPECT_EQ(c.GetUVMatrixAnimCount(), 3u);
    // Removing the head, a middle and the last entry in turn keeps the links whole.
    c.RemoveUVMatrixAnim(&gMaterials[0]);
    EXPECT_EQ(Walk(c), (std::vector<sHGMaterial*>{&gMaterials[2], &gMaterials[1]}));
    c.RemoveUVMatrixAnim(&gMaterials[1]);
    EXPECT_EQ(Walk(c), (std::vector<sHGMaterial*>{&gMaterials[2]}));
}

TEST(UVMatrixAnimClient, MaterialFormsSwitchLevelsUpToTheClampedLevelAndAnEmptyListSwitchesAllOff)
{
    FakeClient c;
    c.mLevels = {{}, {}, {}};
    c.mActive = {};
    EXPECT_NE(c.AddUVMatrixAnim(&gMaterials[0], 7), nullptr);  // past the last level: clamped
    EXPECT_EQ(c.mActive, (std::set<uint32_t>{0, 1, 2}));
    c.mActive = {0, 1, 2};
    c.RemoveUVMatrixAnim(&gMaterials[5]);  // no entry and the list not empty: nothing
    EXPECT_EQ(c.mActive.size(), 3u);
    EXPECT_EQ(c.GetUVMatrixAnimCount(), 1u);
    c.RemoveUVMatrixAnim(&gMaterials[0]);
    EXPECT_TRUE(c.mActive.empty());
    EXPECT_EQ(c.GetUVMatrixAnimList(), nullptr);
    c.mActive = {1};
    c.RemoveUVMatrixAnim(&gMaterials[9]);  // no entry, empty list: every level off
    EXPECT_TRUE(c.mActive.empty());
    FakeClient none;  // a model without levels switches nothing
    EXPECT_NE(none.AddUVMatrixAnim(&gMaterials[0], 0), nullptr);
    EXPECT_TRUE(none.mActive.empty());
}

TEST(UVMatrixAnimClient, LogicFormsByTextureWorkLevelByLevel)
{
    const uint32_t kTex = 0x22000007, kOther = 0x22000008;
    FakeClient c;
    // Level 0 shows another texture only; level 1 shows kTex on two materials; level 2 on twenty.
    c.mLevels.resize(3);
    c.mLevels[0] = {{&gMaterials[0], kOther}};
    c.mLevels[1] = {{&gMaterials[1], kTex}, {&gMaterials[2], kTex}, {&gMaterials[0], kOther}};
    for (int i = 0; i < 20; ++i)
        c.mLevels[2].push_back({&gMaterials[10 + i], kTex});
    const DTMatrix t = Translation(0.5f, 0.0f);
    c.AddUVMatrixAnim(kTex, &t, 1);
    EXPECT_EQ(c.mActive, (std::set<uint32_t>{1})) << "level 0 has no such material";
    EXPECT_EQ(c.GetUVMatrixAnimCount(), 2u);
    c.AddUVMatrixAnim(kTex, &t, 2);
    // Each level's query has room for 16 whatever the one before returned.
    for (uint32_t capacity : c.mQueriedCapacity)
        EXPECT_EQ(capacity, EFUVMatrixAnimClient::kMaxMaterialsPerQuery);
    EXPECT_EQ(c.GetUVMatrixAnimCount(), 2u + 16u);
    EXPECT_EQ(c.mActive, (std::set<uint32_t>{1, 2}));

    const DTMatrix moved = Translation(0.75f, 0.125f);
    c.UpdateUVMatrixAnim(kTex, &moved, 1);
    EXPECT_EQ(c.FindUVMatrixAnim(&gMaterials[1])->mMatrix.m[3][0], 0.75f);
    EXPECT_EQ(c.FindUVMatrixAnim(&gMaterials[10])->mMatrix.m[3][0], 0.5f) << "level 2 was not named";
    EXPECT_EQ(c.FindUVMatrixAnim(&gMaterials[0]), nullptr);

    c.RemoveUVMatrixAnim(kTex, 1);
    EXPECT_EQ(c.GetUVMatrixAnimCount(), 16u);
    EXPECT_EQ(c.mActive, (std::set<uint32_t>{1, 2})) << "entries remain: no level is switched off";
    c.RemoveUVMatrixAnim(kTex, 2);
    EXPECT_EQ(c.GetUVMatrixAnimCount(), 0u);
    EXPECT_EQ(c.GetUVMatrixAnimList(), nullptr);
    EXPECT_EQ(c.mActive, (std::set<uint32_t>{1})) << "level 2 emptied the list and went off";
    c.UpdateUVMatrixAnim(kTex, &moved, 2);  // an empty list: nothing
    EXPECT_EQ(c.GetUVMatrixAnimCount(), 0u);
}
}  // namespace
