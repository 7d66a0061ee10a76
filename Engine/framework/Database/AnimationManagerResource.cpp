/*
 * Checks stored animation data, fixes it up in place and picks child states and transitions from
 * it. CheckStored walks the raw bytes from the manager down through state machines, sequences and
 * blend trees, and the manager's constructor later follows the same tables, turning offsets into
 * pointers. Typed records are built by the factory, so RegisterAnimationManagerRecordTypes has to
 * run before a manager is constructed. Constructors and queries take counts and offsets as they
 * find them and depend on the earlier check.
 */
#include "Engine/framework/Database/AnimationManagerResource.h"

#include <cstring>
#include <vector>

#include "Engine/framework/Database/TypeRegistry.h"
#include "Libraries/Base/LoadInPlace/LipObjectFactory.h"
#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/Math/DTRandom.h"

namespace database
{
namespace
{
// Relocates a table of offsets and each entry, constructing every entry through the registry.
template <class T>
void FixTable(const lip::RelocationContext& ctx, T**& table, uint32_t count)
{
    // The table itself comes first, because its entries are read through the relocated pointer. A
    // null table is left alone whatever its count.
    ctx.RelocateField(table);
    if (table == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        // The entry must be a real address before the factory can construct the record there; null
        // entries stay null.
        ctx.RelocateField(table[i]);
        if (table[i] != nullptr)
            lip::LipObjectFactory::GetInstance().CreateAbstractLipObject(table[i], ctx);
    }
}

// Relocates a table of offsets to plain records; each record then fixes its own table with FixTable.
template <class T, class Fix>
void FixPlainTable(const lip::RelocationContext& ctx, T**& table, uint32_t count, Fix fix)
{
    ctx.RelocateField(table);
    if (table == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        // These records do not go through the factory. The callback receives the record once its
        // address is valid and fixes the table inside it.
        ctx.RelocateField(table[i]);
        if (table[i] != nullptr)
            fix(*table[i]);
    }
}
}  // namespace

// Weights work as percentages summed in order. With weights 30 and 50, an r of 0 to 29 picks the
// first child, 30 to 79 the second, and 80 to 99 gives `none`.
uint32_t DrawRandomChild(const AnimRandomChildRecord* records, uint32_t count, uint32_t none)
{
    const uint32_t r = static_cast<uint32_t>(DTRand() % 100);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        sum += records[i].muiWeight;
        // The strict comparison keeps a child of weight 0 from being picked, even when r is 0.
        if (sum > r)
            return records[i].muiChild;
    }
    return none;
}

AnimSetResource::AnimSetResource(const lip::RelocationContext& ctx)
{
    ctx.RelocateField(mpRandom);
}

// Animation sets are typed records and are constructed one by one; the random children are plain,
// so only the pointer to them is fixed.
AnimBaseStateResource::AnimBaseStateResource(const lip::RelocationContext& ctx)
{
    FixTable(ctx, mppAnimSets, muiAnimSetCount);
    ctx.RelocateField(mpRandom);
}

// Without sets, the state's own random children or its default child decide. With sets, the chosen
// set is tried first and set 0 after it. Random children draw anew on each call, so equal
// arguments can give different results.
uint32_t AnimBaseStateResource::GetSubState(uint32_t set) const
{
    if (muiAnimSetCount == 0 || mppAnimSets == nullptr)
    {
        return muiRandomCount != 0 && mpRandom != nullptr ? DrawRandomChild(mpRandom, muiRandomCount, muiDefaultChild)
                                                          : muiDefaultChild;
    }
    // An index past the end uses set 0, for example set 5 of 3. The entry is used without a null
    // test because CheckState refuses tables with empty entries.
    const AnimSetResource* s = mppAnimSets[set < muiAnimSetCount ? set : 0];
    // A draw that hits no weight gives child 0 here, not the state's default child.
    if (s->muiRandomCount != 0 && s->mpRandom != nullptr)
        return DrawRandomChild(s->mpRandom, s->muiRandomCount, 0);
    // 0xFFFFFFFF marks a set without a child of its own, which sends the search on to set 0.
    if (s->muiChild != 0xFFFFFFFFu)
        return s->muiChild;
    const AnimSetResource* first = mppAnimSets[0];
    if (first->muiRandomCount != 0 && first->mpRandom != nullptr)
        return DrawRandomChild(first->mpRandom, first->muiRandomCount, 0);
    // Nothing is left to try, so this can itself be 0xFFFFFFFF.
    return first->muiChild;
}

