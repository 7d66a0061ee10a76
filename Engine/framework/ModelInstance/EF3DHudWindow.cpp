/*
 * Draws 3D models inside a HUD window. Models enter through SetObj or SetMultiObj, which file them
 * by their opaque and transparent parts and note which ones the window itself must position. On
 * each render SpecificRender picks the orthographic or perspective path; both move the placed
 * models to the window's rectangle, then cull, sort by view depth and draw the opaque list before
 * the transparent one. A static initializer registers the class with the HUD manager, which then
 * creates windows through Make.
 */
#include "Engine/framework/ModelInstance/EF3DHudWindow.h"

#include <algorithm>
#include <cstring>

#include "Engine/Libraries/H/Graphics/HGDynamicSurface_BC.h"
#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Database/ModelResource.h"
#include "Engine/framework/Graphics/EFCamera.h"
#include "Engine/framework/Graphics/EFGraphicsMgr.h"
#include "Engine/framework/Graphics/EFHudMgr.h"
#include "Engine/framework/ModelInstance/EF3dObj.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/Math/EGFrustum.h"
#include "Libraries/Base/Math/EGSphere.h"

float EF3DHudWindow::msfInverseScreenRatio = 0.75f;

namespace
{
constexpr uint32_t kGameObjectType = 0x2A;

EFHudWindowBase* Make(EFHudWindowBase* parent, unsigned long flags, unsigned long priority)
{
    return new EF3DHudWindow(parent, flags, priority);
}
// The HUD manager makes windows of kind 3 through this class.
const bool kRegistered = (EFHudMgr::SetModelWindowMaker(Make), true);

float ScreenWidth() { return gpoHudMgr != nullptr ? gpoHudMgr->GetScreenWidth() : 640.0f; }
float ScreenHeight() { return gpoHudMgr != nullptr ? gpoHudMgr->GetScreenHeight() : 480.0f; }

// The float's bits in an order that sorts as the floats do (-0.0 before +0.0).
uint32_t OrderKey(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    // Negative floats grow in bits as they fall in value, so they are inverted; the others get the
    // top bit to land above them. -2.0 (0xC0000000) gives 0x3FFFFFFF, -1.0 (0xBF800000) gives
    // 0x407FFFFF and 1.0 (0x3F800000) gives 0xBF800000. Integer keys also order NaNs, which a
    // plain float comparison would not do consistently for the sort.
    return (bits & 0x80000000u) != 0 ? ~bits : (bits | 0x80000000u);
}

float Dot(const DTVector3d& a, const DTVector3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
}  // namespace

EF3DHudWindow::EF3DHudWindow(EFHudWindowBase* parent, unsigned long flags, unsigned long priority)
    : EFHudWindowBase(HUD_WINDOW_3D, parent, flags, static_cast<short>(priority)), mbOrthographic(true)
{
    (void)kRegistered;
    const float w = ScreenWidth();
    // One static value for all windows, written again by each constructor; 480 / 640 gives 0.75,
    // the same as the fallback for a zero width.
    msfInverseScreenRatio = w != 0.0f ? ScreenHeight() / w : 0.75f;
}

EF3DHudWindow::~EF3DHudWindow() { Delete3DWindow(); }

// mEntries owns the entries and the three lists only borrow them, so each is deleted once, through
// mEntries, and the lists are emptied with it. The EF3dObj objects are not deleted.
void EF3DHudWindow::Delete3DWindow()
{
    for (MultiObjectWithZ* e : mEntries)
    {
        delete e;
    }
    mEntries.clear();
    moOpaque.clear();
    moTransparent.clear();
    moPlaced.clear();
}

// The object must not be null. Each list it joins gets an entry of its own, so a placed model with
// both kinds of parts has three. Without a resource the part flags are 0: the object can still be
// placed but is never drawn.
void EF3DHudWindow::Add(EF3dObj* object, float z, bool atHead, bool place)
{
    const database::ModelResource* resource = object->GetResource();
    const uint32_t parts = resource != nullptr ? resource->GetPartFlags() : 0;
    auto put = [&](std::vector<MultiObjectWithZ*>& list) {
        MultiObjectWithZ* e = new MultiObjectWithZ{object, z};
        mEntries.push_back(e);
        list.insert(atHead ? list.begin() : list.end(), e);
    };
    if (place)
    {
        put(moPlaced);
    }
    if ((parts & database::ModelResource::kHasOpaqueParts) != 0)
    {
        put(moOpaque);
    }
    if ((parts & database::ModelResource::kHasTransparentParts) != 0)
    {
        put(moTransparent);
    }
}

void EF3DHudWindow::SetObj(EF3dObj* object)
{
    if (object != nullptr)
    {
        // The depth of 0 is provisional, since rendering recomputes mfZ. Going in at the head puts
        // the object first among those of equal depth.
        Add(object, 0.0f, true, true);
    }
}

// Adds the object and then, by recursion, the models attached below its owner. Those are added
// with place false: UpdateAllBeforeRender would otherwise overwrite their local translation with
// the window's position and lose their offset from the parent. A child without a model ends the
// descent on its branch.
void EF3DHudWindow::SetMultiObj(EF3dObj* object, database::GameObjectInstance* owner, bool place)
{
    if (object == nullptr)
    {
        return;
    }
    EGSphere sphere;
    object->GetWClippingBSphere(sphere);
    Add(object, sphere.mCenter.z, false, place);
    if (owner == nullptr)
    {
        return;
    }
    // The objects attached to the owner, and their siblings, follow through their own transforms.
    for (database::SpatialInstance* c = owner->GetFirstChild(); c != nullptr; c = c->GetNextSibling())
    {
        // The cast below relies on this type test; other kinds of spatial children are passed
        // over.
        if (lip::UidType(c->GetUid()) != kGameObjectType)
        {
            continue;
        }
        database::GameObjectInstance* g = static_cast<database::GameObjectInstance*>(c);
        if (g->mpModel != nullptr)
        {
            SetMultiObj(g->mpModel, g, false);
        }
    }
}

bool EF3DHudWindow::IsUsingUnloadingResource(unsigned short loadUnitIndex)
{
    for (const MultiObjectWithZ* e : moPlaced)
    {
        if (lip::UidLoadUnitIndex(e->mpObject->GetUid()) == loadUnitIndex)
        {
            return true;
        }
    }
    return false;
}

void EF3DHudWindow::UpdateAllBeforeRender(EFCamera& camera)
{
    float nearClip, farClip;
    camera.GetClipPlanes(nearClip, farClip);
    const float w = ScreenWidth(), h = ScreenHeight();
    for (MultiObjectWithZ* e : moPlaced)
    {
        EGSphere sphere;
        e->mpObject->GetWClippingBSphere(sphere);
        // The radius keeps the front of a sphere centred on the model's origin beyond the near
        // plane, and a higher priority pushes the model farther away. With priority 2, radius 3
        // and near clip 0.5, z is 6.5 here and 5.5 in the orthographic case, which leaves out the
        // extra 1.
        DTVector3d t(0.0f, 0.0f, float(miRenderPriority) + sphere.mfRadius + 1.0f + nearClip);
        if (mbOrthographic && w != 0.0f && h != 0.0f)
        {
            // The window's centre in the HUD camera's view window (x to the screen's left, y up), which
            // spans the whole screen around the camera's axis: offsets from 0 to the aspect scale factor and
            // to the inverse screen ratio would put a model off the screen's centre or outside the view.
            float halfWidth, halfHeight;
            camera.GetViewWindow(halfWidth, halfHeight);
            // A window from x 0, 320 wide on a 640 screen, has its centre at 0.25 of the width, so
            // t.x is 0.5 * halfWidth; a window centred on the screen gives 0.
            t.x = (0.5f - (mfRectX + 0.5f * mfRectWidth) / w) * 2.0f * halfWidth;
            t.y = (0.5f - (mfRectY + 0.5f * mfRectHeight) / h) * 2.0f * halfHeight;
            t.z = float(miRenderPriority) + sphere.mfRadius + nearClip;
        }
        DTTransfo* transform = e->mpObject->GetTransfo();
        if (transform == nullptr)
        {
            continue;
        }
        DTMatrix& local = transform->GetLMatrix();
        local.m[3][0] = t.x;
        local.m[3][1] = t.y;
        local.m[3][2] = t.z;
        // The translation was written straight into the local matrix, so the transform is marked
        // dirty before its world matrix is fetched. Descendants come last because they build on
        // that matrix.
        transform->SetDirty();
        transform->GetWMatrix();
        transform->UpdateAllDescendants();
    }
}

void EF3DHudWindow::SortByZ(std::vector<MultiObjectWithZ*>& entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const MultiObjectWithZ* a, const MultiObjectWithZ* b) {
        return OrderKey(a->mfZ) < OrderKey(b->mfZ);
    });
}

