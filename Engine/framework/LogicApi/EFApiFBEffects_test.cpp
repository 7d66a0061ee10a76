// gApiFBEffects through the table: model distortion and refraction in the registry and the levels'
// object states, the graphics manager's effect settings with their clamps, and refused records; and depth of
// field drawn from a render callback.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Libraries/H/Graphics/GraphicsTestUtil.h"
#include "Engine/Libraries/H/Graphics/HGTexture.h"
#include "Engine/Libraries/H/Kernel/LogicModuleTestUtil.h"
#include "Engine/framework/Graphics/EF3dObjEffectMgr.h"
#include "Engine/framework/Graphics/EFGraphicsMgr.h"
#include "Engine/framework/Graphics/TextureDictionary.h"
#include "Engine/framework/LogicApi/EFApiReport.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/ModelInstance/ModelScene_testutil.h"
#include "Platform/GX/GX.h"

namespace
{
// The table is raw storage, so the cast gives it its typed slots. Calls in the tests then go
// through the same function pointers that logic uses, which also checks that the slots are filled.
const ApiFBEffects_& Fx()
{
    return *reinterpret_cast<const ApiFBEffects_*>(gApiFBEffects);
}
using modeltest::ModelSceneTest;
using Effects = instance::EF3dObjEffectMgr;

// Only the red part of the first colour and the texture id vary between the records used here. The
// pointer member stays null, so the texture can only come from the id.
_sFBDistortion Distortion(float red, unsigned long texture)
{
    return _sFBDistortion{1, {red, 0.5f, 0.25f, 1.0f}, {0, 0, 0, 0}, nullptr, texture};
}
}  // namespace

