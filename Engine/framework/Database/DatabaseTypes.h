// Records the database exchanges with logic: load requests, slot sizes, scheduling, state ids and the
// database client's event table. Layouts are fixed: logic modules are built against them.
#pragma once

#include <cstddef>
#include <cstdint>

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

// The streamer's state ids; 0 reports the completion of a command.
enum DatabaseSchedulingStateId_e_
{
    DBSTATE_COMPLETED = 0,
    DBSTATE_PREPARING_LOAD = 1,
    DBSTATE_OPENING_GEN_LU = 2,
    DBSTATE_READING_GEN_LU = 3,
    DBSTATE_OPENING_LANG_LU = 4,
    DBSTATE_READING_LANG_LU = 5,
    DBSTATE_OPENING_LOGIC_CODE_LU = 8,
    DBSTATE_READING_LOGIC_CODE_LU = 9,
    DBSTATE_OPENING_GEN_SOUND_BANK = 10,
    DBSTATE_READING_GEN_SOUND_BANK = 11,
    DBSTATE_OPENING_LANG_SOUND_BANK = 12,
    DBSTATE_READING_LANG_SOUND_BANK = 13,
    DBSTATE_OPENING_LOGIC_REL = 15,
    DBSTATE_READING_LOGIC_REL = 16,
    DBSTATE_LOADING_LOGIC_REL = 17,
    DBSTATE_PREPARING_RELOCATION = 19,
    DBSTATE_RELOCATING_LANG_TABLES = 20,
    DBSTATE_RELOCATING_LOGIC_CODE_TABLES = 22,
    DBSTATE_RELOCATING_GEN_TABLES = 23,
    DBSTATE_RELOCATING_DATA_ITEMS = 24,
    DBSTATE_CREATING_ENVIRONMENT_SURFACES = 25,
    DBSTATE_CREATING_MODEL_RESOURCE_SURFACES = 26,
    DBSTATE_CREATING_DYNAMIC_GEOMETRY_SURFACES = 27,
    DBSTATE_BINDING_ANIMATION_EXTENSIONS = 28,
    DBSTATE_BINDING_GOD_PROXIES = 29,
    DBSTATE_RELOCATING_LOGIC_CODE_ASSEMBLY_ITEM = 30,
    DBSTATE_REGISTERING_LOGIC_LIBRARIES = 31,
    DBSTATE_CONSTRUCTING_LOGIC_LIBRARIES = 32,
    DBSTATE_CONSTRUCTING_GAME_OBJECT_INSTANCES = 33,
    DBSTATE_FINALIZING_LOAD = 34,
    DBSTATE_PREPARING_UNLOAD = 35,
    DBSTATE_KILLING_GAME_OBJECTS = 36,
    DBSTATE_WAITING_FOR_AUDIO_TERMINATION = 37,
    DBSTATE_DESTROYING_LOGIC_LIBRARIES = 38,
    DBSTATE_UNLOADING_AUDIO_MEM_SLOT = 39,
    DBSTATE_RELEASING_ANIMATION_EXTENSIONS = 40,
    DBSTATE_RELEASING_GOD_PROXIES = 41,
    DBSTATE_DELETING_DATA_ITEMS = 43,
    DBSTATE_UNLOADING_LOGIC_REL = 45,
    DBSTATE_FINALIZING_UNLOAD = 47,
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
