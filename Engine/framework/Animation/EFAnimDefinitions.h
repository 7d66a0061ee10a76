// The run-time definitions a game object's animation manager holds beside its animations: data-defined
// state machines, sequences and blend trees. The manager owns their table entries and deletes them, and
// plays what they build; how they read their resources and build their nodes belongs to the classes that
// derive from these.
#pragma once

#include <cstdint>

#include "Engine/framework/Animation/EFHAnimBlendNode.h"

// A node that plays the steps of a sequence (type 10); its steps write the model's joints.
class EFHAnimSequenceNode : public EFHAnimBaseNode
{
public:
    EFHAnimSequenceNode() : EFHAnimBaseNode(ANIM_TYPE_SEQUENCE) {}
    // The step playing now loops.
    virtual bool IsLooping() const = 0;
    // Moves to the step that leaves through `output` (a state machine's exit towards its next state).
    virtual void NextStep(uint32_t output) = 0;
};

class EFAnimSequenceDef
{
public:
    virtual ~EFAnimSequenceDef() = default;
    virtual const char* GetName() const = 0;
    // A new sequence node from step `inputStep` (0xFFFFFFFF: the first); flags receives its play flags.
    virtual EFHAnimSequenceNode* CreateNode(uint32_t inputStep, uint32_t& flags) = 0;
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
    virtual ~EFAnimStateMachine() = default;
    virtual const char* GetName() const = 0;
    virtual uint32_t GetInitialState() const = 0;
    virtual uint32_t GetCurrentState() const = 0;
    virtual void SetCurrentState(uint32_t state) = 0;
    virtual void SetAnimSet(uint32_t set) = 0;
    // False when the state does not exist.
    virtual bool GetStateInfo(uint32_t state, EFAnimStateInfo& out) const = 0;
    // From one state to another (the default transition of `from` when it lists none for `to`).
    virtual EFAnimTransition GetTransitionTo(uint32_t from, uint32_t to) const = 0;
    // The sequence step to enter `to` by (0xFFFFFFFF: none), and the step to leave `from` by.
    virtual uint32_t GetStateInput(uint32_t from, uint32_t to) const = 0;
    virtual uint32_t GetStateOutput(uint32_t from, uint32_t to) const = 0;
    // Builds the node of a state through its owner's manager (EFAnimationMgr::CreateAnimSequence); outFlags
    // receives its play flags and *outChild, when a node results, the id of what the state plays.
    virtual EFAnim* Create(uint32_t state, uint32_t flags, uint32_t input, uint32_t& outFlags, uint32_t* outChild) = 0;
    // The machine's owner (the target of its notifications) and its identifier (0x51000000 | index).
    virtual uint32_t GetOwner() const = 0;
    virtual uint32_t GetId() const = 0;
};