// The steps build on each other: register, replace, remove, then refuse. The refusal checks need
// the empty registry left by the removals, because a null lookup only proves something when
// nothing was stored before.
TEST_F(ModelSceneTest, ModelDistortionAndRefractionAreRegisteredWithTheirLevelsStates)
{
    // Refusals are reported once per entry, so reports left by an earlier test would keep this
    // one's from appearing.
    ApiForgetReports();
    EF3dObj& model = Model("rig0");
    // The entries take the object's uid, while the registry is asked by the model that the object
    // owns, so both are kept.
    const unsigned long rig = Placed("rig0")->GetUid();
    const _sFBDistortion d = Distortion(0.75f, TextureId("t1"));
    // After the handle and a 0 come the last level L, the switch and the record. With L = 1 the
    // state bit goes to levels 0 and 1, and level 2 stays as it was.
    Fx().ActivateFrameBufferDistortion(rig, 0, 1, 1, &d);
    const Effects::sFBDistortion* stored = Effects::GetFBDistortionObject(&model);
    // An assertion that stops the test, since the next lines read through the pointer.
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->mafColor0[0], 0.75f);
    EXPECT_EQ(stored->mpTexture, Texture("t1")) << "the id becomes the dictionary's texture";
    EXPECT_NE(model.GetLodObjState(0) & EF3dObj::kStateDistortion, 0u);
    EXPECT_NE(model.GetLodObjState(1) & EF3dObj::kStateDistortion, 0u);
    EXPECT_EQ(model.GetLodObjState(2) & EF3dObj::kStateDistortion, 0u) << "levels 0 to L only";

    // Again for the same model: one entry, the second record's values.
    const _sFBDistortion d2 = Distortion(0.125f, 0);
    // Texture id 0 stands for no texture, so the stored pointer must go back to null and not keep
    // the first record's texture.
    Fx().ActivateFrameBufferDistortion(rig, 0, 1, 1, &d2);
    EXPECT_EQ(Effects::GetCount(EF3dObj::kStateDistortion), 1u);
    EXPECT_EQ(Effects::GetFBDistortionObject(&model)->mafColor0[0], 0.125f);
    EXPECT_EQ(Effects::GetFBDistortionObject(&model)->mpTexture, nullptr);

    // L at the level count registers the record and changes no level; off removes it.
    const _sFBRefraction r = {0, {1, 1, 1, 1}, {0, 0, 0, 0}, 0.3f, 0};
    // Three is this model's level count, so the registry entry appears while level 0's bit stays
    // clear: registry and level states are set separately.
    Fx().ActivateFrameBufferRefraction(rig, 0, 3, 1, &r);
    ASSERT_NE(Effects::GetFBRefractionObject(&model), nullptr);
    EXPECT_EQ(Effects::GetFBRefractionObject(&model)->mfParam, 0.3f);
    EXPECT_EQ(model.GetLodObjState(0) & EF3dObj::kStateRefraction, 0u);
    // Switching off needs no record, so null is accepted here; with the switch on, as further
    // below, null is refused.
    Fx().ActivateFrameBufferRefraction(rig, 0, 3, 0, nullptr);
    EXPECT_EQ(Effects::GetFBRefractionObject(&model), nullptr);
    // L = 2 spans levels 0 and 1, which were set with L = 1, so level 0's bit must be clear
    // afterwards.
    Fx().ActivateFrameBufferDistortion(rig, 0, 2, 0, nullptr);
    EXPECT_EQ(Effects::GetFBDistortionObject(&model), nullptr);
    EXPECT_EQ(model.GetLodObjState(0) & EF3dObj::kStateDistortion, 0u);

    // Bad records change nothing and say why; unknown objects do nothing.
    logictest::ReportCapture report;
    // One component that is not a number is enough to refuse the whole record.
    _sFBDistortion bad = Distortion(std::nanf(""), 0);
    Fx().ActivateFrameBufferDistortion(rig, 0, 1, 1, &bad);
    Fx().ActivateFrameBufferDistortion(rig, 0, 1, 1, nullptr);
    _sFBRefraction badScale = r;
    // The rest is a copy of the record accepted above, so only the infinite scale can cause the
    // refusal.
    badScale.mfScale = INFINITY;
    Fx().ActivateFrameBufferRefraction(rig, 0, 1, 1, &badScale);
    EXPECT_EQ(Effects::GetFBDistortionObject(&model), nullptr);
    EXPECT_EQ(Effects::GetFBRefractionObject(&model), nullptr);
    EXPECT_EQ(model.GetLodObjState(0) & (EF3dObj::kStateDistortion | EF3dObj::kStateRefraction), 0u);
    EXPECT_TRUE(report.Says("ActivateFrameBufferDistortion"));
    EXPECT_TRUE(report.Says("ActivateFrameBufferRefraction"));
    // The record is the valid one from the start and only the handle names no object, so the count
    // must stay 0.
    Fx().ActivateFrameBufferDistortion(0x2A7FF123, 0, 1, 1, &d);
    EXPECT_EQ(Effects::GetCount(EF3dObj::kStateDistortion), 0u);
}

