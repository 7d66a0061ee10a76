/*
 * Draws the visible game objects in stages that share one list. PrepareRender fills it with the
 * objects in view, along with their render-group bit and squared distance from the eye; the later
 * calls walk that list, filter it by group mask and draw. PrepareRender therefore has to run
 * first, and the gathered models must stay alive until the last pass, because the list holds plain
 * pointers. A model with only some transparent parts is drawn in both passes.
 */
#include "Engine/framework/Graphics/EFBasicWorldRenderer.h"

#include <algorithm>

#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Engine/framework/Database/ModelResource.h"
#include "Engine/framework/Graphics/EFCamera.h"
#include "Engine/framework/ModelInstance/EF3dObj.h"
#include "Engine/framework/World/GameObjectManager.h"
#include "Libraries/Base/Anim/DTTransfo.h"
#include "Libraries/Base/Math/EGSphere.h"

namespace
{
const uint16_t kRenderLit = 0x4;
const uint16_t kBothLights = 0x3;

// Outside some plane by more than the radius.
bool IsOutside(const EGFrustum& frustum, const EGSphere& sphere)
{
    // The plane normals point out of the frustum, so a positive value is a distance outside. A
    // centre 5 units beyond a plane is rejected with radius 3 but kept with radius 6. Spheres near
    // a corner can pass although they lie outside, which costs a draw but loses nothing.
    for (const EGPlane& plane : frustum.mPlanes)
    {
        if (plane.mNormal * sphere.mCenter - plane.mfDistance > sphere.mfRadius)
        {
            return true;
        }
    }
    return false;
}

sHGRenderData RenderDataOf(const EF3dObj& model)
{
    const bool lit = (model.GetFlags() & EF3dObj::kFlagNotLit) == 0;
    sHGRenderData rd = {};
    rd.muiFlags = lit ? kRenderLit : 0;
    rd.muiLightMask = lit ? kBothLights : 0;
    return rd;
}
}  // namespace

EFBasicWorldRenderer::EFBasicWorldRenderer(world::GameObjectManager& objects)
    : mObjects(objects), muiCulled(0), mAmbient(HGLight_BC::kAmbient), mSun(HGLight_BC::kDirectional)
{
    mAmbient.moColor.SetRGBA(0.35f, 0.35f, 0.4f, 1.0f);
    mSun.moColor.SetRGBA(1.0f, 0.95f, 0.8f, 1.0f);
    // Light falling forwards and down.
    mSunMatrix = DTMatrix::Identity();
    mSunMatrix[2][0] = 0.4f, mSunMatrix[2][1] = -0.7f, mSunMatrix[2][2] = 0.6f;
    // The light points at this object's own matrix, so a copy of the renderer would still refer to
    // the source's matrix.
    mSun.mpMatrix = &mSunMatrix;
    mVisible.reserve(1024);
    mTransparent.reserve(1024);
}

EFBasicWorldRenderer::~EFBasicWorldRenderer()
{
    // The active lights are members of this object, so they are withdrawn before they are
    // destroyed.
    HGGraphicsMgr::GetInstance()->SetActiveLights(nullptr, 0);
}

void EFBasicWorldRenderer::PrepareRender(EFCamera& camera)
{
    // The cull test below reads moWorldFrustum, so it has to match this frame's camera first.
    camera.UpdateFrustum();
    mVisible.clear();
    muiCulled = 0;
    const DTVector3d eye = camera.GetTransfo()->GetWMatrix().GetPos();
    for (database::GameObjectWorldList_e_ list : {database::WORLD_LIST_ENABLED, database::WORLD_LIST_CUTSCENE})
    {
        for (const world::GameObjectManager::Link* link = mObjects.GetListHead(list); link != nullptr;
             link = link->mpNext)
        {
            database::GameObjectInstance* object = link->mpOwner;
            EF3dObj* model = object->mpModel;
            if (model == nullptr || object->IsKilled() || (model->GetFlags() & EF3dObj::kFlagVisible) == 0)
            {
                continue;
            }
            EGSphere sphere;
            model->GetWClippingBSphere(sphere);
            if (IsOutside(camera.moWorldFrustum, sphere))
            {
                ++muiCulled;
                continue;
            }
            const DTVector3d d = sphere.mCenter - eye;
            // The group wraps into 64 bits: group 3 gives 0x8, and group 64 gives bit 0 again. The
            // shift needs a 64-bit one to reach groups above 31.
            mVisible.push_back({model, 1ull << (object->muiRenderGroup & 63u), d * d});
        }
    }
}

void EFBasicWorldRenderer::PreRenderOTGameObjects(EFCamera&, unsigned long long mask)
{
    for (Visible& v : mVisible)
    {
        if ((v.mGroupBit & mask) != 0)
        {
            // The distance from PrepareRender picks the level of detail before the render matrices
            // are updated.
            v.mpModel->UpdateLod(v.mfDistanceSquared);
            v.mpModel->UpdateLodRenderMatrices();
            v.mpModel->ComputeVertexEffectTransformMatrix();
        }
    }
}

void EFBasicWorldRenderer::RenderOpaqueGameObjects(EFCamera&, unsigned long long mask)
{
    for (Visible& v : mVisible)
    {
        // Objects with a see-through blend colour draw whole in the transparent pass.
        if ((v.mGroupBit & mask) != 0 && (v.mpModel->GetFlags() & EF3dObj::kFlagTransparent) == 0)
        {
            sHGRenderData rd = RenderDataOf(*v.mpModel);
            v.mpModel->RenderOpaqueLod(rd);
        }
    }
}

void EFBasicWorldRenderer::RenderTransparentGameObjects(EFCamera&, unsigned long long mask)
{
    mTransparent.clear();
    for (const Visible& v : mVisible)
    {
        const bool parts = (v.mpModel->GetResource()->GetPartFlags() & database::ModelResource::kHasTransparentParts) != 0;
        if ((v.mGroupBit & mask) != 0 && (parts || (v.mpModel->GetFlags() & EF3dObj::kFlagTransparent) != 0))
        {
            mTransparent.push_back(&v);
        }
    }
    // Farthest first, so that nearer surfaces blend over those behind; equal distances keep their
    // gathering order. The pointers lead into mVisible, which must not grow while they are in use.
    std::stable_sort(mTransparent.begin(), mTransparent.end(),
                     [](const Visible* a, const Visible* b) { return a->mfDistanceSquared > b->mfDistanceSquared; });
    for (const Visible* v : mTransparent)
    {
        sHGRenderData rd = RenderDataOf(*v->mpModel);
        if ((v->mpModel->GetFlags() & EF3dObj::kFlagTransparent) != 0)
        {
            // The opaque pass skipped this model, so its opaque parts are drawn here, before its
            // transparent ones.
            v->mpModel->RenderOpaqueLod(rd);
        }
        v->mpModel->RenderTransparentLod(rd);
    }
}

void EFBasicWorldRenderer::UpdateHGLights(EFCamera&, uint32_t)
{
    HGLight* lights[2] = {&mAmbient, &mSun};
    HGGraphicsMgr::GetInstance()->SetActiveLights(lights, 2);
}
