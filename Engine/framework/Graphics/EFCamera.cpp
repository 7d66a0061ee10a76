/*
 * Wraps the graphics layer's camera as an object of the scene: the transform gives the pose, while
 * moHGCamera keeps the view window, clip planes, display area, clear flags and depth of field.
 * Changes to the window, clip planes or projection go through to moHGCamera and mark the frustum
 * dirty. Begin hands over the frustum and guard band planes as they stand, so both have to be
 * brought up to date before it for a new pose or window to count. A cut-scene record feeds the
 * same state, and its damaged parts are dropped.
 */
#include "Engine/framework/Graphics/EFCamera.h"

#include <cmath>

#include "Engine/framework/Graphics/EFGraphicsMgr.h"
#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Stream/DTMemoryCursor.h"

namespace
{
// The stored depth-of-field type from any value: the flag, and the first base bit set (1, then 2, then 4).
uint32_t DofTypeRule(uint32_t t)
{
    // The lowest bit wins, so 6 becomes 2 and 7 becomes 1; bits other than the flag and these
    // three are dropped.
    const uint32_t base = (t & 0x1u) != 0 ? 0x1u : (t & 0x2u) != 0 ? 0x2u : (t & 0x4u) != 0 ? 0x4u : 0u;
    return (t & EFCamera::kDofTypeFlag) | base;
}

bool PositiveFinite(float v)
{
    // The comparison already turns NaN away; the finite test is there for plus infinity.
    return std::isfinite(v) && v > 0.0f;
}
}  // namespace

EFCamera::EFCamera(unsigned long id, DTTransfo* transform)
    : database::SpatialInstance(id, nullptr),
      moFrustum(),
      muiRenderFlags(kDefaultRenderFlags),
      mbFogEnabled(0),
      muiFogType(1),
      mfFogDensity(0.5f)
{
    // The transform has to be made first, because mpTransfo is handed to moHGCamera on the next
    // line.
    CreateTransfo(transform);
    moHGCamera.SetTransfo(mpTransfo);
    // The graphics layer's software aspect ratio (1.777777 or 1.333333) widens the view window.
    moHGCamera.SetScreenAspectRatioFactor(HGGraphicsMgr::GetInstance()->GetSoftwareAspectRatio());
    moHGCamera.SetDisplayArea(0.0f, 0.0f, 1.0f, 1.0f);
    if (gpoGraphicsMgr != nullptr)
    {
        // Uses the aspect factor set above, so it must come after it: with 1.777777 the half
        // extents are about 0.667 by 0.375.
        moHGCamera.SetViewWindow(0.375f * moHGCamera.mfScreenAspectRatioFactor, 0.375f);
    }
    else
    {
        moHGCamera.SetViewWindow(0.75f, 1.0f);
    }
    // The window was set on moHGCamera directly, past the setter of this class that would mark the
    // frustum.
    moFrustum.mbFrustumDirty = 1;
    moHGCamera.Initialize(nullptr, nullptr);
}

EFCamera::~EFCamera()
{
    // A camera already ended through Terminate() comes here a second time, so
    // moHGCamera.Terminate() has to bear a repeated call.
    moHGCamera.Terminate();
}

void EFCamera::Activate(unsigned long on)
{
    if (gpoGraphicsMgr != nullptr)
    {
        gpoGraphicsMgr->ActivateCamera(GetHandle(), on != 0);
    }
}

void EFCamera::Terminate()
{
    moHGCamera.Terminate();
}

bool EFCamera::SetViewWindow(float halfWidth, float halfHeight)
{
    // Both extents are checked before either is stored, so a refusal leaves the old window whole.
    if (!PositiveFinite(halfWidth) || !PositiveFinite(halfHeight))
    {
        DTPrintf("EFCamera 0x%08X: view window %g x %g refused (the extents must be positive)\n", GetHandle(),
                 (double)halfWidth, (double)halfHeight);
        return false;
    }
    moHGCamera.SetViewWindow(halfWidth, halfHeight);
    moFrustum.mbFrustumDirty = 1;
    return true;
}

