// Motion trails: sampling, interpolation and ageing of the ring of rows, and the ribbon handed to the trail
// batch, checked against references computed here in double precision.
#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/Libraries/H/Graphics/WII/HGMotionTrail.h"
#include "Engine/framework/Graphics/EFGraphicsTest_testutil.h"
#include "Engine/framework/Graphics/EFMotionTrailMgr.h"
#include "Engine/framework/Timing/EFDeltaTime.h"
#include "Engine/framework/World/GameObjectWorld_testutil.h"

namespace
{
// The manager reads only the frame's delta time, so the other fields just need plausible values.
EFDeltaTime Frame(float dt)
{
    return EFDeltaTime{dt, dt, dt, 1.0f};
}

// The trail vertices of the last draw (position, colour, and coordinates when textured).
struct Sent
{
    double mPos[3];
    uint8_t mColour[4];
};
// The default stride is an untextured vertex: 12 bytes of position, then 4 of colour. Only the
// last draw is seen, so a test must render its trail last.
std::vector<Sent> LastTrail(size_t stride = 16)
{
    const std::vector<uint8_t> bytes = platform::gx::LastDrawVertices();
    std::vector<Sent> out;
    for (size_t at = 0; at + stride <= bytes.size(); at += stride)
    {
        float p[3];
        std::memcpy(p, &bytes[at], 12);
        Sent s = {{p[0], p[1], p[2]}, {}};
        std::memcpy(s.mColour, &bytes[at + 12], 4);
        out.push_back(s);
    }
    return out;
}

// Gives the vertex count of each strip in order; starting from a mark taken before Render leaves
// out whatever was drawn earlier in the frame.
std::vector<uint32_t> StripDraws(const std::vector<platform::gx::Command>& log, size_t from = 0)
{
    std::vector<uint32_t> out;
    for (size_t i = from; i < log.size(); ++i)
    {
        if (log[i].name == "GXDraw" && log[i].args[0] == GX_TRIANGLESTRIP)
        {
            out.push_back(log[i].args[2]);
        }
    }
    return out;
}

// Uses a manager of its own, so ids start at 0 in each test and the global one stays untouched.
class MotionTrailTest : public testutil::SceneTest
{
protected:
    void TearDown() override
    {
        // Terminate also shuts down the trail batch, so it runs while the scene still stands.
        mMgr.Terminate();
        SceneTest::TearDown();
    }
    // A system of fixed positions, every point at `at` + (i, 0, 0), life span `life`.
    unsigned long Make(uint32_t points, uint32_t rows, uint32_t flags, float life = 1.0f)
    {
        // Fixed positions let the tests run without a world, since no object is looked up.
        const unsigned long id = mMgr.CreateSystem(points, rows, flags | EFMotionTrailMgr::kFixedPositions);
        for (uint32_t i = 0; i < points; ++i)
        {
            mMgr.SetLifeSpan(id, i, life);
            mMgr.SetRGB(id, i, 1.0f, 0.5f, 0.25f);
        }
        Move(id, points, 0.0);
        return id;
    }
    // The path is the parabola y = x * x / 2, so that x = 3 puts the first point at (3, 4.5) and a
    // moving trail bends.
    void Move(unsigned long id, uint32_t points, double x)
    {
        for (uint32_t i = 0; i < points; ++i)
        {
            const DTVector3d p((float)(x + i), (float)(0.5 * x * x), 0.0f);
            mMgr.SetPosition(id, i, &p);
        }
    }
    EFMotionTrailMgr mMgr;
};

TEST_F(MotionTrailTest, IdsCountUpAndAreNeverReusedAndBadShapesAreRefused)
{
    EXPECT_EQ(mMgr.CreateSystem(1, 2, 0), 0u);
    EXPECT_EQ(mMgr.CreateSystem(2, 2, 0), 1u);
    mMgr.DestroySystem(1);
    EXPECT_EQ(mMgr.Find(1), nullptr);
    // The freed id 1 is passed over, so a stale handle held by logic finds nothing rather than a
    // stranger's trail.
    EXPECT_EQ(mMgr.CreateSystem(2, 2, 0), 2u);
    mMgr.Terminate();
    EXPECT_EQ(mMgr.Find(0), nullptr);
    // The counter survives Terminate, and 24 points is the largest accepted shape.
    EXPECT_EQ(mMgr.CreateSystem(24, 2, 0), 3u);
    // In order: no point, no row, one point too many, and a valid point count whose ring exceeds
    // the allocation limit.
    const unsigned long bad[][2] = {{0, 4}, {3, 0}, {25, 4}, {24, 0x7FFFFFFF}};
    for (const auto& b : bad)
    {
        EXPECT_EQ(mMgr.CreateSystem(b[0], b[1], 0), EFMotionTrailMgr::kNoSystem) << b[0] << " x " << b[1];
    }
    EXPECT_EQ(mMgr.CreateSystem(1, 1, 0), 4u) << "refusals take no id";
    // Points outside the system are ignored.
    mMgr.SetLifeSpan(4, 1, 3.0f);
    mMgr.SetV(4, 7, 3.0f);
    // Still the zero from creation, so the write aimed at point 1 did not land on the only point
    // there is.
    EXPECT_EQ(mMgr.Find(4)->mpControlPoints[0].mfLifeSpan, 0.0f);
}

TEST_F(MotionTrailTest, PlainSamplingAddsARowEachFrameAndKeepsTheRemainder)
{
    const unsigned long idle = Make(1, 8, 0);
    mMgr.Start(idle);
    for (int i = 0; i < 5; ++i)
    {
        mMgr.Update(Frame(0.25f));
    }
    // Five frames add up to 1.25, far below the default period.
    EXPECT_EQ(mMgr.Find(idle)->muiHeadRow, mMgr.Find(idle)->muiTailRow) << "the period was never set";

    const unsigned long id = Make(1, 8, 0);
    mMgr.SetFrequency(id, 0.1f);
    mMgr.Start(id);
    for (uint32_t frame = 1; frame <= 3; ++frame)
    {
        mMgr.Update(Frame(0.25f));
        EXPECT_EQ(mMgr.Find(id)->muiHeadRow, frame);
        // Each frame adds 0.25 and spends a single period of 0.1, so the timer grows by 0.15 while
        // the head moves one row.
        EXPECT_NEAR(mMgr.Find(id)->mfTimer, 0.15 * frame, 1e-5);
    }
    const unsigned long one = Make(1, 1, 0);
    mMgr.SetFrequency(one, 0.1f);
    mMgr.Start(one);
    mMgr.Update(Frame(0.25f));
    // Advancing modulo 1 returns to row 0, so head and tail stay equal however many samples are
    // taken.
    EXPECT_EQ(mMgr.Find(one)->muiHeadRow, mMgr.Find(one)->muiTailRow) << "one row never draws";
}

TEST_F(MotionTrailTest, InterpolatedSamplingFillsTheGapWithHermiteCurves)
{
    const unsigned long id = Make(1, 10, EFMotionTrailMgr::kInterpolated);
    mMgr.SetFrequency(id, 0.1f);
    mMgr.Start(id);
    // Moved after Start, so the gap runs from the origin to (3, 4.5) within one frame.
    Move(id, 1, 3.0);
    mMgr.Update(Frame(0.35f));
    const EFMotionTrailMgr::_sSystem* s = mMgr.Find(id);
    // 0.35 over 0.1 counts three periods: rows 1 and 2 are filled by the curve and row 3 becomes
    // the live head.
    EXPECT_EQ(s->muiHeadRow, 3u);
    EXPECT_NEAR(s->mfTimer, 0.05, 1e-5);
    // First interpolated sampling: from the start (0, 0) to X = (3, 4.5) with start tangent D |X - H| and a
    // zero end tangent (H = P = the start).
    const double x[3] = {3.0, 4.5, 0.0};
    const double len = std::sqrt(x[0] * x[0] + x[1] * x[1]);
    const double timer = 0.35f;
    for (int k = 1; k <= 2; ++k)
    {
        const double t = k / 3.0;
        const double h10 = t * t * t - 2 * t * t + t, h01 = -2 * t * t * t + 3 * t * t;
        for (int c = 0; c < 3; ++c)
        {
            // The start lies at the origin and the end tangent is zero, which drops the other two
            // Hermite terms. For row 1 the weights 4/27 and 7/27 give x = 33/27, about 1.222.
            const double ref = h10 * (x[c] / len) * len + h01 * x[c];
            EXPECT_NEAR((&s->mpVertices[k].mPos.x)[c], ref, 1e-4) << "row " << k;
        }
        // Ages fall evenly from the timer at the old head to 0 at the new one: about 0.233 and
        // 0.117.
        EXPECT_NEAR(s->mpVertices[k].mfAge, timer - timer * t, 1e-5);
    }
    EXPECT_FLOAT_EQ(s->mpVertices[0].mfAge, 0.35f - 0.35f + 0.35f) << "the old head row takes the timer";
    EXPECT_EQ(s->mpVertices[3].mfAge, 0.0f);
    EXPECT_FLOAT_EQ(s->mpVertices[3].mPos.x, 3.0f);

    // More periods than rows: cut to rows - 1; as many as rows: kept.
    struct Case
    {
        float mFrame;
        uint32_t mSteps;
    };
    // 12.5 periods reach the limit of rows + 1 and are cut to 9. Ten are below it, so the head
    // goes once round the ring and ends on row 0 again.
    for (const Case c : {Case{1.25f, 9}, Case{1.0f, 10}})
    {
        const unsigned long other = Make(1, 10, EFMotionTrailMgr::kInterpolated);
        mMgr.SetFrequency(other, 0.1f);
        mMgr.Start(other);
        mMgr.Update(Frame(c.mFrame));
        EXPECT_EQ(mMgr.Find(other)->muiLastEmissionCount, c.mSteps) << c.mFrame;
        EXPECT_EQ(mMgr.Find(other)->muiHeadRow, c.mSteps % 10) << c.mFrame;
    }
    // A period that is not positive counts no periods: one step a frame, whatever the quotient.
    for (const float period : {-0.1f, -0.0f, -1e-30f})
    {
        const unsigned long other = Make(1, 10, EFMotionTrailMgr::kInterpolated);
        mMgr.SetFrequency(other, period);
        mMgr.Start(other);
        mMgr.Update(Frame(0.5f));
        EXPECT_EQ(mMgr.Find(other)->muiLastEmissionCount, 1u) << period;
    }
}

// Rebuilds the expected strip from the manager's own rows, so it checks vertex order and fading,
// not sampling.
TEST_F(MotionTrailTest, TheRibbonJoinsRowPairsWithDegenerateCopiesAndFadesByAge)
{
    const uint32_t points = 3;
    const unsigned long id = Make(points, 6, 0, 1.0f);
    mMgr.SetFrequency(id, 0.1f);
    mMgr.Start(id);
    for (int frame = 1; frame <= 3; ++frame)
    {
        Move(id, points, 0.7 * frame);
        // Each frozen row starts at age 0.2 and gains 0.2 a frame, so rows 0 to 3 end at 0.6, 0.4,
        // 0.2 and 0, with red at about 102, 153, 204 and 255.
        mMgr.Update(Frame(0.2f));
    }
    const EFMotionTrailMgr::_sSystem* s = mMgr.Find(id);
    ASSERT_EQ(s->muiHeadRow, 3u);
    // The reference: rows 0-1, 1-2, 2-3, each as (r,0) (r,0) (s,0) (r,1) (s,1) (r,2) (s,2) (s,2), colour
    // (255, 127, 63) times the fade 1 - age / life.
    std::vector<Sent> ref;
    for (uint32_t r = 0; r < 3; ++r)
    {
        auto add = [&](uint32_t row, uint32_t i) {
            const EFMotionTrailMgr::_sVertex& v = s->mpVertices[row * points + i];
            const double f = 1.0 - (double)v.mfAge / 1.0;
            // The small addition keeps a product that should be whole from being truncated to the
            // number below.
            Sent e = {{v.mPos.x, v.mPos.y, v.mPos.z},
                      {(uint8_t)(int)(255 * f + 1e-9), (uint8_t)(int)(127 * f + 1e-9), (uint8_t)(int)(63 * f + 1e-9), 255}};
            ref.push_back(e);
        };
        add(r, 0);
        for (uint32_t i = 0; i < points; ++i)
        {
            add(r, i);
            add(r + 1, i);
        }
        add(r + 1, points - 1);
    }
    const size_t mark = platform::gx::CurrentFrameCommands().size();
    mMgr.Render();
    // Three pairs of 2 * 3 + 2 = 8 vertices fit in one batch.
    EXPECT_EQ(StripDraws(platform::gx::CurrentFrameCommands(), mark), std::vector<uint32_t>{24});
    const std::vector<Sent> sent = LastTrail();
    ASSERT_EQ(sent.size(), ref.size());
    for (size_t k = 0; k < ref.size(); ++k)
    {
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_NEAR(sent[k].mPos[c], ref[k].mPos[c], 1e-6) << k;
        }
        for (int c = 0; c < 4; ++c)
        {
            // One step of tolerance, because the manager fades in single precision and truncates.
            EXPECT_NEAR(sent[k].mColour[c], ref[k].mColour[c], 1) << k << " channel " << c;
        }
    }
    EXPECT_EQ(sent.back().mColour[0], 255) << "the head row is new";
}

