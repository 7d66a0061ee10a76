// Camera of the graphics layer, platform-independent level: what drawing through one view needs (matrices,
// projection, view window, clip distances, display area, fog, depth of field, clear colour and flags,
// viewport and guard-band planes, render targets) and the unprojection of screen points.
#pragma once

#include <cstdint>

#include "Libraries/Base/Math/DTMatrix.h"
#include "Libraries/Base/Math/DTVector3d.h"

class DTTransfo;
class HGTexture;

class HGCamera_BC
{
public:
    enum eProjectionType : uint32_t
    {
        kOrthographic = 0,
        kPerspective = 1,
    };
    enum : uint32_t
    {
        kFlagFog = 0x1,
        kClearColor = 0x0F,
        kClearDepth = 0x10,
        kClearStencil = 0x20,  // the alpha channel, which holds the stencil, becomes 127
    };
    struct HGFrustum
    {
        float maPlanes[6][4];
    };

    HGCamera_BC();
    virtual ~HGCamera_BC();
    // Stores the transform; the platform also rebuilds the view and projection matrices from it.
    virtual void UpdateViewMatrix(const DTTransfo* transform);

    void SetFlags(uint32_t flags) { muFlags = flags; }
    uint32_t GetFlags() const { return muFlags; }
    void SetProjectionType(eProjectionType type) { meProjectionType = type; }
    eProjectionType GetProjectionType() const { return meProjectionType; }
    uint32_t SetDisplayArea(float x, float y, float width, float height);
    void GetDisplayArea(float& x, float& y, float& width, float& height) const;
    // Half extents: at distance 1 for a perspective camera, in world units for an orthographic one.
    uint32_t SetViewWindow(float width, float height);
    void GetViewWindow(float& width, float& height) const;
    uint32_t SetClipPlanes(float nearClip, float farClip);
    void GetClipPlanes(float& nearClip, float& farClip) const;
    uint32_t SetFogDistances(float start, float end);
    void GetFogDistances(float& start, float& end) const;
    void SetClearFlags(uint32_t flags) { muClearFlags = flags; }
    uint32_t GetClearFlags() const { return muClearFlags; }
    // The view-window width follows the factor: divided by the old one, multiplied by the new one.
    void SetScreenAspectRatioFactor(float factor);
    void SetViewportAspectRatioFactor(float factor);
    // Plane i (0 to 5) = (-n, d); the view-space forms have distance 0.
    void SetGuardbandPlane(uint32_t i, const DTVector3d& normal, float distance);
    void SetViewportPlane(uint32_t i, const DTVector3d& normal, float distance);
    void SetViewSpaceGuardbandPlane(uint32_t i, const DTVector3d& normal);
    void SetViewSpaceViewportPlane(uint32_t i, const DTVector3d& normal);

    // Stores the targets (null: the frame buffer) and builds the view matrix; the transform must be set.
    uint32_t Initialize(HGTexture* colorTarget, HGTexture* depthTarget);
    uint32_t Terminate() { return 0; }
    // The world-space direction (not normalised) of the view ray through screen point (x, y), fractions
    // with (0, 0) at the top left.
    void Unproject(DTVector3d& out, float x, float y) const;
    uint32_t TakeSnapshot(const char*) { return 0; }

    const DTTransfo* GetTransfo() const { return mpTransfo; }
    void SetTransfo(const DTTransfo* transform) { mpTransfo = transform; }
    const DTMatrix& GetCameraMatrix() const;
    const DTMatrix& GetInverseCameraMatrix() const { return mViewMatrix; }

    // The camera between Begin and End, else null.
    static HGCamera_BC* mpoCurrentCamera;

    uint32_t muFlags;
    const DTTransfo* mpTransfo;
    DTInitializedMatrix mViewMatrix;
    DTInitializedMatrix mProjectionMatrix;
    DTInitializedMatrix mViewMatrixCopy;
    eProjectionType meProjectionType;
    float mfDisplayX, mfDisplayY, mfDisplayWidth, mfDisplayHeight;
    float mfViewWindowWidth, mfViewWindowHeight;
    float mfNearClip, mfFarClip;
    float mfScreenAspectRatioFactor, mfViewportAspectRatioFactor;
    float maGuardbandPlanes[6][4];
    float maViewportPlanes[6][4];
    float maViewSpaceGuardbandPlanes[6][4];
    float maViewSpaceViewportPlanes[6][4];
    HGFrustum maFrustum[2];  // viewport and guard-band planes as they were at Begin
    float mFogColor[4];
    float mfFogStart, mfFogEnd;
    bool mbDofEnabled;
    float mafDofPlanes[4];
    uint32_t muDofType;
    float mClearColor[4];
    uint32_t muClearFlags;
    HGTexture* mpColorTarget;
    HGTexture* mpDepthTarget;

protected:
    // The base's part of beginning and ending a view: the current camera and the frustum copies.
    void BeginBase(const DTTransfo* transform);
    void EndBase() { mpoCurrentCamera = nullptr; }
};
