/*
 * Shows the models of the loaded load units side by side as a moving demo scene. Each call to
 * Render gathers the models afresh from the database's slot tree, sets up its own camera and two
 * lights, and draws in two passes. The opaque pass poses every model into a shared table of world
 * matrices, and the transparent pass draws from that same table. The motion depends only on the
 * frame number passed in, so the same frame gives the same pose.
 */
#include "Engine/framework/Graphics/EFModelPreview.h"

#include <cmath>

#include "Engine/Libraries/H/Graphics/HGDynamicSurface.h"
#include "Engine/Libraries/H/Graphics/HGGraphicsMgr.h"
#include "Engine/Libraries/H/Graphics/HGMesh.h"
#include "Engine/Libraries/H/Graphics/HGRenderStateMgr.h"
#include "Engine/framework/Database/DatabaseManager.h"
#include "Engine/framework/Database/MemorySlot.h"
#include "Engine/framework/Database/ModelResource.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"
#include "Libraries/Base/LoadInPlace/LoadUnit.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Stream/DTIniFile.h"

namespace
{
// Sizes both the model list and the table of world matrices in Render, so the two stay in step.
const uint32_t kMaxModels = 16;
const float kSpacing = 3.0f;

// The model resources of the loaded load units below slot, in slot order.
void CollectModels(const database::MemorySlot* slot, const database::ModelResource** models, uint32_t& count)
{
    // Siblings are walked by the loop and children by recursion. count is shared by the whole
    // walk, so the limit holds for the tree and not per load unit; models found after the
    // sixteenth are left out.
    for (; slot != nullptr; slot = slot->GetNextSibling())
    {
        if (slot->GetType() == database::MemorySlot::MEMSLOT_NODE)
        {
            CollectModels(slot->GetFirstChild(), models, count);
            continue;
        }
        if (slot->GetType() != database::MemorySlot::MEMSLOT_LOAD_UNIT)
        {
            continue;
        }
        const lip::LoadUnit* lu = slot->GetLoadUnit();
        const unsigned long n = lu->GetItemCount(UIDTYPE_MODEL_RESOURCE);
        const lip::LoadUnitDataEntry* entries = n != 0 ? lu->GetDataEntries(UIDTYPE_MODEL_RESOURCE) : nullptr;
        for (unsigned long i = 0; i < n && count < kMaxModels; ++i)
        {
            if (lip::IsConstructibleEntry(entries[i]))
            {
                models[count++] = static_cast<const database::ModelResource*>(entries[i].GetItem());
            }
        }
    }
}
}  // namespace

bool EFModelPreview::IsEnabled(const DTIniFile& settings)
{
    // A missing entry counts as switched off.
    const IniListNode* node = settings.FindEntry("DemoModelPreview");
    return node != nullptr && node->GetBoolValue() == 1;
}

EFModelPreview::EFModelPreview()
    : mAmbient(HGLight_BC::kAmbient), mSun(HGLight_BC::kDirectional), mbReportedJoints(false)
{
    mCameraTransform.GetLMatrix().GetPos() = DTVector3d(0.0f, 1.5f, -11.0f);
    // The position was written straight into the matrix, so the transform has to be told that it
    // changed.
    mCameraTransform.SetDirty();
    mCamera.SetTransfo(&mCameraTransform);
    mCamera.SetViewWindow(0.5f, 0.375f);
    mCamera.SetClipPlanes(0.5f, 200.0f);
    mCamera.SetClearFlags(HGCamera_BC::kClearColor | HGCamera_BC::kClearDepth);
    mCamera.mClearColor[0] = 0.1f, mCamera.mClearColor[1] = 0.15f, mCamera.mClearColor[2] = 0.3f;
    mCamera.mClearColor[3] = 1.0f;
    mAmbient.moColor.SetRGBA(0.3f, 0.3f, 0.35f, 1.0f);
    mSun.moColor.SetRGBA(1.0f, 0.95f, 0.8f, 1.0f);
    // Light falling forwards and down, from the camera's upper left.
    mLightMatrix = DTMatrix::Identity();
    mLightMatrix[2][0] = 0.4f, mLightMatrix[2][1] = -0.7f, mLightMatrix[2][2] = 0.6f;
    // The light keeps a pointer to this object's own matrix, so the matrix must stay in place as
    // long as the light is used.
    mSun.mpMatrix = &mLightMatrix;
}

