/*
 * Keeps projectors in a map by handle and turns those that are active and textured into the
 * frame's projections. EFProjectorMgr::Update empties the lists and calls each projector, which
 * fills an sEFProjection from its transform, sets up its own camera to match and passes the result
 * back to AddProjection. That writes it to the graphics layer's list and to the manager's array.
 * Both lists refer to the projector's camera by pointer, so destroying a projector has to clear
 * those references first.
 */
#include "Engine/framework/Graphics/EFProjectorMgr.h"

#include <cmath>
#include <cstring>

#include "Engine/Libraries/H/Graphics/HGProjectorMgr_BC.h"
#include "Engine/framework/Graphics/EFCamera.h"
#include "Engine/framework/Graphics/TextureDictionary.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/Math/EGSphere.h"

// Static, so the count belongs to the class and not to one manager; CreateProjector is what
// advances it.
uint32_t EFProjectorMgr::muiNextValidHandle = EFProjectorMgr::kFirstHandle;

namespace
{
// Not-a-number fails the comparison and infinity fails isfinite, so neither can get into a
// projection.
bool PositiveFinite(float v)
{
    return v > 0.0f && std::isfinite(v);
}
}  // namespace

// --- EFProjector ---

EFProjector::EFProjector(uint32_t handle)
    : database::SpatialInstance(0, nullptr),
      muiFlags(kFlagActive),
      muiHandle(handle),
      mpTexture(nullptr),
      mafSize{1.0f, 1.0f},
      mfReach(4.0f),
      mafColor{1.0f, 1.0f, 1.0f, 1.0f},
      muiBlendingFunction(0),
      muiProjectionType(0),
      mpCamera(new EFCamera(0, nullptr))
{
}

// The camera is the one object owned here; the texture is only referred to.
EFProjector::~EFProjector()
{
    delete mpCamera;
}

bool EFProjector::SetSize(float width, float height)
{
    // Both extents are tested before either is stored, so a refused pair such as 2 x 0 leaves the
    // old width in place as well.
    if (!PositiveFinite(width) || !PositiveFinite(height))
    {
        DTPrintf("EFProjector: projector 0x%08x refuses the size %g x %g: the extents of a projection must be "
                 "positive; it keeps %g x %g\n",
                 muiHandle, (double)width, (double)height, (double)mafSize[0], (double)mafSize[1]);
        return false;
    }
    mafSize[0] = width;
    mafSize[1] = height;
    return true;
}

bool EFProjector::SetReachDistance(float reach)
{
    if (!PositiveFinite(reach))
    {
        DTPrintf("EFProjector: projector 0x%08x refuses the reach %g: a projection must reach forward; it keeps "
                 "%g\n",
                 muiHandle, (double)reach, (double)mfReach);
        return false;
    }
    mfReach = reach;
    return true;
}

void EFProjector::SetColor(float r, float g, float b, float a)
{
    mafColor[0] = r, mafColor[1] = g, mafColor[2] = b, mafColor[3] = a;
}

void EFProjector::SetTexture(uint32_t textureId)
{
    // A null result makes Projects return false, which drops the projector from the following
    // frames until it gets a texture.
    mpTexture = graphics::TextureDictionary::GetInstance().GetTexture(textureId);
}

void EFProjector::Begin(EFProjectorMgr::sEFProjection& p)
{
    if (!Projects() || mpTransfo == nullptr)
    {
        return;
    }
    const DTMatrix& w = mpTransfo->GetWMatrix();
    const DTVector3d& a = w.GetAt();
    const DTVector3d& position = w.GetPos();
    DTVector3d n;
    a.Normalize(&n);
    const DTVector3d far = position + a * mfReach;
    // Both planes are measured along the unit normal, so that they bound the reach whatever the scale.
    p.mafNearPlane[0] = n.x, p.mafNearPlane[1] = n.y, p.mafNearPlane[2] = n.z, p.mafNearPlane[3] = -(n * position);
    // A point between the planes is positive against both. With the position at z = 5, a unit axis
    // along z and reach 4, the planes are (0, 0, 1, -5) and (0, 0, -1, 9): z = 7 gives 2 and 2,
    // while z = 10 gives 5 and -1.
    p.mafFarPlane[0] = -n.x, p.mafFarPlane[1] = -n.y, p.mafFarPlane[2] = -n.z, p.mafFarPlane[3] = n * far;
    p.mOrigin = position;
    p.mfOriginPad = 0.0f;
    p.mFarPoint = far;
    p.mfFarPointPad = 0.0f;
    std::memcpy(p.mafColor, mafColor, sizeof(mafColor));
    p.mpTexture = mpTexture;
    p.mpCamera = mpCamera;
    p.muiCasterIndex = EFProjectorMgr::kLogicCaster;
    p.muiBlendingFunction = muiBlendingFunction;
    p.mfReach = mfReach;

    // The clip range is fixed and does not follow the reach; the two planes above carry that
    // limit.
    mpCamera->SetClipPlanes(1.0f, 10000.0f);
    mpCamera->SetViewWindow(mafSize[0], mafSize[1]);
    mpCamera->SetCameraProjection(muiProjectionType == 0 ? EGPROJECTION_ORTHOGRAPHIC : EGPROJECTION_PERSPECTIVE);
    DTTransfo* t = mpCamera->GetTransfo();
    // The matrix is written through a reference, which the transform cannot notice by itself, so
    // SetDirty must follow.
    t->GetLMatrix() = w;
    t->SetDirty();
}