TEST_F(ModelSceneTest, FrameBufferEffectSettingsAreStoredClampedOrRefused)
{
    ApiForgetReports();
    // The manager's fields are read directly, so the checks see what was stored and not what a
    // getter makes of it.
    EFGraphicsMgr& g = *gpoGraphicsMgr;
    // Plain switches store 1 for a non-zero argument: 5 here and 9 below both become 1.
    Fx().EnableHighDynamicRange(5);
    EXPECT_EQ(g.mbHDREnabled, 1u);
    Fx().EnableScreenSpaceDistortion(9);
    EXPECT_EQ(g.mbScreenSpaceDistortion, 1u);
    // Unlike the switches around it, this entry keeps both values as they are, 5 and 7.
    Fx().EnableFrameBlur(5, 7);
    EXPECT_EQ(g.mbFrameBlurEnabled, 5u);
    EXPECT_EQ(g.mbFrameBlurFlag, 7u);
    Fx().EnableStencilShadowBlur(3);
    EXPECT_EQ(g.mbStencilShadowBlurEnabled, 1u);
    Fx().EnablePaint(2);
    EXPECT_EQ(g.mbPaintEnabled, 1u);
    Fx().EnableWrap(0);
    EXPECT_EQ(g.mbWrapEnabled, 0u);

    // The field's address is part of the case, so one loop can check settings held in different
    // members.
    struct Case
    {
        void (*set)(float);
        float in;
        const float* field;
        float stored;
    };
    // Bloom factor and blur ratio are clamped to 0..1, so 1.5 becomes 1 and -0.25 becomes 0;
    // threshold and blur factor are kept as given. The order matters: the last case of each setter
    // leaves the value that the refusal checks expect.
    const Case cases[] = {
        {Fx().SetHDRBloomFactor, 1.5f, &g.mfHDRBloomFactor, 1.0f},
        {Fx().SetHDRBloomFactor, -0.25f, &g.mfHDRBloomFactor, 0.0f},
        {Fx().SetBlurRatio, 3.0f, &g.mfBlurRatio, 1.0f},
        {Fx().SetBlurRatio, -1.0f, &g.mfBlurRatio, 0.0f},
        {Fx().SetHDRPixelThreshold, -7.5f, &g.mfHDRPixelThreshold, -7.5f},
        {Fx().SetHDRBlurFactor, 12.0f, &g.mfHDRBlurFactor, 12.0f},
    };
    for (const Case& c : cases)
    {
        c.set(c.in);
        EXPECT_EQ(*c.field, c.stored) << c.in;
    }
    Fx().SetDepthOfFieldParams(30.0f, 2.0f);
    EXPECT_EQ(g.mfBlurFar, 30.0f);
    EXPECT_EQ(g.mfBlurNear, 2.0f);

    struct Mode
    {
        unsigned char flags, mode;
    };
    // Flags 0x3 give mode 1 although bit 1 is set too, so bit 0 wins; 0x2 alone gives 2, and 0x4
    // has neither bit and gives 0.
    for (const Mode& m : {Mode{0x3, 1}, Mode{0x2, 2}, Mode{0x4, 0}})
    {
        // Speed 0.5 and size 100 stay in the manager and are compared again after the refused
        // calls.
        Fx().SetWrapParams(m.flags, 0.5f, 12, 100, 3.0f);
        EXPECT_EQ(g.mucWrapMode, m.mode) << int(m.flags);
    }
    EXPECT_EQ(g.miWrapParam2, 100);
    Fx().SetPaintParams(77, 0.5f, 0.25f, 0.1f);
    EXPECT_EQ(g.muiPaintTexture, 77u);
    EXPECT_EQ(g.mfPaintParam3, 0.1f);

    // Refused: not a number, a negative size.
    ApiForgetReports();
    logictest::ReportCapture report;
    const float nan = std::nanf("");
    Fx().SetHDRBloomFactor(nan);
    Fx().SetHDRPixelThreshold(nan);
    // A negative blur factor is refused, whereas a negative bloom factor was clamped to 0 above.
    Fx().SetHDRBlurFactor(-1.0f);
    Fx().SetBlurRatio(nan);
    Fx().SetDepthOfFieldParams(nan, 1.0f);
    Fx().SetWrapParams(1, nan, 1, 1, 1.0f);
    Fx().SetWrapParams(1, 1.0f, 1, -5, 1.0f);
    // The texture and the first two numbers are valid here. The texture must still read 77 later,
    // which shows that a refused call stores none of its arguments.
    Fx().SetPaintParams(1, 0.5f, 0.5f, -0.1f);
    Fx().SetPaintParams(1, nan, 0.5f, 0.1f);
    EXPECT_EQ(g.mfHDRBloomFactor, 0.0f);
    EXPECT_EQ(g.mfHDRPixelThreshold, -7.5f);
    EXPECT_EQ(g.mfHDRBlurFactor, 12.0f);
    EXPECT_EQ(g.mfBlurRatio, 0.0f);
    EXPECT_EQ(g.mfBlurFar, 30.0f);
    EXPECT_EQ(g.mfWrapSpeed, 0.5f);
    EXPECT_EQ(g.miWrapParam2, 100);
    EXPECT_EQ(g.mfPaintParam3, 0.1f);
    EXPECT_EQ(g.muiPaintTexture, 77u);
    for (const char* entry : {"SetHDRBloomFactor", "SetHDRBlurFactor", "SetWrapParams", "SetPaintParams"})
    {
        EXPECT_TRUE(report.Says(entry)) << entry;
    }
    Fx().SetBlurParameters(nullptr);  // does nothing
}

