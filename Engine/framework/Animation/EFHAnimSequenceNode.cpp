/*
 * Turns the step records of a sequence definition into linked step objects and plays them one at a
 * time by keeping a single child node under the sequence node. The constructor builds and links
 * the steps, passes over leading input and output steps and loads the first playable one. After
 * that Update decides each frame whether the child has run long enough, moves the current step
 * along its default link and has LoadStep swap the child. The node being replaced is handed over
 * in mpPreviousNode, which LoadStep either places under a blend node or stops. Pose and primitive
 * outputs are read straight from the child.
 */
#include "Engine/framework/Animation/EFHAnimSequenceNode.h"

#include "Engine/framework/Animation/AnimationResources.h"
#include "Engine/framework/Animation/EFAnimDefinitions.h"
#include "Engine/framework/Animation/EFAnimationMgr.h"
#include "Engine/framework/Animation/EFGlobalAnimMgr.h"
#include "Engine/framework/Database/AnimationManagerResource.h"

namespace
{
// Stands for "no particular output", which selects a step's default link; as a start step it
// selects the resource's initial step.
constexpr uint32_t kAnyOutput = 0xFFFFFFFFu;
// The top byte of a child id tells its kind: 0 is a plain animation id and 0x53 a blend tree, so
// 0x53000001 masks to kKindTree while 2 masks to 0.
constexpr uint32_t kKindMask = 0xFF000000u;
constexpr uint32_t kKindTree = 0x53000000u;
const char kUnknownStep[] = "Unknown Step";

// A node's remaining time: 0 once its time has passed its duration.
float Remaining(const EFAnim* node)
{
    // A null node counts as finished, so a cross-faded step with nothing to time is left at once
    // instead of blocking the sequence.
    if (node == nullptr || node->mfDuration < node->mfTime)
        return 0.0f;
    return node->mfDuration - node->mfTime;
}
}  // namespace

// Type and child id are read through the resource on each call, so the resource must outlive the
// steps.
uint32_t EFBaseAnimStep::GetType() const { return mpResource->GetType(); }
uint32_t EFBaseAnimStep::GetChildId() const { return mpResource->GetChildId(); }

// Takes ownership of link and frees the one held before. Setting the link already held keeps it,
// and the index is ignored because there is only one slot.
void EFSingleLinkAnimStep::SetLink(uint32_t index, EFStepLink* link)
{
    (void)index;
    if (link != mpLink)
        delete mpLink;
    mpLink = link;
}

// Asked for the default output, an output step gives null unless that value is its own id, so a
// sequence that reaches one by default ends there.
EFBaseAnimStep* EFAnimOutput::NextStep(uint32_t outputId) const
{
    return outputId == GetChildId() ? const_cast<EFAnimOutput*>(this) : nullptr;
}

EFMultiLinkAnimStep::~EFMultiLinkAnimStep()
{
    for (EFStepLink* link : mLinks)
        delete link;
}

// Returns the first match, so of two links to the same step only the earlier one supplies
// transition and duration. A null step matches a link without a target.
EFStepLink* EFMultiLinkAnimStep::GetLinkTo(const EFBaseAnimStep* step) const
{
    for (EFStepLink* link : mLinks)
    {
        if (link != nullptr && link->mpTarget == step)
            return link;
    }
    return nullptr;
}

void EFMultiLinkAnimStep::SetLink(uint32_t index, EFStepLink* link)
{
    if (index > mLinks.size())
    {
        // Ownership passes to this method even when the index is refused, so the link is freed
        // here.
        delete link;
        return;
    }
    if (index == mLinks.size())
    {
        if (mLinks.size() == mLinks.capacity())
            mLinks.reserve(mLinks.size() + 8);
        mLinks.push_back(link);
        return;
    }
    if (mLinks[index] != link)
        delete mLinks[index];
    mLinks[index] = link;
}

