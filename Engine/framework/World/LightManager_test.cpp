// Lights: bounding spheres by type, the setters' environment stamps and list moves, run-time lights from
// their pool with their ids, placed lights of a load unit; the light manager's choice of at most 8 lights
// per camera and its light masks, both against brute-force references in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/EngineControllerInterface.h"
#include "Engine/framework/World/LightManager.h"
#include "Engine/framework/World/WorldFrame_testutil.h"
#include "Engine/framework/World/WorldManager.h"
#include "Tools/LoadUnitBuilder/LightWriter.h"

namespace
{
using database::LightInstance;
using wftest::TestCamera;
using world::LightManager;

const unsigned kPlacedLights = 40;

// Seeded placed lights of BASE: types, places, radii and flags vary; a few have intensity 0 or are hidden.
void AddLights(lub::LoadUnitBuilder& base)
{
    std::mt19937 rng(5);
    auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    for (unsigned i = 0; i < kPlacedLights; ++i)
    {
        lub::LightInstanceDesc d;
        const unsigned kind = i % 10;
        d.mType = kind == 0 ? 1 : kind == 1 ? 2 : kind < 6 ? 0x80 : 0x81;
        d.mFlags = uint16_t((i % 3 == 0 ? 0x8 : 0x18) | (i % 13 == 7 ? 0x2 : 0));
        d.mIntensity = i % 11 == 4 ? 0.0f : uniform(0.2f, 2.0f);
        d.mRadius = uniform(1.0f, 25.0f);
        d.mConeAngle = uniform(0.3f, 3.5f);
        d.mGroupMask = (uint64_t(rng()) << 32) | rng();
        d.mMatrix[12] = uniform(-60, 60);
        d.mMatrix[13] = uniform(-60, 60);
        d.mMatrix[14] = uniform(-60, 60);
        lub::AddLightInstance(base, "light" + std::to_string(i), d);
    }
}

class LightTest : public ::testing::Test, public wftest::FrameWorld
{
protected:
    LightTest() : wftest::FrameWorld(64, AddLights) {}
    LightManager& Lights() { return *gpoEFLightMgr; }
    std::vector<LightInstance*> WorldList()
    {
        std::vector<LightInstance*> out;
        for (LightManager::Link* l = Lights().GetWorldListHead(); l != nullptr; l = l->mpNext)
            out.push_back(l->mpOwner);
        return out;
    }
    LightInstance* Make(database::LightType_e_ type, const DTVector3d& at, float radius)
    {
        LightInstance* light = Lights().CreateInstance(nullptr, type, false);
        if (light != nullptr)
        {
            DTMatrix& m = light->GetTransfo()->GetLMatrix();
            m.m[3][0] = at.x, m.m[3][1] = at.y, m.m[3][2] = at.z;
            light->GetTransfo()->SetDirty();
            light->SetRadius(radius);
        }
        return light;
    }
};

TEST_F(LightTest, BoundingSpheresByType)
{
    LightInstance* point = Make(HGLight_BC::kPoint, {1, 2, 3}, 10.0f);
    const EGSphere* s = point->GetLightBSphere();
    EXPECT_EQ(s->mCenter.x, 1.0f);
    EXPECT_EQ(s->mCenter.y, 2.0f);
    EXPECT_EQ(s->mCenter.z, 3.0f);
    EXPECT_EQ(s->mfRadius, 10.0f);
    LightInstance* spot = Make(HGLight_BC::kSpot, {0, 0, 0}, 10.0f);
    spot->SetConeAngle(1.0f);
    s = spot->GetLightBSphere();
    EXPECT_NEAR(s->mCenter.z, 5.0f, 1e-6);
    EXPECT_NEAR(s->mfRadius, 11.18f, 1e-4);
    spot->SetConeAngle(3.2f);  // π or more: a sphere round the light
    EXPECT_EQ(spot->GetLightBSphere()->mCenter.z, 0.0f);
    EXPECT_EQ(spot->GetLightBSphere()->mfRadius, 10.0f);
    LightInstance* sun = Make(HGLight_BC::kDirectional, {5, 5, 5}, 1.0f);
    EXPECT_EQ(sun->GetLightBSphere()->mfRadius, DT_MAX_FLOAT);
    // Moving the light alone does not refresh the cached sphere: only the setters mark it stale.
    DTMatrix& m = point->GetTransfo()->GetLMatrix();
    m.m[3][0] = 50;
    point->GetTransfo()->SetDirty();
    EXPECT_EQ(point->GetLightBSphere()->mCenter.x, 1.0f);
    point->SetRadius(10.0f);
    EXPECT_EQ(point->GetLightBSphere()->mCenter.x, 50.0f);
    for (LightInstance* l : {point, spot, sun})
        l->Destroy();
}

TEST_F(LightTest, SettersStampTheEnvironmentAndMoveTheLight)
{
    LightInstance* light = Make(HGLight_BC::kPoint, {0, 0, 0}, 1.0f);
    light->GetLightBSphere();
    light->SetLightFlags(0x10);
    LightInstance::msiLastEnvLightChangeTimestamp = -5;
    light->SetRadius(3.0f);
    EXPECT_EQ(LightInstance::msiLastEnvLightChangeTimestamp, 0) << "stamped with the frame counter";
    LightInstance::msiLastEnvLightChangeTimestamp = -5;
    light->SetRadius(4.0f);
    EXPECT_EQ(LightInstance::msiLastEnvLightChangeTimestamp, -5) << "the sphere was already stale";
    light->SetLightFlags(0x8);
    LightInstance::msiLastEnvLightChangeTimestamp = -5;
    light->SetLightFlags(0xA);
    EXPECT_EQ(LightInstance::msiLastEnvLightChangeTimestamp, -5) << "0x8 to 0xA touches no environment light";
    const std::vector<LightInstance*> list = WorldList();
    EXPECT_EQ(std::count(list.begin(), list.end(), light), 0) << "hidden: the second list";
    light->SetLightFlags(0x8);
    EXPECT_EQ(WorldList().front(), light) << "back at the front of the world list";
    light->SetLightFlags(0x18);
    EXPECT_EQ(LightInstance::msiLastEnvLightChangeTimestamp, 0);
    // New flags keep a pending recomputation of the sphere.
    light->SetRadius(6.0f);
    light->SetLightFlags(0x18);
    EXPECT_EQ(light->GetLightBSphere()->mfRadius, 6.0f);
    light->SetIntensity(0.5f);
    EXPECT_EQ(light->GetIntensity(), 0.5f);
    light->Destroy();
}

// Run-time lights: ids 0x12FFF000 + an index, 16 at most (the pool does not grow), found by id, gone
// after Destroy; placed lights are found through their load unit and leave with it.
TEST_F(LightTest, RunTimeLightsAndPlacedLights)
{
    const uint32_t before = Lights().GetLightCount();
    EXPECT_EQ(before, kPlacedLights);
    std::vector<LightInstance*> made;
    for (unsigned i = 0; i < 20; ++i)
    {
        LightInstance* l = Lights().CreateInstance(nullptr, HGLight_BC::kPoint, i == 0);
        if (l == nullptr)
            break;
        EXPECT_EQ(l->GetUid() & 0xFFFFF000u, 0x12FFF000u);
        EXPECT_EQ(Lights().GetLight(l->GetUid()), l);
        EXPECT_EQ(World().GetObjectPosData(l->GetUid()), l);
        made.push_back(l);
    }
    EXPECT_EQ(made.size(), 16u) << "the pool holds 16";
    EXPECT_EQ(made[0]->GetLightFlags(), LightInstance::kFlagHud | LightInstance::kFlagSphereStale);
    const unsigned long gone = made[3]->GetUid();
    made[3]->Destroy();
    EXPECT_EQ(Lights().GetLight(gone), nullptr);
    EXPECT_NE(Lights().CreateInstance(nullptr, HGLight_BC::kPoint, false), nullptr)
        << "its element came back";
    EXPECT_EQ(Lights().GetLight(0), nullptr);
    const unsigned long placed = gotest::ItemUid(UIDTYPE_LIGHT_INSTANCE, "light4");
    ASSERT_NE(placed, 0u);
    LightInstance* p = Lights().GetLight(placed);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetLightFlags() & 0x4, 0x4) << "a placed light's sphere is computed at its first use";
    EXPECT_NE(p->GetLightBSphere()->mfRadius, 0.0f);
    EXPECT_EQ(p->GetHGLight()->mpMatrix, &p->GetTransfo()->GetWMatrix());
    // Terminate sends run-time lights back and forgets placed ones, which leave with their load unit.
    Lights().Terminate();
    EXPECT_EQ(Lights().GetLightCount(), 0u);
    EXPECT_EQ(gpLightInstancePool->GetNbOfAllocatedElements(), 0u);
    EXPECT_EQ(Lights().GetLight(placed), p) << "still an item of its load unit";
}

