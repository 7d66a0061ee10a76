// Owners of heap blocks, for the check that the work of one owner (a load unit, from its load to its
// unload) gives back what it made, whatever else ran between its slices. A block made while an owner is
// current is that owner's until it is freed, wherever the free happens; a resized block keeps its owner;
// blocks made with no owner current are no one's. The record lives in the C library's memory and is kept
// only while it is on (then the allocator's entries report to it; off, they only test a flag).
#pragma once

#include <cstdint>

#include "Libraries/Base/Memory/MMMemory.h"

namespace memory
{
typedef uintptr_t BlockOwner;  // 0: no owner
void SetBlockOwnersRecorded(bool on);  // off forgets the record
bool AreBlockOwnersRecorded();
// Makes owner current (on this thread) and returns the one it replaces.
BlockOwner SetCurrentBlockOwner(BlockOwner owner);
// The blocks of owner still held (bytes as requested).
HeldMemory HeldByBlockOwner(BlockOwner owner);
// The blocks of owner become no one's.
void ForgetBlockOwner(BlockOwner owner);
// Makes owner current for the life of the scope (0: blocks made in the scope are no one's).
class BlockOwnerScope
{
public:
    explicit BlockOwnerScope(BlockOwner owner) : mPrevious(SetCurrentBlockOwner(owner)) {}
    ~BlockOwnerScope() { SetCurrentBlockOwner(mPrevious); }
    BlockOwnerScope(const BlockOwnerScope&) = delete;
    BlockOwnerScope& operator=(const BlockOwnerScope&) = delete;

private:
    BlockOwner mPrevious;
};
}  // namespace memory
