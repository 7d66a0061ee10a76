#include "Engine/framework/Animation/EFAnimationSeams.h"

#include <type_traits>

#include "Engine/framework/Animation/AnimationResources.h"
#include "Engine/framework/Animation/EFAnimationMgr.h"
#include "Engine/framework/Animation/EFGlobalAnimMgr.h"
#include "Engine/framework/Animation/EFHAnimNode.h"
#include "Engine/framework/Database/GameObjectDefinition.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/ModelInstance/EF3dObj.h"
#include "Libraries/Base/LoadInPlace/UidDataTypeId.h"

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

void EFAnimationWorldSeam::UpdateGlobal(float dt, uint32_t pauseFlags) const
{
    EFGlobalAnimMgr::GetInstance().Update(dt, pauseFlags);
}

const EFAnimationWorldSeam& EFAnimationWorldSeam::Get()
{
    static const EFAnimationWorldSeam sSeam;
    return sSeam;
}

namespace
{
// One run-time definition of class Def per record of a table, bound to the owner and the manager, with
// the id kind | index where the definition keeps one.
template <class Def, class Record, class Add>
void BindTable(EFAnimationMgr& manager, uint32_t count, Record* (database::AnimationManagerResource::*get)(uint32_t) const,
               const database::AnimationManagerResource& r, uint32_t owner, uint32_t kind, Add add)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        if (Record* record = (r.*get)(i))
        {
            Def* def = new Def(record);
            def->muiOwner = owner;
            def->mpManager = &manager;
            if constexpr (!std::is_same<Def, EFAnimTree>::value)
                def->muiId = kind | i;
            (manager.*add)(def, i);
        }
    }
}

// One run-time definition per state machine, sequence and blend tree of the resource, owned by the
// manager's tables.
void BindDefinitions(EFAnimationMgr& manager, const database::AnimationManagerResource& r, uint32_t owner)
{
    manager.SetNbAnimStateMachinesDef(r.GetNbAnimStateMachine());
    BindTable<EFAnimStateMachine>(manager, r.GetNbAnimStateMachine(), &database::AnimationManagerResource::GetAnimStateMachine,
                                  r, owner, 0x51000000u, &EFAnimationMgr::AddAnimStateMachineDef);
    manager.SetNbAnimSequencesDef(r.GetNbAnimSequence());
    BindTable<EFAnimSequenceDef>(manager, r.GetNbAnimSequence(), &database::AnimationManagerResource::GetAnimSequence, r,
                                 owner, 0x52000000u, &EFAnimationMgr::AddAnimSequenceDef);
    manager.SetNbAnimTreesDef(r.GetNbAnimTree());
    BindTable<EFAnimTree>(manager, r.GetNbAnimTree(), &database::AnimationManagerResource::GetAnimTree, r, owner, 0,
                          &EFAnimationMgr::AddAnimTreeDef);
}
}  // namespace

EFAnimationMgr* EFAnimationGameObjectServices::CreateAnimationMgr(database::GameObjectInstance& owner) const
{
    const database::GameObjectDefinition* def = owner.GetDef();
    const database::AnimationManagerResource* definitions = def != nullptr ? def->GetAnimationMgrResource() : nullptr;
    const bool joints = def != nullptr && def->muiJointAnimCount != 0 && def->mppJointAnims != nullptr;
    if (def == nullptr || owner.mpModel == nullptr || (!joints && definitions == nullptr))
        return nullptr;
    EFAnimationMgr* manager = new EFAnimationMgr();
    manager->SetOwner(&owner);
    manager->SetNbAnims(joints ? def->muiJointAnimCount : 0);
    for (uint32_t i = 0; joints && i < def->muiJointAnimCount; ++i)
    {
        const lip::ItemHead* item = static_cast<const lip::ItemHead*>(def->mppJointAnims[i]);
        if (item == nullptr || lip::UidType(item->GetUid()) != UIDTYPE_JOINT_ANIMATION_RESOURCE)
            continue;
        EFHAnimNode* node = new EFHAnimNode();
        node->mpResource = item;
        node->muiOwner = owner.GetUid();
        node->muiId = i;
        node->Initialize(owner.mpModel);
        manager->AddAnim(node, i);
    }
    if (definitions != nullptr)
        BindDefinitions(*manager, *definitions, owner.GetUid());
    manager->ResetNeedUpdateStatus();
    return manager;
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
    EFGlobalAnimMgr::Install(on);
    if (on)
        database::RegisterAnimationTypes();
    else
        EFAnim::SetNotificationMgr(nullptr);  // the registry the managers pointed it at may be gone
    world::AnimationSeam::Install(on ? &EFAnimationWorldSeam::Get() : nullptr);
    database::GameObjectAnimationServices::Install(on ? &EFAnimationGameObjectServices::Get() : nullptr);
}
