/*
 * Plays one object's animations: requests build or find nodes and hang them under a root, and a
 * frame update evaluates that tree, a single camera animation and two linked lists of texture and
 * UV matrix animations. Play, PlayState and the blend requests change the tree, while Update walks
 * it and then lets the current sequence or state machine react to what completed. A state change
 * asked for during a looping sequence is only recorded, and the next Update carries it out.
 * Animations and definitions sit in tables that must be sized before entries are added. Methods
 * that start or stop playback finish by recomputing the needs-update status bit, directly or
 * through their caller.
 */
#include "Engine/framework/Animation/EFAnimationMgr.h"
#include "Engine/framework/Animation/EFTextureAnim.h"
#include "Engine/framework/Animation/EFUVMatrixAnim.h"

#include <cmath>
#include <initializer_list>

#include "Engine/framework/Animation/AnimationResources.h"
#include "Engine/framework/Animation/EFGlobalAnimMgr.h"
#include "Engine/framework/Animation/EFHAnimNode.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/ModelInstance/EF3dObj.h"
#include "Libraries/Base/Math/DTLimits.h"

namespace
{
// The top byte of an id selects its kind. Zero means an index into this manager's own animation
// table, the three values below name definitions, and other values are looked up among the shared
// animations.
constexpr uint32_t kKindMask = 0xFF000000u;
constexpr uint32_t kKindStateMachine = 0x51000000u;
constexpr uint32_t kKindSequence = 0x52000000u;
constexpr uint32_t kKindTree = 0x53000000u;
constexpr uint32_t kBlendIdBits = 0xBB000000u;

// Replaces a table with n null entries. Only the old pointer array is freed, not what it pointed
// to, so entries must be removed before resizing. A size of 0 leaves the existing table and count
// as they are.
template <class T>
void SizeTable(T**& table, uint32_t& count, uint32_t n)
{
    if (n == 0)
        return;
    delete[] table;
    table = new T*[n]();
    count = n;
}

// Indexes at or above the table's count are dropped.
template <class T>
void StoreEntry(T** table, uint32_t count, uint32_t index, T* entry)
{
    if (table != nullptr && index < count)
        table[index] = entry;
}

// Deletes an entry and nulls its slot, so a second removal of the same index deletes null, which
// does nothing.
template <class T>
void DeleteEntry(T** table, uint32_t count, uint32_t index)
{
    if (table != nullptr && index < count)
    {
        delete table[index];
        table[index] = nullptr;
    }
}

// A node of the joint-animation tree (leaf, blend, stub or sequence), not null.
bool IsTreeNode(const EFAnim* a)
{
    return a != nullptr && (a->meType == ANIM_TYPE_NODE || a->meType == ANIM_TYPE_BLEND ||
                            a->meType == ANIM_TYPE_STUB || a->meType == ANIM_TYPE_SEQUENCE);
}

// The record of notification 13 of a state with an event: {machine id, 10, 0, address of its words}.
struct EFAnimEventRecordForState
{
    uint32_t muiMachineId;
    uint32_t muiType;
    uint32_t muiZero;
    uint32_t muiWords;
};

// Scratch memory for one evaluation pass, kept on the caller's stack. mBytes must stay declared
// before mWork, because members are initialised in declaration order and mWork is built over the
// buffer.
struct WorkArea
{
    alignas(16) uint8_t mBytes[kAnimWorkMemorySize];
    DTAlignedWorkMemory<1> mWork{mBytes, kAnimWorkMemorySize};
};
}  // namespace

EFAnimationMgr::EFAnimationMgr()
    : muiAnimCount(0),
      mppAnims(nullptr),
      muiTreeCount(0),
      mppTrees(nullptr),
      muiSequenceCount(0),
      mppSequences(nullptr),
      muiStateMachineCount(0),
      mppStateMachines(nullptr),
      muiPendingState(kNoState),
      mucTransitionRequested(0),
      mucCompletionNotified(0),
      mpCurrentStateMachine(nullptr),
      mpCurrentSequence(nullptr),
      mpPreviousSequence(nullptr),
      moRoot(ANIM_TYPE_ROOT),
      mpCameraAnim(nullptr),
      mpTextureAnims(nullptr),
      mpUVMatrixAnims(nullptr),
      muiStatus(0),
      muiUpdateMask(0),
      muiLastPlayFlags(0),
      muiAnimSet(0),
      mpOwner(nullptr)
{
    // The notification manager is static state of EFAnim, shared by all animations, so each
    // manager built sets it again to the same engine registry.
    EFAnim::SetNotificationMgr(EFNotificationMgr::GetEngineRegistry());
    ResetNeedUpdateStatus();
}

EFAnimationMgr::~EFAnimationMgr()
{
    // Sequence nodes belong to these two pointers and may still hang in the tree, so they are
    // stopped and deleted before the root is emptied. Going through the addresses of the members
    // lets the loop null them as well.
    for (EFHAnimSequenceNode** s : {&mpPreviousSequence, &mpCurrentSequence})
    {
        if (*s != nullptr)
        {
            (*s)->Stop();
            delete *s;
            *s = nullptr;
        }
    }
    // Nodes still under the root leave it; local animations belong to the table, the rest to the tree.
    while (EFHAnimBaseNode* child = moRoot.FirstChild())
    {
        EFHAnimBaseNode::StopAnimation(child);
        // A node whose Stop leaves it in place would stay the first child and keep this loop
        // running forever, so it is detached by hand.
        if (child == moRoot.FirstChild())
            child->LeaveParent();
    }
    // Frees the pointer arrays only. Entries are deleted by the Remove methods and, for
    // animations, by Terminate.
    delete[] mppAnims;
    delete[] mppTrees;
    delete[] mppSequences;
    delete[] mppStateMachines;
}

void EFAnimationMgr::SetNbAnims(uint32_t n) { SizeTable(mppAnims, muiAnimCount, n); }
void EFAnimationMgr::SetNbAnimTreesDef(uint32_t n) { SizeTable(mppTrees, muiTreeCount, n); }
void EFAnimationMgr::SetNbAnimSequencesDef(uint32_t n) { SizeTable(mppSequences, muiSequenceCount, n); }
void EFAnimationMgr::SetNbAnimStateMachinesDef(uint32_t n) { SizeTable(mppStateMachines, muiStateMachineCount, n); }

void EFAnimationMgr::AddAnim(EFAnim* anim, uint32_t index) { StoreEntry(mppAnims, muiAnimCount, index, anim); }
void EFAnimationMgr::AddAnimTreeDef(EFAnimTree* tree, uint32_t index) { StoreEntry(mppTrees, muiTreeCount, index, tree); }
void EFAnimationMgr::AddAnimSequenceDef(EFAnimSequenceDef* sequence, uint32_t index)
{
    StoreEntry(mppSequences, muiSequenceCount, index, sequence);
}
void EFAnimationMgr::AddAnimStateMachineDef(EFAnimStateMachine* machine, uint32_t index)
{
    StoreEntry(mppStateMachines, muiStateMachineCount, index, machine);
}

