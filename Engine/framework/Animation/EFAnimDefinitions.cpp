/*
 * Turns animation records into nodes that can be played: a sequence, the content of a state, or a
 * whole blend tree. State machines and trees build through mpManager, so it must be bound before
 * Create, which otherwise returns null. A tree is built by recursion, children before their
 * parent, and one failed child makes the whole build fail. Blend nodes enter their adjustable
 * parameters in the tree's mExposed table, through which later reads and writes reach them.
 */
#include "Engine/framework/Animation/EFAnimDefinitions.h"

#include <algorithm>
#include <vector>

#include "Engine/framework/Animation/EFAnimationMgr.h"
#include "Engine/framework/Database/AnimationManagerResource.h"
#include "Libraries/Base/Debug/DTPrintf.h"

namespace
{
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Blend trees are checked free of loops when they load; this bounds the build all the same.
constexpr uint32_t kMaxTreeDepth = 64;
}  // namespace

// --- sequences ---

const char* EFAnimSequenceDef::GetName() const
{
    return mpResource != nullptr ? mpResource->GetName() : nullptr;
}

EFHAnimSequenceNode* EFAnimSequenceDef::CreateNode(uint32_t inputStep, uint32_t& flags)
{
    if (mpResource == nullptr)
        return nullptr;
    uint32_t unused = 0;
    // The node takes the flags its steps ask for when it is played.
    return new EFHAnimSequenceNode(this, inputStep, flags, unused);
}

// --- state machines ---

EFAnimStateMachine::EFAnimStateMachine(const database::AnimStateMachineResource* resource)
    : mpResource(resource), muiCurrentState(resource != nullptr ? resource->GetInitialState() : 0)
{
}

const char* EFAnimStateMachine::GetName() const
{
    return mpResource != nullptr ? mpResource->GetName() : nullptr;
}

uint32_t EFAnimStateMachine::GetInitialState() const
{
    // Read from the resource rather than from muiCurrentState, so the answer stays the same while
    // the machine changes state.
    return mpResource != nullptr ? mpResource->GetInitialState() : 0;
}

bool EFAnimStateMachine::GetStateInfo(uint32_t state, EFAnimStateInfo& out) const
{
    const database::AnimBaseStateResource* s = mpResource != nullptr ? mpResource->GetState(state) : nullptr;
    if (s == nullptr)
        return false;
    // The last four values are defaults for states that are not additive: fade-in 0.1, weight 1,
    // fade-out 0.1 and sound threshold -1. An additive state overwrites them below.
    out = EFAnimStateInfo{s->GetType(), s->muiSoundId, {s->mauiEventWords[0], s->mauiEventWords[1]},
                          0.1f, 1.0f, 0.1f, -1.0f};
    if (s->GetType() == database::ANIMRES_ADDITIVE_STATE)
    {
        const auto* a = static_cast<const database::AnimAdditiveStateResource*>(s);
        out.mfFadeIn = a->mfFadeIn;
        out.mfWeight = a->mfWeight;
        out.mfFadeOut = a->mfFadeOut;
        out.mfSoundThreshold = a->mfSoundThreshold;
    }
    return true;
}

namespace
{
const database::AnimStateResource* PlainState(const database::AnimStateMachineResource* r, uint32_t state)
{
    // The type is checked before the downcast because GetState hands back the base record. An
    // additive state therefore gives null, just like a missing one, and the callers answer with
    // their defaults.
    const database::AnimBaseStateResource* s = r != nullptr ? r->GetState(state) : nullptr;
    return s != nullptr && s->GetType() == database::ANIMRES_STATE ? static_cast<const database::AnimStateResource*>(s)
                                                                   : nullptr;
}
}  // namespace

EFAnimTransition EFAnimStateMachine::GetTransitionTo(uint32_t from, uint32_t to) const
{
    const database::AnimStateResource* s = PlainState(mpResource, from);
    // Type 0 lies outside the valid types 1 to 3, so a caller can tell this result from a real
    // transition.
    if (s == nullptr)
        return EFAnimTransition{0, 0.0f};
    const database::AnimTransitionRecord& r = s->GetTransitionTo(to);
    return EFAnimTransition{r.muiType, r.mfDuration};
}

uint32_t EFAnimStateMachine::GetStateInput(uint32_t from, uint32_t to) const
{
    const database::AnimStateResource* s = PlainState(mpResource, from);
    return s != nullptr ? s->GetStateInput(to) : kNone;
}

