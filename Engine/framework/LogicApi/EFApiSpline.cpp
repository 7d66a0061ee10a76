// gApiSpline: the spline store's splines by index. The entries only index the store and call the spline and
// cursor operations on a cursor that lives for the call; AddSpline (the first spare slot) is how logic puts
// its paths in the store, which nothing else fills. An index or segment outside the store is refused
// with one message per entry and gives 0, writing nothing.
#include <cmath>

#include "Engine/framework/Animation/EFSplineMgr.h"
#include "Engine/framework/LogicApi/EFApiReport.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"

namespace
{
// Answers logic's questions about splines by index, through free functions that InitSplineEntries
// puts in the table. Each index passes through Spline, which gives null when there is no store or
// no such spline, and the entries then return their empty answer. Entries that take a global
// factor go on through Split, which places a fresh cursor and leaves the segment and local factor
// in it. No entry keeps state between calls; what they share is the store behind gpoSplineMgr.
EFQuadraticSpline* Spline(long index, const char* entry)
{
    // The sign is tested before the cast, as -1 would turn into 4294967295.
    EFQuadraticSpline* s =
        gpoSplineMgr != nullptr && index >= 0 ? gpoSplineMgr->GetSpline(static_cast<uint32_t>(index)) : nullptr;
    if (s == nullptr)
        ApiReportOnce(entry, "no spline has this index");
    return s;
}

// Needs a spline that is not null, so callers test that first. Valid segments run from 0 to the
// count less one: with 4 segments, 4 is refused.
bool ValidSegment(const EFQuadraticSpline* s, unsigned long segment, const char* entry)
{
    if (segment < s->muiSegmentCount)
        return true;
    ApiReportOnce(entry, "the spline has no such segment");
    return false;
}

EFSplineCursor Cursor(EFQuadraticSpline* s)
{
    EFSplineCursor c;
    c.mpSpline = s;
    return c;
}

unsigned long GetNbSplines()
{
    return gpoSplineMgr != nullptr ? gpoSplineMgr->GetNbSplines() : 0;
}
// Gives -1 without a store, because 0 is a valid index. An unknown id is an ordinary answer here
// and is not reported.
long GetIndex(unsigned long id)
{
    return gpoSplineMgr != nullptr ? gpoSplineMgr->GetIndex(id) : -1;
}
// AddSpline accepts 0 as an id, so a 0 from here does not by itself mean that the spline is
// missing.
unsigned long GetID(long index)
{
    const EFQuadraticSpline* s = Spline(index, "GetID");
    return s != nullptr ? s->muiId : 0;
}
// The segment and local factor of a global factor, as the cursor takes it.
bool Split(long index, float global, const char* entry, EFQuadraticSpline*& s, EFSplineCursor& c)
{
    s = Spline(index, entry);
    if (s == nullptr)
        return false;
    c = Cursor(s);
    // With 4 segments a global factor of 0.625 is 2.5 segments along: segment 2, local factor 0.5.
    c.MoveTo(global);
    return true;
}
void GetPosition(long index, float global, DTVector3d* out)
{
    EFQuadraticSpline* s;
    EFSplineCursor c;
    // The null test comes first, so a call without an output neither looks up the spline nor
    // reports. The spline and cursor are used only after Split succeeds.
    if (out != nullptr && Split(index, global, "GetPosition", s, c))
        s->GetPoint(c.miSegment, c.mfParameter, *out);
}
void GetSegmentPosition(long index, unsigned long segment, float local, DTVector3d* out)
{
    const EFQuadraticSpline* s = Spline(index, "GetSegmentPosition");
    if (s != nullptr && out != nullptr)
    {
        // Where long has 32 bits, 0xFFFFFFFF would become -1 and land before the start. The
        // segment count stands in for such values, so they count as past the end.
        if (segment > 0x7FFFFFFFul)
            segment = s->muiSegmentCount;
        s->GetPoint(static_cast<long>(segment), local, *out);
    }
}
unsigned long GetNbSegments(long index)
{
    const EFQuadraticSpline* s = Spline(index, "GetNbSegments");
    return s != nullptr ? s->muiSegmentCount : 0;
}
void Segment2GlobalFactor(long index, unsigned long segment, float local, float* global)
{
    EFQuadraticSpline* s = Spline(index, "Segment2GlobalFactor");
    if (s == nullptr || global == nullptr)
        return;
    EFSplineCursor c = Cursor(s);
    // The cursor works out the global factor: segment 2 with local 0.5 of 4 segments gives 2.5 / 4
    // = 0.625.
    c.MoveTo(segment > 0x7FFFFFFFul ? static_cast<long>(s->muiSegmentCount) : static_cast<long>(segment), local);
    *global = c.mfPosition;
}
void Global2SegmentFactor(long index, float global, unsigned long* segment, float* local)
{
    EFQuadraticSpline* s;
    EFSplineCursor c;
    // Both outputs are required: if either is null, neither is written.
    if (segment == nullptr || local == nullptr || !Split(index, global, "Global2SegmentFactor", s, c))
        return;
    *local = c.mfParameter;
    *segment = static_cast<unsigned long>(c.miSegment);
}
// The vector is passed on as the spline gives it, not scaled to unit length.
void GetTangent(long index, float global, DTVector3d* out)
{
    EFQuadraticSpline* s;
    EFSplineCursor c;
    if (out != nullptr && Split(index, global, "GetTangent", s, c))
        s->GetTangent(c.miSegment, c.mfParameter, *out);
}
float GetLength(long index)
{
    const EFQuadraticSpline* s = Spline(index, "GetLength");
    return s != nullptr ? s->mfTotalLength : 0.0f;
}
float GetDistance(long index, unsigned long segment)
{
    const EFQuadraticSpline* s = Spline(index, "GetDistance");
    // The order matters: ValidSegment reads the spline, so the null test must stand before it.
    return s != nullptr && ValidSegment(s, segment, "GetDistance") ? s->mpSegments[segment].mfStartDistance : 0.0f;
}
float GetSegmentLength(long index, unsigned long segment, float local)
{
    const EFQuadraticSpline* s = Spline(index, "GetSegmentLength");
    if (s == nullptr || !ValidSegment(s, segment, "GetSegmentLength"))
        return 0.0f;
    // Refuses infinities as well as NaN, before either can enter the length calculation.
    if (!std::isfinite(local))
    {
        ApiReportOnce("GetSegmentLength", "the factor is not a number");
        return 0.0f;
    }
    return s->GetSegmentLength(static_cast<long>(segment), local);
}
float MoveDistance(long index, float global, float distance)
{
    EFQuadraticSpline* s;
    EFSplineCursor c;
    if (!Split(index, global, "MoveDistance", s, c))
        return 0.0f;
    // Reports but does not return: the cursor call still runs, and the result is the factor that
    // Split placed the cursor at.
    if (!std::isfinite(distance))
        ApiReportOnce("MoveDistance", "the distance is not a number: no move");
    c.MoveDistance(distance, nullptr);
    return c.mfPosition;
}
unsigned long GetType(long index)
{
    const EFQuadraticSpline* s = Spline(index, "GetType");
    return s != nullptr ? s->muiFlags : 0;
}
// 0 is also the factor of the spline's start, so the result alone does not tell a refused call
// from a point nearest the start.
float GetNearest(long index, DTVector3d* point)
{
    const EFQuadraticSpline* s = Spline(index, "GetNearest");
    if (s == nullptr || point == nullptr)
        return 0.0f;
    return s->GetNearest(*point);
}
long AddSpline(unsigned long id, unsigned long type, const DTVector3d* points, unsigned long segments)
{
    // The ranges must be checked before the casts below: id 0x10028 cut to 16 bits would be 40 and
    // would replace that spline. The number of points cannot be checked here; the caller must
    // supply two per segment and one more, so 5 for 2 segments.
    if (gpoSplineMgr == nullptr || id > 0xFFFFul || type > 0xFFFFul || points == nullptr || segments == 0 ||
        segments > 0x10000ul)
    {
        ApiReportOnce("AddSpline", "no spline store, an id or type beyond 16 bits, no points or a segment count "
                                   "outside 1 to 65536: refused");
        return -1;
    }
    const EFSplineDesc desc = {static_cast<uint16_t>(id), static_cast<uint16_t>(type), points,
                               static_cast<uint32_t>(segments)};
    // The index is that of a new spline or, for a known id, of the one rebuilt in place.
    const long index = gpoSplineMgr->Add(desc);
    if (index < 0)
        ApiReportOnce("AddSpline", "the spline does not build (see the message above): refused");
    return index;
}
}  // namespace

void InitSplineEntries()
{
    // The fields are typed function pointers, so an entry whose parameters differ from its field
    // does not compile.
    ApiSpline_& t = ApiTable<ApiSpline_>(gApiSpline);
    t.GetNbSplines = GetNbSplines;
    t.GetIndex = GetIndex;
    t.GetID = GetID;
    t.GetPosition = GetPosition;
    t.GetSegmentPosition = GetSegmentPosition;
    t.GetNbSegments = GetNbSegments;
    t.Segment2GlobalFactor = Segment2GlobalFactor;
    t.Global2SegmentFactor = Global2SegmentFactor;
    t.GetTangent = GetTangent;
    t.GetLength = GetLength;
    t.GetDistance = GetDistance;
    t.GetSegmentLength = GetSegmentLength;
    t.MoveDistance = MoveDistance;
    t.GetType = GetType;
    t.GetNearest = GetNearest;
    t.AddSpline = AddSpline;
}
