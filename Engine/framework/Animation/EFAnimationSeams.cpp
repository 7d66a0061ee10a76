/*
 * Lets the world and game objects drive animation without knowing the manager: most calls are
 * handed on to an EFAnimationMgr. Creation treats the definition's joint, UV-matrix and texture
 * tables as one run of indices, fills the manager's places from it, starts the auto-playing
 * animations and then binds state machines, sequences and trees. Extensions later replace or
 * remove animations at those same places. InstallAnimationSeams publishes or withdraws the two
 * shared service instances.
 */
#include "Engine/framework/Animation/EFAnimationSeams.h"

#include <type_traits>

#include "Engine/framework/Animation/AnimationExtension.h"
#include "Engine/framework/Animation/AnimationResources.h"
#include "Engine/framework/Animation/EFAnimationMgr.h"
#include "Engine/framework/Animation/EFCameraAnim.h"
#include "Engine/framework/Animation/EFGlobalAnimMgr.h"
#include "Engine/framework/Animation/EFHAnimNode.h"
#include "Engine/framework/Animation/EFTextureAnim.h"
#include "Engine/framework/Animation/EFUVMatrixAnim.h"
#include "Engine/framework/Database/DatabaseManager.h"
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
    // SetClipFlags is the writing side of this word, through SetUpdateMask.
    return manager.GetUpdateMask();
}

bool EFAnimationWorldSeam::FindModelRootNodeFlags(const EFAnimationMgr& manager, const EF3dObj& model,
                                                  uint32_t* flags) const
{
    const EFHAnimBaseNode* node = manager.Find3dObjAnimRootNode(&model);
    // On false *flags is not written, so a caller must look at the result before reading it.
    if (node == nullptr)
        return false;
    *flags = node->muiPlayFlags;
    return true;
}

void EFAnimationWorldSeam::UpdateGlobal(float dt, uint32_t pauseFlags) const
{
    // Takes no manager because the global animations are advanced by a single instance of their
    // own.
    EFGlobalAnimMgr::GetInstance().Update(dt, pauseFlags);
}

const EFAnimationWorldSeam& EFAnimationWorldSeam::Get()
{
    // Built on the first call and kept until static destruction, so the pointer handed to Install
    // stays valid after this returns.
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
        // Place i of the manager's table matches record i of the resource. A null record leaves
        // its place empty instead of moving the later ones down, so indices keep their meaning.
        if (Record* record = (r.*get)(i))
        {
            Def* def = new Def(record);
            def->muiOwner = owner;
            def->mpManager = &manager;
            // The kind sits in the high byte and the index below it: 0x51000000 with i = 3 gives
            // 0x51000003. For EFAnimTree the assignment is dropped at compile time.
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
    // Each table is given its size before it is filled, because the definitions are added by
    // index.
    manager.SetNbAnimStateMachinesDef(r.GetNbAnimStateMachine());
    BindTable<EFAnimStateMachine>(manager, r.GetNbAnimStateMachine(), &database::AnimationManagerResource::GetAnimStateMachine,
                                  r, owner, 0x51000000u, &EFAnimationMgr::AddAnimStateMachineDef);
    manager.SetNbAnimSequencesDef(r.GetNbAnimSequence());
    BindTable<EFAnimSequenceDef>(manager, r.GetNbAnimSequence(), &database::AnimationManagerResource::GetAnimSequence, r,
                                 owner, 0x52000000u, &EFAnimationMgr::AddAnimSequenceDef);
    manager.SetNbAnimTreesDef(r.GetNbAnimTree());
    // The kind of 0 only fills the parameter; BindTable gives trees no id.
    BindTable<EFAnimTree>(manager, r.GetNbAnimTree(), &database::AnimationManagerResource::GetAnimTree, r, owner, 0,
                          &EFAnimationMgr::AddAnimTreeDef);
}
}  // namespace

