// The node (type 10) that plays a data-defined sequence of steps: it builds the current step's animation
// node as its only child, moves to the next step when the child ends (or, for a cross-faded link, when
// the child has no more than the link's duration left), blends from step to step and tells the owner of
// every step change (notification 5). The manager evaluates its child before its Update; it keeps no
// time of its own. Owned by the animation manager (current and previous sequence); main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/framework/Animation/EFHAnimBlendNode.h"

class EFAnimSequenceDef;
class EFAnimationMgr;
namespace database
{
class BaseAnimStepResource;
}

class EFBaseAnimStep;

// A link to a step, with the play-flag bits of its transition (0x4, 0x8, 0x10 or 0) and its duration in
// seconds. Owned by the step that holds it.
struct EFStepLink
{
    EFBaseAnimStep* mpTarget;  // null: a link to nothing (following it ends the sequence)
    uint32_t muiTransition;
    float mfDuration;
};

class EFBaseAnimStep
{
public:
    explicit EFBaseAnimStep(const database::BaseAnimStepResource* resource) : mpResource(resource) {}
    virtual ~EFBaseAnimStep() = default;
    EFBaseAnimStep(const EFBaseAnimStep&) = delete;
    EFBaseAnimStep& operator=(const EFBaseAnimStep&) = delete;

    virtual EFStepLink* GetLinkTo(const EFBaseAnimStep* step) const = 0;
    virtual void SetLink(uint32_t index, EFStepLink* link) = 0;
    // The step to go on to; for 0xFFFFFFFF the default one, else the one that leads out by that output.
    virtual EFBaseAnimStep* NextStep(uint32_t outputId) const = 0;
    uint32_t GetType() const;
    uint32_t GetChildId() const;

    const database::BaseAnimStepResource* mpResource;
};

class EFSingleLinkAnimStep : public EFBaseAnimStep
{
public:
    using EFBaseAnimStep::EFBaseAnimStep;
    ~EFSingleLinkAnimStep() override { delete mpLink; }
    EFStepLink* GetLinkTo(const EFBaseAnimStep* step) const override
    {
        return mpLink != nullptr && mpLink->mpTarget == step ? mpLink : nullptr;
    }
    void SetLink(uint32_t index, EFStepLink* link) override;
    EFBaseAnimStep* NextStep(uint32_t outputId) const override
    {
        (void)outputId;
        return mpLink != nullptr ? mpLink->mpTarget : nullptr;
    }

protected:
    EFStepLink* mpLink = nullptr;
};

class EFAnimStep : public EFSingleLinkAnimStep
{
public:
    using EFSingleLinkAnimStep::EFSingleLinkAnimStep;
};
class EFAnimInput : public EFSingleLinkAnimStep
{
public:
    using EFSingleLinkAnimStep::EFSingleLinkAnimStep;
};
class EFAnimOutput : public EFSingleLinkAnimStep
{
public:
    using EFSingleLinkAnimStep::EFSingleLinkAnimStep;
    // Itself when the output id is its own, else null.
    EFBaseAnimStep* NextStep(uint32_t outputId) const override;
};

class EFMultiLinkAnimStep : public EFBaseAnimStep
{
public:
    using EFBaseAnimStep::EFBaseAnimStep;
    ~EFMultiLinkAnimStep() override;
    EFStepLink* GetLinkTo(const EFBaseAnimStep* step) const override;
    // An index above the size is ignored; the size grows by one when it equals the size.
    void SetLink(uint32_t index, EFStepLink* link) override;
    // 0xFFFFFFFF: the first link's target. Any other output: the target of the first link whose target
    // is a step with one link that leads on (an output step of that id, or any linked step); a looping
    // target does not count, so two looping steps that link to each other cannot recurse forever.
    EFBaseAnimStep* NextStep(uint32_t outputId) const override;
    virtual uint32_t GetNbLink() const { return static_cast<uint32_t>(mLinks.size()); }
    virtual EFStepLink* GetLink(uint32_t i) const { return i < mLinks.size() ? mLinks[i] : nullptr; }

private:
    std::vector<EFStepLink*> mLinks;
};
class EFAnimStepLoop : public EFMultiLinkAnimStep
{
public:
    using EFMultiLinkAnimStep::EFMultiLinkAnimStep;
};

class EFHAnimSequenceNode : public EFHAnimBaseNode
{
public:
    // Builds the steps and starts on step startStep (0xFFFFFFFF, or a step without an object: the initial
    // one), past any input and output steps; the last argument is not used.
    EFHAnimSequenceNode(EFAnimSequenceDef* definition, uint32_t startStep, uint32_t flags, uint32_t& unused);
    ~EFHAnimSequenceNode() override;

    uint32_t Initialize(EF3dObj* model) override
    {
        (void)model;
        return 1;
    }
    // Plays the first child one-shot; the node takes the bits 0x2, 0x20 and 0x40 of flags and of its step
    // flags.
    void Play(uint32_t flags) override;
    // The step logic of the frame (after the manager has evaluated the child).
    void Update(float dt, DTAlignedWorkMemory<1>& work) override;
    void ClippedUpdate(float dt) override { (void)dt; }
    void Stop() override;
    void SetSpeed(float speed) override;
    DTAttrib<DTAnimTransfo>& GetTransfoOutput() override;
    DTAttrib<EFAnimTranslatedPrim>& GetPrimOutput() override;

    // Moves towards the exit of that output id (the manager deletes the sequence right after).
    virtual void NextStep(uint32_t outputId);
    virtual bool IsLooping() const;
    uint32_t GetPlayingStepID() const { return muiStepIndex; }
    uint32_t GetNbSteps() const { return muiStepCount; }
    uint32_t GetSequenceChildID(uint32_t i) const;
    const char* GetStepName(uint32_t i) const;
    // The default link of step i (below step count - 1): duration in seconds, type as play-flag bits.
    void SetTransitionDuration(uint32_t i, float seconds);
    void SetTransitionType(uint32_t i, uint32_t flags);
    float GetTransitionDuration(uint32_t i) const;
    uint32_t GetTransitionType(uint32_t i) const;
    uint32_t GetStepFlags() const { return muiStepFlags; }
    EFHAnimBlendNode* GetTransitionNode() const { return mpTransitionNode; }

protected:
    // An empty sequence (no definition, no steps), for stand-ins.
    EFHAnimSequenceNode();

private:
    void BuildSteps();
    void Advance(uint32_t outputId);
    void NotifyStep() const;
    uint32_t LoadStep(uint32_t flags, float duration);
    // The node the step logic measures the remaining time of a cross-faded link on.
    const EFAnim* TimedNode() const;
    EFStepLink* DefaultLink(uint32_t i) const;
    EFAnimationMgr* Manager() const;

    EFAnimSequenceDef* mpDefinition;
    EFBaseAnimStep** mppSteps;
    uint32_t muiStepFlags;
    EFBaseAnimStep* mpCurrentStep;
    uint32_t muiStepIndex;
    EFHAnimBaseNode* mpPreviousNode;
    EFHAnimBlendNode* mpTransitionNode;
    uint32_t muiStepCount;
    float mfStepSpeed;
    // The new step's own node, which LoadStep played last (under the transition node when there is one).
    EFHAnimBaseNode* mpStepNode;
};
