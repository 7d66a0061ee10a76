#include "Libraries/Base/Math/EGFrustum.h"

#include "Libraries/Base/Math/DTMatrix.h"

void EGFrustum::SetFromCameraParams(float halfWidth, float halfHeight, float nearClip, float farClip,
                                    EGProjectionType_e type)
{
    mPlanes[kNear] = EGPlane(DTVector3d(0.0f, 0.0f, -1.0f), -nearClip);
    mPlanes[kFar] = EGPlane(DTVector3d(0.0f, 0.0f, 1.0f), farClip);
    if (type == EGPROJECTION_PERSPECTIVE)
    {
        // The sides pass through the eye, tilted by the view window's half extents at distance 1.
        mPlanes[kPosX] = EGPlane(DTVector3d(1.0f, 0.0f, -halfWidth), 0.0f);
        mPlanes[kNegX] = EGPlane(DTVector3d(-1.0f, 0.0f, -halfWidth), 0.0f);
        mPlanes[kPosY] = EGPlane(DTVector3d(0.0f, 1.0f, -halfHeight), 0.0f);
        mPlanes[kNegY] = EGPlane(DTVector3d(0.0f, -1.0f, -halfHeight), 0.0f);
    }
    else
    {
        mPlanes[kPosX] = EGPlane(DTVector3d(1.0f, 0.0f, 0.0f), halfWidth);
        mPlanes[kNegX] = EGPlane(DTVector3d(-1.0f, 0.0f, 0.0f), halfWidth);
        mPlanes[kPosY] = EGPlane(DTVector3d(0.0f, 1.0f, 0.0f), halfHeight);
        mPlanes[kNegY] = EGPlane(DTVector3d(0.0f, -1.0f, 0.0f), halfHeight);
    }
    // Distances stay as they are: the other planes are unit already, the perspective sides pass through 0.
    for (EGPlane& plane : mPlanes)
        plane.mNormal.Normalize();
    meProjectionType = type;
}

void EGFrustum::TransformPlanes(const DTMatrix& m, EGFrustum& out) const
{
    for (int i = 0; i < kNbPlanes; ++i)
        mPlanes[i].Transform(m, &out.mPlanes[i]);
}
