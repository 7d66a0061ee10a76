#include "Engine/framework/Animation/EFAnimationSeams.h"

#include "Engine/framework/Animation/AnimationResources.h"
#include "Engine/framework/Animation/EFAnimationMgr.h"
#include "Engine/framework/Animation/EFCameraAnim.h"
#include "Engine/framework/Animation/EFHAnimNode.h"
#include "Engine/framework/Animation/EFTextureAnim.h"
#include "Engine/framework/Animation/EFUVMatrixAnim.h"
#include "Engine/framework/Database/GameObjectDefinition.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/ModelInstance/EF3dObj.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"
#include "Libraries/Base/Math/DTRandom.h"

void EFAnimationWorldSeam::Update(EFAnimationMgr& manager, float dt) const
{
    manager.Update(dt);
}

uint32_t EFAnimationWorldSeam::GetStatus(const EFAnimationMgr& manager) const
{
    return manager.GetStatus();
}

uint32_t EFAnimationWorldSeam::GetClipWord(const EFAnimationMgr& manager) const
{
    return manager.GetUpdateMask();
}

bool EFAnimationWorldSeam::FindModelRootNodeFlags(const EFAnimationMgr& manager, const EF3dObj& model,
                                                  uint32_t* flags) const
{
    const EFHAnimBaseNode* node = manager.Find3dObjAnimRootNode(&model);
    if (node == nullptr)
        return false;
    *flags = node->muiPlayFlags;
    return true;
}

void EFAnimationWorldSeam::UpdateGlobal(float dt) const
{
    (void)dt;  // shared joint animations come with their store
}

const EFAnimationWorldSeam& EFAnimationWorldSeam::Get()
{
    static const EFAnimationWorldSeam sSeam;
    return sSeam;
}

EFAnimationMgr* EFAnimationGameObjectServices::CreateAnimationMgr(database::GameObjectInstance& owner) const
{
    const database::GameObjectDefinition* def = owner.GetDef();
    if (def == nullptr)
        return nullptr;
    const uint32_t joints = def->mppJointAnims != nullptr ? def->muiJointAnimCount : 0;
    const uint32_t uvs = def->mppUVMatrixAnims != nullptr ? def->muiUVMatrixAnimCount : 0;
    const uint32_t textures = def->mppTextureAnims != nullptr ? def->muiTextureAnimCount : 0;
    bool camera = false;
    for (uint32_t i = 0; i < joints; ++i)
    {
        const lip::ItemHead* item = static_cast<const lip::ItemHead*>(def->mppJointAnims[i]);
        camera = camera || (item != nullptr && lip::UidType(item->GetUid()) == UIDTYPE_CAMERA_ANIMATION_RESOURCE);
    }
    // A camera animation needs no model; everything else animates the model.
    if ((owner.mpModel == nullptr && !camera) || joints + uvs + textures == 0)
        return nullptr;
    EFAnimationMgr* manager = new EFAnimationMgr();
    manager->SetOwner(&owner);
    manager->SetNbAnims(joints + uvs + textures);
    for (uint32_t i = 0; i < joints + uvs + textures; ++i)
    {
        void* resource = i < joints ? def->mppJointAnims[i]
                         : i < joints + uvs ? def->mppUVMatrixAnims[i - joints]
                                            : def->mppTextureAnims[i - joints - uvs];
        if (EFAnim* anim = MakeLocalAnimation(owner, resource, i))
            manager->AddAnim(anim, i);
    }
    for (uint32_t i = 0; i < joints + uvs + textures; ++i)
    {
        EFAnim* anim = manager->GetLocalAnim(i);
        if (anim != nullptr && anim->GetType() != ANIM_TYPE_NODE && anim->IsAutoPlay())
        {
            if (anim->IsRandomStart() && anim->GetDuration() > 0.0f)
                anim->SetTime(anim->GetDuration() * static_cast<float>(DTRand()) / static_cast<float>(DT_RAND_MAX));
            manager->Play(i, AnimFlags::kLoop, 0.0f);
        }
    }
    manager->ResetNeedUpdateStatus();
    return manager;
}

EFAnim* EFAnimationGameObjectServices::MakeLocalAnimation(database::GameObjectInstance& owner, void* resource,
                                                          uint32_t index)
{
    const lip::ItemHead* item = static_cast<const lip::ItemHead*>(resource);
    EFAnim* anim = nullptr;
    EF3dObj* model = owner.mpModel;
    switch (item != nullptr ? lip::UidType(item->GetUid()) : 0u)
    {
    case UIDTYPE_JOINT_ANIMATION_RESOURCE:
        if (model != nullptr)
            anim = new EFHAnimNode();
        break;
    case UIDTYPE_CAMERA_ANIMATION_RESOURCE:
        anim = new EFCameraAnim();
        model = nullptr;  // a camera animation drives a camera, connected later
        break;
    case UIDTYPE_UV_MATRIX_ANIMATION_RESOURCE:
        if (model != nullptr)
            anim = new EFUVMatrixAnim();
        break;
    case UIDTYPE_TEXTURE_ANIMATION_RESOURCE:
        if (model != nullptr)
            anim = new EFTextureAnim();
        break;
    default:
        break;
    }
    if (anim == nullptr)
        return nullptr;
    anim->mpResource = item;
    anim->muiOwner = owner.GetUid();
    anim->muiId = index;
    anim->Initialize(model);
    return anim;
}

void EFAnimationGameObjectServices::DestroyAnimationMgr(EFAnimationMgr* manager) const
{
    if (manager == nullptr)
        return;
    manager->StopAll();
    for (uint32_t i = 0; i < manager->GetNbAnimStateMachinesDef(); ++i)
        manager->RemoveAnimStateMachineDef(i);
    for (uint32_t i = 0; i < manager->GetNbAnimSequencesDef(); ++i)
        manager->RemoveAnimSequenceDef(i);
    for (uint32_t i = 0; i < manager->GetNbAnimTreesDef(); ++i)
        manager->RemoveAnimTreeDef(i);
    manager->Terminate();
    delete manager;
}

void EFAnimationGameObjectServices::StopAll(EFAnimationMgr& manager) const
{
    manager.StopAll();
}

void EFAnimationGameObjectServices::SetPaused(EFAnimationMgr& manager, bool paused) const
{
    manager.SetPaused(paused);
    manager.ResetNeedUpdateStatus();
}

void EFAnimationGameObjectServices::SetClipFlags(EFAnimationMgr& manager, uint32_t clip) const
{
    manager.SetUpdateMask(clip);
    manager.ResetNeedUpdateStatus();
}

const EFAnimationGameObjectServices& EFAnimationGameObjectServices::Get()
{
    static const EFAnimationGameObjectServices sServices;
    return sServices;
}

void InstallAnimationSeams(bool on)
{
    if (on)
        database::RegisterAnimationTypes();
    else
        EFAnim::SetNotificationMgr(nullptr);  // the registry the managers pointed it at may be gone
    world::AnimationSeam::Install(on ? &EFAnimationWorldSeam::Get() : nullptr);
    database::GameObjectAnimationServices::Install(on ? &EFAnimationGameObjectServices::Get() : nullptr);
}
