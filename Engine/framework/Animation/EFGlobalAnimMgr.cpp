/*
 * Evaluates one looping joint animation for many models and lends them the result. A stub's
 * constructor gets the shared node to build its arrays, and its updates point the model or a
 * parent node at them. An unclipped stub update also notes a use. EFGlobalAnimMgr::Update has to
 * run after the stubs, as it takes those uses to choose between a full evaluation and a mere time
 * step. Map and stubs share a node's lifetime: whichever lets go last deletes it.
 */
#include "Engine/framework/Animation/EFGlobalAnimMgr.h"

#include <vector>

#include "Engine/framework/Animation/AnimationResources.h"
#include "Engine/framework/ModelInstance/EF3dObj.h"

EFGlobalHAnimNode::EFGlobalHAnimNode()
    : EFHAnimBaseNode(ANIM_TYPE_GLOBAL),
      muiUsedCount(0),
      mpAnimatedJoints(nullptr),
      muiHierarchyBuilt(0),
      mpHierarchy(nullptr),
      muiArrayCount(0),
      muiStubCount(0),
      mbOrphaned(false)
{
}

uint32_t EFGlobalHAnimNode::GetJointCount() const
{
    return muiHierarchyBuilt != 0 ? muiArrayCount : EFHAnimBaseNode::GetJointCount();
}

EFGlobalHAnimNode::~EFGlobalHAnimNode()
{
    FreeArrays();
}

void EFGlobalHAnimNode::FreeArrays()
{
    delete[] mpAnimatedJoints;
    delete[] mpHierarchy;
    mpAnimatedJoints = nullptr;
    mpHierarchy = nullptr;
    muiArrayCount = 0;
    muiHierarchyBuilt = 0;
    // The output pointed into the joints just deleted, so it is reset with them.
    mTransfoOutput = DTAttrib<DTAnimTransfo>();
}

void EFGlobalHAnimNode::Init(uint32_t uid, const database::JointAnimationResource* resource)
{
    muiId = uid;
    mpResource = resource;
    muiJointGroup = resource->mucJointGroup;
    mfDuration = resource->mfDuration;
    muiJointCount = resource->mucJointCount;
    FreeArrays();
}

void EFGlobalHAnimNode::CopyHierarchy(uint32_t jointCount, const DTTransfo* root)
{
    if (muiHierarchyBuilt != 0)
        return;
    // muiHierarchyBuilt is still 0 here, so this is the base class's count, not the empty
    // muiArrayCount.
    const uint32_t n = GetJointCount();
    muiArrayCount = n;
    mpAnimatedJoints = new DTAnimTransfo[n];
    mpHierarchy = new DTTransfo[n];
    mTransfoOutput.muiFlags = 0;
    mTransfoOutput.muiCount = n;
    mTransfoOutput.mpData = mpAnimatedJoints;
    // A source with more joints than the n allocated would overrun mpHierarchy, so it is not
    // copied.
    if (root != nullptr && jointCount != 0 && jointCount <= n)
        DTTransfo::BuildHierarchy(root, jointCount, mpHierarchy);
    // Set even when nothing was linked: later stubs must not reallocate arrays that earlier ones
    // already point at.
    muiHierarchyBuilt = 1;
}

void EFGlobalHAnimNode::AdvanceTime(float dt)
{
    UpdateTimeAndState(dt);
    if ((muiPlayFlags & AnimFlags::kEndPending) != 0)
    {
        // The id travels in the pointer argument itself; listeners must not dereference it.
        BroadCast(EF_NOTIFY_GLOBAL_ANIM, reinterpret_cast<void*>(static_cast<uintptr_t>(muiId)));
        muiPlayFlags &= ~AnimFlags::kEndPending;
    }
}

void EFGlobalHAnimNode::Update(float dt, DTAlignedWorkMemory<1>& work)
{
    (void)work;
    AdvanceTime(dt);
    UpdateAnimTransfos();
    // The current model may have more joints than the first one the arrays were made for.
    uint32_t n = GetJointCount();
    // Before the first stub muiArrayCount is 0, so n becomes 0 and the null arrays are not
    // touched.
    if (n > muiArrayCount)
        n = muiArrayCount;
    for (uint32_t i = 0; i < n; ++i)
        EF3dObj::ComposeLocal(mpAnimatedJoints[i], mpHierarchy[i]);
    if (n != 0)
        mpHierarchy[0].SetDirty();
}

void EFGlobalHAnimNode::ClippedUpdate(float dt)
{
    AdvanceTime(dt);
}

EFHAnimStubNode::EFHAnimStubNode(EFGlobalHAnimNode* shared, EF3dObj* model)
    : EFHAnimBaseNode(ANIM_TYPE_STUB), mpShared(shared)
{
    muiJointGroup = shared->muiJointGroup;
    muiId = shared->muiId;
    mfDuration = shared->mfDuration;
    mp3dObj = model;
    shared->AddStub();
    // Must precede CopyHierarchy, which sizes the arrays while this model is the node's current
    // one.
    shared->mp3dObj = model;
    uint32_t root = 0;
    const DTTransfo* rootJoint =
        model != nullptr && model->GetJointIndex(0, &root) == 0 ? &model->GetJoints()[root] : nullptr;
    shared->CopyHierarchy(model != nullptr ? model->GetNbJoints() : 0, rootJoint);
    muiJointCount = shared->GetJointCount();
    Bind();
}

EFHAnimStubNode::~EFHAnimStubNode()
{
    LeaveParent();
    // The model is detached only if it still shows this node's hierarchy; one set by another
    // shared animation stays.
    if (mp3dObj != nullptr && mp3dObj->GetGlobalAnimHierarchy() == mpShared->GetHierarchy() &&
        mpShared->GetHierarchy() != nullptr)
        mp3dObj->UseGlobalAnimHierarchy(nullptr);
    if (mpShared->mp3dObj == mp3dObj)
        mpShared->mp3dObj = nullptr;
    // Comes last, because deleting the node frees the hierarchy the model may have been using
    // until now.
    if (mpShared->RemoveStub())
        delete mpShared;
}

