// The logic side of an instance: the code resource that supplies its functions, its own state (wait
// timer, state index, message function, local data) and the logic interfaces through which other logic
// and the engine reach it, and the one call frame through which the engine enters its logic code.
//
// Every call into logic (constructor, destructor, state, callback, message) fills the logic stack's
// prepared entry with this instance, its code resource and the kind of call (the caller has put the game
// object there), pushes it, writes the instance's local data into the code resource's local-data
// variables, calls, pops, and writes back the local data of the call that is again on top. A call that
// does not run clears the prepared entry and returns 0. Main thread only; calls nest.
#pragma once

#include <cstdint>

#include "Engine/framework/Database/DatabaseTypes.h"
#include "Engine/framework/Database/LogicTypes.h"
#include "Engine/framework/Database/PhysicsInstance.h"

namespace database
{
class GameObjectInstance;
class LogicCodeResource;

// Kinds of call into logic, as the logic stack records them.
enum LogicCodeExecFlag_e
{
    LOGIC_EXEC_STATE = 0x1,
    LOGIC_EXEC_CALLBACK = 0x2,
    LOGIC_EXEC_CONSTRUCTOR = 0x4,
    LOGIC_EXEC_DESTRUCTOR = 0x8,
    LOGIC_EXEC_MESSAGE = 0x10,
    LOGIC_EXEC_PUSHED_OBJECT = 0x100,
};

class GameLogicInstance : public PhysicsInstance
{
public:
    // Logic flags.
    static constexpr uint32_t kLogicNone = 0x1;  // no logic code
    static constexpr uint32_t kLogicPaused = 0x2;
    static constexpr uint32_t kLogicClippedOut = 0x4;
    static constexpr uint32_t kLogicConstructed = 0x8;  // constructor called, destructor not yet
    static constexpr uint32_t kNoState = 0xFFFFFFFFu;

    // Run-time form: unique id and owner; logic flags 0, no code resource or local data, timer 0, no
    // state.
    GameLogicInstance(unsigned long uid, GameObjectInstance* owner);
    // In place: the stored code-resource name hash is resolved (0xFFFFFFFF, or a hash of another item
    // type: none). Flags, timer and state keep their stored values; what only a running instance owns
    // (local data, message function, interfaces) starts empty, whatever the image holds there.
    explicit GameLogicInstance(const lip::RelocationContext& ctx);
    // Frees the local data block and the interface records.
    ~GameLogicInstance() override;

    // Replaces the interface records by a copy, sorted by id, each owner word this instance's id.
    void SetLogicInterfaces(unsigned long count, const LogicInterface_t_* records);
    void AddLogicInterface(const LogicInterface_t_& record);
    LogicInterface_t_* GetLogicInterface(unsigned long id) const;

    void CallLogicConstructorFunc();
    void CallLogicDestructorFunc();
    // Runs the state function when logic flags & 0x7 is 0, the wait timer allows (-1 asleep; above 0
    // counted down by dt, running once it is spent) and a state is set; its result, else 0.
    long CallLogicStateFunc(float dt);
    long CallLogicCallbackFunc(unsigned long function, void* data, void* userData) const;
    long InternalCallMessageFunc(unsigned long message, unsigned long argument, void* data) const;

    // Sizes the local block (zero-filled growth) when size is not 0, registers the variable with the
    // code resource and writes the block into every registered variable.
    void InitLocalData(void** variable, unsigned long size);

    // An explicit push of this instance (the caller has put the game object into the prepared entry),
    // and its pop; the local data of the call on top is installed each time.
    void PushLogic(LogicCodeExecFlag_e flag) const;
    void PopLogic() const;

    uint32_t GetLogicFlags() const { return muiLogicFlags; }
    void SetLogicFlags(uint32_t flags) { muiLogicFlags = flags; }
    LogicCodeResource* GetCodeResource() const { return mpCodeResource; }
    void SetCodeResource(LogicCodeResource* code) { mpCodeResource = code; }
    void* GetLocalData() const { return mpLocalData; }
    uint32_t GetLocalDataSize() const { return muiLocalDataSize; }
    float GetWaitTimer() const { return mfWaitTimer; }
    void SetWaitTimer(float seconds) { mfWaitTimer = seconds; }
    uint32_t GetStateIndex() const { return muiStateIndex; }
    void SetStateIndex(uint32_t state) { muiStateIndex = state; }
    LogicMessageFunc_ GetMessageFunction() const { return mpfnMessage; }
    void SetMessageFunction(LogicMessageFunc_ fn) { mpfnMessage = fn; }
    unsigned long GetLogicInterfaceCount() const { return muiInterfaceCount; }
    LogicInterface_t_* GetLogicInterfaces() const { return mpInterfaces; }

    // During a constructor, destructor or state call: this instance's interface records; during a
    // callback: the callback's user data; null outside calls. A nested call restores its caller's value.
    static void* smpvCurrentCallbackUserData;

    // The logic fields (public so the layout can be pinned below).
    uint32_t muiLogicFlags;
    LogicCodeResource* mpCodeResource;
    uint32_t muiLocalDataSize;
    void* mpLocalData;
    void* mpLocalDataBlock;
    float mfWaitTimer;
    uint32_t muiStateIndex;
    LogicMessageFunc_ mpfnMessage;
    uint32_t muiInterfaceCount;
    LogicInterface_t_* mpInterfaces;

private:
    // Fills the prepared entry with this instance and flag and pushes; installs the local data.
    void EnterCall(uint32_t flag) const;
    // Pops and installs the local data of the call now on top.
    void LeaveCall() const;
    // Writes the local data block into the code resource's local-data variables.
    void InstallLocalData() const;
    void SortInterfaces();
};
static_assert(sizeof(GameLogicInstance) == 152, "the logic part ends at byte 152");
LIP_STATIC_ASSERT_OFFSET(GameLogicInstance, muiLogicFlags, 112)
LIP_STATIC_ASSERT_OFFSET(GameLogicInstance, mpCodeResource, 116)
LIP_STATIC_ASSERT_OFFSET(GameLogicInstance, muiLocalDataSize, 120)
LIP_STATIC_ASSERT_OFFSET(GameLogicInstance, mpLocalData, 124)
LIP_STATIC_ASSERT_OFFSET(GameLogicInstance, mpLocalDataBlock, 128)
LIP_STATIC_ASSERT_OFFSET(GameLogicInstance, mfWaitTimer, 132)
LIP_STATIC_ASSERT_OFFSET(GameLogicInstance, muiStateIndex, 136)
LIP_STATIC_ASSERT_OFFSET(GameLogicInstance, mpfnMessage, 140)
LIP_STATIC_ASSERT_OFFSET(GameLogicInstance, muiInterfaceCount, 144)
LIP_STATIC_ASSERT_OFFSET(GameLogicInstance, mpInterfaces, 148)
}  // namespace database
