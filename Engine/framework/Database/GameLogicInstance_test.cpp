// Calls into logic: the logic-stack entry and flag of each kind of call, the local data written into the
// code's variables before a call and restored after it, the wait timer, and the logic interfaces.
#include "Engine/framework/Database/GameLogicInstance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/framework/Database/GameObjectInstance.h"
#include "Engine/framework/Database/LogicCodeResource.h"
#include "Engine/framework/LogicStack/EFLogicStack.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Tools/LoadUnitBuilder/LogicCodeWriter.h"

namespace
{
using database::GameLogicInstance;
using database::GameObjectInstance;
using database::LogicCodeResource;

// What a logic function saw of the call it ran in.
struct Seen
{
    // The first four fields come from the logic stack's top entry, depth from its height, the last
    // two from globals the call sets up.
    const GameLogicInstance* instance = nullptr;
    const GameObjectInstance* object = nullptr;
    const LogicCodeResource* code = nullptr;
    uint32_t flag = 0;
    // Counts the running call itself: 1 for an outermost call, 2 for one nested in it.
    uint32_t depth = 0;
    void* userData = nullptr;
    void* local = nullptr;
};
// One entry per Record call, in the order the functions ran; tests use its size to tell whether a
// call ran.
std::vector<Seen> gSeen;
void* gLocal = nullptr;                // the code's local-data variable
GameObjectInstance* gOther = nullptr;  // the object a state function sends a message to
// gLocal as Sender finds it once its nested message has returned.
std::vector<void*> gLocalAfterNested;

// Valid only inside a logic call, where the stack has a top entry. The values must stay in the
// order of Seen's fields.
void Record()
{
    const EFLogicStack* s = EFLogicStack::GetInstance();
    gSeen.push_back({s->GetCurrentLogicInstance(), s->GetCurrentGameObject(), s->GetCurrentCodeResource(),
                     s->GetCurrentExecFlag(), s->GetTop(), GameLogicInstance::smpvCurrentCallbackUserData,
                     gLocal});
}

void Constructor(EFApiSlot*, unsigned long, unsigned long, void**)
{
    Record();
}
void Destructor(unsigned long)
{
    Record();
}
// Returns a fixed 11, so a run can be told from the 0 of a call that did not run.
long State(void*)
{
    Record();
    return 11;
}
// Gives back the long behind data, which shows that the pointer arrived; data must not be null.
long Callback(void* data)
{
    Record();
    return *static_cast<long*>(data);
}
long Message(unsigned long message, unsigned long argument, void*)
{
    Record();
    return static_cast<long>(message + argument);
}
// A state function that sends a message to another object in the middle of its call.
long Sender(void*)
{
    Record();
    // The nested call fills in instance, code and flag itself; the game object has to come from
    // here.
    EFLogicStack::GetInstance()->SetPreparedGameObject(gOther);
    gOther->InternalCallMessageFunc(1, 2, nullptr);
    gLocalAfterNested.push_back(gLocal);
    return 0;
}

// A callback that runs another object's callback (with its own user data) in the middle of its call.
int gInnerUserData = 0;
// Records before and after the nested call, so one run leaves three entries: outer, inner, outer.
long NestingCallback(void*)
{
    Record();
    long inner = 5;
    EFLogicStack::GetInstance()->SetPreparedGameObject(gOther);
    gOther->CallLogicCallbackFunc(1, &inner, &gInnerUserData);
    Record();
    return 0;
}

// Gives each test two objects, mA and mB, that share one code resource, so that a nested call
// between them competes for the same local-data variables. The resource is built in place over
// bytes from the load-unit builder, without entry points of its own, and the functions above are
// then put in by hand.
class GameLogicInstanceTest : public ::testing::Test
{
protected:
    GameLogicInstanceTest()
        : mCodeItem(lub::AddLogicCodeResource(mUnit, "Logic", lub::kLogicEntryNone, lub::kLogicEntryNone,
                                              lub::kLogicEntryNone)),
          mCodeBytes(mCodeItem.Bytes())
    {
        lip::RelocationContext ctx;
        // The base address must be that of the bytes the resource is built over.
        ctx.SetBaseAddress(mCodeBytes.data());
        mpCode = new (mCodeBytes.data()) LogicCodeResource(ctx);
        mpCode->mpfnConstructor = Constructor;
        mpCode->mpfnDestructor = Destructor;
        // The tests pass these slot numbers as state indexes and as callback numbers: states 0 and
        // 2 are State and Sender, callbacks 1 and 3 are Callback and NestingCallback.
        mpCode->SetFunction(0, State);
        mpCode->SetFunction(1, Callback);
        mpCode->SetFunction(2, Sender);
        mpCode->SetFunction(3, NestingCallback);
        mA.SetCodeResource(mpCode);
        mB.SetCodeResource(mpCode);
        mA.SetMessageFunction(Message);
        mB.SetMessageFunction(Message);
    }
    void SetUp() override
    {
        EFLogicStack::Create();
        // These globals outlive a test, so each test starts by emptying them.
        gSeen.clear();
        gLocal = nullptr;
        gLocalAfterNested.clear();
    }
    void TearDown() override { EFLogicStack::Destroy(); }
    // Placement new needs an explicit destructor call; the bytes themselves belong to mCodeBytes.
    ~GameLogicInstanceTest() override { mpCode->~LogicCodeResource(); }