TEST_F(ModelSceneTest, AGrabbedFrameBufferTextureIsRegisteredOnce)
{
    graphics::TextureDictionary& dictionary = graphics::TextureDictionary::GetInstance();
    const unsigned long id = 0x22FFF321;
    // The dictionary may already hold other textures, so the test compares against the count
    // before the grab.
    const uint32_t before = dictionary.GetCount();
    const _sFBGrabParams grab = {0, id};
    Fx().GrabFrameBuffer(&grab);
    Fx().GrabFrameBuffer(&grab);
    EXPECT_EQ(dictionary.GetCount(), before + 1);
    HGTexture* t = dictionary.GetTexture(id);
    ASSERT_NE(t, nullptr);
    // Grabbing only registers an entry under the id; at this point it has no size and no pixels.
    EXPECT_EQ(t->GetWidth(), 0u);
    EXPECT_EQ(t->mpPixels, nullptr);
    Fx().FreeGrabbedFrameBuffer(&grab);
    EXPECT_EQ(dictionary.GetTexture(id), t) << "freeing leaves it registered";
    Fx().GrabFrameBuffer(nullptr);
    Fx().FreeGrabbedFrameBuffer(nullptr);
    // The dictionary outlives the test, so the entry is taken out before the delete; otherwise it
    // would keep a pointer to freed memory.
    dictionary.RemoveTexture(t);
    delete t;
}