TEST_F(MotionTrailTest, BatchesHoldWholeRowPairsOfAtMostFiftyVertices)
{
    struct Case
    {
        uint32_t mPoints;
        std::vector<uint32_t> mDraws;
    };
    // 24 points fill a batch with one pair. Two pairs of 12 points would need 52 vertices, so they
    // go singly; two pairs of 11 take 48 and the third is left for a second draw.
    const Case cases[] = {{24, {50, 50, 50}}, {12, {26, 26, 26}}, {11, {48, 24}}};
    for (const Case& c : cases)
    {
        const unsigned long id = Make(c.mPoints, 8, 0);
        mMgr.SetFrequency(id, 0.1f);
        mMgr.Start(id);
        for (int frame = 0; frame < 3; ++frame)
        {
            // The frame equals the period, so every frame adds one row and leaves three pairs.
            mMgr.Update(Frame(0.1f));
        }
        const size_t mark = platform::gx::CurrentFrameCommands().size();
        mMgr.Render();
        EXPECT_EQ(StripDraws(platform::gx::CurrentFrameCommands(), mark), c.mDraws) << c.mPoints;
        // Otherwise the next case's Render would draw this trail as well and add to the counted
        // strips.
        mMgr.DestroySystem(id);
    }
}

TEST_F(MotionTrailTest, AlphaFadeFollowsTheFastPowerAndLifeSpanZeroIsFullyFaded)
{
    struct Pow
    {
        float mX, mY;
        double mExpected, mTolerance;
    };
    // Zero to the power 0.01 pins down the approximation's behaviour at 0, where the true power
    // would be 0; the alpha case with weight 0.99 depends on it.
    for (const Pow p : {Pow{0.5f, 1.0f, 0.5, 0.0}, Pow{0.5f, 0.5f, 0.70753, 1e-4}, Pow{0.0f, 1.0f, 0.0, 0.0},
                        Pow{0.0f, 0.0f, 1.0, 0.0}, Pow{0.0f, 0.01f, 0.416, 1e-3}})
    {
        EXPECT_NEAR(EFMotionTrailMgr::QuickPow(p.mX, p.mY), p.mExpected, p.mTolerance) << p.mX << "^" << p.mY;
    }
    struct Case
    {
        uint32_t mFlags;
        float mWeight;
        uint8_t mOld[4];  // colour of the faded end
    };
    // Without alpha fade the colour goes to black and alpha stays 255; with it the colour stays
    // and alpha drops. Weight 0.99 leaves 0.416 * 255, which is 106, and weight 1 no fade at all.
    const Case cases[] = {
        {0, 0.0f, {0, 0, 0, 255}},
        {EFMotionTrailMgr::kAlphaFade, 0.0f, {255, 127, 63, 0}},
        {EFMotionTrailMgr::kAlphaFade, 0.99f, {255, 127, 63, 106}},
        {EFMotionTrailMgr::kAlphaFade, 1.0f, {255, 127, 63, 255}},
    };
    for (const Case& c : cases)
    {
        // Life span 0 makes every vertex count as fully faded whatever its age, so one short frame
        // is enough.
        const unsigned long id = Make(1, 4, c.mFlags, 0.0f);
        mMgr.SetAlphaWeight(id, c.mWeight);
        mMgr.SetAlphaWeight(id, 1.5f);  // ignored
        mMgr.SetFrequency(id, 0.1f);
        mMgr.Start(id);
        mMgr.Update(Frame(0.1f));
        mMgr.Render();
        const std::vector<Sent> sent = LastTrail();
        // A single point still gives 2 * 1 + 2 vertices, and the first of them belongs to the old
        // row.
        ASSERT_EQ(sent.size(), 4u);
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(sent[0].mColour[k], c.mOld[k]) << c.mFlags << " weight " << c.mWeight << " channel " << k;
        }
        // The blend type follows the alpha flag alone, not the weight.
        EXPECT_EQ(HGMotionTrail::mMaterial.muBlendType, c.mFlags != 0 ? 3u : 1u);
        mMgr.DestroySystem(id);
    }
}