EFBaseAnimStep* EFMultiLinkAnimStep::NextStep(uint32_t outputId) const
{
    if (outputId == kAnyOutput)
        return !mLinks.empty() && mLinks[0] != nullptr ? mLinks[0]->mpTarget : nullptr;
    for (const EFStepLink* link : mLinks)
    {
        const EFBaseAnimStep* target = link != nullptr ? link->mpTarget : nullptr;
        // Links without a target and targets with several links are passed over before the
        // recursive call, which therefore goes one level deep.
        if (target == nullptr || dynamic_cast<const EFSingleLinkAnimStep*>(target) == nullptr)
            continue;
        if (target->NextStep(outputId) != nullptr)
            return link->mpTarget;
    }
    return nullptr;
}

EFHAnimSequenceNode::EFHAnimSequenceNode()
    : EFHAnimBaseNode(ANIM_TYPE_SEQUENCE),
      mpDefinition(nullptr),
      mppSteps(nullptr),
      muiStepFlags(0),
      mpCurrentStep(nullptr),
      muiStepIndex(0),
      mpPreviousNode(nullptr),
      mpTransitionNode(nullptr),
      muiStepCount(0),
      mfStepSpeed(1.0f),
      mpStepNode(nullptr)
{
}

EFHAnimSequenceNode::EFHAnimSequenceNode(EFAnimSequenceDef* definition, uint32_t startStep, uint32_t flags,
                                         uint32_t& unused)
    : EFHAnimSequenceNode()
{
    (void)unused;
    mpDefinition = definition;
    // The owner must be set before the loop below, because NotifyStep sends it.
    muiOwner = definition->muiOwner;
    BuildSteps();
    const database::AnimSequenceResource* r = definition->mpResource;
    const uint32_t initial = r->GetInitialStep();
    uint32_t start = startStep == kAnyOutput ? initial : startStep;
    if (start >= muiStepCount || mppSteps[start] == nullptr)
        start = initial;
    // The initial step can be out of range too, for instance in a sequence without steps; the
    // current step is then null and nothing is loaded.
    mpCurrentStep = start < muiStepCount ? mppSteps[start] : nullptr;
    muiStepIndex = start;
    // Input and output steps have nothing to play, so each is announced and passed. The loop ends
    // because Advance either raises the index or clears the current step.
    while (mpCurrentStep != nullptr &&
           (mpCurrentStep->GetType() == database::ANIMRES_INPUT || mpCurrentStep->GetType() == database::ANIMRES_OUTPUT))
    {
        NotifyStep();
        Advance(kAnyOutput);
    }
    // No previous node exists yet, so the first step starts without a blend whatever transition
    // bits flags holds.
    muiStepFlags = LoadStep(flags, 0.0f);
    // The sequence has no model binding of its own and takes over object, owner and joint group
    // from its first child.
    if (EFHAnimBaseNode* child = FirstChild())
    {
        mp3dObj = child->mp3dObj;
        mpOwnerObject = child->mpOwnerObject;
        muiJointGroup = child->muiJointGroup;
        muiJointCount = child->muiJointCount;
    }
}

// Stop detaches the child nodes before the steps go. Deleting a step also frees its links, but not
// their targets, so the order of deletion does not matter.
EFHAnimSequenceNode::~EFHAnimSequenceNode()
{
    Stop();
    for (uint32_t i = 0; i < muiStepCount; ++i)
        delete mppSteps[i];
    delete[] mppSteps;
}