namespace
{
const ApiCamera_& Cam()
{
    return *reinterpret_cast<const ApiCamera_*>(gApiCamera);
}
const ApiGraphics_& Gfx()
{
    return *reinterpret_cast<const ApiGraphics_*>(gApiGraphics);
}

// Columns of one-pixel stripes (white and black) over the frame's left half at eye distance 5 and its
// right half at 60, drawn in eye space through the projection in force (the camera's).
void DrawStripes()
{
    float p[7];
    // GX returns the projection type in p[0], then x scale and offset in p[1] and p[2], and y
    // scale and offset in p[3] and p[4].
    GXGetProjectionv(p);
    Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GXLoadPosMtxImm(identity, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    gfxtest::FlatColourDraws(true);
    for (uint32_t x = 0; x < 640; ++x)
    {
        const float d = x < 320 ? 5.0f : 60.0f;
        // Undoes the perspective projection at z = -d. From ndc = (p[1] * x - p[2] * d) / d
        // follows x = (ndc * d + p[2] * d) / p[1].
        const auto eyeX = [&](float ndc) { return (ndc * d + p[2] * d) / p[1]; };
        const auto eyeY = [&](float ndc) { return (ndc * d + p[4] * d) / p[3]; };
        // Each quad is one pixel wide: column 0 runs from -1 to -0.996875 across the 640-pixel
        // frame.
        const float x0 = eyeX((float)x / 320.0f - 1.0f), x1 = eyeX((float)(x + 1) / 320.0f - 1.0f);
        // A little beyond -1 and 1, so the stripes cover the full height.
        const float y0 = eyeY(-1.1f), y1 = eyeY(1.1f);
        const uint32_t c = x % 2 == 0 ? 0xFFFFFFFFu : 0x000000FFu;
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        const float corners[4][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
        for (const auto& k : corners)
        {
            GXPosition3f32(k[0], k[1], -d);
            GXColor1u32(c);
        }
        GXEnd();
    }
}

// The effect comes after the stripes because it works on the colour and depth already drawn in
// this frame.
long DofFrame(const EFLogicCallbackData*, void*)
{
    Gfx().ClearRender();
    Gfx().BeginRender();
    DrawStripes();
    Gfx().RenderDofEffect();
    Gfx().EndRender();
    return 0;
}

// How far apart neighbouring columns are along the middle row of each half (255: sharp stripes).
void Contrast(double* left, double* right)
{
    // Waits until the graphics processor has finished, since pixels read earlier could be from an
    // unfinished frame.
    GXDrawDone();
    double sum[2] = {0, 0};
    for (uint32_t x = 40; x < 600; ++x)
    {
        // Columns 301 to 339 are left out because blur mixes the two halves around the edge at
        // 320.
        if (x > 300 && x < 340)
        {
            continue;
        }
        const int a = (int)(platform::gx::EfbPixel(x, 228) >> 24), b = (int)(platform::gx::EfbPixel(x + 1, 228) >> 24);
        // The comparison gives index 1 for the left half and 0 for the right, which is why the
        // results are read in that order.
        sum[x < 320] += std::abs(a - b);
    }
    *left = sum[1] / 260.0, *right = sum[0] / 260.0;
}
}  // namespace

// Logic's render callback sets the camera's depth of field through gApiCamera and draws it with
// gApiGraphics' phase: the stripes in focus stay sharp, the far ones blur; with the warp inside the
// composite (gApiFBEffects) the far ones still blur and the near ones stay.
TEST_F(ModelSceneTest, ARenderCallbackDrawsTheCamerasDepthOfField)
{
    database::GameObjectInstance& rig = *Placed("rig0");
    const unsigned long camera = Cam().CreateCamera(rig.GetUid());
    ASSERT_NE(camera, 0xFFFFFFFFul);
    Cam().Activate(camera, 1);
    Cam().SetNearClipPlane(camera, 1.0f);
    Cam().SetFarClipPlane(camera, 100.0f);
    Cam().SetDofType(camera, 1);  // linear
    // Focus runs from 2 to 10, so the stripes at 5 are in focus. Those at 60 lie (60 - 10) / (70 -
    // 10), about 0.83, of the way to the far plane.
    Cam().SetDofNearPlane(camera, 1.0f);
    Cam().SetDofNearFocus(camera, 2.0f);
    Cam().SetDofFarFocus(camera, 10.0f);
    Cam().SetDofFarPlane(camera, 70.0f);
    EFGraphicsMgr::SetCallbackRunner(&DofFrame);
    Graphics().SetRenderCB(&rig, 1);
    double left = 0, right = 0;
    // The first frame is the baseline: both halves must be sharp without the effect, so a later
    // drop in contrast comes from the blur.
    Cam().EnableDof(camera, 0);
    Graphics().Render(0.02f);
    Contrast(&left, &right);
    EXPECT_GT(left, 200.0);
    EXPECT_GT(right, 200.0) << "depth of field off: both halves sharp";
    Cam().EnableDof(camera, 1);
    for (bool warp : {false, true})
    {
        SCOPED_TRACE(warp);
        Fx().EnableWrap(warp ? 1 : 0);
        // Both passes get the same parameters, so only the switch differs between them.
        Fx().SetWrapParams(0x2, 0.3f, 11, 127, 4.0f);
        Graphics().Render(0.02f);
        Contrast(&left, &right);
        EXPECT_GT(left, 200.0) << "in focus";
        EXPECT_LT(right, 60.0) << "beyond the far focus plane";
    }
    // The manager and its callback runner outlive this test, so a later render would still call
    // DofFrame if they were not reset.
    Fx().EnableWrap(0);
    Graphics().SetRenderCB(nullptr, 0);
    EFGraphicsMgr::SetCallbackRunner(nullptr);
    Cam().DestroyCamera(camera);
}