TEST_F(MotionTrailTest, AfterStopTrackingOneFadedPairRemainsUntilStopDraw)
{
    const unsigned long id = Make(1, 8, 0, 0.5f);
    mMgr.SetFrequency(id, 0.1f);
    mMgr.Start(id);
    for (int frame = 1; frame <= 4; ++frame)
    {
        Move(id, 1, frame);
        mMgr.Update(Frame(0.1f));
    }
    mMgr.StopTracking(id);
    for (int frame = 0; frame < 10; ++frame)
    {
        // Ten frames add 1.0 of age, twice the life span, so all rows behind the head expire
        // although tracking is off.
        mMgr.Update(Frame(0.1f));
    }
    const EFMotionTrailMgr::_sSystem* s = mMgr.Find(id);
    // Adding the row count before subtracting keeps the unsigned difference from wrapping below
    // zero.
    EXPECT_EQ((s->muiHeadRow + 8 - s->muiTailRow) % 8, 1u);
    mMgr.Render();
    const std::vector<Sent> sent = LastTrail();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].mColour[0], 0) << "the expired end";
    // The head is not aged once tracking stops, so this last pair would stay visible for good
    // without StopDraw.
    EXPECT_EQ(sent[3].mColour[0], 255) << "the head row";
    mMgr.StopDraw(id);
    const size_t mark = platform::gx::CurrentFrameCommands().size();
    mMgr.Render();
    EXPECT_TRUE(StripDraws(platform::gx::CurrentFrameCommands(), mark).empty());
}

