/*
 * Relinks nodes of the intrusive tree without allocating or freeing. Both insertions end in
 * AddChild, which detaches the child first, so a node sits in one chain at a time.
 */
#include "Libraries/Base/Anim/DTNode.h"

#include "Libraries/Base/Debug/DTAssert.h"

void DTNode::AddChild(DTNode* child)
{
    if (child == nullptr)
        return;
    // Comes before the writes below because it still needs the child's old parent and sibling
    // links.
    child->LeaveParent();
    child->mpParent = this;
    child->mpNextSibling = mpFirstChild;
    mpFirstChild = child;
}

void DTNode::AddChildInSecondPosition(DTNode* child)
{
    DTNode* first = mpFirstChild;
    if (first != nullptr)
        first->LeaveParent();
    // With chain a, b and new child c, a has left: c goes before b, then a before c.
    AddChild(child);
    AddChild(first);
}

void DTNode::LeaveParent()
{
    if (mpParent == nullptr)
        return;
    if (mpParent->mpFirstChild == this)
    {
        mpParent->mpFirstChild = mpNextSibling;
    }
    else
    {
        DTNode* previous = mpParent->mpFirstChild;
        while (previous != nullptr && previous->mpNextSibling != this)
            previous = previous->mpNextSibling;
        if (previous == nullptr)
            DTFATAL("DTNode %p is not in the child chain of its parent %p", static_cast<void*>(this),
                    static_cast<void*>(mpParent));
        previous->mpNextSibling = mpNextSibling;
    }
    mpParent = nullptr;
    mpNextSibling = nullptr;
}

void DTNode::RemoveAllChildren()
{
    while (mpFirstChild != nullptr)
    {
        DTNode* child = mpFirstChild;
        mpFirstChild = child->mpNextSibling;
        child->mpParent = nullptr;
        child->mpNextSibling = nullptr;
    }
}
