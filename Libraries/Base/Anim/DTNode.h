// Plain intrusive tree node: an object that embeds one finds itself from the embedded node. Children are
// the chain from the first child along next-sibling links, newest first.
#pragma once

class DTNode
{
public:
    DTNode() : mpParent(nullptr), mpFirstChild(nullptr), mpNextSibling(nullptr) {}
    // Does not unlink: the owner detaches the node before destroying it.
    virtual ~DTNode() {}

    DTNode(const DTNode&) = delete;
    DTNode& operator=(const DTNode&) = delete;

    // The child leaves its parent (if any) and becomes the first child; null is ignored.
    void AddChild(DTNode* child);
    // The child ends up second, after the current first child; with no children it becomes the only one.
    void AddChildInSecondPosition(DTNode* child);
    // Unlinks from the parent's child chain and clears the parent and next-sibling links; no parent: nothing.
    void LeaveParent();
    // Detaches the first child until there is none; each keeps its own subtree.
    void RemoveAllChildren();

    DTNode* GetParent() const { return mpParent; }
    DTNode* GetFirstChild() const { return mpFirstChild; }
    DTNode* GetNextSibling() const { return mpNextSibling; }

    DTNode* mpParent;
    DTNode* mpFirstChild;
    DTNode* mpNextSibling;
};

static_assert(sizeof(DTNode) == 16, "DTNode is a dispatch pointer and three links");