// Stops the animation before deleting it, which takes a playing one out of the tree, the camera
// slot or its list. The index doubles as an id with a zero kind byte, so Stop finds it in the
// local table.
void EFAnimationMgr::RemoveAnim(uint32_t index)
{
    if (index >= muiAnimCount)
        return;
    Stop(index);
    delete mppAnims[index];
    mppAnims[index] = nullptr;
}
void EFAnimationMgr::RemoveAnimTreeDef(uint32_t index) { DeleteEntry(mppTrees, muiTreeCount, index); }
void EFAnimationMgr::RemoveAnimSequenceDef(uint32_t index) { DeleteEntry(mppSequences, muiSequenceCount, index); }
void EFAnimationMgr::RemoveAnimStateMachineDef(uint32_t index)
{
    // The current machine must not outlive its definition; from here on PlayState returns kNoState
    // until another machine is played.
    if (index < muiStateMachineCount && mppStateMachines[index] == mpCurrentStateMachine)
        mpCurrentStateMachine = nullptr;
    DeleteEntry(mppStateMachines, muiStateMachineCount, index);
}

void EFAnimationMgr::Terminate()
{
    // Everything has to leave the tree, the camera slot and the lists first, since those hold
    // pointers to the animations deleted below.
    StopAll();
    for (uint32_t i = 0; i < muiAnimCount; ++i)
    {
        delete mppAnims[i];
    }
    delete[] mppAnims;
    mppAnims = nullptr;
    // With the count at zero, later AddAnim and RemoveAnim calls reject every index instead of
    // touching the freed table.
    muiAnimCount = 0;
}

// Finds an animation by id and, for a local one, merges its loop or one-shot flag into flags. A
// looping resource wins over a caller's one-shot, because MergePlayFlags drops kOneShot once kLoop
// is set. For a shared animation flags stay unchanged.
EFAnim* EFAnimationMgr::GetAnim(uint32_t id, uint32_t& flags) const
{
    if ((id & kKindMask) == 0)
    {
        EFAnim* anim = GetLocalAnim(id);
        if (anim != nullptr)
        {
            const database::JointAnimationResource* r = static_cast<const database::JointAnimationResource*>(anim->mpResource);
            // Only joint and camera animations have their resource read as a joint animation. For
            // other types the cast pointer must not be dereferenced, and they count as one-shot.
            const bool joint = anim->meType == ANIM_TYPE_NODE || anim->meType == ANIM_TYPE_CAMERA;
            flags = MergePlayFlags(flags, joint && r != nullptr && r->muiLoop != 0 ? AnimFlags::kLoop : AnimFlags::kOneShot);
        }
        return anim;
    }
    return EFGlobalAnimMgr::GetInstance().GetGlobalAnim(id);
}

// Returns something that can be put under the root. A shared animation is not placed in the tree
// itself: each request wraps it in a new stub bound to the owner's model, so without an owner or a
// model there is nothing to play and the result is null.
EFAnim* EFAnimationMgr::GetPlayable(uint32_t id, uint32_t& flags) const
{
    if ((id & kKindMask) == 0)
        return GetAnim(id, flags);
    EFGlobalHAnimNode* shared = EFGlobalAnimMgr::GetInstance().GetGlobalAnim(id);
    if (shared == nullptr || mpOwner == nullptr || mpOwner->mpModel == nullptr)
        return nullptr;
    EFHAnimStubNode* stub = new EFHAnimStubNode(shared, mpOwner->mpModel);
    stub->muiOwner = mpOwner->GetUid();
    stub->mpOwnerObject = mpOwner;
    return stub;
}

EFHAnimBaseNode* EFAnimationMgr::AsTreeNode(EFAnim* anim)
{
    return IsTreeNode(anim) ? static_cast<EFHAnimBaseNode*>(anim) : nullptr;
}

// The low 12 bits are the index, so 0x53000002 gives entry 2. The kind byte is not checked here;
// Play and CreateAnimTree switch on it before calling.
EFAnimTree* EFAnimationMgr::GetAnimTreeDef(uint32_t id) const
{
    const uint32_t i = id & 0xFFFu;
    return i < muiTreeCount ? mppTrees[i] : nullptr;
}
EFAnimSequenceDef* EFAnimationMgr::GetAnimSequenceDef(uint32_t id) const
{
    const uint32_t i = id & 0xFFFu;
    return i < muiSequenceCount ? mppSequences[i] : nullptr;
}
EFAnimStateMachine* EFAnimationMgr::GetAnimStateMachineDef(uint32_t id) const
{
    const uint32_t i = id & 0xFFFu;
    return i < muiStateMachineCount ? mppStateMachines[i] : nullptr;
}

// Joins two flag sets while keeping loop and one-shot exclusive: one-shot merged with loop gives
// loop, whichever side it came from.
uint32_t EFAnimationMgr::MergePlayFlags(uint32_t a, uint32_t b)
{
    const uint32_t f = a | b;
    return (f & AnimFlags::kLoop) != 0 ? f & ~AnimFlags::kOneShot : f;
}

// Maps the transition type of a state machine to a play flag. Type 3 becomes a cross-fade, 1 and 2
// become pose transitions, and any other type, 0 included, means an immediate cut.
uint32_t EFAnimationMgr::ConvertTransitionResToDefine(uint32_t type)
{
    switch (type)
    {
    case 1: return AnimFlags::kPoseTransition1;
    case 2: return AnimFlags::kPoseTransition2;
    case 3: return AnimFlags::kCrossFade;
    default: return 0;
    }
}

uint32_t EFAnimationMgr::GetPlayingGroups() const
{
    uint32_t bits = 0;
    for (const EFHAnimBaseNode* c = moRoot.FirstChild(); c != nullptr; c = c->NextSibling())
        bits |= GetPlayingGroups(c);
    return bits;
}

// Collects the joint groups of the leaves in a subtree as bits. Group n up to 30 sets bit n, so
// group 3 gives 0x8; a higher number sets bit 15, which group 15 also uses. Blends and stubs add
// no bit themselves, only those of their children.
uint32_t EFAnimationMgr::GetPlayingGroups(const EFHAnimBaseNode* node) const
{
    uint32_t bits = 0;
    if (node->meType == ANIM_TYPE_NODE)
        bits = node->muiJointGroup <= 30 ? 1u << node->muiJointGroup : 0x8000u;
    for (const EFHAnimBaseNode* c = node->FirstChild(); c != nullptr; c = c->NextSibling())
        bits |= GetPlayingGroups(c);
    return bits;
}

// Looks at the top nodes only. PlayHAnim uses the result as the tree that a new animation on the
// same model has to replace.
EFHAnimBaseNode* EFAnimationMgr::Find3dObjAnimRootNode(const EF3dObj* model) const
{
    for (EFHAnimBaseNode* c = moRoot.FirstChild(); c != nullptr; c = c->NextSibling())
    {
        if (c->mp3dObj == model)
            return c;
    }
    return nullptr;
}

// Stops the node before the delete so that it has left the tree by then. Callers must not use a
// pointer to the current sequence afterwards.
void EFAnimationMgr::DisposeSequence()
{
    if (mpCurrentSequence != nullptr)
    {
        mpCurrentSequence->Stop();
        delete mpCurrentSequence;
        mpCurrentSequence = nullptr;
    }
}

