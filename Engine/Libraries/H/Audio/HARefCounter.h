// The sound reference counter of a load unit (its item 0 of type 19, 56 bytes): the list of the load
// unit's live playbacks, newest first, so that an unload can stop them all and wait for the last to end.
#pragma once

#include <cstdint>

#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Libraries/Base/LoadInPlace/ItemHead.h"

namespace lip
{
class RelocationContext;
}

namespace HALibrary
{
class HARefCounter : public lip::ItemHead
{
public:
    // In place over its record: the list and its count empty.
    explicit HARefCounter(const lip::RelocationContext& ctx);

    // At the front of the list.
    void AddRefCountNode(HARefCountNode* node);
    // The node must be in the list.
    void RemoveRefCountNode(HARefCountNode* node);
    // The first node from the front whose owner is `owner`, unlinked; null when there is none.
    HARefCountNode* FindAndRemoveRefCountNode(void* owner);
    // Asks the owner of every node to stop it (Stop with the node); the nodes leave as their plays end.
    // now: without their releases (the program is ending or resetting).
    void StopLUSounds(bool now = false);
    uint32_t GetCount() const { return muiCount; }
    HARefCountNode* GetFirstNode() const { return mpFirstNode; }

    // The record behind the head (public so its layout can be pinned below).
    uint32_t muiCount;
    HARefCountNode* mpFirstNode;
};
static_assert(sizeof(HARefCounter) == 56, "the counter record is 56 bytes");
LIP_STATIC_ASSERT_OFFSET(HARefCounter, muiCount, 48)
LIP_STATIC_ASSERT_OFFSET(HARefCounter, mpFirstNode, 52)
}  // namespace HALibrary
