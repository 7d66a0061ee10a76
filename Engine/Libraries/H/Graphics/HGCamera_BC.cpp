/*
 * Holds the settings of one view and does the camera maths that needs no graphics hardware.
 * Setters only store their values. Beginning a view makes the camera current and freezes its
 * viewport and guard-band planes in maFrustum, so later plane changes wait for the next begin. The
 * transform is a borrowed pointer read at each use, so unprojection follows a moved camera at
 * once, and the transform must outlive that use.
 */
#include "Engine/Libraries/H/Graphics/HGCamera_BC.h"

#include <cstring>

#include "Libraries/Base/Math/HMMath.h"
#include "Libraries/Base/Anim/DTTransfo.h"

HGCamera_BC* HGCamera_BC::mpoCurrentCamera = nullptr;

namespace
{
// Stores the normal negated and the distance as given: normal (0, 1, 0) at distance 5 becomes (0,
// -1, 0, 5).
void SetPlane(float (&plane)[4], const DTVector3d& n, float d)
{
    plane[0] = -n.x;
    plane[1] = -n.y;
    plane[2] = -n.z;
    plane[3] = d;
}
}  // namespace

// The default view window has a 4:3 shape. Both aspect factors start at 1 because the setters
// divide by the old factor.
HGCamera_BC::HGCamera_BC()
    : muFlags(0),
      mpTransfo(nullptr),
      meProjectionType(kPerspective),
      mfDisplayX(0.0f),
      mfDisplayY(0.0f),
      mfDisplayWidth(1.0f),
      mfDisplayHeight(1.0f),
      mfViewWindowWidth(0.5f),
      mfViewWindowHeight(0.375f),
      mfNearClip(1.0f),
      mfFarClip(1000.0f),
      mfScreenAspectRatioFactor(1.0f),
      mfViewportAspectRatioFactor(1.0f),
      maGuardbandPlanes{},
      maViewportPlanes{},
      maViewSpaceGuardbandPlanes{},
      maViewSpaceViewportPlanes{},
      maFrustum{},
      mFogColor{0.0f, 0.0f, 0.0f, 1.0f},
      mfFogStart(1.0f),
      mfFogEnd(1000.0f),
      mbDofEnabled(false),
      mafDofPlanes{0.0f, 0.0f, 10.0f, 10.0f},
      muDofType(1),
      mClearColor{0.0f, 0.0f, 0.0f, 1.0f},
      muClearFlags(0x3F),
      mpColorTarget(nullptr),
      mpDepthTarget(nullptr)
{
}

HGCamera_BC::~HGCamera_BC() {}

void HGCamera_BC::UpdateViewMatrix(const DTTransfo* transform)
{
    mpTransfo = transform;
}

uint32_t HGCamera_BC::SetDisplayArea(float x, float y, float width, float height)
{
    mfDisplayX = x;
    mfDisplayY = y;
    mfDisplayWidth = width;
    mfDisplayHeight = height;
    return 0;
}

void HGCamera_BC::GetDisplayArea(float& x, float& y, float& width, float& height) const
{
    x = mfDisplayX;
    y = mfDisplayY;
    width = mfDisplayWidth;
    height = mfDisplayHeight;
}

uint32_t HGCamera_BC::SetViewWindow(float width, float height)
{
    mfViewWindowWidth = width;
    mfViewWindowHeight = height;
    return 0;
}

void HGCamera_BC::GetViewWindow(float& width, float& height) const
{
    width = mfViewWindowWidth;
    height = mfViewWindowHeight;
}

uint32_t HGCamera_BC::SetClipPlanes(float nearClip, float farClip)
{
    mfNearClip = nearClip;
    mfFarClip = farClip;
    return 0;
}

void HGCamera_BC::GetClipPlanes(float& nearClip, float& farClip) const
{
    nearClip = mfNearClip;
    farClip = mfFarClip;
}

uint32_t HGCamera_BC::SetFogDistances(float start, float end)
{
    mfFogStart = start;
    mfFogEnd = end;
    return 0;
}

void HGCamera_BC::GetFogDistances(float& start, float& end) const
{
    start = mfFogStart;
    end = mfFogEnd;
}

void HGCamera_BC::SetScreenAspectRatioFactor(float factor)
{
    // Taking out the old factor first keeps repeated calls from piling up: 0.5 / 1 * 1.5 = 0.75,
    // and the same call again gives 0.75 / 1.5 * 1.5 = 0.75. A factor of 0 would lose the width
    // for good, as the next call divides 0 by 0.
    mfViewWindowWidth = mfViewWindowWidth / mfScreenAspectRatioFactor * factor;
    mfScreenAspectRatioFactor = factor;
}

void HGCamera_BC::SetViewportAspectRatioFactor(float factor)
{
    // Works on the same width as the screen factor, so the two multiply together and can be set in
    // either order.
    mfViewWindowWidth = mfViewWindowWidth / mfViewportAspectRatioFactor * factor;
    mfViewportAspectRatioFactor = factor;
}

void HGCamera_BC::SetGuardbandPlane(uint32_t i, const DTVector3d& normal, float distance)
{
    // The remainder keeps the index inside the array; 6 writes plane 0.
    SetPlane(maGuardbandPlanes[i % 6], normal, distance);
}

void HGCamera_BC::SetViewportPlane(uint32_t i, const DTVector3d& normal, float distance)
{
    SetPlane(maViewportPlanes[i % 6], normal, distance);
}

void HGCamera_BC::SetViewSpaceGuardbandPlane(uint32_t i, const DTVector3d& normal)
{
    // Planes in view space pass through the eye, which is the origin there, hence distance 0.
    SetPlane(maViewSpaceGuardbandPlanes[i % 6], normal, 0.0f);
}

void HGCamera_BC::SetViewSpaceViewportPlane(uint32_t i, const DTVector3d& normal)
{
    SetPlane(maViewSpaceViewportPlanes[i % 6], normal, 0.0f);
}

uint32_t HGCamera_BC::Initialize(HGTexture* colorTarget, HGTexture* depthTarget)
{
    mpColorTarget = colorTarget;
    mpDepthTarget = depthTarget;
    // A virtual call, so a derived camera's version runs with the transform stored earlier.
    UpdateViewMatrix(mpTransfo);
    return 0;
}

const DTMatrix& HGCamera_BC::GetCameraMatrix() const
{
    return mpTransfo != nullptr ? mpTransfo->GetWMatrix() : DTMatrix::Identity();
}

void HGCamera_BC::Unproject(DTVector3d& out, float x, float y) const
{
    // Screen x runs left to right while the camera's +X is drawn on the left, hence the flip: x =
    // 0 gives +width, x = 1 gives -width, and the centre (0.5, 0.5) gives (0, 0, 1).
    const DTVector3d v((1.0f - 2.0f * x) * mfViewWindowWidth, (1.0f - 2.0f * y) * mfViewWindowHeight, 1.0f);
    HMTransformVector(&out, &GetCameraMatrix().m[0][0], &v);
}

void HGCamera_BC::BeginBase(const DTTransfo* transform)
{
    // The previous current camera is not remembered, so views cannot be nested.
    mpoCurrentCamera = this;
    mpTransfo = transform;
    std::memcpy(maFrustum[0].maPlanes, maViewportPlanes, sizeof(maViewportPlanes));
    std::memcpy(maFrustum[1].maPlanes, maGuardbandPlanes, sizeof(maGuardbandPlanes));
}
