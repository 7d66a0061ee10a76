#include "Engine/framework/LogicStack/EFLogicStack.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/OS/OS.h"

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

TEST(EFLogicStack, NineNestedCallsAndTheTenth)
{
    StackGuard g;
    EFLogicStack& s = *g.stack;
    for (uintptr_t i = 1; i <= 9; ++i)
    {
        s.SetPreparedGameObject(Object(i));
        s.Push();
        EXPECT_EQ(s.GetCurrentGameObject(), Object(i));
    }
    // The tenth call's entry never becomes current: the ninth call's object stays self.
    s.SetPreparedGameObject(Object(10));
    static std::string sLog;
    sLog.clear();
    platform::os::SetReportSink([](const char* text) { sLog += text; });
    s.Push();
    platform::os::SetReportSink(nullptr);
    EXPECT_NE(sLog.find("nested deeper than 9"), std::string::npos) << sLog;
    EXPECT_EQ(s.GetTop(), 9u);
    EXPECT_EQ(s.GetCurrentGameObject(), Object(9));
    // Its pop then ends the ninth call's entry.
    s.Pop();
    EXPECT_EQ(s.GetTop(), 8u);
    EXPECT_EQ(s.GetCurrentGameObject(), Object(8));
}
