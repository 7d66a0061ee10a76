// The demo's save: the frames the demo has run, over all its runs, kept in the internal memory as
// "demo.sav". The next run reads it back when the director is made and counts on from it.
#pragma once

#include "Engine/framework/LogicApi/EFApiTables.h"

// From the director's constructor (its logic runs): reads the save back and counts every frame through a
// timer of period 0 whose callback is the director's function at callbackIndex.
void DemoSaveStart(EFApiSlot* cons, unsigned long callbackIndex);
// Once a second: saves the count unless a save is still on its way.
void DemoSaveEverySecond();