typedef std::vector<std::pair<LightInstance*, double>> Weighted;
// Equal values: the larger id first; -1 (everywhere) first; then the larger (or the smaller) value first.
void SortByOrder(Weighted& lights, bool largerFirst)
{
    std::sort(lights.begin(), lights.end(),
              [largerFirst](const auto& a, const auto& b)
              {
                  if (a.second == b.second)
                      return a.first->GetUid() > b.first->GetUid();
                  if ((a.second == -1.0) != (b.second == -1.0))
                      return a.second == -1.0;
                  return largerFirst ? a.second > b.second : a.second < b.second;
              });
}

// A placed light's record is checked before it is built: each damaged word is refused with its reason.
TEST(LightRecord, DamagedRecordsAreRefused)
{
    lub::LoadUnitBuilder lu("CHECK", 1);
    lub::Item& item = lub::AddLightInstance(lu, "lamp", lub::LightInstanceDesc());
    const std::vector<uint8_t> good = item.Bytes();
    ASSERT_EQ(LightInstance::CheckLipItem(good.data(), good.size()), nullptr);
    uint32_t light, transfo, matrix;
    std::memcpy(&light, good.data() + 140, 4);
    std::memcpy(&transfo, good.data() + 64, 4);
    std::memcpy(&matrix, good.data() + light, 4);
    struct Damage
    {
        uint32_t mAt;
        uint32_t mWord;
        const char* mReason;
    };
    const uint32_t size = uint32_t(good.size());
    const Damage cases[] = {
        {140, 0xFFFFFFFFu, "light record is missing"},
        {140, 8, "light record is missing"},
        {140, size - 8, "light record is missing"},
        {140, light + 2, "light record is missing"},
        {64, size, "transform lies outside"},
        {72, 0, "attachment links"},
        {80, 4, "attachment links"},
        {transfo + 128, 0, "transform lies outside its image or has stored links"},
        {light, size + 64, "light matrix lies outside"},
        {transfo + 52, 0x7FC00000u, "transform holds a number that is not finite"},
        {transfo + 64, 0x7F800000u, "transform holds a number that is not finite"},
        {matrix + 56, 0xFF800000u, "holds a number that is not finite"},  // the light matrix
    };
    for (const Damage& d : cases)
    {
        std::vector<uint8_t> bad = good;
        std::memcpy(bad.data() + d.mAt, &d.mWord, 4);
        const char* reason = LightInstance::CheckLipItem(bad.data(), bad.size());
        ASSERT_NE(reason, nullptr) << "word at " << d.mAt;
        EXPECT_NE(std::string(reason).find(d.mReason), std::string::npos) << reason;
    }
    EXPECT_NE(LightInstance::CheckLipItem(good.data(), light + 8), nullptr) << "an image that ends inside it";
    uint32_t ranges[4][2];
    ASSERT_EQ(LightInstance::LipItemOwnedRanges(good.data(), good.size(), ranges, 4), 2u);
    EXPECT_EQ(ranges[0][0], transfo);
    EXPECT_EQ(ranges[1][0], light);
}