void EFProjector::Update()
{
    if (!Projects())
    {
        return;
    }
    EFProjectorMgr::sEFProjection projection;
    Begin(projection);
    // This has to come after Begin, which places the camera, and it brings the view matrix up to
    // date before the graphics layer is given that camera.
    mpCamera->GetHGCamera().UpdateViewMatrix(mpCamera->GetTransfo());
    goProjectorMgr.AddProjection(&projection);
}

// --- EFProjectorMgr ---

EFProjectorMgr::EFProjectorMgr() : muiProjectorCount(0), moProjectors(37), muiProjectionCount(0) {}

EFProjectorMgr::~EFProjectorMgr() {}

EFProjector* EFProjectorMgr::CreateProjector()
{
    EFProjector* projector = new EFProjector(muiNextValidHandle++);
    // Begin takes the position and direction from this transform, so the projector gets it before
    // anyone can see it.
    projector->CreateTransfo(nullptr);
    moProjectors.Set(projector->GetHandle(), projector);
    ++muiProjectorCount;
    return projector;
}

EFProjector* EFProjectorMgr::GetProjector(uint32_t handle) const
{
    EFProjector* const* found = moProjectors.Find(handle);
    return found != nullptr ? *found : nullptr;
}

database::SpatialInstance* EFProjectorMgr::GetProjectorInstance(unsigned long id) const
{
    return GetProjector((uint32_t)id);
}

void EFProjectorMgr::DestroyProjector(uint32_t handle)
{
    EFProjector* projector = GetProjector(handle);
    if (projector == nullptr)
    {
        return;
    }
    moProjectors.Remove(handle);
    // This frame's projections, here and in the graphics layer, may still name its camera: they go with it.
    for (uint32_t i = 0; i < muiProjectionCount; ++i)
    {
        if (maProjections[i].mpCamera == projector->GetCamera())
        {
            // The entry stays in its slot with null pointers, so the count and the other indices
            // do not shift. Whoever reads the projections must allow for a null camera and
            // texture.
            maProjections[i].mpTexture = nullptr;
            maProjections[i].mpCamera = nullptr;
        }
    }
    for (uint32_t i = 0; i < HGProjectorMgr_BC::GetProjectorsCount(); ++i)
    {
        HGProjectorMgr_BC::sHGProjectorEntry& e = HGProjectorMgr_BC::mProjectorEntries[i];
        // The graphics layer stores the address of the inner HGCamera, so that address is
        // compared, and this must happen while the projector still exists.
        if (e.mpCamera == &projector->GetCamera()->GetHGCamera())
        {
            e.mpTexture = nullptr;
            e.mpCamera = nullptr;
        }
    }
    delete projector;
    --muiProjectorCount;
}

uint32_t EFProjectorMgr::Update()
{
    HGProjectorMgr_BC::Begin();
    muiProjectionCount = 0;
    for (auto& node : moProjectors)
    {
        node.mValue->Update();
    }
    return 0;
}

uint32_t EFProjectorMgr::Begin()
{
    for (auto& node : moProjectors)
    {
        node.mValue->Begin();
    }
    return 0;
}

uint32_t EFProjectorMgr::End()
{
    for (auto& node : moProjectors)
    {
        node.mValue->End();
    }
    return 0;
}

int32_t EFProjectorMgr::AddProjection(sEFProjection* projection)
{
    HGProjectorMgr_BC::sHGProjectorEntry entry;
    std::memcpy(entry.mafNearPlane, projection->mafNearPlane, 16);
    std::memcpy(entry.mafFarPlane, projection->mafFarPlane, 16);
    entry.mafStart[0] = projection->mOrigin.x, entry.mafStart[1] = projection->mOrigin.y;
    entry.mafStart[2] = projection->mOrigin.z, entry.mafStart[3] = 0.0f;
    entry.mafEnd[0] = projection->mFarPoint.x, entry.mafEnd[1] = projection->mFarPoint.y;
    entry.mafEnd[2] = projection->mFarPoint.z, entry.mafEnd[3] = 0.0f;
    std::memcpy(entry.mafColor, projection->mafColor, 16);
    entry.mpTexture = projection->mpTexture;
    entry.mpCamera = projection->mpCamera != nullptr ? &projection->mpCamera->GetHGCamera() : nullptr;
    entry.muiBlendType = projection->muiBlendingFunction;
    entry.mfReach = projection->mfReach;
    // The graphics layer is served before the manager's own limit is tested, so a ninth projection
    // is still offered to it although this call returns -1.
    HGProjectorMgr_BC::AddProjectorEntry(&entry);
    if (muiProjectionCount >= kMaxProjections)
    {
        return -1;
    }
    // The struct is copied, so the caller may pass a local one, as EFProjector::Update does. The
    // texture and camera are copied as pointers and must outlive the entry.
    maProjections[muiProjectionCount++] = *projection;
    return 0;
}

void EFProjectorMgr::CalcProjectorBSphere(const sEFProjection& projection, EGSphere* sphere)
{
    // For an origin at z = 5 and a far point at z = 9 with reach 4, the centre is z = 7 and the
    // radius 2. The width and height of the projection play no part.
    sphere->mCenter = (projection.mOrigin + projection.mFarPoint) * 0.5f;
    sphere->mfRadius = projection.mfReach * 0.5f;
}

uint32_t EFProjectorMgr::Terminate()
{
    for (auto& node : moProjectors)
    {
        delete node.mValue;
    }
    // The nodes still hold the deleted pointers, so the map is cleared before anything can look
    // one up. Both projection lists are emptied whole, which is why no single entry is nulled here
    // as in DestroyProjector.
    moProjectors.Clear();
    muiProjectorCount = 0;
    muiProjectionCount = 0;
    HGProjectorMgr_BC::Begin();
    return 0;
}
