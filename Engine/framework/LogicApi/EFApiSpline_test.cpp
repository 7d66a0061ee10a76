// gApiSpline through its table over a spline store holding an open and a looped spline of 4 segments (the
// lengths against the store's own records; the curve math itself is checked in the animation tests).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/Libraries/H/Kernel/HKAssembly_BC.h"
#include "Engine/framework/Animation/EFSplineMgr.h"
#include "Engine/framework/LogicApi/ApiModule_testutil.h"
#include "Engine/framework/LogicApi/EFApiReport.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"

namespace
{
// Checks the spline entries against a small store that the test owns. The fixture points
// gpoSplineMgr at its own mStore and fills the tables before each test, then puts the old pointer
// back. Most tests call Fill first and then compare what the table returns with control points,
// known factors or the records in mStore. The later tests change the store through AddSpline, or
// let a linked logic module read it, and check the result from outside.
const ApiSpline_& S()
{
    return *reinterpret_cast<const ApiSpline_*>(gApiSpline);
}

// Neighbouring segments share an end point: segment i uses points 2i to 2i + 2, so 4 segments take
// 9 points. The points with even index lie on the curve where segments meet, which gives exact
// positions to test. First and last are equal, so the same list also serves the loop.
const DTVector3d kPoints[] = {{0, 0, 0}, {2, 3, 0}, {4, 0, 0}, {6, -3, 2}, {8, 0, 0},
                              {9, 4, 0}, {10, 0, 0}, {5, -5, 0}, {0, 0, 0}};

class ApiSplineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HKAssembly_BC::Terminate();
        Init_cons();
        // Reports are made once per entry, so those of an earlier test are forgotten first.
        ApiForgetReports();
        mpSaved = gpoSplineMgr;
        gpoSplineMgr = &mStore;
    }
    void TearDown() override
    {
        // Must happen before the fixture is destroyed, as the global pointer would otherwise point
        // into a dead mStore.
        gpoSplineMgr = mpSaved;
        HKAssembly_BC::Terminate();
    }
    // Called by the tests that need splines, so the others start from an empty store. A failed
    // assertion here leaves only this function, not the test that called it.
    void Fill()
    {
        // The third spline repeats id 40 to test lookup of a shared id, and uses only the first
        // three points.
        const EFSplineDesc descs[] = {{40, 0, kPoints, 4}, {41, EFQuadraticSpline::kClosed, kPoints, 4}, {40, 0, kPoints, 1}};
        ASSERT_TRUE(mStore.Build(descs, 3));
    }
    bool Same(const DTVector3d& a, const DTVector3d& b) { return (a - b).Length() < 1e-5f; }
    EFSplineMgr mStore;
    EFSplineMgr* mpSaved = nullptr;
};
}  // namespace

TEST_F(ApiSplineTest, EmptyStoreHasNoSplines)
{
    EXPECT_EQ(S().GetNbSplines(), 0u);
    for (unsigned long id : {0ul, 40ul, 0xFFFFul, 0x10028ul})
        EXPECT_EQ(S().GetIndex(id), -1);
    // Starts from a value no spline gives here, so that any write would show.
    DTVector3d out(7, 7, 7);
    S().GetPosition(0, 0.5f, &out);
    EXPECT_TRUE(Same(out, DTVector3d(7, 7, 7))) << "an index outside the store writes nothing";
    EXPECT_EQ(S().GetLength(0), 0.0f);
}

TEST_F(ApiSplineTest, IdsTypesAndCounts)
{
    Fill();
    EXPECT_EQ(S().GetNbSplines(), 3u);
    EXPECT_EQ(S().GetIndex(40), 0) << "a shared id gives the lower index";
    EXPECT_EQ(S().GetIndex(41), 1);
    // The low 16 bits of 0x10028 are 40, an id the store holds, so -1 shows that the id was not
    // cut down.
    EXPECT_EQ(S().GetIndex(0x10028), -1) << "ids are 16 bits";
    EXPECT_EQ(S().GetID(1), 41u);
    EXPECT_EQ(S().GetType(1), 0x8u);
    EXPECT_EQ(S().GetType(0), 0u);
    EXPECT_EQ(S().GetNbSegments(0), 4u);
    EXPECT_EQ(S().GetNbSegments(2), 1u);
    const EFQuadraticSpline& s = *mStore.GetSpline(0);
    // Exact comparison is right here: the entry hands back the stored value without calculating.
    EXPECT_EQ(S().GetLength(0), s.mfTotalLength);
    EXPECT_EQ(S().GetDistance(0, 2), s.mpSegments[2].mfStartDistance);
    EXPECT_EQ(S().GetSegmentLength(0, 1, 0.5f), s.GetSegmentLength(1, 0.5f));
    EXPECT_EQ(S().GetDistance(0, 4), 0.0f) << "no such segment";
    EXPECT_EQ(S().GetSegmentLength(0, 9, 0.5f), 0.0f);
    EXPECT_EQ(S().GetID(3), 0u);
}

