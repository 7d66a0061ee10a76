// The texture fader over the model scene's objects: the two values against a double-precision model of the
// fade over time (before its start, clamped past its ends, after it), the slots and levels a request fills,
// reuse of an entry, the end of a fade (the target kept, notification 19), a fade whose texture goes, bad
// requests, and a fade drawn by a frame of the world.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Kernel/HKAssembly_BC.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/framework/Graphics/EFTexFader.h"
#include "Engine/framework/Graphics/TextureDictionary.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/ModelInstance/ModelScene_testutil.h"
#include "Engine/framework/Notification/EFNotificationMgr.h"
#include "Platform/OS/OS.h"

namespace
{
using modeltest::ModelSceneTest;

const uint32_t kFadeState = 0x40;

std::string gReports;
void Capture(const char* text)
{
    gReports += text;
}
std::string TakeReports()
{
    std::string r;
    r.swap(gReports);
    return r;
}

class TexFaderTest : public ModelSceneTest
{
protected:
    void SetUp() override
    {
        // Other tests of this folder leave a database made without load memory: the world is built anew.
        database::DatabaseManager::DestroyInstance();
        ModelSceneTest::SetUp();
        mpSavedRegistry = EFNotificationMgr::GetEngineRegistry();
        EFNotificationMgr::SetEngineRegistry(&mRegistry);
        gsEnds = 0;
        gsLastValue = 0;
        gReports.clear();
        platform::os::SetReportSink(&Capture);
    }
    void TearDown() override
    {
        platform::os::SetReportSink(nullptr);
        HKAssembly_BC::Terminate();
        mFader.Terminate();
        EFNotificationMgr::SetEngineRegistry(mpSavedRegistry);
        ModelSceneTest::TearDown();
    }
    _sTexFaderParams Request(float duration, float a0, float a1, float b0, float b1, uint32_t flags = 0) const
    {
        _sTexFaderParams p = {};
        p.muiFlags = flags;
        p.mfDuration = duration;
        p.mauiTextureIds[0] = TextureId("t0");
        p.mauiTargetIds[0] = TextureId("t1");
        p.mfStartA = a0, p.mfEndA = a1, p.mfStartB = b0, p.mfEndB = b1;
        p.muiNotificationValue = 77;
        return p;
    }
    // The records BeginFade gives for level 0.
    unsigned long Records(EF3dObj& m, sEFTexFaderMaterialData* out, unsigned long capacity = 8)
    {
        unsigned long n = 0;
        mFader.BeginFade(&m, 0, out, &n, capacity);
        return n;
    }
    static long OnEnd(const EFLogicCallbackData*, void* value)
    {
        ++gsEnds;
        gsLastValue = (uint32_t)reinterpret_cast<uintptr_t>(value);
        return 0;
    }
    void ListenForEnds(const database::GameObjectInstance& o)
    {
        mRegistry.RegisterNotify(EF_NOTIFY_TEXTURE_FADE_END, o.GetUid(), o.GetUid(), &OnEnd, nullptr);
    }

    EFTexFader mFader;
    EFNotificationMgr mRegistry;
    EFNotificationMgr* mpSavedRegistry = nullptr;
    static int gsEnds;
    static uint32_t gsLastValue;
};
int TexFaderTest::gsEnds = 0;
uint32_t TexFaderTest::gsLastValue = 0;

const EFDeltaTime Step(float dt)
{
    return EFDeltaTime{dt, dt, dt, 1.0f};
}

// The values drawing sees over a fade's steps, against the fade modelled in double precision: each step
// adds rate x dt until the duration is reached (then the end values), each draw clamps into [0, 1] and
// keeps the clamp. Runs that start below 0 (the fade shows nothing yet), end above 1, run downwards, and
// steps that overshoot the end.
TEST_F(TexFaderTest, ValuesFollowTheRunsClampedForDrawingAndStopAtTheEnd)
{
    struct Case
    {
        float duration, a0, a1, b0, b1, step;
        int steps;
    };
    const Case cases[] = {
        {1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.25f, 6},   // the Part's run: 0.25, 0.5, 0.75, 1.0, then held
        {1.0f, 0.0f, 2.0f, 0.5f, 0.5f, 0.25f, 5},   // passes 1.0 half-way: drawing reports 1.0 from there
        {2.0f, -1.0f, 1.0f, 0.0f, 1.0f, 0.5f, 6},   // below 0 at the start
        {0.7f, 1.0f, 0.0f, 0.2f, 0.9f, 0.3f, 4},    // the last step overshoots the duration
    };
    EF3dObj& m = Model("plain0");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "duration " << c.duration << " A " << c.a0 << ".." << c.a1);
        const _sTexFaderParams p = Request(c.duration, c.a0, c.a1, c.b0, c.b1);
        ASSERT_TRUE(mFader.FadeTo(&m, &p));
        const double rateA = (double(c.a1) - c.a0) / c.duration, rateB = (double(c.b1) - c.b0) / c.duration;
        double a = c.a0, b = c.b0, elapsed = 0.0;
        auto clamp = [](double v) { return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; };
        for (int s = 0; s <= c.steps; ++s)
        {
            if (s > 0)
            {
                mFader.Update(Step(c.step));
                if (elapsed < c.duration)
                {
                    a += rateA * c.step, b += rateB * c.step, elapsed += c.step;
                    if (elapsed >= c.duration - 1e-6)
                    {
                        a = c.a1, b = c.b1, elapsed = c.duration;
                    }
                }
            }
            a = clamp(a), b = clamp(b);
            sEFTexFaderMaterialData r[8];
            ASSERT_EQ(Records(m, r), 1u);
            EXPECT_NEAR(r[0].mfValueA, a, 1e-5) << "step " << s;
            EXPECT_NEAR(r[0].mfValueB, b, 1e-5) << "step " << s;
            EXPECT_EQ(r[0].mpSource, Texture("t0"));
            EXPECT_EQ(r[0].mpTarget, Texture("t1"));
            EXPECT_NE(r[0].mpMaterial, nullptr);
        }
        EXPECT_FLOAT_EQ(mFader.GetHead()->mfElapsed, c.duration) << "finished, elapsed held at the duration";
        mFader.DestroyEntry(&m);
        EXPECT_EQ(mFader.GetEntryCount(&m), 0u);
    }
}

