// Dynamic geometry: models of a load unit (levels of detail, flags and their lists), instances made,
// moved, hidden, masked, coloured, retextured and destroyed through logic's table, their culling per
// camera against a double-precision brute force, the passes and what they leave, and one drawn into the
// GX stand-in's pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "Engine/Libraries/H/Graphics/HGCamera.h"
#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"
#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/Libraries/H/Graphics/HGPipeline.h"
#include "Engine/Libraries/H/Graphics/HGProjectorMgr_BC.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Engine/framework/Graphics/EFDynamicGeometryMgr.h"
#include "Engine/framework/Graphics/TextureDictionary.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/Timing/EFDeltaTime.h"
#include "Engine/framework/World/GameObjectWorld_testutil.h"
#include "Engine/framework/World/WorldFrame_testutil.h"
#include "Libraries/Base/LoadInPlace/LoadUnit.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Platform/GX/GX.h"
#include "Tools/LoadUnitBuilder/EnvironmentWriter.h"
#include "Tools/LoadUnitBuilder/GraphicsWriters.h"

namespace
{
using database::DynamicGeometryModel;

// The tests reach dynamic geometry through logic's own function table, so argument checks and
// result codes are exercised together with the manager behind them.
const ApiGraphics_& G()
{
    return *reinterpret_cast<const ApiGraphics_*>(gApiGraphics);
}

// One-material box from -1 to 1 on each axis. A level is recognised by its box's colour, so a
// drawn pixel tells which level was chosen.
lub::DynamicSurfaceDesc BoxSurface(uint32_t colour)
{
    lub::DynamicSurfaceDesc s;
    s.mMaterials.resize(1);
    s.mMaterials[0].mCulling = 2;
    const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    s.mMeshes = {lub::ColouredBoxMesh(lo, hi, colour, 0)};
    return s;
}

// Handed to the test world as its builder callback, so both models load as part of its unit.
// Thresholds are squared distances, one fewer than the levels: 4 and 16 switch "three" at 2 and 4
// units, and 100 switches "two" at 10 units.
void AddModels(lub::LoadUnitBuilder& base)
{
    lub::DynamicGeometryModelDesc three;
    three.mLevels = {BoxSurface(0xE02020FFu), BoxSurface(0x20E020FFu), BoxSurface(0x2020E0FFu)};
    three.mThresholds = {4.0f, 16.0f};
    // The box's corners lie sqrt(3), about 1.732, from its centre, so a radius of 1.8 encloses it.
    // The culling test repeats this radius as a literal; change both together.
    three.mSphere[3] = 1.8f;
    lub::AddDynamicGeometryModel(base, "three", three);
    lub::DynamicGeometryModelDesc two;
    two.mLevels = {BoxSurface(0xE0E0E0FFu), BoxSurface(0x808080FFu)};
    two.mThresholds = {100.0f};
    two.mSphere[3] = 1.8f;
    lub::AddDynamicGeometryModel(base, "two", two);
}

class DynamicGeometryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The model item type has to be known to the database before the world below loads a unit
        // that contains such models.
        Mgr().Initialize();
        // The world fixture sets the database up itself when none exists yet.
        database::DatabaseManager::DestroyInstance();
        mWorld.reset(new gotest::TestWorld(2, {}, 16, AddModels));
        Init_graphics();
        mThree = gotest::ItemUid(UIDTYPE_DYNAMIC_GEOMETRY_MODEL, "three");
        mTwo = gotest::ItemUid(UIDTYPE_DYNAMIC_GEOMETRY_MODEL, "two");
        ASSERT_NE(mThree, 0u);
    }
    // Geometries hold plain pointers to their models, so they are destroyed before the world that
    // loaded those models. Terminate also restarts the ids, which lets a test expect kFirstId
    // whatever ran before it.
    void TearDown() override
    {
        Mgr().Terminate();
        mWorld.reset();
        database::DatabaseManager::DestroyInstance();
    }
    static EFDynamicGeometryMgr& Mgr() { return *EFDynamicGeometryMgr::GetInstance(); }
    DynamicGeometryModel* Model(unsigned long uid) { return Mgr().GetModel(uid); }
    // Follows the link stored in the geometries themselves, head first, so the latest filed comes
    // first. Each geometry has a single link and can therefore be in only one list at a time. Copy
    // a list before a pass runs, as drawing empties it.
    std::vector<EFDynamicGeometry*> List(EFDynamicGeometry* head)
    {
        std::vector<EFDynamicGeometry*> out;
        for (; head != nullptr; head = head->mpNextInLevel)
            out.push_back(head);
        return out;
    }
    // With neither owner nor transform given, the geometry gets a transform of its own, which the
    // test may move freely. Returns null when no loaded model has the id.
    EFDynamicGeometry* Make(unsigned long model, const DTVector3d& at)
    {
        EFDynamicGeometry* g = Mgr().CreateDynamicGeometry(model, nullptr, nullptr);
        if (g != nullptr)
        {
            g->GetTransfo()->GetLMatrix().GetPos() = at;
            // The position was written straight into the local matrix, so the transform must be
            // told that its world matrix is out of date.
            g->GetTransfo()->SetDirty();
        }
        return g;
    }
    // The graphics manager started on a fresh GX stand-in, with a camera looking down +z from the origin.
    static void StartManager()
    {
        platform::gx::Reset();
        HGGraphicsMgr_SP::sOptions o = {0, 0x100000, false, false, false};
        HGGraphicsMgr::GetInstance()->Start(&o);
    }
    // The view is 0.5 to either side at unit distance, a figure the pixel test uses again to turn
    // world units into pixels. The frustum is updated after the camera is placed because it
    // depends on the placement.
    void StartGraphics(wftest::TestCamera& camera)
    {
        StartManager();
        camera.SetView(0.5f, 0.375f, 0.5f, 100.0f);
        camera.Place(DTMatrix::Identity());
        camera.UpdateFrustum();
        camera.moCamera.Initialize(nullptr, nullptr);
        camera.moCamera.Begin(&camera.moTransfo);
    }
    static void StopGraphics()
    {
        // The test's camera is a local variable, so the static pointer to the current camera is
        // cleared before that variable goes out of scope.
        HGCamera_BC::mpoCurrentCamera = nullptr;
        HGGraphicsMgr::DestroyInstance();
        platform::gx::Reset();
    }
    std::unique_ptr<gotest::TestWorld> mWorld;
    unsigned long mThree = 0, mTwo = 0;
};

