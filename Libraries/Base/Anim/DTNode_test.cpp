/*
 * Checks child order and link clearing of DTNode on small trees, comparing the chain that Children
 * reports with the expected newest-first order.
 */
#include "Libraries/Base/Anim/DTNode.h"

#include <gtest/gtest.h>

#include <vector>

#include "Libraries/Base/Anim/TreeTestUtil.h"

using animtest::Children;

TEST(DTNode, AddChildPutsTheChildFirstAndMovesItFromItsParent)
{
    DTNode p, q, a, b;
    p.AddChild(&a);
    p.AddChild(&b);
    p.AddChild(nullptr);
    EXPECT_EQ((std::vector<const DTNode*>{&b, &a}), Children(p));
    // Here a is last, behind b, so leaving p takes the search for the previous sibling, not the
    // first-child shortcut.
    q.AddChild(&a);
    EXPECT_EQ((std::vector<const DTNode*>{&b}), Children(p));
    EXPECT_EQ(&q, a.GetParent());
}

TEST(DTNode, AddChildInSecondPosition)
{
    DTNode p, a, b, c;
    p.AddChildInSecondPosition(&a);
    EXPECT_EQ((std::vector<const DTNode*>{&a}), Children(p));
    p.AddChild(&b);
    p.AddChild(&a);  // chain a, b
    p.AddChildInSecondPosition(&c);
    EXPECT_EQ((std::vector<const DTNode*>{&a, &c, &b}), Children(p));
}

TEST(DTNode, LeaveParentAndRemoveAllChildren)
{
    DTNode p, a, b, c, g;
    p.AddChild(&a);
    p.AddChild(&b);
    p.AddChild(&c);
    b.AddChild(&g);
    // The chain is c, b, a: removing the middle node must join c to a, while b keeps its own child
    // g.
    b.LeaveParent();
    EXPECT_EQ((std::vector<const DTNode*>{&c, &a}), Children(p));
    EXPECT_EQ(nullptr, b.GetParent());
    EXPECT_EQ(nullptr, b.GetNextSibling());
    b.LeaveParent();  // no parent: nothing
    EXPECT_EQ(&b, g.GetParent());
    p.RemoveAllChildren();
    EXPECT_TRUE(Children(p).empty());
    EXPECT_EQ(nullptr, a.GetParent());
    EXPECT_EQ(nullptr, c.GetNextSibling());
}
