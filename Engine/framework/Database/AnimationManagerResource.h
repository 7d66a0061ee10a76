// The data-defined state machines, sequences and blend trees of a game-object definition, stored inside
// the definition's item and fixed up in place by the definition's constructor. Every offset, also those
// of the nested records, counts from the definition's first byte. The polymorphic records (run-time types
// 27 to 35) are built through the run-time type registry, which replaces their first word by their
// dispatch pointer. They live as long as their load unit and are never destroyed one by one.
// CheckStored refuses, before construction, records outside the image, unknown record types, blend
// trees whose node indexes leave the tree, loop back or share a node, and reports every record the fix-up
// writes or reads so that none overlaps another.
#pragma once

#include <cstdint>

namespace lip
{
class RelocationContext;
}

namespace database
{

// Run-time type ids of the records.
enum AnimResourceType : uint32_t
{
    ANIMRES_TREE_BLEND_NODE = 27,
    ANIMRES_TREE_ANIM_NODE = 28,
    ANIMRES_STEP = 29,
    ANIMRES_STEP_LOOP = 30,
    ANIMRES_INPUT = 31,
    ANIMRES_OUTPUT = 32,
    ANIMRES_SET = 33,
    ANIMRES_STATE = 34,
    ANIMRES_ADDITIVE_STATE = 35,
};

struct AnimRandomChildRecord
{
    uint32_t muiChild;
    uint32_t muiWeight;  // percent
    uint32_t maUnread[2];
};
static_assert(sizeof(AnimRandomChildRecord) == 16, "a random-child record is 16 bytes");

struct AnimTransitionRecord
{
    uint32_t muiTarget;
    uint32_t muiOutput;
    uint32_t muiInputStep;  // 0xFFFFFFFF: the target sequence's initial step
    uint32_t muiType;       // 1, 2, 3 (EFAnimationMgr::ConvertTransitionResToDefine)
    float mfDuration;
};
static_assert(sizeof(AnimTransitionRecord) == 20, "a transition record is 20 bytes");

struct AnimStepLinkRecord
{
    uint32_t muiTarget;
    uint32_t muiType;
    float mfDuration;
};
static_assert(sizeof(AnimStepLinkRecord) == 12, "a step link record is 12 bytes");

struct AnimExposedValueRecord
{
    uint32_t muiValueId;
    uint32_t muiParam;  // EFExposedParam
    uint32_t maUnread[2];
};
static_assert(sizeof(AnimExposedValueRecord) == 16, "an exposed-value record is 16 bytes");

// A draw of r = rand() % 100 over records in order: the child of the first whose running weight sum
// exceeds r; `none` when no record reaches it.
uint32_t DrawRandomChild(const AnimRandomChildRecord* records, uint32_t count, uint32_t none);

class AnimSetResource
{
public:
    explicit AnimSetResource(const lip::RelocationContext& ctx);
    virtual ~AnimSetResource() = default;
    virtual uint32_t GetType() const { return ANIMRES_SET; }

    uint32_t muiChild;  // 0xFFFFFFFF: animation set 0 decides
    uint32_t muiRandomCount;
    AnimRandomChildRecord* mpRandom;
};
static_assert(sizeof(AnimSetResource) == 16, "an animation set is 16 bytes");

class AnimBaseStateResource
{
public:
    explicit AnimBaseStateResource(const lip::RelocationContext& ctx);
    virtual ~AnimBaseStateResource() = default;
    virtual uint32_t GetType() const { return 0; }

    // The child id the state plays in an animation set. A set at or beyond the set count is taken as set 0
    // (logic chooses the set).
    uint32_t GetSubState(uint32_t set) const;

    uint32_t muiDefaultChild;
    uint32_t muiLoop;
    uint32_t muiSoundId;
    uint32_t mauiEventWords[2];
    char macName[32];
    uint32_t muiAnimSetCount;
    uint32_t muiRandomCount;
    AnimSetResource** mppAnimSets;
    AnimRandomChildRecord* mpRandom;
    uint32_t maUnread72[2];
};
static_assert(sizeof(AnimBaseStateResource) == 80, "a state's common head is 80 bytes");

class AnimStateResource : public AnimBaseStateResource
{
public:
    explicit AnimStateResource(const lip::RelocationContext& ctx);
    uint32_t GetType() const override { return ANIMRES_STATE; }

