// Particles in a frame of the graphics manager: stepped for the active camera, drawn in the particle phase
// through the billboard batches and rasterised by the GX stand-in; the pixels against the quad computed here
// from the camera's view window, and the same frames twice over.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Engine/Libraries/H/Graphics/WII/HGBillboard_SP.h"
#include "Engine/Libraries/H/Graphics/WII/HGGraphicsMgr_SP.h"
#include "Engine/framework/Graphics/EFGraphicsTest_testutil.h"
#include "Engine/framework/ParticleEngine/ParticleTest_testutil.h"
#include "Engine/framework/World/WorldCamera.h"
#include "Libraries/Base/Math/DTTable.h"
#include "Platform/GX/GX.h"

using namespace particle_engine;

namespace
{
class ParticleFrameTest : public testutil::SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        mpNodes.reset(new memory::ObjectPool<ParticleStd_LL>(4096, 0.0f));
        mpEmitters.reset(new memory::ObjectPoolGeneric(sizeof(ParticleEmitter), 64, 0.0f));
        ParticleEngine::SetPools(mpNodes.get(), mpEmitters.get());
        SeedParticlesRand(3);
        particletest::MakeDefinition(mDef);
    }
    void TearDown() override
    {
        ParticleEngine::GetInstance()->Terminate();
        ParticleEngine::GetInstance()->PostRender();
        EmitterState::mpCustomContainer = nullptr;
        ParticleEngine::SetPools(nullptr, nullptr);
        mpEmitters.reset();
        mpNodes.reset();
        SceneTest::TearDown();
    }
    // A camera at the origin looking along +z.
    EFCamera* MakeCamera()
    {
        const unsigned long handle = Graphics().CreateCamera(nullptr);
        Graphics().ActivateCamera(handle, true);
        return Graphics().GetActiveCameras().front();
    }
    // The world's share of a frame (the camera's frustum, the particle step), then the graphics frame.
    void RenderFrame(EFCamera* camera, float dt)
    {
        world::CullingCamera* culling = camera;
        culling->UpdateFrustum();
        const ParticleCameraView view = {culling, culling->GetWorldMatrix().GetPos(), &culling->GetWorldFrustum()};
        const EFDeltaTime t = {dt, dt, dt, 1.0f};
        ParticleEngine::GetInstance()->Step(t, &view, 1, 0);
        Graphics().Render(dt);
        // The frame's display copy clears the frame buffer: the particle phase again, alone, for the pixels.
        Graphics().mpoRenderCamera = camera;
        camera->Begin();
        Graphics().RenderParticles(0xFFFFFFFFul);
        Graphics().mpoRenderCamera = nullptr;
        ParticleEngine::GetInstance()->PostRender();
    }
    static std::vector<uint32_t> Pixels()
    {
        std::vector<uint32_t> out;
        for (uint32_t y = 0; y < 480; ++y)
        {
            for (uint32_t x = 0; x < 640; ++x)
            {
                out.push_back(platform::gx::EfbPixel(x, y));
            }
        }
        return out;
    }
    std::unique_ptr<memory::ObjectPoolGeneric> mpNodes;
    std::unique_ptr<memory::ObjectPoolGeneric> mpEmitters;
    ParticleEmitterDefinition mDef;
};