    // The caller of every call puts the game object into the prepared entry.
    static void Prepare(GameObjectInstance& object)
    {
        EFLogicStack::GetInstance()->SetPreparedGameObject(&object);
    }
    // True when the prepared entry holds nothing (what a call that does not run leaves).
    static bool PreparedEntryEmpty()
    {
        EFLogicStack* s = EFLogicStack::GetInstance();
        // Pushing makes the prepared entry the current one, which the getters can read; the pop
        // puts the depth back.
        s->Push();
        const bool empty = s->GetCurrentGameObject() == nullptr && s->GetCurrentLogicInstance() == nullptr &&
                           s->GetCurrentExecFlag() == 0;
        s->Pop();
        return empty;
    }

    // Members are initialised in this order, which matters: mCodeItem refers to an item added to
    // mUnit, and mCodeBytes is filled from mCodeItem. mpCode points into mCodeBytes, which must
    // not be resized.
    lub::LoadUnitBuilder mUnit{"calls", 77};
    lub::Item& mCodeItem;
    std::vector<uint8_t> mCodeBytes;
    LogicCodeResource* mpCode = nullptr;
    GameObjectInstance mA{0x2A000001};
    GameObjectInstance mB{0x2A000002};
};
}  // namespace

TEST_F(GameLogicInstanceTest, EachKindOfCallRunsUnderItsOwnEntryAndFlag)
{
    LogicInterface_t_ records[1] = {{0, 9, nullptr, 0}};
    mA.SetLogicInterfaces(1, records);
    long data = 21;
    int userData = 0;
    mA.SetStateIndex(0);
    Prepare(mA);
    mA.CallLogicConstructorFunc();
    Prepare(mA);
    EXPECT_EQ(mA.CallLogicStateFunc(0.1f), 11);
    Prepare(mA);
    EXPECT_EQ(mA.CallLogicCallbackFunc(1, &data, &userData), 21);
    Prepare(mA);
    EXPECT_EQ(mA.InternalCallMessageFunc(3, 4, nullptr), 7);
    Prepare(mA);
    mA.CallLogicDestructorFunc();

    // Constructor, state, callback, message, destructor, in the order called above.
    const uint32_t flags[] = {0x4, 0x1, 0x2, 0x10, 0x8};
    // The message sees null because InternalCallMessageFunc does not touch the user data and no
    // outer call has set it.
    void* const userDataSeen[] = {mA.GetLogicInterfaces(), mA.GetLogicInterfaces(), &userData, nullptr,
                                  mA.GetLogicInterfaces()};
    ASSERT_EQ(gSeen.size(), 5u);
    for (size_t i = 0; i < gSeen.size(); ++i)
    {
        EXPECT_EQ(gSeen[i].flag, flags[i]) << i;
        EXPECT_EQ(gSeen[i].instance, &mA) << i;
        EXPECT_EQ(gSeen[i].object, &mA) << i;
        EXPECT_EQ(gSeen[i].code, mpCode) << i;
        EXPECT_EQ(gSeen[i].depth, 1u) << i;
        EXPECT_EQ(gSeen[i].userData, userDataSeen[i]) << i;
    }
    EXPECT_EQ(EFLogicStack::GetInstance()->GetTop(), 0u);
    EXPECT_EQ(GameLogicInstance::smpvCurrentCallbackUserData, nullptr);
    // The constructor call set this flag and the destructor call cleared it.
    EXPECT_EQ(mA.GetLogicFlags() & GameLogicInstance::kLogicConstructed, 0u);
}

