// What the engine and separately built logic code share below the logic API's tables: the form of a table
// slot, the functions logic supplies and the names the engine looks them up by, and the handles through
// which logic names engine objects. Logic modules see this through the logic API's header
// (Engine/framework/LogicApi/EFApiTables.h); the database's logic items call logic through it.
#pragma once

#include "Libraries/Base/LoadInPlace/LoadUnitFormat.h"

// One slot of a logic API table: any entry, stored as a plain function address and called through its own
// type.
typedef void (*EFApiSlot)();

// Names the engine looks up in a module: the module's entry, the three functions of a code resource (its
// name followed by the suffix, "EnemyConstructor"), and the entry of an engine-side code module.
const char* const kLogicInitializeEngineDataName = "InitializeEngineData";
const char* const kLogicConstructorSuffix = "Constructor";
const char* const kLogicDestructorSuffix = "Destructor";
const char* const kLogicRegisterSuffix = "Register";
const char* const kLogicDllInitName = "DllInit";

// Functions logic supplies.
typedef void (*LogicInitializeEngineDataFunc_)(EFApiSlot* cons);
// Called for every new instance of a code resource: the instance count after the increment, 0, and the
// list of global-data variables registered while the constructor runs.
typedef void (*LogicConstructorFunc_)(EFApiSlot* cons, unsigned long instanceCount, unsigned long zero,
                                      void** globalData);
// The instance count before the decrement.
typedef void (*LogicDestructorFunc_)(unsigned long instanceCount);
typedef void (*LogicRegisterFunc_)(EFApiSlot* cons);
typedef void (*LogicDllInitFunc_)(EFApiSlot* cons);
// State and callback functions of a code resource's function table.
typedef long (*LogicFunc_)(void* data);
typedef long (*LogicMessageFunc_)(unsigned long message, unsigned long argument, void* data);

// Handles are unique ids (LoadUnitFormat.h): kind (the load-unit item type, UidDataTypeId.h) in bits 24-31,
// run-time flag in bit 23, load-unit index in bits 12-22 (2047 none), index in bits 0-11.
const unsigned long kHandleNone = 0xFFFFFFFFul;  // an absent handle or index
const unsigned long kHandleSelf = 0x2AFFFFFFul;  // the game object of the logic call in progress
const unsigned long kHandleRuntimeFlag = lip::kUidRuntimeFlag;
constexpr unsigned long HandleKind(unsigned long handle)
{
    return lip::UidType(static_cast<uint32_t>(handle));
}
static_assert(HandleKind(kHandleSelf) == UIDTYPE_GAME_OBJECT_INSTANCE &&
                  (kHandleSelf & kHandleRuntimeFlag) != 0,
              "the self handle is a run-time game-object handle");

// A palette transition that logic requests (gApiGraphics): from-set and to-set indexes, duration in seconds.
struct _sPaletteTransitionData
{
    uint32_t muiFromSet;
    uint32_t muiToSet;
    float mfDuration;
};
static_assert(sizeof(_sPaletteTransitionData) == 12, "a palette transition request is 12 bytes");

// A texture fade that logic requests for a game object's model (gApiGraphics): flags (1 notification 19 at
// the end, 2 the target stays, 4 texture A fades by alpha, 8 held while the world's pause flag 16 is set),
// duration in seconds, the dictionary ids of the faded textures (one per level of detail; 0 ends the list)
// and of the textures faded to, the runs of the two fade values, and the notification's value.
struct _sTexFaderParams
{
    uint32_t muiFlags;
    float mfDuration;
    uint32_t mauiTextureIds[5];
    uint32_t mauiTargetIds[5];
    float mfStartA, mfEndA, mfStartB, mfEndB;
    uint32_t muiNotificationValue;
};
static_assert(sizeof(_sTexFaderParams) == 68, "a texture-fade request is 68 bytes");
