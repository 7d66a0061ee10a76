/*
 * Runs an object's logic functions on the shared logic stack and keeps the data they work on. The
 * Call functions first test whether the call may run, then wrap it between EnterCall and
 * LeaveCall; all but the message call also swap smpvCurrentCallbackUserData around it. The
 * local-data variables belong to the code resource, which several instances can share, so they are
 * rewritten on entry and again for the outer call on exit. Interface records live in an array
 * owned by the instance and kept sorted by id.
 */
#include "Engine/framework/Database/GameLogicInstance.h"

#include <algorithm>
#include <cstring>

#include "Engine/framework/Database/LogicCodeResource.h"
#include "Engine/framework/LogicStack/EFLogicStack.h"
#include "Libraries/Base/LoadInPlace/RelocationContext.h"
#include "Libraries/Base/Memory/MMMemory.h"

namespace database
{
void* GameLogicInstance::smpvCurrentCallbackUserData = nullptr;

namespace
{
// Compared exactly: another negative timer, such as -0.5, does not sleep and lets the state run at
// once.
const float kAsleep = -1.0f;

// Creates the stack on first use, so no call depends on earlier set-up.
EFLogicStack& Stack()
{
    EFLogicStack* stack = EFLogicStack::GetInstance();
    return stack != nullptr ? *stack : *EFLogicStack::Create();
}

// A call that does not run leaves nothing of what its caller prepared.
long NotRun()
{
    Stack().ClearPrepared();
    return 0;
}
}  // namespace

GameLogicInstance::GameLogicInstance(unsigned long uid, GameObjectInstance* owner)
    : PhysicsInstance(uid, owner),
      muiLogicFlags(0),
      mpCodeResource(nullptr),
      muiLocalDataSize(0),
      mpLocalData(nullptr),
      mpLocalDataBlock(nullptr),
      mfWaitTimer(0.0f),
      muiStateIndex(kNoState),
      mpfnMessage(nullptr),
      muiInterfaceCount(0),
      mpInterfaces(nullptr)
{
}

// Flags, timer and state keep the image's values: they are left out of the initialiser list.
GameLogicInstance::GameLogicInstance(const lip::RelocationContext& ctx)
    : PhysicsInstance(ctx),
      muiLocalDataSize(0),
      mpLocalData(nullptr),
      mpLocalDataBlock(nullptr),
      mpfnMessage(nullptr),
      muiInterfaceCount(0),
      mpInterfaces(nullptr)
{
    // mpCodeResource is left out of the list above too: the image's field still holds the name
    // hash, which is read here and then overwritten by the pointer.
    mpCodeResource = LogicCodeResource::FromStoredHash(
        ctx, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mpCodeResource)));
}

GameLogicInstance::~GameLogicInstance()
{
    // mpLocalData points to the same block, so only mpLocalDataBlock is freed.
    MMFree(mpLocalDataBlock);
    MMFree(mpInterfaces);
    mpLocalDataBlock = mpLocalData = nullptr;
    mpInterfaces = nullptr;
    muiInterfaceCount = 0;
}

// Records with equal ids end up in no fixed order, and pointers from GetLogicInterface may refer
// to a different record afterwards.
void GameLogicInstance::SortInterfaces()
{
    std::sort(mpInterfaces, mpInterfaces + muiInterfaceCount,
              [](const LogicInterface_t_& a, const LogicInterface_t_& b)
              { return a.muiInterfaceId < b.muiInterfaceId; });
    for (uint32_t i = 0; i < muiInterfaceCount; ++i)
    {
        mpInterfaces[i].muiOwnerId = GetUid();
    }
}

void GameLogicInstance::SetLogicInterfaces(unsigned long count, const LogicInterface_t_* records)
{
    // The old array is freed before the copy, so records must not point into it.
    MMFree(mpInterfaces);
    mpInterfaces = static_cast<LogicInterface_t_*>(MMMalloc(count * sizeof(LogicInterface_t_)));
    // With count 0, records may be null, which memcpy must not receive.
    if (count != 0)
    {
        std::memcpy(mpInterfaces, records, count * sizeof(LogicInterface_t_));
    }
    muiInterfaceCount = static_cast<uint32_t>(count);
    if (count != 0)
    {
        SortInterfaces();
    }
}

void GameLogicInstance::AddLogicInterface(const LogicInterface_t_& record)
{
    const LogicInterface_t_ copy = record;  // record may lie in the storage that moves
    const size_t bytes = (muiInterfaceCount + 1u) * sizeof(LogicInterface_t_);
    mpInterfaces = static_cast<LogicInterface_t_*>(mpInterfaces == nullptr ? MMMalloc(bytes)
                                                                           : MMRealloc(mpInterfaces, bytes));
    mpInterfaces[muiInterfaceCount++] = copy;
    SortInterfaces();
}

LogicInterface_t_* GameLogicInstance::GetLogicInterface(unsigned long id) const
{
    for (uint32_t i = 0; i < muiInterfaceCount; ++i)
    {
        if (mpInterfaces[i].muiInterfaceId == id)
        {
            return &mpInterfaces[i];
        }
    }
    return nullptr;
}

// Without a block the variables keep what an earlier call wrote. The loop ends at the first null
// position.
void GameLogicInstance::InstallLocalData() const
{
    if (mpLocalData == nullptr || mpCodeResource == nullptr)
    {
        return;
    }
    for (unsigned long i = 0; void** variable = mpCodeResource->GetLocalDataPos(i); ++i)
    {
        *variable = mpLocalData;
    }
}