TEST_F(ParticleFrameTest, AParticleCoversTheQuadOfItsSizeAtItsDistance)
{
    EFCamera* camera = MakeCamera();
    // One opaque orange particle of half size 1 (width 1 is the half extent the batch takes) at 10 units
    // straight ahead, not moving: a burst of one, living long.
    mDef.mfDuration = 0.0f;
    mDef.mfEmissionRate = 1.0f;
    mDef.mfCone = 0.0f;
    mDef.mfSpeed = 0.0f;
    mDef.muiRenderFlags = 0;
    mDef.muiBlendMode = 0;
    mDef.mColor.mColorKeys[0][1] = 0.5f;
    mDef.mColor.mColorKeys[0][2] = 0.0f;
    DTMatrix at = DTMatrix::Identity();
    at[3][2] = 10.0f;
    ASSERT_NE(ParticleEngine::GetInstance()->AddEmitter(&mDef, &at, nullptr, nullptr, 0, false, nullptr), nullptr);
    RenderFrame(camera, 1.0f / 60.0f);
    // In the frame, the particle phase drew one billboard quad (4 vertices) between its event markers.
    const std::vector<platform::gx::Command>& log = platform::gx::LastFrameCommands();
    uint32_t quads = 0;
    for (const platform::gx::Command& c : log)
    {
        quads += c.name == "GXDraw" && c.args[0] == GX_QUADS && c.args[2] == 4;
    }
    EXPECT_GE(quads, 1u);

    // The quad's half extents on screen: 1 / (10 x the view window's half extent) of half the frame buffer the
    // render mode draws into.
    float halfW = 0, halfH = 0;
    camera->GetViewWindow(halfW, halfH);
    const GXRenderModeObj* mode = HGGraphicsMgr_SP::GetRenderMode();
    const double W = mode->fbWidth, H = mode->efbHeight;
    const double hx = 1.0 / (10.0 * halfW) * W / 2, hy = 1.0 / (10.0 * halfH) * H / 2;
    const double x0 = W / 2 - hx, x1 = W / 2 + hx, y0 = H / 2 - hy, y1 = H / 2 + hy;
    const uint32_t background = platform::gx::EfbPixel(2, 2) >> 8;
    // The frame buffer keeps 6 bits a channel: 255 x 0.5 truncated is 127, kept as 011111, read as 0x7D.
    auto six = [](uint32_t c) { return ((c >> 2) << 2) | (c >> 6); };
    const uint32_t orange = (six(255) << 16) | (six(uint32_t(255 * 0.5f)) << 8) | six(0);
    uint32_t inside = 0, wrong = 0;
    for (uint32_t y = 0; y < uint32_t(H); ++y)
    {
        for (uint32_t x = 0; x < uint32_t(W); ++x)
        {
            const double cx = x + 0.5, cy = y + 0.5;
            const bool in = cx > x0 + 1 && cx < x1 - 1 && cy > y0 + 1 && cy < y1 - 1;
            const bool out = cx < x0 - 1 || cx > x1 + 1 || cy < y0 - 1 || cy > y1 + 1;
            const uint32_t c = platform::gx::EfbPixel(x, y) >> 8;
            inside += in;
            wrong += (in && c != orange) || (out && c != background);
        }
    }
    EXPECT_GT(inside, 1000u);
    EXPECT_EQ(wrong, 0u) << std::hex << "background " << background << " centre "
                         << platform::gx::EfbPixel(uint32_t(W / 2), uint32_t(H / 2));
}

TEST_F(ParticleFrameTest, TheSameSeededFramesGiveTheSamePixels)
{
    std::vector<uint32_t> runs[2];
    for (auto& pixels : runs)
    {
        EFCamera* camera = MakeCamera();
        SeedParticlesRand(11);
        particletest::MakeDefinition(mDef);
        mDef.mfEmissionRate = 200.0f;
        mDef.mfSpeed = 3.0f;
        mDef.mfConeSpread = 1.0f / 16383.0f;
        mDef.mfAngle = 6.2831853f;
        mDef.mAcceleration = DTVector3d(0, -2, 0);
        mDef.mXScale.mfBase = 0.2f;
        mDef.mYScale.mfBase = 0.2f;
        mDef.mColor.muiNbColorKeys = 2;
        mDef.mColor.mfColorTimes[1] = 0.02f;
        mDef.mColor.mColorKeys[1][0] = 0.2f;
        DTMatrix at = DTMatrix::Identity();
        at[3][2] = 12.0f;
        at[3][1] = -1.0f;
        ParticleEngine::GetInstance()->AddEmitter(&mDef, &at, nullptr, nullptr, 0, false, nullptr);
        for (int frame = 0; frame < 30; ++frame)
        {
            RenderFrame(camera, 1.0f / 60.0f);
        }
        pixels = Pixels();
        ParticleEngine::GetInstance()->Terminate();
        Graphics().DestroyCamera(camera->GetHandle());
    }
    uint32_t lit = 0;
    for (uint32_t p : runs[0])
    {
        lit += p != runs[0][0];
    }
    EXPECT_GT(lit, 500u);
    EXPECT_TRUE(runs[0] == runs[1]);
}

