// Test helper, header only: a world whose load unit BASE holds plain-coloured textures "red", "green",
// "blue", a two-column texture "stripes" (texels u < 0.5 black, the rest white), and three placed objects
// with their definitions, all unlit:
//   "crate0" at the origin: model "crate" (one joint, one rigid unit quad (0..1, 0..1, 0) textured "red");
//     its texture slot 0 holds "crateswap" (auto-play, 2 s: green to 0.5 s, blue to 1.0 s, red to 2.0 s,
//     over the material showing "red").
//   "pane0" at x 3: model "pane" (the same quad textured "stripes"); its UV-matrix slot 0 holds
//     "panescroll" (auto-play, level 1, 1 s, the "stripes" materials on channel 5; track target 5,
//     channel 3: u translation 0 to 1 over 1 s).
//   "duo0" at x -6: model "duo" (two such quads, "stripes" and "blue"); its UV-matrix slot 0 holds "duouv"
//     (level 1, no auto-play; entries "stripes" channel 1 and "blue" channel 2; step tracks in this order:
//     target 1 scale u := 2, target 2 translation u := 0.25, target 1 Euler z := 0.5), its texture slot 0
//     "crateswap" (whose replaced texture it does not show).
//   "director0": no model, never clipped (as logic leaves the object that carries a camera); joint slot 0 holds the camera animation "dolly" (2 s, loops: x 0.5 to 3.5 over
//     2 s, y 0.5, z -2, focal length 18.66904 (a 53.13 degree field of view), depth of field on, type
//     value 2, distances -1, 2, -3, 4).
// The graphics manager, the model-instance and animation seams as the engine installs them, the world's
// renderer, and a camera the tests may connect.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "Engine/framework/Animation/EFAnimationMgr.h"
#include "Engine/framework/Animation/EFAnimationSeams.h"
#include "Engine/framework/ModelInstance/ModelScene_testutil.h"
#include "Platform/VI/VI.h"
#include "Platform/VI/VIPresent.h"
#include "Tools/LoadUnitBuilder/AnimationWriters.h"

namespace animtest
{
const float kDollyFocal = 18.66904f;

inline void AddMaterialAnimContent(lub::LoadUnitBuilder& lu)
{
    const std::pair<const char*, uint32_t> colours[] = {
        {"red", 0xFF0000FFu}, {"green", 0x00FF00FFu}, {"blue", 0x0000FFFFu}};
    for (const auto& c : colours)
    {
        std::vector<uint8_t> rgba;
        for (int i = 0; i < 64; ++i)
            rgba.insert(rgba.end(), {uint8_t(c.second >> 24), uint8_t(c.second >> 16), uint8_t(c.second >> 8), 0xFF});
        lub::AddTexture(lu, c.first, 8, 8, 4, GX_TF_RGBA8, lub::TileTexels(rgba, 8, 8, GX_TF_RGBA8));
    }
    std::vector<uint8_t> stripes;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            const uint8_t v = x < 4 ? 0x00 : 0xFF;
            stripes.insert(stripes.end(), {v, v, v, 0xFF});
        }
    lub::AddTexture(lu, "stripes", 8, 8, 4, GX_TF_RGBA8, lub::TileTexels(stripes, 8, 8, GX_TF_RGBA8));

    lub::ModelDesc crate;
    crate.mJoints = {modeltest::Joint("root", 0xFFFF, 0, 0, 0, 0.0f)};
    lub::ModelPartDesc quad = modeltest::Part(1, {0}, {"red"});
    quad.mSurface.mMaterials[0].mCulling = 0;  // seen from either side
    crate.mLevels = {{quad}};
    crate.mSphere[0] = 0.5f, crate.mSphere[1] = 0.5f, crate.mSphere[3] = 1.0f;
    lub::AddModel(lu, "crate", crate);
    lub::ModelDesc pane = crate;
    quad.mSurface.mMaterials[0].mLayers[0].mTexture = "stripes";
    pane.mLevels = {{quad}};
    lub::AddModel(lu, "pane", pane);

    lub::ModelDesc duo = crate;
    lub::ModelPartDesc second = quad;
    second.mSurface.mMaterials[0].mLayers[0].mTexture = "blue";
    duo.mLevels = {{quad, second}};
    lub::AddModel(lu, "duo", duo);

    lub::TextureAnimationDesc swap;
    swap.mDuration = 2.0f;
    swap.mAutoPlay = 1;
    swap.mFrames = {{"green", 0.5f}, {"blue", 1.0f}, {"red", 2.0f}};
    swap.mReplacedTexture = "red";
    lub::AddTextureAnimation(lu, "crateswap", swap);