// The double-precision planes of a camera (as in the culling test) decide whether a light's sphere lies
// wholly outside the frustum.
bool OutsideInDouble(const TestCamera& c, const EGSphere& s, bool* ambiguous)
{
    const DTMatrix& m = c.moTransfo.GetLMatrix();
    float fw, fh, fn, ff;
    c.moCamera.GetViewWindow(fw, fh);
    c.moCamera.GetClipPlanes(fn, ff);
    double q[3];
    for (int i = 0; i < 3; ++i)
        q[i] = (s.mCenter.x - double(m.m[3][0])) * m.m[i][0] + (s.mCenter.y - double(m.m[3][1])) * m.m[i][1] +
               (s.mCenter.z - double(m.m[3][2])) * m.m[i][2];
    const double sw = std::sqrt(1.0 + double(fw) * fw), sh = std::sqrt(1.0 + double(fh) * fh);
    const double d[6] = {fn - q[2],
                         q[2] - ff,
                         (q[0] - fw * q[2]) / sw,
                         (-q[0] - fw * q[2]) / sw,
                         (q[1] - fh * q[2]) / sh,
                         (-q[1] - fh * q[2]) / sh};
    bool outside = false;
    for (double v : d)
    {
        ambiguous[0] = ambiguous[0] || std::fabs(v - s.mfRadius) < 1e-3;
        outside = outside || v > s.mfRadius;
    }
    return outside;
}

