/*
 * Exercises the model window through the HUD manager, then its depth sort alone. The first test
 * builds on one window step by step, so later checks depend on the state earlier ones left: models
 * are listed, placed by an update and a draw, drawn again in perspective, and at last removed with
 * their load unit. The sort test needs no scene, since entries with null models are enough.
 */
#include "Engine/framework/ModelInstance/EF3DHudWindow.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Engine/framework/Graphics/EFHudMgr.h"
#include "Engine/framework/ModelInstance/EF3dObj.h"
#include "Engine/framework/ModelInstance/ModelScene_testutil.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Platform/GX/GX.h"

namespace
{
using modeltest::ModelSceneTest;

EF3DHudWindow* Make3D(uint32_t flags = 0)
{
    // A helper that returns a value cannot use ASSERT_NE, so a null window is only recorded here
    // and the caller has to stop on it.
    EFHudWindowBase* w = gpoHudMgr->CreateHudWindow(HUD_WINDOW_3D, EFHudWindowBase::kRootHandle, flags, 5);
    EXPECT_NE(w, nullptr);
    return static_cast<EF3DHudWindow*>(w);
}

TEST_F(ModelSceneTest, ModelWindowsListPlaceAndDrawTheirModels)
{
    gpoHudMgr->Update(0.0f);
    EF3DHudWindow* w = Make3D();
    ASSERT_NE(w, nullptr);
    EF3dObj& plain = Model("plain0");
    EF3dObj& glass = Model("glass0");
    w->SetObj(&plain);
    w->SetObj(&plain);  // twice: listed twice
    w->SetObj(&glass);
    w->SetObj(nullptr);
    EXPECT_EQ(w->moPlaced.size(), 3u);
    EXPECT_EQ(w->moOpaque.size(), 2u);
    EXPECT_EQ(w->moTransparent.size(), 1u);
    EXPECT_EQ(w->moPlaced.front()->mpObject, &glass);  // SetObj puts at the head

    // A window at the screen's centre places its models on the HUD camera's axis.
    w->SetPosition(0.25f, 0.25f);
    // 0.25 + 0.5 / 2 = 0.5 on both axes, the screen's centre, hence the zero x and y expected
    // below.
    w->SetDimensions(0.5f, 0.5f);
    w->UpdateDirty();
    const uint32_t draws = platform::gx::CompletedFrameCount();
    (void)draws;
    gpoHudMgr->Update(0.0f);
    gpoHudMgr->Render(nullptr, nullptr, 0, false, false);
    const DTMatrix& local = plain.GetTransfo()->GetLMatrix();
    EXPECT_NEAR(local.m[3][0], 0.0f, 1e-5);
    EXPECT_NEAR(local.m[3][1], 0.0f, 1e-5);
    EGSphere s;
    plain.GetWClippingBSphere(s);
    float nearClip, farClip;
    gpoHudMgr->GetCamera()->GetClipPlanes(nearClip, farClip);
    EXPECT_NEAR(local.m[3][2], 5.0f + s.mfRadius + nearClip, 1e-4);

    // Perspective mode leaves the HUD camera orthographic over the whole screen again.
    w->SetView(0);
    gpoHudMgr->Render(nullptr, nullptr, 0, false, false);
    EXPECT_EQ(gpoHudMgr->GetCamera()->GetCameraProjection(), static_cast<EGProjectionType_e>(1));
    CRect_ area;
    gpoHudMgr->GetCamera()->GetDisplayArea(&area);
    EXPECT_EQ(area.x, 0.0f);
    EXPECT_EQ(area.width, 1.0f);

    // The window goes when the load unit of a placed model goes.
    const unsigned short lu = static_cast<unsigned short>((plain.GetUid() >> 12) & 0x7FF);
    // Read before the unload, because w must not be used once the window is gone.
    const uint32_t handle = w->GetHandle();
    gpoHudMgr->FreeUnloadingResource(lu);
    EXPECT_EQ(gpoHudMgr->FindWindow(handle), nullptr);
}

TEST(ModelWindowSort, FarToNearStableWithMinusZeroFirst)
{
    EF3DHudWindow::MultiObjectWithZ a{nullptr, 1.0f}, b{nullptr, -0.0f}, c{nullptr, 0.0f}, d{nullptr, -3.0f},
        e{nullptr, 1.0f};
    // c comes before b and 0.0f equals -0.0f in a float comparison, so a plain stable sort would
    // keep that order; the expected result also depends on the sign.
    std::vector<EF3DHudWindow::MultiObjectWithZ*> v = {&a, &c, &b, &d, &e};
    EF3DHudWindow::SortByZ(v);
    EXPECT_EQ(v, (std::vector<EF3DHudWindow::MultiObjectWithZ*>{&d, &b, &c, &a, &e}));
}
}  // namespace