// Borrows the shared joints without copying. It runs again on each update, which also restores the
// output after Stop has cleared it.
void EFHAnimStubNode::Bind()
{
    uint32_t count = muiJointCount;
    if (count > mpShared->GetArrayJointCount())
        count = mpShared->GetArrayJointCount();
    mTransfoOutput.muiFlags = 0;
    mTransfoOutput.muiCount = count;
    mTransfoOutput.mpData = mpShared->GetAnimatedJoints();
}

void EFHAnimStubNode::Play(uint32_t flags)
{
    EFAnim::Play(flags);
    if (mp3dObj != nullptr)
        mp3dObj->SetFlags(mp3dObj->GetFlags() | EF3dObj::kFlagAnimated);
}

// Three stubs updated in a frame leave a count of 3, yet the manager evaluates the node once; a
// clipped stub adds nothing.
void EFHAnimStubNode::Update(float dt, DTAlignedWorkMemory<1>& work)
{
    (void)work;
    ClippedUpdate(dt);
    mpShared->AddUse();
}

void EFHAnimStubNode::ClippedUpdate(float dt)
{
    (void)dt;
    Bind();
    if (mp3dObj == nullptr)
        return;
    // Directly under the root the shared pose is the final one, so the model can use it whole.
    // Under a blend or sequence it is only an input, read through mTransfoOutput, and the model
    // keeps its own joints.
    if (Parent() != nullptr && Parent()->meType == ANIM_TYPE_ROOT)
    {
        if (DTTransfo* own = mp3dObj->GetTransfo())
        {
            own->mWorldMatrix = own->GetLMatrix();
            own->muTransfoFlags &= ~DTTransfo::kDirty;
        }
        mp3dObj->UseGlobalAnimHierarchy(mpShared->GetHierarchy());
    }
    else
    {
        mp3dObj->UseGlobalAnimHierarchy(nullptr);
    }
}

// The stub still counts on the shared node after this; only its destructor gives that up.
void EFHAnimStubNode::Stop()
{
    LeaveParent();
    EFAnim::Stop();
    mTransfoOutput = DTAttrib<DTAnimTransfo>();
    if (mp3dObj != nullptr)
        mp3dObj->UseGlobalAnimHierarchy(nullptr);
}

EFGlobalAnimMgr::EFGlobalAnimMgr() : muiUpdatedCount(0), mNodes(kBuckets) {}

EFGlobalAnimMgr::~EFGlobalAnimMgr()
{
    for (auto& node : mNodes)
    {
        // Nodes that still have stubs survive the manager and are deleted by their last stub.
        if (node.mValue->Orphan())
            delete node.mValue;
    }
    mNodes.Clear();
}

EFGlobalAnimMgr& EFGlobalAnimMgr::GetInstance()
{
    static EFGlobalAnimMgr sManager;
    return sManager;
}

namespace
{
void RegisterHook(database::GlobalJointAnimationResource* r) { EFGlobalAnimMgr::GetInstance().Register(r); }
void UnregisterHook(database::GlobalJointAnimationResource* r) { EFGlobalAnimMgr::GetInstance().Unregister(r); }
}  // namespace

void EFGlobalAnimMgr::Install(bool on)
{
    database::GlobalJointAnimationResource::SetRegistryHooks(on ? &RegisterHook : nullptr,
                                                             on ? &UnregisterHook : nullptr);
}

void EFGlobalAnimMgr::Register(database::GlobalJointAnimationResource* resource)
{
    const uint32_t uid = resource->GetUid();
    // Unique ids do not repeat among loaded resources: an entry still there is of a resource gone.
    Unregister(resource);
    EFGlobalHAnimNode* node = new EFGlobalHAnimNode();
    node->Init(uid, resource);
    // Playing starts at registration, so the clock runs even with no stub, and objects that join
    // later enter at the current time.
    node->Play(AnimFlags::kLoop);
    mNodes.Insert(uid, node);
}

void EFGlobalAnimMgr::Unregister(database::GlobalJointAnimationResource* resource)
{
    const uint32_t uid = resource->GetUid();
    EFGlobalHAnimNode** node = mNodes.Find(uid);
    if (node == nullptr)
        return;
    // Copied out first, since node points into the map entry that Remove takes away.
    EFGlobalHAnimNode* shared = *node;
    mNodes.Remove(uid);
    if (shared->Orphan())
        delete shared;
}

EFGlobalHAnimNode* EFGlobalAnimMgr::GetGlobalAnim(uint32_t uid) const
{
    EFGlobalHAnimNode* const* node = mNodes.Find(uid);
    return node != nullptr ? *node : nullptr;
}

void EFGlobalAnimMgr::Update(float dt, uint32_t pauseFlags)
{
    muiUpdatedCount = 0;
    // Returns before any TakeUses, so uses noted during a pause remain for the first update after
    // it.
    if ((pauseFlags & kPauseSharedAnims) != 0)
        return;
    // The node's Update ignores its work memory, so a token buffer is enough.
    alignas(16) static uint8_t sBytes[16];
    DTAlignedWorkMemory<1> work(sBytes, sizeof(sBytes));
    for (auto& entry : mNodes)
    {
        EFGlobalHAnimNode* node = entry.mValue;
        if (node->TakeUses() != 0)
        {
            node->Update(dt, work);
            ++muiUpdatedCount;
        }
        else
        {
            node->ClippedUpdate(dt);
        }
    }
}
