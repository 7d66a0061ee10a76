/*
 * Drives one animation leaf through a frame: the clock moves first, then the pose, the
 * collision-primitive records and the timed events are worked out from the new time, and the end
 * of play is handled last. Update does all of this, while ClippedUpdate keeps only the clock, the
 * events and the end. The steps talk through mfTime and the bits of muiPlayFlags, such as the wrap
 * bit that the event pass and the primitive commands both read. Initialize has to bind a model and
 * Play has to place the event cursor before frames are run.
 */
#include "Engine/framework/Animation/EFHAnimNode.h"

#include "Engine/framework/Animation/AnimationResources.h"
#include "Engine/framework/Animation/EFHAnimBlendNode.h"
#include "Engine/framework/Collision/CollisionTypes.h"
#include "Engine/framework/Collision/ObjCollision/EFObjCollisionPrim.h"
#include "Engine/framework/Collision/PrimitiveModel/EFPrimitiveModel.h"
#include "Engine/framework/Collision/Primitives/EFPrimitive.h"
#include "Engine/framework/Collision/Shapes/EFShape.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/ModelInstance/EF3dObj.h"
#include "Libraries/Base/Debug/DTPrintf.h"

#include <cstring>

// The cursor counts as placed from the start, so a first pass that runs backward still takes an
// event lying exactly at the clock as one to come.
EFHAnimNode::EFHAnimNode() : EFHAnimBaseNode(ANIM_TYPE_NODE), muiEventCursor(0), mbBackward(0), mbCursorPlaced(1) {}

EFAnim* EFHAnimNode::ShallowCopy() const
{
    // Only the resource pointer and the id are carried over. The model binding, duration and speed
    // come from Initialize, and the event cursor starts afresh.
    EFHAnimNode* copy = new EFHAnimNode();
    copy->mpResource = mpResource;
    copy->muiId = muiId;
    return copy;
}