// The base constructor has already fixed the sets and random children; only the transitions
// remain.
AnimStateResource::AnimStateResource(const lip::RelocationContext& ctx) : AnimBaseStateResource(ctx)
{
    ctx.RelocateField(mpTransitions);
}

// Scans in stored order, so the first of several transitions to one target is used. A null table
// finds nothing.
const AnimTransitionRecord* AnimStateResource::Find(uint32_t target) const
{
    for (uint32_t i = 0; mpTransitions != nullptr && i < muiTransitionCount; ++i)
    {
        if (mpTransitions[i].muiTarget == target)
            return &mpTransitions[i];
    }
    return nullptr;
}

// Always yields a record: a target without its own transition gets the state's default one. The
// reference points into stored data and lasts only as long as that data.
const AnimTransitionRecord& AnimStateResource::GetTransitionTo(uint32_t target) const
{
    const AnimTransitionRecord* r = Find(target);
    return r != nullptr ? *r : mDefaultTransition;
}

// Does not fall back to the default transition; 0xFFFFFFFF tells the caller that the target has no
// entry of its own.
uint32_t AnimStateResource::GetStateOutput(uint32_t target) const
{
    const AnimTransitionRecord* r = Find(target);
    return r != nullptr ? r->muiOutput : 0xFFFFFFFFu;
}

uint32_t AnimStateResource::GetStateInput(uint32_t target) const
{
    const AnimTransitionRecord* r = Find(target);
    return r != nullptr ? r->muiInputStep : 0xFFFFFFFFu;
}

AnimAdditiveStateResource::AnimAdditiveStateResource(const lip::RelocationContext& ctx) : AnimBaseStateResource(ctx)
{
}

SingleLinkAnimStepResource::SingleLinkAnimStepResource(const lip::RelocationContext& ctx)
{
    ctx.RelocateField(mpLink);
}

// Unlike the single-link step, this one points to an array of links, whose count and offset
// CheckStep tests together.
MultiLinkAnimStepResource::MultiLinkAnimStepResource(const lip::RelocationContext& ctx)
{
    ctx.RelocateField(mpLinks);
}

TreeBlendNodeResource::TreeBlendNodeResource(const lip::RelocationContext& ctx)
{
    ctx.RelocateField(mpExposed);
}

// There is no offset to fix in this record. The constructor takes the context because the factory
// passes one to every record it builds.
TreeAnimNodeResource::TreeAnimNodeResource(const lip::RelocationContext& ctx)
{
    (void)ctx;
}

// Each of the three tables is fixed from the outside in: table, record, then the record's inner
// table, whose entries the factory constructs.
AnimationManagerResource::AnimationManagerResource(const lip::RelocationContext& ctx)
{
    FixPlainTable(ctx, mppStateMachines, muiStateMachineCount,
                  [&ctx](AnimStateMachineResource& m) { FixTable(ctx, m.mppStates, m.muiStateCount); });
    FixPlainTable(ctx, mppSequences, muiSequenceCount,
                  [&ctx](AnimSequenceResource& s) { FixTable(ctx, s.mppSteps, s.muiStepCount); });
    FixPlainTable(ctx, mppTrees, muiTreeCount,
                  [&ctx](AnimTreeResource& t) { FixTable(ctx, t.mppNodes, t.muiNodeCount); });
}

namespace
{
// The stored walk: every offset checked before it is followed, every record reported.
class StoredWalk
{
public:
    // `ranges` may be null, in which case records are still checked and counted but not written
    // out.
    StoredWalk(const uint8_t* item, unsigned long available, uint32_t (*ranges)[2], uint32_t room)
        : mpItem(item), muiAvailable(available), mpRanges(ranges), muiRoom(room)
    {
    }

