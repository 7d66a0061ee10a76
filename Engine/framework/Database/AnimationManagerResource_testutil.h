// Test helper, header only: an animation-manager resource over the local animations of a definition
// whose slots are 0 "wave" (loops, 2 s), 1 "reach" (one shot, 1 s), 2 "nod" (one shot, 1 s, group 1),
// 3 "ticks" (loops, 2 s, group 2) and 4 "walk" (loops, 1 s), as the animation scene's arm has them.
//   state machine 0 "arm" (initial state 0):
//     0 "idle": plays 0, loops; to 1 a cross-fade (3) of 0.25 s; the default transition none.
//     1 "act": plays sequence 1, loops; to 0 by output 7, a cross-fade of 0.2 s; the default: 1, 0.1 s.
//     2 "nodding": additive, plays 2: fade-in 0.2, weight 0.5, fade-out 0.2.
//     3 "pick": sets {1}, {defer to set 0}, {4 or 0 at 50 % each}; default child 3; event words 5, 6.
//   sequences: 0 "chain": input -> reach -> nod =(cross-fade 0.25 s)=> reach (end);
//              1 "loopy": a looping step of wave linked to the output step 7;
//              2 "short": reach -> nod; 3 "treed": tree 0 =(cross-fade 0.25 s)=> reach.
//   trees: 0 "mix": blend (weight 0.5; exposes 5 weight, 6 fade-in) of leaf 0 (loops) and leaf 2;
//          1 "nested": blend (exposes 5 weight) of leaf 3 and a blend (exposes 5 fade-out, 8 weight) of
//            leaves 0 and 2; 2 "twice": a blend of two leaves of animation 1; 3 "single": leaf 1.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "Engine/framework/Database/AnimationManagerResource.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Tools/LoadUnitBuilder/AnimationManagerWriter.h"

