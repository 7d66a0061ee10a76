/*
 * Represents a curve as a chain of quadratic segments, measures it by arc length, finds its
 * nearest point to a given one, and moves a cursor along it. Build must succeed first: it turns
 * control points into per-segment coefficients, length constants and bounding planes, which the
 * evaluation, length and search methods read without checking. A position on the whole curve is
 * (segment + t) / segment count, so each segment takes an equal share of 0 to 1 whatever its
 * length. The cursor holds segment, parameter and position together, and its distance moves invert
 * the segment length numerically before storing all three through MoveTo.
 */
#include "Engine/framework/Animation/EFQuadraticSpline.h"

#include <cmath>

#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Math/DTCubic.h"
#include "Libraries/Base/Math/DTLimits.h"

namespace
{
// Sizes the stack arrays in GetCurveLength. It has to stay odd, because the samples are consumed
// as triples that share their end points: 11 samples give 5 sections.
const int kMaxSamples = 11;

float Distance(const DTVector3d& a, const DTVector3d& b)
{
    return (a - b).Length();
}

bool Finite(const DTVector3d& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The plane through a and b perpendicular to the triangle's plane n, its normal pointing away from c.
EFSplinePlane EdgePlane(const DTVector3d& a, const DTVector3d& b, const DTVector3d& c, const DTVector3d& n)
{
    // The cross product lies in the triangle's plane at right angles to the edge, but its side
    // depends on the winding, so it is flipped below whenever c lies on its positive side. Signed
    // is then positive only outside the triangle's edge.
    DTVector3d e = (b - a).CrossProduct(n);
    const float length = e.Length();
    // Written as a negated comparison so that a NaN length also ends here. The zero plane gives
    // Signed = 0 for finite points, which GetNearest never takes as a reason to skip.
    if (!(length > 1e-12f))
        return EFSplinePlane{DTVector3d(0.0f, 0.0f, 0.0f), 0.0f};
    e /= length;
    if (e * (c - a) > 0.0f)
        e = -e;
    return EFSplinePlane{e, -(e * a)};
}

float Signed(const EFSplinePlane& plane, const DTVector3d& p)
{
    return plane.mNormal * p + plane.mfOffset;
}

// GetPoint's and GetTangent's segment: below 0 the start, at or past the count the end.
const EFSplineSegment& ClampedSegment(const EFQuadraticSpline& spline, long segment, float& t)
{
    // The parameter is overwritten only when the segment is out of range. For a valid segment t
    // passes through unclamped, so a value outside 0 to 1 extrapolates the parabola.
    if (segment < 0)
    {
        t = 0.0f;
        return spline.mpSegments[0];
    }
    if (static_cast<unsigned long>(segment) >= spline.muiSegmentCount)
    {
        t = 1.0f;
        return spline.mpSegments[spline.muiSegmentCount - 1];
    }
    return spline.mpSegments[segment];
}
}  // namespace

void EFQuadraticSpline::GetPoint(long segment, float t, DTVector3d& out) const
{
    const EFSplineSegment& s = ClampedSegment(*this, segment, t);
    out = s.mP0 + s.mU * t + s.mV * (t * t);
}

void EFQuadraticSpline::GetTangent(long segment, float t, DTVector3d& out) const
{
    const EFSplineSegment& s = ClampedSegment(*this, segment, t);
    // The derivative of P0 + U t + V t², not normalised: its length is the speed with respect to
    // t, not 1.
    out = s.mU + s.mV * (2.0f * t);
}

// Arc length from the segment's start to t. The speed |U + 2Vt| equals 2·sqrt(a t² + b t + c) with
// a = V·V, b = U·V and c = U·U / 4, and that has a closed integral; mfE is the constant that makes
// the result 0 at t = 0. The segment index is not clamped here, unlike in GetPoint.
float EFQuadraticSpline::GetSegmentLength(long segment, float t) const
{
    const EFSplineSegment& s = mpSegments[segment];
    const float a = s.mfA, b = s.mfB, c = s.mfC, d = s.mfD;
    // With no bend the speed is constant, so length grows linearly with t. The closed form would
    // divide by a and d, both near zero here.
    if (std::fabs(a) <= 1e-11f && std::fabs(b) <= 1e-11f)
        return s.mfLength * t;
    const float q = a * t * t + b * t + c;
    const float root = q > 0.0f ? std::sqrt(q) : 0.0f;
    const float u = (a * t + 0.5f * b) / d + root;
    const float w = root * (2.0f * a * t + b) / (4.0f * a);
    // Rounding can bring u down to 0 or below when the tangent runs almost straight against V. The
    // logarithm has no value there, so the length is measured from 9 samples instead.
    if (u <= 0.0f)
        return static_cast<float>(GetCurveLength(segment, 0.0, t, 9));
    const float l = std::log(u);
    return 2.0f * (w + 0.5f * l * c / d - 0.125f * l * b * b / (a * d)) + s.mfE;
}

double EFQuadraticSpline::GetCurveLength(long segment, double t0, double t1, int samples) const
{
    // Sections need an odd number of samples: 8 becomes 9, and 12 becomes 13 and is then capped at
    // 11. Fewer than 3 make no section and yield 0.
    int n = samples % 2 == 0 ? samples + 1 : samples;
    if (n > kMaxSamples)
        n = kMaxSamples;
    if (n < 3)
        return 0.0;
    double t[kMaxSamples];
    DTVector3d p[kMaxSamples];
    for (int i = 0; i < n; ++i)
    {
        t[i] = t0 + i * (t1 - t0) / (n - 1);
        GetPoint(segment, static_cast<float>(t[i]), p[i]);
    }
    double length = 0.0;
    // Each step takes two intervals, and the last point of one section is the first of the next,
    // so no stretch is counted twice.
    for (int i = 0; i < n - 1; i += 2)
        length += GetSectionLength(segment, t[i], t[i + 1], t[i + 2], p[i], p[i + 1], p[i + 2], 1);
    return length;
}

double EFQuadraticSpline::GetSectionLength(long segment, double ta, double tb, double tc, DTVector3d Pa,
                                           DTVector3d Pb, DTVector3d Pc, unsigned long depth) const
{
    const double chord = Distance(Pa, Pc);
    const double ab = Distance(Pa, Pb);
    const double bc = Distance(Pb, Pc);
    const double polygon = ab + bc;
    // Halving the step cuts the error of a chord length to about a quarter, so a third of the gain
    // from chord to polygon is added as the remaining error. A chord of 1.00 and a polygon of 1.03
    // give 1.04.
    const double estimate = polygon + (polygon - chord) / 3.0;
    if (depth > 30 || polygon < 1e-5)
        return estimate;
    // The estimate is good enough only when the section is nearly flat (polygon within 5% of the
    // chord) and its halves are of similar length. Otherwise both halves are refined, reusing the
    // three known points; the depth limit above ends the recursion if that never settles.
    if (chord >= 1e-5 && polygon / chord <= 1.05 && ab >= 1e-6 && bc >= 1e-6 && bc / ab <= 1.2 && ab / bc <= 1.2)
        return estimate;
    const double tm = (ta + tb) * 0.5;
    const double tn = (tb + tc) * 0.5;
    DTVector3d pm, pn;
    GetPoint(segment, static_cast<float>(tm), pm);
    GetPoint(segment, static_cast<float>(tn), pn);
    return GetSectionLength(segment, ta, tm, tb, Pa, pm, Pb, depth + 1) +
           GetSectionLength(segment, tb, tn, tc, Pb, pn, Pc, depth + 1);
}

// Minimises the squared distance to p over t. With D = P0 - p, g(t) = |D + Ut + Vt²|² - |D|² is a
// quartic without a constant term, and the cubic solved here is its derivative. Returns the
// position on the whole curve, so t = 0.5 on segment 2 of 4 gives 0.625; distSq is optional.
float EFQuadraticSpline::GetNearestOnSegment(long segment, const DTVector3d& p, float* distSq) const
{
    const EFSplineSegment& s = mpSegments[segment];
    const DTVector3d D = s.mP0 - p;
    const float c1 = 2.0f * (s.mU * D);
    const float c2 = s.mfUU + 2.0f * (s.mV * D);
    const float c3 = s.mfUV2;
    const float c4 = s.mfVV;
    DTCubic cubic{4.0f * c4, 3.0f * c3, 2.0f * c2, c1, {0.0f, 0.0f, 0.0f}};
    const uint32_t roots = cubic.Solve();
    float best = 0.0f;
    float bestValue = DT_MAX_FLOAT;
    for (uint32_t i = 0; i < roots && i < 3; ++i)
    {
        float r = cubic.roots[i];
        // Clamping also covers the segment's ends. When g is smallest at t = 0 or 1 with no root
        // inside, g must turn up again beyond that end, so a root lies there and is clamped onto
        // it.
        r = r < 0.0f ? 0.0f : (r > 1.0f ? 1.0f : r);
        const float g = ((c4 * r + c3) * r + c2) * r * r + c1 * r;
        if (g < bestValue)
        {
            bestValue = g;
            best = r;
        }
    }
    if (distSq != nullptr)
    {
        // No root leaves t = 0, whose value relative to |D|^2 is 0.
        *distSq = (bestValue == DT_MAX_FLOAT ? 0.0f : bestValue) + D * D;
    }
    return (static_cast<float>(segment) + best) / static_cast<float>(muiSegmentCount);
}

// Starts from the segment whose end point is closest to p, to get a small bound early, then solves
// the cubic only for segments that could beat it. A quadratic segment lies inside its control
// triangle, so any lower bound on the distance to the triangle also holds for the curve.
float EFQuadraticSpline::GetNearest(const DTVector3d& p) const
{
    long first = 0;
    float nearestEnd = DT_MAX_FLOAT;
    for (uint32_t i = 0; i < muiSegmentCount; ++i)
    {
        const float d = (mpSegments[i].mP2 - p).SquaredLength();
        if (d < nearestEnd)
        {
            nearestEnd = d;
            first = static_cast<long>(i);
        }
    }
    float best = DT_MAX_FLOAT;
    float result = GetNearestOnSegment(first, p, &best);
    for (uint32_t i = 0; i < muiSegmentCount; ++i)
    {
        if (static_cast<long>(i) == first)
            continue;
        const EFSplineSegment& s = mpSegments[i];
        // The squared distance to the triangle's plane is the first lower bound. Segments with a
        // flat triangle have zero planes, pass each of these tests and are always solved.
        const float plane = Signed(s.mTriangle, p);
        if (plane * plane > best)
            continue;
        bool skip = false;
        int widest = -1;
        float widestDistance = 0.0f;
        for (int k = 0; k < 3 && !skip; ++k)
        {
            const float e = Signed(s.maEdges[k], p);
            // A positive value puts p outside this edge with the whole curve on the other side, so
            // the curve is at least e away. The edge with the largest value is kept for the corner
            // test below.
            if (e > 0.0f)
            {
                skip = e * e > best;
                if (e > widestDistance)
                {
                    widestDistance = e;
                    widest = k;
                }
            }
        }
        if (!skip && widest >= 0)
        {
            // The order must match maEdges as Build fills it: P0-P2, P2-P1, P1-P0.
            const DTVector3d* ends[3][2] = {{&s.mP0, &s.mP2}, {&s.mP2, &s.mP1}, {&s.mP1, &s.mP0}};
            const DTVector3d& vertex = *ends[widest][0];
            const DTVector3d& other = *ends[widest][1];
            const DTVector3d edge = other - vertex;
            const float edgeSq = edge.SquaredLength();
            if (edgeSq > 0.0f)
            {
                // u is p's projection along the edge, 0 at vertex and 1 at other. Past either end
                // of the widest edge, that corner is the triangle's nearest point, so its distance
                // is a tighter bound than the edge plane's.
                const float u = (edge * (p - vertex)) / edgeSq;
                skip = (u > 1.0f && (p - other).SquaredLength() > best) || (u < 0.0f && (p - vertex).SquaredLength() > best);
            }
        }
        if (skip)
            continue;
        float d = DT_MAX_FLOAT;
        const float position = GetNearestOnSegment(static_cast<long>(i), p, &d);
        if (d < best)
        {
            best = d;
            result = position;
        }
    }
    return result;
}

// Expects 2 * segmentCount + 1 points, since neighbours share an end: 3 segments take 7 points.
// The points are copied, but the spline keeps the storage pointer, so that array must hold
// segmentCount entries and outlive the spline's use.
bool EFQuadraticSpline::Build(uint16_t id, uint16_t flags, const DTVector3d* points, uint32_t segmentCount,
                              EFSplineSegment* storage)
{
    if (segmentCount == 0 || points == nullptr || storage == nullptr)
    {
        DTPrintf("EFQuadraticSpline::Build: spline %u has no segment, refused\n", static_cast<unsigned>(id));
        return false;
    }
    for (uint32_t i = 0; i < 2 * segmentCount + 1; ++i)
    {
        if (!Finite(points[i]))
        {
            DTPrintf("EFQuadraticSpline::Build: spline %u control point %u is not a number, refused\n",
                     static_cast<unsigned>(id), static_cast<unsigned>(i));
            return false;
        }
    }
    // Working on a local copy leaves this object's own fields unchanged when the build is refused.
    // The storage is written along the way, so after a refusal it may hold some of the new
    // segments.
    EFQuadraticSpline built{id, flags, 0.0f, segmentCount, storage};
    float distance = 0.0f;
    for (uint32_t i = 0; i < segmentCount; ++i)
    {
        EFSplineSegment& s = storage[i];
        s.mP0 = points[2 * i];
        s.mP1 = points[2 * i + 1];
        s.mP2 = points[2 * i + 2];
        // Expands the Bezier form into P0 + U t + V t², where U is the tangent at the start and V
        // is zero when P1 is midway between P0 and P2.
        s.mU = (s.mP1 - s.mP0) * 2.0f;
        s.mV = s.mP0 - s.mP1 * 2.0f + s.mP2;
        s.mfVV = s.mV * s.mV;
        s.mfUV2 = 2.0f * (s.mU * s.mV);
        s.mfUU = s.mU * s.mU;
        s.mfA = s.mfVV;
        s.mfB = s.mU * s.mV;
        s.mfC = s.mfUU * 0.25f;
        s.mfD = std::sqrt(s.mfA);
        s.mfE = 0.0f;
        const bool straight = std::fabs(s.mfA) <= 1e-11f && std::fabs(s.mfB) <= 1e-11f;
        // The tangent U + 2 V t vanishing inside the segment (a cusp), or the control points on a line with
        // the speed falling (the closed form's logarithm has no value there): no arc-length law holds.
        const DTVector3d bend = s.mU.CrossProduct(s.mV);
        // Compares the squared sine of the angle between U and V with 1e-10. On a line, points 0,
        // 2, 3 give U = 4 and V = -1: the speed only falls from 4 to 2, yet u0 below would be -2 +
        // 2 = 0, which has no logarithm, so this segment is refused too.
        const bool onLine = bend.SquaredLength() <= 1e-10f * s.mfUU * s.mfVV;
        if (s.mfUU <= 1e-12f || (!straight && onLine && s.mfB < 0.0f))
        {
            DTPrintf("EFQuadraticSpline::Build: spline %u segment %u has no length or turns back, refused\n",
                     static_cast<unsigned>(id), static_cast<unsigned>(i));
            return false;
        }
        if (straight)
        {
            s.mfLength = s.mU.Length();
        }
        else
        {
            const float root = std::sqrt(s.mfC);
            const float u0 = 0.5f * s.mfB / s.mfD + root;
            const float w0 = root * s.mfB / (4.0f * s.mfA);
            const float l0 = std::log(u0);
            // The negated closed form at t = 0. It must be stored before the GetSegmentLength call
            // that follows, which adds it to obtain the full length at t = 1.
            s.mfE = -2.0f * (w0 + 0.5f * l0 * s.mfC / s.mfD - 0.125f * l0 * s.mfB * s.mfB / (s.mfA * s.mfD));
            s.mfLength = built.GetSegmentLength(static_cast<long>(i), 1.0f);
        }
        if (!std::isfinite(s.mfE) || !std::isfinite(s.mfLength) || !(s.mfLength > 0.0f))
        {
            DTPrintf("EFQuadraticSpline::Build: spline %u segment %u has no arc length, refused\n",
                     static_cast<unsigned>(id), static_cast<unsigned>(i));
            return false;
        }
        s.mfStartDistance = distance;
        distance += s.mfLength;

        DTVector3d n = (s.mP1 - s.mP0).CrossProduct(s.mP2 - s.mP0);
        const float area = n.Length();
        // The cross product's length is twice the triangle's area. Comparing it with the squared
        // chord makes the flatness test largely independent of scale, and the small constant
        // covers a chord of zero length.
        if (area > 1e-6f * (s.mP2 - s.mP0).SquaredLength() + 1e-12f)
        {
            n /= area;
            s.mTriangle = EFSplinePlane{n, -(n * s.mP0)};
            s.maEdges[0] = EdgePlane(s.mP0, s.mP2, s.mP1, n);
            s.maEdges[1] = EdgePlane(s.mP2, s.mP1, s.mP0, n);
            s.maEdges[2] = EdgePlane(s.mP1, s.mP0, s.mP2, n);
        }
        else
        {
            // A flat triangle bounds nothing: the segment is always searched.
            const EFSplinePlane none{DTVector3d(0.0f, 0.0f, 0.0f), 0.0f};
            s.mTriangle = none;
            s.maEdges[0] = s.maEdges[1] = s.maEdges[2] = none;
        }
    }
    built.mfTotalLength = distance;
    *this = built;
    return true;
}

// Clamps the segment and t to the spline and derives the position from them: segment 1, t = 0.5 of
// 4 gives 0.375. The end of a loop stays at position 1 here, whereas MoveTo(position) wraps 1 to
// 0.
void EFSplineCursor::MoveTo(long segment, float t)
{
    if (segment < 0)
        segment = 0;
    if (mpSpline != nullptr && static_cast<unsigned long>(segment) >= mpSpline->muiSegmentCount)
        segment = static_cast<long>(mpSpline->muiSegmentCount) - 1;
    // The negated test also turns a NaN parameter into 0.
    if (!(t >= 0.0f))
        t = 0.0f;
    else if (t > 1.0f)
        t = 1.0f;
    miSegment = static_cast<int32_t>(segment);
    mfParameter = t;
    mfPosition = mpSpline != nullptr ? (static_cast<float>(segment) + t) / static_cast<float>(mpSpline->muiSegmentCount)
                                     : 0.0f;
    muiStatus = 0;
}

void EFSplineCursor::MoveTo(float position)
{
    muiStatus = 0;
    if (!std::isfinite(position))
        position = 0.0f;
    // Without a spline the position is kept as given, neither wrapped nor clamped, and the segment
    // and parameter stay as they were.
    if (mpSpline == nullptr)
    {
        mfPosition = position;
        return;
    }
    if (mpSpline->IsClosed())
    {
        // Dropping the whole turns keeps the sign: 2.25 becomes 0.25, and -0.25 becomes 0.75 after
        // the addition below.
        position -= std::trunc(position);
        // Behind the start of a loop is as far from its end.
        if (position < 0.0f)
            position += 1.0f;
        // Adding 1 to a tiny negative value can round to exactly 1, which on a loop is the start.
        if (position >= 1.0f)
            position = 0.0f;
    }
    else
    {
        position = position < 0.0f ? 0.0f : (position > 1.0f ? 1.0f : position);
    }
    const uint32_t count = mpSpline->muiSegmentCount;
    mfPosition = position;
    const float s = position * static_cast<float>(count);
    uint32_t segment = static_cast<uint32_t>(s);
    float parameter = s - static_cast<float>(segment);
    // Position 1 of an open spline gives s = count, one past the last segment, so it is stored as
    // the last segment at t = 1.
    if (segment > count - 1)
    {
        segment = count - 1;
        parameter = 1.0f;
    }
    miSegment = static_cast<int32_t>(segment);
    mfParameter = parameter;
}

// Moves by arc length, backwards when distance is negative. The first time the move leaves the
// current spline at either end it goes on into next, if given, entering at its start going
// forwards or at its end going backwards. After that a loop wraps and an open spline stops at its
// end. Without a spline, or with a distance that is not finite, the cursor stays where it is.
void EFSplineCursor::MoveDistance(float distance, EFQuadraticSpline* next)
{
    muiStatus = 0;
    if (mpSpline == nullptr || !std::isfinite(distance))
        return;
    long segment = miSegment < 0 ? 0 : miSegment;
    if (static_cast<unsigned long>(segment) >= mpSpline->muiSegmentCount)
        segment = static_cast<long>(mpSpline->muiSegmentCount) - 1;
    // From here on r is the distance from the start of the current segment, and the loops below
    // bring it into that segment's length.
    float r = mpSpline->GetSegmentLength(segment, mfParameter) + distance;

    // Whole turns of a loop change nothing: taken off first so that a long move ends.
    auto wrapTurns = [this, &r, &next]() {
        // Turns are dropped only once no next spline is pending, because until then leaving this
        // one leads elsewhere. fmod keeps the sign, so a backward move stays backward.
        const float total = mpSpline->mfTotalLength;
        if (next == nullptr && mpSpline->IsClosed() && total > 0.0f && std::fabs(r) > total)
            r = std::fmod(r, total);
    };
    wrapTurns();
    unsigned long steps = 0;
    // Bounds the number of segments crossed, so that rounding or odd lengths cannot keep the loops
    // going. The count restarts when the cursor changes spline.
    auto tooLong = [this, &steps]() { return ++steps > 4ul * (mpSpline->muiSegmentCount + 1ul); };

    // With lengths 2 and 3, moving 4 from the start leaves r = 2 on segment 1. An exact hit on a
    // segment's end stays there at t = 1, since the comparison is strict.
    while (r > mpSpline->mpSegments[segment].mfLength)
    {
        r -= mpSpline->mpSegments[segment].mfLength;
        ++segment;
        if (static_cast<unsigned long>(segment) >= mpSpline->muiSegmentCount)
        {
            if (next != nullptr)
            {
                mpSpline = next;
                next = nullptr;
                steps = 0;
                wrapTurns();
            }
            else if (!mpSpline->IsClosed())
            {
                MoveTo(static_cast<long>(mpSpline->muiSegmentCount) - 1, 1.0f);
                return;
            }
            segment = 0;
        }
        if (tooLong())
            break;
    }
    while (r < 0.0f)
    {
        --segment;
        if (segment < 0)
        {
            if (next != nullptr)
            {
                mpSpline = next;
                next = nullptr;
                steps = 0;
                wrapTurns();
            }
            else if (!mpSpline->IsClosed())
            {
                MoveTo(0, 0.0f);
                return;
            }
            segment = static_cast<long>(mpSpline->muiSegmentCount) - 1;
        }
        // Going back, the length of the segment just entered is added, so r counts from its start
        // again: r = -1 before a segment of length 2 becomes 1.
        r += mpSpline->mpSegments[segment].mfLength;
        if (tooLong())
            break;
    }

    // False position for GetSegmentLength(segment, t) = r.
    float tLo = 0.0f, lLo = 0.0f;
    float tHi = 1.0f, lHi = mpSpline->mpSegments[segment].mfLength;
    float t = r >= lHi ? 1.0f : 0.0f;
    for (int i = 0; i < 10 && lHi > lLo; ++i)
    {
        // Interpolates t linearly between the bracket's two known lengths. The bracket keeps r
        // between lLo and lHi, which works because length grows with t. It ends within 0.001 of
        // the wanted length or after 10 rounds with the last guess; a straight segment is met at
        // the first.
        t = tLo + (r - lLo) * (tHi - tLo) / (lHi - lLo);
        const float l = mpSpline->GetSegmentLength(segment, t);
        if (std::fabs(l - r) < 0.001f)
            break;
        if (l < r)
        {
            tLo = t;
            lLo = l;
        }
        else
        {
            tHi = t;
            lHi = l;
        }
    }
    MoveTo(segment, t);
}
