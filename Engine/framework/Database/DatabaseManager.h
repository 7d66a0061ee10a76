// The root of the game database: the root memory slot over load memory, the slot of the built-in load units,
// the queue of load and unload commands that runs between frames, and the queries that turn unique ids and
// name hashes into items of whatever load unit holds them. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/framework/Database/DatabaseTypes.h"
#include "Libraries/Base/Collections/Singleton.h"

namespace lip
{
class LoadUnit;
}

namespace database
{
class EngineControllerInterface;
class GameObjectLookupInterface;
class MemorySlot;
class DatabaseCommandBase;
class Font;

// GetInstance builds the manager on first use: root slot, empty queue, built-in slot, then the run-time
// types. DestroyInstance destroys it (program exit; tests that start over); GetExistingInstance never
// builds it.
class DatabaseManager : public DPStaticSingleton<DatabaseManager>
{
public:
    // Records load memory and static-resource memory; called before the first GetInstance.
    static void SetLoadMemoryInfo(signed char* load, unsigned long loadSize, signed char* staticRes,
                                  unsigned long staticResSize);
    // Records the logic-code memory the root slot hands out (rounded up to 32 bytes here).
    static void SetLogicMemoryInfo(void* logic, unsigned long logicSize);
    // The engine controller the database asks for load-unit paths and sizes; null when there is none
    // (then a load-unit path is a broken invariant). Not owned.
    static void SetEngineController(const EngineControllerInterface* controller);
    static const EngineControllerInterface* GetEngineController() { return mspEngineController; }
    // The world the database finds its client in; null when there is none (then no client hears
    // anything). Not owned.
    static void SetGameObjectLookup(const GameObjectLookupInterface* world) { mspGameObjectLookup = world; }
    static const GameObjectLookupInterface* GetGameObjectLookup() { return mspGameObjectLookup; }

    // The two built-in images (neutral, then locale) in the executable.
    void SetStaticResInfo(const void* neutral, unsigned long neutralSize, const void* locale,
                          unsigned long localeSize);
    // Loads the built-in load units into their slot (synchronously); false when that fails.
    bool LoadStaticResources();
    // Loads the starting load unit and the extra ones synchronously, each into a child of the root slot
    // sized from "lusizes.tbl". True only when every load succeeded. Notifies no client.
    bool Startup(const char* game, const char* loadUnit, std::vector<std::string> extras) const;
    // Runs the queue to its end, then unloads every load unit and clears the built-in slot.
    void Reset();

    // The queue owns the command.
    void AddCommandToQueue(DatabaseCommandBase* cmd);
    bool IsCommandQueueEmpty() const;
    // Runs the head command's slice; finished commands are reported and the next starts in the same call.
    // A failing command empties the queue.
    void ProcessCommandQueue();
    // Removes the queued loads into slot that agree to cancel.
    void CancelLoadFromDiscCommand(MemorySlot* slot);
    DatabaseCommandBase* GetHeadCommand() const { return mpHead; }

    // Queries.
    lip::LoadUnit* GetLoadUnit(unsigned long uid) const;
    bool ValidateUid(unsigned long uid) const;
    // The directory entry {count, table} of a type in the loaded load unit luIndex, null when none.
    const void* QueryDataItemTable(unsigned short luIndex, unsigned long type) const;
    // The data entry that names a destroyed load-unit item forgets it (the release hook of item heads).
    void ClearDataEntry(unsigned long uid, const void* item);
    unsigned long GetUIDFromHashInLU(unsigned short luIndex, unsigned long hash, bool searchParents) const;
    // Item address by unique id in whichever load unit holds it; null when none.
    void* QueryItemByUid(unsigned long uid) const;
    // Item address by name hash: every loaded load unit of the slot tree, in tree order; null when none.
    void* QueryItemByHash(unsigned long hash) const;
    // Calls fn(item, user) for every item of a type in every loaded load unit: the slot tree in its order,
    // then the built-in load unit.
    void ForEachLoadedItem(unsigned long type, void (*fn)(void* item, void* user), void* user) const;
    // The loaded load unit with that index (tree walk only; the built-in one is not in the tree).
    lip::LoadUnit* FindLoadedLoadUnit(unsigned short luIndex) const;

    // Of a game-object definition item: the joint index of its first model resource with that joint-name
    // hash, and the offsets of logic attributes by hash; 0xFFFFFFFF when the item or the answer is absent.
    unsigned long GetJointIndexFromHash(unsigned long uid, unsigned long jointHash) const;
    unsigned long GetDefaultLogicAttributeOffsetFromHash(unsigned long uid, unsigned long hash) const;
    unsigned long GetStaticLogicAttributeOffsetFromHash(unsigned long uid, unsigned long hash) const;

    // Name hash: type in bits 24-31 over the low 24 bits of the hash of the lower-cased name. At most 33
    // characters are read: a name without its end among them names no item and gives 0 (reported).
    static unsigned long HashString(unsigned long type, const char* name);

    unsigned long QueryGOIUidByHash(long hash) const;
    unsigned long CreateGameObjectFromLogic(long a, long b) const;

    MemorySlot* GetRootSlot() const { return mpRootSlot; }
    MemorySlot* GetStaticResSlot() const { return mpStaticResSlot; }

    static signed char* mspi8LoadMemory;
    static unsigned long msuiLoadMemorySize;
    static signed char* mspi8StaticResMemory;
    static unsigned long msuiStaticResMemorySize;
    static void* mspLogicMemory;
    static unsigned long msuiLogicMemorySize;
    static unsigned long (*mpfnFindHashGOIUID)(long hash);
    static unsigned long (*mpfnCreateGameObjectFromLogic)(long a, long b);

private:
    friend class DPStaticSingleton<DatabaseManager>;
    DatabaseManager();
    ~DatabaseManager();
    void DeleteAllCommands();
    void UnlinkHead();
    // The first load-unit slot of the tree in walk order whose load unit has that index, or null. Ids are
    // looked up often and the tree rarely changes: the answers of one walk are kept while its version holds.
    MemorySlot* FindSlotOfIndex(uint16_t index) const;

    MemorySlot* mpRootSlot;
    DatabaseCommandBase* mpHead;
    DatabaseCommandBase* mpTail;
    MemorySlot* mpStaticResSlot;
    const void* mpNeutralImage;
    unsigned long muiNeutralSize;
    const void* mpLocaleImage;
    unsigned long muiLocaleSize;
    mutable uint32_t muiSlotTableVersion;
    mutable std::vector<MemorySlot*> mSlotOfIndex;  // by load-unit index below kNoLoadUnitIndex

    static const EngineControllerInterface* mspEngineController;
    static const GameObjectLookupInterface* mspGameObjectLookup;
};

// The built-in debug font, set by LoadStaticResources, cleared by Reset.
extern Font* gpDebugFont;
}  // namespace database
