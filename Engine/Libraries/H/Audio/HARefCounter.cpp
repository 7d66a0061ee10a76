#include "Engine/Libraries/H/Audio/HARefCounter.h"

#include "Engine/Libraries/H/Audio/ISamplePlayback.h"

namespace HALibrary
{
HARefCounter::HARefCounter(const lip::RelocationContext& ctx) : lip::ItemHead(ctx)
{
    // The list starts empty, so its count does too (a stored count would have the unload wait for ever).
    muiCount = 0;
    mpFirstNode = nullptr;
}

void HARefCounter::AddRefCountNode(HARefCountNode* node)
{
    node->mpPrev = nullptr;
    node->mpNext = mpFirstNode;
    if (mpFirstNode != nullptr)
    {
        mpFirstNode->mpPrev = node;
    }
    mpFirstNode = node;
    ++muiCount;
}

void HARefCounter::RemoveRefCountNode(HARefCountNode* node)
{
    if (node->mpPrev != nullptr)
    {
        node->mpPrev->mpNext = node->mpNext;
    }
    else if (mpFirstNode == node)
    {
        mpFirstNode = node->mpNext;
    }
    else
    {
        return;  // not in this list: nothing to unlink
    }
    if (node->mpNext != nullptr)
    {
        node->mpNext->mpPrev = node->mpPrev;
    }
    node->mpPrev = node->mpNext = nullptr;
    --muiCount;
}

HARefCountNode* HARefCounter::FindAndRemoveRefCountNode(void* owner)
{
    for (HARefCountNode* n = mpFirstNode; n != nullptr; n = n->mpNext)
    {
        if (static_cast<void*>(n->mpOwner) == owner)
        {
            RemoveRefCountNode(n);
            return n;
        }
    }
    return nullptr;
}

void HARefCounter::StopLUSounds(bool now)
{
    for (HARefCountNode* n = mpFirstNode; n != nullptr;)
    {
        HARefCountNode* next = n->mpNext;  // a stop may end the play and unlink it
        if (n->mpOwner != nullptr)
        {
            if (now)
            {
                n->mpOwner->StopNow(n);
            }
            else
            {
                n->mpOwner->Stop(n);
            }
        }
        n = next;
    }
}
}  // namespace HALibrary
