// The demo's HUD: a counter line at the top of the screen and a subtitle wrapped at the bottom, made and
// updated through the HUD group of the logic API.
#pragma once

#include "Engine/framework/LogicApi/EFApiTables.h"

// Makes the two windows (nothing when the HUD is not there).
void DemoHudStart(const ApiCons_& cons);
// Shows the game time (tenths of a second) and the live drone count.
void DemoHudUpdate(const ApiCons_& cons, unsigned tenths, unsigned live);
