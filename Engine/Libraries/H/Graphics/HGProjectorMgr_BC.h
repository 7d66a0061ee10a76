// The graphics layer's list of the frame's projected textures: up to eight entries, each with the matrix
// that takes a world position into its projection's reach, read back by the projector pass of the mesh
// pipeline. Class-wide, main thread only; the scene's projector manager fills it once per prepared camera.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Libraries/Base/Math/DTMatrix.h"

class HGTexture;
class HGCamera_BC;

class HGProjectorMgr_BC
{
public:
    static const uint32_t kMaxEntries = 8;

    // 160 bytes. The owner fills words 0 to 23; AddProjectorEntry computes the matrix.
    struct sHGProjectorEntry
    {
        sHGProjectorEntry() {}  // leaves the words as they are

        float mafNearPlane[4];   // 0: (n, w), n the unit direction the projection runs in
        float mafFarPlane[4];    // 4
        float mafStart[4];       // 8: where the projection starts (fourth float unused)
        float mafEnd[4];         // 12: start + reach along the direction
        float mafColor[4];       // 16: RGBA, 0 to 1
        HGTexture* mpTexture;    // 20: null: the pass skips the entry
        const HGCamera_BC* mpCamera;  // 21: view, window and projection type of the projection
        uint32_t muiBlendType;   // 22: 0 to 3
        float mfReach;           // 23: the owner's
        DTMatrix mRangeMatrix;   // 24: a world position's third coordinate is -1 to 1 within the reach
    };

    // Starts the frame's projections: the count becomes 0.
    static void Begin() { muiProjectorEntriesCount = 0; }
    // Computes the entry's range matrix (in the caller's entry) and stores a copy; ignored, the caller's
    // entry untouched, once eight are stored. A start equal to the end gives an unbounded scale: the owner
    // never submits one.
    static void AddProjectorEntry(sHGProjectorEntry* entry);
    // Copies stored entry `index` (below the count) to `out`; an index beyond the count leaves out as it is.
    static void GetProjectorEntry(sHGProjectorEntry* out, uint32_t index);
    static uint32_t GetProjectorsCount() { return muiProjectorEntriesCount; }

    static sHGProjectorEntry mProjectorEntries[kMaxEntries];
    static uint32_t muiProjectorEntriesCount;
};
static_assert(sizeof(HGProjectorMgr_BC::sHGProjectorEntry) == 160, "a projector entry is 160 bytes");
static_assert(offsetof(HGProjectorMgr_BC::sHGProjectorEntry, mafStart) == 32, "entry start point");
static_assert(offsetof(HGProjectorMgr_BC::sHGProjectorEntry, mafEnd) == 48, "entry end point");
static_assert(offsetof(HGProjectorMgr_BC::sHGProjectorEntry, mafColor) == 64, "entry colour");
static_assert(offsetof(HGProjectorMgr_BC::sHGProjectorEntry, mpTexture) == 80, "entry owner data");
static_assert(offsetof(HGProjectorMgr_BC::sHGProjectorEntry, mfReach) == 92, "entry owner value");
static_assert(offsetof(HGProjectorMgr_BC::sHGProjectorEntry, mRangeMatrix) == 96, "entry matrix");