TEST_F(MotionTrailTest, AFrameDrawsTheTrailsInItsTrailPhase)
{
    // The graphics manager draws the global trail manager, so the fixture's own would not show up
    // here.
    const unsigned long id = goMotionTrailMgr.CreateSystem(2, 4, EFMotionTrailMgr::kFixedPositions);
    goMotionTrailMgr.SetFrequency(id, 0.05f);
    goMotionTrailMgr.Start(id);
    goMotionTrailMgr.Update(Frame(0.1f));
    const unsigned long handle = Graphics().CreateCamera(nullptr);
    Graphics().ActivateCamera(handle, true);
    Graphics().Render(0.02f);
    // One pair of a two-point trail is 6 vertices. The life span was left at 0, which affects the
    // colours but not whether it is drawn.
    EXPECT_EQ(StripDraws(platform::gx::LastFrameCommands()), std::vector<uint32_t>{6});
    // The fixture cleans up only its own manager; a trail left here would be drawn in later tests.
    goMotionTrailMgr.DestroySystem(id);
}
}  // namespace

namespace
{
// A trail that follows a game object: its transform while the object lives; once the object is gone the
// trail stops tracking and drawing instead of reading a transform that no longer exists.
TEST(MotionTrailWorldTest, AFollowedObjectIsTrackedUntilItIsDestroyed)
{
    database::DatabaseManager::DestroyInstance();
    {
        gotest::TestWorld world(0);
        const unsigned long object = world.Create();
        ASSERT_NE(object, 0u);
        database::GameObjectInstance* o = world.Get(object);
        ASSERT_NE(o, nullptr);
        o->GetTransfo()->GetLMatrix().GetPos() = DTVector3d(4.0f, 5.0f, 6.0f);
        // The trail reads the world matrix, so the changed local position has to be marked before
        // it can show there.
        o->GetTransfo()->SetDirty();

        EFMotionTrailMgr mgr;
        // No fixed-position flag, so each position comes from the object's transform.
        const unsigned long id = mgr.CreateSystem(1, 4, 0);
        mgr.SetJoint(id, 0, object, database::GameObjectInstance::kJointSelf);
        mgr.SetLifeSpan(id, 0, 1.0f);
        mgr.SetFrequency(id, 0.05f);
        mgr.Start(id);
        mgr.Update(Frame(0.1f));
        const EFMotionTrailMgr::_sSystem* s = mgr.Find(id);
        EXPECT_EQ(s->muiFlags & 3u, 3u);
        // With one control point the row number is also the vertex index.
        EXPECT_EQ(s->mpVertices[s->muiHeadRow].mPos.y, 5.0f);

        gotest::Api().KillObject(object);
        // The object is removed when the world runs its frame, as the check on the next line
        // confirms.
        world.Frame();
        ASSERT_EQ(world.Get(object), nullptr);
        mgr.Update(Frame(0.1f));
        // The transform had already been resolved, so this shows that its owner is looked up again
        // before the pointer is used.
        EXPECT_EQ(s->muiFlags & 3u, 0u) << "the trail stops with its object";
        mgr.Terminate();
    }
    database::DatabaseManager::DestroyInstance();
}
}  // namespace
