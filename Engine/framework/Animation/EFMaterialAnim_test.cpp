// Texture-swap and UV-matrix animations made from a definition's slots and played by the frame.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"
#include "Engine/Libraries/H/Graphics/HGMaterial.h"
#include "Engine/Libraries/H/Graphics/HGUVMatrixAnimEntry.h"
#include "Engine/framework/Animation/EFTextureAnim.h"
#include "Engine/framework/Animation/EFUVMatrixAnim.h"
#include "Engine/framework/Animation/MaterialAnimScene_testutil.h"

namespace
{
class MaterialAnimTest : public animtest::MaterialAnimSceneTest
{
protected:
    EF3dObj& Model(const char* object) const { return *Object(object).mpModel; }
    // Material m of part p of level 0.
    sHGMaterial* Material(const char* object, uint32_t part, uint32_t m = 0) const
    {
        const ModelGeometryInstance* g = Model(object).GetGeometryInstance(0);
        return g->mpGeometry->mppParts[part]->mpSurface->GetMaterialRecord(m);
    }
    static HGTexture* TextureOf(const sHGMaterial* m)
    {
        sHGMaterialData data;
        HGGetMaterialData(*m, data);
        return data.mpTexture;
    }
};

// Which of the three colours the middle of the picture shows (each channel well above the other two).
char Colour(uint32_t rgb)
{
    const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    if (r > 200 && g < 60 && b < 60)
        return 'r';
    if (g > 200 && r < 60 && b < 60)
        return 'g';
    if (b > 200 && r < 60 && g < 60)
        return 'b';
    return '?';
}

// The crate's auto-playing texture animation swaps its texture frame by frame (frames end at 0.5, 1.0 and
// 2.0 s; a frame is current until the time is past its end), and the picture shows each; after the loop
// wraps the search starts again at the first frame. Outside drawing the material keeps its own texture.
TEST_F(MaterialAnimTest, TheCrateSwapsTexturesFrameByFrame)
{
    EFTextureAnim* anim = static_cast<EFTextureAnim*>(Mgr("crate0").GetLocalAnim(0));
    ASSERT_NE(anim, nullptr);
    ASSERT_EQ(anim->GetType(), ANIM_TYPE_TEXTURE);
    EXPECT_FALSE(anim->IsStopped()) << "it auto-plays";
    EXPECT_EQ(anim->GetModel(), &Model("crate0"));
    EXPECT_EQ(anim->GetMaterial(), Material("crate0", 0));
    EXPECT_EQ(Mgr("crate0").GetPlayingTextureAnims(), anim);
    EXPECT_EQ(Model("crate0").GetTextureAnims(), anim);
    const float ends[] = {0.5f, 1.0f, 2.0f};
    const char colours[] = {'g', 'b', 'r'};
    Frame(0.0f);
    double t = 0.0;
    for (int frame = 0; frame < 12; ++frame)
    {
        Frame(0.25f);
        t += 0.25;
        if (t > 2.0)
            t -= 2.0;
        uint32_t expected = 0;
        while (expected < 2 && t > ends[expected])
            ++expected;
        EXPECT_EQ(anim->GetFrame(), expected) << "t " << t;
        EXPECT_EQ(Colour(Shown(320, 228)), colours[expected]) << "t " << t;
        EXPECT_EQ(TextureOf(Material("crate0", 0)), Texture("red")) << "restored after the draw";
    }
    EXPECT_EQ(Mgr("crate0").Play(0, 0, 0.0f), 1u);  // replaying restarts it once, at frame 0
    EXPECT_EQ(anim->GetFrame(), 0u);
    EXPECT_EQ(anim->mpModelNext, nullptr) << "never twice in the model's list";
    Mgr("crate0").Stop(0);
    EXPECT_TRUE(anim->IsStopped());
    EXPECT_EQ(Model("crate0").GetTextureAnims(), nullptr);
    EXPECT_EQ(Mgr("crate0").GetPlayingTextureAnims(), nullptr);
    Frame(0.25f);
    EXPECT_EQ(Colour(Shown(320, 228)), 'r') << "stopped: the material's own texture";
}

// A second texture animation of the same material replaces the first; one whose replaced texture the
// model does not show stays unconnected, advances, and changes nothing.
TEST_F(MaterialAnimTest, OneAnimationPerMaterialAndUnconnectedOnesChangeNothing)
{
    EFAnimationMgr& mgr = Mgr("crate0");
    EFTextureAnim* first = static_cast<EFTextureAnim*>(mgr.GetLocalAnim(0));
    EFTextureAnim* second = static_cast<EFTextureAnim*>(first->ShallowCopy());
    second->Initialize(&Model("crate0"));
    mgr.AddPlayingTextureAnim(second);
    second->Play(AnimFlags::kLoop);
    EXPECT_TRUE(first->IsStopped());
    EXPECT_EQ(mgr.GetPlayingTextureAnims(), second);
    EXPECT_EQ(second->mpManagerNext, nullptr);
    EXPECT_EQ(Model("crate0").GetTextureAnims(), second);
    EXPECT_EQ(second->mpModelNext, nullptr);
    mgr.StopAll();
    EXPECT_EQ(Model("crate0").GetTextureAnims(), nullptr);
    delete second;

    EFTextureAnim* loose = static_cast<EFTextureAnim*>(Mgr("duo0").GetLocalAnim(1));
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->GetModel(), nullptr);
    EXPECT_FALSE(loose->IsStopped()) << "it auto-plays all the same";
    Face(-6.0f);
    Frame(0.0f);
    Frame(0.75f);
    EXPECT_FLOAT_EQ(loose->GetTime(), 0.75f);
    EXPECT_EQ(loose->GetFrame(), 1u);
    EXPECT_EQ(TextureOf(Material("duo0", 0)), Texture("stripes"));
    EXPECT_EQ(TextureOf(Material("duo0", 1)), Texture("blue"));
}

