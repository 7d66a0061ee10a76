// gApiCons: the context entries, driven by a logic module the build made and by calls made here as logic.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Libraries/H/Kernel/HKAssembly_BC.h"
#include "Engine/Libraries/H/Kernel/LogicModuleTestUtil.h"
#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Database/LogicCodeResource.h"
#include "Engine/framework/Database/MemorySlot.h"
#include "Engine/framework/LogicStack/EFLogicStack.h"
#include "Engine/framework/LogicApi/EFLogicApi.h"
#include "Libraries/Base/Memory/MMMemory.h"
#include "Platform/OS/OSModule.h"
#include "Tools/LoadUnitBuilder/LogicCodeWriter.h"

namespace
{
using database::GameObjectInstance;
using database::LogicCodeResource;

// Reads gApiCons in place as the typed table, so the calls below go through the same pointers that
// InitConsEntries stores.
const ApiCons_& Cons()
{
    return *reinterpret_cast<const ApiCons_*>(gApiCons);
}

// A code resource named `name`, bound through resolver (or bound to nothing), in memory of its own.
class Code
{
public:
    Code(const char* name, lip::SymbolResolver resolver)
    {
        lub::LoadUnitBuilder unit("api", 78);
        // Without a resolver the three entry names are given as none, so there is no symbol that
        // would have to be looked up.
        const lub::Item& item = resolver != nullptr
                                    ? lub::AddLogicCodeResource(unit, name)
                                    : lub::AddLogicCodeResource(unit, name, lub::kLogicEntryNone,
                                                                lub::kLogicEntryNone, lub::kLogicEntryNone);
        // Keeps the bytes past the end of this constructor, where the builder goes away.
        mBytes = item.Bytes();
        lip::RelocationContext ctx;
        // The base address must be that of the kept bytes, so it is taken after the assignment.
        // The vector must not be resized later, because the resource is built inside its buffer.
        ctx.SetBaseAddress(mBytes.data());
        ctx.SetSymbolResolver(resolver);
        mpCode = new (mBytes.data()) LogicCodeResource(ctx);
    }
    // An object made by placement new needs its destructor called by hand. The bytes are released
    // only after this body, so the resource is gone before its memory is.
    ~Code() { mpCode->~LogicCodeResource(); }
    LogicCodeResource* operator->() { return mpCode; }
    LogicCodeResource* Get() { return mpCode; }

private:
    std::vector<uint8_t> mBytes;
    LogicCodeResource* mpCode;
};

class ApiConsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Terminating first makes each test start from the same state, whatever ran before;
        // Init_cons then has to come before the first call through the table.
        HKAssembly_BC::Terminate();
        Init_cons();
        EFLogicStack::Create();
        database::MemorySlot::msbEnableLogicCodeDlls = true;
        // What the engine does before each constructor, for the constructor calls made here.
        std::memset(LogicCodeResource::msppvGlobalData, 0, sizeof(LogicCodeResource::msppvGlobalData));
    }
    void TearDown() override
    {
        // The list is static, so it is cleared on the way out as well, and nothing a test left in
        // it outlives that test.
        std::memset(LogicCodeResource::msppvGlobalData, 0, sizeof(LogicCodeResource::msppvGlobalData));
        EFLogicStack::Destroy();
        HKAssembly_BC::Terminate();
        database::MemorySlot::msbEnableLogicCodeDlls = false;
    }
    // Puts a call of `object` with that flag on the logic stack, as the engine's call frame does.
    static void Enter(GameObjectInstance& object, uint32_t flag)
    {
        EFLogicStack* s = EFLogicStack::GetInstance();
        s->SetPreparedGameObject(&object);
        s->SetPreparedLogicInstance(&object);
        // Taken from the object at this moment, so the object must have been given its code
        // resource before Enter.
        s->SetPreparedCodeResource(object.GetCodeResource());
        s->SetPreparedExecFlag(flag);
        // Push turns the prepared values into the top entry, so all four must be set by now. Until
        // then the table's entries see no call in progress.
        s->Push();
    }
    // Pairs with Enter. Without it later calls would still find the object on the stack, and the
    // checks made outside a call would fail.
    static void Leave() { EFLogicStack::GetInstance()->Pop(); }
    // Names the object for a call that the test then makes through the object's own CallLogic
    // functions. It does not push, so by itself it starts no call.
    static void Prepare(GameObjectInstance& object)
    {
        EFLogicStack::GetInstance()->SetPreparedGameObject(&object);
    }
};

// The tests tell this function and Other apart by address. Their different return values keep a
// linker that merges identical functions from giving both the same one.
long Function(void*)
{
    return 1;
}
long Other(void*)
{
    return 2;
}
long Message(unsigned long, unsigned long, void*)
{
    return 3;
}
}  // namespace

