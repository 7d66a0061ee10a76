// The engine-wide spline store (gpoSplineMgr): created empty by the engine controller, emptied at reset and
// destroyed at shutdown. The logic API's spline entries look splines up in it by index and id.
#pragma once

#include <cstdint>

#include "Engine/framework/Animation/EFQuadraticSpline.h"

// One spline to build: 2 segmentCount + 1 control points (segment i uses points 2i, 2i + 1, 2i + 2).
struct EFSplineDesc
{
    uint16_t muiId;
    uint16_t muiFlags;
    const DTVector3d* mpPoints;
    uint32_t muiSegmentCount;
};

class EFSplineMgr
{
public:
    EFSplineMgr() = default;
    ~EFSplineMgr() { Free(); }
    EFSplineMgr(const EFSplineMgr&) = delete;
    EFSplineMgr& operator=(const EFSplineMgr&) = delete;

    // Frees the storage and zeroes the fields (reset).
    void Free();

    // Replaces the table with splines built from descs, all in one allocation. A description that does not
    // build is refused with a message and leaves the table as it was (false).
    bool Build(const EFSplineDesc* descs, uint32_t count);
    // Builds one spline into the table (logic makes its paths so): a new id goes after the others, an id
    // already in the table replaces the first spline that has it, in its place. The index of the spline;
    // -1, with a message and the table as it was, for a description that does not build or a full table
    // (kMaxSplines). Records of the table move: pointers to them do not outlive the call.
    long Add(const EFSplineDesc& desc);
    static constexpr uint32_t kMaxSplines = 256;

    uint32_t GetNbSplines() const { return muiSplineCount; }
    // Null past the end of the table.
    EFQuadraticSpline* GetSpline(uint32_t index) const { return index < muiSplineCount ? &mpSplines[index] : nullptr; }
    // The index of the first spline in table order with this id; -1 when none (an id above 0xFFFF
    // matches none).
    long GetIndex(unsigned long id) const;

private:
    uint32_t muiWord0 = 0;
    uint32_t muiSplineCount = 0;
    uint32_t muiWord1 = 0;
    EFQuadraticSpline* mpSplines = nullptr;
    void* mpStorage = nullptr;
    uint32_t muiWord2 = 0;
};

extern EFSplineMgr* gpoSplineMgr;