TEST_F(GameLogicInstanceTest, WithoutLogicCodeNothingRunsAndThePreparedEntryIsCleared)
{
    GameObjectInstance bare(0x2A000003);
    Prepare(bare);
    // Sets kLogicNone, the only thing InternalCallMessageFunc tests, so it has to come before the
    // message call below.
    bare.CallLogicConstructorFunc();
    EXPECT_EQ(bare.GetLogicFlags(), GameLogicInstance::kLogicNone | GameLogicInstance::kLogicConstructed);
    EXPECT_TRUE(PreparedEntryEmpty());
    // A state is set so that the missing code, not a missing state, stops the call.
    bare.SetStateIndex(0);
    long data = 1;
    Prepare(bare);
    EXPECT_EQ(bare.CallLogicStateFunc(0.1f), 0);
    EXPECT_TRUE(PreparedEntryEmpty());
    Prepare(bare);
    EXPECT_EQ(bare.CallLogicCallbackFunc(1, &data, nullptr), 0);
    EXPECT_TRUE(PreparedEntryEmpty());
    Prepare(bare);
    EXPECT_EQ(bare.InternalCallMessageFunc(1, 1, nullptr), 0);
    EXPECT_TRUE(PreparedEntryEmpty());
    EXPECT_TRUE(gSeen.empty());
}

TEST_F(GameLogicInstanceTest, TheWaitTimerDecidesWhenTheStateFunctionRuns)
{
    const struct
    {
        const char* what;
        float timer;
        uint32_t flags;
        uint32_t state;
        const char* runs;  // one character a frame of 0.1 s: x ran, . did not
    } cases[] = {
        {"a quarter second", 0.25f, 0, 0, "..xxx"},
        {"every frame", 0.0f, 0, 0, "xxxxx"},
        {"asleep", -1.0f, 0, 0, "....."},
        {"paused", 0.0f, GameLogicInstance::kLogicPaused, 0, "....."},
        {"clipped out", 0.25f, GameLogicInstance::kLogicClippedOut, 0, "....."},
        {"no state", 0.0f, 0, GameLogicInstance::kNoState, "....."},
    };
    // With 0.25 the first frames leave 0.15, 0.05 and -0.05, so two frames are skipped and the
    // third runs; from then on the timer is 0 and each frame runs.
    for (const auto& c : cases)
    {
        GameObjectInstance object(0x2A000004);
        object.SetCodeResource(mpCode);
        object.SetWaitTimer(c.timer);
        object.SetLogicFlags(c.flags);
        object.SetStateIndex(c.state);
        std::string runs;
        for (int frame = 0; frame < 5; ++frame)
        {
            // gSeen keeps growing from case to case, so only its growth within this frame counts.
            const size_t before = gSeen.size();
            Prepare(object);
            object.CallLogicStateFunc(0.1f);
            runs += gSeen.size() > before ? 'x' : '.';
        }
        EXPECT_EQ(runs, c.runs) << c.what;
        // The flags are tested before the countdown, so the timer stays exactly at 0.25.
        if ((c.flags & GameLogicInstance::kLogicClippedOut) != 0)
        {
            EXPECT_EQ(object.GetWaitTimer(), c.timer) << "a clipped-out object does not count down";
        }
        // Checked for the cases that ran as well: a completed call must leave nothing prepared
        // either.
        EXPECT_TRUE(PreparedEntryEmpty()) << c.what;
    }
}