void EF3DHudWindow::RenderFromObjectList(EFCamera& camera, std::vector<MultiObjectWithZ*>& list, bool opaque)
{
    if (list.empty())
    {
        return;
    }
    DTMatrix view;
    DTTransfo* cameraTransform = camera.GetTransfo();
    const DTMatrix& world = cameraTransform != nullptr ? cameraTransform->GetWMatrix() : DTMatrix::Identity();
    view = DTMatrix::Identity();
    world.Invert(view);
    // The copy leaves the list in insertion order, so the stable sort settles equal depths the
    // same way at every render. The entries themselves are shared, and mfZ is written into them.
    std::vector<MultiObjectWithZ*> sorted(list);
    for (MultiObjectWithZ* e : sorted)
    {
        e->mpObject->UpdateLodRenderMatrices();
        EGSphere s;
        e->mpObject->GetWClippingBSphere(s);
        const DTVector3d& c = s.mCenter;
        // The z of the sphere's centre in camera space, with the centre as a row vector. For an
        // unrotated camera at z = -10, view.m[3][2] is 10 and a centre at z = 5 gets depth 15.
        e->mfZ = c.x * view.m[0][2] + c.y * view.m[1][2] + c.z * view.m[2][2] + view.m[3][2];
    }
    SortByZ(sorted);
    HGDynamicSurface_BC::BeginRender();
    const EGFrustum& frustum = camera.GetWorldFrustum();
    const EGFrustum& guard = camera.GetWorldGuardBand();
    for (MultiObjectWithZ* e : sorted)
    {
        EGSphere s;
        e->mpObject->GetWClippingBSphere(s);
        bool outside = false;
        for (int p = 0; p < EGFrustum::kNbPlanes && !outside; ++p)
        {
            // Plane normals point out of the frustum, so a model is dropped once its centre lies
            // more than a radius beyond any one plane.
            outside = Dot(frustum.mPlanes[p].mNormal, s.mCenter) - frustum.mPlanes[p].mfDistance > s.mfRadius;
        }
        uint32_t bits = 0;
        for (int p = 0; p < EGFrustum::kNbPlanes && !outside; ++p)
        {
            const float d = Dot(guard.mPlanes[p].mNormal, s.mCenter) - guard.mPlanes[p].mfDistance;
            outside = d > s.mfRadius;
            // A plane's bit stays clear only when the whole sphere is inside it. With radius 2, d
            // = -3 leaves it clear, d = -1 sets it, and d = 3 drops the model.
            bits |= d < -s.mfRadius ? 0 : (1u << p);
        }
        if (outside)
        {
            continue;
        }
        sHGRenderData data;
        data.muiFlags = static_cast<uint16_t>(bits == 0 ? 4 : (0xBF04u | (bits << 8)));
        data.muiLightMask = static_cast<uint16_t>(gpoHudMgr != nullptr ? gpoHudMgr->muLightWord : 0xFFFF);
        data.muiProjectorMask = 0;
        data.muiExtra = 0;
        if (opaque)
        {
            e->mpObject->RenderOpaqueLod(data);
        }
        else
        {
            e->mpObject->RenderTransparentLod(data);
        }
    }
    HGDynamicSurface_BC::EndRender();
}

