// gApiCamera: thin adaptors from camera ids to the graphics manager's engine cameras and their
// graphics-layer part. An id that names no camera makes a setter do nothing and a getter answer its
// default.
#include <cmath>

#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Graphics/EFCamera.h"
#include "Engine/framework/Graphics/EFGraphicsMgr.h"
#include "Engine/framework/Graphics/TextureDictionary.h"
#include "Engine/framework/LogicApi/EFApiReport.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Engine/framework/World/WorldManager.h"
#include "Libraries/Base/Anim/DTTransfo.h"

namespace
{
// Resolves the id afresh on every call and keeps no pointer between calls. Null stands for two
// cases at once, no graphics manager yet or an id it does not know, so the entries below need a
// single test before they touch the camera.
EFCamera* Cam(unsigned long camera)
{
    return gpoGraphicsMgr != nullptr ? gpoGraphicsMgr->GetCamera(camera) : nullptr;
}

// Goes through Cam, so its null covers the same cases. Entries use this when the value lives in
// the graphics-layer camera (clear colour, fog colour and distances, depth-of-field planes), and
// Cam when the engine camera holds it or has to take part in the change.
HGCamera* HG(unsigned long camera)
{
    EFCamera* c = Cam(camera);
    return c != nullptr ? &c->GetHGCamera() : nullptr;
}

// Builds a camera on the transform of an existing game object, then relaxes that object's
// clipping. Both failure checks come before the clipping is touched, so a failed call leaves the
// object as it was.
unsigned long CreateCamera(unsigned long object)
{
    world::WorldManager* world = gpoWorldMgr.Get();
    database::GameObjectInstance* o = world != nullptr ? world->GetGameObject(object) : nullptr;
    if (o == nullptr || gpoGraphicsMgr == nullptr)
    {
        return 0xFFFFFFFFul;
    }
    const unsigned long id = gpoGraphicsMgr->CreateCamera(o->GetTransfo());
    // The graphics manager signals failure with 0, while callers of the table get 0xFFFFFFFF; this
    // is where one is turned into the other. The constant is 32 one bits, so where unsigned long
    // has 64 bits it does not equal -1 converted to that type.
    if (id == 0)
    {
        return 0xFFFFFFFFul;  // every camera index is in use
    }
    // The object that carries a camera is never clipped by distance in its nearest band.
    EFClippingParams params = o->GetClippingParams();
    // params is a local copy: only the two flag words of band 0 are cleared, the other bands keep
    // their settings, and nothing reaches the object until SetClippingParams hands the copy back.
    params.maBands[0].muiClipFlagsOutOfView = 0;
    params.maBands[0].muiClipFlagsInView = 0;
    o->SetClippingParams(&params, true);
    return id;
}
void Activate(unsigned long camera, unsigned long on)
{
    if (EFCamera* c = Cam(camera))
    {
        c->Activate(on);
    }
}
void SetPriority(unsigned long, float) {}
float GetPriority(unsigned long)
{
    return -1.0f;
}
// The engine camera takes its clip planes as a pair, so the near plane is read first and passed
// back unchanged; f is filled only because GetClipPlanes returns both. SetNearClipPlane mirrors
// this.
void SetFarClipPlane(unsigned long camera, float farClip)
{
    if (EFCamera* c = Cam(camera))
    {
        float n, f;
        c->GetClipPlanes(n, f);
        c->SetClipPlanes(n, farClip);
    }
}
void SetNearClipPlane(unsigned long camera, float nearClip)
{
    if (EFCamera* c = Cam(camera))
    {
        float n, f;
        c->GetClipPlanes(n, f);
        c->SetClipPlanes(nearClip, f);
    }
}
// Both locals start at -1 and are overwritten only when the camera exists, so -1 is the answer for
// an unknown id. GetNearClipPlane works the same way.
float GetFarClipPlane(unsigned long camera)
{
    float n = -1.0f, f = -1.0f;
    if (EFCamera* c = Cam(camera))
    {
        c->GetClipPlanes(n, f);
    }
    return f;
}
float GetNearClipPlane(unsigned long camera)
{
    float n = -1.0f, f = -1.0f;
    if (EFCamera* c = Cam(camera))
    {
        c->GetClipPlanes(n, f);
    }
    return n;
}
// Takes the target as a reference to an array of exactly four floats, so an array of another size
// does not compile. It reads the record without a test, so callers must pass it through Given
// first.
void CopyColour(float (&to)[4], const CColor_* colour)
{
    to[0] = colour->mfRed, to[1] = colour->mfGreen, to[2] = colour->mfBlue, to[3] = colour->mfAlpha;
}
// A record logic must pass: without one the entry does nothing and says so once.
bool Given(const void* record, const char* entry)
{
    if (record == nullptr)
    {
        ApiReportOnce(entry, "a null record or output: nothing done");
        return false;
    }
    return true;
}
// False as soon as one component is NaN or infinite.
bool Finite(const DTVector3d& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void SetClearColor(unsigned long camera, const CColor_* colour)
{
    // The record is tested before the camera is looked up. A null colour is therefore reported
    // even when the id is bad too, and CopyColour is never reached with null. SetFogColor and the
    // display-area entries follow the same order.
    if (HGCamera* hg = Given(colour, "SetClearColor") ? HG(camera) : nullptr)
    {
        CopyColour(hg->mClearColor, colour);
    }
}
void SetClearMode(unsigned long camera, unsigned long mode)
{
    if (EFCamera* c = Cam(camera))
    {
        c->SetClearMode(mode);
    }
}
void SetProjection(unsigned long camera, unsigned long type)
{
    if (EFCamera* c = Cam(camera))
    {
        // Only 1 selects the orthographic projection; 0 and every other value give perspective.
        c->SetCameraProjection(type == 1 ? EGPROJECTION_ORTHOGRAPHIC : EGPROJECTION_PERSPECTIVE);
    }
}
void GetViewWindow(unsigned long camera, float* width, float* height)
{
    // Both outputs must be present before either is written. The && stops at the first null, and
    // with an unknown camera the caller's two floats keep their old values.
    if (EFCamera* c = Given(width, "GetViewWindow") && Given(height, "GetViewWindow") ? Cam(camera) : nullptr)
    {
        c->GetViewWindow(*width, *height);
    }
}
void SetViewWindow(unsigned long camera, float width, float height)
{
    if (EFCamera* c = Cam(camera))
    {
        c->SetViewWindow(width, height);
    }
}
void SetDisplayArea(unsigned long camera, const CRect_* area)
{
    if (EFCamera* c = Given(area, "SetDisplayArea") ? Cam(camera) : nullptr)
    {
        c->SetDisplayArea(area);
    }
}
void GetDisplayArea(unsigned long camera, CRect_* area)
{
    if (EFCamera* c = Given(area, "GetDisplayArea") ? Cam(camera) : nullptr)
    {
        c->GetDisplayArea(area);
    }
}
void SetViewportAspectRatioFactor(unsigned long camera, float factor)
{
    // A factor of 0 would make every later change divide by it.
    if (HGCamera* hg = HG(camera); hg != nullptr && factor != 0.0f && std::isfinite(factor))
    {
        hg->SetViewportAspectRatioFactor(factor);
    }
}
// The fallback is 1, the factor that changes nothing when multiplied or divided by, unlike the -1
// that GetFOV and the clip-plane getters use.
float GetViewportAspectRatioFactor(unsigned long camera)
{
    HGCamera* hg = HG(camera);
    return hg != nullptr ? hg->mfViewportAspectRatioFactor : 1.0f;
}
void SetRenderFlag(unsigned long camera, unsigned long flags)
{
    if (EFCamera* c = Cam(camera))
    {
        // Replaces the whole flag word, so a caller that wants to add one flag has to pass the
        // others again. Bits above the low 32 are dropped.
        c->muiRenderFlags = static_cast<uint32_t>(flags);
    }
}
void SetFOV(unsigned long camera, float fov)
{
    if (EFCamera* c = Cam(camera))
    {
        c->SetFOV(fov);
    }
}
float GetFOV(unsigned long camera)
{
    EFCamera* c = Cam(camera);
    return c != nullptr ? c->GetFOV() : -1.0f;
}
void TakeSnapShot(unsigned long camera, const char* name)
{
    if (EFCamera* c = Cam(camera))
    {
        c->TakeSnapShot(name);
    }
}
long ProjectOntoFrustum(unsigned long, DTVector3d*, const DTVector3d*)
{
    return 0;
}
// Answers 0 when the sphere is outside, 1 when it is wholly inside and 2 when it reaches across at
// least one plane. An unknown camera and refused input also give 0, so 0 alone does not prove that
// the sphere was tested.
long IsSphereInFrustrum(unsigned long camera, const DTVector3d* centre, float radius)
{
    EFCamera* c = Cam(camera);
    if (c == nullptr || !Given(centre, "IsSphereInFrustrum"))
    {
        return 0;
    }
    // Written as !(radius >= 0) so that a NaN radius is caught together with the negative ones;
    // positive infinity passes that test and needs the isfinite check.
    if (!Finite(*centre) || !(radius >= 0.0f) || !std::isfinite(radius))
    {
        // Every comparison with a NaN fails, which would read as wholly inside.
        ApiReportOnce("IsSphereInFrustrum", "a non-finite centre or a negative or non-finite radius: 0");
        return 0;
    }
    // Must come before the planes are read, so that the test runs against the updated frustum.
    c->UpdateFrustum();
    bool touched = false;
    for (const EGPlane& plane : c->GetWorldFrustum().mPlanes)
    {
        // Signed distance from the plane, positive on the outer side. With normal (1,0,0), plane
        // distance 10 and radius 2, a centre at x = 13 gives d = 3 and the sphere is outside; x =
        // 11 gives d = 1, so it touches; x = 7 gives d = -3, so it is clear of this plane on the
        // inner side.
        const float d = plane.mNormal * *centre - plane.mfDistance;
        if (d > radius)
        {
            return 0;
        }
        // Touching one plane does not settle the answer, because a later plane may still exclude
        // the sphere. The loop therefore remembers the touch and goes on; only "outside" can
        // return early.
        touched = touched || d >= -radius;
    }
    return touched ? 2 : 1;
}
void EnableFog(unsigned long camera, int on)
{
    if (EFCamera* c = Cam(camera))
    {
        // The fog switch is held twice, in the engine camera's field and as a flag bit of the
        // graphics-layer camera, and both must change together. The flag word is read, altered in
        // that one bit and written back, so the other flags survive.
        c->mbFogEnabled = on != 0 ? 1 : 0;
        HGCamera& hg = c->GetHGCamera();
        hg.SetFlags(on != 0 ? (hg.GetFlags() | HGCamera_BC::kFlagFog) : (hg.GetFlags() & ~HGCamera_BC::kFlagFog));
    }
}
void SetFogType(unsigned long camera, unsigned long type)
{
    if (EFCamera* c = Cam(camera))
    {
        c->muiFogType = static_cast<uint32_t>(type);
    }
}
unsigned long GetFogType(unsigned long camera)
{
    EFCamera* c = Cam(camera);
    return c != nullptr ? c->muiFogType : 0;
}
void SetFogColor(unsigned long camera, const CColor_* colour)
{
    if (HGCamera* hg = Given(colour, "SetFogColor") ? HG(camera) : nullptr)
    {
        CopyColour(hg->mFogColor, colour);
    }
}
void SetFogDensity(unsigned long camera, float density)
{
    if (EFCamera* c = Cam(camera))
    {
        c->mfFogDensity = density;
    }
}
float GetFogDensity(unsigned long camera)
{
    EFCamera* c = Cam(camera);
    return c != nullptr ? c->mfFogDensity : 0.0f;
}
// Fog distances are set as a pair, so the stored end is passed back with the new start; SetFogFar
// does the reverse.
void SetFogNear(unsigned long camera, float nearDistance)
{
    if (HGCamera* hg = HG(camera))
    {
        hg->SetFogDistances(nearDistance, hg->mfFogEnd);
    }
}
float GetFogNear(unsigned long camera)
{
    HGCamera* hg = HG(camera);
    return hg != nullptr ? hg->mfFogStart : 0.0f;
}
void SetFogFar(unsigned long camera, float farDistance)
{
    if (HGCamera* hg = HG(camera))
    {
        hg->SetFogDistances(hg->mfFogStart, farDistance);
    }
}
float GetFogFar(unsigned long camera)
{
    HGCamera* hg = HG(camera);
    return hg != nullptr ? hg->mfFogEnd : 0.0f;
}
void EnableDof(unsigned long camera, int on)
{
    if (HGCamera* hg = HG(camera))
    {
        hg->mbDofEnabled = on != 0;
    }
}
void SetDofType(unsigned long camera, unsigned long type)
{
    if (EFCamera* c = Cam(camera))
    {
        c->SetDofType(static_cast<int>(type));
    }
}
int GetDofType(unsigned long camera)
{
    EFCamera* c = Cam(camera);
    return c != nullptr ? c->GetDofType() : 0;
}
// The graphics-layer camera keeps near plane, near focus, far focus, far plane.
enum DofValue
{
    // These values index mafDofPlanes directly, so they must keep the order of that array.
    kDofNearPlane = 0,
    kDofNearFocus = 1,
    kDofFarFocus = 2,
    kDofFarPlane = 3
};
// The plane is a template argument, so each instantiation is a plain function of camera and value
// that fits a table entry, and one body serves all four planes.
template <DofValue kWhich>
void SetDof(unsigned long camera, float value)
{
    if (HGCamera* hg = HG(camera))
    {
        // The sign is dropped before storing: setting -5 makes the matching getter answer 5.
        hg->mafDofPlanes[kWhich] = std::fabs(value);
    }
}
template <DofValue kWhich>
float GetDof(unsigned long camera)
{
    HGCamera* hg = HG(camera);
    return hg != nullptr ? hg->mafDofPlanes[kWhich] : 0.0f;
}
void DestroyCamera(unsigned long camera)
{
    if (gpoGraphicsMgr != nullptr)
    {
        gpoGraphicsMgr->DestroyCamera(camera);
    }
}
// The null checks come first because the branch for an unknown camera already writes through
// screen. That branch zeroes the output, whereas a projection that is not finite leaves it alone.
void ProjectPoint(unsigned long camera, const DTVector3d* point, DTVector3d* screen)
{
    if (!Given(point, "ProjectPoint") || !Given(screen, "ProjectPoint"))
    {
        return;
    }
    EFCamera* c = Cam(camera);
    if (c == nullptr)
    {
        *screen = DTVector3d(0.0f, 0.0f, 0.0f);
        return;
    }
    // The result goes to a local first, so the caller's vector is written only once the value is
    // known to be finite.
    DTVector3d projected;
    c->GetHGCamera().ProjectPoint(*point, projected);
    if (!Finite(projected))
    {
        // A point in the eye's plane has no place on the screen.
        ApiReportOnce("ProjectPoint", "the point lies in the eye's plane (or is not finite): output untouched");
        return;
    }
    *screen = projected;
}
void UnprojectPoint(unsigned long camera, const DTVector3d* screen, DTVector3d* direction)
{
    if (!Given(screen, "UnprojectPoint") || !Given(direction, "UnprojectPoint"))
    {
        return;
    }
    EFCamera* c = Cam(camera);
    if (c == nullptr)
    {
        *direction = DTVector3d(0.0f, 0.0f, 0.0f);
        return;
    }
    // Only x and y of the screen point are used; its z has no effect.
    c->GetHGCamera().Unproject(*direction, screen->x, screen->y);
}
void SetTextureRender(unsigned long camera, unsigned long texture, long)
{
    if (EFCamera* c = Cam(camera))
    {
        c->SetRasters(graphics::TextureDictionary::GetInstance().GetTexture(static_cast<uint32_t>(texture)), nullptr);
    }
}
// Answers 0xFFFFFFFF when no camera is active or there is no graphics manager, the same value
// CreateCamera gives on failure.
unsigned long GetCamera()
{
    EFCamera* first = gpoGraphicsMgr != nullptr ? gpoGraphicsMgr->GetFirstActiveCamera() : nullptr;
    return first != nullptr ? first->GetHandle() : 0xFFFFFFFFul;
}
}  // namespace

// Points the entries of gApiCamera at the functions above. They have internal linkage, so code
// outside reaches them through this table, and a new entry needs its assignment here as well as
// its function.
void InitCameraEntries()
{
    ApiCamera_& t = ApiTable<ApiCamera_>(gApiCamera);
    t.CreateCamera = CreateCamera;
    t.Activate = Activate;
    t.SetPriority = SetPriority;
    t.GetPriority = GetPriority;
    t.SetFarClipPlane = SetFarClipPlane;
    t.SetNearClipPlane = SetNearClipPlane;
    t.GetFarClipPlane = GetFarClipPlane;
    t.GetNearClipPlane = GetNearClipPlane;
    t.SetClearColor = SetClearColor;
    t.SetClearMode = SetClearMode;
    t.SetProjection = SetProjection;
    t.GetViewWindow = GetViewWindow;
    t.SetViewWindow = SetViewWindow;
    t.SetDisplayArea = SetDisplayArea;
    t.GetDisplayArea = GetDisplayArea;
    t.SetViewportAspectRatioFactor = SetViewportAspectRatioFactor;
    t.GetViewportAspectRatioFactor = GetViewportAspectRatioFactor;
    t.SetRenderFlag = SetRenderFlag;
    t.SetFOV = SetFOV;
    t.GetFOV = GetFOV;
    t.TakeSnapShot = TakeSnapShot;
    t.ProjectOntoFrustum = ProjectOntoFrustum;
    t.IsSphereInFrustrum = IsSphereInFrustrum;
    t.EnableFog = EnableFog;
    t.SetFogType = SetFogType;
    t.GetFogType = GetFogType;
    t.SetFogColor = SetFogColor;
    t.SetFogDensity = SetFogDensity;
    t.GetFogDensity = GetFogDensity;
    t.SetFogNear = SetFogNear;
    t.GetFogNear = GetFogNear;
    // The second pair of fog-near entries shares the functions of the first, so both read and
    // write the same start distance.
    t.SetFogNear2 = SetFogNear;
    t.GetFogNear2 = GetFogNear;
    t.SetFogFar = SetFogFar;
    t.GetFogFar = GetFogFar;
    t.EnableDof = EnableDof;
    t.SetDofType = SetDofType;
    t.GetDofType = GetDofType;
    // Each depth-of-field setter must be paired with the getter of the same DofValue; all
    // instantiations share one signature, so the compiler would accept a mismatched plane.
    t.SetDofNearPlane = SetDof<kDofNearPlane>;
    t.GetDofNearPlane = GetDof<kDofNearPlane>;
    t.SetDofFarPlane = SetDof<kDofFarPlane>;
    t.GetDofFarPlane = GetDof<kDofFarPlane>;
    t.SetDofNearFocus = SetDof<kDofNearFocus>;
    t.GetDofNearFocus = GetDof<kDofNearFocus>;
    t.SetDofFarFocus = SetDof<kDofFarFocus>;
    t.GetDofFarFocus = GetDof<kDofFarFocus>;
    t.DestroyCamera = DestroyCamera;
    t.ProjectPoint = ProjectPoint;
    t.UnprojectPoint = UnprojectPoint;
    t.SetTextureRender = SetTextureRender;
    t.GetCamera = GetCamera;
}
