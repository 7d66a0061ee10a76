// The demo's start-up cut-scene: the camera flies over the level for a moment while a short sound track
// plays, then the director's camera takes over again.
#pragma once

#include "Engine/framework/LogicApi/EFApiTables.h"

// From the director's constructor: starts the cut-scene "flyover" (nothing when it is not there).
void DemoCutSceneStart(const ApiCons_& cons);
// Each director step: true while the cut-scene holds the camera; reports its end once.
bool DemoCutSceneStep(const ApiCons_& cons);
