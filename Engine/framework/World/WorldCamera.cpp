/*
 * Turns a graphics-layer camera's view window, clip planes and projection into view-space planes,
 * then carries them through the transform's world matrix into the world-space planes that culling
 * tests against.
 */
#include "Engine/framework/World/WorldCamera.h"

#include "Engine/Libraries/H/Graphics/HGCamera_BC.h"
#include "Libraries/Base/Anim/DTTransfo.h"

namespace world
{
namespace
{
const EGFrustum kZeroFrustum = {};
}

CameraFrustum::CameraFrustum()
    : moViewFrustum(kZeroFrustum),
      moWorldFrustum(kZeroFrustum),
      moViewGuardBand(kZeroFrustum),
      moWorldGuardBand(kZeroFrustum)
{
}

EGProjectionType_e ProjectionOf(const HGCamera_BC& camera)
{
    return camera.GetProjectionType() == HGCamera_BC::kOrthographic ? EGPROJECTION_ORTHOGRAPHIC
                                                                    : EGPROJECTION_PERSPECTIVE;
}

void CameraFrustum::Update(const HGCamera_BC& camera, const DTTransfo& transform)
{
    float w, h, nearClip, farClip;
    camera.GetViewWindow(w, h);
    camera.GetClipPlanes(nearClip, farClip);
    const EGProjectionType_e projection = ProjectionOf(camera);
    // Whoever changes the window, clip planes or projection must set this flag, or the old view
    // planes stay in use. Moving the camera needs no flag, since the world planes are recomputed
    // on each call.
    if (mbFrustumDirty != 0)
    {
        moViewFrustum.SetFromCameraParams(w, h, nearClip, farClip, projection);
        mbFrustumDirty = 0;
    }
    const DTMatrix& world = transform.GetWMatrix();
    moViewFrustum.TransformPlanes(world, moWorldFrustum);
    moViewGuardBand.SetFromCameraParams(w * 1.0f, h * 1.0f, nearClip, farClip, projection);
    moViewGuardBand.TransformPlanes(world, moWorldGuardBand);
}
}  // namespace world
