// Chains of quadratic segments P(t) = P0 + U t + V t^2 (t in [0, 1]) along which logic moves objects, and the
// cursor that walks them by arc length. Each segment carries coefficients that give its arc length in closed
// form; a numeric, adaptive length takes over where the closed form's logarithm has no value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Libraries/Base/Math/DTVector3d.h"

// n . x + offset = signed distance.
struct EFSplinePlane
{
    DTVector3d mNormal;
    float mfOffset;
};

struct EFSplineSegment
{
    DTVector3d mP0, mP1, mP2;  // P0 = P(0), P2 = P(1); the triangle P0 P1 P2 holds the segment
    float mfLength;            // arc length of the segment
    float mfStartDistance;     // arc length from the spline's start to P0
    float mfA, mfB, mfC, mfD, mfE;  // arc-length coefficients: V.V, U.V, U.U / 4, sqrt(a), the constant
    DTVector3d mU;                  // 2 (P1 - P0)
    DTVector3d mV;                  // P0 - 2 P1 + P2
    float mfVV, mfUV2, mfUU;        // V.V, 2 U.V, U.U
    EFSplinePlane mTriangle;        // plane of P0 P1 P2 (zero for a flat triangle: never prunes)
    EFSplinePlane maEdges[3];       // through P0-P2, P2-P1, P1-P0, normals away from the triangle
};
static_assert(sizeof(EFSplineSegment) == 164, "a spline segment record is 164 bytes");

class EFQuadraticSpline
{
public:
    enum : uint16_t
    {
        kClosed = 0x8  // positions wrap around and moves continue past the end
    };

    uint16_t muiId;
    uint16_t muiFlags;
    float mfTotalLength;
    uint32_t muiSegmentCount;  // at least 1
    EFSplineSegment* mpSegments;

    bool IsClosed() const { return (muiFlags & kClosed) != 0; }

    // A segment below 0 is segment 0 at t = 0, one at or past the count the last at t = 1; t is not
    // clamped otherwise. out = P0 + U t + V t^2.
    void GetPoint(long segment, float t, DTVector3d& out) const;
    // The same clamping; out = U + 2 t V (not normalised).
    void GetTangent(long segment, float t, DTVector3d& out) const;
    // Arc length from P0 to P(t) of a valid segment, in closed form.
    float GetSegmentLength(long segment, float t) const;
    // Numeric arc length between t0 and t1 over an odd number of sample points (samples, plus one when
    // even; at most 11).
    double GetCurveLength(long segment, double t0, double t1, int samples) const;
    // Adaptive length of the piece through Pa, Pb, Pc, split in halves until flat and even (depth 30).
    double GetSectionLength(long segment, double ta, double tb, double tc, DTVector3d Pa, DTVector3d Pb, DTVector3d Pc,
                            unsigned long depth) const;
    // Global position ((segment + t) / count) of the point of a valid segment nearest to p; distSq, when
    // given, receives the squared distance.
    float GetNearestOnSegment(long segment, const DTVector3d& p, float* distSq) const;
    // Global position of the point of the whole spline nearest to p.
    float GetNearest(const DTVector3d& p) const;

    // Fills segmentCount segment records from 2 segmentCount + 1 control points (segment i uses points 2i,
    // 2i + 1, 2i + 2) and makes this spline of them. storage belongs to the caller. Refused with a message
    // (false, the spline left as it was) for no segment, a point that is not a number, a segment of no
    // length or one that turns back on itself.
    bool Build(uint16_t id, uint16_t flags, const DTVector3d* points, uint32_t segmentCount, EFSplineSegment* storage);
};
static_assert(offsetof(EFQuadraticSpline, mpSegments) == 12, "spline record layout");

class EFSplineCursor
{
public:
    uint32_t muiStatus = 0;  // every move sets it to 0
    EFQuadraticSpline* mpSpline = nullptr;
    float mfPosition = 0.0f;  // global: (segment + parameter) / segment count
    int32_t miSegment = -1;
    float mfParameter = 0.0f;

    // Clamps the segment into the spline and t to [0, 1] (a t that is not a number is 0).
    void MoveTo(long segment, float t);
    // A closed spline keeps the fraction of position, an open one clamps it to [0, 1] (not a number: 0).
    void MoveTo(float position);
    // Moves by an arc length (negative: backwards), on to next (then used up) when running off an end; past
    // an open end without next the cursor stops at the end. A distance that is not a number moves nothing.
    void MoveDistance(float distance, EFQuadraticSpline* next);
};