    // Does no bounds test, so the record holding the word must have been accepted first.
    uint32_t Word(uint32_t at) const { return lip::StoredWordAt(mpItem, at); }
    const uint8_t* Bytes(uint32_t at) const { return mpItem + at; }
    // A record of `bytes` at a stored offset: inside, on its word, reported.
    bool Record(uint32_t offset, uint64_t bytes)
    {
        if (!lip::IsStoredSpanInside(offset, bytes, muiAvailable, 4))
            return false;
        if (bytes != 0)
        {
            // Records beyond `room` are not stored but still counted, so the total tells a caller
            // how many pairs a full list needs.
            if (muiCount < muiRoom && mpRanges != nullptr)
            {
                mpRanges[muiCount][0] = offset;
                mpRanges[muiCount][1] = static_cast<uint32_t>(offset + bytes);
            }
            ++muiCount;
        }
        return true;
    }
    // `count` records of `size` bytes at a stored offset: none, a null offset (read as none) or inside.
    bool Array(uint32_t count, uint32_t offset, uint32_t size)
    {
        // The product is taken in 64 bits: 0x10000000 records of 16 bytes would wrap to 0 in 32
        // bits and seem to fit.
        return count == 0 || lip::IsNullOffset(offset) || Record(offset, uint64_t(count) * size);
    }
    bool Inside(uint32_t offset, uint64_t bytes) const
    {
        // Tests without reporting, for a record whose full size is known only after its type has
        // been read.
        return lip::IsStoredSpanInside(offset, bytes, muiAvailable, 4);
    }
    // A record with a name at `nameAt` from its start: the name ends inside the image.
    bool NamedRecord(uint32_t offset, uint32_t nameAt)
    {
        // The name's start must be inside before the search, or the remaining length passed to
        // memchr would go below zero.
        if (!lip::IsStoredSpanInside(offset, nameAt, muiAvailable, 4))
            return false;
        const void* end = std::memchr(mpItem + offset + nameAt, 0, muiAvailable - offset - nameAt);
        if (end == nullptr)
            return false;
        // The reported size runs through the terminator: a name "walk" at 12 makes a record of 12
        // + 4 + 1 = 17 bytes.
        return Record(offset, static_cast<const uint8_t*>(end) - (mpItem + offset) + 1);
    }
    // An array of `count` offsets: each entry null or a record checked by fn(entry offset).
    template <class Fn>
    const char* Table(uint32_t count, uint32_t arrayOffset, const char* what, Fn fn)
    {
        if (count == 0)
            return nullptr;
        if (lip::IsNullOffset(arrayOffset))
            return nullptr;  // fixed up to null, read as an empty table
        // The array must be accepted before the loop reads entries from it.
        if (!Record(arrayOffset, uint64_t(count) * 4))
            return what;
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t entry = Word(arrayOffset + i * 4);
            if (lip::IsNullOffset(entry))
                continue;
            // The first damaged entry ends the walk, and its message is passed up unchanged.
            if (const char* damaged = fn(entry))
                return damaged;
        }
        return nullptr;
    }
    uint32_t GetCount() const { return muiCount; }

private:
    const uint8_t* mpItem;
    unsigned long muiAvailable;
    uint32_t (*mpRanges)[2];
    uint32_t muiRoom;
    uint32_t muiCount = 0;
};