namespace animres
{
inline lub::AnimTreeNodeDesc Leaf(uint32_t anim, uint32_t loop)
{
    lub::AnimTreeNodeDesc n;
    n.mAnimId = anim;
    n.mLoop = loop;
    return n;
}

inline lub::AnimTreeNodeDesc Blend(uint16_t first, uint16_t second, float weight,
                                   std::vector<std::pair<uint32_t, uint32_t>> exposed)
{
    lub::AnimTreeNodeDesc n;
    n.mBlend = true;
    n.mFirstChild = first;
    n.mSecondChild = second;
    n.mWeight = weight;
    n.mExposed = std::move(exposed);
    return n;
}

inline lub::AnimStepDesc Step(uint32_t type, uint32_t child, std::vector<lub::AnimLinkDesc> links)
{
    lub::AnimStepDesc s;
    s.mType = type;
    s.mChild = child;
    s.mLinks = std::move(links);
    return s;
}

inline lub::AnimationManagerDesc SampleAnimationManager()
{
    lub::AnimationManagerDesc d;
    lub::AnimStateMachineDesc m;
    m.mName = "arm";
    lub::AnimStateDesc idle;
    idle.mName = "idle";
    idle.mDefaultChild = 0;
    idle.mLoop = 1;
    idle.mTransitions = {{1, 0xFFFFFFFFu, 0xFFFFFFFFu, 3, 0.25f}};
    lub::AnimStateDesc act;
    act.mName = "act";
    act.mDefaultChild = 0x52000001u;
    act.mLoop = 1;
    act.mDefaultTransition = {0, 0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0.1f};
    act.mTransitions = {{0, 7, 0xFFFFFFFFu, 3, 0.2f}};
    lub::AnimStateDesc nodding;
    nodding.mName = "nodding";
    nodding.mAdditive = true;
    nodding.mDefaultChild = 2;
    nodding.mFadeIn = 0.2f;
    nodding.mWeight = 0.5f;
    nodding.mFadeOut = 0.2f;
    lub::AnimStateDesc pick;
    pick.mName = "pick";
    pick.mDefaultChild = 3;
    pick.mEventWords[0] = 5;
    pick.mEventWords[1] = 6;
    pick.mSets = {{1, {}}, {0xFFFFFFFFu, {}}, {0xFFFFFFFFu, {{4, 50}, {0, 50}}}};
    m.mStates = {idle, act, nodding, pick};
    d.mStateMachines = {m};

    const uint32_t kStep = 29, kLoop = 30, kInput = 31, kOutput = 32;
    d.mSequences = {
        {"chain", 0, {Step(kInput, 0, {{1, 0, 0.0f}}), Step(kStep, 1, {{2, 0, 0.0f}}), Step(kStep, 2, {{3, 3, 0.25f}}),
                      Step(kStep, 1, {})}},
        {"loopy", 0, {Step(kLoop, 0, {{1, 0, 0.0f}}), Step(kOutput, 7, {})}},
        {"short", 0, {Step(kStep, 1, {{1, 0, 0.0f}}), Step(kStep, 2, {})}},
        {"treed", 0, {Step(kStep, 0x53000000u, {{1, 3, 0.25f}}), Step(kStep, 1, {})}},
    };
    d.mTrees = {
        {"mix", {Blend(1, 2, 0.5f, {{5, 0}, {6, 1}}), Leaf(0, 1), Leaf(2, 0)}},
        {"nested", {Blend(1, 2, 1.0f, {{5, 0}}), Leaf(3, 1), Blend(3, 4, 0.25f, {{5, 2}, {8, 0}}), Leaf(0, 1), Leaf(2, 0)}},
        {"twice", {Blend(1, 2, 0.5f, {}), Leaf(1, 0), Leaf(1, 0)}},
        {"single", {Leaf(1, 0)}},
    };
    return d;
}

// A definition item's bytes checked as the load checks them (the resource's records inside the bytes,
// past the definition's 184-byte record and over no other record) and, when they pass, copied and fixed
// up in place. Get() is null for bytes the check refuses.
class PlacedAnimationManager
{
public:
    PlacedAnimationManager(const uint8_t* data, size_t size) : mBytes(data, data + size)
    {
        database::RegisterRuntimeTypes();
        if (size < 184)
            return;
        const uint32_t offset = lip::StoredWordAt(data, 124);
        uint32_t count = 0;
        if (database::AnimationManagerResource::CheckStored(data, size, offset, nullptr, 0, &count) != nullptr)
            return;
        std::vector<std::array<uint32_t, 2>> ranges(count);
        database::AnimationManagerResource::CheckStored(data, size, offset,
                                                        reinterpret_cast<uint32_t(*)[2]>(ranges.data()), count, &count);
        std::sort(ranges.begin(), ranges.end());
        for (size_t i = 0; i < ranges.size(); ++i)
        {
            if (ranges[i][0] < 184 || (i > 0 && ranges[i][0] < ranges[i - 1][1]))
                return;
        }
        if (lip::IsNullOffset(offset))
            return;
        lip::RelocationContext ctx;
        ctx.SetBaseAddress(mBytes.data());
        ctx.SetDataExtent(mBytes.data(), mBytes.data() + mBytes.size());
        mpResource = new (mBytes.data() + offset) database::AnimationManagerResource(ctx);
    }
    const database::AnimationManagerResource* Get() const { return mpResource; }

private:
    std::vector<uint8_t> mBytes;
    database::AnimationManagerResource* mpResource = nullptr;
};

// Every read that playing the resource makes: states (their choice in every set and one past them,
// transitions to every state), steps and their links, trees from their roots. Returns a sum of what it
// read, so that nothing is optimised away.
inline uint32_t ReadEverything(const database::AnimationManagerResource& r)
{
    uint32_t sum = 0;
    for (uint32_t m = 0; m < r.GetNbAnimStateMachine(); ++m)
    {
        const database::AnimStateMachineResource* machine = r.GetAnimStateMachine(m);
        if (machine == nullptr)
            continue;
        sum += static_cast<uint32_t>(std::strlen(machine->GetName())) + machine->GetInitialState();
        for (uint32_t i = 0; i < machine->GetNbState(); ++i)
        {
            const database::AnimBaseStateResource* s = machine->GetState(i);
            if (s == nullptr)
                continue;
            for (uint32_t set = 0; set <= s->muiAnimSetCount; ++set)
                sum += s->GetSubState(set);
            if (s->GetType() == database::ANIMRES_STATE)
            {
                const auto* plain = static_cast<const database::AnimStateResource*>(s);
                for (uint32_t t = 0; t <= machine->GetNbState(); ++t)
                    sum += plain->GetTransitionTo(t).muiType + plain->GetStateInput(t) + plain->GetStateOutput(t);
            }
        }
    }
    for (uint32_t q = 0; q < r.GetNbAnimSequence(); ++q)
    {
        const database::AnimSequenceResource* sequence = r.GetAnimSequence(q);
        if (sequence == nullptr)
            continue;
        sum += static_cast<uint32_t>(std::strlen(sequence->GetName()));
        for (uint32_t i = 0; i <= sequence->GetNbStep(); ++i)
        {
            const database::BaseAnimStepResource* step = sequence->GetStep(i);
            if (step == nullptr)
                continue;
            sum += step->GetType() + step->GetChildId();
            for (uint32_t l = 0; l < step->GetNbLink(); ++l)
            {
                if (const database::AnimStepLinkRecord* link = step->GetLink(l))
                    sum += link->muiTarget + link->muiType;
            }
        }
    }
    for (uint32_t t = 0; t < r.GetNbAnimTree(); ++t)
    {
        const database::AnimTreeResource* tree = r.GetAnimTree(t);
        if (tree == nullptr)
            continue;
        sum += static_cast<uint32_t>(std::strlen(tree->GetName()));
        std::vector<const database::TreeNodeResource*> pending = {tree->GetChild(0)};
        while (!pending.empty())
        {
            const database::TreeNodeResource* node = pending.back();
            pending.pop_back();
            if (node == nullptr)
                continue;
            if (node->IsBlend() == 0)
            {
                sum += static_cast<const database::TreeAnimNodeResource*>(node)->muiAnimId;
                continue;
            }
            const auto* blend = static_cast<const database::TreeBlendNodeResource*>(node);
            for (uint32_t e = 0; blend->mpExposed != nullptr && e < blend->muiExposedCount; ++e)
                sum += blend->mpExposed[e].muiValueId;
            pending.push_back(tree->GetChild(blend->muiFirstChild));
            pending.push_back(tree->GetChild(blend->muiSecondChild));
        }
    }
    return sum;
}
}  // namespace animres