// The pane's auto-playing UV-matrix animation keeps one entry in the model's list whose matrix translates
// u by the track's value each frame; the level's UV-matrix bit is on while it plays.
TEST_F(MaterialAnimTest, ThePaneScrollsItsUVsFrameByFrame)
{
    EFUVMatrixAnim* anim = static_cast<EFUVMatrixAnim*>(Mgr("pane0").GetLocalAnim(0));
    ASSERT_NE(anim, nullptr);
    ASSERT_EQ(anim->GetType(), ANIM_TYPE_UV_MATRIX);
    ASSERT_EQ(anim->GetMaterialCount(), 1u);
    EXPECT_EQ(anim->GetMaterial(0).mpMaterial, Material("pane0", 0));
    EXPECT_EQ(anim->GetMaterial(0).muiChannel, 5u);
    EXPECT_EQ(Mgr("pane0").GetPlayingUVMatrixAnims(), anim);
    EF3dObj& pane = Model("pane0");
    ASSERT_EQ(pane.GetUVMatrixAnimCount(), 1u);
    const HGUVMatrixAnimEntry* entry = pane.GetUVMatrixAnimList();
    EXPECT_EQ(entry->mpMaterial, Material("pane0", 0));
    EXPECT_EQ(&entry->mMatrix, anim->GetMatrix(0));
    EXPECT_NE(pane.GetLodObjState(0) & EF3dObj::kStateUVMatrixAnim, 0u);
    Face(3.0f);
    Frame(0.0f);
    double t = 0.0;
    for (int frame = 0; frame < 7; ++frame)
    {
        Frame(0.25f);
        t += 0.25;
        if (t > 1.0)
            t -= 1.0;
        const DTMatrix& m = entry->mMatrix;
        EXPECT_NEAR(m.m[3][0], t, 1e-6) << "t " << t;
        EXPECT_EQ(m.m[3][1], 0.0f);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(m.m[r][c], r == c ? 1.0f : 0.0f) << "no scale, no rotation";
    }
    Mgr("pane0").Stop(0);
    EXPECT_EQ(pane.GetUVMatrixAnimCount(), 0u);
    EXPECT_EQ(anim->GetMatrix(0), nullptr);
    EXPECT_EQ(pane.GetLodObjState(0) & EF3dObj::kStateUVMatrixAnim, 0u);
}

// The working transform is shared by all tracks of an update: the second channel, which only translates,
// receives the scale the first channel's track set; the rotation track comes after it, so only the first
// channel turns. Expected matrices in double precision: rows of the Euler rotation scaled by (2, 1, 1),
// the position row the translation.
TEST_F(MaterialAnimTest, UVMatrixChannelsShareOneWorkingTransform)
{
    EFAnimationMgr& mgr = Mgr("duo0");
    EFUVMatrixAnim* anim = static_cast<EFUVMatrixAnim*>(mgr.GetLocalAnim(0));
    ASSERT_NE(anim, nullptr);
    EXPECT_TRUE(anim->IsStopped()) << "no auto-play";
    ASSERT_EQ(anim->GetMaterialCount(), 2u);
    EXPECT_EQ(mgr.Play(0, AnimFlags::kLoop, 0.0f), 1u);
    Face(-6.0f);
    Frame(0.0f);
    Frame(0.1f);
    const double a = 0.5, s[3] = {2, 1, 1};
    const double rot[3][3] = {{std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, {0, 0, 1}};
    const DTMatrix& first = *anim->GetMatrix(0);
    const DTMatrix& second = *anim->GetMatrix(1);
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_NEAR(first.m[r][c], rot[r][c] * s[r], 1e-6) << r << c;
            EXPECT_NEAR(second.m[r][c], (r == c ? 1.0 : 0.0) * s[r], 1e-6) << r << c;
        }
    }
    EXPECT_NEAR(first.m[3][0], 0.25, 1e-7);
    EXPECT_NEAR(second.m[3][0], 0.25, 1e-7);
    mgr.Stop(0);
    EXPECT_EQ(Model("duo0").GetUVMatrixAnimCount(), 0u);
}

