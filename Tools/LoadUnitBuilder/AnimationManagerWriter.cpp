/*
 * Lays out state machines, sequences and blend trees as nested binary records at the end of a
 * definition item. WriteAnimationManager appends a 24-byte root of three count and offset pairs,
 * and Table calls back into WriteState, WriteStep or WriteTreeNode for the entries beneath it.
 * Blocks are appended zero-filled and then patched through their offset from the item's start, so
 * a nested writer may append more data while the outer record or table is still half filled. Bytes
 * that no setter touches stay zero.
 */
#include "Tools/LoadUnitBuilder/AnimationManagerWriter.h"

#include <stdexcept>

namespace lub
{
namespace
{
const uint32_t kDefinitionResourceAt = 124;

// The returned offset is what the setters take, and it keeps its meaning as later appends extend
// the item.
uint32_t Block(Item& item, size_t size)
{
    std::vector<uint8_t> zeros(size, 0);
    return item.Append(zeros.data(), zeros.size());
}

// A record with its name after `nameAt` bytes.
uint32_t NamedBlock(Item& item, size_t nameAt, const std::string& name)
{
    // The extra byte is the name's terminator: with nameAt 12, the name "walk" gives 12 + 4 + 1 =
    // 17 bytes.
    std::vector<uint8_t> bytes(nameAt + name.size() + 1, 0);
    std::copy(name.begin(), name.end(), bytes.begin() + nameAt);
    return item.Append(bytes.data(), bytes.size());
}

// A count at countAt and, at offsetAt, the offset of `records` written by write(offset, record) into
// blocks of `size` bytes (null without records).
template <class T, class Fn>
void CountedRecords(Item& item, size_t countAt, size_t offsetAt, const std::vector<T>& records, size_t size, Fn write)
{
    item.SetU32(countAt, static_cast<uint32_t>(records.size()));
    if (records.empty())
    {
        item.SetNull(offsetAt);
        return;
    }
    // The whole array is reserved before the first write call, so the records stay contiguous even
    // if write appends data of its own. With 20-byte records, index 2 starts at at + 40.
    const uint32_t at = Block(item, records.size() * size);
    for (size_t i = 0; i < records.size(); ++i)
        write(static_cast<uint32_t>(at + i * size), records[i]);
    item.SetOffset(offsetAt, at);
}

void SetRandom(Item& item, size_t countAt, size_t offsetAt, const std::vector<AnimRandomChildDesc>& records)
{
    // Records are 16 bytes apart but only the first 8 are filled; the rest stays zero.
    CountedRecords(item, countAt, offsetAt, records, 16, [&item](uint32_t at, const AnimRandomChildDesc& r) {
        item.SetU32(at, r.mChild).SetU32(at + 4, r.mWeight);
    });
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
    // The offset array comes first because the entries differ in size: fn appends each one behind
    // the array and returns where it landed.
    const uint32_t table = Block(item, count * 4);
    item.SetOffset(countAt + 4, table);
    for (size_t i = 0; i < count; ++i)
        item.SetOffset(table + i * 4, fn(i));
}

uint32_t WriteState(Item& item, const AnimStateDesc& s)
{
    // An additive state ends with four floats at 80 to 95. A plain state needs 80 to 99 for its
    // default transition and 100 to 107 for the transition count and offset.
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
        // The set count is at 56 and its offset at 64, with the random count at 60 between them,
        // so Table, which puts the two words side by side, does not fit here.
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
        // Transitions described for an additive state are dropped, as its record has no room for
        // them.
        return at;
    }
    SetTransition(item, at + 80, s.mDefaultTransition);
    CountedRecords(item, at + 100, at + 104, s.mTransitions, 20,
                   [&item](uint32_t r, const AnimTransitionDesc& t) { SetTransition(item, r, t); });
    return at;
}

uint32_t WriteStep(Item& item, const AnimStepDesc& s)
{
    const uint32_t at = Block(item, 36);
    item.SetU32(at, s.mType).SetU32(at + 32, s.mChild);
    auto link = [&item](uint32_t r, const AnimLinkDesc& l) {
        item.SetU32(r, l.mTarget).SetU32(r + 4, l.mType).SetF32(r + 8, l.mDuration);
    };
    // The word at 16 has two meanings: for type 30 it is a link count with the list's offset at
    // 20, for other types it is itself the offset of the single link, or null.
    if (s.mType == 30)
    {
        CountedRecords(item, at + 16, at + 20, s.mLinks, 12, link);
        return at;
    }
    if (s.mLinks.size() > 1)
        throw std::logic_error("a sequence step other than a looping one has at most one link");
    if (s.mLinks.empty())
    {
        item.SetNull(at + 16);
    }
    else
    {
        const uint32_t r = Block(item, 12);
        link(r, s.mLinks[0]);
        item.SetOffset(at + 16, r);
    }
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
    CountedRecords(item, at + 24, at + 28, n.mExposed, 16, [&item](uint32_t r, const std::pair<uint32_t, uint32_t>& e) {
        item.SetU32(r, e.first).SetU32(r + 4, e.second);
    });
    return at;
}
}  // namespace

void WriteAnimationManager(Item& definition, const AnimationManagerDesc& desc)
{
    Item& item = definition;
    // An empty description still gets this root, with three zero counts and null offsets.
    const uint32_t at = Block(item, 24);
    item.SetOffset(kDefinitionResourceAt, at);
    Table(item, at, desc.mStateMachines.size(), [&](size_t i) {
        const AnimStateMachineDesc& m = desc.mStateMachines[i];
        // The 12 bytes before the name hold the initial state, the state count and the state
        // table's offset.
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
        // A tree stores no initial index, so its name starts at 8, right after the node count and
        // table offset.
        const uint32_t r = NamedBlock(item, 8, t.mName);
        Table(item, r, t.mNodes.size(), [&](size_t n) { return WriteTreeNode(item, t.mNodes[n]); });
        return r;
    });
}
}  // namespace lub