TEST_F(DynamicGeometryTest, LevelsFlagsAndTheModelLists)
{
    DynamicGeometryModel& m = *Model(mThree);
    ASSERT_EQ(m.GetLevelCount(), 3u);
    // A distance equal to a threshold already belongs to the next level: with thresholds 4 and 16,
    // 4 gives level 1, 15.9 still gives 1 and 16 gives 2. A negative distance falls to level 0,
    // and one beyond the last threshold stays on the last level.
    const struct
    {
        float mDistance;
        uint32_t mLevel;
    } levels[] = {{3, 0}, {4, 1}, {15.9f, 1}, {16, 2}, {1000, 2}, {-1, 0}};
    for (const auto& c : levels)
        EXPECT_EQ(m.LevelFor(c.mDistance), c.mLevel) << c.mDistance;
    // Filed first, second, third on one level: drawn third, second, first.
    EFDynamicGeometry* a = Make(mThree, {0, 0, 0});
    EFDynamicGeometry* b = Make(mThree, {0, 0, 0});
    EFDynamicGeometry* c = Make(mThree, {0, 0, 0});
    // 5 lies between the thresholds 4 and 16, so each call files on level 1 and returns that
    // level.
    for (EFDynamicGeometry* g : {a, b, c})
        EXPECT_EQ(m.AddDynGeomToRenderList(g, 5.0f), m.GetLevel(1));
    EXPECT_EQ(List(m.GetLevel(1)->mpRenderList), (std::vector<EFDynamicGeometry*>{c, b, a}));
    // Resetting drops the list heads only; the three geometries stay alive and can be filed again.
    m.ResetRenderLists();
    EXPECT_EQ(m.GetLevel(1)->mpRenderList, nullptr);

    // Bit 1 moves an opaque model to the transparent ones once; with 8 the bit changes, the model stays.
    auto in = [](DynamicGeometryModel::Link* head, const DynamicGeometryModel* model)
    {
        for (; head != nullptr; head = head->mpNext)
            if (head->mpOwner == model)
                return true;
        return false;
    };
    DynamicGeometryModel& two = *Model(mTwo);
    EXPECT_TRUE(in(Mgr().GetOpaqueModels(), &m));
    m.SetFlags(1);
    EXPECT_TRUE(in(Mgr().GetTransparentModels(), &m));
    EXPECT_FALSE(in(Mgr().GetOpaqueModels(), &m));
    // Setting a bit that is already set must leave the model findable in the transparent list, not
    // move it a second time.
    m.SetFlags(1);
    EXPECT_TRUE(in(Mgr().GetTransparentModels(), &m));
    // 9 is 8 and 1 together: the transparent bit is recorded in the flags, yet the model is still
    // found among the opaque ones. The flag alone therefore does not tell which list a model is
    // in.
    two.SetFlags(9);
    EXPECT_EQ(two.GetFlags() & 0x1u, 0x1u);
    EXPECT_TRUE(in(Mgr().GetOpaqueModels(), &two)) << "bit 8 in the argument keeps the model where it is";
    m.ResetFlags(1);
    EXPECT_TRUE(in(Mgr().GetOpaqueModels(), &m));
    EXPECT_EQ(m.GetFlags() & 0x1u, 0u);

    // The creation steps: a model of two levels takes two calls.
    lip::RelocationContext ctx;
    // A result of 0 asks for another call and 1 reports that the last level is done.
    EXPECT_EQ(two.ContinueCreation(ctx), 0);
    EXPECT_EQ(two.ContinueCreation(ctx), 1);
}

