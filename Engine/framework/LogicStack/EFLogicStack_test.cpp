#include "Engine/framework/LogicStack/EFLogicStack.h"

#include <gtest/gtest.h>

namespace
{
database::GameObjectInstance* Object(uintptr_t n)
{
    return reinterpret_cast<database::GameObjectInstance*>(n * 16);
}

struct StackGuard
{
    StackGuard() : stack(EFLogicStack::Create()) {}
    ~StackGuard() { EFLogicStack::Destroy(); }
    EFLogicStack* stack;
};
}  // namespace

TEST(EFLogicStack, CreateIsEmptyAndShared)
{
    StackGuard g;
    EXPECT_EQ(EFLogicStack::Create(), g.stack);
    EXPECT_EQ(g.stack->GetTop(), 0u);
    EXPECT_EQ(g.stack->GetCurrentGameObject(), nullptr);
    EXPECT_EQ(g.stack->GetCurrentExecFlag(), 0u);
    g.stack->Pop();  // nothing to pop
    EXPECT_EQ(g.stack->GetTop(), 0u);
}

TEST(EFLogicStack, PushPushPopLeavesTheOuterCall)
{
    StackGuard g;
    EFLogicStack& s = *g.stack;
    s.SetPreparedGameObject(Object(1));
    s.SetPreparedExecFlag(1);
    s.Push();
    s.SetPreparedGameObject(Object(2));
    s.SetPreparedExecFlag(0x10);
    s.Push();
    EXPECT_EQ(s.GetCurrentGameObject(), Object(2));
    s.Pop();
    EXPECT_EQ(s.GetTop(), 1u);
    EXPECT_EQ(s.GetCurrentGameObject(), Object(1));
    EXPECT_EQ(s.GetCurrentExecFlag(), 1u);
    // The popped entry was cleared: preparing nothing and pushing shows an empty entry.
    s.Push();
    EXPECT_EQ(s.GetCurrentGameObject(), nullptr);
    s.Pop();
    // A call that is not made after all leaves nothing behind.
    s.SetPreparedGameObject(Object(3));
    s.ClearPrepared();
    s.Push();
    EXPECT_EQ(s.GetCurrentGameObject(), nullptr);
}

// Calls nested deeper than the nine entries: each still runs as its own object, and each pop gives the
// enclosing call back its own entry (the tenth call's pop once cleared the ninth call's entry, so every
// enclosing call saw the wrong object as self). The count stays at 9 meanwhile.
TEST(EFLogicStack, CallsDeeperThanTheStackKeepEveryEnclosingEntry)
{
    StackGuard g;
    EFLogicStack& s = *g.stack;
    const uintptr_t depth = 30;
    for (uintptr_t i = 1; i <= depth; ++i)
    {
        s.SetPreparedGameObject(Object(i));
        s.SetPreparedExecFlag(static_cast<uint32_t>(i));
        s.Push();
        ASSERT_EQ(s.GetCurrentGameObject(), Object(i)) << i;
        ASSERT_EQ(s.GetCurrentExecFlag(), i) << i;
        ASSERT_EQ(s.GetTop(), i < EFLogicStack::kMaxTop ? i : uintptr_t(EFLogicStack::kMaxTop)) << i;
    }
    for (uintptr_t i = depth; i >= 2; --i)
    {
        s.Pop();
        ASSERT_EQ(s.GetCurrentGameObject(), Object(i - 1)) << "after the pop of call " << i;
        ASSERT_EQ(s.GetCurrentExecFlag(), i - 1) << i;
    }
    s.Pop();
    EXPECT_EQ(s.GetTop(), 0u);
    EXPECT_EQ(s.GetCurrentGameObject(), nullptr);
    // Every entry was cleared on the way: nothing prepared shows nothing.
    for (uint32_t i = 1; i <= EFLogicStack::kMaxTop; ++i)
    {
        s.Push();
        EXPECT_EQ(s.GetCurrentGameObject(), nullptr) << i;
    }
}

TEST(EFLogicStackDeathTest, ARunawayRecursionStopsTheProgram)
{
    StackGuard g;
    EFLogicStack& s = *g.stack;
    for (uint32_t i = 0; i < EFLogicStack::kMaxTop + EFLogicStack::kMaxSaved; ++i)
    {
        s.Push();
    }
    EXPECT_DEATH(s.Push(), "nested deeper than");
}