uint32_t EFAnimStateMachine::GetStateOutput(uint32_t from, uint32_t to) const
{
    const database::AnimStateResource* s = PlainState(mpResource, from);
    return s != nullptr ? s->GetStateOutput(to) : kNone;
}

// Builds what a state plays but leaves muiCurrentState alone; the caller moves the machine with
// SetCurrentState. The active animation set chooses which child of the state is used.
EFAnim* EFAnimStateMachine::Create(uint32_t state, uint32_t flags, uint32_t input, uint32_t& outFlags,
                                   uint32_t* outChild)
{
    const database::AnimBaseStateResource* s = mpResource != nullptr ? mpResource->GetState(state) : nullptr;
    if (s == nullptr || mpManager == nullptr)
        return nullptr;
    // Set before the node is created, so outFlags changes even when the creation then fails; only
    // the early return above leaves it untouched.
    outFlags = EFAnimationMgr::MergePlayFlags(flags, s->muiLoop != 0 ? AnimFlags::kLoop : AnimFlags::kOneShot);
    const uint32_t child = s->GetSubState(muiAnimSet);
    EFAnim* node = mpManager->CreateAnimSequence(child, input, outFlags);
    if (node != nullptr && outChild != nullptr)
        *outChild = child;
    return node;
}

// --- blend trees ---

EFAnimTree::EFAnimTree(const database::AnimTreeResource* resource) : mpResource(resource), mExposed(kExposedBuckets)
{
}

EFAnimTree* EFAnimTree::ShallowCopy() const
{
    // The new definition shares the resource but starts with an empty exposed table, since the
    // entries here point to nodes this definition built. Owner and manager are carried over, so a
    // copy meant for another object needs both set again.
    EFAnimTree* copy = new EFAnimTree(mpResource);
    copy->muiOwner = muiOwner;
    copy->mpManager = mpManager;
    return copy;
}

const char* EFAnimTree::GetName() const
{
    return mpResource != nullptr ? mpResource->GetName() : nullptr;
}

EFAnim* EFAnimTree::Create(uint32_t flags, uint32_t& outFlags)
{
    const database::TreeNodeResource* root = mpResource != nullptr ? mpResource->GetChild(0) : nullptr;
    if (root == nullptr || mpManager == nullptr)
        return nullptr;
    // Leaves of an earlier build must not remain, or the same animation would be taken for a
    // duplicate in this one.
    mBuilding.clear();
    if (root->IsBlend() != 0)
        return CreateBlendNode(static_cast<const database::TreeBlendNodeResource*>(root), flags, outFlags, 0);
    // A tree that is a single leaf does not go through CreateLeaf, so its animation is neither
    // checked with AsTreeNode nor stopped here.
    const auto* leaf = static_cast<const database::TreeAnimNodeResource*>(root);
    outFlags = flags;
    EFAnim* anim = mpManager->GetPlayable(leaf->muiAnimId, outFlags);
    outFlags = EFAnimationMgr::MergePlayFlags(outFlags, leaf->muiLoop != 0 ? AnimFlags::kLoop : AnimFlags::kOneShot);
    return anim;
}

EFHAnimBaseNode* EFAnimTree::CreateLeaf(uint32_t animId, uint32_t loop, uint32_t flags, uint32_t& outFlags)
{
    // Starts at 0 to keep the animation's own flags apart from the caller's until both are merged
    // below.
    uint32_t childFlags = 0;
    EFAnim* anim = mpManager->GetPlayable(animId, childFlags);
    EFHAnimBaseNode* node = EFAnimationMgr::AsTreeNode(anim);
    if (node == nullptr || std::find(mBuilding.begin(), mBuilding.end(), anim) != mBuilding.end())
    {
        // A node cannot sit under two blend nodes of one tree.
        DTPrintf("EFAnimTree: tree \"%s\": leaf animation 0x%08X %s; the tree is not played\n", GetName(),
                 static_cast<unsigned>(animId), node == nullptr ? "is not a joint animation" : "is played twice");
        // The caller receives only null, so a stub obtained for this leaf has to be stopped here;
        // other kinds are left as they are.
        if (anim != nullptr && anim->meType == ANIM_TYPE_STUB)
            EFHAnimBaseNode::StopAnimation(node);
        return nullptr;
    }
    mBuilding.push_back(anim);
    outFlags = EFAnimationMgr::MergePlayFlags(flags, childFlags | (loop != 0 ? AnimFlags::kLoop : AnimFlags::kOneShot));
    // The leaf waits stopped until CreateBlendNode has its parent ready and plays it with the
    // flags returned here.
    node->Stop();
    return node;
}