// Child position carries meaning: StopHAnim and PlayBlend treat the first and second child of a
// blend differently, so a replacement has to go where its predecessor was.
void EFAnimationMgr::PlaceUnder(EFHAnimBaseNode* parent, EFHAnimBaseNode* node, bool first)
{
    if (first)
        parent->AddChild(node);
    else
        parent->AddChildInSecondPosition(node);
}

// Starts whatever the id names and returns 1, or 0 when nothing was found or built. The current
// state machine and sequence are dropped first, even if the new id turns out to be unknown, so a
// following PlayState works only when this call started a state machine.
uint32_t EFAnimationMgr::Play(uint32_t id, uint32_t flags, float blendTime)
{
    mpCurrentStateMachine = nullptr;
    DisposeSequence();
    EFAnim* anim = nullptr;
    switch (id & kKindMask)
    {
    case kKindStateMachine:
        if (EFAnimStateMachine* machine = GetAnimStateMachineDef(id))
        {
            mpCurrentStateMachine = machine;
            // The initial state is entered without a previous state, hence no transition, no input
            // step (0xFFFFFFFF) and no state notification. The state is set before Create, which
            // is given the machine's current state.
            machine->SetCurrentState(machine->GetInitialState());
            machine->SetAnimSet(muiAnimSet);
            uint32_t out = 0;
            uint32_t child = 0;
            anim = machine->Create(machine->GetCurrentState(), flags, 0xFFFFFFFFu, out, &child);
            flags = MergePlayFlags(flags, out);
        }
        break;
    case kKindSequence:
        if (EFAnimSequenceDef* sequence = GetAnimSequenceDef(id))
        {
            // The node is both the current sequence and the node placed in the tree below.
            // mpCurrentSequence owns it, and DisposeSequence deletes it.
            mpCurrentSequence = sequence->CreateNode(0xFFFFFFFFu, flags);
            anim = mpCurrentSequence;
        }
        break;
    case kKindTree:
        if (EFAnimTree* tree = GetAnimTreeDef(id))
        {
            uint32_t out = 0;
            anim = tree->Create(flags, out);
            flags = MergePlayFlags(flags, out);
        }
        break;
    default:
        anim = GetPlayable(id, flags);
        break;
    }
    muiLastPlayFlags = flags;
    uint32_t result = 0;
    if (anim != nullptr)
    {
        switch (anim->meType)
        {
        case ANIM_TYPE_NODE:
        case ANIM_TYPE_BLEND:
        case ANIM_TYPE_STUB:
        case ANIM_TYPE_SEQUENCE:
            result = PlayHAnim(static_cast<EFHAnimBaseNode*>(anim), flags, blendTime);
            break;
        case ANIM_TYPE_CAMERA:
            // One camera animation plays at a time, so the previous one is stopped before the slot
            // is reused.
            if (mpCameraAnim != nullptr)
                mpCameraAnim->Stop();
            mpCameraAnim = anim;
            anim->Play(flags);
            result = 1;
            break;
        case ANIM_TYPE_TEXTURE:
            StopTextureAnim(static_cast<EFTextureAnim*>(anim));
            AddPlayingTextureAnim(static_cast<EFTextureAnim*>(anim));
            anim->Play(flags);
            result = 1;
            break;
        case ANIM_TYPE_UV_MATRIX:
            StopUVMatrixAnim(static_cast<EFUVMatrixAnim*>(anim));
            AddPlayingUVMatrixAnim(static_cast<EFUVMatrixAnim*>(anim));
            anim->Play(flags);
            result = 1;
            break;
        default:
            result = 1;
            break;
        }
    }
    ResetNeedUpdateStatus();
    return result;
}

// Puts node at the top of the tree for its model. If another tree plays on that model, the flags
// decide: cross-fade keeps both running under a blend, a pose transition blends from the old
// tree's last pose, and anything else cuts. Returns 0 only for a null node.
uint32_t EFAnimationMgr::PlayHAnim(EFHAnimBaseNode* node, uint32_t flags, float blendTime)
{
    if (node == nullptr)
        return 0;
    // A node that is still playing could end up as both the old and the new side of a cross-fade,
    // so the fade becomes a transition from a captured pose.
    if (!node->IsStopped() && (flags & AnimFlags::kCrossFade) != 0)
        flags = (flags & ~AnimFlags::kCrossFade) | AnimFlags::kPoseTransition2;
    EFHAnimBaseNode* existing = Find3dObjAnimRootNode(node->mp3dObj);
    EFHAnimBaseNode* top = node;
    if (existing != nullptr && existing != node)
    {
        existing->LeaveParent();
        // Cross-fading needs both sides in the same joint group. With different groups and no pose
        // transition flag the old tree is simply stopped in the last branch.
        if (existing->muiJointGroup == node->muiJointGroup && (flags & AnimFlags::kCrossFade) != 0)
        {
            top = new EFHAnimBlendNode(*existing, *node, blendTime);
            top->ChangeAnimState(AnimFlags::kCrossFade, EF_CHANGE_SET, true);
        }
        else if ((flags & (AnimFlags::kPoseTransition1 | AnimFlags::kPoseTransition2)) != 0)
        {
            top = CreateInterpolationNode(existing, node, flags, blendTime);
            top->mpResource = node->mpResource;
        }
        else
        {
            EFHAnimBaseNode::StopAnimation(existing);
        }
    }
    else
    {
        // Either nothing plays on this model or node itself is its top node. A replay is stopped
        // so that it starts afresh, and without another tree there is nothing to transition from.
        if (existing != nullptr)
            existing->Stop();
        flags &= ~AnimFlags::kTransitionMask;
    }
    top->LeaveParent();
    moRoot.AddChild(top);
    // Drops the output held from earlier playing. UpdateHierarchy below computes a pose at once,
    // so the model does not wait for the next frame.
    top->mTransfoOutput.Release();
    // The new animation is started, not top: when top is a blend, node is one of its inputs.
    node->Play(flags);
    UpdateHierarchy();
    return 1;
}

void EFAnimationMgr::Stop(uint32_t id)
{
    uint32_t flags = 0;
    EFAnim* anim = GetAnim(id, flags);  // definitions' ids name no shared animation
    if (anim != nullptr && !anim->IsStopped())
    {
        switch (anim->meType)
        {
        // The id names the shared node, but what hangs in this tree is a stub, so the stub that
        // refers to it is the one to stop.
        case ANIM_TYPE_GLOBAL:
            // Only a stub that is a top node is found.
            for (EFHAnimBaseNode* c = moRoot.FirstChild(); c != nullptr; c = c->NextSibling())
            {
                if (c->meType == ANIM_TYPE_STUB && static_cast<EFHAnimStubNode*>(c)->GetShared() == anim)
                {
                    StopHAnim(c);
                    break;
                }
            }
            break;
        case ANIM_TYPE_NODE:
            StopHAnim(static_cast<EFHAnimBaseNode*>(anim));
            break;
        case ANIM_TYPE_CAMERA:
            // A camera animation that is not in the slot is left alone; clearing the slot for it
            // would drop the one that is playing.
            if (anim == mpCameraAnim)
            {
                anim->Stop();
                mpCameraAnim = nullptr;
            }
            break;
        case ANIM_TYPE_TEXTURE:
            StopTextureAnim(static_cast<EFTextureAnim*>(anim));
            break;
        case ANIM_TYPE_UV_MATRIX:
            StopUVMatrixAnim(static_cast<EFUVMatrixAnim*>(anim));
            break;
        default:
            break;
        }
    }
    ResetNeedUpdateStatus();
}

