#include "Engine/framework/Animation/EFHAnimNode.h"

#include "Engine/framework/Animation/AnimationResources.h"
#include "Engine/framework/Animation/EFHAnimBlendNode.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/ModelInstance/EF3dObj.h"
#include "Libraries/Base/Debug/DTPrintf.h"

EFHAnimNode::EFHAnimNode() : EFHAnimBaseNode(ANIM_TYPE_NODE), muiEventCursor(0), mbBackward(0), mbCursorPlaced(1) {}

EFAnim* EFHAnimNode::ShallowCopy() const
{
    EFHAnimNode* copy = new EFHAnimNode();
    copy->mpResource = mpResource;
    copy->muiId = muiId;
    return copy;
}

uint32_t EFHAnimNode::Initialize(EF3dObj* model)
{
    const database::JointAnimationResource* r = GetJointResource();
    if (model == nullptr || r == nullptr)
    {
        return 1;
    }
    mfDuration = r->mfDuration;
    SetSpeed(r->mfSpeed);
    muiJointGroup = r->mucJointGroup;
    mp3dObj = model;
    mpOwnerObject = model->GetOwner();
    muiJointCount = r->mucJointCount;
    if (r->mucJointCount > model->GetNbJoints())
    {
        DTPrintf("animation \"%.32s\" drives %u joints, its model has %u: the others are left alone\n", r->GetName(),
                 static_cast<unsigned>(r->mucJointCount), static_cast<unsigned>(model->GetNbJoints()));
    }
    return 1;
}

void EFHAnimNode::Play(uint32_t flags)
{
    EFAnim::Play(flags);
    if (mp3dObj != nullptr)
    {
        mp3dObj->SetFlags(mp3dObj->GetFlags() | EF3dObj::kFlagAnimated);
    }
    PlaceEventCursor();
}

void EFHAnimNode::AssignOutputMemory()
{
    if (mTransfoOutput.mpData != nullptr || mp3dObj == nullptr)
    {
        return;
    }
    const uint32_t n = mp3dObj->GetNbJoints();
    if (IsTopOutput())
    {
        mTransfoOutput.Release();
        mTransfoOutput.mpData = mp3dObj->GetAnimatedJoints();
        mTransfoOutput.muiCount = n;
        mTransfoOutput.muiFlags = DTAttrib<DTAnimTransfo>::kBound | DTAttrib<DTAnimTransfo>::kReset;
    }
    else
    {
        mTransfoOutput.AllocateOwned(n);
    }
    if (IsCompleted())
    {
        muiPlayFlags |= AnimFlags::kPoseRefresh;
    }
}

void EFHAnimNode::Update(float dt, DTAlignedWorkMemory<1>& work)
{
    (void)work;
    AssignOutputMemory();
    if ((muiPlayFlags & (AnimFlags::kCompleted | AnimFlags::kPoseRefresh | AnimFlags::kPoseTransition1)) != 0)
    {
        const bool underBlend = Parent() != nullptr && Parent()->meType == ANIM_TYPE_BLEND;
        if ((muiPlayFlags & AnimFlags::kCompleted) != 0 && (muiPlayFlags & AnimFlags::kPoseRefresh) == 0 && !underBlend)
        {
            return;
        }
        if ((mTransfoOutput.muiFlags & DTAttrib<DTAnimTransfo>::kBound) == 0 ||
            (muiPlayFlags & AnimFlags::kPoseRefresh) != 0)
        {
            UpdateAnimTransfos();
            muiPlayFlags &= ~AnimFlags::kPoseRefresh;
        }
        return;
    }
    UpdateTimeAndState(dt);
    UpdateAnimTransfos();
    UpdateAnimCallback();
    PostUpdateState();
}

void EFHAnimNode::ClippedUpdate(float dt)
{
    UpdateTimeAndState(dt);
    UpdateAnimCallback();
    PostUpdateState();
    if (IsCompleted())
    {
        muiPlayFlags |= AnimFlags::kPoseRefresh;
    }
}

void EFHAnimNode::Stop()
{
    LeaveParent();
    mTransfoOutput.Release();
    EFAnim::Stop();
    muiEventCursor = 0;
}

uint32_t EFHAnimNode::GetNbCharAnimFrames() const
{
    return GetJointResource() != nullptr ? GetJointResource()->muiCharAnimFrames : 0;
}

const void* EFHAnimNode::GetCharAnimStream() const
{
    return GetJointResource() != nullptr ? GetJointResource()->mpCharAnimStream : nullptr;
}

uint32_t EFHAnimNode::GetNbCustomFiles() const
{
    return GetJointResource() != nullptr ? GetJointResource()->muiCustomFileCount : 0;
}

uint32_t EFHAnimNode::GetCustomFile(uint32_t index) const
{
    const database::JointAnimationResource* r = GetJointResource();
    return r != nullptr && r->mpCustomFiles != nullptr && index < r->muiCustomFileCount ? r->mpCustomFiles[index] : 0;
}

void EFHAnimNode::SetTime(float time)
{
    mfTime = time;
    PlaceEventCursor();
}

void EFHAnimNode::SetSpeed(float s)
{
    mfSpeed = s;
}

void EFHAnimNode::PostUpdateState()
{
    EFAnim::PostUpdateState();
    if (Parent() != nullptr && Parent()->meType == ANIM_TYPE_BLEND && IsCompleted())
    {
        static_cast<EFHAnimBlendNode*>(Parent())->PropagateOneShotEnd();
    }
}