void EF3DHudWindow::RenderLists(EFCamera& camera)
{
    // Has to precede both lists, because culling and sorting read the world spheres of the models
    // moved here. Opaque parts are drawn first so that transparent ones can blend over them.
    UpdateAllBeforeRender(camera);
    goHGRenderStateMgr.DisableTransparency();
    RenderFromObjectList(camera, moOpaque, true);
    goHGRenderStateMgr.EnableTransparency();
    RenderFromObjectList(camera, moTransparent, false);
}

// Expects a camera already between Begin and End, and returns it that way: the caller's pass is
// closed, the models get a pass of their own, and a new one is opened. That last pass uses
// projection 1 and the whole display area, whatever was set before.
void EF3DHudWindow::RenderPerspect(EFCamera& camera)
{
    camera.End();
    camera.SetCameraProjection(static_cast<EGProjectionType_e>(0));
    // The window's rectangle as a fraction of the screen: a window over the whole screen gets it all.
    const float w = ScreenWidth(), h = ScreenHeight();
    // On a 640 by 480 screen, a window at (160, 120) of 320 by 240 becomes {0.25, 0.25, 0.5, 0.5}.
    const CRect_ area = w > 0.0f && h > 0.0f ? CRect_{mfRectX / w, mfRectY / h, mfRectWidth / w, mfRectHeight / h}
                                             : CRect_{0.0f, 0.0f, 1.0f, 1.0f};
    camera.SetDisplayArea(&area);
    camera.Begin();
    RenderLists(camera);
    camera.End();
    camera.SetCameraProjection(static_cast<EGProjectionType_e>(1));
    const CRect_ whole = {0.0f, 0.0f, 1.0f, 1.0f};
    camera.SetDisplayArea(&whole);
    camera.Begin();
}

void EF3DHudWindow::SpecificRender(EFCamera* camera)
{
    if (camera == nullptr)
    {
        return;
    }
    if (mbOrthographic)
    {
        RenderLists(*camera);
    }
    else
    {
        RenderPerspect(*camera);
    }
}