    // The first record whose target is `target`, else the default record.
    const AnimTransitionRecord& GetTransitionTo(uint32_t target) const;
    // Output id / input step of the first record naming the target; 0xFFFFFFFF without one.
    uint32_t GetStateOutput(uint32_t target) const;
    uint32_t GetStateInput(uint32_t target) const;

    AnimTransitionRecord mDefaultTransition;
    uint32_t muiTransitionCount;
    AnimTransitionRecord* mpTransitions;

private:
    const AnimTransitionRecord* Find(uint32_t target) const;
};
static_assert(sizeof(AnimStateResource) == 108, "a state is 108 bytes");

class AnimAdditiveStateResource : public AnimBaseStateResource
{
public:
    explicit AnimAdditiveStateResource(const lip::RelocationContext& ctx);
    uint32_t GetType() const override { return ANIMRES_ADDITIVE_STATE; }

    float mfFadeIn;
    float mfFadeOut;
    float mfWeight;
    float mfSoundThreshold;
};
static_assert(sizeof(AnimAdditiveStateResource) == 96, "an additive state is 96 bytes");

class BaseAnimStepResource
{
public:
    BaseAnimStepResource() = default;
    virtual ~BaseAnimStepResource() = default;
    virtual uint32_t GetType() const { return 0; }
    virtual uint32_t GetNbLink() const = 0;
    // Null when the step has no such link.
    virtual const AnimStepLinkRecord* GetLink(uint32_t i) const = 0;

    // Child id of a plain or looping step, output id of an output step.
    uint32_t GetChildId() const { return muiChild; }

    uint32_t maUnread4[3];
    union
    {
        AnimStepLinkRecord* mpLink;  // steps with one link
        uint32_t muiLinkCount;       // looping steps
    };
    AnimStepLinkRecord* mpLinks;  // looping steps
    uint32_t maUnread24[2];
    uint32_t muiChild;
};
static_assert(sizeof(BaseAnimStepResource) == 36, "a step is 36 bytes");

class SingleLinkAnimStepResource : public BaseAnimStepResource
{
public:
    explicit SingleLinkAnimStepResource(const lip::RelocationContext& ctx);
    uint32_t GetNbLink() const override { return 1; }
    const AnimStepLinkRecord* GetLink(uint32_t i) const override
    {
        (void)i;
        return mpLink;
    }
};

class AnimStepResource : public SingleLinkAnimStepResource
{
public:
    using SingleLinkAnimStepResource::SingleLinkAnimStepResource;
    uint32_t GetType() const override { return ANIMRES_STEP; }
};
class AnimInputResource : public SingleLinkAnimStepResource
{
public:
    using SingleLinkAnimStepResource::SingleLinkAnimStepResource;
    uint32_t GetType() const override { return ANIMRES_INPUT; }
};
class AnimOutputResource : public SingleLinkAnimStepResource
{
public:
    using SingleLinkAnimStepResource::SingleLinkAnimStepResource;
    uint32_t GetType() const override { return ANIMRES_OUTPUT; }
};

class MultiLinkAnimStepResource : public BaseAnimStepResource
{
public:
    explicit MultiLinkAnimStepResource(const lip::RelocationContext& ctx);
    // A null list holds no links, whatever its stored count.
    uint32_t GetNbLink() const override { return mpLinks != nullptr ? muiLinkCount : 0; }
    const AnimStepLinkRecord* GetLink(uint32_t i) const override
    {
        return mpLinks != nullptr && i < muiLinkCount ? &mpLinks[i] : nullptr;
    }
};
class AnimStepLoopResource : public MultiLinkAnimStepResource
{
public:
    using MultiLinkAnimStepResource::MultiLinkAnimStepResource;
    uint32_t GetType() const override { return ANIMRES_STEP_LOOP; }
};

class TreeNodeResource
{
public:
    TreeNodeResource() = default;
    virtual ~TreeNodeResource() = default;
    virtual uint32_t IsBlend() const = 0;
};

class TreeBlendNodeResource : public TreeNodeResource
{
public:
    explicit TreeBlendNodeResource(const lip::RelocationContext& ctx);
    uint32_t IsBlend() const override { return 1; }