TEST_F(TexFaderTest, APausableFadeHoldsWhileTheWorldIsPausedAndScaledOwnersRunOnScaledTime)
{
    EF3dObj& m = Model("plain0");
    _sTexFaderParams p = Request(1.0f, 0.0f, 1.0f, 0.0f, 1.0f, EFTexFader::kPausable);
    ASSERT_TRUE(mFader.FadeTo(&m, &p));
    mpWorld->mWorld->SetGlobalPauseFlag(16);
    mFader.Update(Step(0.25f));
    EXPECT_EQ(mFader.GetHead()->mfValueA, 0.0f);
    mpWorld->mWorld->ResetGlobalPauseFlag(16);
    mFader.Update(Step(0.25f));
    EXPECT_FLOAT_EQ(mFader.GetHead()->mfValueA, 0.25f);
    // An owner on scaled time takes the frame time times the speed factor.
    Placed("plain0")->SetGameObjFlags(Placed("plain0")->GetGameObjFlags() | database::GameObjectInstance::kFlagScaledTime);
    mFader.Update(EFDeltaTime{0.25f, 0.125f, 0.25f, 0.5f});
    EXPECT_FLOAT_EQ(mFader.GetHead()->mfValueA, 0.375f);
}

// Texture ids {t0, t1, 0, t2, t0}: slots 0 and 1 only, the fade state on levels 0 and 1 only; a material
// is found by the texture its first layer shows (the rig's level 0 shows t0 first, t1 only second).
TEST_F(TexFaderTest, ARequestFillsTheSlotsUpToItsFirstZeroIdAndThoseLevelsOnly)
{
    EF3dObj& rig = Model("rig0");
    _sTexFaderParams p = Request(1.0f, 0.0f, 1.0f, 0.0f, 1.0f);
    const uint32_t ids[5] = {TextureId("t0"), TextureId("t1"), 0, TextureId("t2"), TextureId("t0")};
    for (int i = 0; i < 5; ++i)
    {
        p.mauiTextureIds[i] = ids[i];
        p.mauiTargetIds[i] = TextureId("t2");
    }
    ASSERT_TRUE(mFader.FadeTo(&rig, &p));
    EXPECT_NE(rig.GetLodObjState(0) & kFadeState, 0u);
    EXPECT_NE(rig.GetLodObjState(1) & kFadeState, 0u);
    EXPECT_EQ(rig.GetLodObjState(2) & kFadeState, 0u);
    const EFTexFader::Entry& e = *mFader.GetHead();
    EXPECT_EQ(e.mapMaterials[0], EFTexFader::FindMaterial(&rig, TextureId("t0")));
    ASSERT_NE(e.mapMaterials[0], nullptr);
    EXPECT_EQ(e.mapMaterials[0]->maLayers[0].mpTexture, Texture("t0"));
    EXPECT_EQ(e.mapMaterials[1], nullptr) << "no material shows t1 in its first layer";
    EXPECT_EQ(e.mapSources[1], Texture("t1"));
    EXPECT_EQ(e.mapSources[3], nullptr) << "slots after the first 0 are left";
    EXPECT_EQ(e.mapTargets[0], Texture("t2"));
}

