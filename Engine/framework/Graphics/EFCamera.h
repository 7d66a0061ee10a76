// The engine camera: a placed instance that owns a graphics-layer camera and adds what the scene renderer
// needs on top of it: the viewport frustum and guard band (each in view and world space) for culling, the
// render feature bits that switch frame phases on and off, fog settings read by model rendering, and the
// camera records of cut-scene streams. Made, looked up and destroyed by handle through the graphics
// manager (0x69FFF000 | index). Main thread only.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Graphics/HGCamera.h"
#include "Engine/framework/Database/SpatialInstance.h"
#include "Engine/framework/World/WorldCamera.h"
#include "Libraries/Base/Math/CRect.h"
#include "Libraries/Base/Math/EGFrustum.h"

class DTMemoryCursor;
class HGTexture;

class EFCamera : public database::SpatialInstance, public world::CullingCamera
{
public:
    // Render feature bits.
    static constexpr uint32_t kRenderParticles = 0x04;     // particles and billboards
    static constexpr uint32_t kRenderGameObjects = 0x20;   // dome, game objects, dynamic geometry
    static constexpr uint32_t kRenderEnvironment = 0x40;   // environment map and clones
    static constexpr uint32_t kRenderHud = 0x80;
    static constexpr uint32_t kDefaultRenderFlags = 0xFFFFFFEFu;
    // Clear-mode bits (SetClearMode).
    static constexpr uint32_t kClearModeColor = 0x1;
    static constexpr uint32_t kClearModeDepth = 0x2;
    static constexpr uint32_t kClearModeStencil = 0x4;
    // Depth-of-field type: one base (1, 2 or 4) and an optional flag.
    static constexpr uint32_t kDofTypeFlag = 0x10;

    // A camera placed by transform (not owned), or by a transform of its own when null.
    EFCamera(unsigned long id, DTTransfo* transform);
    ~EFCamera() override;

    // Moves the camera to the graphics manager's active (on != 0) or inactive cameras.
    void Activate(unsigned long on);
    void Terminate();

    // Half extents of the view at distance 1 (perspective) or in world units (orthographic). Extents that
    // are not positive and finite would divide by zero in the projection: refused with a message.
    bool SetViewWindow(float halfWidth, float halfHeight);
    void GetViewWindow(float& halfWidth, float& halfHeight) const;
    // Clip distances; equal or non-finite ones are refused with a message (the projection divides by their
    // difference).
    bool SetClipPlanes(float nearClip, float farClip);
    void GetClipPlanes(float& nearClip, float& farClip) const;
    // Vertical field of view in radians.
    void SetFOV(float fov);
    float GetFOV() const;
    void SetDisplayArea(const CRect_* area);
    void GetDisplayArea(CRect_* area) const;
    // EGProjectionType_e 1 is orthographic, every other value perspective.
    void SetCameraProjection(EGProjectionType_e type);
    EGProjectionType_e GetCameraProjection() const;
    // kClearMode* bits; others are ignored.
    void SetClearMode(unsigned long flags);
    void SetDofType(int type);
    int GetDofType() const;
    // Render-to-texture targets; null restores the frame buffer.
    void SetRasters(HGTexture* colour, HGTexture* depth);

    void Clear();
    // Hands the culling planes to the graphics-layer camera, begins its view and passes the camera's depth
    // of field to the graphics manager.
    void Begin();
    void End();
    void EnableAA(bool) {}
    void EndAA() {}
    void TakeSnapShot(const char* name) { moHGCamera.TakeSnapshot(name); }

    // world::CullingCamera: rebuilds the view-space frustum when dirty, carries it into world space and
    // updates the guard band (the world's preparation of this camera).
    void UpdateFrustum() override;
    const EGFrustum& GetWorldFrustum() const override { return moFrustum.moWorldFrustum; }
    const EGFrustum& GetWorldGuardBand() const override { return moFrustum.moWorldGuardBand; }
    const DTMatrix& GetWorldMatrix() const override;
    void UpdateGuardBand();
    // Applies one camera record of a cut-scene frame (big-endian) and moves the cursor past it.
    void ApplyCutSceneCameraAnimation(DTMemoryCursor& cursor);

    HGCamera& GetHGCamera() { return moHGCamera; }
    const HGCamera& GetHGCamera() const { return moHGCamera; }
    uint32_t GetHandle() const { return static_cast<uint32_t>(GetUid()); }
    uint32_t GetIndex() const { return GetHandle() & 0xFFFu; }

    HGCamera moHGCamera;
    // View and world-space viewport frustum, the dirty switch of the view-space one, and the guard band.
    world::CameraFrustum moFrustum;
    uint32_t muiRenderFlags;
    uint32_t mbFogEnabled;
    uint32_t muiFogType;
    float mfFogDensity;
};
