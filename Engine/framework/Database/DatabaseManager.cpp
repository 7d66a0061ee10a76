/*
 * Keeps loaded data in a tree of memory slots under one root, with a separate slot for the
 * built-in images, and runs queued commands against them. The memory blocks are handed over
 * through static setters before construction, because the constructor carves both slots out of
 * them. Commands run in the order they were queued, and the manager owns and deletes them. Lookups
 * take a unit index out of a unique id, find its slot through a table that is rebuilt when the
 * tree's version changes, and ask the load unit there. Queries by hash walk units instead.
 */
#include "Engine/framework/Database/DatabaseManager.h"

#include <algorithm>
#include <cstring>

#include "Engine/Libraries/H/Audio/HAMgr.h"
#include "Engine/framework/Database/DatabaseCommands.h"
#include "Engine/framework/Database/DatabaseServices.h"
#include "Engine/framework/Database/GameObjectDefinition.h"
#include "Engine/framework/Database/LoadUnitStreamer.h"
#include "Engine/framework/Database/MemorySlot.h"
#include "Engine/framework/Database/TypeRegistry.h"
#include "Libraries/Base/Debug/DTPrintf.h"
#include "Libraries/Base/LoadInPlace/ItemHead.h"
#include "Libraries/Base/LoadInPlace/LoadUnit.h"
#include "Libraries/Base/Memory/MMAlign.h"

