// View frustum in camera space (the camera looks along +Z, half width along X, half height along Y).
// Six planes with outward normals: a point is inside when n . p <= d for all six.
#pragma once

#include <cstddef>

#include "Libraries/Base/Math/EGPlane.h"

class DTMatrix;

enum EGProjectionType_e
{
    EGPROJECTION_PERSPECTIVE = 0,
    // Any value other than 0 builds the orthographic frustum.
    EGPROJECTION_ORTHOGRAPHIC = 1
};

class EGFrustum
{
public:
    enum
    {
        kNear = 0,
        kFar = 1,
        kPosX = 2,
        kNegX = 3,
        kPosY = 4,
        kNegY = 5,
        kNbPlanes = 6
    };

    EGPlane mPlanes[kNbPlanes];
    EGProjectionType_e meProjectionType;

    // Perspective: halfWidth and halfHeight are the view window's half extents at distance 1; orthographic:
    // the half extents in world units. nearClip and farClip are distances along +Z.
    void SetFromCameraParams(float halfWidth, float halfHeight, float nearClip, float farClip,
                             EGProjectionType_e type);

    // Every plane through EGPlane::Transform into out (which may be this); out's projection type is kept.
    void TransformPlanes(const DTMatrix& m, EGFrustum& out) const;
};

static_assert(sizeof(EGProjectionType_e) == 4, "EGProjectionType_e is stored as a 32-bit word");
static_assert(sizeof(EGFrustum) == 100, "EGFrustum is six planes and the projection type");
static_assert(offsetof(EGFrustum, meProjectionType) == 96, "EGFrustum projection type follows the planes");