void EFHAnimSequenceNode::BuildSteps()
{
    const database::AnimSequenceResource* r = mpDefinition->mpResource;
    muiStepCount = r->GetNbStep();
    // The array starts out all null, so a record that is missing or of another type leaves a null
    // entry, which the other methods check for.
    mppSteps = new EFBaseAnimStep*[muiStepCount]();
    for (uint32_t i = 0; i < muiStepCount; ++i)
    {
        const database::BaseAnimStepResource* step = r->GetStep(i);
        switch (step != nullptr ? step->GetType() : 0)
        {
        case database::ANIMRES_STEP: mppSteps[i] = new EFAnimStep(step); break;
        case database::ANIMRES_STEP_LOOP: mppSteps[i] = new EFAnimStepLoop(step); break;
        case database::ANIMRES_INPUT: mppSteps[i] = new EFAnimInput(step); break;
        case database::ANIMRES_OUTPUT: mppSteps[i] = new EFAnimOutput(step); break;
        default: break;
        }
    }
    // Links are made in a second pass because a record may point to a later step, whose object
    // must exist first. A target index out of range becomes a link to null.
    for (uint32_t i = 0; i < muiStepCount; ++i)
    {
        if (mppSteps[i] == nullptr)
            continue;
        const database::BaseAnimStepResource* step = mppSteps[i]->mpResource;
        const uint32_t links = step->GetNbLink();
        for (uint32_t l = 0; l < links; ++l)
        {
            const database::AnimStepLinkRecord* record = step->GetLink(l);
            if (record == nullptr)
                continue;
            EFBaseAnimStep* target = record->muiTarget < muiStepCount ? mppSteps[record->muiTarget] : nullptr;
            mppSteps[i]->SetLink(l, new EFStepLink{target, EFAnimationMgr::ConvertTransitionResToDefine(record->muiType),
                                                   record->mfDuration});
        }
    }
}

// Null for a sequence made by the default constructor, which has no definition.
EFAnimationMgr* EFHAnimSequenceNode::Manager() const
{
    return mpDefinition != nullptr ? mpDefinition->mpManager : nullptr;
}

// Follows the link but raises the index by one whatever step the link leads to. On the last index
// the sequence ends even if that step has a link. The count is tested for 0 first because the
// unsigned count - 1 would wrap.
void EFHAnimSequenceNode::Advance(uint32_t outputId)
{
    if (mpCurrentStep != nullptr && muiStepCount != 0 && muiStepIndex < muiStepCount - 1)
    {
        mpCurrentStep = mpCurrentStep->NextStep(outputId);
        ++muiStepIndex;
    }
    else
    {
        mpCurrentStep = nullptr;
    }
}

// Callers send this before Advance, so the index still names the step being left.
void EFHAnimSequenceNode::NotifyStep() const
{
    if (EFNotificationMgr* registry = EFAnim::GetNotificationMgr())
        registry->Notify(EF_NOTIFY_ANIM_SEQUENCE, muiOwner, muiId, nullptr, false);
}