// In the frame's particle phase: stateless particles rise in a column above their emitter, and its clone
// draws the same column at its own place; both stand off the view's centre line, one on each side.
TEST_F(ParticleFrameTest, AStatelessColumnAndItsCloneAreDrawnInTheFrame)
{
    EFCamera* camera = MakeCamera();
    mDef.muiProcessFlags = kOutput2DStateless | kSourceStateless;
    mDef.muiParticleStateType = kStateStateless;
    mDef.muiNbStepProcesses = 1;
    mDef.mfEmissionRate = 30.0f;
    mDef.mfRadius = 10.0f;
    const DTMatrix left(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -3, -2, 12, 1);
    const DTMatrix right(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, -2, 12, 1);
    ParticleEmitter* source = ParticleEngine::GetInstance()->AddEmitter(&mDef, &left, nullptr, nullptr, 0, false,
                                                                        nullptr);
    auto halves = [&]() {
        uint32_t lit[2] = {0, 0};
        const GXRenderModeObj* mode = HGGraphicsMgr_SP::GetRenderMode();
        const uint32_t background = platform::gx::EfbPixel(2, 2);
        for (uint32_t y = 0; y < mode->efbHeight; ++y)
        {
            for (uint32_t x = 0; x < mode->fbWidth; ++x)
            {
                lit[x < mode->fbWidth / 2u ? 0 : 1] += platform::gx::EfbPixel(x, y) != background;
            }
        }
        return std::vector<uint32_t>{lit[0], lit[1]};
    };
    for (int frame = 0; frame < 30; ++frame)
    {
        RenderFrame(camera, 1.0f / 60.0f);
    }
    const std::vector<uint32_t> alone = halves();
    EXPECT_EQ(std::min(alone[0], alone[1]), 0u);
    EXPECT_GT(std::max(alone[0], alone[1]), 300u);
    ParticleEngine::GetInstance()->AddEmitter(&mDef, &right, nullptr, nullptr, 0, false, source);
    RenderFrame(camera, 1.0f / 60.0f);
    const std::vector<uint32_t> both = halves();
    EXPECT_GT(both[0], 300u);
    EXPECT_GT(both[1], 300u);
    // The clone's column mirrors the source's about the centre line, to within the rasterizer's edges.
    EXPECT_NEAR(double(both[0]), double(both[1]), 0.1 * double(both[0]));
}
}  // namespace

namespace
{
// The records the outputs hand the billboard batches, against the formulas: batches of 64, colour bytes,
// the table's cosine and sine at truncate(20 x angle) & 127, 3D corners from the axes and sizes, and the
// emitter's space drawn without its scale.
class ParticleOutputTest : public ParticleFrameTest
{
protected:
    // An emitter holding the given particles (it emits nothing itself), drawn once for the camera.
    ParticleEmitter* Holding(const std::vector<DTVector3d>& at, const DTMatrix* placement = nullptr)
    {
        mDef.muiBehaviorFlags &= ~kBehaviorStartWhenCreated;
        ChooseProcessFlags(mDef.muiProcessFlags, nullptr, &mDef.muiNbStepProcesses, nullptr);
        ParticleEmitter* e = ParticleEngine::GetInstance()->AddEmitter(&mDef, placement, nullptr, nullptr, 0, false,
                                                                       nullptr);
        for (const DTVector3d& p : at)
        {
            e->GetParticleState()->EmitParticle(p, DTVector3d(0, 0, 0), 0.25f, false);
        }
        return e;
    }
    std::vector<uint32_t> DrawQuads(EFCamera* camera, ParticleEmitter* e)
    {
        Graphics().mpoRenderCamera = camera;
        camera->Begin();
        const size_t mark = platform::gx::CurrentFrameCommands().size();
        e->Render(0);
        std::vector<uint32_t> counts;
        const std::vector<platform::gx::Command> log = platform::gx::CurrentFrameCommands();
        for (size_t i = mark; i < log.size(); ++i)
        {
            if (log[i].name == "GXDraw" && log[i].args[0] == GX_QUADS)
            {
                counts.push_back(log[i].args[2]);
            }
        }
        Graphics().mpoRenderCamera = nullptr;
        return counts;
    }
};
}  // namespace