TEST_F(ApiSplineTest, PositionsByGlobalAndSegmentFactor)
{
    Fill();
    struct Case
    {
        long index;
        float global;
        DTVector3d want;
    };
    // The open spline clamps its factor: 1.5 ends at 1 and -2 at 0. The loop takes the fraction
    // instead: 1.5 becomes 0.5, and -0.25 becomes 0.75, which times 4 segments is the start of
    // segment 3, kPoints[6].
    const Case cases[] = {
        {0, 1.0f, kPoints[8]},  {0, 1.5f, kPoints[8]},  {0, 0.5f, kPoints[4]}, {0, -2.0f, kPoints[0]},
        {1, 1.5f, kPoints[4]},  {1, 0.25f, kPoints[2]}, {1, -0.25f, kPoints[6]},
    };
    for (const Case& c : cases)
    {
        DTVector3d out;
        S().GetPosition(c.index, c.global, &out);
        EXPECT_TRUE(Same(out, c.want)) << c.index << " at " << c.global;
    }
    DTVector3d a, b, t;
    S().GetPosition(1, 1.3f, &a);
    S().GetPosition(1, 0.3f, &b);
    // The tolerance is wider than in Same because the fraction of 1.3f is not exactly 0.3f.
    EXPECT_TRUE((a - b).Length() < 1e-4f) << "a loop repeats";
    S().GetSegmentPosition(0, 7, 0.2f, &a);
    EXPECT_TRUE(Same(a, kPoints[8])) << "past the count: the end";
    // 0.125 times 4 segments is 0.5, the middle of segment 0. The expected tangent is (4, 0, 0),
    // so its length counts as well as its direction.
    S().GetTangent(0, 0.125f, &t);
    EXPECT_TRUE(Same(t, (kPoints[2] - kPoints[0]))) << "U + V at the middle of segment 0";

    unsigned long segment = 0;
    float local = 0, global = 0;
    S().Global2SegmentFactor(0, 0.625f, &segment, &local);
    EXPECT_EQ(segment, 2u);
    EXPECT_FLOAT_EQ(local, 0.5f);
    S().Segment2GlobalFactor(0, 2, 0.5f, &global);
    EXPECT_FLOAT_EQ(global, 0.625f);
    S().Segment2GlobalFactor(0, 9, 2.0f, &global);
    EXPECT_FLOAT_EQ(global, 1.0f);
    // The local factor is kept while the segment is held to the last: (3 + 0.5) / 4 = 0.875.
    S().Segment2GlobalFactor(0, 0xFFFFFFFFul, 0.5f, &global);
    EXPECT_FLOAT_EQ(global, 0.875f) << "a huge segment is the last one";
}