TEST_F(GameLogicInstanceTest, LocalDataIsInstalledForEachCallAndRestoredAfterANestedOne)
{
    // Both register the same variable with the shared code resource, so each install overwrites
    // the other's block pointer.
    mA.InitLocalData(&gLocal, 16);
    mB.InitLocalData(&gLocal, 32);
    ASSERT_NE(mA.GetLocalData(), nullptr);
    ASSERT_NE(mB.GetLocalData(), mA.GetLocalData());
    gOther = &mB;
    mA.SetStateIndex(2);
    // Clears what InitLocalData wrote, so the pointers seen below can only come from the calls.
    gLocal = nullptr;
    Prepare(mA);
    mA.CallLogicStateFunc(0.1f);
    ASSERT_EQ(gSeen.size(), 2u);
    EXPECT_EQ(gSeen[0].local, mA.GetLocalData()) << "the sender sees its own block";
    EXPECT_EQ(gSeen[1].local, mB.GetLocalData()) << "the receiver sees its own block";
    EXPECT_EQ(gSeen[1].depth, 2u);
    EXPECT_EQ(gSeen[1].object, &mB);
    EXPECT_EQ(gLocalAfterNested, std::vector<void*>{mA.GetLocalData()})
        << "written back after the nested call";
}

TEST_F(GameLogicInstanceTest, LocalDataGrowsZeroFilledAndNeverShrinks)
{
    void* other = nullptr;
    GameObjectInstance object(0x2A000005);
    object.SetCodeResource(mpCode);
    // No block exists yet, so the install returns before it writes.
    object.InitLocalData(&other, 0);
    EXPECT_EQ(other, nullptr) << "size 0 registers the variable and writes nothing";
    // The code now has both variables registered, other from the call before and gLocal from this
    // one.
    object.InitLocalData(&gLocal, 8);
    EXPECT_EQ(other, gLocal) << "every registered variable receives the block";
    std::memset(gLocal, 0x77, 8);
    // A smaller request keeps the size at 8; the 24 below adds 16 zero bytes after the 8 kept
    // ones.
    object.InitLocalData(&gLocal, 4);
    EXPECT_EQ(object.GetLocalDataSize(), 8u);
    object.InitLocalData(&gLocal, 24);
    // Read again from gLocal, since growing may have moved the block.
    const uint8_t* bytes = static_cast<const uint8_t*>(gLocal);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), std::vector<uint8_t>(8, 0x77));
    EXPECT_EQ(std::vector<uint8_t>(bytes + 8, bytes + 24), std::vector<uint8_t>(16, 0));
}

TEST_F(GameLogicInstanceTest, InPlaceTheCodeIsFoundByHashAndWhatOnlyARunningInstanceOwnsStartsEmpty)
{
    lub::Item& stored = mUnit.AddItem(42, "placed", sizeof(GameLogicInstance));
    // The offsets are those pinned in the header: flags 112, code hash 116, timer 132, state 136.
    stored.SetU32(112, GameLogicInstance::kLogicPaused).SetHashRef(116, 39, "Logic").SetF32(132, 0.5f);
    stored.SetU32(136, 3);
    // Words a damaged image may hold where a running instance keeps its allocations and functions.
    stored.SetU32(120, 64).SetU32(124, 0x1234).SetU32(128, 0x1234).SetU32(140, 0x1234).SetU32(144, 2);
    stored.SetU32(148, 0x1234);
    // No owner, transform or tree links.
    stored.SetU32(48, 0xFFFFFFFFu).SetNull(64).SetNull(72).SetNull(76).SetNull(80);
    // Knows only the hash of the code resource "Logic"; any other query gives null.
    struct Context : lip::RelocationContext
    {
        void* InternalQueryByHash(unsigned long hash) const override
        {
            return hash == lip::MakeNameHash(UIDTYPE_LOGIC_CODE_RESOURCE, "Logic") ? mpCode : nullptr;
        }
        void* mpCode = nullptr;
    } ctx;
    ctx.mpCode = mpCode;
    std::vector<uint8_t> bytes = stored.Bytes();
    ctx.SetBaseAddress(bytes.data());
    GameLogicInstance* placed = new (bytes.data()) GameLogicInstance(ctx);
    EXPECT_EQ(placed->GetCodeResource(), mpCode);
    EXPECT_EQ(placed->GetLogicFlags(), GameLogicInstance::kLogicPaused);
    EXPECT_EQ(placed->GetWaitTimer(), 0.5f);
    EXPECT_EQ(placed->GetStateIndex(), 3u);
    EXPECT_EQ(placed->GetLocalData(), nullptr);
    EXPECT_EQ(placed->GetLocalDataSize(), 0u);
    EXPECT_EQ(placed->GetMessageFunction(), nullptr);
    EXPECT_EQ(placed->GetLogicInterfaceCount(), 0u);
    placed->~GameLogicInstance();  // frees nothing it did not allocate

    stored.SetHashRef(116, 41, "Logic");  // a definition's hash names no code
    bytes = stored.Bytes();
    // Assigning to bytes may have moved its storage, so the base address is set again.
    ctx.SetBaseAddress(bytes.data());
    placed = new (bytes.data()) GameLogicInstance(ctx);
    EXPECT_EQ(placed->GetCodeResource(), nullptr);
    placed->~GameLogicInstance();
}