void GameLogicInstance::EnterCall(uint32_t flag) const
{
    EFLogicStack& stack = Stack();
    stack.SetPreparedLogicInstance(const_cast<GameLogicInstance*>(this));
    stack.SetPreparedCodeResource(mpCodeResource);
    stack.SetPreparedExecFlag(flag);
    stack.Push();
    InstallLocalData();
}

void GameLogicInstance::LeaveCall() const
{
    EFLogicStack& stack = Stack();
    stack.Pop();
    // When A's call sent a message to B, the top is 1 here and A's block goes back into the
    // variables; after an outermost call they are left as they are.
    if (stack.GetTop() > 0)
    {
        if (const GameLogicInstance* outer = stack.GetCurrentLogicInstance())
        {
            outer->InstallLocalData();
        }
    }
}

void GameLogicInstance::PushLogic(LogicCodeExecFlag_e flag) const
{
    EnterCall(flag);
}

void GameLogicInstance::PopLogic() const
{
    LeaveCall();
}

void GameLogicInstance::CallLogicConstructorFunc()
{
    // Set with or without code, so an object without any ends with flags 0x9 if it began at 0.
    muiLogicFlags |= kLogicConstructed;
    if (mpCodeResource == nullptr)
    {
        muiLogicFlags |= kLogicNone;
        NotRun();
        return;
    }
    muiLogicFlags &= ~kLogicNone;
    EnterCall(LOGIC_EXEC_CONSTRUCTOR);
    void* const enclosingUserData = smpvCurrentCallbackUserData;
    smpvCurrentCallbackUserData = mpInterfaces;
    mpCodeResource->CallLogicConstructorFunc();
    smpvCurrentCallbackUserData = enclosingUserData;  // a nested call leaves the caller's in place
    LeaveCall();
}

void GameLogicInstance::CallLogicDestructorFunc()
{
    muiLogicFlags &= ~kLogicConstructed;
    if (mpCodeResource == nullptr)
    {
        NotRun();
        return;
    }
    EnterCall(LOGIC_EXEC_DESTRUCTOR);
    void* const enclosingUserData = smpvCurrentCallbackUserData;
    smpvCurrentCallbackUserData = mpInterfaces;
    mpCodeResource->CallLogicDestructorFunc();
    smpvCurrentCallbackUserData = enclosingUserData;  // a nested call leaves the caller's in place
    LeaveCall();
}

long GameLogicInstance::CallLogicStateFunc(float dt)
{
    // Checks come before any stack work: this runs for every object in view, every frame.
    if ((muiLogicFlags & (kLogicNone | kLogicPaused | kLogicClippedOut)) != 0 || mpCodeResource == nullptr ||
        mfWaitTimer == kAsleep)
    {
        return NotRun();
    }
    // With 0.25 and dt 0.1 the timer goes 0.15, 0.05, -0.05, so the third call runs.
    if (mfWaitTimer > 0.0f)
    {
        mfWaitTimer -= dt;
        if (mfWaitTimer > 0.0f)
        {
            return NotRun();
        }
    }
    // Drops the overshoot, so a remainder of exactly -1 is not taken for sleep. Done before the
    // call, so a timer set by the state function holds.
    mfWaitTimer = 0.0f;
    if (muiStateIndex == kNoState)
    {
        return NotRun();
    }
    EnterCall(LOGIC_EXEC_STATE);
    void* const enclosingUserData = smpvCurrentCallbackUserData;
    smpvCurrentCallbackUserData = mpInterfaces;
    const long result = mpCodeResource->CallLogicStateFunc(muiStateIndex);
    smpvCurrentCallbackUserData = enclosingUserData;  // a nested call leaves the caller's in place
    LeaveCall();
    return result;
}

long GameLogicInstance::CallLogicCallbackFunc(unsigned long function, void* data, void* userData) const
{
    // Pause, clipping and the wait timer hold back only the state function; callbacks and messages
    // still run.
    if ((muiLogicFlags & kLogicNone) != 0 || mpCodeResource == nullptr)
    {
        return NotRun();
    }
    EnterCall(LOGIC_EXEC_CALLBACK);
    void* const enclosingUserData = smpvCurrentCallbackUserData;
    smpvCurrentCallbackUserData = userData;
    const long result = mpCodeResource->CallLogicCallbackFunc(function, data, false);
    smpvCurrentCallbackUserData = enclosingUserData;  // a nested call leaves the caller's in place
    LeaveCall();
    return result;
}

long GameLogicInstance::InternalCallMessageFunc(unsigned long message, unsigned long argument,
                                                void* data) const
{
    // Tests no code resource, since the function comes from mpfnMessage. User data is not swapped
    // either: a message sent during a callback sees that callback's.
    if ((muiLogicFlags & kLogicNone) != 0)
    {
        return NotRun();
    }
    EnterCall(LOGIC_EXEC_MESSAGE);
    const long result = LogicCodeResource::CallLogicMessageFunc(mpfnMessage, message, argument, data);
    LeaveCall();
    return result;
}

void GameLogicInstance::InitLocalData(void** variable, unsigned long size)
{
    if (size != 0)
    {
        // Growing may move the block, so mpLocalData is refreshed from it.
        mpLocalDataBlock = LogicCodeResource::SizeDataBlock(mpLocalDataBlock, muiLocalDataSize, size);
        mpLocalData = mpLocalDataBlock;
    }
    if (mpCodeResource != nullptr)
    {
        // Registered before the install below, so a new variable gets the block too.
        mpCodeResource->SetLocalDataPos(variable);
    }
    InstallLocalData();
}
}  // namespace database