TEST_F(DynamicGeometryTest, DamagedModelRecordsAreRefusedWithAReason)
{
    lub::LoadUnitBuilder lu("DYN", 4);
    lub::DynamicGeometryModelDesc d;
    d.mLevels = {BoxSurface(0xFFFFFFFFu), BoxSurface(0xFFFFFFFFu)};
    d.mThresholds = {9.0f};
    const std::vector<uint8_t> good = lub::AddDynamicGeometryModel(lu, "m", d).Bytes();
    ASSERT_EQ(DynamicGeometryModel::CheckLipItem(good.data(), good.size()), nullptr);
    // The word at 88 is the offset of the level table, and the table's first word is the offset of
    // level 0's record. The damages below need both to reach the table entry and the record's
    // surface word.
    uint32_t table, level;
    std::memcpy(&table, good.data() + 88, 4);
    std::memcpy(&level, good.data() + table, 4);
    // Each row overwrites one field: the 16-bit level count at 64, the thresholds' offset at 84,
    // the table's offset at 88, a table entry, or a level's surface word. A table moved to size -
    // 4 starts inside the image, but its two 4-byte entries need 8 bytes, so the check must test a
    // part's end and not just its start.
    const struct
    {
        const char* mName;
        uint32_t mAt;
        uint32_t mValue;
        uint32_t mBytes;
        const char* mReason;
    } damages[] = {
        {"no level", 64, 0, 2, "no level"},
        {"more levels than the table holds", 64, 0x4000, 2, "outside its image"},
        {"thresholds past the image", 84, uint32_t(good.size()), 4, "outside its image"},
        {"level table past the image", 88, uint32_t(good.size()) - 4, 4, "outside its image"},
        {"level past the image", table, uint32_t(good.size()) - 4, 4, "outside its image"},
        {"level without a surface", level, 0x80000001u, 4, "no surface"},
        {"surface past the image", level, uint32_t(good.size()) - 8, 4, "no surface"},
    };
    for (const auto& damage : damages)
    {
        // Damage goes into a fresh copy, so the reason reported can only come from this row's
        // change.
        std::vector<uint8_t> bad = good;
        std::memcpy(bad.data() + damage.mAt, &damage.mValue, damage.mBytes);
        const char* why = DynamicGeometryModel::CheckLipItem(bad.data(), bad.size());
        // This has to stop the test on null, since the next line builds a std::string from the
        // pointer.
        ASSERT_NE(why, nullptr) << damage.mName;
        EXPECT_NE(std::string(why).find(damage.mReason), std::string::npos) << damage.mName << ": " << why;
    }
    // 80 bytes end before the offsets at 84 and 88, so the length must be tested before those
    // words are read.
    EXPECT_NE(DynamicGeometryModel::CheckLipItem(good.data(), 80), nullptr) << "a record cut short";
}