// Stops a node and repairs the tree around it. Outside a blend the node just stops. Inside one,
// the blend loses an input, so a survivor is chosen, the blend that no longer makes sense is
// stopped, and the survivor takes its place.
void EFAnimationMgr::StopHAnim(EFHAnimBaseNode* node)
{
    EFHAnimBaseNode* parent = node != nullptr ? node->Parent() : nullptr;
    if (parent == nullptr || parent == &moRoot || parent->meType != ANIM_TYPE_BLEND)
    {
        EFHAnimBaseNode::StopAnimation(node);
        return;
    }
    EFHAnimBlendNode* blend = static_cast<EFHAnimBlendNode*>(parent);
    const uint32_t mode = blend->GetMode();
    EFHAnimBaseNode* survivor = nullptr;
    EFHAnimBaseNode* replaced = nullptr;
    if (mode == EFHAnimBlendNode::kCrossFade && blend->FirstChild() == node)
    {
        survivor = node->NextSibling();
        replaced = blend;
    }
    else if (mode == EFHAnimBlendNode::kPoseBlend || mode == EFHAnimBlendNode::kCrossFade)
    {
        // Here the whole blend ends with the node, so the survivor has to come from one level up.
        // In outer(inner(a, b), c) with inner a cross-fade, stopping b removes inner, and c takes
        // the place of outer. Without an outer blend nothing survives.
        EFHAnimBaseNode* grand = blend->Parent();
        if (grand != nullptr && grand->meType == ANIM_TYPE_BLEND)
        {
            survivor = grand->FirstChild() == blend ? blend->NextSibling() : grand->FirstChild();
            replaced = grand;
        }
        else
        {
            EFHAnimBaseNode::StopAnimation(blend);
            return;
        }
    }
    else
    {
        // In the remaining modes the two inputs are independent, so the other child carries on
        // alone.
        survivor = blend->FirstChild() == node ? node->NextSibling() : blend->FirstChild();
        replaced = blend;
    }
    // Parent and position are read while the blend is still linked; after StopAnimation they can
    // no longer be relied on.
    EFHAnimBaseNode* above = replaced->Parent();
    const bool first = above == nullptr || above->FirstChild() == replaced;
    // Taken out before its blend is stopped, so that it is not part of the subtree being torn
    // down.
    if (survivor != nullptr)
        survivor->LeaveParent();
    EFHAnimBaseNode::StopAnimation(replaced);
    if (survivor != nullptr && above != nullptr)
    {
        PlaceUnder(above, survivor, first);
        // The output was filled while the node fed a blend; it is dropped so that the next update
        // produces it for the new place.
        survivor->mTransfoOutput.Release();
    }
}

void EFAnimationMgr::StopAll()
{
    while (EFHAnimBaseNode* child = moRoot.FirstChild())
    {
        EFHAnimBaseNode::StopAnimation(child);
        if (child == moRoot.FirstChild())
            child->LeaveParent();  // a node whose Stop keeps it in place must still leave the root
    }
    if (mpCameraAnim != nullptr)
    {
        mpCameraAnim->Stop();
        mpCameraAnim = nullptr;
    }
    while (EFTextureAnim* a = mpTextureAnims)
    {
        // The head moves on and the link is cleared before Stop, so the list stays consistent
        // while the animation shuts down.
        mpTextureAnims = a->mpManagerNext;
        a->mpManagerNext = nullptr;
        a->Stop();
    }
    while (EFUVMatrixAnim* a = mpUVMatrixAnims)
    {
        mpUVMatrixAnims = a->mpManagerNext;
        a->mpManagerNext = nullptr;
        a->Stop();
    }
    ResetNeedUpdateStatus();
}

namespace
{
// Unlinks anim from a list linked through mpManagerNext; false when it is not in it.
template <class A>
bool UnlinkFrom(A*& head, A* anim)
{
    // Walks the links rather than the nodes, so removing the head needs no special case.
    for (A** link = &head; *link != nullptr; link = &(*link)->mpManagerNext)
    {
        if (*link == anim)
        {
            *link = anim->mpManagerNext;
            anim->mpManagerNext = nullptr;
            return true;
        }
    }
    return false;
}
}  // namespace

void EFAnimationMgr::StopTextureAnim(EFTextureAnim* anim)
{
    // A stopped animation is left untouched, which also makes a call for one that was never played
    // harmless.
    if (anim == nullptr || anim->IsStopped())
        return;
    UnlinkFrom(mpTextureAnims, anim);
    anim->Stop();
}

void EFAnimationMgr::StopUVMatrixAnim(EFUVMatrixAnim* anim)
{
    if (anim == nullptr || anim->IsStopped())
        return;
    UnlinkFrom(mpUVMatrixAnims, anim);
    anim->Stop();
}

// Adds anim at the head of the list and keeps at most one animation per model and material: an
// older one with the same pair is stopped.
void EFAnimationMgr::AddPlayingTextureAnim(EFTextureAnim* anim)
{
    for (EFTextureAnim* a = mpTextureAnims; a != nullptr; a = a->mpManagerNext)
    {
        if (a != anim && a->GetModel() == anim->GetModel() && a->GetMaterial() == anim->GetMaterial())
        {
            UnlinkFrom(mpTextureAnims, a);
            a->Stop();
            // Leaving the loop is required as well as enough: UnlinkFrom has cleared a's link, and
            // by the rule above there is no second match.
            break;
        }
    }
    // Removes anim if it is already linked. Pushing a linked head again would make it point to
    // itself, and Update would loop forever.
    UnlinkFrom(mpTextureAnims, anim);
    anim->mpManagerNext = mpTextureAnims;
    mpTextureAnims = anim;
}

// Works like the texture list, but the pair that must be unique is the model and the animation's
// key.
void EFAnimationMgr::AddPlayingUVMatrixAnim(EFUVMatrixAnim* anim)
{
    for (EFUVMatrixAnim* a = mpUVMatrixAnims; a != nullptr; a = a->mpManagerNext)
    {
        if (a != anim && a->GetModel() == anim->GetModel() && a->GetKey() == anim->GetKey())
        {
            UnlinkFrom(mpUVMatrixAnims, a);
            a->Stop();
            break;
        }
    }
    UnlinkFrom(mpUVMatrixAnims, anim);
    anim->mpManagerNext = mpUVMatrixAnims;
    mpUVMatrixAnims = anim;
}