EFAnimationMgr* EFAnimationGameObjectServices::CreateAnimationMgr(database::GameObjectInstance& owner) const
{
    const database::GameObjectDefinition* def = owner.GetDef();
    if (def == nullptr)
        return nullptr;
    const database::AnimationManagerResource* definitions = def->GetAnimationMgrResource();
    // A missing table counts as empty whatever its count field says, so the loops below cannot
    // index a null table.
    const uint32_t joints = def->mppJointAnims != nullptr ? def->muiJointAnimCount : 0;
    const uint32_t uvs = def->mppUVMatrixAnims != nullptr ? def->muiUVMatrixAnimCount : 0;
    const uint32_t textures = def->mppTextureAnims != nullptr ? def->muiTextureAnimCount : 0;
    bool camera = false;
    // Camera animations share the joint table, so that is the one place to look for them. One is
    // enough to let an object without a model have a manager.
    for (uint32_t i = 0; i < joints; ++i)
    {
        const lip::ItemHead* item = static_cast<const lip::ItemHead*>(def->mppJointAnims[i]);
        camera = camera || (item != nullptr && lip::UidType(item->GetUid()) == UIDTYPE_CAMERA_ANIMATION_RESOURCE);
    }
    // A camera animation needs no model; everything else animates the model.
    if ((owner.mpModel == nullptr && !camera) || (joints + uvs + textures == 0 && definitions == nullptr))
        return nullptr;
    EFAnimationMgr* manager = new EFAnimationMgr();
    manager->SetOwner(&owner);
    manager->SetNbAnims(joints + uvs + textures);
    // With 3 joint, 2 UV-matrix and 1 texture slots, index 4 is UV-matrix slot 1 and index 5 is
    // texture slot 0. A slot that yields no animation leaves its place empty.
    for (uint32_t i = 0; i < joints + uvs + textures; ++i)
    {
        void* resource = i < joints ? def->mppJointAnims[i]
                         : i < joints + uvs ? def->mppUVMatrixAnims[i - joints]
                                            : def->mppTextureAnims[i - joints - uvs];
        if (EFAnim* anim = MakeLocalAnimation(owner, resource, i))
            manager->AddAnim(anim, i);
    }
    // A second pass, so that every animation is in its place before the first one starts to play.
    for (uint32_t i = 0; i < joints + uvs + textures; ++i)
    {
        EFAnim* anim = manager->GetLocalAnim(i);
        if (anim != nullptr && anim->GetType() != ANIM_TYPE_NODE && anim->IsAutoPlay())
        {
            // The start time is a random share of the duration: a draw of a quarter of DT_RAND_MAX
            // on a duration of 2 starts at 0.5. A duration of 0 or less offers no range to choose
            // from and leaves the time alone.
            if (anim->IsRandomStart() && anim->GetDuration() > 0.0f)
                anim->SetTime(anim->GetDuration() * static_cast<float>(DTRand()) / static_cast<float>(DT_RAND_MAX));
            manager->Play(i, AnimFlags::kLoop, 0.0f);
        }
    }
    if (definitions != nullptr)
        BindDefinitions(*manager, *definitions, owner.GetUid());
    // Comes last, once the animations, their plays and the definitions are all in the manager.
    manager->ResetNeedUpdateStatus();
    return manager;
}

EFAnim* EFAnimationGameObjectServices::MakeLocalAnimation(database::GameObjectInstance& owner, void* resource,
                                                          uint32_t index)
{
    const lip::ItemHead* item = static_cast<const lip::ItemHead*>(resource);
    EFAnim* anim = nullptr;
    EF3dObj* model = owner.mpModel;
    // The type inside the resource's uid picks the class. A null resource is given type 0 and so
    // ends in the default case, without its uid being read.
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
    // These must be set before Initialize, which may read them: EFCameraAnim takes its duration
    // and joint group from mpResource there.
    anim->mpResource = item;
    anim->muiOwner = owner.GetUid();
    anim->muiId = index;
    anim->Initialize(model);
    return anim;
}

void EFAnimationGameObjectServices::DestroyAnimationMgr(EFAnimationMgr* manager) const
{
    // CreateAnimationMgr returns null for objects with nothing to animate, so null is an ordinary
    // argument here.
    if (manager == nullptr)
        return;
    // Playback ends first, while the animations and definitions it may refer to still exist.
    manager->StopAll();
    // The count is read again on each turn, so these loops rely on a removal emptying its place
    // without shrinking the table. Empty places are visited too.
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
    // Follows the change of pause state, as it follows the change of mask in SetClipFlags, so that
    // the status is not left over from before.
    manager.ResetNeedUpdateStatus();
}