// Both kinds of state share the first 80 bytes. A plain state adds 28 for a total of 108, an
// additive one 16 for a total of 96, and the extra part is reported as a second range.
const char* CheckState(StoredWalk& w, uint32_t at)
{
    if (!w.Record(at, 80))
        return "a state lies outside its image";
    const uint32_t type = w.Word(at);
    if (type != ANIMRES_STATE && type != ANIMRES_ADDITIVE_STATE)
        return "a state record has an unknown type";
    if (std::memchr(w.Bytes(at + 24), 0, 32) == nullptr)
        return "a state's name is not terminated";
    const uint32_t sets = w.Word(at + 56);
    // Table would accept a null offset as an empty table, and the loop further down would then
    // read entries through it.
    if (sets != 0 && lip::IsNullOffset(w.Word(at + 64)))
        return "a state's animation-set table is missing";
    // Each set is a 16-byte record with the count of its random children at 8 and their offset at
    // 12.
    if (const char* damaged = w.Table(sets, w.Word(at + 64), "a state's animation-set table lies outside its image",
                                      [&w](uint32_t set) -> const char* {
                                          if (!w.Record(set, 16))
                                              return "an animation set lies outside its image";
                                          if (w.Word(set) != ANIMRES_SET)
                                              return "an animation set has an unknown type";
                                          if (!w.Array(w.Word(set + 8), w.Word(set + 12), 16))
                                              return "an animation set's random children lie outside its image";
                                          return nullptr;
                                      }))
        return damaged;
    // GetSubState reads every entry of a set table: none may be null.
    for (uint32_t i = 0; i < sets; ++i)
    {
        if (lip::IsNullOffset(w.Word(w.Word(at + 64) + i * 4)))
            return "a state's animation-set table has an empty entry";
    }
    if (!w.Array(w.Word(at + 60), w.Word(at + 68), 16))
        return "a state's random children lie outside its image";
    if (type == ANIMRES_ADDITIVE_STATE)
        return w.Record(at + 80, 16) ? nullptr : "an additive state lies outside its image";
    if (!w.Record(at + 80, 28))
        return "a state lies outside its image";
    // The count at 100 and the offset at 104 lie in the extra 28 bytes, so they are read only
    // after that part is accepted.
    if (!w.Array(w.Word(at + 100), w.Word(at + 104), 20))
        return "a state's transitions lie outside its image";
    return nullptr;
}

const char* CheckStep(StoredWalk& w, uint32_t at)
{
    if (!w.Record(at, 36))
        return "a sequence step lies outside its image";
    const uint32_t type = w.Word(at);
    // Accepts the whole run of values between the two constants; a step type numbered outside it
    // would be refused.
    if (type < ANIMRES_STEP || type > ANIMRES_OUTPUT)
        return "a sequence step has an unknown type";
    // The word at 16 has two meanings: a looping step keeps its link count there and the offset at
    // 20, while other steps keep the offset of a single link.
    if (type == ANIMRES_STEP_LOOP)
    {
        return w.Array(w.Word(at + 16), w.Word(at + 20), 12) ? nullptr : "a looping step's links lie outside its image";
    }
    const uint32_t link = w.Word(at + 16);
    if (!lip::IsNullOffset(link) && !w.Record(link, 12))
        return "a step's link lies outside its image";
    return nullptr;
}

// Node 0 is the root; every blend node reachable from it names two nodes of the tree, and no node is
// reached twice (a loop would build nodes forever; a node under two parents cannot be one tree node).
const char* CheckTree(StoredWalk& w, uint32_t at)
{
    if (!w.NamedRecord(at, 8))
        return "a blend tree lies outside its image";
    const uint32_t count = w.Word(at);
    const uint32_t nodes = w.Word(at + 4);
    if (const char* damaged = w.Table(count, nodes, "a blend tree's node table lies outside its image",
                                      [&w](uint32_t node) -> const char* {
                                          // Only the type word is tested at first, because it
                                          // decides whether the node is 32 or 12 bytes long.
                                          if (!w.Inside(node, 4))
                                              return "a blend-tree node lies outside its image";
                                          const uint32_t type = w.Word(node);
                                          if (type != ANIMRES_TREE_BLEND_NODE && type != ANIMRES_TREE_ANIM_NODE)
                                              return "a blend-tree node has an unknown type";
                                          if (!w.Record(node, type == ANIMRES_TREE_BLEND_NODE ? 32 : 12))
                                              return "a blend-tree node lies outside its image";
                                          if (type == ANIMRES_TREE_BLEND_NODE &&
                                              !w.Array(w.Word(node + 24), w.Word(node + 28), 16))
                                              return "a blend node's exposed values lie outside its image";
                                          return nullptr;
                                      }))
        return damaged;
    // A tree without nodes is accepted and needs no root.
    if (count == 0 || lip::IsNullOffset(nodes))
        return nullptr;
    // The node table has already been found inside the image at 4 bytes per entry, which bounds
    // `count` and so this allocation.
    std::vector<uint8_t> seen(count, 0);
    // An explicit stack starting at the root, so a deep chain of blend nodes does not use up the
    // call stack.
    std::vector<uint32_t> pending(1, 0);
    while (!pending.empty())
    {
        const uint32_t i = pending.back();
        pending.pop_back();
        const uint32_t node = w.Word(nodes + i * 4);
        // Empty entries are allowed in the table, but not where the root or a blend node leads.
        if (lip::IsNullOffset(node))
            return "a blend tree names an empty node";
        // If both children of node 0 are node 1, it is pushed twice and the second visit is
        // refused here. This also ends the walk on a loop, as no node is expanded twice.
        if (seen[i] != 0)
            return "a blend tree's nodes loop back or share a child";
        seen[i] = 1;
        if (w.Word(node) != ANIMRES_TREE_BLEND_NODE)
            continue;
        // Two 16-bit indices share one word: 0x00020001 names nodes 1 and 2.
        const uint32_t children = w.Word(node + 20);
        for (uint32_t child : {children & 0xFFFFu, children >> 16})
        {
            // Tested before pushing, so every index taken from the stack is valid for both `seen`
            // and the node table.
            if (child >= count)
                return "a blend node names a child outside its tree";
            pending.push_back(child);
        }
    }
    return nullptr;
}
}  // namespace