uint32_t EFAnimationMgr::GetCurrentState() const
{
    return mpCurrentStateMachine != nullptr ? mpCurrentStateMachine->GetCurrentState() : kNoState;
}

const char* EFAnimationMgr::GetAnimTreeName(uint32_t id) const
{
    const EFAnimTree* d = GetAnimTreeDef(id);
    return d != nullptr ? d->GetName() : nullptr;
}
const char* EFAnimationMgr::GetAnimSequenceName(uint32_t id) const
{
    const EFAnimSequenceDef* d = GetAnimSequenceDef(id);
    return d != nullptr ? d->GetName() : nullptr;
}
const char* EFAnimationMgr::GetAnimStateMachineName(uint32_t id) const
{
    const EFAnimStateMachine* d = GetAnimStateMachineDef(id);
    return d != nullptr ? d->GetName() : nullptr;
}

// An unknown tree reads as 0.0, the same as a value that is really zero. Only the low 12 bits of
// value are used as the index.
float EFAnimationMgr::GetExposedValue(uint32_t tree, uint32_t value) const
{
    const EFAnimTree* d = GetAnimTreeDef(tree);
    return d != nullptr ? d->GetExposedValue(value & 0xFFFu) : 0.0f;
}

void EFAnimationMgr::SetExposedValue(uint32_t tree, uint32_t value, float v)
{
    if (EFAnimTree* d = GetAnimTreeDef(tree))
        d->SetExposedValue(value & 0xFFFu, v);
}

// Builds a node without placing or playing it. Sequences and state machines are refused with null,
// so they cannot be nested through this call; tree definitions and plain animations work as in
// Play.
EFAnim* EFAnimationMgr::CreateAnimTree(uint32_t id, uint32_t& flags)
{
    switch (id & kKindMask)
    {
    case kKindTree:
        if (EFAnimTree* tree = GetAnimTreeDef(id))
        {
            uint32_t out = 0;
            EFAnim* node = tree->Create(flags, out);
            flags = MergePlayFlags(flags, out);
            return node;
        }
        return nullptr;
    case kKindSequence:
    case kKindStateMachine:
        return nullptr;
    default:
        return GetPlayable(id, flags);
    }
}

// Called while a state machine builds a state. The current sequence is retired rather than
// deleted, because its node may still hang in the tree and PlayHAnim needs it for the transition.
// It is deleted on the next call or in the destructor, so two sequence nodes at most are alive.
// The retirement happens for any id, even when the new state is no sequence; inputStep matters
// only for sequences.
EFAnim* EFAnimationMgr::CreateAnimSequence(uint32_t id, uint32_t inputStep, uint32_t& flags)
{
    if (mpPreviousSequence != nullptr)
    {
        mpPreviousSequence->Stop();
        delete mpPreviousSequence;
    }
    mpPreviousSequence = mpCurrentSequence;
    mpCurrentSequence = nullptr;
    if ((id & kKindMask) == kKindSequence)
    {
        EFAnimSequenceDef* sequence = GetAnimSequenceDef(id);
        mpCurrentSequence = sequence != nullptr ? sequence->CreateNode(inputStep, flags) : nullptr;
        return mpCurrentSequence;
    }
    return CreateAnimTree(id, flags);
}

// Sends one change twice: as STATE_PLAY under key, for listeners to a single state, and as
// STATE_UPDATE under the owner, for listeners to all of them. PlayState passes the entered state
// as key and FollowStateMachine the left one. A missing side is kNoState: completing state 0 sends
// {0, kNoState}.
void EFAnimationMgr::NotifyState(uint32_t key, uint32_t left, uint32_t entered) const
{
    EFNotificationMgr* registry = EFAnim::GetNotificationMgr();
    if (registry == nullptr)
        return;
    uint32_t data[2] = {left, entered};
    const uint32_t owner = mpOwner != nullptr ? mpOwner->GetUid() : 0;
    registry->Notify(EF_NOTIFY_ANIMMGR_STATE_PLAY, owner, key, data, false);
    registry->Notify(EF_NOTIFY_ANIMMGR_STATE_UPDATE, owner, owner, data, false);
}

// Requests a state of the current machine and returns the id of the child that was started,
// kStateDeferred if the switch has to wait, or kNoState if it failed. Additive states are layered
// over what plays, while other states replace it.
uint32_t EFAnimationMgr::PlayState(uint32_t state, uint32_t flags)
{
    uint32_t result = kNoState;
    EFAnimStateMachine* machine = mpCurrentStateMachine;
    EFAnimStateInfo next;
    if (machine == nullptr || !machine->GetStateInfo(state, next))
        return result;
    // Allows one completion notification again for what this request starts.
    mucCompletionNotified = 0;
    // An additive state never becomes the current state: SetCurrentState is not called and no
    // notification is sent, so completion and transitions still refer to the state underneath.
    if (next.muiType == EFAnimStateInfo::kAdditive)
    {
        EFHAnimBaseNode* base = moRoot.FirstChild();
        flags |= AnimFlags::kOneShot;
        machine->SetAnimSet(muiAnimSet);
        EFAnim* built = machine->Create(state, flags, 0xFFFFFFFFu, flags, &result);
        if (base == nullptr || !IsTreeNode(built))
        {
            // Nothing to layer over (or nothing built): the request plays nothing.
            return built == nullptr || base == nullptr ? kNoState : result;
        }
        EFBlendParams request;
        request.mfTransition = next.mfFadeIn;
        request.mfWeight = next.mfWeight;
        request.mfFadeOut = next.mfFadeOut;
        request.mfSoundThreshold = next.mfSoundThreshold;
        EFHAnimBaseNode* node = static_cast<EFHAnimBaseNode*>(built);
        // The new blend takes the present top node and the additive node as its inputs and then
        // becomes the top node itself.
        EFHAnimBlendNode* layer = new EFHAnimBlendNode(*base, *node, flags, &request, nullptr);
        moRoot.AddChild(layer);
        node->Play(flags);
        ResetNeedUpdateStatus();
        return result;
    }
    // A looping sequence must first be told which step to leave by, so the switch is left to
    // FollowStateMachine in the next Update. One request is stored, and a later one overwrites it.
    if (mpCurrentSequence != nullptr && mpCurrentSequence->IsLooping())
    {
        muiPendingState = state;
        mucTransitionRequested = 1;
        return kStateDeferred;
    }
    // The old state has to be read before SetCurrentState, since both the transition and the input
    // step depend on the pair. Going from 1 to 3 in a machine that numbers its inputs from * 10 +
    // to enters the sequence by step 13.
    const uint32_t old = machine->GetCurrentState();
    const EFAnimTransition transition = machine->GetTransitionTo(old, state);
    // The old state's sound stops and the new one's plays on the owner's sound manager; objects get one
    // with the sound framework.
    flags |= ConvertTransitionResToDefine(transition.muiType) | AnimFlags::kOneShot;
    machine->SetCurrentState(state);
    machine->SetAnimSet(muiAnimSet);
    const uint32_t input = machine->GetStateInput(old, state);
    EFAnim* built = machine->Create(state, flags, input, flags, &result);
    muiLastPlayFlags = flags;
    if (IsTreeNode(built))
    {
        // Listeners hear about the state before it is played, and the state's own event follows
        // after the play. States whose first event word is 0 send no event.
        NotifyState(state, kNoState, state);
        PlayHAnim(static_cast<EFHAnimBaseNode*>(built), flags, transition.mfDuration);
        if (next.mauiEventWords[0] != 0 && EFAnim::GetNotificationMgr() != nullptr)
        {
            uint32_t words[3] = {next.mauiEventWords[0], next.mauiEventWords[1], 0};
            EFAnimEventRecordForState record = {machine->GetId(), 10, 0, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(words))};
            const uint32_t owner = mpOwner != nullptr ? mpOwner->GetUid() : 0;
            EFAnim::GetNotificationMgr()->Notify(EF_NOTIFY_ANIM_EVENT, owner, owner, &record, false);
        }
    }
    else
    {
        // Create may have filled in a child id even though it returned no tree node, so the
        // failure is made explicit.
        result = kNoState;
    }
    ResetNeedUpdateStatus();
    return result;
}

