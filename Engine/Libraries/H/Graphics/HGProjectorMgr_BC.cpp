/*
 * Keeps a class-wide table of projections and gives each one a matrix that maps its span from
 * start to end onto -1 to 1 in the third coordinate. Adding an entry writes that matrix into the
 * caller's entry, then copies the whole entry behind the last one and raises the count. The count
 * alone says which slots are in use, so adding has to come before reading.
 */
#include "Engine/Libraries/H/Graphics/HGProjectorMgr_BC.h"

#include <cmath>
#include <cstring>

#include "Libraries/Base/Math/HMMath.h"

HGProjectorMgr_BC::sHGProjectorEntry HGProjectorMgr_BC::mProjectorEntries[HGProjectorMgr_BC::kMaxEntries];
uint32_t HGProjectorMgr_BC::muiProjectorEntriesCount = 0;

void HGProjectorMgr_BC::AddProjectorEntry(sHGProjectorEntry* entry)
{
    if (muiProjectorEntriesCount >= kMaxEntries)
    {
        return;
    }
    const DTVector3d start(entry->mafStart[0], entry->mafStart[1], entry->mafStart[2]);
    const DTVector3d end(entry->mafEnd[0], entry->mafEnd[1], entry->mafEnd[2]);
    const DTVector3d e = end - start;
    const float length = std::sqrt(e * e);
    const DTVector3d centre = start + e * 0.5f;

    DTMatrix t = DTMatrix::Identity();
    t.GetPos() = DTVector3d(-centre.x, -centre.y, -centre.z);

    // Turn the direction onto +z: about x into the xz plane, then about y onto the axis.
    const DTVector3d d(entry->mafNearPlane[0], entry->mafNearPlane[1], entry->mafNearPlane[2]);
    const float ax = (float)std::atan2((double)d.y, (double)d.z);
    DTMatrix m = DTMatrix::Identity();
    m.EulerToMatrix(DTVector3d(ax, 0.0f, 0.0f));
    DTVector3d d1;
    HMTransformVector(&d1, &m.m[0][0], &d);
    const float ay = -(float)std::atan2((double)d1.x, (double)d1.z);
    m = DTMatrix::Identity();
    m.Rotate(DTVector3d(0.0f, 1.0f, 0.0f), ay);
    DTVector3d d2;
    HMTransformVector(&d2, &m.m[0][0], &d1);
    // d2 already lies on +z, so this angle is only a roll about that axis and changes neither the
    // range coordinate nor distances across it.
    const float az = -(float)std::atan2((double)d2.y, -(double)d2.x);
    DTMatrix r = DTMatrix::Identity();
    r.EulerToMatrix(DTVector3d(ax, ay, az));

    DTMatrix s = DTMatrix::Identity();
    // Half the span becomes 1: from z = 0 to 4 the centre is 2 and the scale 0.5, so z = 4 gives
    // (4 - 2) * 0.5 = 1.
    s[2][2] = 1.0f / (0.5f * length);

    DTMatrix rt;
    HMMultiplyMatrices(&rt.m[0][0], &r.m[0][0], &t.m[0][0]);
    HMMultiplyMatrices(&entry->mRangeMatrix.m[0][0], &s.m[0][0], &rt.m[0][0]);
    std::memcpy(&mProjectorEntries[muiProjectorEntriesCount], entry, sizeof(sHGProjectorEntry));
    ++muiProjectorEntriesCount;
}

void HGProjectorMgr_BC::GetProjectorEntry(sHGProjectorEntry* out, uint32_t index)
{
    if (index < muiProjectorEntriesCount)
    {
        std::memcpy(out, &mProjectorEntries[index], sizeof(sHGProjectorEntry));
    }
}