// Through the load's own check of a whole image: each level's surface is built in place (its record, the
// words of its meshes relocated, its materials loaded), so none of those may lie over the model's record or
// over another part, else construction would write over what another part reads.
TEST(DynamicGeometryCheckTest, ALevelsSurfaceOverTheRecordOrAnotherPartIsRefused)
{
    // This test has no fixture, so it registers the item types itself before the image check needs
    // them.
    database::RegisterDynamicGeometryTypes();
    // Being static, it can be used by the lambdas below without a capture; only captureless
    // lambdas convert to the plain function pointer type Offset.
    static const auto word = [](const std::vector<uint8_t>& b, uint32_t at) { return lip::StoredWordAt(b.data(), at); };
    using Offset = uint32_t (*)(const std::vector<uint8_t>&);
    // Follows the stored offsets: the word at 88 gives the table, and the table's first word gives
    // level 0's record. level1 reads the next entry, 4 bytes on, and the surface helpers read the
    // first word of a level's record.
    static const Offset level0 = [](const std::vector<uint8_t>& b) { return word(b, word(b, 88)); };
    static const Offset level1 = [](const std::vector<uint8_t>& b) { return word(b, word(b, 88) + 4); };
    static const Offset surface0 = [](const std::vector<uint8_t>& b) { return word(b, level0(b)); };
    static const Offset surface1 = [](const std::vector<uint8_t>& b) { return word(b, level1(b)); };
    struct Case
    {
        const char* mWhat;
        Offset mAt;     // null: the image as built
        Offset mValue;  // the word written there
        const char* mReason;
    };
    // Offset 0x40 lies inside the model's record, which reaches past 88, and offset 0 is its
    // start. In a surface, the word at +8 locates its meshes and the word at +40 its materials.
    // The last two cases point at valid parts that the other level already uses, so a bounds check
    // alone would accept them.
    const Case cases[] = {
        {"as built", nullptr, nullptr, nullptr},
        {"a surface over the record", level0, [](const std::vector<uint8_t>&) { return 0x40u; },
         "over its own record"},
        {"a surface's meshes over the record", [](const std::vector<uint8_t>& b) { return surface0(b) + 8; },
         [](const std::vector<uint8_t>&) { return 0u; }, "over its own record"},
        {"a surface's materials over the record", [](const std::vector<uint8_t>& b) { return surface0(b) + 40; },
         [](const std::vector<uint8_t>&) { return 0x40u; }, "over its own record"},
        {"two levels on one surface", level1, surface0, "share one part"},
        {"a surface's materials on the other's meshes",
         [](const std::vector<uint8_t>& b) { return surface0(b) + 40; },
         [](const std::vector<uint8_t>& b) { return word(b, surface1(b) + 8); }, "share one part"},
    };
    for (const Case& c : cases)
    {
        lub::LoadUnitBuilder lu("DYN", 3);
        lu.AddSoundRefCounter("DYN");
        lub::DynamicGeometryModelDesc d;
        d.mLevels = {BoxSurface(0xFFFFFFFFu), BoxSurface(0x808080FFu)};
        d.mThresholds = {9.0f};
        // The reference is to the builder's own item, so bytes patched through it end up in the
        // image built below.
        lub::Item& item = lub::AddDynamicGeometryModel(lu, "m", d);
        if (c.mAt != nullptr)
        {
            // Both values are worked out before anything is written, because the helpers follow
            // the very offsets that the write changes.
            const uint32_t at = c.mAt(item.Bytes()), value = c.mValue(item.Bytes());
            std::memcpy(item.Bytes().data() + at, &value, 4);
        }
        std::vector<uint8_t> image = lu.BuildImage(lub::kGeneralImage);
        const char* why =
            database::CheckItemExtents(*reinterpret_cast<const lip::LoadUnit*>(image.data()), image.size());
        // A null reason means the image was accepted; naming that result avoids building a string
        // from null and makes failures readable.
        const std::string said = why != nullptr ? why : "accepted";
        // The untouched image must be accepted, which shows that the other cases are refused for
        // their one changed word; those need only contain the expected phrase.
        EXPECT_EQ(c.mReason == nullptr ? said == "accepted" : said.find(c.mReason) != std::string::npos, true)
            << c.mWhat << ": " << said;
    }
}