    lub::UVMatrixAnimationDesc scroll;
    scroll.mDuration = 1.0f;
    scroll.mAutoPlay = 1;
    scroll.mLevel = 1;
    scroll.mEntries = {{"stripes", 5}};
    scroll.mTracks.push_back(lub::ScalarTrack(5, 3, {0.0f, 1.0f}, {0.0f, 1.0f}, 1.0f));
    lub::AddUVMatrixAnimation(lu, "panescroll", scroll);

    // Not played by itself: tracks in this order: channel 1 scale u 2; channel 2 translation u 0.25;
    // channel 1 Euler z 0.5.
    lub::UVMatrixAnimationDesc duoUV;
    duoUV.mLevel = 1;
    duoUV.mEntries = {{"stripes", 1}, {"blue", 2}};
    duoUV.mTracks = {lub::ScalarTrack(1, 0, {0.0f}, {2.0f}, 1.0f), lub::ScalarTrack(2, 3, {0.0f}, {0.25f}, 1.0f),
                     lub::ScalarTrack(1, 8, {0.0f}, {0.5f}, 1.0f)};
    for (lub::AnimTrackDesc& t : duoUV.mTracks)
        t.mType = 0x20;  // step: the keys' values exactly
    lub::AddUVMatrixAnimation(lu, "duouv", duoUV);

    lub::JointAnimationDesc dolly;
    dolly.mDuration = 2.0f;
    dolly.mLoop = 1;
    dolly.mJointCount = 1;  // its tracks name target 0
    dolly.mTracks = {lub::ScalarTrack(0, 3, {0.0f, 2.0f}, {0.5f, 3.5f}, 2.0f),
                     lub::ScalarTrack(0, 4, {0.0f}, {0.5f}, 2.0f),
                     lub::ScalarTrack(0, 5, {0.0f}, {-2.0f}, 2.0f),
                     lub::ScalarTrack(0, 20, {0.0f}, {kDollyFocal}, 2.0f),
                     lub::ScalarTrack(0, 32, {0.0f}, {1.0f}, 2.0f),
                     lub::ScalarTrack(0, 37, {0.0f}, {2.0f}, 2.0f),
                     lub::ScalarTrack(0, 33, {0.0f}, {-1.0f}, 2.0f),
                     lub::ScalarTrack(0, 34, {0.0f}, {2.0f}, 2.0f),
                     lub::ScalarTrack(0, 35, {0.0f}, {-3.0f}, 2.0f),
                     lub::ScalarTrack(0, 36, {0.0f}, {4.0f}, 2.0f)};
    lub::AddJointAnimation(lu, "dolly", dolly, UIDTYPE_CAMERA_ANIMATION_RESOURCE);

    struct Placed
    {
        const char* name;
        const char* model;
        float x;
    };
    for (const Placed& p : {Placed{"crate", "crate", 0.0f}, Placed{"pane", "pane", 3.0f}, Placed{"director", "", 0.0f},
                            Placed{"duo", "duo", -6.0f}})
    {
        lub::GameObjectDefinitionDesc def;
        if (*p.model != 0)
            def.mModels = {p.model};
        if (std::string(p.name) == "crate")
            def.mTextureAnims = {"crateswap"};
        if (std::string(p.name) == "pane")
            def.mUVMatrixAnims = {"panescroll"};
        if (std::string(p.name) == "duo")
        {
            def.mUVMatrixAnims = {"duouv"};
            def.mTextureAnims = {"crateswap"};  // its replaced texture is on no material of "duo"
        }
        if (std::string(p.name) == "director")
        {
            def.mJointAnims = {"dolly"};
            def.mJointAnimTypes = {UIDTYPE_CAMERA_ANIMATION_RESOURCE};
        }
        const std::string defName = std::string(p.name) + "def";
        lub::AddGameObjectDefinition(lu, defName, def);
        lub::AddGameObjectDefinitionProxy(lu, defName, defName);
        lub::GameObjectInstanceDesc placed;
        placed.mProxy = defName;
        placed.mMatrix[12] = p.x;
        lub::AddGameObjectInstance(lu, std::string(p.name) + "0", placed);
    }
}