// Builds the current step's node, joins it to mpPreviousNode if the flags ask for a transition,
// and makes the result the only child. Returns the flags merged with those of the built tree,
// which Update passes to the new node's Play.
uint32_t EFHAnimSequenceNode::LoadStep(uint32_t flags, float duration)
{
    EFHAnimBaseNode* node = nullptr;
    const uint32_t type = mpCurrentStep != nullptr ? mpCurrentStep->GetType() : 0;
    EFAnimationMgr* manager = Manager();
    if ((type == database::ANIMRES_STEP || type == database::ANIMRES_STEP_LOOP) && manager != nullptr)
    {
        uint32_t childFlags = 0;
        EFAnim* built = manager->CreateAnimTree(mpCurrentStep->GetChildId(), childFlags);
        node = EFAnimationMgr::AsTreeNode(built);
        if (node != nullptr)
        {
            // The manager can hand back a node that already hangs in a tree, such as the same
            // animation loaded again, so it is detached before it gets its new place.
            node->LeaveParent();
            node->mTransfoOutput.Release();
        }
        flags = EFAnimationMgr::MergePlayFlags(flags, childFlags);
        if (type == database::ANIMRES_STEP_LOOP)
        {
            flags = EFAnimationMgr::MergePlayFlags(flags, AnimFlags::kLoop);
            // The sequence itself becomes looping once it has loaded a looping step, and no method
            // here takes the bit back.
            muiPlayFlags |= AnimFlags::kLoop;
        }
    }
    EFHAnimBaseNode* top = node;
    mpTransitionNode = nullptr;
    // A node cannot be blended with itself, so a step that reuses the previous node starts without
    // a transition.
    if (mpPreviousNode != nullptr && node != nullptr && mpPreviousNode != node)
    {
        if ((flags & AnimFlags::kCrossFade) != 0)
        {
            // The previous node plays on under the cross-fade until it has faded out.
            mpTransitionNode = new EFHAnimBlendNode(*mpPreviousNode, *node, duration);
            // Cleared so that the stop further down does not cut off the node that is fading out.
            mpPreviousNode = nullptr;
        }
        else if ((flags & (AnimFlags::kPoseTransition1 | AnimFlags::kPoseTransition2)) != 0)
        {
            // The previous node's outputs have to be picked up here, before it is stopped below,
            // since the blend starts from them.
            DTAttrib<DTAnimTransfo>& pose = mpPreviousNode->GetTransfoOutput();
            DTAttrib<EFAnimTranslatedPrim>& prims = mpPreviousNode->GetPrimOutput();
            mpTransitionNode = new EFHAnimBlendNode(*node, pose, prims, duration);
            if ((pose.muiFlags & DTAttrib<DTAnimTransfo>::kOwned) != 0)
                pose.Release();
            prims.muiFlags &= ~DTAttrib<EFAnimTranslatedPrim>::kOwned;
            mpTransitionNode->ChangeAnimState(flags & (AnimFlags::kPoseTransition1 | AnimFlags::kPoseTransition2),
                                              EF_CHANGE_SET, false);
        }
        if (mpTransitionNode != nullptr)
            top = mpTransitionNode;
    }
    if (mpPreviousNode != nullptr)
    {
        // A step that plays the node of the step before (a looping step loaded again) starts it afresh.
        EFHAnimBaseNode::StopAnimation(mpPreviousNode);
        mpPreviousNode = nullptr;
    }
    // Whatever still hangs here is removed first, because FirstChild is taken everywhere as the
    // step's node. If no node could be built, the sequence stays childless and the next Update
    // treats the step as ended.
    while (EFHAnimBaseNode* child = FirstChild())
        child->LeaveParent();
    if (top != nullptr)
    {
        AddChild(top);
        // A newly loaded node does not know the speed set on the sequence, so it is applied at
        // each load.
        top->SetSpeed(mfStepSpeed);
    }
    // The step's own node is kept rather than the blend above it, because Update must start the
    // new animation and not the blend.
    mpStepNode = node;
    return flags;
}

void EFHAnimSequenceNode::Play(uint32_t flags)
{
    if (EFHAnimBaseNode* child = FirstChild())
        child->Play(AnimFlags::kOneShot);
    const uint32_t kept = AnimFlags::kLoop | AnimFlags::kHierarchyMask;
    // Flags found while the constructor loaded the first step count as well, so a first step that
    // loops makes the sequence loop even when the caller passes 0.
    muiPlayFlags = (muiPlayFlags & ~AnimFlags::kStopped) | ((flags | muiStepFlags) & kept);
}

// A stub is timed on the animation it shares, a node with an odd type number on itself, and the
// rest on their first child. For a blend tree whose first child lasts 2 s, a 0.25 s link is
// therefore due at 1.75 s.
const EFAnim* EFHAnimSequenceNode::TimedNode() const
{
    const EFHAnimBaseNode* child = FirstChild();
    if (child == nullptr)
        return nullptr;
    if (child->meType == ANIM_TYPE_STUB)
        return static_cast<const EFHAnimStubNode*>(child)->GetShared();
    if ((child->meType & 1u) != 0)
        return child;
    return child->FirstChild();
}

