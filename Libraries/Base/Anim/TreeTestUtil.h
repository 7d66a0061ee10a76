// Test helper for the tree nodes of this folder (first-child / next-sibling links).
#pragma once

#include <vector>

namespace animtest
{
// The node's children in chain order.
template <typename Node>
std::vector<const Node*> Children(const Node& n)
{
    std::vector<const Node*> out;
    for (const Node* c = n.mpFirstChild; c != nullptr; c = c->mpNextSibling)
        out.push_back(c);
    return out;
}
}  // namespace animtest