TEST_F(ParticleOutputTest, TwoDRecordsFollowTheCurvesAndTheTablesInBatchesOfSixtyFour)
{
    EFCamera* camera = MakeCamera();
    // Half alpha at the end of life, a rotation of -0.24 radian at its start (index truncate(-4.8) & 127).
    mDef.mColor.muiNbAlphaKeys = 2;
    mDef.mColor.mfAlphaTimes[1] = 1.0f;
    mDef.mColor.mfAlphaKeys[1] = 0.5f;
    mDef.mRotation.mfBase = -0.24f;
    mDef.mXScale.mfBase = 0.5f;
    mDef.mYScale.mfBase = 0.25f;
    mDef.mfLife = 1.0f;
    std::vector<DTVector3d> at;
    for (int i = 0; i < 130; ++i)
    {
        at.push_back(DTVector3d(float(i), 1.0f, 10.0f));
    }
    ParticleEmitter* e = Holding(at);
    EXPECT_EQ(DrawQuads(camera, e), (std::vector<uint32_t>{256, 256, 8}));
    // The last batch holds the two oldest particles (the list runs newest first): 1 and 0.
    const sHGBillboardNormal& r = HGBillboard_SP::mNormalBuffer[1];
    EXPECT_EQ(r.maCentre[0], 0.0f);
    EXPECT_EQ(r.maCentre[2], 10.0f);
    // Age 0.25 of 1: alpha 1 - 0.5 x 0.25 = 0.875, 255 x 0.875 = 223.125, truncated.
    EXPECT_EQ(r.maColor[0], 255);
    EXPECT_EQ(r.maColor[3], 223);
    const int index = int(20.0f * -0.24f) & 127;
    EXPECT_EQ(index, 124);
    EXPECT_EQ(r.mfCos, DTTable::mTable[1][index]);
    EXPECT_EQ(r.mfSin, DTTable::mTable[0][index]);
    EXPECT_EQ(r.mfHalfWidth, 0.5f);
    EXPECT_EQ(r.mfHalfHeight, 0.25f);
    EXPECT_EQ(r.muiFlags, mDef.muiRenderFlags);
}

TEST_F(ParticleOutputTest, ThreeDCornersFollowTheAxesAndTheEmittersSpaceIsDrawnWithoutItsScale)
{
    EFCamera* camera = MakeCamera();
    mDef.muiProcessFlags = (mDef.muiProcessFlags & ~kOutput2D) | kOutput3D;
    mDef.mXScale.mfBase = 2.0f;
    mDef.mYScale.mfBase = 1.0f;
    ParticleEmitter* e = Holding({DTVector3d(0, 0, 0)});
    EXPECT_EQ(DrawQuads(camera, e), (std::vector<uint32_t>{4}));
    const float corners[4][3] = {{-2, -1, 0}, {2, -1, 0}, {-2, 1, 0}, {2, 1, 0}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int k = 0; k < 4; ++k)
    {
        const sHGBillboard3D::Corner& c = HGBillboard_SP::m3DBuffer[0].maCorners[k];
        for (int j = 0; j < 3; ++j)
        {
            EXPECT_FLOAT_EQ(c.maPos[j], corners[k][j]) << "corner " << k;
        }
        EXPECT_EQ(c.maUV[0], uv[k][0]);
        EXPECT_EQ(c.maUV[1], uv[k][1]);
        EXPECT_EQ(c.maColor[0], 255u);
    }
    ParticleEngine::GetInstance()->RemoveEmitter(e);

    // In the emitter's space: a particle at (1, 0, 0) of an emitter scaled by 2 and placed at (0, 0, 10) is
    // drawn at (1, 0, 10), the scale removed.
    mDef.muiProcessFlags = (mDef.muiProcessFlags & ~kOutput3D) | kOutput2D;
    mDef.muiBehaviorFlags |= kBehaviorEmitterSpace;
    const DTMatrix scaled(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 10, 1);
    ParticleEmitter* local = Holding({DTVector3d(1, 0, 0)}, &scaled);
    EXPECT_EQ(DrawQuads(camera, local), (std::vector<uint32_t>{4}));
    EXPECT_FLOAT_EQ(HGBillboard_SP::mNormalBuffer[0].maCentre[0], 1.0f);
    EXPECT_FLOAT_EQ(HGBillboard_SP::mNormalBuffer[0].maCentre[2], 10.0f);
}