void EFHAnimSequenceNode::Update(float dt, DTAlignedWorkMemory<1>& work)
{
    (void)dt;
    (void)work;
    EFAnimationMgr* manager = Manager();
    if (manager == nullptr || (manager->GetUpdateMask() & EFAnimationMgr::kClipJoints) != 0)
        return;
    uint32_t flags = AnimFlags::kOneShot;
    float duration = 0.0f;
    if (mpCurrentStep != nullptr)
    {
        // The transition belongs to the step being left, so it is read before the current step
        // moves on.
        if (const EFStepLink* link = mpCurrentStep->GetLinkTo(mpCurrentStep->NextStep(kAnyOutput)))
        {
            flags |= link->muiTransition;
            duration = link->mfDuration;
        }
    }
    // The blend has finished once it is no longer the first child. Until then the return below
    // holds back the next step change, so two transitions never overlap.
    if (mpTransitionNode != nullptr && mpTransitionNode != FirstChild())
        mpTransitionNode = nullptr;
    if (mpCurrentStep == nullptr || mpTransitionNode != nullptr)
        return;
    const EFHAnimBaseNode* child = FirstChild();
    bool ended;
    // A cross-fade needs the old node still running, so it starts early: a 1 s animation with a
    // 0.25 s link is left at 0.75 s, which is its sixth frame of 0.125 s. Other links wait for the
    // child to complete.
    if ((flags & AnimFlags::kCrossFade) != 0)
        ended = Remaining(TimedNode()) <= duration;
    else
        ended = child == nullptr || child->IsCompleted();
    if (!ended)
        return;
    // Advance may clear the current step, so the index is saved for a looping sequence to return
    // to.
    const uint32_t remembered = muiStepIndex;
    mpPreviousNode = FirstChild();
    if (mpCurrentStep->GetType() == database::ANIMRES_STEP_LOOP)
    {
        // A looping step is loaded again without a transition and without a notification; its link
        // only decides how early that happens.
        flags = 0;
    }
    else
    {
        NotifyStep();
        Advance(kAnyOutput);
    }
    // This repeat comes after NotifyStep, so each round of the last step is announced: with two 1
    // s steps, 48 frames of 0.125 s give six notifications.
    if (mpCurrentStep == nullptr && (muiPlayFlags & AnimFlags::kLoop) != 0 && remembered < muiStepCount &&
        mppSteps[remembered] != nullptr)
    {
        // A looping sequence repeats its last step, from its start.
        if (mpPreviousNode != nullptr)
            EFHAnimBaseNode::StopAnimation(mpPreviousNode);
        mpPreviousNode = nullptr;
        mpCurrentStep = mppSteps[remembered];
        muiStepIndex = remembered;
    }
    if (mpCurrentStep != nullptr)
    {
        const uint32_t played = LoadStep(flags, duration);
        // Null when the step's animation could not be built; the sequence then goes on without a
        // child until the next Update.
        if (mpStepNode != nullptr)
            mpStepNode->Play(played);
        return;
    }
    mpPreviousNode = nullptr;
    // The last child stays attached here; Stop is what detaches it.
    muiPlayFlags |= AnimFlags::kCompleted;
}

// Moves the step pointer without loading a node, so the old child remains in place.
void EFHAnimSequenceNode::NextStep(uint32_t outputId)
{
    NotifyStep();
    Advance(outputId);
}

// Tells whether the current step loops; a sequence played with the loop flag on ordinary steps
// answers false.
bool EFHAnimSequenceNode::IsLooping() const
{
    return mpCurrentStep != nullptr && mpCurrentStep->GetType() == database::ANIMRES_STEP_LOOP;
}

void EFHAnimSequenceNode::Stop()
{
    LeaveParent();
    while (EFHAnimBaseNode* child = FirstChild())
    {
        EFHAnimBaseNode::StopAnimation(child);
        // StopAnimation may leave the child attached, and without this check the loop would then
        // never end.
        if (child == FirstChild())
            child->LeaveParent();
    }
    mpTransitionNode = nullptr;
    mpPreviousNode = nullptr;
    mpStepNode = nullptr;
}