namespace database
{
// The constructor reads the memory blocks below once; setting them later does not move or resize
// slots that already exist.
signed char* DatabaseManager::mspi8LoadMemory = nullptr;
unsigned long DatabaseManager::msuiLoadMemorySize = 0;
signed char* DatabaseManager::mspi8StaticResMemory = nullptr;
unsigned long DatabaseManager::msuiStaticResMemorySize = 0;
void* DatabaseManager::mspLogicMemory = nullptr;
unsigned long DatabaseManager::msuiLogicMemorySize = 0;
// Optional hooks: while one is null, the query that forwards to it answers 0.
unsigned long (*DatabaseManager::mpfnFindHashGOIUID)(long) = nullptr;
unsigned long (*DatabaseManager::mpfnCreateGameObjectFromLogic)(long, long) = nullptr;
const EngineControllerInterface* DatabaseManager::mspEngineController = nullptr;
const GameObjectLookupInterface* DatabaseManager::mspGameObjectLookup = nullptr;
// Points into the built-in slot's load unit, so it is set to null wherever that slot is cleared or
// deleted.
Font* gpDebugFont = nullptr;

namespace
{
// Font 0 of the built-in load units.
const uint32_t kDebugFontUid = lip::MakeUid(UIDTYPE_FONT, lip::kBuiltInLoadUnitIndex, 0);
static_assert(kDebugFontUid == 0x3A7FE000u, "the debug font's unique id");

// Depth-first walk of the tree: node slots visit their children in list order, load-unit slots are
// offered to visit; the first true answer ends the walk.
template <typename Visit>
MemorySlot* WalkLoadUnits(MemorySlot* slot, Visit visit)
{
    // Recursion goes down to children only and the loop runs along siblings, so a unit in a child
    // list is met before the siblings that follow its node. Slots that are neither node nor load
    // unit are passed over, which lets visitors call GetLoadUnit without a check.
    for (; slot != nullptr; slot = slot->GetNextSibling())
    {
        if (slot->GetType() == MemorySlot::MEMSLOT_NODE)
        {
            if (MemorySlot* found = WalkLoadUnits(slot->GetFirstChild(), visit))
            {
                return found;
            }
        }
        else if (slot->GetType() == MemorySlot::MEMSLOT_LOAD_UNIT && visit(slot))
        {
            return slot;
        }
    }
    return nullptr;
}

MemorySlot* WalkToIndex(MemorySlot* root, uint16_t index)
{
    return WalkLoadUnits(root, [index](MemorySlot* s) { return s->GetLoadUnit()->GetIndex() == index; });
}
}  // namespace

// Gives the slot of a unit index through mSlotOfIndex, refilling the table on the first lookup
// after the tree has changed. The tree under the root is the only one searched, so the built-in
// slot is not found here.
MemorySlot* DatabaseManager::FindSlotOfIndex(uint16_t index) const
{
    // The table has kNoLoadUnitIndex entries; an index past its end can only be found by walking.
    if (index >= mSlotOfIndex.size())
    {
        return WalkToIndex(mpRootSlot, index);
    }
    if (muiSlotTableVersion != MemorySlot::GetTreeVersion())
    {
        // Old entries may point to slots that have left the tree, so all are cleared before the
        // refill.
        std::fill(mSlotOfIndex.begin(), mSlotOfIndex.end(), nullptr);
        WalkLoadUnits(mpRootSlot,
                      [this](MemorySlot* s)
                      {
                          const uint16_t at = s->GetLoadUnit()->GetIndex();
                          // The first slot met keeps the entry, so for two units of one index the
                          // table gives the same answer as WalkToIndex.
                          if (at < mSlotOfIndex.size() && mSlotOfIndex[at] == nullptr)
                          {
                              mSlotOfIndex[at] = s;
                          }
                          // False keeps the walk going, since the table needs every unit and not
                          // just the first.
                          return false;
                      });
        muiSlotTableVersion = MemorySlot::GetTreeVersion();
    }
    MemorySlot* slot = mSlotOfIndex[index];
    // A header rewritten in place changes no version: such a slot is found by a walk again.
    if (slot != nullptr && slot->GetLoadUnit()->GetIndex() != index)
    {
        return WalkToIndex(mpRootSlot, index);
    }
    return slot;
}

void DatabaseManager::SetLoadMemoryInfo(signed char* load, unsigned long loadSize, signed char* staticRes,
                                        unsigned long staticResSize)
{
    mspi8LoadMemory = load;
    msuiLoadMemorySize = loadSize;
    mspi8StaticResMemory = staticRes;
    msuiStaticResMemorySize = staticResSize;
}

void DatabaseManager::SetLogicMemoryInfo(void* logic, unsigned long logicSize)
{
    mspLogicMemory = logic;
    msuiLogicMemorySize = logicSize;
}

void DatabaseManager::SetEngineController(const EngineControllerInterface* controller)
{
    mspEngineController = controller;
}

DatabaseManager::DatabaseManager()
    : mpRootSlot(nullptr),
      mpHead(nullptr),
      mpTail(nullptr),
      mpStaticResSlot(nullptr),
      mpNeutralImage(nullptr),
      muiNeutralSize(0),
      mpLocaleImage(nullptr),
      muiLocaleSize(0),
      muiSlotTableVersion(0),
      mSlotOfIndex(lip::kNoLoadUnitIndex, nullptr)
{
    // The root is given the audio memory still free at this moment; anything that takes audio
    // memory beforehand makes its share smaller.
    HALibrary::HAMgr* audio = HALibrary::HAMgr::GetInstance();
    const unsigned long audioSize = audio->GetAudioRamSize() - audio->GetAudioRamUsed();
    // The logic-code buffer starts on a 32-byte boundary; what rounding takes off its start is lost.
    uint8_t* logic = static_cast<uint8_t*>(mspLogicMemory);
    unsigned long logicSize = msuiLogicMemorySize;
    if (logic != nullptr)
    {
        // For example, 100 bytes at 0x1004 start at 0x1020 after rounding: 28 bytes are lost and
        // the 72 left are cut to 64, a multiple of 32. When the loss takes the whole buffer the
        // size becomes 0 instead of wrapping around.
        uint8_t* const aligned = memory::RoundUp32(logic);
        const unsigned long lost = static_cast<unsigned long>(aligned - logic);
        logicSize = logicSize > lost ? ((logicSize - lost) & ~31ul) : 0;
        logic = aligned;
    }
    mpRootSlot = new MemorySlot(nullptr, mspi8LoadMemory, msuiLoadMemorySize, audioSize, logic, logicSize);
    // This slot is a root of its own, without audio or logic memory. Walks from mpRootSlot do not
    // reach it, so lookups that should cover it test for it separately.
    mpStaticResSlot = new MemorySlot(nullptr, mspi8StaticResMemory, msuiStaticResMemorySize, 0, nullptr, 0);
    // A version that differs from the tree's makes the first lookup fill the table.
    muiSlotTableVersion = MemorySlot::GetTreeVersion() - 1u;
    services::RegisterRuntimeTypes();
}

DatabaseManager::~DatabaseManager()
{
    // Commands still waiting are deleted without running and without a NotifyGameLogic call from
    // here.
    DeleteAllCommands();
    // The built-in slot's audio twin hangs below the root's: it goes first.
    delete mpStaticResSlot;
    delete mpRootSlot;
    gpDebugFont = nullptr;
}

// Only the pointers are kept, so both images must still be in place when LoadStaticResources reads
// them.
void DatabaseManager::SetStaticResInfo(const void* neutral, unsigned long neutralSize, const void* locale,
                                       unsigned long localeSize)
{
    mpNeutralImage = neutral;
    muiNeutralSize = neutralSize;
    mpLocaleImage = locale;
    muiLocaleSize = localeSize;
}

bool DatabaseManager::LoadStaticResources()
{
    LoadUnitStreamer streamer;
    streamer.StartLoadingFromMemory(*mpStaticResSlot, mpNeutralImage, muiNeutralSize, mpLocaleImage,
                                    muiLocaleSize);
    // Flush carries the load through before returning, and a negative result means failure.
    const bool ok = streamer.Flush() >= 0;
    // GetLoadUnit is meaningful only once the slot holds a load unit, hence the type test besides
    // the result. The return value tells of the load alone, not of whether the font was found.
    if (ok && mpStaticResSlot->GetType() == MemorySlot::MEMSLOT_LOAD_UNIT)
    {
        gpDebugFont = static_cast<Font*>(mpStaticResSlot->GetLoadUnit()->InternalQueryByUid(kDebugFontUid));
    }
    else
    {
        gpDebugFont = nullptr;
    }
    return ok;
}

// Loads the main unit and then the extras in list order, each as a child slot of the root. A unit
// that fails is skipped and the rest are still tried; the result is true only when all of them
// loaded.
bool DatabaseManager::Startup(const char* game, const char* loadUnit, std::vector<std::string> extras) const
{
    std::vector<std::string> names;
    names.push_back(loadUnit != nullptr ? loadUnit : "");
    names.insert(names.end(), extras.begin(), extras.end());
    bool ok = true;
    for (const std::string& name : names)
    {
        LoadUnitParams_ params;
        // The zeroed buffers, with one character fewer copied than they hold, keep both names
        // terminated; longer names are cut.
        std::memset(&params, 0, sizeof(params));
        std::strncpy(params.mszGameName, game != nullptr ? game : "", sizeof(params.mszGameName) - 1);
        std::strncpy(params.mszLoadUnitName, name.c_str(), sizeof(params.mszLoadUnitName) - 1);
        uint32_t sizes[5] = {0, 0, 0, 0, 0};
        if (!services::GetLoadUnitSizes(params.mszGameName, params.mszLoadUnitName, sizes))
        {
            DTPrintf(
                "Database: load unit %s\\%s cannot be sized: \"lusizes.tbl\" is missing from the disc "
                "folder or empty\n",
                DTPrintable(params.mszGameName).c_str(), DTPrintable(params.mszLoadUnitName).c_str());
            ok = false;
            continue;
        }
        // The first four sizes are added in pairs: sizes of 100, 20, 8, 4 and 64 ask for a slot of
        // 120, 12 and 64.
        const MemorySlotParams_ slotParams = {sizes[0] + sizes[1], sizes[2] + sizes[3], sizes[4]};
        MemorySlot* child = nullptr;
        if (mpRootSlot->PushChildSlot(&slotParams, &child) < 0)
        {
            ReportChildSlotRefused(*mpRootSlot, params.mszGameName, params.mszLoadUnitName, slotParams,
                                   sizes);
            ok = false;
            continue;
        }
        LoadUnitStreamer streamer;
        const DatabaseSchedulingParams_ sched = {1000.0f, kDatabaseSchedConstructAllAtOnce};
        streamer.StartLoadingFromDisc(*child, params, sched);
        // Each load is finished before the next child slot is pushed, so only one unit is being
        // read at a time.
        if (streamer.Flush() < 0)
        {
            // The failed load left its slot empty; the memory goes back for the next load unit.
            ok = false;
            // PopChildSlot is not told which slot to drop, so it is called only while the failed
            // child is still first in the root's list.
            if (child->GetType() == MemorySlot::MEMSLOT_EMPTY && mpRootSlot->GetFirstChild() == child)
            {
                mpRootSlot->PopChildSlot();
            }
        }
    }
    return ok;
}

// Lets the queued commands run to their end instead of dropping them, so clients still get their
// events, and then empties both slots. Commands queued by those events run here too.
void DatabaseManager::Reset()
{
    while (!IsCommandQueueEmpty())
    {
        // Nothing else drives audio and file work while this loop holds the thread, and commands
        // that wait for it would not finish.
        services::PumpAudioAndFiles();
        ProcessCommandQueue();
    }
    mpRootSlot->Clear();
    // Cleared before the slot whose memory holds the font; LoadStaticResources has to run again to
    // get it back.
    gpDebugFont = nullptr;
    mpStaticResSlot->Clear();
}

// Takes ownership of the command, which is deleted here after it finishes, fails or is cancelled.
// Null is ignored.
void DatabaseManager::AddCommandToQueue(DatabaseCommandBase* cmd)
{
    if (cmd == nullptr)
    {
        return;
    }
    // The new tail must end the list. A command that is already queued must not be added again,
    // since this would cut off those behind it.
    cmd->mpNext = nullptr;
    if (mpTail != nullptr)
    {
        mpTail->mpNext = cmd;
    }
    else
    {
        mpHead = cmd;
    }
    mpTail = cmd;
}

bool DatabaseManager::IsCommandQueueEmpty() const
{
    return mpHead == nullptr;
}

void DatabaseManager::DeleteAllCommands()
{
    while (mpHead != nullptr)
    {
        DatabaseCommandBase* cmd = mpHead;
        // The link is read before the command that holds it is deleted.
        mpHead = cmd->mpNext;
        delete cmd;
    }
    mpTail = nullptr;
}

// Takes the head out without deleting it. The queue must not be empty.
void DatabaseManager::UnlinkHead()
{
    mpHead = mpHead->mpNext;
    if (mpHead == nullptr)
    {
        mpTail = nullptr;
    }
}

// Updates the head command and goes on to the next only when it is done, so one call can finish
// several short commands, while a long one stays at the head until a later call.
void DatabaseManager::ProcessCommandQueue()
{
    bool done = true;
    while (done && mpHead != nullptr)
    {
        DatabaseCommandBase* cmd = mpHead;
        // Reset for every command: one that leaves the flag alone counts as unfinished and ends
        // the loop.
        done = false;
        const int32_t result = cmd->Update(&done);
        // The head leaves the queue before the client hears of it: a command the client queues from its
        // event joins the queue instead of the command that is about to be deleted.
        if (result < 0)
        {
            // The client hears that its request failed; the commands behind it never ran.
            UnlinkHead();
            cmd->NotifyGameLogic(DBSTATE_COMPLETED);
            delete cmd;
            DeleteAllCommands();
            break;
        }
        if (done)
        {
            UnlinkHead();
            cmd->NotifyGameLogic(DBSTATE_COMPLETED);
            delete cmd;
        }
    }
    if (mpHead == nullptr)
    {
        mpTail = nullptr;
    }
}

// Offers the slot to every queued command and removes each one whose Cancel answers true. No
// client event is sent from here.
void DatabaseManager::CancelLoadFromDiscCommand(MemorySlot* slot)
{
    DatabaseCommandBase* prev = nullptr;
    DatabaseCommandBase* cmd = mpHead;
    while (cmd != nullptr)
    {
        DatabaseCommandBase* next = cmd->mpNext;
        if (cmd->Cancel(slot, false))
        {
            if (prev != nullptr)
            {
                prev->mpNext = next;
            }
            else
            {
                mpHead = next;
            }
            // When the last command goes, the one before it becomes the tail: cancelling C in A,
            // B, C leaves B. If it was the only one, prev is null and both ends become null.
            if (mpTail == cmd)
            {
                mpTail = prev;
            }
            delete cmd;
        }
        else
        {
            prev = cmd;
        }
        cmd = next;
    }
}

// Gives the unit a unique id belongs to, or null. A unit in the tree counts only once it is
// relocated; before that its items cannot be handed out by address. The built-in unit is judged by
// its slot type alone.
lip::LoadUnit* DatabaseManager::GetLoadUnit(unsigned long uid) const
{
    const uint32_t index = lip::UidLoadUnitIndex(static_cast<uint32_t>(uid));
    if (index == lip::kNoLoadUnitIndex)
    {
        return nullptr;
    }
    if (index == lip::kBuiltInLoadUnitIndex)
    {
        if (mpStaticResSlot->GetType() != MemorySlot::MEMSLOT_LOAD_UNIT)
        {
            return nullptr;
        }
        return mpStaticResSlot->GetLoadUnit();
    }
    // The slot table's answer when it is current (as FindSlotOfIndex gives it), without the call.
    MemorySlot* slot = index < mSlotOfIndex.size() && muiSlotTableVersion == MemorySlot::GetTreeVersion()
                           ? mSlotOfIndex[index]
                           : nullptr;
    // Covers an outdated table, an empty entry and a header whose index has changed;
    // FindSlotOfIndex sorts out which it is.
    if (slot == nullptr || slot->GetLoadUnit()->GetIndex() != index)
    {
        slot = FindSlotOfIndex(static_cast<uint16_t>(index));
    }
    if (slot == nullptr || (slot->GetLoadUnit()->GetFlags() & lip::kLoadUnitFlagRelocated) == 0)
    {
        return nullptr;
    }
    return slot->GetLoadUnit();
}

// Calls fn for each constructible item of a type, first in the tree and then in the built-in unit.
// It runs inside the walk, so fn must not add or remove slots.
void DatabaseManager::ForEachLoadedItem(unsigned long type, void (*fn)(void* item, void* user), void* user) const
{
    auto visit = [type, fn, user](MemorySlot* slot) {
        const lip::LoadUnit* lu = slot->GetLoadUnit();
        const lip::LoadUnitDataEntry* entries = lu->GetDataEntries(type);
        // A unit without a table for this type gives null entries, and the loop then does not
        // start.
        for (unsigned long i = 0; entries != nullptr && i < lu->GetItemCount(type); ++i)
        {
            if (lip::IsConstructibleEntry(entries[i]))
            {
                fn(entries[i].GetItem(), user);
            }
        }
        return false;
    };
    WalkLoadUnits(mpRootSlot, visit);
    if (mpStaticResSlot != nullptr && mpStaticResSlot->GetType() == MemorySlot::MEMSLOT_LOAD_UNIT)
    {
        visit(mpStaticResSlot);
    }
}

// Unlike GetLoadUnit, this does not ask for the relocated flag, so the unit returned may still be
// loading.
lip::LoadUnit* DatabaseManager::FindLoadedLoadUnit(unsigned short luIndex) const
{
    MemorySlot* slot = FindSlotOfIndex(luIndex);
    return slot != nullptr ? slot->GetLoadUnit() : nullptr;
}

bool DatabaseManager::ValidateUid(unsigned long uid) const
{
    const lip::LoadUnit* lu = GetLoadUnit(uid);
    return lu != nullptr && lu->ValidateUid(uid);
}

const void* DatabaseManager::QueryDataItemTable(unsigned short luIndex, unsigned long type) const
{
    const lip::LoadUnit* lu = FindLoadedLoadUnit(luIndex);
    // The type indexes the directory directly, so it has to be below kLoadUnitTableCount.
    if (lu == nullptr || type >= lip::kLoadUnitTableCount)
    {
        return nullptr;
    }
    return &lu->GetDirectory()[type];
}

void DatabaseManager::ClearDataEntry(unsigned long uid, const void* item)
{
    lip::LoadUnit* lu =
        FindLoadedLoadUnit(static_cast<uint16_t>(lip::UidLoadUnitIndex(static_cast<uint32_t>(uid))));
    if (lu != nullptr && lu->ClearDataItem(uid, item))
    {
        return;
    }
    // The id names no entry of this item: the unit whose memory holds it forgets it, so that its unload
    // does not destroy it a second time.
    const uint8_t* at = static_cast<const uint8_t*>(item);
    WalkLoadUnits(mpRootSlot,
                  [at, uid](MemorySlot* s)
                  {
                      // The range includes the base and excludes the end: a slot at 0x1000 of size
                      // 0x100 holds 0x1000 to 0x10FF. The walk stops at the first unit that
                      // reports the item cleared.
                      return at >= s->GetBase() && at < s->GetBase() + s->GetSize() &&
                             s->GetLoadUnit()->ClearDataItem(uid, at);
                  });
}

// Looks for the hash in the given unit and, if asked, in its parents one after another. If unit 2
// names unit 1 as parent, a match in 2 hides one in 1. The result is 0 when nothing matches.
unsigned long DatabaseManager::GetUIDFromHashInLU(unsigned short luIndex, unsigned long hash,
                                                  bool searchParents) const
{
    uint16_t index = luIndex;
    while (true)
    {
        const lip::LoadUnit* lu = nullptr;
        if (index == lip::kBuiltInLoadUnitIndex)
        {
            if (mpStaticResSlot->GetType() == MemorySlot::MEMSLOT_LOAD_UNIT)
            {
                lu = mpStaticResSlot->GetLoadUnit();
            }
        }
        else if (index != lip::kNoLoadUnitIndex)
        {
            lu = FindLoadedLoadUnit(index);
        }
        // A parent that is not loaded ends the search, even if units further up could have
        // answered.
        if (lu == nullptr)
        {
            return 0;
        }
        const unsigned long uid = lu->GetUidFromHash(hash);
        if (uid != 0 || !searchParents)
        {
            return uid;
        }
        index = lu->GetParentIndex();
        if (index == lip::kNoParentIndex)
        {
            return 0;
        }
    }
}

void* DatabaseManager::QueryItemByUid(unsigned long uid) const
{
    const lip::LoadUnit* lu = GetLoadUnit(uid);
    return lu != nullptr ? lu->QueryValidUid(uid) : nullptr;
}

// The first unit in walk order that knows the hash wins, so the answer depends on slot order when
// several do. The built-in unit is not searched.
void* DatabaseManager::QueryItemByHash(unsigned long hash) const
{
    void* item = nullptr;
    WalkLoadUnits(mpRootSlot,
                  [&item, hash](MemorySlot* s)
                  {
                      item = s->GetLoadUnit()->InternalQueryByHash(hash);
                      return item != nullptr;
                  });
    return item;
}

// Model resources are not constructed by this build (their items stay raw data): no joint is known yet.
unsigned long DatabaseManager::GetJointIndexFromHash(unsigned long uid, unsigned long jointHash) const
{
    (void)jointHash;
    (void)uid;
    // The same value the attribute offset queries below give for an id without a definition.
    return 0xFFFFFFFFu;
}

// The constructed definition of a definition id, or null.
static const GameObjectDefinition* FindDefinition(const DatabaseManager& db, unsigned long uid)
{
    // Without a registered factory the items stay raw data, and the cast below would treat them as
    // a constructed object.
    if (lip::UidType(static_cast<uint32_t>(uid)) != UIDTYPE_GAME_OBJECT_DEFINITION || !HasItemFactory(UIDTYPE_GAME_OBJECT_DEFINITION))
    {
        return nullptr;
    }
    return static_cast<const GameObjectDefinition*>(db.QueryItemByUid(uid));
}

unsigned long DatabaseManager::GetDefaultLogicAttributeOffsetFromHash(unsigned long uid,
                                                                      unsigned long hash) const
{
    const GameObjectDefinition* def = FindDefinition(*this, uid);
    return def != nullptr ? def->GetDefaultLogicAttributeOffsetFromHash(hash) : 0xFFFFFFFFu;
}

unsigned long DatabaseManager::GetStaticLogicAttributeOffsetFromHash(unsigned long uid,
                                                                     unsigned long hash) const
{
    const GameObjectDefinition* def = FindDefinition(*this, uid);
    return def != nullptr ? def->GetStaticLogicAttributeOffsetFromHash(hash) : 0xFFFFFFFFu;
}

unsigned long DatabaseManager::HashString(unsigned long type, const char* name)
{
    // Logic modules hand names over: an item's name has at most 32 characters, so no more than that and
    // its end are read (a damaged module's name once ran on past its memory).
    const size_t length = name != nullptr ? strnlen(name, lip::ItemHead::kNameSize + 1) : 0;
    if (length > lip::ItemHead::kNameSize)
    {
        DTPrintf("DatabaseManager: a name of more than %u characters names no item (\"%s...\")\n",
                 unsigned(lip::ItemHead::kNameSize), DTPrintable(name, lip::ItemHead::kNameSize).c_str());
        return 0;
    }
    // A null name is hashed like an empty one, so it does not give the 0 of a refused name by a
    // separate path.
    return lip::MakeNameHash(static_cast<uint32_t>(type), name != nullptr ? name : "");
}

unsigned long DatabaseManager::QueryGOIUidByHash(long hash) const
{
    return mpfnFindHashGOIUID != nullptr ? mpfnFindHashGOIUID(hash) : 0;
}

unsigned long DatabaseManager::CreateGameObjectFromLogic(long a, long b) const
{
    return mpfnCreateGameObjectFromLogic != nullptr ? mpfnCreateGameObjectFromLogic(a, b) : 0;
}
}  // namespace database