// Free geometries at random places against a camera: in view, crossing the view inside the guard band,
// crossing both, or outside, as a double-precision test of their spheres says.
TEST_F(DynamicGeometryTest, CullingAndLevelFilingMatchABruteForce)
{
    wftest::TestCamera camera;
    camera.SetView(0.8f, 0.6f, 0.5f, 120.0f);
    // The camera is turned and moved off the origin, so a test that ignored its placement would
    // give different results.
    camera.Place(wftest::Placement({0, 1, 0}, 0.3f, {0, 2, -10}));
    camera.UpdateFrustum();
    // A fixed seed repeats the same places on each run, so a failure can be reproduced.
    std::mt19937 rng(4);
    auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    std::vector<EFDynamicGeometry*> all;
    for (int i = 0; i < 400; ++i)
    {
        // Values in a braced list are evaluated left to right, so x, y and z take their random
        // numbers in a fixed order. The ranges reach behind the camera and beyond the far
        // distance, to give plenty of rejected geometries.
        EFDynamicGeometry* g = Make(i % 3 == 0 ? mTwo : mThree, {uniform(-80, 80), uniform(-10, 10), uniform(-40, 130)});
        // Indices 0, 17, up to 391 are hidden: 24 of the 400.
        g->muiFlags = i % 17 == 0 ? EFDynamicGeometry::kFlagHidden : 0;
        all.push_back(g);
    }
    Mgr().BuildRenderLists(camera);
    // Where each geometry was filed: model level and list.
    std::map<const EFDynamicGeometry*, std::pair<uint32_t, int>> filed;
    // The lists are copied into a map from geometry to level and list. The list codes 1 and 2 are
    // the same as those the brute force yields, so they compare directly.
    for (DynamicGeometryModel* m : {Model(mThree), Model(mTwo)})
    {
        for (uint32_t l = 0; l < m->GetLevelCount(); ++l)
        {
            for (EFDynamicGeometry* g : List(m->GetLevel(l)->mpRenderList))
                filed[g] = {l, 1};
            for (EFDynamicGeometry* g : List(m->GetLevel(l)->mpCullRenderList))
                filed[g] = {l, 2};
        }
    }
    const DTMatrix& cam = camera.GetWorldMatrix();
    unsigned checked = 0, drawn = 0, culled = 0;
    for (EFDynamicGeometry* g : all)
    {
        // The models set only a radius for their spheres, so the instance's world position serves
        // as the sphere's centre.
        const DTVector3d& c = g->GetTransfo()->GetWMatrix().GetPos();
        const double r = 1.8;
        // Returns 0 for outside, 1 for inside and 2 for crossing. The plane normals point out of
        // the volume: with radius 1.8, a signed distance of 2.5 is outside, -1 crosses and -5 is
        // inside that plane. One plane is enough to reject, while inside needs every plane to
        // agree.
        auto side = [&](const EGFrustum& f, bool& near)
        {
            int s = 1;
            for (const EGPlane& p : f.mPlanes)
            {
                const double d = double(p.mNormal.x) * c.x + double(p.mNormal.y) * c.y + double(p.mNormal.z) * c.z -
                                 p.mfDistance;
                // Within 0.001 of touching a plane, single and double precision may disagree, so
                // the geometry is marked and left out of the comparison.
                near = near || std::fabs(std::fabs(d) - r) < 1e-3;
                if (d > r)
                    return 0;
                if (d >= -r)
                    s = 2;
            }
            return s;
        };
        bool near = false;
        int expect = side(camera.GetWorldFrustum(), near);
        // Only a sphere that crosses the frustum is tested against the guard band. Crossing that
        // too gives the cull-and-render list, outside it gives nothing, and inside it gives the
        // plain render list.
        if (expect == 2)
            expect = side(camera.GetWorldGuardBand(), near) == 2 ? 2 : side(camera.GetWorldGuardBand(), near) == 0 ? 0 : 1;
        // Hidden beats any culling result, so such a geometry must not be filed even when it is in
        // full view.
        if ((g->muiFlags & EFDynamicGeometry::kFlagHidden) != 0)
            expect = 0;
        if (near)
            continue;
        ++checked;
        const auto at = filed.find(g);
        ASSERT_EQ(at != filed.end(), expect != 0) << "geometry " << g->GetUid();
        if (expect == 0)
        {
            ++culled;
            continue;
        }
        ++drawn;
        EXPECT_EQ(at->second.second, expect) << "render list 1, cull-and-render list 2";
        // Levels are chosen by squared distance, so no root is taken. Row 3 of the camera's world
        // matrix holds its position.
        const double dx = c.x - cam.m[3][0], dy = c.y - cam.m[3][1], dz = c.z - cam.m[3][2];
        EXPECT_EQ(at->second.first, g->mpModel->LevelFor(float(dx * dx + dy * dy + dz * dz)));
    }
    // These counts keep the comparison meaningful: fewer than 20 of the 400 may be skipped as too
    // close to call, and both outcomes must occur often.
    EXPECT_GT(checked, 380u);
    EXPECT_GT(drawn, 50u);
    EXPECT_GT(culled, 50u);
    // A pass draws and empties the lists; the other pass did not run: its models are reset after the frame.
    Mgr().RenderOpaque(~0ull);
    Mgr().PostRender();
    for (DynamicGeometryModel* m : {Model(mThree), Model(mTwo)})
        for (uint32_t l = 0; l < m->GetLevelCount(); ++l)
            EXPECT_EQ(m->GetLevel(l)->mpRenderList, nullptr);
}

