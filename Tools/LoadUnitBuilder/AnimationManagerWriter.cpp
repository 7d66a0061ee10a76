#include "Tools/LoadUnitBuilder/AnimationManagerWriter.h"

#include <stdexcept>

namespace lub
{
namespace
{
const uint32_t kDefinitionResourceAt = 124;

uint32_t Block(Item& item, size_t size)
{
    std::vector<uint8_t> zeros(size, 0);
    return item.Append(zeros.data(), zeros.size());
}

// A record with its name after `nameAt` bytes.
uint32_t NamedBlock(Item& item, size_t nameAt, const std::string& name)
{
    std::vector<uint8_t> bytes(nameAt + name.size() + 1, 0);
    std::copy(name.begin(), name.end(), bytes.begin() + nameAt);
    return item.Append(bytes.data(), bytes.size());
}

uint32_t RandomChildren(Item& item, const std::vector<AnimRandomChildDesc>& records)
{
    const uint32_t at = Block(item, records.size() * 16);
    for (size_t i = 0; i < records.size(); ++i)
        item.SetU32(at + i * 16, records[i].mChild).SetU32(at + i * 16 + 4, records[i].mWeight);
    return at;
}

void SetRandom(Item& item, size_t countAt, size_t offsetAt, const std::vector<AnimRandomChildDesc>& records)
{
    item.SetU32(countAt, static_cast<uint32_t>(records.size()));
    if (records.empty())
        item.SetNull(offsetAt);
    else
        item.SetOffset(offsetAt, RandomChildren(item, records));
}

void SetTransition(Item& item, size_t at, const AnimTransitionDesc& t)
{
    item.SetU32(at, t.mTarget).SetU32(at + 4, t.mOutput).SetU32(at + 8, t.mInputStep).SetU32(at + 12, t.mType);
    item.SetF32(at + 16, t.mDuration);
}

// A table of `count` offsets at countAt / countAt + 4, each entry written by fn(index) → its offset.
template <class Fn>
void Table(Item& item, size_t countAt, size_t count, Fn fn)
{
    item.SetU32(countAt, static_cast<uint32_t>(count));
    if (count == 0)
    {
        item.SetNull(countAt + 4);
        return;
    }
    const uint32_t table = Block(item, count * 4);
    item.SetOffset(countAt + 4, table);
    for (size_t i = 0; i < count; ++i)
        item.SetOffset(table + i * 4, fn(i));
}

uint32_t WriteState(Item& item, const AnimStateDesc& s)
{
    const uint32_t at = Block(item, s.mAdditive ? 96 : 108);
    item.SetU32(at, s.mAdditive ? 35 : 34).SetU32(at + 4, s.mDefaultChild).SetU32(at + 8, s.mLoop);
    item.SetU32(at + 12, s.mSoundId).SetU32(at + 16, s.mEventWords[0]).SetU32(at + 20, s.mEventWords[1]);
    item.SetString(at + 24, s.mName, 31);
    item.SetU32(at + 56, static_cast<uint32_t>(s.mSets.size()));
    if (s.mSets.empty())
    {
        item.SetNull(at + 64);
    }
    else
    {
        const uint32_t table = Block(item, s.mSets.size() * 4);
        item.SetOffset(at + 64, table);
        for (size_t i = 0; i < s.mSets.size(); ++i)
        {
            const uint32_t set = Block(item, 16);
            item.SetU32(set, 33).SetU32(set + 4, s.mSets[i].mChild);
            SetRandom(item, set + 8, set + 12, s.mSets[i].mRandom);
            item.SetOffset(table + i * 4, set);
        }
    }
    SetRandom(item, at + 60, at + 68, s.mRandom);
    if (s.mAdditive)
    {
        item.SetF32(at + 80, s.mFadeIn).SetF32(at + 84, s.mFadeOut).SetF32(at + 88, s.mWeight);
        item.SetF32(at + 92, s.mSoundThreshold);
        return at;
    }
    SetTransition(item, at + 80, s.mDefaultTransition);
    item.SetU32(at + 100, static_cast<uint32_t>(s.mTransitions.size()));
    if (s.mTransitions.empty())
    {
        item.SetNull(at + 104);
    }
    else
    {
        const uint32_t records = Block(item, s.mTransitions.size() * 20);
        for (size_t i = 0; i < s.mTransitions.size(); ++i)
            SetTransition(item, records + i * 20, s.mTransitions[i]);
        item.SetOffset(at + 104, records);
    }
    return at;
}

uint32_t WriteLink(Item& item, const AnimLinkDesc& l)
{
    const uint32_t at = Block(item, 12);
    item.SetU32(at, l.mTarget).SetU32(at + 4, l.mType).SetF32(at + 8, l.mDuration);
    return at;
}

uint32_t WriteStep(Item& item, const AnimStepDesc& s)
{
    const uint32_t at = Block(item, 36);
    item.SetU32(at, s.mType).SetU32(at + 32, s.mChild);
    if (s.mType == 30)
    {
        item.SetU32(at + 16, static_cast<uint32_t>(s.mLinks.size()));
        if (s.mLinks.empty())
        {
            item.SetNull(at + 20);
            return at;
        }
        const uint32_t links = Block(item, s.mLinks.size() * 12);
        for (size_t i = 0; i < s.mLinks.size(); ++i)
        {
            item.SetU32(links + i * 12, s.mLinks[i].mTarget).SetU32(links + i * 12 + 4, s.mLinks[i].mType);
            item.SetF32(links + i * 12 + 8, s.mLinks[i].mDuration);
        }
        item.SetOffset(at + 20, links);
        return at;
    }
    if (s.mLinks.size() > 1)
        throw std::logic_error("a sequence step other than a looping one has at most one link");
    if (s.mLinks.empty())
        item.SetNull(at + 16);
    else
        item.SetOffset(at + 16, WriteLink(item, s.mLinks[0]));
    return at;
}

uint32_t WriteTreeNode(Item& item, const AnimTreeNodeDesc& n)
{
    if (!n.mBlend)
    {
        const uint32_t at = Block(item, 12);
        item.SetU32(at, 28).SetU32(at + 4, n.mAnimId).SetU32(at + 8, n.mLoop);
        return at;
    }
    const uint32_t at = Block(item, 32);
    item.SetU32(at, 27).SetF32(at + 4, n.mWeight).SetF32(at + 8, n.mFadeIn).SetF32(at + 12, n.mFadeOut);
    item.SetF32(at + 16, n.mSoundThreshold).SetU16(at + 20, n.mFirstChild).SetU16(at + 22, n.mSecondChild);
    item.SetU32(at + 24, static_cast<uint32_t>(n.mExposed.size()));
    if (n.mExposed.empty())
    {
        item.SetNull(at + 28);
        return at;
    }
    const uint32_t records = Block(item, n.mExposed.size() * 16);
    for (size_t i = 0; i < n.mExposed.size(); ++i)
        item.SetU32(records + i * 16, n.mExposed[i].first).SetU32(records + i * 16 + 4, n.mExposed[i].second);
    item.SetOffset(at + 28, records);
    return at;
}
}  // namespace

void WriteAnimationManager(Item& definition, const AnimationManagerDesc& desc)
{
    Item& item = definition;
    const uint32_t at = Block(item, 24);
    item.SetOffset(kDefinitionResourceAt, at);
    Table(item, at, desc.mStateMachines.size(), [&](size_t i) {
        const AnimStateMachineDesc& m = desc.mStateMachines[i];
        const uint32_t r = NamedBlock(item, 12, m.mName);
        item.SetU32(r, m.mInitialState);
        Table(item, r + 4, m.mStates.size(), [&](size_t s) { return WriteState(item, m.mStates[s]); });
        return r;
    });
    Table(item, at + 8, desc.mSequences.size(), [&](size_t i) {
        const AnimSequenceDesc& q = desc.mSequences[i];
        const uint32_t r = NamedBlock(item, 12, q.mName);
        item.SetU32(r, q.mInitialStep);
        Table(item, r + 4, q.mSteps.size(), [&](size_t s) { return WriteStep(item, q.mSteps[s]); });
        return r;
    });
    Table(item, at + 16, desc.mTrees.size(), [&](size_t i) {
        const AnimTreeDesc& t = desc.mTrees[i];
        const uint32_t r = NamedBlock(item, 8, t.mName);
        Table(item, r, t.mNodes.size(), [&](size_t n) { return WriteTreeNode(item, t.mNodes[n]); });
        return r;
    });
}
}  // namespace lub
