// The demo's video on the pane: the director plays "MOVIES/PANE.OGV" looping into a run-time texture and
// gives the placed pane that texture in place of its own from t=0.5s (after the save read at start-up) to
// t=2s (saves wait while a video plays).
#pragma once

#include "Engine/framework/LogicApi/EFApiTables.h"

// From the director's constructor.
void DemoVideoStart(const ApiCons_& cons);
// Each director step (0.1 s): at 0.5 s the video starts on the pane (a line says so, or that it is not
// on the disc).
void DemoVideoStep(const ApiCons_& cons);
// Once a second: at t=2s the video stops and the pane shows its own texture again.
void DemoVideoReport(const ApiCons_& cons, unsigned seconds);