TEST_F(ApiConsTest, ALogicModuleDrivesItsInstancesThroughGApiCons)
{
    // The module as a load unit's slot links it: InitializeEngineData receives gApiCons once.
    const std::vector<uint8_t> bytes = logictest::ReadModuleFile("TestLogic.rel");
    std::vector<uint8_t> main(4096, 0);
    database::MemorySlot slot(nullptr, main.data(), main.size(), 0, nullptr, 0);
    const uint32_t padded = logictest::Padded(bytes.size());
    uint8_t* module = static_cast<uint8_t*>(MMMalloc(padded + 64 + 32));
    // The block is 96 bytes larger than the padded module. All of it is zeroed before the file is
    // copied in, so what follows the file's bytes is zero.
    std::memset(module, 0, padded + 96);
    std::memcpy(module, bytes.data(), bytes.size());
    slot.SetLogicModule(module);
    // Must succeed before any symbol is asked for, as the functions below live in the linked
    // module.
    ASSERT_EQ(slot.LoadRelocatableModule(nullptr, static_cast<int>(padded)), 0);
    auto resolve = slot.GetSymbolResolver();
    // Reads one of the module's own numbers, chosen by the argument. This is how the test sees
    // what happened inside the module.
    auto query = reinterpret_cast<long (*)(int)>(resolve("TestLogicQuery"));
    EXPECT_EQ(query(0), 1);
    EXPECT_EQ(reinterpret_cast<EFApiSlot* (*)()>(resolve("TestLogicCons"))(), gApiCons);
    {
        // The inner scope ends the instances and then the resource before the module is unloaded,
        // since their functions point into the module's code.
        Code code("Enemy", resolve);
        ASSERT_TRUE(code->IsBound());
        GameObjectInstance a(0x2A800010);
        GameObjectInstance b(0x2A800011);
        a.SetCodeResource(code.Get());
        b.SetCodeResource(code.Get());
        Prepare(a);
        a.CallLogicConstructorFunc();
        Prepare(b);
        b.CallLogicConstructorFunc();
        EXPECT_EQ(query(1), 2) << "two constructor calls";
        EXPECT_EQ(query(4), 2) << "the second saw the instance count 2";
        EXPECT_EQ(query(6), 0);
        // The module must hold the engine's own list, not a copy, or its registered variables
        // would not be found.
        EXPECT_EQ(reinterpret_cast<void** (*)()>(resolve("TestLogicGlobalList"))(),
                  reinterpret_cast<void**>(LogicCodeResource::msppvGlobalData));
        // The function table, the initial state and the message function, through gApiCons.
        EXPECT_EQ(code->GetFunctionCount(), 16u);
        EXPECT_NE(code->GetFunction(0), nullptr);
        EXPECT_NE(code->GetFunction(1), nullptr);
        EXPECT_EQ(a.GetStateIndex(), 0u);
        EXPECT_NE(a.GetMessageFunction(), nullptr);
        // One global block for the resource, one local block per instance.
        EXPECT_NE(code->GetGlobalData(), nullptr);
        EXPECT_EQ(reinterpret_cast<void* (*)()>(resolve("TestLogicGlobalVariable"))(), code->GetGlobalData());
        ASSERT_NE(a.GetLocalData(), nullptr);
        EXPECT_NE(a.GetLocalData(), b.GetLocalData());
        // The state function reads the local block of the instance it runs for.
        Prepare(a);
        // The two instances run the same function and return 1 and 2, so each call must have found
        // its own local block.
        EXPECT_EQ(a.CallLogicStateFunc(0.02f), 1);
        Prepare(b);
        EXPECT_EQ(b.CallLogicStateFunc(0.02f), 2);
        EXPECT_EQ(query(7), 2) << "both calls counted in the shared global block";
        Prepare(b);
        // The expected 20304 is 2 * 10000 for this instance plus 304, which fits message 3 and
        // argument 4 as 3 * 100 + 4.
        EXPECT_EQ(b.InternalCallMessageFunc(3, 4, nullptr), 2 * 10000 + 304);
        code->CallLogicRegisterLibFunc();
        EXPECT_EQ(query(3), 1);
        Prepare(a);
        // Only one of the two instances is destructed, so the count falls from 2 to 1.
        a.CallLogicDestructorFunc();
        EXPECT_EQ(query(2), 1);
        EXPECT_EQ(query(5), 2) << "the destructor gets the count before the decrement";
        EXPECT_EQ(code->GetInstanceCount(), 1u);
    }
    slot.UnloadRelocatableModule();
}