TEST_F(ParticleOutputTest, ComplexQuadsTakeTheParticlesOwnAxesWithVUpsideDown)
{
    EFCamera* camera = MakeCamera();
    mDef.muiProcessFlags = (mDef.muiProcessFlags & ~kOutput2D) | kOutput3DComplex;
    mDef.muiParticleStateType = kStateComplex;
    mDef.mXScale.mfBase = 2.0f;
    mDef.mYScale.mfBase = 1.0f;
    ParticleEmitter* e = Holding({DTVector3d(0, 0, 0)});
    EXPECT_EQ(DrawQuads(camera, e), (std::vector<uint32_t>{4}));
    const float corners[4][3] = {{-2, 1, 0}, {2, 1, 0}, {-2, -1, 0}, {2, -1, 0}};
    for (int k = 0; k < 4; ++k)
    {
        for (int j = 0; j < 3; ++j)
        {
            EXPECT_FLOAT_EQ(HGBillboard_SP::m3DBuffer[0].maCorners[k].maPos[j], corners[k][j]) << "corner " << k;
        }
    }
    // The axes are the particle's: turning the emitter after emission does not turn the quad.
    DTMatrix turned(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1);
    e->GetTransfo()->GetLMatrix() = turned;
    e->GetTransfo()->SetDirty();
    DrawQuads(camera, e);
    EXPECT_FLOAT_EQ(HGBillboard_SP::m3DBuffer[0].maCorners[0].maPos[0], -2.0f);
    // The diamond keeps the height on V: corners -U, +V, -V, +U.
    mDef.muiRenderFlags |= kRenderDiamond;
    DrawQuads(camera, e);
    const float diamond[4][3] = {{-2, 0, 0}, {0, 1, 0}, {0, -1, 0}, {2, 0, 0}};
    for (int k = 0; k < 4; ++k)
    {
        for (int j = 0; j < 3; ++j)
        {
            EXPECT_FLOAT_EQ(HGBillboard_SP::m3DBuffer[0].maCorners[k].maPos[j], diamond[k][j]) << "corner " << k;
        }
    }
}