// Runs after a top node was evaluated. With a current sequence it ends the sequence once it
// completes or a switch was requested, then performs the pending switch. Without one it reports
// the completion of the current state.
void EFAnimationMgr::FollowStateMachine(EFHAnimBaseNode* child, float dt, uint32_t clipped, DTAlignedWorkMemory<1>& work)
{
    if (mpCurrentSequence != nullptr)
    {
        // A request cuts short only a node that loops; a one-shot node is left to finish, and the
        // switch happens when it completes.
        const bool requested = mucTransitionRequested != 0 && (child->muiPlayFlags & AnimFlags::kLoop) != 0;
        if (!child->IsCompleted() && !requested)
            return;
        mucTransitionRequested = 0;
        EFAnimStateMachine* machine = mpCurrentStateMachine;
        const uint32_t pending = muiPendingState;
        // The sequence is told its exit step while it still exists: leaving 3 for 0 with outputs
        // numbered from * 10 + to passes 30. The dispose below may delete child, so child must not
        // be used after it.
        if (pending != kNoState && machine != nullptr)
            mpCurrentSequence->NextStep(machine->GetStateOutput(machine->GetCurrentState(), pending));
        DisposeSequence();
        // Without a pending state the sequence has just ended and nothing follows it.
        if (pending == kNoState || machine == nullptr)
            return;
        const uint32_t left = machine->GetCurrentState();
        const EFAnimTransition transition = machine->GetTransitionTo(left, pending);
        uint32_t flags = ConvertTransitionResToDefine(transition.muiType) | AnimFlags::kOneShot;
        machine->SetCurrentState(pending);
        const uint32_t input = machine->GetStateInput(left, pending);
        uint32_t child = 0;
        EFAnim* built = machine->Create(pending, flags, input, flags, &child);
        muiLastPlayFlags = flags;
        // Cleared so that a later sequence does not repeat this switch when it completes.
        muiPendingState = kNoState;
        if (IsTreeNode(built))
        {
            NotifyState(left, left, pending);
            EFHAnimBaseNode* node = static_cast<EFHAnimBaseNode*>(built);
            PlayHAnim(node, flags, transition.mfDuration);
            // The new tree was added after the old one had been evaluated, so it gets its update
            // here and the frame does not go by without it.
            Evaluate(moRoot.FirstChild(), dt, clipped, work);
        }
        return;
    }
    // The flag keeps this to one report, as a completed node would otherwise be reported in every
    // later frame. PlayState clears it.
    if (mpCurrentStateMachine != nullptr && child->IsCompleted() && mucCompletionNotified == 0)
    {
        mucCompletionNotified = 1;
        const uint32_t state = mpCurrentStateMachine->GetCurrentState();
        NotifyState(state, state, kNoState);
    }
}

// Common start of the blend requests. State machine and sequence are dropped even when the request
// then fails; the result is null unless index names a joint leaf in the local table.
EFHAnimBaseNode* EFAnimationMgr::BeginBlendRequest(uint32_t index, uint32_t flags)
{
    muiLastPlayFlags = flags;
    mpCurrentStateMachine = nullptr;
    DisposeSequence();
    EFAnim* anim = (index & kKindMask) == 0 ? GetLocalAnim(index) : nullptr;
    return anim != nullptr && anim->meType == ANIM_TYPE_NODE ? static_cast<EFHAnimBaseNode*>(anim) : nullptr;
}

// Adds an animation beside what plays on the same model. A node of the same joint group is
// replaced where it stands, a node of another group is layered with the new one under a blend, and
// otherwise the animation becomes a top node.
uint32_t EFAnimationMgr::PlayBlend(uint32_t index, uint32_t flags, float blendTime, const EFBlendParams* request)
{
    EFHAnimBaseNode* node = BeginBlendRequest(index, flags);
    if (node == nullptr)
        return 0;
    if (!node->IsStopped() && (flags & AnimFlags::kCrossFade) != 0)
        flags = (flags & ~AnimFlags::kCrossFade) | AnimFlags::kPoseTransition2;
    EFHAnimBaseNode* same = FindSameGroupNode(node, moRoot.FirstChild());
    if (same != nullptr)
    {
        EFHAnimBaseNode* parent = same->Parent();
        // Parent and position are noted before the node leaves, so that its replacement can go to
        // the same spot.
        const bool first = parent == nullptr || parent->FirstChild() == same;
        if (parent != nullptr && parent->meType == ANIM_TYPE_BLEND)
        {
            EFHAnimBlendNode* blend = static_cast<EFHAnimBlendNode*>(parent);
            blend->ChangeBlendParams(request);
            if (blend->GetMode() == EFHAnimBlendNode::kCrossFade || !first)
            {
                // The blend must live long enough for the new animation and its fade-out: 2 s with
                // the default 0.1 s gives 2.1 s. The lifetime is only ever extended here, so a
                // blend that was to last longer keeps its time.
                const float life = (request != nullptr ? request->mfFadeOut : 0.1f) + node->mfDuration;
                if (life > blend->GetTimeToLive())
                    blend->SetTimeToLive(life);
            }
        }
        // If the animation found is the requested one, it keeps its place and is only played again
        // below.
        if (same != node)
        {
            same->LeaveParent();
            EFHAnimBaseNode* top = node;
            if ((flags & AnimFlags::kTransitionMask) != 0)
                top = CreateInterpolationNode(same, node, flags, blendTime);
            else
                EFHAnimBaseNode::StopAnimation(same);
            top->LeaveParent();
            PlaceUnder(parent != nullptr ? parent : &moRoot, top, first);
        }
    }
    else
    {
        // Nothing of this joint group is playing, so there is no pose to make a transition from.
        flags &= ~AnimFlags::kTransitionMask;
        EFHAnimBaseNode* diff = FindDiffGroupNode(node, moRoot.FirstChild());
        if (diff != nullptr)
        {
            // Read before the blend is built, because diff becomes an input of the blend and its
            // parent changes.
            EFHAnimBaseNode* parent = diff->Parent() != nullptr ? diff->Parent() : &moRoot;
            EFHAnimBlendNode* layer = new EFHAnimBlendNode(*diff, *node, flags, request, nullptr);
            parent->AddChild(layer);
        }
        else
        {
            node->LeaveParent();
            moRoot.AddChild(node);
        }
    }
    node->mTransfoOutput.Release();
    node->Play(flags);
    UpdateHierarchy();
    ResetNeedUpdateStatus();
    return 1;
}