TEST_F(ApiConsTest, TheFunctionTableGrowsFromSixteenAndKeepsItsEntries)
{
    Code code("Grow", nullptr);
    GameObjectInstance object(0x2A800012);
    object.SetCodeResource(code.Get());
    // Made before Enter, so the stack is empty: the entry returns without touching the resource
    // and the table stays at 0.
    Cons().SetExternalFunction(0, Function);
    EXPECT_EQ(code->GetFunctionCount(), 0u) << "no logic call in progress";
    EXPECT_EQ(Cons().GetExternalFunction(0), nullptr);
    Enter(object, database::LOGIC_EXEC_STATE);
    Cons().SetExternalFunction(5, Function);
    EXPECT_EQ(code->GetFunctionCount(), 16u);
    EXPECT_EQ(Cons().GetExternalFunction(5), Function);
    EXPECT_EQ(Cons().GetExternalFunction(6), nullptr);
    // Index 16 is the first past a table of 16, and must give null instead of reading beyond the
    // end.
    EXPECT_EQ(Cons().GetExternalFunction(16), nullptr);
    // Storing at 16 takes the table from 16 to 32 entries. Entry 5 is read again to show that
    // growing carries the old entries over.
    Cons().SetExternalFunction(16, Other);
    EXPECT_EQ(code->GetFunctionCount(), 32u);
    EXPECT_EQ(Cons().GetExternalFunction(5), Function);
    Cons().SetExternalFunction(3, Function);
    Cons().SetExternalFunction(3, nullptr);
    EXPECT_EQ(Cons().GetExternalFunction(3), Function) << "a null function changes nothing";
    // Dropped by the setter and answered with null by the getter, so -1 never reaches the resource
    // as a huge unsigned index.
    Cons().SetExternalFunction(-1, Other);
    EXPECT_EQ(Cons().GetExternalFunction(-1), nullptr);
    Leave();
}

TEST_F(ApiConsTest, DataAndStateAreGivenOnlyDuringAConstructor)
{
    Code code("Data", nullptr);
    GameObjectInstance object(0x2A800013);
    object.SetCodeResource(code.Get());
    // Both pointers start at the address of the test's own object, a value no data block can have,
    // so any write to them would show.
    void* global = &object;
    void* local = &object;
    Enter(object, database::LOGIC_EXEC_STATE);
    Cons().GetGlobalData(&global, 64);
    Cons().GetLocalData(&local, 64);
    Cons().SetInitialState(2);
    Cons().SetMessageFunction(nullptr);
    Leave();
    EXPECT_EQ(global, &object) << "untouched outside a constructor";
    EXPECT_EQ(local, &object);
    EXPECT_EQ(object.GetStateIndex(), GameObjectInstance::kNoState);

    Enter(object, database::LOGIC_EXEC_CONSTRUCTOR);
    void* empty = &object;
    // Size 0 creates no block but still records the address of this variable as local position 0.
    // The variable has to stay alive, because it is written later.
    Cons().GetLocalData(&empty, 0);
    EXPECT_EQ(empty, &object) << "size 0 without a block registers and writes nothing";
    EXPECT_EQ(code->GetLocalDataPos(0), &empty);
    Cons().GetGlobalData(&global, 64);
    // This call creates the block and fills both registered variables, the one from the size 0
    // call included.
    Cons().GetLocalData(&local, 16);
    Cons().SetInitialState(2);
    Leave();
    EXPECT_EQ(global, code->GetGlobalData());
    EXPECT_EQ(local, object.GetLocalData());
    EXPECT_EQ(empty, object.GetLocalData()) << "registered earlier, written once a block exists";
    EXPECT_EQ(object.GetStateIndex(), 2u);
    // The message function can be set in any call, but only when the call has a game object.
    Enter(object, database::LOGIC_EXEC_STATE);
    Cons().SetMessageFunction(Message);
    Leave();
    EXPECT_EQ(object.GetMessageFunction(), Message);
    // The null would be passed on during a call. Here the stack is empty, so there is no current
    // object and the earlier function stays.
    Cons().SetMessageFunction(nullptr);
    EXPECT_EQ(object.GetMessageFunction(), Message) << "no logic call in progress";
}

TEST_F(ApiConsTest, TwoInstancesShareTheirResourcesGlobalData)
{
    Code code("Shared", nullptr);
    GameObjectInstance first(0x2A800014);
    GameObjectInstance second(0x2A800015);
    first.SetCodeResource(code.Get());
    second.SetCodeResource(code.Get());
    void* g = nullptr;
    Enter(first, database::LOGIC_EXEC_CONSTRUCTOR);
    Cons().GetGlobalData(&g, 64);
    Leave();
    ASSERT_NE(g, nullptr);
    // Six bytes: the five letters and the terminator that the string comparison below needs.
    std::memcpy(g, "first", 6);
    void* h = nullptr;
    Enter(second, database::LOGIC_EXEC_CONSTRUCTOR);
    // The second constructor asks for the same size and must get the existing block, neither a new
    // one nor the old one cleared.
    Cons().GetGlobalData(&h, 64);
    Leave();
    EXPECT_EQ(h, g);
    EXPECT_STREQ(static_cast<const char*>(h), "first") << "the second keeps what the first wrote";
}
