// The logic API's tables: filled and registered by name once, when the game-logic manager is built.
#pragma once

void Init_cons();
void Stop_cons();
void Destroy_cons();

// A table slot: any entry, stored as a plain function pointer and called through its own type.
typedef void (*EFApiSlot)();

// The user-interface module's table, 55 slots, all null until the table is registered. Slot 2
// (ApiIsLoaded: long ()) answers whether the module is loaded; slot 6 (ScaleformUpdate: void ()) is
// its per-frame update; slot 32 (MovieSetPauseAll: void (bool)) pauses or resumes all its movies.
const unsigned long kApiDllScaleformSlots = 55;
const unsigned long kApiDllScaleformIsLoaded = 2;
const unsigned long kApiDllScaleformUpdate = 6;
const unsigned long kApiDllScaleformMovieSetPauseAll = 32;
extern EFApiSlot gApiDllScaleform[kApiDllScaleformSlots];