EFHAnimBlendNode* EFAnimTree::CreateBlendNode(const database::TreeBlendNodeResource* node, uint32_t flags,
                                              uint32_t& outFlags, uint32_t depth)
{
    // The root has depth 0, so blends can nest 64 deep, at depths 0 to 63. A null from deeper down
    // fails each parent in turn up to the root.
    if (depth >= kMaxTreeDepth)
        return nullptr;
    const database::TreeNodeResource* children[2] = {mpResource->GetChild(node->muiFirstChild),
                                                     mpResource->GetChild(node->muiSecondChild)};
    EFHAnimBaseNode* built[2] = {nullptr, nullptr};
    uint32_t childFlags[2] = {0, 0};
    for (int i = 0; i < 2; ++i)
    {
        const database::TreeNodeResource* c = children[i];
        if (c == nullptr)
            break;
        if (c->IsBlend() != 0)
        {
            built[i] = CreateBlendNode(static_cast<const database::TreeBlendNodeResource*>(c), flags, childFlags[i],
                                       depth + 1);
        }
        else
        {
            const auto* leaf = static_cast<const database::TreeAnimNodeResource*>(c);
            built[i] = CreateLeaf(leaf->muiAnimId, leaf->muiLoop, flags, childFlags[i]);
        }
        if (built[i] == nullptr)
            break;
    }
    if (built[0] == nullptr || built[1] == nullptr)
    {
        // If the second child failed, the first is already built and has no parent to take it, so
        // it is stopped here.
        for (EFHAnimBaseNode* b : built)
            EFHAnimBaseNode::StopAnimation(b);
        return nullptr;
    }
    EFBlendParams request;
    request.muiId = EFHAnimBlendNode::kNoRequestId;
    request.mfTransition = node->mfFadeIn;
    request.mfWeight = node->mfWeight;
    request.mfFadeOut = node->mfFadeOut;
    request.mfSoundThreshold = node->mfSoundThreshold;
    const uint32_t both = EFAnimationMgr::MergePlayFlags(childFlags[0], childFlags[1]);
    outFlags = EFAnimationMgr::MergePlayFlags(flags, both);
    // The constructor takes both children by reference, which the null check above makes valid.
    EFHAnimBlendNode* blend = new EFHAnimBlendNode(*built[0], *built[1], both, &request, this);
    for (uint32_t i = 0; node->mpExposed != nullptr && i < node->muiExposedCount; ++i)
    {
        const database::AnimExposedValueRecord& r = node->mpExposed[i];
        mExposed.Set(r.muiValueId, ExposedBlendParam{blend, static_cast<EFExposedParam>(r.muiParam)});
    }
    // The children are played only once their parent exists, each with its own flags, so one may
    // loop while the other plays once. A nested blend is started here by its parent; the top one
    // is left for the caller of Create to play with outFlags.
    built[0]->Play(childFlags[0]);
    built[1]->Play(childFlags[1]);
    return blend;
}

// Must run before the node is deleted, because the table holds plain pointers that GetExposedValue
// and SetExposedValue follow without a check.
void EFAnimTree::RemoveExposedValues(EFHAnimBlendNode* node)
{
    // One node may expose several values, so the ids are gathered first and the map is not changed
    // while it is being walked.
    std::vector<uint32_t> ids;
    for (auto& entry : mExposed)
    {
        if (entry.mValue.mpNode == node)
            ids.push_back(entry.mKey);
    }
    for (uint32_t id : ids)
        mExposed.Remove(id);
}

float EFAnimTree::GetExposedValue(uint32_t value) const
{
    // The table only says which node and parameter an id stands for; the value itself lives in the
    // blend node.
    const ExposedBlendParam* p = mExposed.Find(value);
    return p != nullptr ? p->mpNode->GetParam(p->meParam) : 0.0f;
}

void EFAnimTree::SetExposedValue(uint32_t value, float v)
{
    if (ExposedBlendParam* p = mExposed.Find(value))
        p->mpNode->SetParam(p->meParam, v);
}