TEST_F(DynamicGeometryTest, LogicMakesMovesHidesMasksColoursAndDestroysThem)
{
    unsigned long id = 0;
    ASSERT_EQ(G().DynamicGeometryCreate(mThree, 0, 0, &id), EFR_OK);
    EXPECT_EQ(id, EFDynamicGeometryMgr::kFirstId);
    unsigned long second = 0;
    ASSERT_EQ(G().DynamicGeometryCreate(mTwo, 0, 0, &second), EFR_OK);
    EXPECT_EQ(second, id + 1);
    // 77 is a marker that a failed call must leave alone.
    unsigned long none = 77;
    EXPECT_EQ(G().DynamicGeometryCreate(0x64000123, 0, 0, &none), EFR_FAILURE);
    EXPECT_EQ(none, 77u) << "no id written when nothing is made";
    EXPECT_EQ(G().DynamicGeometryCreate(mThree, 0, 0, nullptr), EFR_NULL_POINTER);
    EXPECT_EQ(G().DynamicGeometryCreate(mThree, 0x12345, 0, &none), EFR_NO_GAME_OBJECT);

    long code = 1;
    DTTransfo* t = G().DynamicGeometryGetTransfo(id, &code);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(code, EFR_OK);
    t->GetLMatrix().GetPos() = DTVector3d(1, 2, 3);
    t->SetDirty();
    EXPECT_EQ(Mgr().GetDynamicGeometry(id)->GetTransfo()->GetWMatrix().GetPos().y, 2.0f);
    // 0x5 is kFlagHidden with kFlagNoZTest; the whole mask must read back unchanged.
    EXPECT_EQ(G().DynamicGeometrySetFlags(id, 0x5), EFR_OK);
    EXPECT_EQ(G().DynamicGeometryGetFlags(id, &code), 0x5u);
    EXPECT_EQ(G().DynamicGeometrySetRenderGroup(id, 0x3), EFR_OK);
    EXPECT_EQ(Mgr().GetDynamicGeometry(id)->muiRenderGroups, 0x3u);
    // These components are exact binary fractions, so reading them back can be compared for plain
    // equality.
    const CColor_ colour = {0.5f, 0.25f, 1.0f, 0.75f};
    EXPECT_EQ(G().DynamicGeometrySetBlendColor(id, &colour), EFR_OK);
    CColor_ back = {};
    EXPECT_EQ(G().DynamicGeometryGetBlendColor(id, &back), EFR_OK);
    EXPECT_EQ(back.mfGreen, 0.25f);
    EXPECT_EQ(back.mfAlpha, 0.75f);

    EXPECT_EQ(G().DynamicGeometryModelSetFlags(mThree, 0x2), EFR_OK);
    code = 99;
    EXPECT_EQ(G().DynamicGeometryModelGetFlags(mThree, &code), 0x2u);
    EXPECT_EQ(code, 99) << "a loaded model leaves the code as it was";
    EXPECT_EQ(G().DynamicGeometryModelResetFlags(mThree, 0x2), EFR_OK);
    EXPECT_EQ(G().DynamicGeometryModelGetFlags(0x64000999, &code), 0u);
    EXPECT_EQ(code, EFR_FAILURE);

    // A geometry on a game object goes when the object goes.
    const unsigned long object = mWorld->Create();
    unsigned long owned = 0;
    // The third argument selects a joint. 0x7FFFFFFF gives the object's own transform, as the next
    // check shows, while 12345 is looked up as a joint and not found.
    ASSERT_EQ(G().DynamicGeometryCreate(mTwo, object, 0x7FFFFFFF, &owned), EFR_OK);
    EXPECT_EQ(G().DynamicGeometryGetTransfo(owned, nullptr), mWorld->Get(object)->GetTransfo());
    EXPECT_EQ(G().DynamicGeometryCreate(mTwo, object, 12345, &none), EFR_NO_JOINT);
    gotest::Api().KillObject(object);
    const EFDeltaTime times = {0.02f, 0.02f, 0.02f, 1.0f};
    mWorld->mWorld->Update(times);  // the kill point destroys it
    // The geometry was using the object's transform, which went with the object, so the lookup has
    // to fail rather than return that pointer.
    EXPECT_EQ(G().DynamicGeometryGetTransfo(owned, &code), nullptr);
    EXPECT_EQ(code, EFR_WRONG_OBJECT);

    EXPECT_EQ(G().DynamicGeometryDestroy(id), EFR_OK);
    EXPECT_EQ(G().DynamicGeometryDestroy(id), EFR_WRONG_OBJECT);
    for (long r : {G().DynamicGeometrySetFlags(id, 1), G().DynamicGeometrySetRenderGroup(id, 1),
                   G().DynamicGeometrySetBlendColor(id, &colour), G().DynamicGeometryReplaceTexture(id, 0, 1, 2)})
        EXPECT_EQ(r, EFR_WRONG_OBJECT);
    EXPECT_EQ(G().DynamicGeometryGetFlags(id, &code), 0u);
    EXPECT_EQ(code, EFR_WRONG_OBJECT);
    // Terminate is called here with a geometry made on a live world, and again in TearDown, so it
    // must be repeatable and leave the manager usable: the next creation succeeds.
    Mgr().Terminate();
    EXPECT_EQ(Mgr().GetGeometryCount(), 0u);
    ASSERT_EQ(G().DynamicGeometryCreate(mThree, 0, 0, &id), EFR_OK);
    EXPECT_EQ(id, EFDynamicGeometryMgr::kFirstId) << "ids start over";
}

