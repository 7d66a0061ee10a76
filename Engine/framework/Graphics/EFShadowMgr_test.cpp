// The shadow manager: its caster registry, the shadow cameras it places (against an independent
// computation of each light frustum in double precision), the limits of 8 texture and 64 stencil shadows
// per camera, and the stencil slots' models and clip words.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "Engine/Libraries/H/Graphics/HGProjectorMgr_BC.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/framework/Graphics/EFProjectorMgr.h"
#include "Engine/framework/Graphics/EFShadowMgr.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/ModelInstance/ModelScene_testutil.h"
#include "Platform/GX/GX.h"
#include "Libraries/Base/Math/EGSphere.h"
#include "Platform/OS/OS.h"

namespace
{
std::string gReports;
void Collect(const char* text)
{
    gReports += text;
}

struct V3
{
    double x, y, z;
};
V3 Of(const DTVector3d& v) { return {v.x, v.y, v.z}; }
V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 Mul(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 Unit(V3 a) { return Mul(a, 1.0 / std::sqrt(Dot(a, a))); }
void ExpectNear(V3 a, V3 b, double tolerance, const std::string& what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

class ShadowMgrTest : public modeltest::ModelSceneTest
{
protected:
    void SetUp() override
    {
        // Other tests of this folder leave a database made without load memory: the world is built anew.
        database::DatabaseManager::DestroyInstance();
        ModelSceneTest::SetUp();
        goShadowMgr.Initialize();
        mCamera = Graphics().GetCamera(Graphics().CreateCamera(&mCameraTransform));
        mCameraTransform.GetLMatrix().GetPos() = DTVector3d(0.0f, 2.0f, -20.0f);
        mCameraTransform.SetDirty();
        gReports.clear();
        platform::os::SetReportSink(&Collect);
    }
    void TearDown() override
    {
        platform::os::SetReportSink(nullptr);
        while (goShadowMgr.GetCasters() != nullptr)
        {
            goShadowMgr.RemoveCaster(goShadowMgr.GetCasters()->mapObjects[0]);
        }
        goShadowMgr.Terminate();
        goProjectorMgr.Terminate();
        ModelSceneTest::TearDown();
    }
    // A placed object made a caster with the given flags (the default parameters otherwise).
    database::GameObjectInstance* Caster(const char* name, uint32_t flags)
    {
        database::GameObjectInstance* o = Placed(name);
        o->mShadowParams.muiMode = flags;
        o->mpModel->SetFlags(o->mpModel->GetFlags() | EF3dObj::kFlagCastsShadows);
        goShadowMgr.AddCaster(o);
        return o;
    }
    void Prepare()
    {
        goProjectorMgr.Update();
        goShadowMgr.Update(nullptr, *mCamera);
    }
    static V3 Sphere(const database::GameObjectInstance* o, double& radius)
    {
        EGSphere s;
        o->mpModel->GetWClippingBSphere(s);
        radius = s.mfRadius;
        return Of(s.mCenter);
    }

    DTTransfo mCameraTransform;
    EFCamera* mCamera = nullptr;
};
}  // namespace

TEST_F(ShadowMgrTest, CasterRecordsTakeTheNextIndexAndGroupsKeepTheirOrder)
{
    database::GameObjectInstance* rig = Placed("rig0");
    database::GameObjectInstance* plain = Placed("plain0");
    database::GameObjectInstance* glass = Placed("glass0");
    EXPECT_EQ(goShadowMgr.AddCaster(rig), 1u);
    EXPECT_EQ(rig->muiShadowCasterIndex, 0u) << "the first record of an empty list";
    goShadowMgr.AddCaster(plain);
    EXPECT_EQ(plain->muiShadowCasterIndex, 1u);
    database::GameObjectInstance* group[3] = {glass, rig, plain};
    goShadowMgr.GroupShadows(3, group);
    const EFShadowMgr::sObjectEntry* head = goShadowMgr.GetCasters();
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->mpNext, nullptr) << "the old records emptied and were freed";
    EXPECT_EQ(head->muiCount, 3u);
    EXPECT_EQ(head->mapObjects[0], glass);
    EXPECT_EQ(rig->muiShadowCasterIndex, head->muiIndex);
    // The sphere of the first object stands for the group.
    double r;
    const V3 c = Sphere(glass, r);
    ExpectNear(Add(Of(glass->mpModel->GetTransfo()->GetWMatrix().GetPos()), Of(head->mCentreOffset)), c, 1e-5, "centre");
    EXPECT_NEAR(head->mfRadius, r, 1e-6);
    // Removing one keeps the others' order; an object that is no caster is not found.
    EXPECT_EQ(goShadowMgr.RemoveCaster(rig), 1u);
    EXPECT_EQ(head->muiCount, 2u);
    EXPECT_EQ(head->mapObjects[1], plain);
    EXPECT_EQ(goShadowMgr.RemoveCaster(rig), 0u);
    goShadowMgr.RemoveCaster(glass);
    goShadowMgr.RemoveCaster(plain);
    EXPECT_EQ(goShadowMgr.GetCasters(), nullptr);
    goShadowMgr.AddCaster(rig);
    EXPECT_EQ(rig->muiShadowCasterIndex, 0u) << "an emptied list starts again at 0";
    // Groups of no object, or of more than 16, are refused.
    goShadowMgr.GroupShadows(0, group);
    goShadowMgr.GroupShadows(17, group);
    EXPECT_NE(gReports.find("shadow group"), std::string::npos);
    EXPECT_EQ(goShadowMgr.GetCasters()->muiCount, 1u);
}

TEST_F(ShadowMgrTest, ASilhouetteDropDownShadowStandsBehindTheCasterAlongItsDirection)
{
    struct Case
    {
        V3 direction;
        float reach;
        uint32_t texels;
        uint32_t sizeFlag;
    };
    const Case cases[] = {
        {{0, -1, 0}, 2.0f, 128, 0x4},       // vertical: the right axis comes from Z
        {{0.6, -0.8, 0}, 3.0f, 64, 0x2},
        {{0.2, -0.5, 0.3}, 2.5f, 256, 0x8},  // not of unit length: it scales distances
    };
    for (const Case& c : cases)
    {
        database::GameObjectInstance* o = Caster("plain0", EFShadowMgr::kTexture | EFShadowMgr::kDropDownSilhouette);
        o->mShadowParams.mfDirection[0] = (float)c.direction.x;
        o->mShadowParams.mfDirection[1] = (float)c.direction.y;
        o->mShadowParams.mfDirection[2] = (float)c.direction.z;
        o->mShadowParams.mfParam2 = c.reach;
        o->mShadowParams.muiParam4 = c.texels;
        Prepare();
        ASSERT_EQ(goShadowMgr.GetTextureShadowCount(), 1u);
        EFShadowMgr::sShadowEntry& e = goShadowMgr.GetShadowEntry(0);
        EXPECT_EQ(e.muiFlags, 0x1u | c.sizeFlag);
        const EFProjectorMgr::sEFProjection& p = e.mProjection;
        double r;
        const V3 m = Sphere(o, r);
        const V3 d = c.direction;
        const V3 s = Sub(m, Mul(d, r)), far = Add(s, Mul(d, c.reach));
        ExpectNear(Of(p.mOrigin), s, 1e-4, "S = M - D R");
        ExpectNear(Of(p.mFarPoint), far, 1e-4, "E = S + D h");
        const DTMatrix& w = p.mpCamera->GetTransfo()->GetLMatrix();
        const V3 at = Unit(d);
        V3 right = Cross({0, 1, 0}, at);
        if (Dot(right, right) < 0.4)
        {
            right = Cross({0, 0, 1}, at);
        }
        right = Unit(right);
        ExpectNear(Of(w.GetAt()), at, 1e-5, "at");
        ExpectNear(Of(w.GetRight()), right, 1e-5, "right");
        ExpectNear(Of(w.GetUp()), Cross(at, right), 1e-5, "up");
        ExpectNear(Of(w.GetPos()), s, 1e-4, "camera position");
        float hw, hh;
        p.mpCamera->GetViewWindow(hw, hh);
        EXPECT_NEAR(hw, r, 1e-5);
        EXPECT_NEAR(hh, r, 1e-5);
        EXPECT_EQ(p.mpCamera->GetCameraProjection(), EGPROJECTION_ORTHOGRAPHIC);
        EXPECT_EQ(p.mpTexture, e.mapTextures[c.sizeFlag == 0x2 ? 0 : c.sizeFlag == 0x4 ? 1 : 2]);
        ASSERT_NE(p.mpTexture, nullptr);
        EXPECT_EQ(p.mpTexture->GetWidth(), c.texels);
        EXPECT_EQ(p.mpCamera->GetHGCamera().mpColorTarget, p.mpTexture);
        EXPECT_EQ(p.muiCasterIndex, o->muiShadowCasterIndex);
        EXPECT_EQ(p.muiBlendingFunction, 1u);
        EXPECT_FLOAT_EQ(p.mafColor[0], 0.2f);
        // The planes bound the reach along the unit direction.
        EXPECT_NEAR(Dot(Of(DTVector3d(p.mafNearPlane[0], p.mafNearPlane[1], p.mafNearPlane[2])), far) +
                        p.mafNearPlane[3],
                    Dot(Sub(far, s), at), 1e-4);
        // The graphics layer received it as its first projection.
        ASSERT_EQ(HGProjectorMgr_BC::GetProjectorsCount(), 1u);
        EXPECT_EQ(HGProjectorMgr_BC::mProjectorEntries[0].mpTexture, p.mpTexture);
        goShadowMgr.RemoveCaster(o);
    }
}

TEST_F(ShadowMgrTest, ACommonTextureDropDownProjectsATwoByTwoSquareDownTwoUnitsFromTheObject)
{
    HGTexture common(0x800777);
    common.Create(8, 8, 32, 0);
    EFShadowMgr::sEFShadowDropdownOptions options = {&common};
    goShadowMgr.SetShadowDropdownOptions(options);
    database::GameObjectInstance* o = Caster("rig0", EFShadowMgr::kTexture | EFShadowMgr::kDropDown);
    Prepare();
    ASSERT_EQ(goShadowMgr.GetTextureShadowCount(), 1u);
    const EFShadowMgr::sShadowEntry& e = goShadowMgr.GetShadowEntry(0);
    EXPECT_EQ(e.muiFlags, 0u) << "the slot's own textures are not used";
    const EFProjectorMgr::sEFProjection& p = e.mProjection;
    const V3 q = Of(o->GetTransfo()->GetWMatrix().GetPos());
    ExpectNear(Of(p.mOrigin), q, 1e-5, "from the object");
    ExpectNear(Of(p.mFarPoint), Add(q, {0, -2, 0}), 1e-5, "down the reach");
    float hw, hh;
    p.mpCamera->GetViewWindow(hw, hh);
    EXPECT_EQ(hw, 1.0f);
    EXPECT_EQ(hh, 1.0f);
    EXPECT_EQ(p.mpTexture, &common);
    EXPECT_EQ(p.mpCamera->GetHGCamera().mpColorTarget, nullptr);
    ExpectNear(Of(p.mpCamera->GetTransfo()->GetLMatrix().GetRight()), {1, 0, 0}, 1e-6, "Z x at");
    EXPECT_FLOAT_EQ(p.mafColor[1], 0.2f);
    EXPECT_FLOAT_EQ(p.mafColor[3], 1.0f);
    // An object in a clipping band with flag 0x10 gets none; without a common texture there is none either.
    o->muiCurrentClipFlags |= 0x10;
    Prepare();
    EXPECT_EQ(goShadowMgr.GetTextureShadowCount(), 0u);
    o->muiCurrentClipFlags &= ~0x10u;
    options.mpTexture = nullptr;
    goShadowMgr.SetShadowDropdownOptions(options);
    Prepare();
    EXPECT_EQ(goShadowMgr.GetTextureShadowCount(), 0u);
}

TEST_F(ShadowMgrTest, TheFadeOfAPositionalLightFollowsTheDistanceBeyondTheFadeStart)
{
    struct Case
    {
        double distance, radius;
        float fadeStart;
        double factor;
    };
    const Case cases[] = {
        {3.0, 10.0, 1.0f, 1.0}, {10.0, 10.0, 1.0f, 0.0}, {5.0, 10.0, 0.0f, 0.5}, {7.5, 10.0, 0.5f, 0.5},
        {2.0, 10.0, 0.5f, 1.0}, {12.0, 10.0, 0.5f, 0.0},
    };
    for (const Case& c : cases)
    {
        EFProjectorMgr::sEFProjection p = {};
        p.mafColor[0] = p.mafColor[1] = p.mafColor[2] = 0.4f;
        p.mafColor[3] = 1.0f;
        ShadowParams_ params = {};
        params.mfFadeRatio = c.fadeStart;
        const DTVector3d light(0.0f, 0.0f, 0.0f), object((float)c.distance, 0.0f, 0.0f);
        EFShadowMgr::AdjustShadowIntensity(&p, &params, &light, (float)c.radius, &object);
        EXPECT_NEAR(p.mafColor[0], 0.4 * c.factor, 1e-6) << c.distance << " " << c.fadeStart;
        EXPECT_NEAR(p.mafColor[3], c.factor, 1e-6);
    }
}

TEST_F(ShadowMgrTest, ACameraHoldsEightTextureAndSixtyFourStencilShadowsAndSaysSoOnce)
{
    database::GameObjectInstance* o = Caster("plain0", EFShadowMgr::kTexture | EFShadowMgr::kDropDownSilhouette);
    for (int i = 0; i < 9; ++i)
    {
        goShadowMgr.AddCaster(o);  // ten records of the same object
    }
    Prepare();
    EXPECT_EQ(goShadowMgr.GetTextureShadowCount(), 8u);
    EXPECT_EQ(HGProjectorMgr_BC::GetProjectorsCount(), 8u);
    // Newest first: the records with the highest indices are the ones prepared.
    for (uint32_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(goShadowMgr.GetShadowEntry(i).mProjection.muiCasterIndex, 9u - i);
    }
    const size_t first = gReports.find("8 texture shadows");
    EXPECT_NE(first, std::string::npos) << gReports;
    Prepare();
    EXPECT_EQ(gReports.find("8 texture shadows", first + 1), std::string::npos) << "said once";

    o->mShadowParams.muiMode = EFShadowMgr::kStencil | EFShadowMgr::kTexture | EFShadowMgr::kDropDown;
    for (int i = 0; i < 60; ++i)
    {
        goShadowMgr.AddCaster(o);
    }
    Prepare();
    EXPECT_EQ(goShadowMgr.GetTextureShadowCount(), 0u) << "stencil wins over texture";
    EXPECT_EQ(goShadowMgr.GetStencilShadowCount(), 64u);
    EXPECT_NE(gReports.find("64 stencil shadows"), std::string::npos);
    const EFShadowMgr::sStencilShadowEntry& s = goShadowMgr.GetStencilEntry(0);
    EXPECT_EQ(s.muiMode, 1u);
    EXPECT_EQ(s.mfLength, 2.0f);
    ExpectNear(Of(s.mDirection), {0, -1, 0}, 1e-6, "drop-down direction");
    EXPECT_EQ(s.muiCount, 1u);
}

TEST_F(ShadowMgrTest, DamagedShadowParametersCastNothingAndSaySo)
{
    struct Case
    {
        uint32_t texels;
        float reach;
        float direction[3];
        const char* report;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {100, 2.0f, {0, -1, 0}, "64, 128 or 256"},
        {128, 0.0f, {0, -1, 0}, "reach is not positive"},
        {128, nan, {0, -1, 0}, "reach is not positive"},
        {128, 2.0f, {0, 0, 0}, "direction is zero"},
        {128, 2.0f, {nan, -1, 0}, "direction is zero"},
    };
    database::GameObjectInstance* o = Caster("plain0", EFShadowMgr::kTexture | EFShadowMgr::kDropDownSilhouette);
    for (const Case& c : cases)
    {
        EFShadowMgr fresh;  // messages are said once per manager
        o->mShadowParams.muiParam4 = c.texels;
        o->mShadowParams.mfParam2 = c.reach;
        std::memcpy(o->mShadowParams.mfDirection, c.direction, sizeof(c.direction));
        gReports.clear();
        fresh.AddCaster(o);
        goProjectorMgr.Update();
        fresh.Update(nullptr, *mCamera);
        EXPECT_EQ(fresh.GetTextureShadowCount(), 0u) << c.report;
        EXPECT_EQ(HGProjectorMgr_BC::GetProjectorsCount(), 0u) << c.report;
        EXPECT_NE(gReports.find(c.report), std::string::npos) << gReports;
        fresh.RemoveCaster(o);
        fresh.Terminate();
    }
}

TEST_F(ShadowMgrTest, StencilSlotsKeepTheModelsWhoseEnlargedSphereMayBeSeen)
{
    database::GameObjectInstance* a = Placed("plain0");
    database::GameObjectInstance* b = Placed("glass0");
    database::GameObjectInstance* group[2] = {a, b};
    goShadowMgr.GroupShadows(2, group);
    EFShadowMgr::sObjectEntry* caster = goShadowMgr.GetCasters();
    EFShadowMgr::sStencilShadowEntry e;
    // Along +z from the camera both are in view; turned away (the camera looks along -z) neither is.
    goShadowMgr.ClipStencilShadowObjects(&e, caster, mCamera, 1, 0.0f, DTVector3d(0, -1, 0), DTVector3d(0, 0, 0));
    EXPECT_EQ(e.muiCount, 2u);
    EXPECT_EQ(e.mapModels[1], b->mpModel);
    EXPECT_EQ(e.muiClipWord, 0u) << "wholly inside the view";
    mCameraTransform.GetLMatrix().GetAt() = DTVector3d(0.0f, 0.0f, -1.0f);
    mCameraTransform.GetLMatrix().GetRight() = DTVector3d(-1.0f, 0.0f, 0.0f);
    mCameraTransform.SetDirty();
    goShadowMgr.ClipStencilShadowObjects(&e, caster, mCamera, 1, 0.0f, DTVector3d(0, -1, 0), DTVector3d(0, 0, 0));
    EXPECT_EQ(e.muiCount, 0u);
    // A long directional volume reaches back into the view: the sphere moves half the length along the
    // direction and grows by half of it.
    goShadowMgr.ClipStencilShadowObjects(&e, caster, mCamera, 1, 200.0f, DTVector3d(0, 0, -1), DTVector3d(0, 0, 0));
    EXPECT_EQ(e.muiCount, 2u);
    EXPECT_NE(e.muiClipWord & 0x8000u, 0u) << "it crosses the view's planes";
}

TEST_F(ShadowMgrTest, AFramePreparesTheProjectionsAndDrawsTheSilhouetteIntoTheShadowTexture)
{
    Caster("plain0", EFShadowMgr::kTexture | EFShadowMgr::kDropDownSilhouette);
    EFProjector* projector = goProjectorMgr.CreateProjector();
    projector->SetTexture(Texture("t0"));
    Graphics().ActivateCamera(mCamera->GetHandle(), true);
    // A frame as the engine runs it: the world culls for the active cameras, then the frame is drawn.
    const EFDeltaTime times = {0.02f, 0.02f, 0.02f, 1.0f};
    mpWorld->mWorld->PreRender(times);
    Graphics().Render(0.02f);
    mpWorld->mWorld->PostRender();

    // Logic's projector first, then the caster's shadow, in the graphics layer's list of the frame.
    ASSERT_EQ(HGProjectorMgr_BC::GetProjectorsCount(), 2u);
    EXPECT_EQ(HGProjectorMgr_BC::mProjectorEntries[0].mpTexture, Texture("t0"));
    ASSERT_EQ(goShadowMgr.GetTextureShadowCount(), 1u);
    HGTexture* shadow = goShadowMgr.GetShadowEntry(0).mProjection.mpTexture;
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(HGProjectorMgr_BC::mProjectorEntries[1].mpTexture, shadow);
    // The frame's shadow phase drew the silhouette camera's view and copied it into the texture.
    uint32_t copies = 0;
    for (const platform::gx::Command& c : platform::gx::LastFrameCommands())
    {
        copies += c.name == "GXCopyTex" && !c.args.empty() &&
                  c.args[0] == platform::gx::LoggedPointer(shadow->GetPixels(false));
    }
    EXPECT_EQ(copies, 1u);
}

TEST_F(ShadowMgrTest, LogicSetsTheStencilOptionsAndTheCommonDropDownTextureThroughTheGraphicsTable)
{
    // The world of the fixture filled the tables.
    const ApiGraphics_& g = *reinterpret_cast<const ApiGraphics_*>(gApiGraphics);
    _sStencilShadowsOptions in = {0xFFu, 0, {0.1f, 0.2f, 0.3f, 0.4f}};
    const float strength = 0.375f;
    std::memcpy(&in.muiStrength, &strength, 4);
    g.SetStencilShadowsOptions(&in);
    EFShadowMgr::sEFStencilShadowsOptions stored;
    goShadowMgr.GetStencilShadowsOptions(stored);
    EXPECT_EQ(stored.muiFlags, 0x3u) << "bits other than 0x1 and 0x2 are dropped";
    EXPECT_EQ(stored.mfStrength, 0.375f);
    EXPECT_EQ(stored.mColor.b, 0.3f);
    _sStencilShadowsOptions out = {};
    EXPECT_EQ(g.GetStencilShadowsOptions(&out), 0);
    EXPECT_EQ(out.muiFlags, 0x3u);
    EXPECT_EQ(out.muiStrength, in.muiStrength);
    EXPECT_EQ(out.mColor.mfAlpha, 0.4f);

    const _sShadowDropdownOptions common = {TextureId("t0")};
    g.SetShadowDropdownOptions(&common);
    EFShadowMgr::sEFShadowDropdownOptions dropdown;
    goShadowMgr.GetShadowDropdownOptions(dropdown);
    EXPECT_EQ(dropdown.mpTexture, Texture("t0"));
    _sShadowDropdownOptions read = {};
    g.GetShadowDropdownOptions(&read);
    EXPECT_EQ(read.muiTexture, TextureId("t0"));
    const _sShadowDropdownOptions none = {0};
    g.SetShadowDropdownOptions(&none);
    g.GetShadowDropdownOptions(&read);
    EXPECT_EQ(read.muiTexture, 0u);
    // Null records and the shadow-map entries of other platforms do nothing.
    g.SetStencilShadowsOptions(nullptr);
    g.ActivateShadowMap(1, nullptr);
    g.GenerateShadowmap(nullptr);
    goShadowMgr.GetStencilShadowsOptions(stored);
    EXPECT_EQ(stored.mfStrength, 0.375f);
}

namespace
{
// A run-time light of the test's own, registered with the world's light manager while it lives.
class TestLight : public database::LightInstance
{
public:
    TestLight(uint32_t index, database::LightType_e_ type, const DTMatrix& place, float radius)
        : database::LightInstance(kRuntimeIdBase | (0x800 + index), nullptr, type, false)
    {
        GetTransfo()->GetLMatrix() = place;
        GetTransfo()->SetDirty();
        SetRadius(radius);
        SetLightFlags(0x20);  // casts shadows
    }
};
}  // namespace

TEST_F(ShadowMgrTest, LightCastShadowsPlaceTheirCamerasOnTheLightsFrustum)
{
    database::GameObjectInstance* o = Caster("plain0", EFShadowMgr::kTexture | EFShadowMgr::kLightCast);
    o->mShadowParams.mfParam10 = 5.0f;  // cast reach
    double r;
    const V3 m = Sphere(o, r);
    // A point light above and to the side of the caster, and a directional one along a slanted "at" row.
    DTMatrix point = DTMatrix::Identity();
    point.GetPos() = DTVector3d((float)m.x + 2.0f, (float)m.y + 6.0f, (float)m.z - 1.0f);
    DTMatrix sun = DTMatrix::Identity();
    sun.EulerToMatrix(DTVector3d(1.1f, 0.3f, 0.0f));
    TestLight lamp(1, HGLight_BC::kPoint, point, 20.0f);
    TestLight far(2, HGLight_BC::kPoint, point, 1.0f);  // does not reach the caster
    TestLight daylight(3, HGLight_BC::kDirectional, sun, 0.0f);
    goProjectorMgr.Update();
    goShadowMgr.Update(&*gpoEFLightMgr, *mCamera);
    ASSERT_EQ(goShadowMgr.GetTextureShadowCount(), 2u);
    bool sawPerspective = false, sawParallel = false;
    for (uint32_t i = 0; i < 2; ++i)
    {
        const EFProjectorMgr::sEFProjection& p = goShadowMgr.GetShadowEntry(i).mProjection;
        const DTMatrix& w = p.mpCamera->GetTransfo()->GetLMatrix();
        float hw, hh;
        p.mpCamera->GetViewWindow(hw, hh);
        if (p.mpCamera->GetCameraProjection() == EGPROJECTION_PERSPECTIVE)
        {
            sawPerspective = true;
            // The cone from the light that touches the caster's sphere.
            const V3 l = Of(point.GetPos()), v = Sub(m, l);
            const double d2 = Dot(v, v);
            ExpectNear(Of(w.GetPos()), l, 1e-5, "at the light");
            ExpectNear(Of(w.GetAt()), Unit(v), 1e-5, "towards the caster");
            EXPECT_NEAR(hw, r / std::sqrt(d2 - r * r), 1e-5);
            EXPECT_EQ(hw, hh);
            ExpectNear(Of(p.mOrigin), Sub(m, Mul(Unit(v), r)), 1e-4, "S = M - at R");
            ExpectNear(Of(p.mFarPoint), Add(Sub(m, Mul(Unit(v), r)), Mul(Unit(v), 5.0)), 1e-4, "E = S + at h");
            // Inside the radius with the default fade start of 1: the colour stays.
            EXPECT_FLOAT_EQ(p.mafColor[0], 0.2f);
        }
        else
        {
            sawParallel = true;
            const V3 d = Of(sun.GetAt());
            ExpectNear(Of(w.GetAt()), Unit(d), 1e-5, "along the light");
            ExpectNear(Of(p.mOrigin), Sub(m, Mul(d, r)), 1e-4, "behind the caster");
            EXPECT_NEAR(hw, r, 1e-5);
        }
        EXPECT_EQ(p.mpCamera->GetHGCamera().mpColorTarget, p.mpTexture);
    }
    EXPECT_TRUE(sawPerspective);
    EXPECT_TRUE(sawParallel);

    // The average of the two reaching lights: the point light weighs 7 I (1 + cos(pi d^2 / r^2)) / 2.
    DTVector3d average;
    const DTVector3d at = o->mpModel->GetTransfo()->GetWMatrix().GetPos();
    ASSERT_EQ(goShadowMgr.CalculateAverageCastedShadowDirection(at, average), 1u);
    const V3 v = Sub(Of(at), Of(point.GetPos()));
    const double d2 = Dot(v, v), pi = 3.14159265358979323846;
    const double x = std::floor(pi * d2 / 400.0 * 256.0 / pi) * pi / 256.0;
    const double w = 7.0 * (1.0 + std::cos(x)) / 2.0;
    const V3 expected = Mul(Add(Mul(Unit(v), w), Of(sun.GetAt())), 1.0 / (w + 1.0));
    ExpectNear(Of(average), expected, 2e-3, "weighted average");
}

namespace
{
// A floor (an 8 x 8 square at y = 0, grey, receiving shadows) and a drone over it (a 0.8-wide box at
// height 1.2 casting a dropped silhouette shadow, as the demo's drones do), seen from above at 45 degrees.
const float kDroneHeight = 1.2f;
const uint8_t kFloorGrey = 0xC0;

lub::ModelPartDesc Quads(const std::vector<float>& positions, const std::string& texture)
{
    lub::ModelPartDesc p;
    p.mKind = 1;
    p.mJoints = {0};
    lub::MaterialDesc m;
    m.mCulling = 2;  // none
    if (!texture.empty())
    {
        m.mLayers.push_back(lub::MaterialDesc::Layer());
        m.mLayers.back().mTexture = texture;
    }
    p.mSurface.mMaterials.push_back(m);
    lub::MeshDesc mesh;
    mesh.mFormat = kHGVertexTexCoord0;
    mesh.mPositions = positions;
    for (size_t v = 0; v < positions.size() / 3; ++v)
    {
        mesh.mTexCoords0.insert(mesh.mTexCoords0.end(), {float(v % 2), float((v / 2) % 2)});
    }
    // One strip per quad of four vertices.
    for (uint16_t q = 0; q < positions.size() / 12; ++q)
    {
        mesh.mStrips.push_back({uint16_t(4 * q), uint16_t(4 * q + 1), uint16_t(4 * q + 2), uint16_t(4 * q + 3)});
    }
    p.mSurface.mMeshes.push_back(mesh);
    return p;
}

void AddFloorAndDrone(lub::LoadUnitBuilder& lu)
{
    std::vector<uint8_t> grey(8 * 8 * 4, kFloorGrey);
    lub::AddTexture(lu, "grey", 8, 8, 4, GX_TF_RGBA8, lub::TileTexels(grey, 8, 8, GX_TF_RGBA8));
    lub::ModelDesc floor;
    floor.mJoints = {modeltest::Joint("root", 0xFFFF, 0, 0, 0, 0.0f)};
    floor.mLevels = {{Quads({-4, 0, -4, 4, 0, -4, -4, 0, 4, 4, 0, 4}, "grey")}};
    floor.mSphere[3] = 6.0f;
    lub::ModelDesc drone;
    drone.mJoints = floor.mJoints;
    const float h = 0.4f;
    std::vector<float> box;
    for (float y : {-h, h})  // bottom and top
    {
        box.insert(box.end(), {-h, y, -h, h, y, -h, -h, y, h, h, y, h});
    }
    for (float x : {-h, h})  // the sides
    {
        box.insert(box.end(), {x, -h, -h, x, h, -h, x, -h, h, x, h, h});
    }
    for (float z : {-h, h})
    {
        box.insert(box.end(), {-h, -h, z, h, -h, z, -h, h, z, h, h, z});
    }
    drone.mLevels = {{Quads(box, "")}};
    drone.mShadowLevel = 0;
    drone.mSphere[3] = 0.7f;
    lub::AddModel(lu, "floor", floor);
    lub::AddModel(lu, "drone", drone);
    const std::pair<const char*, uint32_t> defs[] = {{"floor", 0x80000000u}, {"drone", 0x12u}};
    for (const auto& d : defs)
    {
        lub::GameObjectDefinitionDesc def;
        def.mModels = {d.first};
        def.mShadowMode = d.second;
        def.mGameObjFlags = d.second == 0x12u ? 0u : database::GameObjectInstance::kFlagShadowReceiver;
        lub::AddGameObjectDefinition(lu, std::string(d.first) + "def", def);
        lub::AddGameObjectDefinitionProxy(lu, std::string(d.first) + "def", std::string(d.first) + "def");
        lub::GameObjectInstanceDesc placed;
        placed.mProxy = std::string(d.first) + "def";
        placed.mGameObjFlags = def.mGameObjFlags;
        placed.mMatrix[13] = d.second == 0x12u ? kDroneHeight : 0.0f;
        lub::AddGameObjectInstance(lu, std::string(d.first) + "0", placed);
    }
}

EFWorldRenderer* gpShadowWorld = nullptr;
// A frame's phases up to the game objects, without the display copy (which clears the frame buffer).
long ShadowFrame(const EFLogicCallbackData*, void*)
{
    EFGraphicsMgr& g = *gpoGraphicsMgr;
    g.ClearRender();
    g.BeginRender();
    gpShadowWorld->PrepareRender(*g.mpoRenderCamera);
    g.GenerateDropdownShadows();
    g.RenderOpaqueGameObjects(~0ull);
    g.FlushShadowTextures();
    g.EndRender();
    return 0;
}

class ShadowFrameTest : public testutil::SceneTest
{
protected:
    void SetUp() override
    {
        database::DatabaseManager::DestroyInstance();
        SceneTest::SetUp();
        mpSavedWork = memory::gpWorkMemory;
        memory::gpWorkMemory = &mWork;
        InstallModelInstanceSeams(true);
        goShadowMgr.Initialize();
        mpWorld.reset(new gotest::TestWorld(0, {}, 64, &AddFloorAndDrone, 1u << 20));
        mpWorld->mWorld->SetCameraSource(&Graphics());
        mpRenderer.reset(new EFWorldRenderer(*mpWorld->mWorld));
        Graphics().SetWorldRenderer(mpRenderer.get());
        gpShadowWorld = mpRenderer.get();
        const unsigned long camera = Graphics().CreateCamera(&mEye);
        DTMatrix& m = mEye.GetLMatrix();
        const float c = std::sqrt(0.5f);
        m = DTMatrix::Identity();
        m[1][1] = c, m[1][2] = c;   // up
        m[2][1] = -c, m[2][2] = c;  // at: down and along +z
        m.GetPos() = DTVector3d(0.0f, 6.0f, -6.0f);
        mEye.SetDirty();
        Graphics().GetCamera(camera)->SetClipPlanes(0.5f, 100.0f);
        Graphics().ActivateCamera(camera, true);
    }
    void TearDown() override
    {
        EFGraphicsMgr::SetCallbackRunner(nullptr);
        Graphics().SetRenderCB(nullptr, 0);
        while (goShadowMgr.GetCasters() != nullptr)
        {
            goShadowMgr.RemoveCaster(goShadowMgr.GetCasters()->mapObjects[0]);
        }
        goShadowMgr.Terminate();
        goProjectorMgr.Terminate();
        Graphics().SetWorldRenderer(nullptr);
        gpShadowWorld = nullptr;
        mpRenderer.reset();
        mpWorld.reset();
        InstallModelInstanceSeams(false);
        memory::gpWorkMemory = mpSavedWork;
        SceneTest::TearDown();
    }
    // The world's culling, then the frame's shadow and game-object phases; the frame buffer as drawn.
    void Frame()
    {
        database::GameObjectInstance director(0x2A000001);
        EFGraphicsMgr::SetCallbackRunner(&ShadowFrame);
        Graphics().SetRenderCB(&director, 0);
        const EFDeltaTime times = {0.02f, 0.02f, 0.02f, 1.0f};
        mpWorld->mWorld->PreRender(times);
        Graphics().Render(0.02f);
        mpWorld->mWorld->PostRender();
        Graphics().SetRenderCB(nullptr, 0);
        GXDrawDone();
    }
    // Where a world point lands in the 640 x 456 frame (the camera's view window is 0.5 x 0.4 per unit
    // of distance, x to the right, y down).
    static void ToScreen(double x, double y, double z, double& sx, double& sy)
    {
        const double c = std::sqrt(0.5), px = x, py = y - 6.0, pz = z + 6.0;
        const double right = px, up = c * py + c * pz, at = -c * py + c * pz;
        sx = 320.0 + right / at / 0.5 * 320.0;
        sy = 228.0 - up / at / 0.4 * 228.0;
    }
    static double Grey(double x, double y, double z)
    {
        double sx, sy;
        ToScreen(x, y, z, sx, sy);
        const uint32_t c = platform::gx::EfbPixel((uint32_t)sx, (uint32_t)sy);
        return ((c >> 24) + ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF)) / 3.0;
    }