// Fills world with one matrix per joint, indexed like the model's joints. With too many joints it
// returns false before writing anything, so world then holds no pose for this model.
bool EFModelPreview::Pose(const database::ModelResource& model, uint32_t frame, float x, DTMatrix* world) const
{
    const uint32_t joints = model.GetJointCount();
    if (joints > kMaxJoints)
    {
        return false;
    }
    // Sixty frames count as one unit of time: frame 90 gives t = 1.5.
    const float t = (float)frame / 60.0f;
    for (uint32_t i = 0; i < joints; ++i)
    {
        const database::ModelResource::Joint& joint = *model.GetJoint(i);
        DTMatrix local = joint.mLocal;
        if (joint.muiParent == database::ModelResource::kNoParent)
        {
            // The root turns about the vertical, placed along the row.
            DTMatrix turn = DTMatrix::Identity();
            // Adding x gives each model in the row a different starting angle.
            turn.Rotate(DTVector3d(0.0f, 1.0f, 0.0f), 0.8f * t + x);
            turn.GetPos() = DTVector3d(x, 0.0f, 0.0f);
            local.Multiply(turn, world[i]);
            continue;
        }
        // Every other joint swings about its own z axis.
        local.Rotate(DTVector3d(0.0f, 0.0f, 1.0f), 0.5f * std::sin(2.0f * t + (float)i));
        // Reads the parent's finished matrix, so a parent must come before its children in the
        // joint order.
        local.Multiply(world[joint.muiParent], world[i]);
    }
    return true;
}

void EFModelPreview::DrawModel(const database::ModelResource& model, const DTMatrix* world, bool transparent) const
{
    const database::ModelGeometryResource* level = model.GetLevel(0);
    if (level == nullptr)
    {
        return;
    }
    sHGRenderData rd = {};
    rd.muiLightMask = 0x3;
    for (uint32_t p = 0; p < level->muiPartCount; ++p)
    {
        const database::ModelGeometryPart& part = *level->mppParts[p];
        HGDynamicSurface* surface = part.mpSurface;
        if (surface == nullptr)
        {
            continue;
        }
        // Rigid parts follow their joints' world matrices; skinned ones their joints' inverse bind matrices
        // followed by the world matrices.
        DTMatrix render[kMaxJoints];
        const DTMatrix* matrices[kMaxJoints];
        // Both arrays above hold kMaxJoints entries, which bounds the loop.
        const uint32_t count = part.GetJointCount() < kMaxJoints ? part.GetJointCount() : kMaxJoints;
        for (uint32_t j = 0; j < count; ++j)
        {
            // Goes from the part's own joint numbering to the model's: with indices {4, 7},
            // matrices[1] comes from world[7].
            const uint32_t joint = part.mpJointIndices[j];
            if (part.muiKind == database::ModelGeometryPart::kSkinned)
            {
                model.GetBindMatrix(joint)->Multiply(world[joint], render[j]);
                // The surface takes pointers, so the product needs storage that lasts until the
                // draw call below; rigid parts point straight into world.
                matrices[j] = &render[j];
            }
            else
            {
                matrices[j] = &world[joint];
            }
        }
        if (transparent)
        {
            surface->RenderTransparent(rd, matrices, nullptr);
        }
        else
        {
            surface->RenderOpaque(rd, matrices, nullptr);
        }
    }
}

void EFModelPreview::Render(uint32_t frame)
{
    const database::ModelResource* models[kMaxModels];
    uint32_t count = 0;
    CollectModels(database::DatabaseManager::GetInstance()->GetRootSlot(), models, count);
    mCamera.Initialize(nullptr, nullptr);
    mCamera.Begin(&mCameraTransform);
    mCamera.Clear();
    HGLight* lights[2] = {&mAmbient, &mSun};
    HGGraphicsMgr::GetInstance()->SetActiveLights(lights, 2);
    // Carries the poses from the first pass to the second. Being static, it is shared by all
    // instances.
    static DTMatrix sWorld[kMaxModels][kMaxJoints];
    HGDynamicSurface::BeginRender();
    // Opaque surfaces of all models go first, so that transparent ones blend over a complete
    // picture.
    for (int pass = 0; pass < 2; ++pass)
    {
        if (pass == 1)
        {
            goHGRenderStateMgr.EnableTransparency();
        }
        for (uint32_t m = 0; m < count; ++m)
        {
            // Centres the row on x = 0: three models stand at -3, 0 and 3, two at -1.5 and 1.5.
            // With no models the loop doesn't run, so count - 1 is not evaluated at zero.
            const float x = ((float)m - 0.5f * (float)(count - 1)) * kSpacing;
            if (pass == 0 && !Pose(*models[m], frame, x, sWorld[m]))
            {
                // The flag outlives the frame, so only the first oversized model is reported, not
                // each one in each frame.
                if (!mbReportedJoints)
                {
                    DTPrintf("EFModelPreview: model \"%.32s\" has more than %u joints; it is not shown\n",
                             models[m]->GetName(), kMaxJoints);
                    mbReportedJoints = true;
                }
                continue;
            }
            // The second pass skips Pose, so the joint count is tested again here; otherwise a
            // refused model would be drawn with matrices it never wrote.
            if (models[m]->GetJointCount() <= kMaxJoints)
            {
                DrawModel(*models[m], sWorld[m], pass == 1);
            }
        }
    }
    goHGRenderStateMgr.DisableTransparency();
    HGDynamicSurface::EndRender();
    // Leaves no active lights behind for whatever is drawn next.
    HGGraphicsMgr::GetInstance()->SetActiveLights(nullptr, 0);
    mCamera.End();
}