TEST_F(TexFaderTest, ARequestForTheTextureTheFirstMaterialShowsReusesItsEntry)
{
    EF3dObj& m = Model("plain0");
    _sTexFaderParams p = Request(1.0f, 0.0f, 1.0f, 0.0f, 1.0f);
    ASSERT_TRUE(mFader.FadeTo(&m, &p));
    mFader.Update(Step(0.5f));
    p.mfStartA = 0.1f;
    ASSERT_TRUE(mFader.FadeTo(&m, &p));
    EXPECT_EQ(mFader.GetEntryCount(&m), 1u);
    EXPECT_EQ(mFader.GetHead()->mfElapsed, 0.0f) << "restarted";
    EXPECT_EQ(mFader.GetHead()->mfValueA, 0.1f);
    p.mauiTextureIds[0] = TextureId("t2");  // no material shows it: another entry
    ASSERT_TRUE(mFader.FadeTo(&m, &p));
    EXPECT_EQ(mFader.GetEntryCount(&m), 2u);
    sEFTexFaderMaterialData r[8];
    EXPECT_EQ(Records(m, r), 2u) << "one record per entry";
    EXPECT_EQ(r[0].mpMaterial, nullptr);
    EXPECT_EQ(Records(m, r, 1), 1u) << "no more records than the room given";
}

// Flags 3: at the first EndFade after the end the target stays for good, the entry and the fade state go
// and one notification 19 carries the request's value; flag 1 alone repeats it at every EndFade; a zero
// duration ends at the first EndFade with the start values.
TEST_F(TexFaderTest, FinishedFadesKeepTheTargetAndNotifyAsTheirFlagsSay)
{
    EF3dObj& m = Model("plain0");
    ListenForEnds(*Placed("plain0"));
    sHGMaterial* material = EFTexFader::FindMaterial(&m, TextureId("t0"));
    ASSERT_NE(material, nullptr);
    _sTexFaderParams p = Request(0.5f, 0.0f, 1.0f, 0.0f, 1.0f, EFTexFader::kNotifyAtEnd | EFTexFader::kKeepTarget);
    ASSERT_TRUE(mFader.FadeTo(&m, &p));
    mFader.EndFade(&m, 0);
    mRegistry.FlushNotification();
    EXPECT_EQ(gsEnds, 0) << "not finished yet";
    mFader.Update(Step(0.5f));
    mFader.EndFade(&m, 0);
    mRegistry.FlushNotification();
    EXPECT_EQ(gsEnds, 1);
    EXPECT_EQ(gsLastValue, 77u);
    EXPECT_EQ(material->maLayers[0].mpTexture, Texture("t1")) << "the target stays";
    EXPECT_EQ(mFader.GetEntryCount(&m), 0u);
    EXPECT_EQ(m.GetLodObjState(0) & kFadeState, 0u);
    mFader.EndFade(&m, 0);
    mRegistry.FlushNotification();
    EXPECT_EQ(gsEnds, 1);

    material->maLayers[0].mpTexture = Texture("t0");
    p = Request(0.0f, 0.3f, 1.0f, 0.6f, 1.0f, EFTexFader::kNotifyAtEnd);
    ASSERT_TRUE(mFader.FadeTo(&m, &p));
    mFader.Update(Step(0.5f));
    sEFTexFaderMaterialData r[8];
    ASSERT_EQ(Records(m, r), 1u);
    EXPECT_FLOAT_EQ(r[0].mfValueA, 0.3f) << "a zero duration never advances";
    for (int i = 0; i < 3; ++i)
    {
        mFader.EndFade(&m, 0);
    }
    mRegistry.FlushNotification();
    EXPECT_EQ(gsEnds, 4) << "without flag 2 the end repeats";
    EXPECT_EQ(mFader.GetEntryCount(&m), 1u);
    EXPECT_EQ(material->maLayers[0].mpTexture, Texture("t0"));
}