void EFCamera::GetViewWindow(float& halfWidth, float& halfHeight) const
{
    moHGCamera.GetViewWindow(halfWidth, halfHeight);
}

bool EFCamera::SetClipPlanes(float nearClip, float farClip)
{
    // Equal planes would leave a depth range of zero to divide by in the projection. Their order
    // is not checked: a near plane beyond the far one passes.
    if (!std::isfinite(nearClip) || !std::isfinite(farClip) || nearClip == farClip)
    {
        DTPrintf("EFCamera 0x%08X: clip planes %g and %g refused (they must differ)\n", GetHandle(),
                 (double)nearClip, (double)farClip);
        return false;
    }
    moHGCamera.SetClipPlanes(nearClip, farClip);
    moFrustum.mbFrustumDirty = 1;
    return true;
}

void EFCamera::GetClipPlanes(float& nearClip, float& farClip) const
{
    moHGCamera.GetClipPlanes(nearClip, farClip);
}

void EFCamera::SetFOV(float fov)
{
    // The angle is in radians and spans the height: a quarter circle with a viewport factor of 1
    // gives a half height of 1. An angle of 0 gives a height of 0, which SetViewWindow refuses.
    const float h = std::tan(fov * 0.5f) * moHGCamera.mfViewportAspectRatioFactor;
    SetViewWindow(h * moHGCamera.mfScreenAspectRatioFactor, h);
}

float EFCamera::GetFOV() const
{
    float w, h;
    GetViewWindow(w, h);
    return 2.0f * std::atan(h);
}

void EFCamera::SetDisplayArea(const CRect_* area)
{
    moHGCamera.SetDisplayArea(area->x, area->y, area->width, area->height);
}

void EFCamera::GetDisplayArea(CRect_* area) const
{
    moHGCamera.GetDisplayArea(area->x, area->y, area->width, area->height);
}

void EFCamera::SetCameraProjection(EGProjectionType_e type)
{
    // Any value other than orthographic is taken as perspective.
    moHGCamera.SetProjectionType(type == EGPROJECTION_ORTHOGRAPHIC ? HGCamera_BC::kOrthographic
                                                                   : HGCamera_BC::kPerspective);
    moFrustum.mbFrustumDirty = 1;
}

EGProjectionType_e EFCamera::GetCameraProjection() const
{
    return moHGCamera.GetProjectionType() == HGCamera_BC::kOrthographic ? EGPROJECTION_ORTHOGRAPHIC
                                                                       : EGPROJECTION_PERSPECTIVE;
}

void EFCamera::SetClearMode(unsigned long flags)
{
    // Built from zero, so the new flags replace the old ones: a mode of 0 clears nothing, and
    // unknown bits are dropped.
    uint32_t clear = 0;
    if ((flags & kClearModeColor) != 0)
    {
        clear |= HGCamera_BC::kClearColor;
    }
    if ((flags & kClearModeDepth) != 0)
    {
        clear |= HGCamera_BC::kClearDepth;
    }
    if ((flags & kClearModeStencil) != 0)
    {
        clear |= HGCamera_BC::kClearStencil;
    }
    moHGCamera.SetClearFlags(clear);
}

void EFCamera::SetDofType(int type)
{
    moHGCamera.muDofType = DofTypeRule(static_cast<uint32_t>(type));
}

int EFCamera::GetDofType() const
{
    // The rule is applied again on reading because muDofType can also be written directly on
    // moHGCamera; a value stored by SetDofType passes through unchanged.
    return static_cast<int>(DofTypeRule(moHGCamera.muDofType));
}

void EFCamera::SetRasters(HGTexture* colour, HGTexture* depth)
{
    moHGCamera.Initialize(colour, depth);
}

void EFCamera::Clear()
{
    moHGCamera.Clear();
}