// The graphics manager over reset stand-ins, the frame's scratch memory, the model-instance and animation
// seams as the engine installs them, and a world of the given content (BASE) and extra load units, which
// the tests load themselves.
class SeamedWorldTest : public testutil::SceneTest
{
protected:
    void StartWorld(const std::function<void(lub::LoadUnitBuilder&)>& content,
                    const std::vector<gotest::ExtraUnit>& extras = {})
    {
        mpSavedWork = memory::gpWorkMemory;
        memory::gpWorkMemory = &mWork;
        InstallModelInstanceSeams(true);
        InstallAnimationSeams(true);
        mpWorld.reset(new gotest::TestWorld(0, extras, 64, content, 1u << 20));
    }
    void TearDown() override
    {
        mpWorld.reset();
        InstallAnimationSeams(false);
        InstallModelInstanceSeams(false);
        memory::gpWorkMemory = mpSavedWork;
        SceneTest::TearDown();
    }
    database::GameObjectInstance& Object(const char* name) const
    {
        return *mpWorld->Get(gotest::ItemUid(UIDTYPE_GAME_OBJECT_INSTANCE, name));
    }

    std::unique_ptr<gotest::TestWorld> mpWorld;
    std::vector<uint8_t> mWorkBytes = std::vector<uint8_t>(1u << 20);
    DTAlignedWorkMemory<1> mWork{mWorkBytes.data(), mWorkBytes.size()};
    DTAlignedWorkMemory<1>* mpSavedWork = nullptr;
};

class MaterialAnimSceneTest : public SeamedWorldTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        platform::vi::KeepPictures(true);
        StartWorld(&AddMaterialAnimContent);
        mpWorld->mWorld->SetCameraSource(&Graphics());
        mpRenderer.reset(new EFWorldRenderer(*mpWorld->mWorld));
        Graphics().SetWorldRenderer(mpRenderer.get());
        mCamera = Graphics().CreateCamera(&mEye);
        mEye.GetLMatrix().GetPos() = DTVector3d(0.5f, 0.5f, -2.0f);
        mEye.SetDirty();
        Camera().SetClipPlanes(0.5f, 100.0f);
        Graphics().ActivateCamera(mCamera, true);
        EFClippingParams params = Object("director0").GetClippingParams();
        params.maBands[0].muiClipFlagsOutOfView = 0;
        params.maBands[0].muiClipFlagsInView = 0;
        Object("director0").SetClippingParams(&params, true);
    }
    void TearDown() override
    {
        Graphics().DestroyCamera(mCamera);
        Graphics().SetWorldRenderer(nullptr);
        mpRenderer.reset();
        mpWorld.reset();
        platform::vi::KeepPictures(false);
        SeamedWorldTest::TearDown();
    }
    EFAnimationMgr& Mgr(const char* name) const { return *Object(name).mpAnimationMgr; }
    EFCamera& Camera() { return *Graphics().GetCamera(mCamera); }
    static HGTexture* Texture(const char* name)
    {
        return static_cast<HGTexture*>(database::DatabaseManager::GetInstance()->QueryItemByUid(
            uint32_t(gotest::ItemUid(UIDTYPE_TEXTURE, name))));
    }
    // The camera in front of the quad placed at x (objects out of view have their animations skipped).
    void Face(float x)
    {
        mEye.GetLMatrix().GetPos() = DTVector3d(x + 0.5f, 0.5f, -2.0f);
        mEye.SetDirty();
    }
    // RGB (red in bits 16-23) of the last picture shown (640 x 456).
    static uint32_t Shown(uint32_t x, uint32_t y)
    {
        const platform::vi::Picture& p = platform::vi::LastPicture();
        if (x >= p.width || y >= p.height)
            return 0xFFFFFFFFu;
        const uint8_t* c = &p.rgb[(size_t(y) * p.width + x) * 3];
        return (uint32_t(c[0]) << 16) | (uint32_t(c[1]) << 8) | c[2];
    }
    // One frame as the engine runs it: the world's update (the animation pipeline the last culling
    // filled), the culling, the render and the post-render step; then the retrace that shows it.
    void Frame(float dt)
    {
        const EFDeltaTime times = {dt, dt, dt, 1.0f};
        mpWorld->mWorld->Update(times);
        mpWorld->mWorld->PreRender(times);
        Graphics().Render(dt);
        mpWorld->mWorld->PostRender();
        VIWaitForRetrace();  // the retrace that shows the frame just flipped
    }

    std::unique_ptr<EFWorldRenderer> mpRenderer;
    DTTransfo mEye;
    unsigned long mCamera = 0;
};
}  // namespace animtest