// A run-time texture the fade goes to is destroyed half-way: the fade ends there, the material still
// shows its own texture and the model's levels stop fading; nothing reads the freed texture later.
TEST_F(TexFaderTest, AFadeWhoseTextureIsDestroyedEndsCleanly)
{
    EF3dObj& m = Model("plain0");
    HGTexture* target = new HGTexture(0x42);
    graphics::TextureDictionary::GetInstance().AddTexture(target);
    _sTexFaderParams p = Request(1.0f, 0.0f, 1.0f, 0.0f, 1.0f);
    p.mauiTargetIds[0] = target->GetUid();
    ASSERT_TRUE(mFader.FadeTo(&m, &p));
    _sTexFaderParams other = Request(1.0f, 0.0f, 1.0f, 0.0f, 1.0f);
    EF3dObj& rig = Model("rig0");
    ASSERT_TRUE(mFader.FadeTo(&rig, &other));
    mFader.Update(Step(0.5f));
    sEFTexFaderMaterialData r[8];
    ASSERT_EQ(Records(m, r), 1u);
    ASSERT_EQ(r[0].mpTarget, target);
    EFTexFader* saved = gpoGraphicsMgr->mpoTexFader;
    gpoGraphicsMgr->mpoTexFader = &mFader;  // the fader the texture's destruction tells
    graphics::TextureDictionary::GetInstance().RemoveTexture(target);
    delete target;
    gpoGraphicsMgr->mpoTexFader = saved;
    EXPECT_EQ(Records(m, r), 0u);
    EXPECT_EQ(m.GetLodObjState(0) & kFadeState, 0u);
    EXPECT_EQ(EFTexFader::FindMaterial(&m, TextureId("t0"))->maLayers[0].mpTexture, Texture("t0"));
    EXPECT_EQ(mFader.GetEntryCount(&rig), 1u) << "fades of other textures go on";
    mFader.Update(Step(0.5f));
    mFader.EndFade(&m, 0);
}

TEST_F(TexFaderTest, BadRequestsAreRefusedWithAMessage)
{
    EF3dObj& m = Model("plain0");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        _sTexFaderParams p;
        EF3dObj* model;
    };
    _sTexFaderParams noTexture = Request(1.0f, 0.0f, 1.0f, 0.0f, 1.0f);
    noTexture.mauiTextureIds[0] = 0;
    const Case cases[] = {
        {"no model", Request(1.0f, 0.0f, 1.0f, 0.0f, 1.0f), nullptr},
        {"no texture", noTexture, &m},
        {"negative duration", Request(-1.0f, 0.0f, 1.0f, 0.0f, 1.0f), &m},
        {"duration not a number", Request(nan, 0.0f, 1.0f, 0.0f, 1.0f), &m},
        {"value not a number", Request(1.0f, nan, 1.0f, 0.0f, 1.0f), &m},
    };
    for (const Case& c : cases)
    {
        TakeReports();
        EXPECT_FALSE(mFader.FadeTo(c.model, &c.p)) << c.what;
        EXPECT_NE(TakeReports().find("EFTexFader"), std::string::npos) << c.what;
    }
    EXPECT_EQ(mFader.GetHead(), nullptr);
}

// Logic's entry fades the object's model through the graphics manager's fader; the world's frame then
// draws the faded part three times (its draw and the two faded passes) and once the fade is gone.
TEST_F(TexFaderTest, LogicsEntryStartsAFadeThatTheFrameDraws)
{
    Init_graphics();
    const ApiGraphics_& api = *reinterpret_cast<const ApiGraphics_*>(gApiGraphics);
    ASSERT_NE(api.TexFaderPlay, nullptr);
    const _sTexFaderParams p = Request(1.0f, 1.0f, 0.0f, 0.0f, 1.0f, EFTexFader::kKeepTarget);
    api.TexFaderPlay(Placed("plain0")->GetUid(), &p);
    api.TexFaderPlay(0x12345678, &p);  // no such object: nothing
    EFTexFader& fader = *gpoGraphicsMgr->mpoTexFader;
    ASSERT_EQ(fader.GetEntryCount(&Model("plain0")), 1u);

    const unsigned long camera = Graphics().CreateCamera(nullptr);
    DTTransfo* eye = Graphics().GetCamera(camera)->GetTransfo();
    eye->GetLMatrix().GetPos() = DTVector3d(0.0f, 1.0f, -5.0f);
    eye->SetDirty();
    Graphics().GetCamera(camera)->SetClipPlanes(0.5f, 100.0f);
    Graphics().ActivateCamera(camera, true);
    auto plainDraws = [&]()
    {
        const EFDeltaTime times = Step(0.02f);
        mpWorld->mWorld->PreRender(times);
        Graphics().Render(0.02f);
        mpWorld->mWorld->PostRender();
        uint32_t n = 0;
        for (const platform::gx::Command& c : platform::gx::LastFrameCommands())
        {
            n += c.name == "GXCallDisplayList" && c.args.size() > 2 && c.args[2] == modeltest::kPlainVertices;
        }
        return n;
    };
    EXPECT_EQ(plainDraws(), 3u);
    fader.Update(Step(1.0f));
    EXPECT_EQ(plainDraws(), 3u) << "the frame that ends the fade still draws it";
    EXPECT_EQ(fader.GetEntryCount(&Model("plain0")), 0u);
    EXPECT_EQ(EFTexFader::FindMaterial(&Model("plain0"), TextureId("t1")) != nullptr, true) << "t1 stays";
    EXPECT_EQ(plainDraws(), 1u);
    Graphics().DestroyCamera(camera);
}
}  // namespace
