// The animation-manager resource of a game-object definition: its state machines, sequences and blend
// trees, appended to the definition's item as the engine's records read them (run-time type ids in the
// first word of every polymorphic record, offsets from the item's start).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Tools/LoadUnitBuilder/LoadUnitBuilder.h"

namespace lub
{
struct AnimRandomChildDesc
{
    uint32_t mChild;
    uint32_t mWeight;  // percent
};

struct AnimTransitionDesc
{
    uint32_t mTarget = 0;
    uint32_t mOutput = 0xFFFFFFFFu;
    uint32_t mInputStep = 0xFFFFFFFFu;
    uint32_t mType = 0;  // 1, 2, 3
    float mDuration = 0.0f;
};

struct AnimSetDesc
{
    uint32_t mChild = 0xFFFFFFFFu;
    std::vector<AnimRandomChildDesc> mRandom;
};

struct AnimStateDesc
{
    bool mAdditive = false;
    uint32_t mDefaultChild = 0;
    uint32_t mLoop = 0;
    uint32_t mSoundId = 0;
    uint32_t mEventWords[2] = {0, 0};
    std::string mName;
    std::vector<AnimSetDesc> mSets;
    std::vector<AnimRandomChildDesc> mRandom;
    // Plain states.
    AnimTransitionDesc mDefaultTransition;
    std::vector<AnimTransitionDesc> mTransitions;
    // Additive states: the layer's request.
    float mFadeIn = 0.1f, mFadeOut = 0.1f, mWeight = 1.0f, mSoundThreshold = -1.0f;
};

struct AnimStateMachineDesc
{
    std::string mName;
    uint32_t mInitialState = 0;
    std::vector<AnimStateDesc> mStates;
};

struct AnimLinkDesc
{
    uint32_t mTarget;
    uint32_t mType;  // 1, 2, 3 or none
    float mDuration;
};

struct AnimStepDesc
{
    uint32_t mType = 29;  // 29 step, 30 looping step, 31 input, 32 output
    uint32_t mChild = 0;  // child id of a step, output id of an output step
    std::vector<AnimLinkDesc> mLinks;  // at most one for types 29, 31 and 32
};

struct AnimSequenceDesc
{
    std::string mName;
    uint32_t mInitialStep = 0;
    std::vector<AnimStepDesc> mSteps;
};

struct AnimTreeNodeDesc
{
    bool mBlend = false;
    // Blend nodes.
    float mWeight = 1.0f, mFadeIn = 0.1f, mFadeOut = 0.1f, mSoundThreshold = -1.0f;
    uint16_t mFirstChild = 0, mSecondChild = 0;
    std::vector<std::pair<uint32_t, uint32_t>> mExposed;  // {value id, EFExposedParam}
    // Leaves.
    uint32_t mAnimId = 0;
    uint32_t mLoop = 0;
};

struct AnimTreeDesc
{
    std::string mName;
    std::vector<AnimTreeNodeDesc> mNodes;  // node 0 is the root
};

struct AnimationManagerDesc
{
    std::vector<AnimStateMachineDesc> mStateMachines;
    std::vector<AnimSequenceDesc> mSequences;
    std::vector<AnimTreeDesc> mTrees;

    bool IsEmpty() const { return mStateMachines.empty() && mSequences.empty() && mTrees.empty(); }
};

// Appends the resource to a definition item and points its offset (byte 124) at it.
void WriteAnimationManager(Item& definition, const AnimationManagerDesc& desc);
}  // namespace lub