TEST_F(ParticleOutputTest, StatelessParticlesAreRecomputedFromTheirIndexAndLiveTwoSeconds)
{
    EFCamera* camera = MakeCamera();
    mDef.muiProcessFlags = kOutput2DStateless | kSourceStateless;
    mDef.muiParticleStateType = kStateStateless;
    mDef.muiNbStepProcesses = 1;
    mDef.mfEmissionRate = 10.0f;
    mDef.mAcceleration = DTVector3d(0, -2, 0);
    const DTMatrix placed(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 10, 1);
    ParticleEmitter* e = ParticleEngine::GetInstance()->AddEmitter(&mDef, &placed, nullptr, nullptr, 0, false, nullptr);
    ASSERT_TRUE(e->IsBuilt());
    const EFDeltaTime t = {0.05f, 0.05f, 0.05f, 1.0f};
    for (int f = 0; f < 61; ++f)  // 3.05 s at 10 a second: 30.5 owed
    {
        ParticleEngine::GetInstance()->Step(t, nullptr, 0, 0);
    }
    auto& s = static_cast<ParticleStateStateless&>(*e->GetParticleState());
    EXPECT_NEAR(s.mfTime, 3.05, 1e-4);
    EXPECT_EQ(DrawQuads(camera, e), (std::vector<uint32_t>{30 * 4}));
    EXPECT_EQ(s.muiNbParticles, 30u);
    // Indices 0 to 10 are older than 2 s: drawn with size 0, and the next frame starts at 11.
    EXPECT_EQ(s.muiFirstLiveIndex, 11u);
    for (int i = 0; i < 30; ++i)
    {
        const sHGBillboardNormal& r = HGBillboard_SP::mNormalBuffer[i];
        const double age = double(s.mfTime) - i / 10.0;
        EXPECT_EQ(r.mfHalfWidth, i <= 10 ? 0.0f : 0.5f) << i;
        EXPECT_EQ(r.mfCos, 1.0f);
        EXPECT_NEAR(r.maCentre[0], 3.0, 1e-5) << i;
        EXPECT_NEAR(r.maCentre[1], 5.0 * age - 1.0 * age * age, 1e-4) << i;
        EXPECT_NEAR(r.maCentre[2], 10.0, 1e-5) << i;
    }
    EXPECT_EQ(DrawQuads(camera, e), (std::vector<uint32_t>{19 * 4}));
    // A clone draws the same particles at its place, from its source's count, and leaves the source's state.
    const DTMatrix beside(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -3, 0, 10, 1);
    ParticleEmitter* clone = ParticleEngine::GetInstance()->AddEmitter(&mDef, &beside, nullptr, nullptr, 0, false, e);
    EXPECT_EQ(DrawQuads(camera, clone), (std::vector<uint32_t>{19 * 4}));
    EXPECT_EQ(s.muiFirstLiveIndex, 11u);
    EXPECT_EQ(s.muiNbParticles, 30u);
    EXPECT_NEAR(HGBillboard_SP::mNormalBuffer[0].maCentre[0], -3.0, 1e-5);
    // Only the newest, up to the particle limit, are drawn: the count owed grows with every frame.
    mDef.muiMaxParticles = 5;
    EXPECT_EQ(DrawQuads(camera, clone), (std::vector<uint32_t>{5 * 4}));
    EXPECT_EQ(DrawQuads(camera, e), (std::vector<uint32_t>{5 * 4}));
    EXPECT_EQ(s.muiFirstLiveIndex, 25u);
}

TEST_F(ParticleOutputTest, ACloneDrawsItsSourcesParticlesAtItsOwnPlaceAndTheSourceStepsOnce)
{
    EFCamera* camera = MakeCamera();
    ParticleEmitter* source = Holding({DTVector3d(1, 0, 10)});
    const DTMatrix moved(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 2, 0, 1);
    ParticleEmitter* clone = ParticleEngine::GetInstance()->AddEmitter(&mDef, &moved, nullptr, nullptr, 0, false, source);
    ASSERT_TRUE(clone->IsBuilt());
    EXPECT_EQ(clone->GetParticleState(), nullptr);
    EXPECT_NE(source->GetEmitterState().muiFlags & EmitterState::kCloned, 0u);
    EXPECT_EQ(DrawQuads(camera, clone), (std::vector<uint32_t>{4}));
    EXPECT_FLOAT_EQ(HGBillboard_SP::mNormalBuffer[0].maCentre[0], 6.0f);
    EXPECT_FLOAT_EQ(HGBillboard_SP::mNormalBuffer[0].maCentre[1], 2.0f);
    EXPECT_FLOAT_EQ(HGBillboard_SP::mNormalBuffer[0].maCentre[2], 10.0f);
    // The clone stands first in the list and steps its source; the source's own turn does not step again.
    ASSERT_EQ(ParticleEngine::GetInstance()->GetFirstEmitter(), clone);
    source->mbActive = 1;
    ParticleEngine::GetInstance()->StartEmitter(clone);
    const EFDeltaTime t = {0.1f, 0.1f, 0.1f, 1.0f};
    ParticleEngine::GetInstance()->Step(t, nullptr, 0, 0);
    EXPECT_FLOAT_EQ((*source->GetParticleList()->GetFirstParticle())->mfAge, 0.35f);
    // A source destroyed before its clone leaves the clone drawing nothing.
    ParticleEngine::GetInstance()->RemoveEmitter(source);
    EXPECT_EQ(clone->GetEmitterState().mpCloneSource, nullptr);
    EXPECT_EQ(DrawQuads(camera, clone), (std::vector<uint32_t>{}));
    ParticleEngine::GetInstance()->Step(t, nullptr, 0, 0);
}