// Layers an animation over one chosen node of the tree, which is given by blend id or local index.
// It fails with 0 if the target is not in the tree or is the animation itself. The pose is not
// refreshed here; EndBlendConnect does that.
uint32_t EFAnimationMgr::PlayBlendConnect(uint32_t index, uint32_t targetId, uint32_t flags, const EFBlendParams* request)
{
    EFHAnimBaseNode* node = BeginBlendRequest(index, flags);
    if (node == nullptr)
        return 0;
    EFHAnimBaseNode* target = nullptr;
    // Any bit of the 0xBB000000 pattern marks a blend node's id; without one the id is a local
    // index.
    if ((targetId & kBlendIdBits) != 0)
    {
        target = FindBlendNode(moRoot.FirstChild(), targetId);
    }
    else if (EFAnim* t = GetLocalAnim(targetId))
    {
        target = t->meType == ANIM_TYPE_NODE ? static_cast<EFHAnimBaseNode*>(t) : nullptr;
    }
    if (target == nullptr || target->Parent() == nullptr || target == node)
        return 0;
    EFHAnimBaseNode* parent = target->Parent();
    const bool first = parent->FirstChild() == target;
    // The new blend and the new animation take over the target's transition flags and not those of
    // the request, since they step into the target's place.
    const uint32_t transition = target->muiPlayFlags & AnimFlags::kTransitionMask;
    EFHAnimBlendNode* layer = new EFHAnimBlendNode(*target, *node, flags, request, nullptr);
    layer->ChangeAnimState(transition, EF_CHANGE_SET, true);
    PlaceUnder(parent, layer, first);
    node->Play((flags & ~AnimFlags::kTransitionMask) | transition);
    ResetNeedUpdateStatus();
    return 1;
}

void EFAnimationMgr::ChangeBlendParam(const EFBlendParams& request)
{
    // The cast holds because FindBlendNode returns nothing but blend nodes.
    if (EFHAnimBaseNode* blend = FindBlendNode(moRoot.FirstChild(), request.muiId))
        static_cast<EFHAnimBlendNode*>(blend)->ChangeBlendParams(&request);
}

void EFAnimationMgr::EndBlendConnect()
{
    // While this bit is set UpdateHierarchy returns at once, so it has to be cleared first for the
    // refresh below to happen.
    muiStatus &= ~kStatusBlendConnect;
    UpdateHierarchy();
}

// Builds a blend from a captured pose of old to the running node. The caller must have detached
// old, which is stopped here. flags is changed in place, so the caller plays node with the
// transition really used.
EFHAnimBlendNode* EFAnimationMgr::CreateInterpolationNode(EFHAnimBaseNode* old, EFHAnimBaseNode* node, uint32_t& flags,
                                                         float blendTime)
{
    // A cross-fade needs two running inputs, and here the old side is only a pose.
    if ((flags & AnimFlags::kCrossFade) != 0)
        flags = (flags & ~AnimFlags::kCrossFade) | AnimFlags::kPoseTransition2;
    WorkArea area;
    // Evaluates old with a zero time step so that the captured pose is up to date. As old is
    // detached, it does not pass its hierarchy on to the model.
    UpdateHierarchyAnimNode(old, area.mWork);
    DTAttrib<DTAnimTransfo> pose = old->mTransfoOutput;
    DTAttrib<EFAnimTranslatedPrim> prims = old->mPrimOutput;
    // Ownership of the buffers moves to the local copies: without clearing the flag, stopping old
    // below could free the pose that the blend starts from.
    old->mTransfoOutput.muiFlags &= ~DTAttrib<DTAnimTransfo>::kOwned;
    old->mPrimOutput.muiFlags &= ~DTAttrib<EFAnimTranslatedPrim>::kOwned;
    node->LeaveParent();
    EFHAnimBlendNode* blend = new EFHAnimBlendNode(*node, pose, prims, blendTime);
    EFHAnimBaseNode::StopAnimation(old);
    blend->ChangeAnimState(flags & (AnimFlags::kPoseTransition1 | AnimFlags::kPoseTransition2), EF_CHANGE_SET, true);
    pose.Release();
    prims.Release();
    return blend;
}

// Checks all siblings before going down a level, so the match nearest the start wins within a
// branch. A null start gives null, which ends the recursion.
EFHAnimBaseNode* EFAnimationMgr::FindBlendNode(EFHAnimBaseNode* start, uint32_t blendId) const
{
    for (EFHAnimBaseNode* n = start; n != nullptr; n = n->NextSibling())
    {
        if (n->meType == ANIM_TYPE_BLEND && n->muiId == blendId)
            return n;
    }
    for (EFHAnimBaseNode* n = start; n != nullptr; n = n->NextSibling())
    {
        if (EFHAnimBaseNode* found = FindBlendNode(n->FirstChild(), blendId))
            return found;
    }
    return nullptr;
}

// Searches depth first for a node with the same model and joint group. Blends are passed over but
// their children are searched, so the result is a node that PlayBlend can replace.
EFHAnimBaseNode* EFAnimationMgr::FindSameGroupNode(const EFHAnimBaseNode* reference, EFHAnimBaseNode* start) const
{
    for (EFHAnimBaseNode* n = start; n != nullptr; n = n->NextSibling())
    {
        if (n->meType != ANIM_TYPE_BLEND && n->muiJointGroup == reference->muiJointGroup && n->mp3dObj == reference->mp3dObj)
            return n;
        if (EFHAnimBaseNode* found = FindSameGroupNode(reference, n->FirstChild()))
            return found;
    }
    return nullptr;
}

// The counterpart for another joint group on the same model. Blends do count here, so a whole
// blend can be found and layered over.
EFHAnimBaseNode* EFAnimationMgr::FindDiffGroupNode(const EFHAnimBaseNode* reference, EFHAnimBaseNode* start) const
{
    for (EFHAnimBaseNode* n = start; n != nullptr; n = n->NextSibling())
    {
        if (n->muiJointGroup != reference->muiJointGroup && n->mp3dObj == reference->mp3dObj)
            return n;
        if (EFHAnimBaseNode* found = FindDiffGroupNode(reference, n->FirstChild()))
            return found;
    }
    return nullptr;
}

