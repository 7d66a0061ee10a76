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
    static const uint32_t kMaxSaved = 54;  // calls beyond the ninth

    // Creates the stack (all fields 0) on first use.
    static EFLogicStack* Create();
    static void Destroy();
    static EFLogicStack* GetInstance() { return mpLogicStack; }

    // Top + 1, never above 9. At 9 the enclosing call's entry (index 8) is saved aside and the prepared
    // entry takes its place, so a deeper call still runs as its own object; up to kMaxSaved calls deeper
    // (more is a runaway recursion of logic: a fatal stop).
    void Push();
    // Undoes the matching Push: a call deeper than the stack puts the saved enclosing entry back; else
    // top - 1 (nothing when empty) and the entry at the new top is cleared.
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
    // Behind the fields logic's entries read: the entries of the calls that deeper calls displaced.
    struct SavedEntry
    {
        database::GameLogicInstance* mpLogicInstance;
        database::GameObjectInstance* mpGameObject;
        database::LogicCodeResource* mpCodeResource;
        uint32_t muiExecFlag;
    };
    uint32_t muiSaved;
    SavedEntry maSaved[kMaxSaved];
};

extern EFLogicStack* gpoLogicStack;
