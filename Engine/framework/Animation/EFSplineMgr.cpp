/*
 * Keeps a table of splines in one allocated block, the spline records first and the segment
 * records of all splines behind them. Build replaces the whole table, while Add replaces the
 * spline with the same id or appends a new one. Both fill a new block completely before the old
 * one is freed, so a refused call leaves the table as it was. After a successful change, pointers
 * to splines or segments of the old block no longer hold and must be fetched again. Indices
 * survive an Add, because it keeps the order.
 */
#include "Engine/framework/Animation/EFSplineMgr.h"

#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Memory/MMMemory.h"

#include <cstring>

EFSplineMgr* gpoSplineMgr = nullptr;

void EFSplineMgr::Free()
{
    // mpSplines points into this block and is not freed on its own. Clearing the members makes a
    // second call harmless.
    if (mpStorage != nullptr)
        MMFree(mpStorage);
    muiWord0 = muiSplineCount = muiWord1 = muiWord2 = 0;
    mpSplines = nullptr;
    mpStorage = nullptr;
}

bool EFSplineMgr::Build(const EFSplineDesc* descs, uint32_t count)
{
    // An empty list is a success that empties the table.
    if (count == 0 || descs == nullptr)
    {
        Free();
        return true;
    }
    unsigned long segments = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (descs[i].muiSegmentCount == 0 || descs[i].muiSegmentCount > 0x10000u)
        {
            DTPrintf("EFSplineMgr::Build: spline %u has %u segments, refused\n", static_cast<unsigned>(descs[i].muiId),
                     static_cast<unsigned>(descs[i].muiSegmentCount));
            return false;
        }
        segments += descs[i].muiSegmentCount;
    }
    // Two splines of 3 and 5 segments take 2 spline records followed by 8 * 164 = 1312 bytes of
    // segments.
    void* storage = MMMalloc(count * sizeof(EFQuadraticSpline) + segments * sizeof(EFSplineSegment));
    if (storage == nullptr)
    {
        DTPrintf("EFSplineMgr::Build: no memory for %u splines, refused\n", static_cast<unsigned>(count));
        return false;
    }
    EFQuadraticSpline* splines = static_cast<EFQuadraticSpline*>(storage);
    EFSplineSegment* segment = reinterpret_cast<EFSplineSegment*>(splines + count);
    for (uint32_t i = 0; i < count; ++i)
    {
        splines[i] = EFQuadraticSpline{};
        if (!splines[i].Build(descs[i].muiId, descs[i].muiFlags, descs[i].mpPoints, descs[i].muiSegmentCount, segment))
        {
            MMFree(storage);
            return false;
        }
        segment += descs[i].muiSegmentCount;
    }
    // Free also zeroes the count and pointers, so the new values must be set after it.
    Free();
    mpStorage = storage;
    mpSplines = splines;
    muiSplineCount = count;
    return true;
}

long EFSplineMgr::GetIndex(unsigned long id) const
{
    // Ids are stored in 16 bits, so a larger one cannot match. If Build was given an id twice, the
    // first is found.
    if (id > 0xFFFFul)
        return -1;
    for (uint32_t i = 0; i < muiSplineCount; ++i)
    {
        if (mpSplines[i].muiId == id)
            return static_cast<long>(i);
    }
    return -1;
}

long EFSplineMgr::Add(const EFSplineDesc& desc)
{
    const long same = GetIndex(desc.muiId);
    // With 3 splines, a new id gives count 4 and index 3; the id of spline 1 gives count 3 and
    // index 1.
    const uint32_t count = same >= 0 ? muiSplineCount : muiSplineCount + 1;
    const uint32_t at = same >= 0 ? static_cast<uint32_t>(same) : muiSplineCount;
    if (count > kMaxSplines || desc.muiSegmentCount == 0 || desc.muiSegmentCount > 0x10000u || desc.mpPoints == nullptr)
    {
        DTPrintf("EFSplineMgr::Add: spline %u (%u segments) refused: %s\n", static_cast<unsigned>(desc.muiId),
                 static_cast<unsigned>(desc.muiSegmentCount),
                 count > kMaxSplines ? "the table is full" : "no points or a segment count outside 1 to 65536");
        return -1;
    }
    unsigned long segments = desc.muiSegmentCount;
    // Leaves out the segments of the spline being replaced; when appending, no index equals at.
    for (uint32_t i = 0; i < muiSplineCount; ++i)
        segments += i == at ? 0 : mpSplines[i].muiSegmentCount;
    void* storage = MMMalloc(count * sizeof(EFQuadraticSpline) + segments * sizeof(EFSplineSegment));
    if (storage == nullptr)
    {
        DTPrintf("EFSplineMgr::Add: no memory for spline %u, refused\n", static_cast<unsigned>(desc.muiId));
        return -1;
    }
    EFQuadraticSpline* splines = static_cast<EFQuadraticSpline*>(storage);
    EFSplineSegment* segment = reinterpret_cast<EFSplineSegment*>(splines + count);
    for (uint32_t i = 0; i < count; ++i)
    {
        splines[i] = EFQuadraticSpline{};
        if (i == at)
        {
            if (!splines[i].Build(desc.muiId, desc.muiFlags, desc.mpPoints, desc.muiSegmentCount, segment))
            {
                MMFree(storage);
                return -1;
            }
        }
        else
        {
            splines[i] = mpSplines[i];
            std::memcpy(segment, mpSplines[i].mpSegments, mpSplines[i].muiSegmentCount * sizeof(EFSplineSegment));
            // The copied record still points into the old block, which is freed below.
            splines[i].mpSegments = segment;
        }
        segment += splines[i].muiSegmentCount;
    }
    Free();
    mpStorage = storage;
    mpSplines = splines;
    muiSplineCount = count;
    return static_cast<long>(at);
}