uint32_t EFHAnimNode::Initialize(EF3dObj* model)
{
    const database::JointAnimationResource* r = GetJointResource();
    // The result is 1 on this path as well as on success, so a caller cannot tell from it whether
    // the node was bound.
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
    // muiJointCount keeps the resource's count even when the model has fewer joints; nothing is
    // clamped here.
    if (r->mucJointCount > model->GetNbJoints())
    {
        DTPrintf("animation \"%s\" drives %u joints, its model has %u: the others are left alone\n", DTPrintable::Field(r->GetName(), 32).c_str(),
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
    // This comes after the base call because it reads mfTime: the cursor has to match whatever
    // time the base call leaves.
    PlaceEventCursor();
}

void EFHAnimNode::AssignOutputMemory(DTAlignedWorkMemory<1>* work)
{
    // An output that is already bound is kept, so repeated calls cost nothing. To get another
    // array, the old one must be dropped or released first.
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
    else if (work == nullptr || (muiPlayFlags & AnimFlags::kPoseTransition1) != 0 || !BindWalkOutput(n, *work))
    {
        // A node held by a transition keeps its pose from frame to frame: it needs an array of its own.
        mTransfoOutput.AllocateOwned(n);
    }
    // Update skips a completed node that has no refresh pending, so a newly bound array would
    // never receive the final pose. The refresh bit forces one evaluation into it.
    if (IsCompleted())
    {
        muiPlayFlags |= AnimFlags::kPoseRefresh;
    }
}

void EFHAnimNode::Update(float dt, DTAlignedWorkMemory<1>& work)
{
    // An input of a blend node is evaluated into the walk's work memory, which the blend reads while it is
    // still in cache; each walk binds it afresh (a completed node is then evaluated again at its end time).
    const bool wasWalk = DropWalkOutput();
    // If the walk binding was just dropped, this binds a new array; a node with an owned array or
    // the model's array returns from the call at once.
    AssignOutputMemory(&work);
    if (wasWalk && (mTransfoOutput.muiFlags & DTAttrib<DTAnimTransfo>::kWalk) == 0 &&
        (muiPlayFlags & AnimFlags::kPoseTransition1) != 0)
    {
        // Held from now on: the pose of the last frame is evaluated once more into the owned array.
        muiPlayFlags |= AnimFlags::kPoseRefresh;
    }
    // A completed, held or refreshing node leaves through this branch: its clock stands still and
    // no events fire.
    if ((muiPlayFlags & (AnimFlags::kCompleted | AnimFlags::kPoseRefresh | AnimFlags::kPoseTransition1)) != 0)
    {
        const bool underBlend = Parent() != nullptr && Parent()->meType == ANIM_TYPE_BLEND;
        // Under a blend node a completed input goes on, because the blend still reads its pose
        // every frame.
        if ((muiPlayFlags & AnimFlags::kCompleted) != 0 && (muiPlayFlags & AnimFlags::kPoseRefresh) == 0 && !underBlend)
        {
            return;
        }
        // The model's own array carries kBound and keeps its contents, so it is evaluated again
        // only on a refresh. An array without that bit is evaluated each time.
        if ((mTransfoOutput.muiFlags & DTAttrib<DTAnimTransfo>::kBound) == 0 ||
            (muiPlayFlags & AnimFlags::kPoseRefresh) != 0)
        {
            UpdateAnimTransfos();
            muiPlayFlags &= ~AnimFlags::kPoseRefresh;
        }
        UpdateAnimPrimColl(work);
        return;
    }
    // The clock must move before the rest, since the pose, the primitive commands and the events
    // all read mfTime. PostUpdateState stays last so that a parent hears of the end only after
    // this frame's events have fired.
    UpdateTimeAndState(dt);
    // A blend that takes its inputs' poses as it mixes them samples this one there (its own arithmetic).
    const bool fused = Parent() != nullptr && Parent()->meType == ANIM_TYPE_BLEND &&
                       static_cast<EFHAnimBlendNode*>(Parent())->FusesInputs() && DeferPose();
    if (!fused)
        UpdateAnimTransfos();
    UpdateAnimPrimColl(work);
    UpdateAnimCallback();
    PostUpdateState();
}

void EFHAnimNode::ClippedUpdate(float dt)
{
    // No pose is evaluated here, so a binding to walk memory must not outlive its walk. Clock and
    // events still run, which keeps the timing right while the model is clipped.
    DropWalkOutput();
    UpdateTimeAndState(dt);
    UpdateAnimCallback();
    PostUpdateState();
    // A node that ends while clipped has not written its end pose. The refresh bit makes the next
    // Update evaluate it instead of returning early.
    if (IsCompleted())
    {
        muiPlayFlags |= AnimFlags::kPoseRefresh;
    }
}

void EFHAnimNode::Stop()
{
    // The node leaves the tree before its output is released, so that no parent still counts it as
    // an input once the array is gone.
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
    // The whole chain of tests is the condition of the choice: a missing resource, a missing list
    // or an index past the end gives 0.
    return r != nullptr && r->mpCustomFiles != nullptr && index < r->muiCustomFileCount ? r->mpCustomFiles[index] : 0;
}

void EFHAnimNode::SetTime(float time)
{
    // The time is stored as given, neither wrapped nor clamped. Placing the cursor again means
    // that events between the old and the new time do not fire.
    mfTime = time;
    PlaceEventCursor();
}

void EFHAnimNode::SetSpeed(float s)
{
    // The sign also sets the direction of the event pass; a change of sign makes
    // UpdateAnimCallback place its cursor anew.
    mfSpeed = s;
}

void EFHAnimNode::PostUpdateState()
{
    // Completion is tested after the base call, so an end recorded by that call reaches the blend
    // parent in the same frame.
    EFAnim::PostUpdateState();
    if (Parent() != nullptr && Parent()->meType == ANIM_TYPE_BLEND && IsCompleted())
    {
        static_cast<EFHAnimBlendNode*>(Parent())->PropagateOneShotEnd();
    }
}

void EFHAnimNode::PlaceEventCursor()
{
    const database::JointAnimationResource* r = GetJointResource();
    // The scan stops at the first event that is not earlier than the clock, so events must be
    // sorted by ascending time. With events at 0.2, 0.5 and 0.9 and the clock at 0.5 the cursor
    // becomes 1, and the event at 0.5 is still to fire.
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
    // This is what an unsigned 0 - 1 gives. It is never below count, so the range test rejects it
    // like any other position off the list.
    const uint32_t before = 0xFFFFFFFFu;
    const bool backward = mfSpeed < 0.0f;
    bool wrapped = (muiPlayFlags & AnimFlags::kWrapped) != 0;
    if (backward != (mbBackward != 0) || (backward && mbCursorPlaced != 0))
    {
        // The cursor stands for one direction. Turned round, it moves past the events at or behind the
        // clock that the other direction has already passed (those at the clock too, unless the cursor
        // was placed there by Play or SetTime, which leave them to come).
        const bool inclusive = mbCursorPlaced != 0;
        // Take events at 0.2, 0.5 and 0.9 and a backward pass with the clock at 0.5. A placed
        // cursor gives i = 2 and cursor 1, so the event at 0.5 fires now; otherwise i = 1 and the
        // cursor is 0, since forward play has already fired it.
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
    // A backward wrap leaves the cursor at count, which ends that pass. Here the next pass turns
    // it into the last event.
    if (backward && muiEventCursor == count)
        muiEventCursor = count - 1;
    // Each pass moves the cursor by one event or ends; a wrap lets it run off the list once.
    for (uint32_t guard = 0; guard <= 2 * count + 2; ++guard)
    {
        // While wrapped is set, events fire up to the end of the list whatever their time. With
        // events at 0.2, 0.5 and 0.9, cursor 2 and a forward wrap to time 0.3, the event at 0.9
        // fires, the cursor returns to 0, the event at 0.2 fires, and the pass stops at cursor 1.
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
            // The end is announced after the last events of the finished round and before the
            // first of the next. Clearing the bit keeps it to one announcement.
            if ((muiPlayFlags & AnimFlags::kEndPending) != 0)
            {
                // The id itself travels in the pointer argument; it is not an address and must not
                // be dereferenced.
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
        // Table and custom events are reported in forward play only, whereas the default case
        // reports in both directions.
        if (backward)
            return;
        const database::AnimTableARecord* match = nullptr;
        // The loop does not stop at a match, so the last record wins when keys repeat. The custom
        // lookup below takes the first one instead. With no match, the event is still sent with a
        // null record.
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
    // Tested before allocating, so no notification data is taken when there is no manager to
    // deliver it.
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

namespace
{
// Command types.
enum : uint32_t
{
    // These values are compared with muiType in the resource's commands, so they cannot be
    // renumbered. Type 1 has no name here and is skipped when commands are run.
    kCmdField = 0,
    kCmdClipSphere = 2,
    kCmdTranslation = 3,
    kCmdRadius = 4,
    kCmdSweep = 5,
    kCmdRadiusToo = 6,
    kCmdHalfExtents = 7,
    kCmdDefaultClipSphere = 8,
    kCmdDefaults = 9,
};

// t is not clamped; the caller's interval test keeps it between 0 and 1.
float Lerp(float s, float e, float t)
{
    return s + (e - s) * t;
}
}  // namespace

EFAnimTranslatedPrim* EFHAnimNode::GetPrimData(uint32_t index, uint32_t command, DTAlignedWorkMemory<1>& work)
{
    uint32_t kind;
    database::EFPrimitive* prim = nullptr;
    // Clipping commands need no primitive, so prim stays null for them and the code below must not
    // read it. For the other commands the record kind follows from the primitive's shape.
    if (command == kCmdDefaultClipSphere || command == kCmdClipSphere)
    {
        kind = command == kCmdDefaultClipSphere ? EFAnimTranslatedPrim::kDefaultSphere : EFAnimTranslatedPrim::kSphereOrHull;
    }
    else
    {
        prim = mpOwnerObject != nullptr && mpOwnerObject->mpPrimitiveModel != nullptr
                   ? mpOwnerObject->mpPrimitiveModel->GetPrimitiveFromIndex(index)
                   : nullptr;
        if (prim == nullptr)
            return nullptr;
        switch (prim->GetShape())
        {
        case EFPRIM_SPHERE: kind = EFAnimTranslatedPrim::kSphere; break;
        case EFPRIM_BBOX: kind = EFAnimTranslatedPrim::kBox; break;
        case EFPRIM_SWEPT_SPHERE: kind = EFAnimTranslatedPrim::kSweptSphere; break;
        case EFPRIM_CONVEX_HULL: kind = EFAnimTranslatedPrim::kSphereOrHull; break;
        default: return nullptr;
        }
    }
    // A record is identified by kind and index together, so several commands on one primitive, say
    // a translation and a radius, fill the same record.
    for (EFAnimTranslatedPrim* r = mPrimOutput.mpData; r != nullptr; r = r->mpNext)
    {
        if (r->muiKind == kind && r->muiPrimIndex == index)
            return r;
    }
    // A primitive with a collision flag gets a larger record form, with its attribute words stored
    // directly behind the header.
    const uint32_t form = prim != nullptr && prim->GetCollisionFlag() != 0 ? 1 : 0;
    const uint32_t size = EFAnimTranslatedPrim::SizeOf(kind, form);
    EFAnimTranslatedPrim* record = static_cast<EFAnimTranslatedPrim*>(work.Get(size));
    if (record == nullptr)
        return nullptr;
    // Clearing gives a null mpNext and zero values, which matters for records that are not filled
    // with defaults below.
    std::memset(static_cast<void*>(record), 0, size);
    record->muiKind = kind;
    record->mucForm = static_cast<uint8_t>(form);
    record->muiPrimIndex = index;
    record->muiAttributeMask = command == kCmdDefaults ? EFAnimTranslatedPrim::kDefaults : 0;
    record->muiSize = size;
    // Starting from the defaults lets a command that sets only one part leave the rest at the
    // model's values. The kind test relies on the clipping kinds ordering below kSphere, because
    // prim is null for clipping commands.
    if (command != kCmdDefaults && kind >= EFAnimTranslatedPrim::kSphere && mp3dObj != nullptr)
    {
        // The model's defaults, as the primitive takes them.
        mp3dObj->GetDefaultPrimAttrib(index, *prim);
        // The call above writes the defaults into the primitive itself, so these reads are right
        // only after it.
        record->mTranslation = prim->GetTrans();
        if (form != 0)
        {
            std::memcpy(reinterpret_cast<uint32_t*>(record + 1),
                        static_cast<const database::EFObjCollisionPrim*>(prim)->GetDefaultAttribs(),
                        4 * kEFAttributeWordCount);
        }
        // Slot layout: a sphere has its radius in v[0], a box its half extents in v[0] to v[2], a
        // swept sphere its radius in v[0] and its vector in v[1] to v[3]. UpdateAnimPrimColl
        // writes to the same slots.
        float* v = record->Values();
        const EFShape* shape = prim->GetShapeModel();
        if (kind == EFAnimTranslatedPrim::kSphere)
        {
            v[0] = shape->GetMaxRadius();
        }
        else if (kind == EFAnimTranslatedPrim::kBox)
        {
            const DTVector3d& h = static_cast<const EFShapeBBox*>(shape)->GetHalfExtents();
            v[0] = h.x, v[1] = h.y, v[2] = h.z;
        }
        else
        {
            const EFShapeSweptSphere* capsule = static_cast<const EFShapeSweptSphere*>(shape);
            v[0] = prim->GetMinRadius();
            v[1] = capsule->GetVector().x, v[2] = capsule->GetVector().y, v[3] = capsule->GetVector().z;
        }
    }
    // Clipping spheres first, then the primitives' records in ascending index.
    EFAnimTranslatedPrim* first = mPrimOutput.mpData;
    if (first == nullptr)
    {
        mPrimOutput.mpData = record;
        mPrimOutput.muiCount = 1;
        mPrimOutput.muiFlags = 0;
        return record;
    }
    ++mPrimOutput.muiCount;
    // The search starts at the head, so no record is ever put before it. With a default clipping
    // sphere as head followed by primitives 1 and 4, primitive 3 is linked between those two.
    EFAnimTranslatedPrim* after = first;
    if (after->mpNext != nullptr && after->mpNext->muiKind == EFAnimTranslatedPrim::kSphereOrHull)
        after = after->mpNext;
    if (kind != EFAnimTranslatedPrim::kSphereOrHull)
    {
        while (after->mpNext != nullptr && after->mpNext->muiPrimIndex < index)
            after = after->mpNext;
    }
    record->mpNext = after->mpNext;
    after->mpNext = record;
    return record;
}

void EFHAnimNode::UpdateAnimPrimColl(DTAlignedWorkMemory<1>& work)
{
    const database::JointAnimationResource* r = GetJointResource();
    const database::CollisionPrimitiveAnimationResource* pa = r != nullptr ? r->mpPrimAnimation : nullptr;
    if (pa == nullptr || pa->muiCommandCount == 0 || pa->mpCommands == nullptr)
    {
        return;
    }
    // The records live in the walk's work memory, so the list is rebuilt on each pass and lookups
    // find only records made in this one.
    mPrimOutput.Release();
    for (uint32_t i = 0; i < pa->muiCommandCount; ++i)
    {
        const database::AnimPrimCommand& c = pa->mpCommands[i];
        // The default clipping sphere is handled before all other commands, whatever its start
        // time, so that it becomes the head of the list. Only the first such command counts.
        if (c.muiType == kCmdDefaultClipSphere)
        {
            if (EFAnimTranslatedPrim* rec = GetPrimData(c.muiPrimitive, kCmdDefaultClipSphere, work))
            {
                rec->mTranslation = DTVector3d(c.mpData[0], c.mpData[1], c.mpData[2]);
                rec->Values()[0] = c.mpData[3];
            }
            break;
        }
    }
    for (uint32_t i = 0; i < pa->muiCommandCount; ++i)
    {
        const database::AnimPrimCommand& c = pa->mpCommands[i];
        // Leaving the loop here needs commands sorted by ascending start time; a command out of
        // order would be cut off with the rest.
        if (mfTime < c.mfStart)
            break;
        const uint32_t type = c.muiType;
        if (type == 1 || type == kCmdDefaultClipSphere)
            continue;
        if (type == kCmdDefaults)
        {
            GetPrimData(c.muiPrimitive, kCmdDefaults, work);
            continue;
        }
        if (type == kCmdField)
        {
            EFAnimTranslatedPrim* rec = GetPrimData(c.muiPrimitive, kCmdField, work);
            uint32_t field;
            // The field index is stored as integer bits in a float slot, so it is copied bit by
            // bit and not converted.
            std::memcpy(&field, &c.mpData[0], sizeof(field));
            // A null record gives 0 words, so the single comparison below guards against both a
            // missing record and an index past its end.
            const uint32_t words = rec != nullptr ? (rec->muiSize - uint32_t(sizeof(EFAnimTranslatedPrim))) / 4 : 0;
            if (field < words)
                std::memcpy(reinterpret_cast<uint32_t*>(rec + 1) + field, &c.mpData[1], 4);
            continue;
        }
        float end = c.mpData[0];
        bool held = false;
        // An end of zero or less means that the command holds until the animation's end. It then
        // keeps its start values, since t stays 0.
        if (end <= 0.0f)
        {
            end = mfDuration;
            held = true;
        }
        if (!(c.mfStart <= mfTime && mfTime <= end))
            continue;
        const float span = end - c.mfStart;
        // With start 1, end 3 and time 1.5, t is 0.25, so a value going from 2 to 6 comes out as
        // 3. An empty span gives 0 and avoids a division by zero.
        const float t = held || !(span > 0.0f) ? 0.0f : (mfTime - c.mfStart) / span;
        EFAnimTranslatedPrim* rec = GetPrimData(c.muiPrimitive, type, work);
        if (rec == nullptr)
            continue;
        // Behind the end time come all start values, then all end values: four and four for a
        // clipping sphere, three and three for a vector, one and one for a radius.
        const float* d = c.mpData + 1;
        float* v = rec->Values();
        switch (type)
        {
        case kCmdClipSphere:
            rec->mTranslation = DTVector3d(Lerp(d[0], d[4], t), Lerp(d[1], d[5], t), Lerp(d[2], d[6], t));
            v[0] = Lerp(d[3], d[7], t);
            break;
        case kCmdTranslation:
            rec->mTranslation = DTVector3d(Lerp(d[0], d[3], t), Lerp(d[1], d[4], t), Lerp(d[2], d[5], t));
            // On a wrap the translation can leap from the last position to the first, and the mask
            // marks that frame. It is assigned, so it replaces an earlier kDefaults.
            if ((muiPlayFlags & AnimFlags::kWrapped) != 0)
                rec->muiAttributeMask = EFAnimTranslatedPrim::kJumped;
            break;
        case kCmdRadius:
        case kCmdRadiusToo:
            // The kind is checked because slots are shared: on a box, v[0] is a half extent and a
            // radius would overwrite it.
            if (rec->muiKind == EFAnimTranslatedPrim::kSphere || rec->muiKind == EFAnimTranslatedPrim::kSweptSphere)
                v[0] = Lerp(d[0], d[1], t);
            break;
        case kCmdSweep:
            if (rec->muiKind == EFAnimTranslatedPrim::kSweptSphere)
                v[1] = Lerp(d[0], d[3], t), v[2] = Lerp(d[1], d[4], t), v[3] = Lerp(d[2], d[5], t);
            break;
        case kCmdHalfExtents:
            if (rec->muiKind == EFAnimTranslatedPrim::kBox)
                v[0] = Lerp(d[0], d[3], t), v[1] = Lerp(d[1], d[4], t), v[2] = Lerp(d[2], d[5], t);
            break;
        default:
            break;
        }
    }
    // Below the top of the tree the records just stay in mPrimOutput and are not applied to the
    // model here.
    if (IsTopOutput())
    {
        UpdatePrimAttributes();
    }
}