TEST_F(ApiSplineTest, MovesAndNearest)
{
    Fill();
    const EFQuadraticSpline& s = *mStore.GetSpline(0);
    // An open spline stops at its ends, so moving too far either way gives exactly 1 or 0.
    EXPECT_FLOAT_EQ(S().MoveDistance(0, 0.0f, s.mfTotalLength + 10.0f), 1.0f);
    EXPECT_FLOAT_EQ(S().MoveDistance(0, 0.5f, -s.mfTotalLength), 0.0f);
    // The arc position of the reached factor equals that of the factor moved from.
    auto arc = [&](float g) {
        // Turns a factor into a distance from the start: the start distance of its segment plus
        // the length covered inside it. It reads the store directly, without the table.
        EFSplineCursor c;
        c.mpSpline = mStore.GetSpline(0);
        c.MoveTo(g);
        return s.mpSegments[c.miSegment].mfStartDistance + s.GetSegmentLength(c.miSegment, c.mfParameter);
    };
    // The move of 1.5 must stop short of the end, or clamping would spoil the sum. The last start,
    // 0.77, is in segment 3 (0.77 * 4 = 3.08), whose ends lie 10 apart, so there is room.
    for (float g : {0.1f, 0.3f, 0.77f})
    {
        EXPECT_NEAR(arc(S().MoveDistance(0, g, 0.0f)), arc(g), 0.001f);
        EXPECT_NEAR(arc(S().MoveDistance(0, g, 1.5f)), arc(g) + 1.5f, 0.002f);
    }
    const float loopTotal = mStore.GetSpline(1)->mfTotalLength;
    EXPECT_NEAR(S().MoveDistance(1, 0.25f, loopTotal), 0.25f, 1e-3f) << "a full turn of a loop";
    EXPECT_FLOAT_EQ(S().MoveDistance(0, 0.4f, std::nanf("")), 0.4f);

    DTVector3d q = kPoints[4];
    // kPoints[4] starts segment 2 of 4, so its factor is 2 / 4 = 0.5; kPoints[2] gives 1 / 4 in
    // the same way.
    EXPECT_NEAR(S().GetNearest(0, &q), 0.5f, 1e-3f);
    q = kPoints[2];
    EXPECT_NEAR(S().GetNearest(0, &q), 0.25f, 1e-3f);
    EXPECT_EQ(S().GetNearest(0, nullptr), 0.0f);
}

// Logic walks a drone along the spline through the table, as a game does each frame: every step ends
// `step` further along the arc, and past the end the drone stays at the end.
TEST_F(ApiSplineTest, ALogicModuleWalksADroneAlongTheSpline)
{
    Fill();
    apitest::LinkedModule module("TestApi.rel");
    auto walk = module.Get<long (*)(unsigned long, float, int, float*)>("TestApiWalkSpline");
    ASSERT_NE(walk, nullptr);
    // No spline has id 99, and the walk answers -1 with no output buffer given.
    EXPECT_EQ(walk(99, 1.0f, 1, nullptr), -1);
    const EFQuadraticSpline& s = *mStore.GetSpline(0);
    const float step = 0.5f;
    // Rounding down and adding 3 carries the walk past the end with steps to spare. A length of
    // 30.2 would give 60 + 3 = 63 steps, or 31.5 units, so the last ones rest at the end.
    const int steps = static_cast<int>(s.mfTotalLength / step) + 3;
    std::vector<float> out(3 * steps);
    ASSERT_EQ(walk(40, step, steps, out.data()), 0);
    // One cursor is kept for the whole loop, so it moves on step by step as the drone does. It
    // moves before it is read, because the first recorded position is the one after the first
    // step.
    EFSplineCursor c;
    c.mpSpline = mStore.GetSpline(0);
    for (int i = 0; i < steps; ++i)
    {
        c.MoveDistance(step, nullptr);
        DTVector3d want;
        s.GetPoint(c.miSegment, c.mfParameter, want);
        const DTVector3d got(out[3 * i], out[3 * i + 1], out[3 * i + 2]);
        EXPECT_LT((got - want).Length(), 1e-3f) << "step " << i;
    }
    const DTVector3d last(out[3 * steps - 3], out[3 * steps - 2], out[3 * steps - 1]);
    EXPECT_TRUE(Same(last, kPoints[8])) << "the walk ends at the end";
}

