// The logic calls in progress. Every call into logic code writes the entry at index top, pushes it, calls
// and pops; the entry at top - 1 is the current call, whose game object the logic API treats as self.
// One stack for the program, main thread only.
#pragma once

#include <cstdint>

namespace database
{
class GameLogicInstance;
class GameObjectInstance;
class LogicCodeResource;
}  // namespace database

class EFLogicStack
{
public:
    static const uint32_t kMaxEntries = 10;
    static const uint32_t kMaxTop = 9;

    // Creates the stack (all fields 0) on first use.
    static EFLogicStack* Create();
    static void Destroy();
    static EFLogicStack* GetInstance() { return mpLogicStack; }

    // Top + 1, never above 9: at 9 the entry being prepared never becomes current (reported).
    void Push();
    // Top - 1 (nothing when empty), and clears the entry at the new top.
    void Pop();

    uint32_t GetTop() const { return muiTop; }

    // The entry being prepared (index top).
    void SetPreparedLogicInstance(database::GameLogicInstance* instance)
    {
        mapLogicInstances[muiTop] = instance;
    }
    void SetPreparedGameObject(database::GameObjectInstance* object) { mapGameObjects[muiTop] = object; }
    void SetPreparedCodeResource(database::LogicCodeResource* code) { mapCodeResources[muiTop] = code; }
    void SetPreparedExecFlag(uint32_t flag) { mauiExecFlags[muiTop] = flag; }
    // Clears the entry being prepared (a call that is not made after all).
    void ClearPrepared();

    // The current call (index top - 1); null / 0 when no call is in progress.
    database::GameLogicInstance* GetCurrentLogicInstance() const;
    database::GameObjectInstance* GetCurrentGameObject() const;
    database::LogicCodeResource* GetCurrentCodeResource() const;
    uint32_t GetCurrentExecFlag() const;

    static EFLogicStack* mpLogicStack;

private:
    EFLogicStack();
    void ClearEntry(uint32_t index);

    database::GameLogicInstance* mapLogicInstances[kMaxEntries];
    database::GameObjectInstance* mapGameObjects[kMaxEntries];
    database::LogicCodeResource* mapCodeResources[kMaxEntries];
    uint32_t mauiExecFlags[kMaxEntries];  // LogicCodeExecFlag_e
    uint32_t muiTop;
};
static_assert(sizeof(EFLogicStack) == 4 * 4 * 10 + 4, "EFLogicStack: four arrays of 10 words and the top");

extern EFLogicStack* gpoLogicStack;