void EFHAnimNode::PlaceEventCursor()
{
    const database::JointAnimationResource* r = GetJointResource();
    muiEventCursor = 0;
    while (r != nullptr && r->mpEvents != nullptr && muiEventCursor < r->muiEventCount &&
           r->mpEvents[muiEventCursor].mfTime < mfTime)
    {
        ++muiEventCursor;
    }
    mbCursorPlaced = 1;
}

void EFHAnimNode::UpdateAnimCallback()
{
    const database::JointAnimationResource* r = GetJointResource();
    if (r == nullptr || r->mpEvents == nullptr || r->muiEventCount == 0)
    {
        return;
    }
    const uint32_t count = r->muiEventCount;
    const uint32_t before = 0xFFFFFFFFu;
    const bool backward = mfSpeed < 0.0f;
    bool wrapped = (muiPlayFlags & AnimFlags::kWrapped) != 0;
    if (backward != (mbBackward != 0) || (backward && mbCursorPlaced != 0))
    {
        // The cursor stands for one direction. Turned round, it moves past the events at or behind the
        // clock that the other direction has already passed (those at the clock too, unless the cursor
        // was placed there by Play or SetTime, which leave them to come).
        const bool inclusive = mbCursorPlaced != 0;
        uint32_t i = 0;
        if (backward)
        {
            while (i < count && (r->mpEvents[i].mfTime < mfTime || (inclusive && r->mpEvents[i].mfTime == mfTime)))
                ++i;
            muiEventCursor = i - 1;  // before the first event when none lies behind
        }
        else
        {
            while (i < count && r->mpEvents[i].mfTime <= mfTime)
                ++i;
            muiEventCursor = i;
        }
    }
    mbBackward = backward ? 1 : 0;
    mbCursorPlaced = 0;
    if (!backward && muiEventCursor == before)
        muiEventCursor = 0;
    if (backward && muiEventCursor == count)
        muiEventCursor = count - 1;
    // Each pass moves the cursor by one event or ends; a wrap lets it run off the list once.
    for (uint32_t guard = 0; guard <= 2 * count + 2; ++guard)
    {
        const bool inRange = muiEventCursor < count;
        const bool due = inRange && (backward ? r->mpEvents[muiEventCursor].mfTime >= mfTime
                                              : r->mpEvents[muiEventCursor].mfTime <= mfTime);
        if (!due && !wrapped)
        {
            return;
        }
        if (inRange)
        {
            HandleEvent(muiEventCursor, backward);
            muiEventCursor = backward ? muiEventCursor - 1 : muiEventCursor + 1;  // 0 - 1 is the "before" cursor
        }
        const bool offList = backward ? muiEventCursor == before : muiEventCursor >= count;
        if (offList && wrapped)
        {
            muiEventCursor = backward ? count : 0;
            wrapped = false;
            if ((muiPlayFlags & AnimFlags::kEndPending) != 0)
            {
                void* id = reinterpret_cast<void*>(static_cast<uintptr_t>(muiId));
                Notify(EF_NOTIFY_ANIM_STATE_UPDATE_A, id);
                Notify(EF_NOTIFY_ANIM_STATE_UPDATE_B, id);
                muiPlayFlags &= ~AnimFlags::kEndPending;
            }
        }
        else if (offList && !inRange)
        {
            return;
        }
    }
}

void EFHAnimNode::HandleEvent(uint32_t index, bool backward)
{
    const database::JointAnimationResource* r = GetJointResource();
    const database::AnimEventRecord& e = r->mpEvents[index];
    switch (e.muiType)
    {
    case ANIM_CB_START_EMITTER:
    case ANIM_CB_STOP_EMITTER:
    case ANIM_CB_STOP_ALL_EMITTERS:
        // Emitter commands go to the owner's emitter container; objects get one with the particle
        // engine, and without one they start and stop nothing.
        return;
    case ANIM_CB_TABLE_A:
    {
        if (backward)
            return;
        const database::AnimTableARecord* match = nullptr;
        for (uint32_t i = 0; r->mpTableA != nullptr && i < r->muiTableACount; ++i)
        {
            if (r->mpTableA[i].muiKey == e.muiParameter)
                match = &r->mpTableA[i];
        }
        SendEvent(ANIM_CB_TABLE_A_REPORTED, e.muiParameter, match);
        return;
    }
    case ANIM_CB_CUSTOM:
    {
        if (backward)
            return;
        const database::AnimTableBRecord* match = nullptr;
        for (uint32_t i = 0; r->mpTableB != nullptr && i < r->muiTableBCount && match == nullptr; ++i)
        {
            if (r->mpTableB[i].muiKey == e.muiParameter)
                match = &r->mpTableB[i];
        }
        SendEvent(ANIM_CB_CUSTOM, e.muiParameter, match);
        return;
    }
    default:
        // Sound events play on the owner's sound manager; an owner without one (every object until the
        // sound framework gives them one) reports them as plain notifications, as any other type.
        SendEvent(e.muiType, e.muiParameter, nullptr);
        return;
    }
}

void EFHAnimNode::SendEvent(uint32_t type, uint32_t parameter, const void* record)
{
    if (GetNotificationMgr() == nullptr)
    {
        return;
    }
    EFAnimEventNotification* n =
        static_cast<EFAnimEventNotification*>(EFNotificationMgr::AllocNotifyData(sizeof(EFAnimEventNotification)));
    n->muiAnimationId = muiId;
    n->muiType = type;
    n->muiParameter = parameter;
    n->muiRecord = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record));
    Notify(EF_NOTIFY_ANIM_EVENT, n);
}
