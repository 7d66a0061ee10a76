// The demo's controls: remote 0's pad turns the director's camera (left and right) while it is held.
#pragma once

#include "Engine/framework/LogicApi/EFApiTables.h"

// True when the player steers this step (the automatic sweep then waits).
bool DemoInputSteer(const ApiCons_& cons, unsigned long self);