// A null offset means there is no manager and passes with a count of 0. Otherwise the result is
// null or the message for the first damage found.
const char* AnimationManagerResource::CheckStored(const uint8_t* item, unsigned long available, uint32_t offset,
                                                  uint32_t (*ranges)[2], uint32_t room, uint32_t* count)
{
    StoredWalk w(item, available, ranges, room);
    const char* damaged = nullptr;
    if (!lip::IsNullOffset(offset))
    {
        // The manager comes first because the count and offset pairs at 0, 8 and 16 are read from
        // it below.
        if (!w.Record(offset, sizeof(AnimationManagerResource)))
            damaged = "an animation-manager resource lies outside its image";
        if (damaged == nullptr)
            damaged = w.Table(w.Word(offset), w.Word(offset + 4), "a state-machine table lies outside its image",
                              [&w](uint32_t m) -> const char* {
                                  // Accepting the record up to the end of its name also covers the
                                  // state count at 4 and the table offset at 8.
                                  if (!w.NamedRecord(m, 12))
                                      return "a state machine lies outside its image";
                                  return w.Table(w.Word(m + 4), w.Word(m + 8),
                                                 "a state table lies outside its image",
                                                 [&w](uint32_t s) { return CheckState(w, s); });
                              });
        if (damaged == nullptr)
            damaged = w.Table(w.Word(offset + 8), w.Word(offset + 12), "a sequence table lies outside its image",
                              [&w](uint32_t s) -> const char* {
                                  if (!w.NamedRecord(s, 12))
                                      return "a sequence lies outside its image";
                                  return w.Table(w.Word(s + 4), w.Word(s + 8),
                                                 "a step table lies outside its image",
                                                 [&w](uint32_t step) { return CheckStep(w, step); });
                              });
        if (damaged == nullptr)
            damaged = w.Table(w.Word(offset + 16), w.Word(offset + 20), "a blend-tree table lies outside its image",
                              [&w](uint32_t t) { return CheckTree(w, t); });
    }
    // Written after damage too, when it covers only the records accepted up to that point, and it
    // can be larger than `room`.
    if (count != nullptr)
        *count = w.GetCount();
    return damaged;
}

// Ties each type word to the class built for it. A new record type needs an entry here and
// acceptance in the matching check, or its items are refused before construction. State machines,
// sequences and trees are plain records and have no entry.
void RegisterAnimationManagerRecordTypes()
{
    RegisterLipRuntimeType<TreeBlendNodeResource>(ANIMRES_TREE_BLEND_NODE);
    RegisterLipRuntimeType<TreeAnimNodeResource>(ANIMRES_TREE_ANIM_NODE);
    RegisterLipRuntimeType<AnimStepResource>(ANIMRES_STEP);
    RegisterLipRuntimeType<AnimStepLoopResource>(ANIMRES_STEP_LOOP);
    RegisterLipRuntimeType<AnimInputResource>(ANIMRES_INPUT);
    RegisterLipRuntimeType<AnimOutputResource>(ANIMRES_OUTPUT);
    RegisterLipRuntimeType<AnimSetResource>(ANIMRES_SET);
    RegisterLipRuntimeType<AnimStateResource>(ANIMRES_STATE);
    RegisterLipRuntimeType<AnimAdditiveStateResource>(ANIMRES_ADDITIVE_STATE);
}

}  // namespace database