void EFHAnimSequenceNode::SetSpeed(float speed)
{
    // Kept for the steps loaded later, which would otherwise start at their own speed.
    mfStepSpeed = speed;
    if (EFHAnimBaseNode* child = FirstChild())
        child->SetSpeed(speed);
}

// Without a child the node's own output is returned, so callers get a valid reference in either
// case.
DTAttrib<DTAnimTransfo>& EFHAnimSequenceNode::GetTransfoOutput()
{
    EFHAnimBaseNode* child = FirstChild();
    return child != nullptr ? child->GetTransfoOutput() : mTransfoOutput;
}

DTAttrib<EFAnimTranslatedPrim>& EFHAnimSequenceNode::GetPrimOutput()
{
    EFHAnimBaseNode* child = FirstChild();
    return child != nullptr ? child->GetPrimOutput() : mPrimOutput;
}

// Gives plain animation ids only: a child id of 2 comes back as 2, a tree's 0x53000000 as 0. The
// result 0 also stands for the animation with id 0.
uint32_t EFHAnimSequenceNode::GetSequenceChildID(uint32_t i) const
{
    if (i >= muiStepCount || mppSteps[i] == nullptr)
        return 0;
    const uint32_t child = mppSteps[i]->GetChildId();
    return (child & kKindMask) == 0 ? child : 0;
}

// Never returns null: a bad index, a missing manager or an unnamed child gives the fallback text.
const char* EFHAnimSequenceNode::GetStepName(uint32_t i) const
{
    EFAnimationMgr* manager = Manager();
    if (i >= muiStepCount || mppSteps[i] == nullptr || manager == nullptr)
        return kUnknownStep;
    const uint32_t child = mppSteps[i]->GetChildId();
    if ((child & kKindMask) == kKindTree)
    {
        const char* name = manager->GetAnimTreeName(child);
        return name != nullptr ? name : kUnknownStep;
    }
    if ((child & kKindMask) == 0)
    {
        const EFAnim* anim = manager->GetLocalAnim(child);
        const database::JointAnimationResource* r =
            anim != nullptr && anim->meType == ANIM_TYPE_NODE ? static_cast<const database::JointAnimationResource*>(anim->mpResource) : nullptr;
        const char* name = r != nullptr ? r->GetName() : nullptr;
        return name != nullptr ? name : kUnknownStep;
    }
    return kUnknownStep;
}

// The last step has no default link, in line with Advance, which ends the sequence there. The
// pointer is to the live link, so a change made through it counts from the next Update.
EFStepLink* EFHAnimSequenceNode::DefaultLink(uint32_t i) const
{
    if (muiStepCount == 0 || i >= muiStepCount - 1 || mppSteps[i] == nullptr)
        return nullptr;
    return mppSteps[i]->GetLinkTo(mppSteps[i]->NextStep(kAnyOutput));
}

void EFHAnimSequenceNode::SetTransitionDuration(uint32_t i, float seconds)
{
    if (EFStepLink* link = DefaultLink(i))
        link->mfDuration = seconds;
}

// The bits are stored as play flags without the conversion that BuildSteps applies to resource
// values.
void EFHAnimSequenceNode::SetTransitionType(uint32_t i, uint32_t flags)
{
    if (EFStepLink* link = DefaultLink(i))
        link->muiTransition = flags;
}

// 0 can mean a link of no duration as well as no link at all.
float EFHAnimSequenceNode::GetTransitionDuration(uint32_t i) const
{
    const EFStepLink* link = DefaultLink(i);
    return link != nullptr ? link->mfDuration : 0.0f;
}

uint32_t EFHAnimSequenceNode::GetTransitionType(uint32_t i) const
{
    const EFStepLink* link = DefaultLink(i);
    return link != nullptr ? link->muiTransition : 0;
}
