// The director's camera zoom: the camera animation of the director's first animation slot, connected to
// the camera the director carries and looping, through the animation group of the logic API.
#pragma once

#include "Engine/framework/LogicApi/EFApiTables.h"

// Connects and starts the zoom on the camera (nothing for a camera that was not made).
void DemoCameraAnimStart(const ApiCons_& cons, unsigned long self, unsigned long camera);
// One line a second: the camera's field of view and the zoom's time, and the walker's texture swap time.
void DemoCameraAnimReport(const ApiCons_& cons, unsigned long self, unsigned long camera, unsigned long walker,
                          unsigned second);
