// The demo's video on the pane: the director plays "MOVIES/PANE.OGV" looping into a run-time texture and
// gives the placed pane that texture in place of its own.
#pragma once

#include "Engine/framework/LogicApi/EFApiTables.h"

// From the director's constructor (nothing but a line when the video is not on the disc).
void DemoVideoStart(const ApiCons_& cons);
// Once a second: the frame the pane shows.
void DemoVideoReport(const ApiCons_& cons, unsigned seconds);
