// Quadratic splines and their cursor against an independent double-precision model: points from the
// Bernstein form (1-t)^2 P0 + 2t(1-t) P1 + t^2 P2, arc lengths by composite Simpson integration of the
// speed, nearest points by dense sampling refined by ternary search.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "Engine/framework/Animation/EFQuadraticSpline.h"

namespace
{
struct D3
{
    // Double precision keeps the model's own rounding far below the tolerances that the float
    // results are held to.
    double x, y, z;
};
D3 Of(const DTVector3d& v)
{
    return {v.x, v.y, v.z};
}
double Dist(const D3& a, const D3& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The reference spline: control points only.
struct Model
{
    // Neighbouring segments share a control point: segment s reads p[2s] to p[2s + 2], so 5 points
    // hold (5 - 1) / 2 = 2 segments. Count needs a filled vector, since the unsigned subtraction
    // wraps on an empty one.
    std::vector<D3> p;  // 2n + 1
    size_t Count() const { return (p.size() - 1) / 2; }
    D3 Point(size_t s, double t) const
    {
        const D3 &a = p[2 * s], &b = p[2 * s + 1], &c = p[2 * s + 2];
        const double u = 1 - t;
        return {u * u * a.x + 2 * t * u * b.x + t * t * c.x, u * u * a.y + 2 * t * u * b.y + t * t * c.y,
                u * u * a.z + 2 * t * u * b.z + t * t * c.z};
    }
    // Derivative of the Bernstein form, left unnormalised. With U = 2 (b - a) and V = a - 2b + c
    // it equals U + 2 t V, so it can be held directly against GetTangent and its length is the
    // speed that Length integrates.
    D3 Tangent(size_t s, double t) const
    {
        const D3 &a = p[2 * s], &b = p[2 * s + 1], &c = p[2 * s + 2];
        return {2 * (1 - t) * (b.x - a.x) + 2 * t * (c.x - b.x), 2 * (1 - t) * (b.y - a.y) + 2 * t * (c.y - b.y),
                2 * (1 - t) * (b.z - a.z) + 2 * t * (c.z - b.z)};
    }
    double Length(size_t s, double t) const
    {
        // Simpson's rule needs an even number of intervals. The step is t / n, hence the factor t
        // / (3 n) at the end, and t = 0 gives length 0.
        const int n = 2000;
        auto speed = [&](double x) {
            const D3 d = Tangent(s, x);
            return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        };
        // The two ends weigh 1 each; the inner points below weigh 4 when odd and 2 when even.
        double sum = speed(0) + speed(t);
        for (int i = 1; i < n; ++i)
            sum += (i % 2 ? 4 : 2) * speed(t * i / n);
        return sum * t / (3 * n);
    }
    double Total() const
    {
        double l = 0;
        for (size_t s = 0; s < Count(); ++s)
            l += Length(s, 1);
        return l;
    }
    // Arc length from the spline's start to (segment, t).
    double Arc(size_t s, double t) const
    {
        double l = 0;
        for (size_t i = 0; i < s; ++i)
            l += Length(i, 1);
        return l + Length(s, t);
    }
    // The distance to a quadratic can have more than one local minimum in t, and a ternary search
    // alone could settle in the wrong one. The scan of 401 samples first picks the lowest dip of
    // each segment, and the search then refines only around it.
    double NearestDistance(const D3& q) const
    {
        double best = 1e300;
        for (size_t s = 0; s < Count(); ++s)
        {
            const int n = 400;
            int bi = 0;
            double bd = 1e300;
            for (int i = 0; i <= n; ++i)
            {
                const double d = Dist(Point(s, double(i) / n), q);
                if (d < bd)
                {
                    bd = d;
                    bi = i;
                }
            }
            // The bracket is one sample step to each side, cut to the segment: a best sample of 0
            // gives [0, 0.0025], so the search cannot leave [0, 1].
            double lo = std::max(0.0, (bi - 1.0) / n), hi = std::min(1.0, (bi + 1.0) / n);
            // Each round keeps two thirds of the bracket, so 100 rounds shrink it by a factor of
            // about 2.5e-18.
            for (int k = 0; k < 100; ++k)
            {
                const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
                if (Dist(Point(s, m1), q) < Dist(Point(s, m2), q))
                    hi = m2;
                else
                    lo = m1;
            }
            best = std::min(best, Dist(Point(s, (lo + hi) / 2), q));
        }
        return best;
    }
};

// A built spline with its model.
struct Fixture
{
    Model model;
    std::vector<DTVector3d> points;
    // The spline reads its segment records from here, so the vector must live as long as the
    // spline and must not be resized after Build.
    std::vector<EFSplineSegment> storage;
    EFQuadraticSpline spline{};
    bool Build(const std::vector<DTVector3d>& pts, uint16_t flags = 0, uint16_t id = 7)
    {
        points = pts;
        model.p.clear();
        for (const DTVector3d& v : pts)
            model.p.push_back(Of(v));
        // Sized before the call because Build writes one record per segment into it: 7 points need
        // 3.
        storage.assign((pts.size() - 1) / 2, EFSplineSegment{});
        return spline.Build(id, flags, points.data(), static_cast<uint32_t>(storage.size()), storage.data());
    }
};

// Each step adds between 1 and 9 to x. As x then rises along the whole curve, no segment can have
// zero length or turn back on itself, and Build accepts the path for any seed.
std::vector<DTVector3d> RandomPath(std::mt19937& rng, int segments)
{
    std::uniform_real_distribution<float> step(-4.0f, 4.0f);
    std::vector<DTVector3d> pts;
    DTVector3d at(0, 0, 0);
    pts.push_back(at);
    for (int i = 0; i < 2 * segments; ++i)
    {
        at += DTVector3d(step(rng) + 5.0f, step(rng), step(rng) * 0.5f);
        pts.push_back(at);
    }
    return pts;
}

// Turns a cursor's place into arc length through the model, so the cursor tests do not lean on the
// spline's own length code.
double Arc(const Model& m, const EFSplineCursor& c)
{
    return m.Arc(static_cast<size_t>(c.miSegment), c.mfParameter);
}
}  // namespace

TEST(QuadraticSplineTest, PointsTangentsAndLengthsMatchTheModel)
{
    struct Case
    {
        const char* name;
        std::vector<DTVector3d> pts;
    };
    // The straight cases reach the edges of the closed form. With even speed, V = P0 - 2 P1 + P2
    // is (1 - 4 + 3, 1 - 6 + 5, 1 - 8 + 7) = 0, so the coefficient a is 0. With rising speed, U =
    // 2 and V = 3 lie on one line and the speed is simply 2 + 6t. The slight bend has a V of only
    // (0, -0.02, 0), which makes a tiny but not zero.
    const std::vector<Case> cases = {
        {"bend", {{0, 0, 0}, {4, 6, 0}, {8, 0, 1}}},
        {"tight bend", {{0, 0, 0}, {10, 1, 0}, {0, 2, 0}}},
        {"straight, even speed", {{1, 1, 1}, {2, 3, 4}, {3, 5, 7}}},
        {"straight, rising speed", {{0, 0, 0}, {1, 0, 0}, {5, 0, 0}}},
        {"slight bend", {{0, 0, 0}, {5, 0.01f, 0}, {10, 0, 0}}},
        {"three segments", {{0, 0, 0}, {2, 3, 0}, {4, 0, 0}, {6, -3, 2}, {8, 0, 0}, {9, 9, 9}, {12, 0, 0}}},
    };
    for (const Case& c : cases)
    {
        Fixture f;
        ASSERT_TRUE(f.Build(c.pts)) << c.name;
        const double total = f.model.Total();
        EXPECT_NEAR(f.spline.mfTotalLength, total, 1e-4 * total) << c.name;
        double start = 0;
        for (size_t s = 0; s < f.model.Count(); ++s)
        {
            // Checked before this segment's length is added, so segment 0 must start at 0 and
            // segment 2 at the sum of the first two lengths.
            EXPECT_NEAR(f.spline.mpSegments[s].mfStartDistance, start, 1e-4 * total) << c.name << " segment " << s;
            start += f.model.Length(s, 1);
            for (double t : {0.0, 0.1, 0.37, 0.5, 0.81, 1.0})
            {
                DTVector3d p, d;
                f.spline.GetPoint(static_cast<long>(s), static_cast<float>(t), p);
                f.spline.GetTangent(static_cast<long>(s), static_cast<float>(t), d);
                const D3 rp = f.model.Point(s, t), rd = f.model.Tangent(s, t);
                // The bound grows with the size of the spline because float rounding grows with
                // the coordinates.
                EXPECT_LT(Dist(Of(p), rp), 1e-5 * (1 + total)) << c.name << " " << s << " " << t;
                EXPECT_LT(Dist(Of(d), rd), 1e-5 * (1 + total)) << c.name << " " << s << " " << t;
                const double len = f.model.Length(s, t);
                EXPECT_NEAR(f.spline.GetSegmentLength(static_cast<long>(s), static_cast<float>(t)), len, 2e-4 * (1 + total))
                    << c.name << " " << s << " " << t;
                EXPECT_NEAR(f.spline.GetCurveLength(static_cast<long>(s), 0.0, t, 9), len, 1e-3 * (1 + len))
                    << c.name << " " << s << " " << t;
            }
        }
    }
}

TEST(QuadraticSplineTest, OutOfRangeSegmentsClampToTheEnds)
{
    Fixture f;
    ASSERT_TRUE(f.Build({{0, 0, 0}, {2, 3, 0}, {4, 0, 0}, {6, -3, 2}, {8, 0, 0}}));
    DTVector3d p, d;
    // t must be ignored once the segment is out of range: -3 with t = 0.7 is P(0) of segment 0,
    // not P(0.7).
    f.spline.GetPoint(-3, 0.7f, p);
    EXPECT_LT(Dist(Of(p), f.model.Point(0, 0)), 1e-6);
    // 2 is the segment count, the first index past the end, and must give the last segment at t =
    // 1.
    f.spline.GetPoint(2, 0.2f, p);
    EXPECT_LT(Dist(Of(p), f.model.Point(1, 1)), 1e-6);
    f.spline.GetTangent(9, 0.0f, d);
    EXPECT_LT(Dist(Of(d), f.model.Tangent(1, 1)), 1e-5);
    f.spline.GetTangent(-1, 0.5f, d);
    EXPECT_LT(Dist(Of(d), f.model.Tangent(0, 0)), 1e-5);
}

TEST(QuadraticSplineTest, NumericLengthTakesAnOddNumberOfSamples)
{
    Fixture f;
    ASSERT_TRUE(f.Build({{0, 0, 0}, {4, 6, 0}, {8, 0, 1}}));
    // An even count is raised by one, so 2 and 3 use the same sample points. That is why the
    // results are compared for equality and not within a tolerance.
    for (int samples : {2, 4, 6, 8, 10})
        EXPECT_EQ(f.spline.GetCurveLength(0, 0.1, 0.9, samples), f.spline.GetCurveLength(0, 0.1, 0.9, samples + 1));
    EXPECT_EQ(f.spline.GetCurveLength(0, 0.0, 1.0, 40), f.spline.GetCurveLength(0, 0.0, 1.0, 11)) << "at most 11";
    // The model measures only from t = 0, so the length of an inner piece is the difference of two
    // lengths.
    EXPECT_NEAR(f.spline.GetCurveLength(0, 0.25, 0.75, 5), f.model.Length(0, 0.75) - f.model.Length(0, 0.25), 1e-3);
}

TEST(QuadraticSplineTest, NearestPointMatchesTheModelOverSeededPoints)
{
    std::mt19937 rng(2911);
    // Ten steps averaging 5 in x put the far end of a path near 50, so these ranges give points
    // before the start, beside the path and past its end.
    std::uniform_real_distribution<float> around(-10.0f, 60.0f), side(-12.0f, 12.0f);
    for (int run = 0; run < 8; ++run)
    {
        Fixture f;
        ASSERT_TRUE(f.Build(RandomPath(rng, 5)));
        for (int i = 0; i < 25; ++i)
        {
            const DTVector3d q(around(rng), side(rng), side(rng));
            const float g = f.spline.GetNearest(q);
            ASSERT_GE(g, 0.0f);
            ASSERT_LE(g, 1.0f);
            EFSplineCursor c;
            c.mpSpline = &f.spline;
            // MoveTo splits the global position into a segment and a parameter, the form that
            // GetPoint takes.
            c.MoveTo(g);
            DTVector3d at;
            f.spline.GetPoint(c.miSegment, c.mfParameter, at);
            // Distances are compared and not positions, because two places on a path can be
            // equally near to the point.
            const double want = f.model.NearestDistance(Of(q));
            EXPECT_NEAR(Dist(Of(at), Of(q)), want, 1e-3 * (1 + want)) << "run " << run << " point " << i;
            float distSq = -1;
            // Asking only the segment that the whole search chose must give the same global
            // position and the matching squared distance.
            const float onSegment = f.spline.GetNearestOnSegment(c.miSegment, q, &distSq);
            EXPECT_NEAR(std::sqrt(std::max(0.0f, distSq)), Dist(Of(at), Of(q)), 2e-3 * (1 + want));
            EXPECT_NEAR(onSegment, g, 1e-5);
        }
    }
    // Points at the ends and beyond them.
    Fixture f;
    ASSERT_TRUE(f.Build({{0, 0, 0}, {2, 3, 0}, {4, 0, 0}, {6, -3, 2}, {8, 0, 0}}));
    EXPECT_FLOAT_EQ(f.spline.GetNearest(DTVector3d(0, 0, 0)), 0.0f);
    EXPECT_FLOAT_EQ(f.spline.GetNearest(DTVector3d(-5, 0, 0)), 0.0f);
    EXPECT_FLOAT_EQ(f.spline.GetNearest(DTVector3d(8, 0, 0)), 1.0f);
    EXPECT_FLOAT_EQ(f.spline.GetNearest(DTVector3d(20, 1, 0)), 1.0f);
}

TEST(QuadraticSplineTest, CursorMovesByArcLength)
{
    std::mt19937 rng(77);
    Fixture f;
    ASSERT_TRUE(f.Build(RandomPath(rng, 4)));
    const double total = f.model.Total();
    struct Case
    {
        // A global position counts segments, not length: 0.5 on four segments is segment 2 at t =
        // 0, wherever that lies along the path. The starting arc length is therefore measured with
        // the model below.
        float from;      // global position
        double distance;  // as a fraction of the total length
        double arcAfter;  // expected arc position, as a fraction (negative: from + distance)
    };
    const Case cases[] = {
        {0.0f, 0.3, -1}, {0.1f, 0.55, -1}, {0.9f, -0.6, -1}, {0.5f, 0.0, -1},
        {0.0f, 1.0, 1.0},  // exactly the remaining length of the last segment
        {0.2f, 5.0, 1.0},  // past the end: stops there
        {0.7f, -3.0, 0.0},  // past the start
    };
    for (const Case& c : cases)
    {
        EFSplineCursor cursor;
        cursor.mpSpline = &f.spline;
        cursor.MoveTo(c.from);
        const double start = Arc(f.model, cursor);
        // Set to a value other than 0 so that the check after the move shows the reset, also for
        // the case with distance 0.
        cursor.muiStatus = 5;
        cursor.MoveDistance(static_cast<float>(c.distance * total), nullptr);
        EXPECT_EQ(cursor.muiStatus, 0u);
        const double want = c.arcAfter >= 0 ? c.arcAfter * total : start + c.distance * total;
        EXPECT_NEAR(Arc(f.model, cursor), want, 2e-3 * (1 + total)) << c.from << " by " << c.distance;
        // Segment, parameter and position describe one place and must stay in step; the path has
        // four segments.
        EXPECT_FLOAT_EQ(cursor.mfPosition, (cursor.miSegment + cursor.mfParameter) / 4.0f);
        if (c.arcAfter == 1.0)
        {
            // The end is held as segment 3 at t = 1, never as segment 4 at t = 0, which would
            // index past the records.
            EXPECT_EQ(cursor.miSegment, 3);
            EXPECT_NEAR(cursor.mfParameter, 1.0f, 1e-5f);
        }
    }
}

TEST(QuadraticSplineTest, CursorWrapsOnClosedSplinesAndContinuesOnTheNextSpline)
{
    std::mt19937 rng(78);
    Fixture loop, next;
    std::vector<DTVector3d> ring = RandomPath(rng, 3);
    // The ring must end where it starts, or wrapping from the end to the start would jump in
    // space.
    ring.back() = ring.front();
    ASSERT_TRUE(loop.Build(ring, EFQuadraticSpline::kClosed));
    ASSERT_TRUE(next.Build(RandomPath(rng, 2)));
    const double total = loop.model.Total();

    for (double turns : {0.4, 1.25, -0.3, -2.6})
    {
        EFSplineCursor c;
        c.mpSpline = &loop.spline;
        c.MoveTo(0.0f);
        c.MoveDistance(static_cast<float>(turns * total), nullptr);
        // fmod keeps the sign of its first argument: -2.6 turns leave -0.6, and adding 1 gives
        // 0.4, the place reached by going backwards.
        double want = std::fmod(turns, 1.0);
        if (want < 0)
            want += 1;
        // The outer fmod folds a cursor resting at the very end of the ring, fraction 1, onto 0,
        // which is the same point.
        EXPECT_NEAR(std::fmod(Arc(loop.model, c) / total + 1.0, 1.0), want, 2e-4) << turns;
    }
    // A distance of a million turns ends (float holds no exact place that far out).
    EFSplineCursor far;
    far.mpSpline = &loop.spline;
    far.MoveTo(0.3f);
    far.MoveDistance(static_cast<float>(1e6 * total), nullptr);
    EXPECT_GE(far.mfPosition, 0.0f);
    EXPECT_LE(far.mfPosition, 1.0f);

    // Forwards off the end onto segment 0 of next; backwards off the start onto its last segment.
    EFSplineCursor c;
    c.mpSpline = &loop.spline;
    c.MoveTo(0.9f);
    const double left = total - Arc(loop.model, c);
    // The ring is closed, yet a given next spline wins over wrapping: the length left is used up
    // on the ring and the remaining 2.0 is travelled on next.
    c.MoveDistance(static_cast<float>(left + 2.0), &next.spline);
    EXPECT_EQ(c.mpSpline, &next.spline);
    EXPECT_NEAR(Arc(next.model, c), 2.0, 2e-3);

    // The move above switched the cursor to next, so it is put back on the ring first.
    c.mpSpline = &loop.spline;
    c.MoveTo(0, 0.1f);
    const double behind = Arc(loop.model, c);
    c.MoveDistance(static_cast<float>(-(behind + 1.5)), &next.spline);
    EXPECT_EQ(c.mpSpline, &next.spline);
    // Segments of a random path advance at least 2 in x, so 1.5 back from the end of next still
    // lies in its last segment, index 1 of 2.
    EXPECT_EQ(c.miSegment, 1);
    EXPECT_NEAR(next.model.Total() - Arc(next.model, c), 1.5, 2e-3);
}

TEST(QuadraticSplineTest, CursorPlacementIsClampedOrWrapped)
{
    Fixture open, loop;
    // Nine points make four segments, and the last point equals the first, so the same path serves
    // both open and closed.
    const std::vector<DTVector3d> pts = {{0, 0, 0}, {2, 3, 0}, {4, 0, 0}, {6, -3, 2},
                                         {8, 0, 0}, {9, 4, 0}, {10, 0, 0}, {5, -5, 0}, {0, 0, 0}};
    ASSERT_TRUE(open.Build(pts));
    ASSERT_TRUE(loop.Build(pts, EFQuadraticSpline::kClosed));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        bool closed;
        float position;
        float wantPosition;
        int32_t segment;
        float parameter;
    };
    // The global position is scaled by the four segments: 0.625 gives 2.5, segment 2 at t = 0.5.
    // Closed, 1.25 keeps 0.25 and -0.25 becomes 0.75; open, 1.25 is cut to 1 and lands on segment
    // 3 at t = 1. These fractions are exact in binary, so the expected segment is not at the mercy
    // of rounding.
    const Case cases[] = {
        {true, 1.25f, 0.25f, 1, 0.0f},   {false, 1.25f, 1.0f, 3, 1.0f}, {false, -0.5f, 0.0f, 0, 0.0f},
        {false, 0.625f, 0.625f, 2, 0.5f}, {true, -0.25f, 0.75f, 3, 0.0f}, {true, 3.0f, 0.0f, 0, 0.0f},
        {false, nan, 0.0f, 0, 0.0f},
    };
    for (const Case& c : cases)
    {
        EFSplineCursor cursor;
        cursor.mpSpline = c.closed ? &loop.spline : &open.spline;
        cursor.muiStatus = 3;
        cursor.MoveTo(c.position);
        EXPECT_FLOAT_EQ(cursor.mfPosition, c.wantPosition) << c.position << (c.closed ? " closed" : " open");
        EXPECT_EQ(cursor.miSegment, c.segment) << c.position;
        EXPECT_FLOAT_EQ(cursor.mfParameter, c.parameter) << c.position;
        EXPECT_EQ(cursor.muiStatus, 0u);
    }
    struct SegmentCase
    {
        long segment;
        float t;
        int32_t wantSegment;
        float wantT;
    };
    // Segment and t are limited separately: segment 9 with t = 2 becomes 3 and 1, which is global
    // position (3 + 1) / 4 = 1.
    const SegmentCase segmentCases[] = {{2, 0.5f, 2, 0.5f}, {9, 2.0f, 3, 1.0f}, {-4, -1.0f, 0, 0.0f}, {1, nan, 1, 0.0f}};
    for (const SegmentCase& c : segmentCases)
    {
        EFSplineCursor cursor;
        cursor.mpSpline = &open.spline;
        cursor.MoveTo(c.segment, c.t);
        EXPECT_EQ(cursor.miSegment, c.wantSegment);
        EXPECT_FLOAT_EQ(cursor.mfParameter, c.wantT);
        EXPECT_FLOAT_EQ(cursor.mfPosition, (c.wantSegment + c.wantT) / 4.0f);
    }
    EFSplineCursor cursor;
    cursor.mpSpline = &open.spline;
    cursor.MoveTo(0.4f);
    cursor.MoveDistance(nan, nullptr);
    EXPECT_FLOAT_EQ(cursor.mfPosition, 0.4f) << "a distance that is not a number moves nothing";
}

TEST(QuadraticSplineTest, BuildRefusesSplinesWithoutAnArcLengthLaw)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In the second case x = 8t - 6t^2, whose speed 8 - 12t reaches 0 at t = 2/3 and then
    // reverses. In the last case segment 0 is valid, so one bad segment must refuse the whole
    // spline.
    const std::vector<std::vector<DTVector3d>> bad = {
        {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}},                    // a point
        {{0, 0, 0}, {4, 0, 0}, {2, 0, 0}},                    // turns back on itself
        {{0, 0, 0}, {1, nan, 0}, {2, 0, 0}},                  // not a number
        {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {2, 0, 0}, {2, 0, 0}},  // second segment of no length
    };
    for (size_t i = 0; i < bad.size(); ++i)
    {
        Fixture f;
        // Differs from the id 7 that the fixture passes, so a refused Build that still wrote to
        // the record would show.
        f.spline.muiId = 99;
        EXPECT_FALSE(f.Build(bad[i])) << i;
        EXPECT_EQ(f.spline.muiId, 99u) << "left as it was";
    }
    Fixture f;
    DTVector3d p(0, 0, 0);
    EXPECT_FALSE(f.spline.Build(1, 0, &p, 0, nullptr));
}