TEST_F(DynamicGeometryTest, TextureReplacementsLastWhileTheirInstanceIsDrawn)
{
    // The model's materials carry no texture: give its level-0 material one, then replace it.
    HGTexture own(0x00800101), other(0x00800102);
    // Replacements are given as dictionary ids, so both textures must be registered before
    // ReplaceTexture can find them.
    graphics::TextureDictionary::GetInstance().AddTexture(&own);
    graphics::TextureDictionary::GetInstance().AddTexture(&other);
    DynamicGeometryModel& m = *Model(mThree);
    sHGMaterial& material = *m.GetLevel(0)->mpSurface->GetMaterialRecord(0);
    const uint32_t layers = material.muLayerCount;
    // The material belongs to the loaded model, and its slot is about to point at a local texture.
    // The old pointer and layer count are kept so that both can be put back before the test
    // returns.
    HGTexture* saved = material.maLayers[0].mpTexture;
    material.muLayerCount = 1;
    material.maLayers[0].mpTexture = &own;
    EFDynamicGeometry* g = Make(mThree, {0, 0, 0});
    g->ReplaceTexture(1, 0x00800101, 0x00800102);
    EXPECT_TRUE(g->maSelectors.empty()) << "no material has a layer 1";
    g->ReplaceTexture(0, 0x00800101, 0x00800102);
    ASSERT_EQ(g->maSelectors.size(), 1u);
    // A selector remembers the address of the material's slot, so applying writes the replacement
    // there and unapplying writes the slot's own texture back. The pair has to enclose a draw, or
    // other instances of the model would show the replacement.
    g->ApplyTextureSelectors();
    EXPECT_EQ(material.maLayers[0].mpTexture, &other);
    g->UnapplyTextureSelectors();
    EXPECT_EQ(material.maLayers[0].mpTexture, &own) << "the materials are shared: back after the draw";
    g->ReplaceTexture(0, 0x00800101, 0x00800101);
    EXPECT_TRUE(g->maSelectors.empty()) << "replacing with itself restores the slot's own texture";
    material.maLayers[0].mpTexture = saved;
    material.muLayerCount = layers;
    // The dictionary outlives these local textures, so they are taken out before they are
    // destroyed.
    graphics::TextureDictionary::GetInstance().RemoveTexture(&own);
    graphics::TextureDictionary::GetInstance().RemoveTexture(&other);
}

