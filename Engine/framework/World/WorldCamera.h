// What the world reads of a camera when it culls, batches and chooses lights, and where its cameras come
// from. The engine camera implements CullingCamera; the graphics manager lists the active ones through
// CameraSource. CameraFrustum is the camera's share of the frustum update, for a camera to embed.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Libraries/H/Graphics/HGCamera.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Math/EGFrustum.h"

class DTMatrix;
class HGCamera_BC;
namespace database
{
class Environment;
class SpatialInstance;
struct EnvRegionInFrustum;
}  // namespace database

namespace world
{
// One environment in a camera's view and its listed regions (16 bytes of work memory, until the frame's
// end); the camera's list holds them.
struct EnvInView
{
    database::Environment* mpEnvironment;
    database::EnvRegionInFrustum* mpRegions;
    EnvInView* mpNext;
    uint32_t muiUnused;
};
static_assert(sizeof(EnvInView) == 16, "a camera's environment entry is 16 bytes");

class CullingCamera
{
public:
    // The environments in view, listed by the world's preparation of this camera for the frame (null:
    // none); the environment and clone passes read it.
    EnvInView* mpEnvRegionsInView = nullptr;

    // Brings the world-space frustum and guard band up to date; the world calls it once per culling pass,
    // before any object is tested against the camera.
    virtual void UpdateFrustum() = 0;
    // Outward planes in world space (near, far, +x, -x, +y, -y), as of the last UpdateFrustum.
    virtual const EGFrustum& GetWorldFrustum() const = 0;
    virtual const EGFrustum& GetWorldGuardBand() const = 0;
    // The camera transform's world matrix (row 3: the position); up to date after UpdateFrustum.
    virtual const DTMatrix& GetWorldMatrix() const = 0;

protected:
    ~CullingCamera() = default;
};

// The cameras of the graphics manager.
class CameraSource
{
public:
    // Appends the active cameras, in index order.
    virtual void GetActiveCameras(std::vector<CullingCamera*>& cameras) const = 0;
    // The camera of a handle (active or not) as a placed instance; null when there is none.
    virtual database::SpatialInstance* GetCamera(unsigned long id) const = 0;
    // Destroys the cameras on a transform that is about to go.
    virtual void DestroyCamerasOn(const DTTransfo*) {}

protected:
    ~CameraSource() = default;
};

// The projectors of the scene's projector manager, for the world's id resolution (type byte 0x1D).
class ProjectorSource
{
public:
    // The projector of a handle as a placed instance; null when there is none.
    virtual database::SpatialInstance* GetProjectorInstance(unsigned long id) const = 0;

protected:
    ~ProjectorSource() = default;
};

// The four plane sets of a camera and the switch that says the view-space frustum is stale.
struct CameraFrustum
{
    EGFrustum moViewFrustum;
    uint32_t mbFrustumDirty = 1;
    EGFrustum moWorldFrustum;
    EGFrustum moViewGuardBand;
    EGFrustum moWorldGuardBand;

    CameraFrustum();
    // The frustum update: the view-space frustum rebuilt from the camera's view window, clip planes and
    // projection when dirty (then clean), the transform's world matrix refreshed, the frustum carried into
    // world space; then the guard band, which has the view window's extent on this platform.
    void Update(const HGCamera_BC& camera, const DTTransfo& transform);
};

// A camera of the graphics layer placed by a transform of its own, with its frustum update: the least
// camera that culling can run for (the graphics manager's default one, tests).
class TransformCamera : public CullingCamera
{
public:
    TransformCamera() { moCamera.SetTransfo(&moTransfo); }
    void UpdateFrustum() override { moFrustum.Update(moCamera, moTransfo); }
    const EGFrustum& GetWorldFrustum() const override { return moFrustum.moWorldFrustum; }
    const EGFrustum& GetWorldGuardBand() const override { return moFrustum.moWorldGuardBand; }
    const DTMatrix& GetWorldMatrix() const override { return moTransfo.GetWMatrix(); }

    HGCamera moCamera;
    DTTransfo moTransfo;
    CameraFrustum moFrustum;
};

// The engine's projection type of a graphics-layer camera (its orthographic projection is type 1).
EGProjectionType_e ProjectionOf(const HGCamera_BC& camera);
}  // namespace world