// Random cameras over the placed lights and some run-time ones: the chosen model and environment sets
// against a brute force over the world list, and light masks of random spheres against a brute force
// over the chosen set.
TEST_F(LightTest, ChoiceAndMasksMatchABruteForce)
{
    std::mt19937 rng(9);
    auto uniform = [&rng](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    TestCamera camera;
    camera.SetView(0.8f, 0.6f, 0.5f, 150.0f);
    unsigned scenes = 0, sorted = 0, masks = 0, reduced = 0;
    for (unsigned scene = 0; scene < 200; ++scene)
    {
        camera.Place(wftest::Placement({uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)}, uniform(-3, 3),
                                       {uniform(-40, 40), uniform(-40, 40), uniform(-40, 40)}));
        camera.UpdateFrustum();
        const DTVector3d& eye = camera.GetWorldMatrix().GetPos();
        for (uint16_t selector : {LightManager::kSelectModels, LightManager::kSelectEnvironment})
        {
            Weighted candidates;
            bool ambiguous = false;
            for (LightInstance* l : WorldList())
            {
                if (candidates.size() == 32)
                    break;
                if ((l->GetLightFlags() & selector) == 0 || l->GetIntensity() <= 0.0f)
                    continue;
                const uint32_t type = l->GetHGLight()->meType;
                double value = -1.0;
                if (type != 1 && type != 2)
                {
                    const EGSphere& s = *l->GetLightBSphere();
                    if (OutsideInDouble(camera, s, &ambiguous))
                        continue;
                    const double dx = s.mCenter.x - double(eye.x), dy = s.mCenter.y - double(eye.y),
                                 dz = s.mCenter.z - double(eye.z);
                    const double d = std::max(0.0, std::sqrt(dx * dx + dy * dy + dz * dz) - s.mfRadius);
                    value = d > 0 ? 1.0 / d : -1.0;
                }
                candidates.push_back({l, value});
            }
            if (candidates.size() > 8)
            {
                ++sorted;
                SortByOrder(candidates, true);
                candidates.resize(8);
            }
            if (selector == LightManager::kSelectModels)
                Lights().CompileModelLights(camera);
            else
                Lights().CompileEnvLights(camera);
            if (ambiguous)
                continue;
            ++scenes;
            const bool models = selector == LightManager::kSelectModels;
            const uint32_t count = models ? Lights().GetModelLightCount() : Lights().GetEnvLightCount();
            ASSERT_EQ(count, candidates.size()) << "scene " << scene;
            for (uint32_t i = 0; i < count; ++i)
            {
                LightInstance* l = models ? Lights().GetModelLight(i) : Lights().GetEnvLight(i);
                EXPECT_EQ(l, candidates[i].first) << "scene " << scene << " slot " << i;
                EXPECT_EQ(l->muiSlotBit, 1u << i);
            }
            if (!models)
                continue;
            // Masks: every chosen light whose sphere meets the object's, in one of its groups; ambient
            // lights all count, of the others the directional ones, then the nearest, two at most.
            for (unsigned k = 0; k < 20; ++k)
            {
                const EGSphere sphere = {{uniform(-60, 60), uniform(-60, 60), uniform(-60, 60)},
                                         uniform(0, 10)};
                const uint64_t groups = uint64_t(1) << (rng() % 64);
                Weighted hits;
                for (uint32_t i = 0; i < count; ++i)
                {
                    LightInstance* l = Lights().GetModelLight(i);
                    const EGSphere& s = *l->GetLightBSphere();
                    const double dx = s.mCenter.x - double(sphere.mCenter.x),
                                 dy = s.mCenter.y - double(sphere.mCenter.y),
                                 dz = s.mCenter.z - double(sphere.mCenter.z);
                    const double d2 = dx * dx + dy * dy + dz * dz;
                    const double reach = double(s.mfRadius) + sphere.mfRadius;
                    if ((l->muiGroupMask & groups) != 0 && d2 <= reach * reach)
                        hits.push_back({l, l->GetHGLight()->meType <= 2 ? -1.0 : d2});
                }
                uint32_t expected = 0;
                Weighted others;
                for (const auto& h : hits)
                {
                    if (h.first->GetHGLight()->meType == 2)
                        expected |= h.first->muiSlotBit;
                    else
                        others.push_back(h);
                }
                if (others.size() > 2)
                {
                    ++reduced;
                    SortByOrder(others, false);
                    others.resize(2);
                }
                for (const auto& h : others)
                    expected |= h.first->muiSlotBit;
                EXPECT_EQ(Lights().GetLightMask(sphere, 8, groups, true, true), expected)
                    << "scene " << scene;
                ++masks;
            }
        }
    }
    EXPECT_GT(scenes, 300u);
    EXPECT_GT(sorted, 50u) << "many scenes have more than 8 candidates";
    EXPECT_GT(reduced, 20u) << "and many masks more than 2 lights to choose from";
    EXPECT_GT(masks, 3000u);
    // "UseLightClip" off: every mask asked with the clip test is empty.
    Lights().SetLightClip(false);
    EXPECT_EQ(Lights().GetLightMask({{0, 0, 0}, 1e6f}, 8, ~0ull, true, true), 0u);
    EXPECT_NE(Lights().GetLightMask({{0, 0, 0}, 1e6f}, 8, ~0ull, true, false), 0u);
    Lights().SetLightClip(true);
}