// A material that already has an entry (logic put one there) is not driven by the animation, and the
// animation's stop leaves that entry alone: the entry is logic's, and its matrix still moves with logic's
// updates. The animation's own entries go.
TEST_F(MaterialAnimTest, AnEntryLogicMadeIsNeitherDrivenNorRemovedByAnAnimation)
{
    EF3dObj& duo = Model("duo0");
    const uint32_t stripes = uint32_t(gotest::ItemUid(UIDTYPE_TEXTURE, "stripes"));
    DTMatrix logic = DTMatrix::mIdentity;
    logic.m[3][1] = 0.5f;
    duo.AddUVMatrixAnim(stripes, &logic, 0);
    ASSERT_EQ(duo.GetUVMatrixAnimCount(), 1u);
    EFAnimationMgr& mgr = Mgr("duo0");
    EFUVMatrixAnim* anim = static_cast<EFUVMatrixAnim*>(mgr.GetLocalAnim(0));
    mgr.Play(0, AnimFlags::kLoop, 0.0f);
    Face(-6.0f);
    EXPECT_EQ(anim->GetMatrix(0), nullptr) << "the stripes material has logic's entry";
    ASSERT_NE(anim->GetMatrix(1), nullptr);
    EXPECT_EQ(duo.GetUVMatrixAnimCount(), 2u);
    Frame(0.0f);
    Frame(0.1f);
    const HGUVMatrixAnimEntry* entry = duo.FindUVMatrixAnim(Material("duo0", 0));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mMatrix.m[3][1], 0.5f);
    EXPECT_EQ(entry->mMatrix.m[0][0], 1.0f) << "not scaled by the animation";
    mgr.Stop(0);
    ASSERT_EQ(duo.GetUVMatrixAnimCount(), 1u);
    EXPECT_EQ(duo.FindUVMatrixAnim(Material("duo0", 1)), nullptr);
    logic.m[3][1] = 0.75f;
    duo.UpdateUVMatrixAnim(stripes, &logic, 0);
    EXPECT_EQ(duo.FindUVMatrixAnim(Material("duo0", 0))->mMatrix.m[3][1], 0.75f);
    duo.RemoveUVMatrixAnim(stripes, 0);
    EXPECT_EQ(duo.GetUVMatrixAnimCount(), 0u);
    EXPECT_EQ(duo.GetLodObjState(0) & EF3dObj::kStateUVMatrixAnim, 0u);
}

// Mask bits of the owner's clip word: skipped kinds do not advance, clipped ones advance their clock only.
TEST_F(MaterialAnimTest, UpdateMaskSkipsAndClipsTextureAndUVAnimations)
{
    EFAnimationMgr& crate = Mgr("crate0");
    EFTextureAnim* swap = static_cast<EFTextureAnim*>(crate.GetLocalAnim(0));
    crate.SetUpdateMask(EFAnimationMgr::kSkipTexture);
    crate.Update(0.75f);
    EXPECT_EQ(swap->GetTime(), 0.0f);
    crate.SetUpdateMask(EFAnimationMgr::kClipTexture);
    crate.Update(0.75f);
    EXPECT_FLOAT_EQ(swap->GetTime(), 0.75f);
    EXPECT_EQ(swap->GetFrame(), 0u) << "a clipped update keeps the frame";
    crate.SetUpdateMask(0);
    crate.Update(0.5f);
    EXPECT_EQ(swap->GetFrame(), 2u);

    EFAnimationMgr& pane = Mgr("pane0");
    EFUVMatrixAnim* scroll = static_cast<EFUVMatrixAnim*>(pane.GetLocalAnim(0));
    pane.SetUpdateMask(EFAnimationMgr::kSkipUVMatrix);
    pane.Update(0.25f);
    EXPECT_EQ(scroll->GetTime(), 0.0f);
    pane.SetUpdateMask(EFAnimationMgr::kClipUVMatrix);
    pane.Update(0.25f);
    EXPECT_FLOAT_EQ(scroll->GetTime(), 0.25f);
    EXPECT_EQ(scroll->GetMatrix(0)->m[3][0], 0.0f) << "clipped: no matrix";
}
}  // namespace