void EFAnimationGameObjectServices::SetClipFlags(EFAnimationMgr& manager, uint32_t clip) const
{
    manager.SetUpdateMask(clip);
    manager.ResetNeedUpdateStatus();
}

void EFAnimationGameObjectServices::AddExtendedAnimations(database::GameObjectInstance& object, void* resource,
                                                          unsigned long index) const
{
    EFAnimationMgr* manager = object.mpAnimationMgr;
    if (resource == nullptr || manager == nullptr || index >= manager->GetNbAnims())
        return;
    // Built before the old animation is touched: if the resource yields nothing playable, the one
    // already at this place stays.
    EFAnim* anim = MakeLocalAnimation(object, resource, static_cast<uint32_t>(index));
    if (anim == nullptr)
        return;
    if (manager->GetLocalAnim(static_cast<uint32_t>(index)) != nullptr)
        manager->RemoveAnim(static_cast<uint32_t>(index));
    manager->AddAnim(anim, static_cast<uint32_t>(index));
    // The auto-play pass of CreateAnimationMgr has already run by now, so an animation added later
    // has to be started here.
    if (anim->IsAutoPlay())
    {
        if (anim->IsRandomStart() && anim->GetDuration() > 0.0f)
            anim->SetTime(anim->GetDuration() * static_cast<float>(DTRand()) / static_cast<float>(DT_RAND_MAX));
        manager->Play(static_cast<uint32_t>(index), AnimFlags::kLoop, 0.0f);
    }
}

void EFAnimationGameObjectServices::RemoveExtendedAnimations(database::GameObjectInstance& object,
                                                             unsigned long index) const
{
    EFAnimationMgr* manager = object.mpAnimationMgr;
    // An empty place is left alone. Removal does not resize the table here, so
    // AddExtendedAnimations can fill the place again.
    if (manager != nullptr && index < manager->GetNbAnims() && manager->GetLocalAnim(static_cast<uint32_t>(index)) != nullptr)
        manager->RemoveAnim(static_cast<uint32_t>(index));
}

namespace
{
database::AnimationExtension* AsExtension(void* item)
{
    // The void pointer must hold the address of the LoadInPlaceBase part. Going through that base
    // lets the compiler adjust the pointer if the base does not lie at the start of the extension.
    return static_cast<database::AnimationExtension*>(static_cast<database::LoadInPlaceBase*>(item));
}
}  // namespace

void EFAnimationGameObjectServices::FinalConstructExtension(void* item) const
{
    AsExtension(item)->FinalConstruct();
}

void EFAnimationGameObjectServices::FinalReleaseExtension(void* item) const
{
    AsExtension(item)->FinalRelease();
}

void EFAnimationGameObjectServices::AttachLoadedExtensions(database::GameObjectDefinition& definition) const
{
    database::DatabaseManager* db = database::DatabaseManager::GetExistingInstance();
    if (db == nullptr)
        return;
    // The callback captures nothing, so the definition travels through the user pointer.
    db->ForEachLoadedItem(
        UIDTYPE_ANIMATION_EXTENSION,
        [](void* item, void* user) {
            database::GameObjectDefinition* d = static_cast<database::GameObjectDefinition*>(user);
            database::AnimationExtension* e = AsExtension(item);
            // Extensions of the definition's own load unit are passed over, since attaching them
            // here as well as from their FinalConstruct would do it twice.
            if (lip::UidLoadUnitIndex(uint32_t(e->GetUid())) != lip::UidLoadUnitIndex(uint32_t(d->GetUid())))
                e->AttachGod(d);
        },
        &definition);
}

const EFAnimationGameObjectServices& EFAnimationGameObjectServices::Get()
{
    static const EFAnimationGameObjectServices sServices;
    return sServices;
}

void InstallAnimationSeams(bool on)
{
    // When switching on, the global manager and the resource types come before the seams, so the
    // first call through a seam finds them ready. When switching off, both seams are set to null.
    EFGlobalAnimMgr::Install(on);
    if (on)
        database::RegisterAnimationTypes();
    else
        EFAnim::SetNotificationMgr(nullptr);  // the registry the managers pointed it at may be gone
    world::AnimationSeam::Install(on ? &EFAnimationWorldSeam::Get() : nullptr);
    database::GameObjectAnimationServices::Install(on ? &EFAnimationGameObjectServices::Get() : nullptr);
}