// Three lights in front of the camera and none behind: all three, in list order, without sorting; the
// environment stamp follows a change of the chosen set, not the count alone.
TEST_F(LightTest, FewLightsKeepListOrderAndTheStampFollowsTheSet)
{
    Lights().Terminate();  // only the lights of this test
    TestCamera camera;
    camera.SetView(1.0f, 1.0f, 1.0f, 100.0f);
    camera.UpdateFrustum();
    LightInstance* a = Make(HGLight_BC::kPoint, {0, 0, 10}, 1.0f);
    LightInstance* b = Make(HGLight_BC::kPoint, {0, 0, 30}, 1.0f);
    LightInstance* c = Make(HGLight_BC::kPoint, {0, 0, 20}, 1.0f);
    LightInstance* behind = Make(HGLight_BC::kPoint, {0, 0, -20}, 1.0f);
    for (LightInstance* l : {a, b, c, behind})
        l->SetLightFlags(0x18);
    LightInstance::msiLastEnvLightChangeTimestamp = 0;
    Lights().CompileEnvLights(camera);
    ASSERT_EQ(Lights().GetEnvLightCount(), 3u);
    EXPECT_EQ(Lights().GetEnvLight(0), c) << "most recently moved to the front first";
    EXPECT_EQ(Lights().GetEnvLight(1), b);
    EXPECT_EQ(Lights().GetEnvLight(2), a);
    // The stamp is the frame of the last change of the chosen set: the same set keeps it; a set that
    // shrinks to what it began with (the nearest light behind the camera now) changes it.
    struct Frames : database::EngineControllerInterface
    {
        void GetLoadUnitPaths(const char*, const char*, char*, char*, char*, char*, char*, char*,
                              bool) const override
        {
        }
        bool GetLoadUnitSizes(const char*, const char*, unsigned long*, unsigned long*, unsigned long*,
                              unsigned long*, unsigned long*) const override
        {
            return false;
        }
        bool IsResettingOrQuitting() const override { return false; }
        uint32_t GetFrameCounter() const override { return muiFrame; }
        uint32_t muiFrame = 0;
    } frames;
    const database::EngineControllerInterface* saved = database::DatabaseManager::GetEngineController();
    database::DatabaseManager::SetEngineController(&frames);
    frames.muiFrame = 5;
    Lights().CompileEnvLights(camera);
    const int32_t first = Lights().GetLastEnvLightChangeTimestamp();
    frames.muiFrame = 6;
    Lights().CompileEnvLights(camera);
    EXPECT_EQ(Lights().GetLastEnvLightChangeTimestamp(), first) << "the same set keeps its stamp";
    camera.Place(wftest::Placement({0, 1, 0}, 0.0f, {0, 0, 15}));
    camera.UpdateFrustum();
    frames.muiFrame = 7;
    Lights().CompileEnvLights(camera);
    ASSERT_EQ(Lights().GetEnvLightCount(), 2u);
    EXPECT_EQ(Lights().GetEnvLight(0), c);
    EXPECT_EQ(Lights().GetEnvLight(1), b);
    EXPECT_EQ(Lights().GetEnvLight(2), nullptr) << "the light that left is not kept behind the set";
    EXPECT_EQ(Lights().GetLastEnvLightChangeTimestamp(), 7);
    database::DatabaseManager::SetEngineController(saved);
    camera.Place(DTMatrix::Identity());
    camera.UpdateFrustum();

    a->SetIntensity(0.0f);  // never chosen with intensity 0
    Lights().CompileModelLights(camera);
    EXPECT_EQ(Lights().GetModelLightCount(), 2u);
    for (LightInstance* l : {a, b, c, behind})
        l->Destroy();
    EXPECT_EQ(Lights().GetEnvLight(0), nullptr) << "a destroyed light leaves the chosen set";
}
}  // namespace
