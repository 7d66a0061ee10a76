// The ribbon's reach: every other four seconds the ribbon stops its wave and its head reaches for a point
// circling in front of it, the two-joint IK of the transform group bending tail, body and head; then the
// wave plays again.
#pragma once

#include "Engine/framework/LogicApi/EFApiTables.h"

// One director step (tick: the director's step count, 0.1 s of game time each).
void DemoRibbonReachStep(const ApiCons_& cons, unsigned long ribbon, unsigned tick);
// One line a second while it reaches: how far the head is from its target.
void DemoRibbonReachReport(const ApiCons_& cons, unsigned long ribbon, unsigned second);