    float mfWeight;
    float mfFadeIn;
    float mfFadeOut;
    float mfSoundThreshold;
    uint16_t muiFirstChild;
    uint16_t muiSecondChild;
    uint32_t muiExposedCount;
    AnimExposedValueRecord* mpExposed;
};
static_assert(sizeof(TreeBlendNodeResource) == 32, "a tree blend node is 32 bytes");

class TreeAnimNodeResource : public TreeNodeResource
{
public:
    explicit TreeAnimNodeResource(const lip::RelocationContext& ctx);
    uint32_t IsBlend() const override { return 0; }

    uint32_t muiAnimId;
    uint32_t muiLoop;
};
static_assert(sizeof(TreeAnimNodeResource) == 12, "a tree leaf is 12 bytes");

struct AnimStateMachineResource
{
    uint32_t GetInitialState() const { return muiInitialState; }
    uint32_t GetNbState() const { return mppStates != nullptr ? muiStateCount : 0; }
    // Null for an index at or beyond the count, or a null entry.
    AnimBaseStateResource* GetState(uint32_t i) const { return i < GetNbState() ? mppStates[i] : nullptr; }
    const char* GetName() const { return macName; }

    uint32_t muiInitialState;
    uint32_t muiStateCount;
    AnimBaseStateResource** mppStates;
    char macName[4];  // NUL-terminated, as long as it is
};

struct AnimSequenceResource
{
    uint32_t GetInitialStep() const { return muiInitialStep; }
    uint32_t GetNbStep() const { return mppSteps != nullptr ? muiStepCount : 0; }
    BaseAnimStepResource* GetStep(uint32_t i) const { return i < GetNbStep() ? mppSteps[i] : nullptr; }
    const char* GetName() const { return macName; }

    uint32_t muiInitialStep;
    uint32_t muiStepCount;
    BaseAnimStepResource** mppSteps;
    char macName[4];
};

struct AnimTreeResource
{
    uint32_t GetNbChild() const { return mppNodes != nullptr ? muiNodeCount : 0; }
    TreeNodeResource* GetChild(uint32_t i) const { return i < GetNbChild() ? mppNodes[i] : nullptr; }
    const char* GetName() const { return macName; }

    uint32_t muiNodeCount;
    TreeNodeResource** mppNodes;
    char macName[4];
};

class AnimationManagerResource
{
public:
    // The fix-up in place: tables, their entries and every record below them, in table order.
    explicit AnimationManagerResource(const lip::RelocationContext& ctx);

    // Before construction: the stored resource at `offset` from the definition item (null: none) inside
    // the `available` bytes from the item's start. Null when sound, else the reason. When `ranges` is
    // given, the {begin, end} item offsets of every record it uses are written there (at most `room`),
    // and *count receives how many there are.
    static const char* CheckStored(const uint8_t* item, unsigned long available, uint32_t offset,
                                   uint32_t (*ranges)[2], uint32_t room, uint32_t* count);

    // Counts are 0 for a table stored null; entries may be null.
    uint32_t GetNbAnimStateMachine() const { return mppStateMachines != nullptr ? muiStateMachineCount : 0; }
    AnimStateMachineResource* GetAnimStateMachine(uint32_t i) const { return mppStateMachines[i]; }
    uint32_t GetNbAnimSequence() const { return mppSequences != nullptr ? muiSequenceCount : 0; }
    AnimSequenceResource* GetAnimSequence(uint32_t i) const { return mppSequences[i]; }
    uint32_t GetNbAnimTree() const { return mppTrees != nullptr ? muiTreeCount : 0; }
    AnimTreeResource* GetAnimTree(uint32_t i) const { return mppTrees[i]; }

    uint32_t muiStateMachineCount;
    AnimStateMachineResource** mppStateMachines;
    uint32_t muiSequenceCount;
    AnimSequenceResource** mppSequences;
    uint32_t muiTreeCount;
    AnimTreeResource** mppTrees;
};
static_assert(sizeof(AnimationManagerResource) == 24, "an animation-manager resource is 24 bytes");

// Registers the record classes under their run-time type ids.
void RegisterAnimationManagerRecordTypes();

}  // namespace database