// Advances everything by dt, in the order joints, camera, textures, UV matrices. Skip bits leave a
// part out altogether, while clip bits still advance it through ClippedUpdate. The camera has no
// bit of its own.
void EFAnimationMgr::Update(float dt)
{
    if (muiUpdateMask == (kSkipJoints | kSkipUVMatrix | kSkipTexture) || (muiStatus & kStatusPaused) != 0)
        return;
    WorkArea area;
    if ((muiUpdateMask & kSkipJoints) == 0)
    {
        const uint32_t clipped = (muiUpdateMask & kClipJoints) != 0 ? 1 : 0;
        for (EFHAnimBaseNode* c = moRoot.FirstChild(); c != nullptr;)
        {
            // Read in advance, because evaluating c can replace it and following the state machine
            // can delete it.
            EFHAnimBaseNode* next = c->NextSibling();
            // A false result means c was an expired blend that has been torn down, so it must not
            // be looked at any more.
            if (Evaluate(c, dt, clipped, area.mWork))
            {
                FollowStateMachine(c, dt, clipped, area.mWork);
            }
            c = next;
        }
    }
    if (mpCameraAnim != nullptr)
        mpCameraAnim->Update(dt, area.mWork);
    if ((muiUpdateMask & kSkipTexture) == 0)
    {
        for (EFTextureAnim* a = mpTextureAnims; a != nullptr; a = a->mpManagerNext)
        {
            if ((muiUpdateMask & kClipTexture) != 0)
                a->ClippedUpdate(dt);
            else
                a->Update(dt, area.mWork);
        }
    }
    if ((muiUpdateMask & kSkipUVMatrix) == 0)
    {
        for (EFUVMatrixAnim* a = mpUVMatrixAnims; a != nullptr; a = a->mpManagerNext)
        {
            if ((muiUpdateMask & kClipUVMatrix) != 0)
                a->ClippedUpdate(dt);
            else
                a->Update(dt, area.mWork);
        }
    }
}

// Updates a subtree, children before their parent because a blend works on their outputs. Returns
// false if node was a blend whose time ran out; the survivor has then been evaluated in its place
// and node must not be used again.
bool EFAnimationMgr::Evaluate(EFHAnimBaseNode* node, float dt, uint32_t clipped, DTAlignedWorkMemory<1>& work)
{
    EFHAnimBaseNode* child1 = node->FirstChild();
    // Both children are fetched before either is evaluated, since an expired child blend is
    // replaced and its sibling link would be lost.
    EFHAnimBaseNode* child2 = child1 != nullptr ? child1->NextSibling() : nullptr;
    uint32_t clip1 = clipped, clip2 = clipped;
    if (node->meType == ANIM_TYPE_BLEND)
    {
        EFHAnimBlendNode* blend = static_cast<EFHAnimBlendNode*>(node);
        blend->SetTimeToLive(blend->GetTimeToLive() - dt * blend->mfSpeed);
        blend->UpdateBlendFactor(dt);
        if (blend->GetTimeToLive() < 0.0f)
        {
            // RemoveBlendNode gets the address of step and may change it, so the nodes below are
            // evaluated with step instead of dt.
            float step = dt;
            EFHAnimBaseNode* survivor = blend->RemoveBlendNode(&step);
            // A survivor that was never started has neither play flag; it is started as a one-shot
            // so that something is left playing.
            if (survivor != nullptr && survivor->IsStopped() &&
                (survivor->muiPlayFlags & (AnimFlags::kOneShot | AnimFlags::kLoop)) == 0)
            {
                survivor->Play(AnimFlags::kOneShot);
            }
            if (EFHAnimBaseNode* leaving = blend->FirstChild())
                Evaluate(leaving, step, clipped, work);
            EFHAnimBaseNode::StopAnimation(blend);
            if (survivor != nullptr)
            {
                // The transition ended with the blend, so its flags are cleared on the survivor
                // and its direct children before they are evaluated.
                survivor->ChangeAnimState(AnimFlags::kTransitionMask, EF_CHANGE_CLEAR, false);
                for (EFHAnimBaseNode* c = survivor->FirstChild(); c != nullptr; c = c->NextSibling())
                    c->ChangeAnimState(AnimFlags::kTransitionMask, EF_CHANGE_CLEAR, true);
                Evaluate(survivor, step, clipped, work);
            }
            return false;
        }
        // At factor 1 the first input is only clipped and at factor 0 the second, which keeps its
        // time running without the full update. The comparison uses an epsilon, as the factor is a
        // computed float.
        if (blend->GetMode() == EFHAnimBlendNode::kHold && blend->IsPartial())
        {
            if (std::fabs(blend->GetFactor() - 1.0f) <= gfDTEpsilon)
                clip1 = 1;
            if (std::fabs(blend->GetFactor()) <= gfDTEpsilon)
                clip2 = 1;
        }
        // The blend may count on fresh inputs only if neither child, nor the blend itself, is
        // clipped in this frame.
        blend->ExpectInputs(clipped == 0 && clip1 == 0 && clip2 == 0);
    }
    if (child1 != nullptr)
        Evaluate(child1, dt, clip1, work);
    if (child2 != nullptr)
        Evaluate(child2, dt, clip2, work);
    if (clipped != 0)
        node->ClippedUpdate(dt);
    else
        node->Update(dt, work);
    return true;
}

// Recomputes the pose at once after a change to the tree, without advancing time. Only the first
// top node is refreshed.
void EFAnimationMgr::UpdateHierarchy()
{
    if ((muiStatus & kStatusBlendConnect) != 0 || moRoot.FirstChild() == nullptr)
        return;
    WorkArea area;
    UpdateHierarchyAnimNode(moRoot.FirstChild(), area.mWork);
}

// Works bottom-up like Evaluate but with a zero time step. kPoseRefresh is set just for the update
// of each node and removed again, so that it does not leak into normal frames.
void EFAnimationMgr::UpdateHierarchyAnimNode(EFHAnimBaseNode* node, DTAlignedWorkMemory<1>& work)
{
    EFHAnimBaseNode* child1 = node->FirstChild();
    EFHAnimBaseNode* child2 = child1 != nullptr ? child1->NextSibling() : nullptr;
    if (child1 != nullptr)
        UpdateHierarchyAnimNode(child1, work);
    if (child2 != nullptr)
        UpdateHierarchyAnimNode(child2, work);
    node->muiPlayFlags |= AnimFlags::kPoseRefresh;
    node->Update(0.0f, work);
    node->muiPlayFlags &= ~AnimFlags::kPoseRefresh;
    // Only a top node holds the finished result, so inner nodes do not touch the model.
    if (node->Parent() == &moRoot && node->mp3dObj != nullptr)
        node->mp3dObj->UpdateHierarchy(node->muiPlayFlags & AnimFlags::kHierarchyMask);
}

// Recomputes the status bit that tells whether a frame update has anything to do: not paused, not
// every part skipped, and something in the tree, the lists or the camera slot. It is a stored
// result, so code that changes one of these has to call this again.
void EFAnimationMgr::ResetNeedUpdateStatus()
{
    const uint32_t allSkipped = kSkipJoints | kSkipUVMatrix | kSkipTexture;
    const bool needs = (muiUpdateMask & allSkipped) != allSkipped && (muiStatus & kStatusPaused) == 0 &&
                       (moRoot.FirstChild() != nullptr || mpTextureAnims != nullptr || mpUVMatrixAnims != nullptr ||
                        mpCameraAnim != nullptr);
    muiStatus = needs ? muiStatus | kStatusNeedsUpdate : muiStatus & ~kStatusNeedsUpdate;
}
