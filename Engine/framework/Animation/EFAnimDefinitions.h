// The run-time definitions a game object's animation manager holds beside its animations: data-defined
// state machines, sequences and blend trees over the records of its definition's animation-manager
// resource. The manager owns their table entries and deletes them; what they build belongs to the
// manager's animation tree. Each definition reaches its owner's manager through the pointer it is bound
// with (both live and die with the game object). The operations stay virtual so tests can stand in.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/framework/Animation/EFHAnimBlendNode.h"
#include "Engine/framework/Animation/EFHAnimSequenceNode.h"
#include "Libraries/Base/Collections/DTMap.h"

class EFAnimationMgr;
namespace database
{
struct AnimStateMachineResource;
struct AnimSequenceResource;
struct AnimTreeResource;
class TreeBlendNodeResource;
}  // namespace database

class EFAnimSequenceDef
{
public:
    explicit EFAnimSequenceDef(const database::AnimSequenceResource* resource = nullptr) : mpResource(resource) {}
    virtual ~EFAnimSequenceDef() = default;
    virtual const char* GetName() const;
    // A new sequence node from step `inputStep` (0xFFFFFFFF: the initial one); flags receives the flags
    // its first step asks for, merged into the given ones.
    virtual EFHAnimSequenceNode* CreateNode(uint32_t inputStep, uint32_t& flags);

    const database::AnimSequenceResource* mpResource;
    uint32_t muiOwner = 0;
    uint32_t muiId = 0;  // 0x52000000 | index
    EFAnimationMgr* mpManager = nullptr;
};

// What the manager reads of one state of a state machine.
struct EFAnimStateInfo
{
    static constexpr uint32_t kPlain = 34;
    static constexpr uint32_t kAdditive = 35;

    uint32_t muiType;
    uint32_t muiSoundId;  // 0: none
    uint32_t mauiEventWords[2];
    // Additive states: the layer's fade-in, weight, fade-out and sound threshold.
    float mfFadeIn, mfWeight, mfFadeOut, mfSoundThreshold;
};

struct EFAnimTransition
{
    uint32_t muiType;  // 1, 2 or 3 (EFAnimationMgr::ConvertTransitionResToDefine)
    float mfDuration;
};

class EFAnimStateMachine
{
public:
    explicit EFAnimStateMachine(const database::AnimStateMachineResource* resource = nullptr);
    virtual ~EFAnimStateMachine() = default;
    virtual const char* GetName() const;
    virtual uint32_t GetInitialState() const;
    virtual uint32_t GetCurrentState() const { return muiCurrentState; }
    virtual void SetCurrentState(uint32_t state) { muiCurrentState = state; }
    virtual void SetAnimSet(uint32_t set) { muiAnimSet = set; }
    // False when the state does not exist.
    virtual bool GetStateInfo(uint32_t state, EFAnimStateInfo& out) const;
    // From one state to another (the default transition of `from` when it lists none for `to`).
    virtual EFAnimTransition GetTransitionTo(uint32_t from, uint32_t to) const;
    // The sequence step to enter `to` by (0xFFFFFFFF: none), and the step to leave `from` by.
    virtual uint32_t GetStateInput(uint32_t from, uint32_t to) const;
    virtual uint32_t GetStateOutput(uint32_t from, uint32_t to) const;
    // Builds the node of a state through its owner's manager (EFAnimationMgr::CreateAnimSequence); outFlags
    // receives its play flags and *outChild, when a node results, the id of what the state plays.
    virtual EFAnim* Create(uint32_t state, uint32_t flags, uint32_t input, uint32_t& outFlags, uint32_t* outChild);
    // The machine's owner (the target of its notifications) and its identifier (0x51000000 | index).
    virtual uint32_t GetOwner() const { return muiOwner; }
    virtual uint32_t GetId() const { return muiId; }

    const database::AnimStateMachineResource* mpResource;
    uint32_t muiOwner = 0;
    uint32_t muiId = 0;
    uint32_t muiAnimSet = 0;
    uint32_t muiCurrentState = 0;
    EFAnimationMgr* mpManager = nullptr;
};

// A blend-tree definition: it builds its tree of nodes and keeps the exposed values that name its blend
// nodes (each blend node drops its own entries when it goes).
class EFAnimTree
{
public:
    struct ExposedBlendParam
    {
        EFHAnimBlendNode* mpNode;
        EFExposedParam meParam;
    };
    static constexpr uint32_t kExposedBuckets = 37;

    explicit EFAnimTree(const database::AnimTreeResource* resource = nullptr);
    virtual ~EFAnimTree() = default;
    virtual EFAnimTree* ShallowCopy() const;
    virtual const char* GetName() const;
    // The tree's top node (a blend node, or the root leaf's animation unplayed); outFlags receives the
    // flags it asks for. Null when a leaf finds no joint animation, or names one that another leaf of the
    // same tree plays: nothing is then left built.
    virtual EFAnim* Create(uint32_t flags, uint32_t& outFlags);
    virtual void RemoveExposedValues(EFHAnimBlendNode* node);
    // An id no built node exposes reads 0 and writes nothing.
    virtual float GetExposedValue(uint32_t value) const;
    virtual void SetExposedValue(uint32_t value, float v);
    uint32_t GetExposedCount() const { return mExposed.GetCount(); }

    const database::AnimTreeResource* mpResource;
    uint32_t muiOwner = 0;
    EFAnimationMgr* mpManager = nullptr;

private:
    EFHAnimBlendNode* CreateBlendNode(const database::TreeBlendNodeResource* node, uint32_t flags, uint32_t& outFlags,
                                      uint32_t depth);
    // A leaf's node (stopped), or null.
    EFHAnimBaseNode* CreateLeaf(uint32_t animId, uint32_t loop, uint32_t flags, uint32_t& outFlags);

    DTMap<uint32_t, ExposedBlendParam> mExposed;
    std::vector<EFAnim*> mBuilding;  // the leaves of the build under way
};