void EFCamera::Begin()
{
    // World planes go over with normal and distance, view-space planes with their normal only. All
    // of them are handed over before moHGCamera.Begin().
    for (uint32_t i = 0; i < EGFrustum::kNbPlanes; ++i)
    {
        const EGPlane& world = moFrustum.moWorldFrustum.mPlanes[i];
        moHGCamera.SetViewportPlane(i, world.mNormal, world.mfDistance);
        moHGCamera.SetViewSpaceViewportPlane(i, moFrustum.moViewFrustum.mPlanes[i].mNormal);
    }
    for (uint32_t i = 0; i < EGFrustum::kNbPlanes; ++i)
    {
        const EGPlane& world = moFrustum.moWorldGuardBand.mPlanes[i];
        moHGCamera.SetGuardbandPlane(i, world.mNormal, world.mfDistance);
        moHGCamera.SetViewSpaceGuardbandPlane(i, moFrustum.moViewGuardBand.mPlanes[i].mNormal);
    }
    moHGCamera.Begin(mpTransfo);
    if (gpoGraphicsMgr != nullptr)
    {
        // The manager takes over the state of the camera begun last. With depth of field off only
        // this switch changes, and the type and planes of an earlier camera stay in place.
        gpoGraphicsMgr->mbDofEnabled = moHGCamera.mbDofEnabled ? 1u : 0u;
        if (moHGCamera.mbDofEnabled)
        {
            gpoGraphicsMgr->mucDofType = static_cast<uint8_t>(moHGCamera.muDofType);
            // The camera keeps near plane, near focus, far focus, far plane.
            const float* d = moHGCamera.mafDofPlanes;
            // The manager takes the two focus distances first and the outer planes after them:
            // stored 1, 10, 20, 100 is passed as 10, 20, 1, 100.
            gpoGraphicsMgr->SetDofPlanes(d[1], d[2], d[0], d[3]);
        }
    }
}

void EFCamera::End()
{
    moHGCamera.End();
}

void EFCamera::UpdateFrustum()
{
    moFrustum.Update(moHGCamera, *mpTransfo);
}

const DTMatrix& EFCamera::GetWorldMatrix() const
{
    return mpTransfo->GetWMatrix();
}

void EFCamera::UpdateGuardBand()
{
    // The guard band has the view window's extent on this platform.
    const float kGuardBandFactor = 1.0f;
    float w, h, n, f;
    GetViewWindow(w, h);
    GetClipPlanes(n, f);
    // The view-space band is built first, since the world band is made from it by the transform's
    // world matrix.
    moFrustum.moViewGuardBand.SetFromCameraParams(w * kGuardBandFactor, h * kGuardBandFactor, n, f, GetCameraProjection());
    moFrustum.moViewGuardBand.TransformPlanes(mpTransfo->GetWMatrix(), moFrustum.moWorldGuardBand);
    moFrustum.moWorldGuardBand.meProjectionType = moFrustum.moViewGuardBand.meProjectionType;
}

