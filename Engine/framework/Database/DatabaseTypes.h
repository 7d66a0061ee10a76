// Records the database exchanges with logic: load requests, slot sizes, scheduling, state ids and the
// database client's event table. Layouts are fixed: logic modules are built against them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/framework/Database/LoadUnitStreamerStateList.h"

namespace database
{
class MemorySlot;
}

// Game and load-unit names, at most 8 characters each plus a terminator.
struct LoadUnitParams_
{
    char mszGameName[9];
    char mszLoadUnitName[9];
};
static_assert(sizeof(LoadUnitParams_) == 18, "LoadUnitParams_ is 18 bytes");
static_assert(offsetof(LoadUnitParams_, mszLoadUnitName) == 9, "load-unit name follows the game name");

// Sizes of a child slot in bytes. 0xFFFFFFFF: what the parent has left; 0xFFFFFFFE (push-and-load command
// only): the sizes "lusizes.tbl" lists for the load unit.
struct MemorySlotParams_
{
    uint32_t muiMainSize;
    uint32_t muiAudioSize;
    uint32_t muiLogicSize;
};
static_assert(sizeof(MemorySlotParams_) == 12, "MemorySlotParams_ is three words");
static_assert(offsetof(MemorySlotParams_, muiAudioSize) == 4 &&
                  offsetof(MemorySlotParams_, muiLogicSize) == 8,
              "MemorySlotParams_ order: main, audio, logic");

const uint32_t kMemorySlotSizeAll = 0xFFFFFFFFu;
const uint32_t kMemorySlotSizeFromTable = 0xFFFFFFFEu;

// Budget of one streaming slice, in seconds; flag bit 0 constructs all game objects in one step.
struct DatabaseSchedulingParams_
{
    float mfBudget;
    uint32_t muiFlags;
};
static_assert(sizeof(DatabaseSchedulingParams_) == 8, "DatabaseSchedulingParams_ is 8 bytes");
static_assert(offsetof(DatabaseSchedulingParams_, muiFlags) == 4, "flags follow the budget");

const uint32_t kDatabaseSchedConstructAllAtOnce = 0x1u;

// The streamer's state ids (LoadUnitStreamerStateList.h); 0 reports the completion of a command.
enum DatabaseSchedulingStateId_e_
{
    DBSTATE_COMPLETED = 0,
#define DATABASE_LU_STM_STATE_ID(enumerator, id, cls, weight, kind) enumerator = id,
    DATABASE_LU_STM_STATES(DATABASE_LU_STM_STATE_ID)
#undef DATABASE_LU_STM_STATE_ID
};

// One logic interface of a game object: {owner id, interface id, function table, free word}. The database
// reports to its client through the interface with id 0xFFFFFFFF, whose table is an IDatabaseEvents_.
struct LogicInterface_t_
{
    uint32_t muiOwnerId;
    uint32_t muiInterfaceId;
    void* mpTable;
    uint32_t muiUser;
};
static_assert(sizeof(LogicInterface_t_) == 16, "LogicInterface_t_ is four words");
static_assert(offsetof(LogicInterface_t_, mpTable) == 8, "function table is the third word");

const uint32_t kDatabaseEventsInterfaceId = 0xFFFFFFFFu;

// The database client's callbacks; a null entry is not called, results are ignored.
struct IDatabaseEvents_
{
    // 0: after each slice of a load that did not fail.
    int32_t (*LoadProgress)(LogicInterface_t_* client, database::MemorySlot* slot, uint16_t luIndex,
                            float progress);
    // 1: a load (or a push built with notify) completed.
    int32_t (*LoadCompleted)(LogicInterface_t_* client, int32_t result, database::MemorySlot* slot,
                             uint16_t luIndex, const LoadUnitParams_* params);
    // 2: the streamer of a command entered a state.
    int32_t (*StateChanged)(LogicInterface_t_* client, int32_t result, DatabaseSchedulingStateId_e_ state,
                            database::MemorySlot* slot, uint16_t luIndex, const LoadUnitParams_* params);
    // 3: after each slice of an unload that did not fail.
    int32_t (*UnloadProgress)(LogicInterface_t_* client, database::MemorySlot* slot, float progress);
    // 4: an unload (or a video-slot release) completed.
    int32_t (*UnloadCompleted)(LogicInterface_t_* client, int32_t result, database::MemorySlot* slot);
    // 5: a load from disc was asked to cancel: 0 cancelled, 1 refused.
    int32_t (*CancelAnswered)(LogicInterface_t_* client, int32_t refused, database::MemorySlot* slot,
                              const LoadUnitParams_* params);
};
static_assert(sizeof(IDatabaseEvents_) == 24, "IDatabaseEvents_ is a table of six entries");

namespace database
{
// Result codes of the database.
const int32_t kResultOk = 0;
const int32_t kResultFailure = static_cast<int32_t>(0xC0000001u);
const int32_t kResultVideoSlotFreed = 0x00028001;
}  // namespace database