TEST_F(GameLogicInstanceTest, InterfacesAreKeptSortedById)
{
    // Added out of order; the loop below expects 3, 5, 7, which is 3 + 2 * i.
    for (uint32_t id : {7u, 3u, 5u})
    {
        mA.AddLogicInterface(LogicInterface_t_{0, id, nullptr, id * 10});
    }
    ASSERT_EQ(mA.GetLogicInterfaceCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(mA.GetLogicInterfaces()[i].muiInterfaceId, 3u + 2 * i);
        EXPECT_EQ(mA.GetLogicInterfaces()[i].muiOwnerId, mA.GetUid());
    }
    EXPECT_EQ(mA.GetLogicInterface(5), &mA.GetLogicInterfaces()[1]);
    EXPECT_EQ(mA.GetLogicInterface(5)->muiUser, 50u);
    EXPECT_EQ(mA.GetLogicInterface(4), nullptr);
    // Read as signed, 0xFFFFFFFF would be -1 and come before 2.
    const LogicInterface_t_ two[2] = {{1, 0xFFFFFFFFu, nullptr, 0}, {1, 2, nullptr, 0}};
    mA.SetLogicInterfaces(2, two);
    EXPECT_EQ(mA.GetLogicInterfaces()[0].muiInterfaceId, 2u) << "compared unsigned";
    EXPECT_EQ(mA.GetLogicInterfaces()[1].muiOwnerId, mA.GetUid());
    // A null array is allowed with count 0 and empties the set.
    mA.SetLogicInterfaces(0, nullptr);
    EXPECT_EQ(mA.GetLogicInterface(2), nullptr);
}

// A callback that runs a nested callback sees its own user data again once the nested call returns (it
// once saw null); the nested call sees its own; after both, none is left.
TEST_F(GameLogicInstanceTest, ANestedCallLeavesTheCallersUserDataInPlace)
{
    gOther = &mB;
    int outerUserData = 0;
    long data = 0;
    Prepare(mA);
    // Callback 3 is NestingCallback, which runs callback 1 on mB between its two records.
    mA.CallLogicCallbackFunc(3, &data, &outerUserData);
    ASSERT_EQ(gSeen.size(), 3u);
    EXPECT_EQ(gSeen[0].userData, &outerUserData);
    EXPECT_EQ(gSeen[1].userData, &gInnerUserData);
    EXPECT_EQ(gSeen[1].object, &mB);
    EXPECT_EQ(gSeen[1].depth, 2u);
    EXPECT_EQ(gSeen[2].userData, &outerUserData) << "the caller's user data after the nested call";
    EXPECT_EQ(gSeen[2].object, &mA);
    // The outermost call puts back the null it found.
    EXPECT_EQ(GameLogicInstance::smpvCurrentCallbackUserData, nullptr);
    EXPECT_EQ(EFLogicStack::GetInstance()->GetTop(), 0u);
}