// The record is a 16-bit mask followed by the parts whose bits are set, in rising bit order. A
// part is read to its end even when its values are refused; otherwise every later part would be
// read from the wrong place.
void EFCamera::ApplyCutSceneCameraAnimation(DTMemoryCursor& cursor)
{
    const uint16_t mask = cursor.ReadU16();
    DTMatrix& local = mpTransfo->GetLMatrix();
    // A part of the record whose numbers are not finite (a damaged stream) is not applied: the camera keeps
    // its last good value of that part, so that no pass is handed a view of NaNs.
    const char* refused = nullptr;
    // Rotation and position are gathered in a copy, so the transform changes only once the whole
    // pose has passed the check below.
    DTMatrix pose = local;
    if ((mask & 0x01) != 0)
    {
        // Separate declarators are evaluated from left to right; as arguments of one call the
        // order of the three reads would be open.
        const float x = cursor.ReadF32(), y = cursor.ReadF32(), z = cursor.ReadF32();
        if (std::isfinite(x) && std::isfinite(y) && std::isfinite(z))
        {
            // The x angle is negated and half a turn is added to y, so a record of 0, 0, 0 gives a
            // camera turned by pi about y.
            pose.EulerToMatrix(DTVector3d(-x, 3.14159265f + y, z));
        }
        else
        {
            refused = "rotation";
        }
    }
    if ((mask & 0x02) != 0)
    {
        const float x = cursor.ReadF32(), y = cursor.ReadF32(), z = cursor.ReadF32();
        if (std::isfinite(x) && std::isfinite(y) && std::isfinite(z))
        {
            pose.GetPos() = DTVector3d(x, y, z);
        }
        else
        {
            refused = "position";
        }
    }
    if ((mask & 0x03) != 0)
    {
        // The view is the pose's inverse: a position so far out that its translation overflows has none.
        bool viewFinite = true;
        for (int r = 0; r < 3; ++r)
        {
            // Each sum is one component of the inverse's translation, without its sign. It can
            // overflow though every coordinate is finite: turned by 45 degrees, x and y of 3e38
            // add up to about 4.2e38, beyond the float range.
            viewFinite = viewFinite && std::isfinite(pose[r][0] * pose[3][0] + pose[r][1] * pose[3][1] +
                                                     pose[r][2] * pose[3][2]);
        }
        if (viewFinite)
        {
            local = pose;
        }
        else
        {
            refused = "position";
        }
    }
    if ((mask & 0x08) != 0)
    {
        const float focal = cursor.ReadF32();
        // Halving the angle and taking the tangent below gives 9.33452 / focal back, so a focal
        // length of 18.66904 means a half height of 0.5 times the viewport factor. A negative
        // focal length gives a negative height, and SetViewWindow then keeps the old window.
        const float fov = 2.0f * std::atan(9.33452f / focal);
        const float h = std::tan(fov * 0.5f) * moHGCamera.mfViewportAspectRatioFactor;
        SetViewWindow(h * moHGCamera.mfScreenAspectRatioFactor, h);
        moFrustum.mbFrustumDirty = 1;
    }
    if ((mask & 0x10) != 0)
    {
        const float farClip = cursor.ReadF32();
        float n, f;
        GetClipPlanes(n, f);
        // The record carries only the far plane, so the near one is read back and passed again; a
        // far plane equal to it or not finite changes nothing.
        SetClipPlanes(n, farClip);
        moFrustum.mbFrustumDirty = 1;
    }
    if ((mask & 0x20) != 0)
    {
        const uint32_t on = cursor.ReadU32();
        const uint32_t code = cursor.ReadU32();
        float d[4];
        bool finite = true;
        for (float& v : d)
        {
            // Signs are dropped, and one bad number among the four refuses the whole part, the on
            // switch and the type included.
            v = std::fabs(cursor.ReadF32());
            finite = finite && std::isfinite(v);
        }
        if (finite)
        {
            moHGCamera.mbDofEnabled = on != 0;
            // Stored as near plane, near focus, far focus, far plane, as the record gives them.
            for (int i = 0; i < 4; ++i)
            {
                moHGCamera.mafDofPlanes[i] = d[i];
            }
            // Code 1 is stored as type 2 and code 2 as type 4; every other code becomes type 1.
            SetDofType(code == 1 ? 2 : code == 2 ? 4 : 1);
        }
        else
        {
            refused = "depth of field";
        }
    }
    // One message per record: when several parts were refused, only the last of them is named.
    if (refused != nullptr)
    {
        DTPrintf("EFCamera 0x%08X: a cut-scene camera record's %s is not a finite number; the camera keeps "
                 "the one it had\n",
                 GetHandle(), refused);
    }
    // The local matrix was written through a reference, which the transform cannot notice by
    // itself, so it has to be told.
    mpTransfo->SetDirty();
}