    DTTransfo mEye;
    std::unique_ptr<gotest::TestWorld> mpWorld;
    std::unique_ptr<EFWorldRenderer> mpRenderer;
    std::vector<uint8_t> mWorkBytes = std::vector<uint8_t>(1u << 20);
    DTAlignedWorkMemory<1> mWork{mWorkBytes.data(), mWorkBytes.size()};
    DTAlignedWorkMemory<1>* mpSavedWork = nullptr;
};

// The drone's shadow on the floor under it, in the pixels: the floor is its grey where no shadow falls, and
// darker by the shadow's level (0.2 of full scale, taken away) straight under the drone, around the point
// below its centre but not beyond the drone's own width.
TEST_F(ShadowFrameTest, ADronesDroppedShadowDarkensTheFloorUnderIt)
{
    // The drone casts as one made from the demo's definition does (placed objects take no shadow mode).
    database::GameObjectInstance* drone =
        mpWorld->Get(gotest::ItemUid(UIDTYPE_GAME_OBJECT_INSTANCE, "drone0"));
    ASSERT_NE(drone, nullptr);
    drone->mShadowParams.muiMode = EFShadowMgr::kTexture | EFShadowMgr::kDropDownSilhouette;
    drone->mpModel->SetFlags(drone->mpModel->GetFlags() | EF3dObj::kFlagCastsShadows);
    goShadowMgr.AddCaster(drone);
    Frame();
    ASSERT_EQ(goShadowMgr.GetTextureShadowCount(), 1u);
    const double shadowed = kFloorGrey - 0.2 * 255.0;
    for (const double x : {0.0, 0.2, -0.2})
    {
        EXPECT_NEAR(Grey(x, 0.0, x), shadowed, 6.0) << "under the drone at " << x;
    }
    for (const double x : {1.5, -1.5, 3.0})
    {
        EXPECT_NEAR(Grey(x, 0.0, 0.0), kFloorGrey, 4.0) << "beside the drone at " << x;
    }
    // (The drone itself hides the floor at z 1.5 from this camera.)
    for (const double z : {-1.5, 3.0})
    {
        EXPECT_NEAR(Grey(0.0, 0.0, z), kFloorGrey, 4.0) << "before or behind the drone at " << z;
    }
}
}  // namespace