TEST_F(DynamicGeometryTest, APassDrawsTheGroupsOfItsMaskInTheBlendColourIntoThePixels)
{
    wftest::TestCamera camera;
    StartGraphics(camera);
    // Two boxes straight ahead (level 2 of the three-level model: blue), one drawn in half its colour,
    // one only in render group 2, a third hidden.
    EFDynamicGeometry* left = Make(mThree, {2.5f, 0, 20});
    EFDynamicGeometry* right = Make(mThree, {-2.5f, 0, 20});
    EFDynamicGeometry* hidden = Make(mThree, {0, 0, 20});
    left->mColor.SetRGBA(0.5f, 0.5f, 0.5f, 1.0f);
    // Group mask 0x2 shares no bit with the pass's mask 0x1, so this box is filed by culling but
    // skipped when drawing.
    right->muiRenderGroups = 0x2;
    hidden->muiFlags = EFDynamicGeometry::kFlagHidden;
    Mgr().BuildRenderLists(camera);
    Mgr().RenderOpaque(0x1);
    Mgr().RenderOpaque(0x1);  // the first call emptied the lists: nothing is drawn twice
    // The sync token and flush push the queued drawing commands through before any pixel is read.
    GXSetDrawSync(1);
    GXFlush();
    const platform::gx::State& gx = platform::gx::GetState();
    const uint32_t cx = uint32_t(gx.viewport[0] + gx.viewport[2] / 2), cy = uint32_t(gx.viewport[1] + gx.viewport[3] / 2);
    // At depth 19 the view is 2 * 0.5 * 19 = 19 units wide. For a viewport 640 pixels wide that is
    // about 33.7 pixels a unit, so a box 2.5 units aside is sampled about 84 pixels from the
    // centre.
    const double perUnit = gx.viewport[2] / (2.0 * 0.5 * 19.0);  // the boxes' fronts at z = 19
    // Pixels are packed with blue in bits 8 to 15 and alpha lowest, which is why the background
    // checks below mask off the last byte.
    auto blue = [](uint32_t p) { return int((p >> 8) & 0xFF); };
    // World +x is to the camera's left.
    const uint32_t leftX = uint32_t(cx - 2.5 * perUnit), rightX = uint32_t(cx + 2.5 * perUnit);
    // 0xE0 is 224, and 65 percent of it is 145 in whole numbers. Half of that is 72, so with the
    // tolerance of 6 the left box may read 66 to 78.
    const int full = 0xE0 * 65 / 100;  // the front face: 65 percent of the box's colour
    EXPECT_NEAR(blue(platform::gx::EfbPixel(leftX, cy)), full / 2, 6) << "half the blend colour";
    EXPECT_EQ(platform::gx::EfbPixel(rightX, cy) & 0xFFFFFF00u, 0u) << "not in the pass's groups";
    EXPECT_EQ(platform::gx::EfbPixel(cx, cy) & 0xFFFFFF00u, 0u) << "hidden";
    uint32_t draws = 0;
    for (const platform::gx::Command& c : platform::gx::LastFrameCommands())
        draws += c.name == "GXCallDisplayList";
    // Only the left box was drawn, and only by the first of the two passes; a list left filled
    // would make this 2.
    EXPECT_EQ(draws, 1u);
    StopGraphics();
}
// A model with the effects flag receives the frame's projections: its surface is drawn through the effect
// bracket with the projector pipeline (the pass loads the projection's texture matrix), and its materials
// have their own pipelines again after the draw; without the flag no projection reaches it.
TEST_F(DynamicGeometryTest, AModelWithTheEffectsFlagReceivesTheFramesProjections)
{
    wftest::TestCamera camera;
    StartGraphics(camera);
    HGTexture texture(0x00800103);
    texture.Create(8, 8, 32, 0);
    texture.GetPixels(true);
    HGCamera projector;
    DTTransfo at;
    at.GetLMatrix().GetPos() = DTVector3d(0.0f, 0.0f, 10.0f);
    at.SetDirty();
    projector.SetTransfo(&at);
    projector.SetViewWindow(2.0f, 2.0f);
    projector.SetProjectionType(HGCamera_BC::kOrthographic);
    projector.UpdateViewMatrix(&at);
    HGProjectorMgr_BC::Begin();
    HGProjectorMgr_BC::sHGProjectorEntry e;
    std::memset(static_cast<void*>(&e), 0, sizeof(e));
    // The two planes bound the projection between z = 10 and z = 30. For the box at z = 20, the
    // near plane gives 20 - 10 = 10 and the far plane 30 - 20 = 10, both positive, so it lies well
    // within.
    e.mafStart[2] = 10.0f, e.mafEnd[2] = 30.0f;
    e.mafNearPlane[2] = 1.0f, e.mafNearPlane[3] = -10.0f;
    e.mafFarPlane[2] = -1.0f, e.mafFarPlane[3] = 30.0f;
    e.mafColor[0] = e.mafColor[1] = e.mafColor[2] = e.mafColor[3] = 1.0f;
    e.mpTexture = &texture;
    e.mpCamera = &projector;
    HGProjectorMgr_BC::AddProjectorEntry(&e);
    DynamicGeometryModel& m = *Model(mThree);
    // The box is 20 units away, a squared distance of 400, so level 2 is the one drawn and its
    // material is the one to watch.
    const HGPipeline* own = m.GetLevel(2)->mpSurface->GetMaterialRecord(0)->mpPipeline;
    Make(mThree, {0, 0, 20});
    // The round without the flag comes first, with the same box and projection, so the flag is the
    // only difference between the two. The lists are rebuilt in each round because a pass empties
    // them.
    for (const bool effects : {false, true})
    {
        // Only the effects bit changes; the model's other flags keep their values.
        m.muiFlags = effects ? (m.muiFlags | DynamicGeometryModel::kFlagEffects)
                             : (m.muiFlags & ~DynamicGeometryModel::kFlagEffects);
        Mgr().BuildRenderLists(camera);
        Mgr().RenderOpaque(0x1);
        GXSetDrawSync(1);
        GXFlush();
        // Counts loads of the texture matrix slot GX_TEXMTX1, which the test takes as the sign
        // that the projector pipeline ran.
        uint32_t projected = 0;
        for (const platform::gx::Command& c : platform::gx::LastFrameCommands())
            projected += c.name == "GXLoadTexMtxImm" && !c.args.empty() && c.args[0] == (uint32_t)GX_TEXMTX1;
        EXPECT_EQ(projected != 0, effects) << (effects ? "with" : "without") << " the effects flag";
        EXPECT_EQ(m.GetLevel(2)->mpSurface->GetMaterialRecord(0)->mpPipeline, own);
        // A fresh manager and GX state keep one round's commands out of the next round's count.
        // The camera must begin again on the new manager, while the projection added before the
        // loop has to remain for the second round.
        StartManager();
        camera.moCamera.Begin(&camera.moTransfo);
    }
    // The projection entry points at this test's texture and projector, so a new list is begun
    // before those locals are destroyed.
    HGProjectorMgr_BC::Begin();
    StopGraphics();
}
}  // namespace