// Logic's own paths: a new id goes after the others and leaves them as they were, a known id is rebuilt in
// its place, and what does not build is refused with the store untouched.
TEST_F(ApiSplineTest, AddSplineAppendsReplacesAndRefuses)
{
    Fill();
    // Records each spline as 12 floats: id, type, length and three positions of three floats.
    // Everything is read through the table, so two equal snapshots mean that logic sees the same
    // store.
    auto snapshot = [this]() {
        std::vector<float> v;
        for (long i = 0; i < long(S().GetNbSplines()); ++i)
        {
            v.push_back(float(S().GetID(i)));
            v.push_back(float(S().GetType(i)));
            v.push_back(S().GetLength(i));
            for (float g : {0.0f, 0.3f, 0.8f})
            {
                DTVector3d p;
                S().GetPosition(i, g, &p);
                v.insert(v.end(), {p.x, p.y, p.z});
            }
        }
        return v;
    };
    const std::vector<float> before = snapshot();
    const DTVector3d ring[] = {{0, 1, 0}, {3, 1, 3}, {6, 1, 0}, {3, 1, -3}, {0, 1, 0}};
    ASSERT_EQ(S().AddSpline(77, EFQuadraticSpline::kClosed, ring, 2), 3);
    ASSERT_EQ(S().GetNbSplines(), 4u);
    std::vector<float> after = snapshot();
    // Only the first 36 floats are compared, those of the three older splines; the new one comes
    // after them.
    EXPECT_EQ(std::vector<float>(after.begin(), after.begin() + long(before.size())), before);
    EXPECT_EQ(S().GetIndex(77), 3);
    EXPECT_EQ(S().GetType(3), unsigned(EFQuadraticSpline::kClosed));
    EXPECT_EQ(S().GetNbSegments(3), 2u);
    DTVector3d p;
    // With 2 segments 0.5 is the start of segment 1, which is ring[2].
    S().GetPosition(3, 0.5f, &p);
    EXPECT_TRUE(Same(p, ring[2])) << p.x << " " << p.y << " " << p.z;
    S().GetPosition(3, 1.25f, &p);  // closed: the fraction
    DTVector3d q;
    S().GetPosition(3, 0.25f, &q);
    EXPECT_TRUE(Same(p, q));
    // Its lengths are those of the same points built by the store directly.
    EFSplineMgr direct;
    const EFSplineDesc desc = {77, EFQuadraticSpline::kClosed, ring, 2};
    ASSERT_TRUE(direct.Build(&desc, 1));
    EXPECT_EQ(S().GetLength(3), direct.GetSpline(0)->mfTotalLength);

    // The first spline of id 40 rebuilt in place from one segment; the second of that id and the others stay.
    ASSERT_EQ(S().AddSpline(40, 0, ring, 1), 0);
    EXPECT_EQ(S().GetNbSplines(), 4u);
    EXPECT_EQ(S().GetNbSegments(0), 1u);
    S().GetPosition(0, 1.0f, &p);
    EXPECT_TRUE(Same(p, ring[2]));
    after = snapshot();
    // 36 floats over 3 splines make 12 each. Skipping the first 12 leaves out the rebuilt spline
    // at index 0, and the comparison covers those at 1 and 2.
    const size_t perSpline = before.size() / 3;
    EXPECT_EQ(std::vector<float>(after.begin() + long(perSpline), after.begin() + long(before.size())),
              std::vector<float>(before.begin() + long(perSpline), before.end()));

    const float nan = std::nanf("");
    const DTVector3d notANumber[] = {{0, 0, 0}, {1, nan, 0}, {2, 0, 0}};
    const DTVector3d noLength[] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    // Cut to 16 bits, id 0x10000 would be 0 and type 0x10008 would be 0x8, the closed flag, so
    // these rows show that the values are refused and not shortened. The last row uses an id
    // already in the store: a failed rebuild must leave the old spline in place.
    struct Bad
    {
        const char* what;
        unsigned long id, type;
        const DTVector3d* points;
        unsigned long segments;
    } bad[] = {
        {"an id beyond 16 bits", 0x10000, 0, ring, 2},   {"a type beyond 16 bits", 5, 0x10008, ring, 2},
        {"no points", 5, 0, nullptr, 2},                 {"no segment", 5, 0, ring, 0},
        {"too many segments", 5, 0, ring, 0x10001},      {"a control point not a number", 5, 0, notANumber, 1},
        {"a segment of no length", 5, 0, noLength, 1},   {"a known id rebuilt from bad points", 77, 0, noLength, 1},
    };
    // Taken once before the loop, so each refusal is checked against the same state and a change
    // by any row shows.
    const std::vector<float> kept = snapshot();
    for (const Bad& b : bad)
    {
        EXPECT_EQ(S().AddSpline(b.id, b.type, b.points, b.segments), -1) << b.what;
        EXPECT_EQ(snapshot(), kept) << b.what;
    }
}

TEST_F(ApiSplineTest, AddSplineStopsAtAFullTable)
{
    const DTVector3d line[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    // Fill is not called, so the store starts empty and each new id gets the index equal to it.
    for (unsigned long id = 0; id < EFSplineMgr::kMaxSplines; ++id)
        ASSERT_EQ(S().AddSpline(id, 0, line, 1), long(id));
    EXPECT_EQ(S().AddSpline(EFSplineMgr::kMaxSplines, 0, line, 1), -1);
    // Rebuilding reuses the slot that the id already has, so it needs no spare one.
    EXPECT_EQ(S().AddSpline(3, 0, line, 1), 3) << "a known id is still rebuilt";
    EXPECT_EQ(S().GetNbSplines(), EFSplineMgr::kMaxSplines);
}
